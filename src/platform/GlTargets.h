#pragma once
// Render targets of the GL device: a colour texture (the A8R8G8B8 target),
// a depth buffer (the D16 depth surface) and the one framebuffer object that
// pairs them when a pass switches targets. Every surface keeps the picture's
// top row first, as Direct3D does; only presenting flips it onto the window.

#include <epoxy/gl.h>

#include <cstdint>
#include <span>

namespace platform {

class ColorTarget {
public:
    ColorTarget(int32_t width, int32_t height);
    ~ColorTarget();
    ColorTarget(const ColorTarget&) = delete;
    ColorTarget& operator=(const ColorTarget&) = delete;

    GLuint texture() const { return name; }
    int32_t width() const { return w; }
    int32_t height() const { return h; }

private:
    GLuint name = 0;
    int32_t w;
    int32_t h;
};

class DepthTarget {
public:
    DepthTarget(int32_t width, int32_t height, GLenum format);
    ~DepthTarget();
    DepthTarget(const DepthTarget&) = delete;
    DepthTarget& operator=(const DepthTarget&) = delete;

    GLuint renderbuffer() const { return name; }

private:
    GLuint name = 0;
};

class TargetBinder {
public:
    TargetBinder();
    ~TargetBinder();
    TargetBinder(const TargetBinder&) = delete;
    TargetBinder& operator=(const TargetBinder&) = delete;

    // Makes the pair the destination of drawing and clearing.
    void bind(const ColorTarget& color, const DepthTarget& depth);
    // Reads color, which must be the bound colour target, as 8-bit RGB rows,
    // top row first.
    void readRgb(const ColorTarget& color, std::span<uint8_t> rgb) const;
    GLuint framebuffer() const { return name; }

private:
    GLuint name = 0;
};

}
