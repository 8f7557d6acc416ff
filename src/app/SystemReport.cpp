/*
 * Fills a SystemReport from platform queries and from the strings of the current OpenGL context,
 * so a context must be current. The graphics part yields at most one adapter, and only when the
 * renderer string is non-empty. A GL string that is missing or empty leaves its field empty.
 */
#include "app/SystemReport.h"

#include "platform/SystemInfo.h"

#include <epoxy/gl.h>

#include <string_view>

namespace {

std::optional<std::string> glString(GLenum name)
{
    const auto* text = reinterpret_cast<const char*>(glGetString(name));
    if (!text || !*text)
        return std::nullopt;
    return std::string(text);
}

bool isSoftwareRenderer(std::string_view renderer)
{
    // This is a substring match, so any renderer name containing one of these marks the adapter as
    // not accelerated.
    for (const std::string_view software : {"llvmpipe", "softpipe", "swrast", "Software Rasterizer"})
        if (renderer.find(software) != std::string_view::npos)
            return true;
    return false;
}

std::optional<std::string> dedicatedVideoMemory()
{
    if (!epoxy_has_gl_extension("GL_NVX_gpu_memory_info"))
        return std::nullopt;
    GLint kilobytes = 0;
    glGetIntegerv(GL_GPU_MEMORY_INFO_DEDICATED_VIDMEM_NVX, &kilobytes);
    // The extension reports kilobytes and the division truncates, so 1048575 KB reads "1023 MB".
    return std::to_string(kilobytes / 1024) + " MB";
}

std::optional<bool> debugContext()
{
    GLint flags = 0;
    glGetIntegerv(GL_CONTEXT_FLAGS, &flags);
    // If the context rejects the flags query, the debug line is left out instead of reporting
    // false.
    if (glGetError() != GL_NO_ERROR)
        return std::nullopt;
    return (flags & GL_CONTEXT_FLAG_DEBUG_BIT) != 0;
}

SystemReport::Adapter currentAdapter(const std::string& renderer)
{
    SystemReport::Adapter adapter;
    const auto vendor = glString(GL_VENDOR);
    // With a vendor the chip reads "renderer (vendor)"; without one, it is the renderer alone.
    adapter.chip = vendor ? renderer + " (" + *vendor + ")" : renderer;
    adapter.videoMemory = dedicatedVideoMemory();
    if (const auto language = glString(GL_SHADING_LANGUAGE_VERSION))
        adapter.driverInterface = "GLSL " + *language;
    // directDrawAccelerated and agpEnabled are never set, so their lines are left out.
    adapter.direct3DAccelerated = !isSoftwareRenderer(renderer);
    return adapter;
}

}

SystemReport collectSystemReport()
{
    SystemReport report;
    report.operatingSystem = platform::operatingSystemDescription();
    report.processor = platform::processorDescription();
    report.physicalMemory = platform::physicalMemoryDescription();
    if (const auto version = glString(GL_VERSION))
        report.directXVersion = "OpenGL " + *version;
    report.debugRuntime = debugContext();
    if (const auto renderer = glString(GL_RENDERER))
        report.adapters.push_back(currentAdapter(*renderer));
    return report;
}
