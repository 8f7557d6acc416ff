/*
 * Pins CRandMT's outputs to fixed numbers and to an in-test transcription of the array seeding and
 * generation. It also checks that reseeding restarts the sequence, that the bulk xorKeystream
 * matches word-by-word next() calls, and that an empty seed array acts like one zero word.
 */
#include "data/CRandMT.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

// Advances rng by exactly n outputs.
std::vector<uint32_t> firstOutputs(CRandMT& rng, size_t n)
{
    std::vector<uint32_t> out(n);
    for (uint32_t& v : out)
        v = rng.next();
    return out;
}

TEST(CRandMT, SeededByTheReferenceArrayGivesTheReferenceOutputs)
{
    const uint32_t words[] = { 0x123, 0x234, 0x345, 0x456 };
    CRandMT rng;
    rng.seedByArray(words, 4);
    EXPECT_EQ(firstOutputs(rng, 5), (std::vector<uint32_t> { 1067595299u, 955945823u, 477289528u, 4107218783u, 4228976476u }));
}

TEST(CRandMT, NeverSeededStartsAsIfSeededWith5489)
{
    CRandMT rng;
    EXPECT_EQ(firstOutputs(rng, 3), (std::vector<uint32_t> { 3499211612u, 581869302u, 3890346734u }));
}

TEST(CRandMT, SeedOneGivesTheReferenceFirstOutput)
{
    CRandMT rng;
    rng.seed(1);
    const uint32_t first = rng.next();
    EXPECT_EQ(first, 1791095845u);
    EXPECT_EQ(first % 100, 45u);
}

TEST(CRandMT, ReseedingRestartsTheSequence)
{
    CRandMT rng;
    rng.seed(7);
    const std::vector<uint32_t> first = firstOutputs(rng, 1000);
    rng.seed(7);
    EXPECT_EQ(firstOutputs(rng, 1000), first);
}

TEST(CRandMT, LongKeyArrayWrapsTheStateIndexAndStillMatchesAPlainImplementation)
{
    // A direct transcription of init_by_array / genrand_int32 with the modulo
    // form, as an independent oracle for counts above 624.
    std::vector<uint32_t> key(1000);
    // 1000 key words exceed the 624-word state, so the seeding index wraps during the first loop;
    // the multiply wraps modulo 2^32.
    for (size_t i = 0; i < key.size(); ++i)
        key[i] = static_cast<uint32_t>(i * 2654435761u);

    uint32_t mt[624];
    mt[0] = 19650218u;
    for (uint32_t i = 1; i < 624; ++i)
        mt[i] = 1812433253u * (mt[i - 1] ^ (mt[i - 1] >> 30)) + i;
    uint32_t i = 1, j = 0;
    for (int k = 1000; k; --k) {
        mt[i] = (mt[i] ^ ((mt[i - 1] ^ (mt[i - 1] >> 30)) * 1664525u)) + key[j] + j;
        // When i passes 623, the last state word is copied to slot 0 and seeding resumes at slot
        // 1.
        if (++i >= 624) { mt[0] = mt[623]; i = 1; }
        if (++j >= 1000) j = 0;
    }
    for (int k = 623; k; --k) {
        mt[i] = (mt[i] ^ ((mt[i - 1] ^ (mt[i - 1] >> 30)) * 1566083941u)) - i;
        if (++i >= 624) { mt[0] = mt[623]; i = 1; }
    }
    // After both loops, slot 0 is set to just its top bit.
    mt[0] = 0x80000000u;
    std::vector<uint32_t> expected;
    // Three rounds give 1872 outputs, so the comparison crosses two regenerations of the state.
    for (int round = 0; round < 3; ++round) {
        for (int k = 0; k < 624; ++k) {
            // For k of 227 or more, (k + 397) % 624 is below k, so those words mix in values
            // already regenerated this round.
            uint32_t y = (mt[k] & 0x80000000u) | (mt[(k + 1) % 624] & 0x7FFFFFFFu);
            mt[k] = mt[(k + 397) % 624] ^ (y >> 1) ^ ((y & 1u) ? 0x9908B0DFu : 0u);
        }
        for (uint32_t y : mt) {
            y ^= y >> 11;
            y ^= (y << 7) & 0x9D2C5680u;
            y ^= (y << 15) & 0xEFC60000u;
            y ^= y >> 18;
            expected.push_back(y);
        }
    }

    CRandMT rng;
    rng.seedByArray(key.data(), static_cast<int32_t>(key.size()));
    EXPECT_EQ(firstOutputs(rng, expected.size()), expected);
}

TEST(CRandMT, BulkKeystreamEqualsOutputsOneByOne)
{
    // 1,000 words and 3 trailing bytes; the partial word stays untouched.
    std::vector<uint8_t> bytes(4003, 0xA5);
    CRandMT bulk, single;
    bulk.seed(42);
    single.seed(42);
    (void)bulk.next();
    (void)single.next();
    // Both generators drew one word first, so the bulk path starts mid-state. 4003 bytes hold 1000
    // whole words, which is the count returned.
    EXPECT_EQ(bulk.xorKeystream(bytes), 1000u);
    for (size_t w = 0; w < 1000; ++w) {
        // Every byte started as 0xA5, so each word should be the keystream word XORed with
        // 0xA5A5A5A5.
        const uint32_t expected = single.next() ^ 0xA5A5A5A5u;
        const uint32_t got = bytes[4 * w] | bytes[4 * w + 1] << 8 | bytes[4 * w + 2] << 16 | uint32_t(bytes[4 * w + 3]) << 24;
        ASSERT_EQ(got, expected) << "word " << w;
    }
    EXPECT_EQ(bytes[4000], 0xA5);
    EXPECT_EQ(bytes[4002], 0xA5);
    // Both generators have now drawn 1001 words, which holds only if the bulk call consumed
    // exactly one output per whole word.
    EXPECT_EQ(bulk.next(), single.next());
}

TEST(CRandMT, EmptyKeyArraySeedsAsOneZeroWord)
{
    const uint32_t zero = 0;
    CRandMT fromEmpty, fromZero;
    // A null pointer with count 0 must seed the same state as a single zero word.
    fromEmpty.seedByArray(nullptr, 0);
    fromZero.seedByArray(&zero, 1);
    EXPECT_EQ(firstOutputs(fromEmpty, 10), firstOutputs(fromZero, 10));
}

} // namespace
