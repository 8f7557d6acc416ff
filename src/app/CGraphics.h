#pragma once
// The game's GPU device on OpenGL 3.3 core: the stand-in for the Direct3D 9
// object and device, with its present parameters, mode changes, clearing,
// presenting and render-target switching. The back buffer and its depth
// buffer are targets of the device (A8R8G8B8 and D16 as the present
// parameters ask); presenting copies the back buffer onto the window.

#include "platform/GlContext.h"
#include "platform/GlQuadBuffer.h"
#include "platform/GlTargets.h"
#include "platform/Window.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>

enum class DeviceStatus { ready, lost, needsReset };

class CGraphics {
public:
    static constexpr GLenum d16 = GL_DEPTH_COMPONENT16;
    static constexpr int32_t initialDisplayRefresh = 60;

    explicit CGraphics(platform::Window& window);
    ~CGraphics();
    CGraphics(const CGraphics&) = delete;
    CGraphics& operator=(const CGraphics&) = delete;

    // Creates the device (first call) or resets it, placing the window.
    bool applyMode();
    void clear(uint32_t colour);
    bool present();
    DeviceStatus testCooperativeLevel() const;

    void setRenderTarget(const platform::ColorTarget& color, const platform::DepthTarget& depth);
    // One textured quad in pretransformed screen coordinates, corners in
    // strip order (top-left, top-right, bottom-left, bottom-right) with the
    // texture coordinates (u0, v0), (u1, v0), (u0, v1), (u1, v1); the depth
    // test is off while it draws.
    void drawTexturedQuad(GLuint texture, float x0, float y0, float x1, float y1, float x2, float y2, float x3,
                          float y3, float u0, float v0, float u1, float v1, uint32_t colour);
    // Binds the back buffer and reads its picture as RGB rows, top row first.
    void readBackBuffer(std::span<uint8_t> rgb);
    // 1 waits for one vertical blank per present, 0 presents at once.
    void setPresentInterval(int interval);

    // Why the last applyMode() failed.
    const std::string& lastError() const { return error; }

    std::unique_ptr<platform::GlContext> device;
    platform::Window& window;
    bool windowStyle;  // bordered, as the window was at creation
    int32_t width;
    int32_t height;
    bool fullScreen = false;
    int32_t displayRefresh = initialDisplayRefresh;
    bool primaryShown = true;
    GLenum depthFormat = d16;
    std::unique_ptr<platform::QuadBuffer> quadBuffer;
    std::unique_ptr<platform::ColorTarget> backBuffer;
    std::unique_ptr<platform::DepthTarget> backDepth;

private:
    bool createOrResetDevice();
    void createBackBuffer();
    void releaseDeviceObjects();

    std::unique_ptr<platform::TargetBinder> binder;
    int presentInterval = 1;
    platform::Size targetSize{};
    std::string error;
};
