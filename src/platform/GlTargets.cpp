/*
 * Wraps the GL objects behind the device's targets, each owning one name that its destructor
 * deletes. TargetBinder's single framebuffer object is reattached to whichever colour and depth
 * pair bind receives, and readRgb reads back through it.
 */
#include "platform/GlTargets.h"

namespace platform {

ColorTarget::ColorTarget(int32_t width, int32_t height) : w(width), h(height)
{
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    // Allocates uninitialised storage: with a null pointer no pixels are transferred.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    // With a single level the texture is complete without mipmaps, so sampling works with the
    // linear filters below.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glBindTexture(GL_TEXTURE_2D, 0);
}

ColorTarget::~ColorTarget()
{
    glDeleteTextures(1, &name);
}

DepthTarget::DepthTarget(int32_t width, int32_t height, GLenum format)
{
    glGenRenderbuffers(1, &name);
    glBindRenderbuffer(GL_RENDERBUFFER, name);
    glRenderbufferStorage(GL_RENDERBUFFER, format, width, height);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
}

DepthTarget::~DepthTarget()
{
    glDeleteRenderbuffers(1, &name);
}

TargetBinder::TargetBinder()
{
    glGenFramebuffers(1, &name);
}

TargetBinder::~TargetBinder()
{
    glDeleteFramebuffers(1, &name);
}

void TargetBinder::bind(const ColorTarget& color, const DepthTarget& depth)
{
    glBindFramebuffer(GL_FRAMEBUFFER, name);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, color.texture(), 0);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth.renderbuffer());
    // The viewport follows the colour target, so switching to a target of another size needs no
    // separate viewport call.
    glViewport(0, 0, color.width(), color.height());
}

void TargetBinder::readRgb(const ColorTarget& color, std::span<uint8_t> rgb) const
{
    glBindFramebuffer(GL_READ_FRAMEBUFFER, name);
    // Packs rows without padding: width 641 gives 1923-byte rows instead of the default
    // 4-byte-aligned 1924, so rgb must hold at least width × height × 3 bytes.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, color.width(), color.height(), GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
}

}
