/*
 * Backs the clock with SDL's performance counter and millisecond tick. The tick is cut to 32 bits
 * so it wraps, and a zero counter or frequency reads as unusable.
 */
#include "platform/Clock.h"

#include <SDL.h>

namespace platform {

bool SdlClock::counterFrequency(int64_t& frequency)
{
    frequency = static_cast<int64_t>(SDL_GetPerformanceFrequency());
    return frequency > 0;
}

bool SdlClock::counter(int64_t& value)
{
    value = static_cast<int64_t>(SDL_GetPerformanceCounter());
    return value != 0;
}

uint32_t SdlClock::tickCount()
{
    return static_cast<uint32_t>(SDL_GetTicks64());
}

}
