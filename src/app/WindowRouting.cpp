/*
 * Maps SDL window IDs to the game objects behind them and turns routed events into the game's
 * window messages. Games are held by pointer, not owned, so a window must be unregistered before
 * its game is destroyed.
 */
#include "app/WindowRouting.h"

#include "app/Accelerators.h"
#include "app/CGame.h"

#include <map>

namespace {

std::map<uint32_t, CGame*>& windowRegistry()
{
    static std::map<uint32_t, CGame*> registry;
    return registry;
}

uint32_t eventWindowId(const SDL_Event& event)
{
    switch (event.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        return event.key.windowID;
    case SDL_WINDOWEVENT:
        return event.window.windowID;
    default:
        // Other event types map to 0, so they reach a game only if one was registered under ID 0.
        return 0;
    }
}

void deliver(CGame& game, const SDL_Event& event)
{
    // An event that forms an accelerator is delivered as that command alone.
    if (const auto command = translateAccelerator(event)) {
        game.windowProc(WindowMessage::command, static_cast<uintptr_t>(*command), 0);
        return;
    }
    if (event.type != SDL_WINDOWEVENT)
        return;
    if (event.window.event == SDL_WINDOWEVENT_EXPOSED)
        game.windowProc(WindowMessage::paint, 0, 0);
    else if (event.window.event == SDL_WINDOWEVENT_CLOSE)
        game.windowProc(WindowMessage::close, 0, 0);
}

}

void registerWindow(uint32_t windowId, CGame& game)
{
    // Registering an ID again replaces the earlier game.
    windowRegistry()[windowId] = &game;
}

void unregisterWindow(uint32_t windowId)
{
    windowRegistry().erase(windowId);
}

void routeMessage(const SDL_Event& event)
{
    const auto entry = windowRegistry().find(eventWindowId(event));
    if (entry != windowRegistry().end())
        deliver(*entry->second, event);
}
