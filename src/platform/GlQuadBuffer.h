#pragma once
// The screen-space quad of the device: four pretransformed vertices (x, y,
// z, rhw, ARGB diffuse, two texture coordinate sets; 36 bytes each) in
// Direct3D 9's pixel convention, where pixel centres lie on whole numbers.
// The vertex shader moves them by half a pixel into OpenGL's convention, so
// callers keep Direct3D's "- 0.5" arithmetic as it is.

#include <epoxy/gl.h>

#include <array>
#include <cstdint>

namespace platform {

struct PretransformedVertex {
    float x, y, z, rhw;
    uint32_t diffuse;
    float u0, v0, u1, v1;
};
static_assert(sizeof(PretransformedVertex) == 36);

using Quad = std::array<PretransformedVertex, 4>;

class QuadBuffer {
public:
    static constexpr GLsizeiptr bufferSize = sizeof(Quad);

    // Throws std::runtime_error when its shaders do not build.
    QuadBuffer();
    ~QuadBuffer();
    QuadBuffer(const QuadBuffer&) = delete;
    QuadBuffer& operator=(const QuadBuffer&) = delete;

    // Draws the vertices as a two-triangle strip onto the bound target of the
    // given size, the texture on unit 0 modulated by the diffuse colour.
    void draw(const Quad& quad, GLuint texture, int32_t targetWidth, int32_t targetHeight);

private:
    GLuint program = 0;
    GLuint vertexArray = 0;
    GLuint buffer = 0;
    GLint targetSizeLocation = -1;
};

}
