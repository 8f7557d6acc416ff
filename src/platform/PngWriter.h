#pragma once
// Writes 8-bit RGB pictures as PNG files through libpng.

#include <cstdint>
#include <span>
#include <string>

namespace platform {

// rgb holds height rows of width pixels, top row first. False on failure,
// with error saying why.
bool writeRgbPng(const std::string& path, int32_t width, int32_t height, std::span<const uint8_t> rgb,
                 std::string& error);

}
