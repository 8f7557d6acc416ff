/*
 * Runs the game's OpenGL device. applyMode places the window windowed or full screen, keeps or
 * replaces the context, then rebuilds the back buffer, its depth target and the quad buffer at the
 * actual drawable size. Drawing goes to targets bound through the binder. present blits the back
 * buffer, flipped vertically, to the window, swaps, and rebinds the back buffer.
 * testCooperativeLevel reports a missing or reset context as needsReset and a minimised
 * full-screen window as lost, and callers respond by running applyMode again. While no device
 * exists, the drawing methods do nothing.
 */
#include "app/CGraphics.h"

#include <cstdio>

namespace {

void setClearColour(uint32_t argb)
{
    // Takes one 8-bit channel of the ARGB word as 0 to 1: 0xFF000000 gives red, green and blue 0
    // and alpha 1.
    const auto channel = [argb](int shift) { return static_cast<float>((argb >> shift) & 0xFFu) / 255.0f; };
    glClearColor(channel(16), channel(8), channel(0), channel(24));
}

}

CGraphics::CGraphics(platform::Window& window)
    : window(window), windowStyle(window.bordered()), width(window.clientSize().width),
      height(window.clientSize().height)
{
    // The constructor makes the device through applyMode; a failure leaves device null, and CGame
    // checks for that.
    applyMode();
}

CGraphics::~CGraphics()
{
    releaseDeviceObjects();
}

bool CGraphics::applyMode()
{
    if (fullScreen)
        window.placeFullScreen({width, height}, displayRefresh);
    else
        window.placeWindowed(windowStyle, {width, height});
    if (!createOrResetDevice())
        return false;
    // Width and height become the drawable size the context really has, which can differ from the
    // requested mode, for example on high-DPI displays.
    SDL_GL_GetDrawableSize(window.handle(), &width, &height);
    displayRefresh = window.displayRefresh();
    createBackBuffer();
    quadBuffer = std::make_unique<platform::QuadBuffer>();
    // primaryShown starts at true after every mode change; each successful present toggles it.
    primaryShown = true;
    return true;
}

// OpenGL has no reset in place: a context whose GPU was reset is replaced.
bool CGraphics::createOrResetDevice()
{
    // A live context that was not reset is kept, so a mode change without a GPU reset only
    // recreates the back buffer and quad buffer.
    if (device && !device->wasReset())
        return true;
    // Objects of the old context are released, with the context itself last, before a new context
    // replaces it.
    releaseDeviceObjects();
    device = platform::GlContext::create(window.handle(), error);
    if (!device) {
        std::fprintf(stderr, "no OpenGL 3.3 core device: %s\n", error.c_str());
        return false;
    }
    // The stored interval is applied again because a new context does not inherit the old one's
    // setting.
    device->setSwapInterval(presentInterval);
    binder = std::make_unique<platform::TargetBinder>();
    return true;
}

void CGraphics::createBackBuffer()
{
    backBuffer = std::make_unique<platform::ColorTarget>(width, height);
    backDepth = std::make_unique<platform::DepthTarget>(width, height, depthFormat);
    setRenderTarget(*backBuffer, *backDepth);
}

void CGraphics::releaseDeviceObjects()
{
    // Dependent objects go first and the context goes last.
    quadBuffer.reset();
    backBuffer.reset();
    backDepth.reset();
    binder.reset();
    device.reset();
}

void CGraphics::clear(uint32_t colour)
{
    if (!device)
        return;
    setClearColour(colour);
    glClearDepth(1.0);
    glClearStencil(0);
    // Depth writes are forced on because glClear leaves depth untouched while the depth mask is
    // off.
    glDepthMask(GL_TRUE);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
}

bool CGraphics::present()
{
    if (!device || !backBuffer)
        return false;
    int drawableWidth = 0;
    int drawableHeight = 0;
    SDL_GL_GetDrawableSize(window.handle(), &drawableWidth, &drawableHeight);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, binder->framebuffer());
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    // The back buffer keeps its top row first; the window's first row is its bottom.
    glBlitFramebuffer(0, 0, width, height, 0, drawableHeight, drawableWidth, 0, GL_COLOR_BUFFER_BIT, GL_LINEAR);
    SDL_GL_SwapWindow(window.handle());
    // The blit left the default framebuffer bound for drawing, so the back buffer's framebuffer is
    // bound again for the next frame.
    glBindFramebuffer(GL_FRAMEBUFFER, binder->framebuffer());
    // Any pending GL error fails the present and leaves primaryShown unchanged.
    if (glGetError() != GL_NO_ERROR)
        return false;
    primaryShown = !primaryShown;
    return true;
}

DeviceStatus CGraphics::testCooperativeLevel() const
{
    if (!device || device->wasReset())
        return DeviceStatus::needsReset;
    const bool minimized = (SDL_GetWindowFlags(window.handle()) & SDL_WINDOW_MINIMIZED) != 0;
    return fullScreen && minimized ? DeviceStatus::lost : DeviceStatus::ready;
}

void CGraphics::setRenderTarget(const platform::ColorTarget& color, const platform::DepthTarget& depth)
{
    if (!binder)
        return;
    binder->bind(color, depth);
    // targetSize is the size drawTexturedQuad passes with each quad, so it must follow every bind.
    targetSize = {color.width(), color.height()};
}

void CGraphics::drawTexturedQuad(GLuint texture, float x0, float y0, float x1, float y1, float x2, float y2,
                                 float x3, float y3, float u0, float v0, float u1, float v1, uint32_t colour)
{
    if (!quadBuffer)
        return;
    // Each vertex has z 0 and w 1 and carries its texture coordinate twice.
    const platform::Quad quad{{
        {x0, y0, 0.0f, 1.0f, colour, u0, v0, u0, v0},
        {x1, y1, 0.0f, 1.0f, colour, u1, v0, u1, v0},
        {x2, y2, 0.0f, 1.0f, colour, u0, v1, u0, v1},
        {x3, y3, 0.0f, 1.0f, colour, u1, v1, u1, v1},
    }};
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    quadBuffer->draw(quad, texture, targetSize.width, targetSize.height);
    // Depth test and depth writes are switched back on afterwards, not restored to their earlier
    // state.
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
}

void CGraphics::readBackBuffer(std::span<uint8_t> rgb)
{
    if (!binder || !backBuffer)
        return;
    // The back buffer is bound first because another target may be current, and it stays bound
    // after the read.
    binder->bind(*backBuffer, *backDepth);
    binder->readRgb(*backBuffer, rgb);
}

void CGraphics::setPresentInterval(int interval)
{
    presentInterval = interval;
    // Without a device, the interval is only stored; createOrResetDevice applies it when it makes
    // one.
    if (device)
        device->setSwapInterval(interval);
}
