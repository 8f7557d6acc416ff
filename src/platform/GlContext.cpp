#include "platform/GlContext.h"

#include <epoxy/gl.h>

#include <cstdio>

#ifdef SORVANE_PIN_GL_DRIVER
#include <cstring>
#include <dlfcn.h>
#include <link.h>
#endif

namespace platform {

namespace {

#ifdef SORVANE_PIN_GL_DRIVER
// LeakSanitizer cannot attribute what a module unloaded at exit still holds;
// Mesa's DRI driver is unloaded that way, so sanitizer builds keep it loaded.
void pinDriverModules()
{
    dl_iterate_phdr(
        [](dl_phdr_info* module, size_t, void*) {
            if (std::strstr(module->dlpi_name, "/dri/"))
                dlopen(module->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
            return 0;
        },
        nullptr);
}
#endif

void requestCoreProfile(bool robust)
{
    SDL_GL_ResetAttributes();
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    // The back buffer and its depth buffer are framebuffer objects of the
    // device; the window's own surface only receives the finished picture.
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    if (robust) {
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, SDL_GL_CONTEXT_ROBUST_ACCESS_FLAG);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_RESET_NOTIFICATION, SDL_GL_CONTEXT_RESET_LOSE_CONTEXT);
    }
}

}

std::unique_ptr<GlContext> GlContext::create(SDL_Window* window, std::string& error)
{
    for (const bool robust : {true, false}) {
        requestCoreProfile(robust);
        if (SDL_GLContext context = SDL_GL_CreateContext(window)) {
            SDL_GL_MakeCurrent(window, context);
#ifdef SORVANE_PIN_GL_DRIVER
            pinDriverModules();
#endif
            return std::unique_ptr<GlContext>(new GlContext(context, robust));
        }
        error = SDL_GetError();
    }
    return nullptr;
}

GlContext::~GlContext()
{
    SDL_GL_DeleteContext(context);
}

bool GlContext::wasReset()
{
    return robust && resetLatch.seen(glGetGraphicsResetStatus());
}

void GlContext::setSwapInterval(int interval)
{
    if (SDL_GL_SetSwapInterval(interval) != 0)
        std::fprintf(stderr, "swap interval %d is not available: %s\n", interval, SDL_GetError());
}

}
