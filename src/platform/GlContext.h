#pragma once
// An OpenGL 3.3 core context for a window, the stand-in for the Direct3D 9
// device. A robust context (reset notification) is asked for first, so that
// a GPU reset shows up as a device that needs a reset.

#include <SDL.h>
#include <epoxy/gl.h>

#include <memory>
#include <string>

namespace platform {

// The driver reports a reset only until the reset has completed, then no
// error again, while the context stays lost; the first report is kept.
class ResetLatch {
public:
    bool seen(GLenum status)
    {
        reset = reset || status != GL_NO_ERROR;
        return reset;
    }

private:
    bool reset = false;
};

class GlContext {
public:
    // nullptr when no context can be created; error then says why.
    static std::unique_ptr<GlContext> create(SDL_Window* window, std::string& error);
    ~GlContext();
    GlContext(const GlContext&) = delete;
    GlContext& operator=(const GlContext&) = delete;

    // True after the driver reported a reset: the context's objects are gone.
    bool wasReset();
    void setSwapInterval(int interval);

private:
    GlContext(SDL_GLContext context, bool robust) : context(context), robust(robust) {}

    SDL_GLContext context;
    bool robust;
    ResetLatch resetLatch;
};

}
