#pragma once
// A clock and an event source that the test scripts, so that the frame loop
// runs the same on any machine. When the clock's readings run out, the
// event source hands out the quit message.

#include "platform/Clock.h"
#include "platform/EventSource.h"

#include <deque>
#include <vector>

class ScriptedClock : public platform::Clock {
public:
    static constexpr int64_t countsPerFrame = 1000;
    static constexpr int64_t frequency = countsPerFrame * 60;

    // Without counter readings the clock has no counter, and the loop takes
    // the millisecond ticks instead.
    ScriptedClock(std::vector<int64_t> counterReadings, std::vector<uint32_t> tickReadings = {})
        : hasCounter(!counterReadings.empty()), counters(counterReadings.begin(), counterReadings.end()),
          ticks(tickReadings.begin(), tickReadings.end())
    {
    }

    bool counterFrequency(int64_t& value) override
    {
        value = frequency;
        return hasCounter;
    }
    bool counter(int64_t& value) override
    {
        if (!counters.empty()) {
            lastCounter = counters.front();
            counters.pop_front();
        }
        value = lastCounter;
        return true;
    }
    uint32_t tickCount() override
    {
        if (!ticks.empty()) {
            lastTick = ticks.front();
            ticks.pop_front();
        }
        return lastTick;
    }
    bool exhausted() const { return counters.empty() && ticks.empty(); }

private:
    bool hasCounter;
    std::deque<int64_t> counters;
    std::deque<uint32_t> ticks;
    int64_t lastCounter = 0;
    uint32_t lastTick = 0;
};

class ScriptedEvents : public platform::EventSource {
public:
    explicit ScriptedEvents(const ScriptedClock& clock) : clock(clock) {}

    bool waitEvent(SDL_Event& event) override { return pollEvent(event); }
    bool pollEvent(SDL_Event& event) override
    {
        if (!queued.empty()) {
            event = queued.front();
            queued.pop_front();
            return true;
        }
        if (!clock.exhausted())
            return false;
        event = SDL_Event{};
        event.type = SDL_QUIT;
        return true;
    }
    void idleUntilEvent(uint32_t timeoutMs) override { waits.push_back(timeoutMs); }
    bool isInFront(SDL_Window*) override
    {
        if (inFrontAnswers.empty())
            return true;
        const bool answer = inFrontAnswers.front();
        inFrontAnswers.pop_front();
        return answer;
    }
    void postQuit() override
    {
        SDL_Event quit{};
        quit.type = SDL_QUIT;
        queued.push_back(quit);
    }

    std::deque<SDL_Event> queued;
    std::deque<bool> inFrontAnswers;
    std::vector<uint32_t> waits;

private:
    const ScriptedClock& clock;
};
