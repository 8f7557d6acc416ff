#pragma once
// The game's one top-level window on SDL2, with an OpenGL-capable surface.
// "Destroying" it hides it at once; the SDL window itself goes when this
// object does, after the GL device that renders into it.

#include <SDL.h>

#include <string>

namespace platform {

struct Size {
    int32_t width;
    int32_t height;
};

class Window {
public:
    // Client area of clientWidth x clientHeight in a frame whose top-left
    // corner is at (x, y); shown at once.
    // Throws std::runtime_error when SDL cannot create it.
    Window(const std::string& title, int32_t x, int32_t y, int32_t clientWidth, int32_t clientHeight);
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    SDL_Window* handle() const { return window; }
    uint32_t id() const { return SDL_GetWindowID(window); }

    // game.ico when it loads, else the built-in icon.
    void setIcon(const std::string& iconPath);

    bool bordered() const;
    Size clientSize() const;
    // Windowed placement: border as given, client size, the frame's corner
    // where centring the client size puts it (so the frame sits slightly
    // right of and below the centre), shown.
    void placeWindowed(bool withBorder, Size client);
    // Full screen in the display mode closest to the one asked for; false
    // when the mode cannot be set.
    bool placeFullScreen(Size mode, int32_t refreshRate);
    // Refresh rate of the window's display mode; 0 when it cannot be read.
    int32_t displayRefresh() const;

    bool destroyed() const { return isDestroyed; }
    // Hides the window for good; the frame loop then ends.
    void markDestroyed();

    void clipCursor(bool on, Size client);

private:
    void placeFrameAt(int32_t x, int32_t y);

    SDL_Window* window;
    bool isDestroyed = false;
};

// Size of the primary display (800 x 600, with a note on stderr, if it
// cannot be read).
Size screenSize();

// Where a client area of the given size starts when centred on the screen,
// each half truncated toward zero as the game computes it.
int32_t centredOrigin(int32_t screenExtent, int32_t clientExtent);

}
