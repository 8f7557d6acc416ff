/*
 * Writes an RGB picture to a PNG file. writeRgbPng checks the size and opens the file, and
 * writeRows drives libpng row by row. libpng errors come back through throwPngError, which stores
 * the message in the caller's error string and jumps to writeRows's setjmp.
 */
#include "platform/PngWriter.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace platform {

namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

void throwPngError(png_structp png, png_const_charp message)
{
    *static_cast<std::string*>(png_get_error_ptr(png)) = message;
    png_longjmp(png, 1);
}

// Kept free of objects with destructors: libpng's errors leave by longjmp.
bool writeRows(std::FILE* file, int32_t width, int32_t height, const uint8_t* rgb, std::string& error)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, throwPngError, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        error = "libpng cannot start";
        return false;
    }
    // setjmp returns here a second time, with a non-zero value, when throwPngError jumps; the
    // structures are freed and error already holds libpng's message.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int32_t y = 0; y < height; ++y)
        png_write_row(png, rgb + static_cast<size_t>(y) * static_cast<size_t>(width) * 3);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}

bool writeRgbPng(const std::string& path, int32_t width, int32_t height, std::span<const uint8_t> rgb,
                 std::string& error)
{
    // Rejects empty sizes and buffers too short for width × height × 3 bytes; 640 × 480 needs
    // 921600.
    if (width <= 0 || height <= 0 || rgb.size() < static_cast<size_t>(width) * static_cast<size_t>(height) * 3) {
        error = "no picture of that size to write";
        return false;
    }
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
    if (!file) {
        error = std::strerror(errno);
        return false;
    }
    if (!writeRows(file.get(), width, height, rgb.data(), error))
        return false;
    // release stops the deleter from closing the file a second time. Closing flushes buffered
    // data, so a full disk may first show up here.
    if (std::fclose(file.release()) != 0) {
        error = std::strerror(errno);
        return false;
    }
    return true;
}

}
