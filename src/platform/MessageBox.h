#pragma once
// Message boxes through SDL2. Where no display can show one, the text goes
// to stderr and the box counts as answered with OK.

#include <SDL.h>

#include <string>

namespace platform {

enum class MessageBoxButtons { ok, okCancel };

// Texts are UTF-8. Returns true when OK was chosen.
bool showMessageBox(SDL_Window* owner, const std::string& text, const std::string& caption,
                    MessageBoxButtons buttons);

}
