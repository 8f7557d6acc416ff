/*
 * Maps SDL key-down events to command numbers through a fixed table, matching both the key and the
 * exact set of held Shift, Alt and Ctrl groups. Other events and unlisted combinations give no
 * command.
 */
#include "app/Accelerators.h"

#include <array>

namespace {

struct Accelerator {
    SDL_Keycode key;
    Uint16 modifiers;
    int command;
};

constexpr Uint16 shift = KMOD_SHIFT;
constexpr Uint16 alt = KMOD_ALT;
constexpr Uint16 ctrl = KMOD_CTRL;

constexpr std::array<Accelerator, 4> accelerators{{
    {SDLK_ESCAPE, 0, commandClose},
    {SDLK_RETURN, alt, 1},
    {SDLK_F1, 0, 2},
    {SDLK_F1, shift, 3},
}};

// Left and right keys count alike.
Uint16 normalizedModifiers(Uint16 modifiers)
{
    Uint16 held = 0;
    // Each KMOD group spans its left and right bits, so any bit of a group sets the whole group,
    // and the result compares equal to the table's modifier values.
    for (const Uint16 group : {shift, alt, ctrl})
        if (modifiers & group)
            held |= group;
    return held;
}

}

std::optional<int> translateAccelerator(const SDL_Event& event)
{
    if (event.type != SDL_KEYDOWN)
        return std::nullopt;
    const Uint16 held = normalizedModifiers(event.key.keysym.mod);
    for (const Accelerator& accelerator : accelerators)
        if (event.key.keysym.sym == accelerator.key && held == accelerator.modifiers)
            return accelerator.command;
    return std::nullopt;
}
