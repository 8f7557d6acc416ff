#pragma once
// The game's keyboard accelerators: Escape closes the window; Alt+Enter, F1
// and Shift+F1 are taken from the keyboard and do nothing.

#include <SDL.h>

#include <optional>

constexpr int commandClose = 0;

// The command of a key press that is an accelerator. As with Windows
// virtual-key accelerators, Shift, Ctrl and Alt must be exactly as listed.
std::optional<int> translateAccelerator(const SDL_Event& event);
