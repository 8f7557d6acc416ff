#pragma once
// The frame loop's clock: a high-resolution counter that may be missing and
// a millisecond tick that wraps at 2^32. An interface so that the loop can be
// driven by a scripted clock in tests.

#include <cstdint>

namespace platform {

class Clock {
public:
    virtual ~Clock() = default;
    // Both return false when the machine has no usable counter.
    virtual bool counterFrequency(int64_t& frequency) = 0;
    virtual bool counter(int64_t& value) = 0;
    virtual uint32_t tickCount() = 0;
};

class SdlClock final : public Clock {
public:
    bool counterFrequency(int64_t& frequency) override;
    bool counter(int64_t& value) override;
    uint32_t tickCount() override;
};

}
