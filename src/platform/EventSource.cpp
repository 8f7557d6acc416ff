#include "platform/EventSource.h"

#include <cstdio>
#include <cstring>

namespace platform {

namespace {

// Drivers without a window manager (no display) never give a window the
// input focus; their one window is always the front one.
bool driverTracksFocus()
{
    const char* driver = SDL_GetCurrentVideoDriver();
    return driver && std::strcmp(driver, "offscreen") != 0 && std::strcmp(driver, "dummy") != 0;
}

}

bool SdlEventSource::waitEvent(SDL_Event& event)
{
    if (SDL_WaitEvent(&event) == 1)
        return true;
    std::fprintf(stderr, "SDL_WaitEvent failed: %s\n", SDL_GetError());
    return false;
}

bool SdlEventSource::pollEvent(SDL_Event& event)
{
    return SDL_PollEvent(&event) == 1;
}

void SdlEventSource::idleUntilEvent(uint32_t timeoutMs)
{
    SDL_WaitEventTimeout(nullptr, static_cast<int>(timeoutMs));
}

bool SdlEventSource::isInFront(SDL_Window* window)
{
    return !driverTracksFocus() || SDL_GetKeyboardFocus() == window;
}

void SdlEventSource::postQuit()
{
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    if (SDL_PushEvent(&quit) < 0)
        std::fprintf(stderr, "the quit message cannot be queued: %s\n", SDL_GetError());
}

}
