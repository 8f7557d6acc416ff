#pragma once
// MT19937 of Matsumoto and Nishimura, bit for bit as their reference
// init_genrand / init_by_array / genrand_int32. The archive format depends on
// the exact output sequence, so nothing here may change a single bit.

#include <cstddef>
#include <cstdint>
#include <span>

class CRandMT {
public:
    static constexpr int32_t stateSize = 624;
    static constexpr int32_t shift = 397;
    static constexpr uint32_t matrixA = 0x9908B0DFu;
    static constexpr uint32_t upperMask = 0x80000000u;
    static constexpr uint32_t lowerMask = 0x7FFFFFFFu;

    void seed(uint32_t s);
    // count <= 0 seeds as if by one zero word (the reference would read past
    // an empty array).
    void seedByArray(const uint32_t* words, int32_t count);
    uint32_t next();

    // XORs the next outputs onto the complete little-endian 32-bit words of
    // bytes, one output per word, exactly as next() would hand them out.
    // Returns the number of words processed; a trailing partial word is left.
    size_t xorKeystream(std::span<uint8_t> bytes);

private:
    static constexpr int32_t neverSeeded = stateSize + 1;

    void regenerate();
    void regenerateIfExhausted();

    uint32_t state[stateSize] = {};
    int32_t index = neverSeeded;
};
