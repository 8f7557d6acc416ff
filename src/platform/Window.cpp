/*
 * Wraps one SDL window, created with the OpenGL flag and shown at once, and places it windowed or
 * full screen. The constructor and placeWindowed both go through placeFrameAt, which shifts SDL's
 * client-area position by the border sizes so the frame's corner lands where asked. placeWindowed
 * centres with screenSize and centredOrigin. setIcon falls back to a disc drawn in memory when the
 * icon file is absent or unreadable. markDestroyed only sets a flag and hides the window; the SDL
 * window is freed in the destructor.
 */
#include "platform/Window.h"

#include "platform/FilePaths.h"

#include <SDL_image.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <stdexcept>

namespace platform {

namespace {

constexpr int32_t builtInIconSize = 32;
constexpr Size fallbackScreen{800, 600};

// A white-rimmed indigo disc, drawn rather than shipped as a file.
void setBuiltInIcon(SDL_Window* window)
{
    // Value-initialised to zero, so every pixel outside the rim stays fully transparent in the
    // ARGB layout chosen below.
    std::array<uint32_t, builtInIconSize * builtInIconSize> pixels{};
    const int32_t centre = builtInIconSize / 2;
    for (int32_t y = 0; y < builtInIconSize; ++y) {
        for (int32_t x = 0; x < builtInIconSize; ++x) {
            // Squared distance from the centre (16, 16), compared with squared radii to avoid a
            // square root. Pixel (16, 3) gives 169 and lies in the disc, (16, 2) gives 196 and
            // falls in the rim, and (16, 0) gives 256 and stays transparent.
            const int32_t d2 = (x - centre) * (x - centre) + (y - centre) * (y - centre);
            uint32_t& pixel = pixels[static_cast<size_t>(y * builtInIconSize + x)];
            if (d2 <= 13 * 13)
                pixel = 0xFF3A2A8Cu;
            else if (d2 <= 15 * 15)
                pixel = 0xFFFFFFFFu;
        }
    }
    // The surface points at the array rather than copying it, with a pitch of 32 × 4 bytes per
    // row, so it is freed below before the array leaves scope.
    SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(pixels.data(), builtInIconSize, builtInIconSize, 32,
                                                           builtInIconSize * 4, SDL_PIXELFORMAT_ARGB8888);
    if (!icon) {
        std::fprintf(stderr, "built-in window icon: %s\n", SDL_GetError());
        return;
    }
    SDL_SetWindowIcon(window, icon);
    SDL_FreeSurface(icon);
}

}

Window::Window(const std::string& title, int32_t x, int32_t y, int32_t clientWidth, int32_t clientHeight)
    : window(SDL_CreateWindow(title.c_str(), x, y, clientWidth, clientHeight, SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN))
{
    if (!window)
        throw std::runtime_error(std::string("the window cannot be created: ") + SDL_GetError());
    // SDL placed the client area at (x, y); this moves it right and down by the borders so that
    // the frame's corner sits there instead.
    placeFrameAt(x, y);
    // The game keeps the screen awake while it runs, as it refuses the
    // screen saver's start request on Windows.
    SDL_DisableScreenSaver();
}

Window::~Window()
{
    SDL_DestroyWindow(window);
}

void Window::setIcon(const std::string& iconPath)
{
    const std::string path = toFileSystemPath(iconPath);
    std::error_code error;
    // The error_code overload keeps a filesystem failure from throwing; such a failure then reads
    // as absent, and the built-in icon is used without a message.
    if (std::filesystem::exists(path, error)) {
        if (SDL_Surface* icon = IMG_Load(path.c_str())) {
            SDL_SetWindowIcon(window, icon);
            SDL_FreeSurface(icon);
            return;
        }
        std::fprintf(stderr, "%s cannot be loaded (%s); using the built-in icon\n", path.c_str(), IMG_GetError());
    }
    setBuiltInIcon(window);
}

bool Window::bordered() const
{
    return (SDL_GetWindowFlags(window) & SDL_WINDOW_BORDERLESS) == 0;
}

Size Window::clientSize() const
{
    Size size{};
    SDL_GetWindowSize(window, &size.width, &size.height);
    return size;
}

void Window::placeWindowed(bool withBorder, Size client)
{
    // Leaving full screen first lets the border and size changes apply to a normal window.
    SDL_SetWindowFullscreen(window, 0);
    SDL_SetWindowBordered(window, withBorder ? SDL_TRUE : SDL_FALSE);
    SDL_SetWindowSize(window, client.width, client.height);
    const Size screen = screenSize();
    // Centring uses the client size, not the frame's: on a 1920-wide screen an 800-wide client
    // gives 560, which becomes the frame's corner.
    placeFrameAt(centredOrigin(screen.width, client.width), centredOrigin(screen.height, client.height));
    SDL_ShowWindow(window);
}

bool Window::placeFullScreen(Size mode, int32_t refreshRate)
{
    const SDL_DisplayMode wanted{0, mode.width, mode.height, refreshRate, nullptr};
    // A failed mode change stops before full screen is tried; either failure is reported with
    // SDL's error text.
    if (SDL_SetWindowDisplayMode(window, &wanted) != 0 || SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN) != 0) {
        std::fprintf(stderr, "full screen %dx%d at %d Hz: %s\n", mode.width, mode.height, refreshRate, SDL_GetError());
        return false;
    }
    return true;
}

// SDL positions the client area, which lies inside the frame by the border
// widths; without a window manager there is no frame.
void Window::placeFrameAt(int32_t x, int32_t y)
{
    int top = 0;
    int left = 0;
    // When the border sizes cannot be read, the offsets count as zero.
    if (SDL_GetWindowBordersSize(window, &top, &left, nullptr, nullptr) != 0)
        top = left = 0;
    SDL_SetWindowPosition(window, x + left, y + top);
}

int32_t Window::displayRefresh() const
{
    SDL_DisplayMode mode{};
    const bool fullScreen = (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) != 0;
    const int display = SDL_GetWindowDisplayIndex(window);
    // In full screen the window's own display mode is read; otherwise the current mode of its
    // display is read, with display 0 used when the index query fails.
    const int result = fullScreen ? SDL_GetWindowDisplayMode(window, &mode)
                                  : SDL_GetCurrentDisplayMode(display < 0 ? 0 : display, &mode);
    return result == 0 ? mode.refresh_rate : 0;
}

void Window::markDestroyed()
{
    isDestroyed = true;
    SDL_HideWindow(window);
}

void Window::clipCursor(bool on, Size client)
{
    if (!on) {
        SDL_SetWindowMouseRect(window, nullptr);
        return;
    }
    const SDL_Rect area{0, 0, client.width, client.height};
    // The pointer is moved to the client centre, (400, 300) for 800 × 600, before the confinement
    // starts.
    SDL_WarpMouseInWindow(window, client.width / 2, client.height / 2);
    SDL_SetWindowMouseRect(window, &area);
}

Size screenSize()
{
    SDL_DisplayMode mode{};
    if (SDL_GetDesktopDisplayMode(0, &mode) != 0) {
        std::fprintf(stderr, "the screen size is unknown (%s); centring on %dx%d\n", SDL_GetError(),
                     fallbackScreen.width, fallbackScreen.height);
        return fallbackScreen;
    }
    return {mode.w, mode.h};
}

int32_t centredOrigin(int32_t screenExtent, int32_t clientExtent)
{
    // Halving each extent separately can differ from halving the difference: screen 1366 and
    // client 801 give 683 - 400 = 283, not 282.
    return screenExtent / 2 - clientExtent / 2;
}

}
