#pragma once
// Where the frame loop takes its window events from, and the foreground test.
// An interface so that tests can script events and focus.

#include <SDL.h>

#include <cstdint>

namespace platform {

class EventSource {
public:
    virtual ~EventSource() = default;
    // Blocks until an event arrives; false on a platform error.
    virtual bool waitEvent(SDL_Event& event) = 0;
    // Removes a waiting event; false when none waits.
    virtual bool pollEvent(SDL_Event& event) = 0;
    // Gives the processor back until an event waits or timeoutMs pass,
    // leaving the event in the queue.
    virtual void idleUntilEvent(uint32_t timeoutMs) = 0;
    virtual bool isInFront(SDL_Window* window) = 0;
    // Queues the quit message that ends the frame loop.
    virtual void postQuit() = 0;
};

class SdlEventSource final : public EventSource {
public:
    bool waitEvent(SDL_Event& event) override;
    bool pollEvent(SDL_Event& event) override;
    void idleUntilEvent(uint32_t timeoutMs) override;
    bool isInFront(SDL_Window* window) override;
    void postQuit() override;
};

}
