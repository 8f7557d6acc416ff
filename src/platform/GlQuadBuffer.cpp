/*
 * Draws one screen-space quad through a fixed shader pair and a single vertex buffer. The
 * constructor builds the program, points the sampler at texture unit 0 and records the vertex
 * layout in a vertex array object. After that, draw only sets the target size, binds the texture,
 * overwrites the whole buffer with the four vertices and draws a strip. Construction, every draw
 * and destruction need the GL context to be current.
 */
#include "platform/GlQuadBuffer.h"

#include <cstddef>
#include <stdexcept>
#include <string>

namespace platform {

namespace {

const char* const vertexShader = R"(#version 330 core
layout(location = 0) in vec4 positionRhw;
layout(location = 1) in vec4 diffuse;
layout(location = 2) in vec2 uv0;
uniform vec2 targetSize;
out vec4 colour;
out vec2 uv;
void main()
{
    vec2 ndc = (positionRhw.xy + 0.5) / targetSize * 2.0 - 1.0;
    gl_Position = vec4(ndc, positionRhw.z * 2.0 - 1.0, 1.0) / positionRhw.w;
    colour = diffuse;
    uv = uv0;
}
)";

const char* const fragmentShader = R"(#version 330 core
uniform sampler2D texture0;
in vec4 colour;
in vec2 uv;
out vec4 fragColour;
void main()
{
    fragColour = texture(texture0, uv) * colour;
}
)";

// Compiles one stage and returns its name; on failure it deletes the shader and throws with up to
// 1023 characters of the driver's log.
GLuint compiledShader(GLenum kind, const char* source)
{
    const GLuint shader = glCreateShader(kind);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint compiled = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
    if (!compiled) {
        char log[1024] = {};
        glGetShaderInfoLog(shader, sizeof log, nullptr, log);
        glDeleteShader(shader);
        throw std::runtime_error(std::string("quad shader does not compile: ") + log);
    }
    return shader;
}

GLuint linkedProgram()
{
    const GLuint vertex = compiledShader(GL_VERTEX_SHADER, vertexShader);
    const GLuint fragment = compiledShader(GL_FRAGMENT_SHADER, fragmentShader);
    const GLuint program = glCreateProgram();
    glAttachShader(program, vertex);
    glAttachShader(program, fragment);
    glLinkProgram(program);
    // The shaders stay attached to the linked program, so deleting them here only releases these
    // names.
    glDeleteShader(vertex);
    glDeleteShader(fragment);
    GLint linked = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (!linked) {
        glDeleteProgram(program);
        throw std::runtime_error("quad shaders do not link");
    }
    return program;
}

// With a buffer bound, GL takes the attribute pointer argument as a byte offset into that buffer,
// hence the cast.
const void* offsetOf(size_t offset)
{
    return reinterpret_cast<const void*>(offset);
}

}

QuadBuffer::QuadBuffer() : program(linkedProgram())
{
    targetSizeLocation = glGetUniformLocation(program, "targetSize");
    // glUniform1i sets a uniform of the program in use, so the program must be current before the
    // sampler is fixed to unit 0.
    glUseProgram(program);
    glUniform1i(glGetUniformLocation(program, "texture0"), 0);
    glGenVertexArrays(1, &vertexArray);
    // The vertex array is bound before the pointers are set, so it records the layout and the
    // buffer each attribute reads from; draw only has to rebind it.
    glBindVertexArray(vertexArray);
    glGenBuffers(1, &buffer);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    // The buffer holds exactly one quad, 4 × 36 = 144 bytes, and each draw overwrites all of it.
    glBufferData(GL_ARRAY_BUFFER, bufferSize, nullptr, GL_DYNAMIC_DRAW);
    constexpr GLsizei stride = sizeof(PretransformedVertex);
    glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, stride, offsetOf(offsetof(PretransformedVertex, x)));
    // GL_BGRA reads the ARGB word's little-endian bytes as red, green, blue, alpha.
    glVertexAttribPointer(1, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, stride, offsetOf(offsetof(PretransformedVertex, diffuse)));
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, stride, offsetOf(offsetof(PretransformedVertex, u0)));
    for (GLuint attribute = 0; attribute < 3; ++attribute)
        glEnableVertexAttribArray(attribute);
}

QuadBuffer::~QuadBuffer()
{
    glDeleteBuffers(1, &buffer);
    glDeleteVertexArrays(1, &vertexArray);
    glDeleteProgram(program);
}

void QuadBuffer::draw(const Quad& quad, GLuint texture, int32_t targetWidth, int32_t targetHeight)
{
    glUseProgram(program);
    glUniform2f(targetSizeLocation, static_cast<float>(targetWidth), static_cast<float>(targetHeight));
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture);
    glBindVertexArray(vertexArray);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glBufferSubData(GL_ARRAY_BUFFER, 0, bufferSize, quad.data());
    // Four vertices in strip order form the triangles 0-1-2 and 1-2-3, so callers give the corners
    // in Z order.
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

}
