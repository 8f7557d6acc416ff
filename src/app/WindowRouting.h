#pragma once
// Routes window events to the game that owns the window, as the game's
// window procedure: accelerators become commands, the close box becomes the
// close message and an exposed window the paint message.

#include <SDL.h>

#include <cstdint>

class CGame;

void registerWindow(uint32_t windowId, CGame& game);
void unregisterWindow(uint32_t windowId);
// Events of unregistered windows, and events without a window message,
// go nowhere, as the default window procedure would leave them.
void routeMessage(const SDL_Event& event);
