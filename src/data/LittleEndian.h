#pragma once
// The archive's words are little-endian whatever the host is; memcpy keeps
// unaligned access defined.

#include <bit>
#include <cstdint>
#include <cstring>

inline uint32_t loadLittleEndian(const uint8_t* p)
{
    uint32_t w;
    std::memcpy(&w, p, sizeof w);
    if constexpr (std::endian::native == std::endian::big)
        w = __builtin_bswap32(w);
    return w;
}

inline void storeLittleEndian(uint8_t* p, uint32_t w)
{
    if constexpr (std::endian::native == std::endian::big)
        w = __builtin_bswap32(w);
    std::memcpy(p, &w, sizeof w);
}
