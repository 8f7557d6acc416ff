// The blob library's free functions on the bits of numbers.
#pragma once

#include <bit>
#include <cstdint>

namespace sqstd {

// Swaps the two low bytes. The upper half follows the sign of the low 16
// bits taken as a signed value (swap2(0x1234) is 0x3412, swap2(-2) is -257,
// swap2(0xAB) is 0xAB00); the reference left the input's byte 2 there.
constexpr int32_t swap2(int32_t i) {
  uint16_t low = static_cast<uint16_t>(i);
  uint32_t swapped = static_cast<uint16_t>((low << 8) | (low >> 8));
  bool negative = (low & 0x8000u) != 0;
  return static_cast<int32_t>(negative ? swapped | 0xFFFF0000u : swapped);
}

constexpr uint32_t reverseBytes(uint32_t u) {
  return (u >> 24) | ((u >> 8) & 0xFF00u) | ((u << 8) & 0xFF0000u) | (u << 24);
}

constexpr int32_t swap4(int32_t i) { return static_cast<int32_t>(reverseBytes(static_cast<uint32_t>(i))); }

inline float swapFloat(float f) { return std::bit_cast<float>(reverseBytes(std::bit_cast<uint32_t>(f))); }

inline float castI2F(int32_t i) { return std::bit_cast<float>(i); }

inline int32_t castF2I(float f) { return std::bit_cast<int32_t>(f); }

}  // namespace sqstd
