/*
 * Seeding fills the 624-word state, regeneration twists the whole state in place, and each output
 * tempers one state word. index is the next state word to hand out. It reaches stateSize when the
 * state is used up, and starts at neverSeeded so that first use seeds with the default. next() and
 * xorKeystream share index, so both draw from one sequence.
 */
#include "data/CRandMT.h"

#include "data/LittleEndian.h"

#include <algorithm>

namespace {

constexpr uint32_t defaultSeed = 5489u;
constexpr uint32_t arraySeed = 19650218u;

inline uint32_t twist(uint32_t current, uint32_t following, uint32_t middle)
{
    // Joins the top bit of the current word with the low 31 bits of the following one; an odd
    // result also XORs matrixA.
    uint32_t y = (current & CRandMT::upperMask) | (following & CRandMT::lowerMask);
    return middle ^ (y >> 1) ^ ((y & 1u) ? CRandMT::matrixA : 0u);
}

inline uint32_t temper(uint32_t y)
{
    y ^= y >> 11;
    y ^= (y << 7) & 0x9D2C5680u;
    y ^= (y << 15) & 0xEFC60000u;
    y ^= y >> 18;
    return y;
}

// In place, in two stretches: words below stateSize - shift read the middle
// word not yet regenerated, the rest read words already regenerated. Neither
// loop reads a word it writes in the same pass, so both vectorise.
[[gnu::target_clones("avx2", "default")]] void regenerateState(uint32_t* state)
{
    constexpr int32_t n = CRandMT::stateSize;
    constexpr int32_t m = CRandMT::shift;
    constexpr int32_t firstStretch = n - m;
    for (int32_t k = 0; k < firstStretch; ++k)
        state[k] = twist(state[k], state[k + 1], state[k + m]);
    for (int32_t k = firstStretch; k < n - 1; ++k)
        state[k] = twist(state[k], state[k + 1], state[k - firstStretch]);
    // The last word wraps around: it pairs with state[0], already regenerated, and reads state[m -
    // 1].
    state[n - 1] = twist(state[n - 1], state[0], state[m - 1]);
}

[[gnu::target_clones("avx2", "default")]] void xorTempered(uint8_t* p, const uint32_t* source, size_t count)
{
    for (size_t w = 0; w < count; ++w, p += 4)
        storeLittleEndian(p, loadLittleEndian(p) ^ temper(source[w]));
}

} // namespace

void CRandMT::seed(uint32_t s)
{
    state[0] = s;
    for (int32_t i = 1; i < stateSize; ++i)
        state[i] = 1812433253u * (state[i - 1] ^ (state[i - 1] >> 30)) + static_cast<uint32_t>(i);
    // Setting index to stateSize makes the first output regenerate the state first.
    index = stateSize;
}

void CRandMT::seedByArray(const uint32_t* words, int32_t count)
{
    seed(arraySeed);
    int32_t i = 1;
    int32_t j = 0;
    for (int32_t k = std::max(stateSize, count); k > 0; --k) {
        // With count <= 0 no word is read, and j is reset to 0 after every step.
        uint32_t word = count > 0 ? words[j] : 0u;
        state[i] = (state[i] ^ ((state[i - 1] ^ (state[i - 1] >> 30)) * 1664525u)) + word
            + static_cast<uint32_t>(j);
        ++i;
        ++j;
        if (i >= stateSize) {
            state[0] = state[stateSize - 1];
            i = 1;
        }
        if (j >= count)
            j = 0;
    }
    for (int32_t k = stateSize - 1; k > 0; --k) {
        state[i] = (state[i] ^ ((state[i - 1] ^ (state[i - 1] >> 30)) * 1566083941u))
            - static_cast<uint32_t>(i);
        ++i;
        if (i >= stateSize) {
            state[0] = state[stateSize - 1];
            i = 1;
        }
    }
    // The top bit is set, so the state is never all zero.
    state[0] = 0x80000000u;
}

void CRandMT::regenerate()
{
    regenerateState(state);
    index = 0;
}

void CRandMT::regenerateIfExhausted()
{
    if (index < stateSize)
        return;
    // Reached only when index is stateSize or neverSeeded; an unseeded generator takes the default
    // seed first.
    if (index == neverSeeded)
        seed(defaultSeed);
    regenerate();
}

uint32_t CRandMT::next()
{
    regenerateIfExhausted();
    return temper(state[index++]);
}

size_t CRandMT::xorKeystream(std::span<uint8_t> bytes)
{
    const size_t words = bytes.size() / 4;
    uint8_t* p = bytes.data();
    size_t done = 0;
    while (done < words) {
        regenerateIfExhausted();
        // A run stops at the state's end. With index 600 and 100 words, 24 words go first, then
        // the state is regenerated and 76 more follow.
        const size_t run = std::min(words - done, static_cast<size_t>(stateSize - index));
        xorTempered(p, state + index, run);
        p += run * 4;
        index += static_cast<int32_t>(run);
        done += run;
    }
    return words;
}
