// rand()/srand() as the 32-bit Windows C runtime computes them, so seeded
// script sequences repeat exactly. One generator serves the whole process.
#pragma once

#include <cstdint>

namespace sqstd {

class MsvcRand {
 public:
  static constexpr int32_t kRandMax = 32767;
  static constexpr uint32_t kMultiplier = 214013u;
  static constexpr uint32_t kIncrement = 2531011u;

  static MsvcRand& process();

  void seed(uint32_t s) { state_ = s; }
  int32_t next() {
    state_ = state_ * kMultiplier + kIncrement;
    return static_cast<int32_t>((state_ >> 16) & kRandMax);
  }

 private:
  uint32_t state_ = 1;
};

}  // namespace sqstd
