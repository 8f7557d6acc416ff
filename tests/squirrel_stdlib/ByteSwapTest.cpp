/*
 * Pins sqstd's byte-swap and float-bit helpers, and the seeded generator MsvcRand, against fixed
 * expected values. The swap cases show that swap2 uses only the low 16 bits of an int32. The
 * generator cases fix exact sequences for several seeds, the unseeded start, and the output range.
 */
#include "byte_swap.h"
#include "msvc_rand.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct SwapCase {
  int32_t input;
  int32_t expected;
};

class Swap2 : public testing::TestWithParam<SwapCase> {};

TEST_P(Swap2, SwapsTheLowBytes) { EXPECT_EQ(sqstd::swap2(GetParam().input), GetParam().expected); }

// The high 16 bits of the result follow the sign of the input's low 16 bits: 0x8000 gives
// 0xFFFF0080, and -2 gives 0xFFFFFEFF = -257. 0x7FFF1234 loses its upper half and gives 0x3412 =
// 13330.
INSTANTIATE_TEST_SUITE_P(All, Swap2,
                         testing::Values(SwapCase{0x0012, 0x1200}, SwapCase{0x00AB, 43776},
                                         SwapCase{0x1234, 13330}, SwapCase{-2, -257},
                                         SwapCase{0x7FFF1234, 13330}, SwapCase{0x8000, static_cast<int32_t>(0xFFFF0080u)},
                                         SwapCase{0, 0}));

TEST(Swap4, ReversesAllFourBytes) {
  EXPECT_EQ(sqstd::swap4(0x11223344), 0x44332211);
  EXPECT_EQ(sqstd::swap4(0x000000ff), static_cast<int32_t>(0xff000000u));
  EXPECT_EQ(sqstd::swap4(-1), -1);
}

TEST(FloatBits, CastBothWays) {
  EXPECT_EQ(sqstd::castF2I(1.0f), 1065353216);
  EXPECT_EQ(sqstd::castF2I(-2.5f), static_cast<int32_t>(0xc0200000u));
  EXPECT_EQ(sqstd::castF2I(0.0f), 0);
  EXPECT_EQ(sqstd::castI2F(0x3f800000), 1.0f);
  EXPECT_EQ(sqstd::castI2F(0x40490fdb), 3.14159265358979323846f);
  EXPECT_EQ(sqstd::castI2F(sqstd::castF2I(123.25f)), 123.25f);
  // swapFloat reverses the bytes of 1.0f's bits 0x3f800000 into 0x0000803f, and applying it twice
  // restores the value.
  EXPECT_EQ(sqstd::castF2I(sqstd::swapFloat(1.0f)), 0x0000803f);
  EXPECT_EQ(sqstd::swapFloat(sqstd::swapFloat(2.5f)), 2.5f);
}

struct RandCase {
  uint32_t seed;
  std::vector<int32_t> sequence;
};

class MsvcRandSequence : public testing::TestWithParam<RandCase> {};

TEST_P(MsvcRandSequence, RepeatsTheWindowsRuntime) {
  sqstd::MsvcRand rand;
  rand.seed(GetParam().seed);
  std::vector<int32_t> got;
  // next() is called once per expected value, so each case checks a prefix of that seed's
  // sequence.
  for (size_t i = 0; i < GetParam().sequence.size(); ++i) got.push_back(rand.next());
  EXPECT_EQ(got, GetParam().sequence);
}

INSTANTIATE_TEST_SUITE_P(Transcript, MsvcRandSequence,
                         testing::Values(RandCase{1, {41, 18467, 6334, 26500, 19169}},
                                         RandCase{0, {38, 7719, 21238}},
                                         RandCase{12345, {7584, 19164, 25795}},
                                         RandCase{0xFFFFFFFFu, {35, 29739, 3374}}));

// Gives the same first value as the seed-1 case above.
TEST(MsvcRandDefault, StartsAsIfSeededWithOne) {
  sqstd::MsvcRand rand;
  EXPECT_EQ(rand.next(), 41);
}

TEST(MsvcRandDice, MatchesTheTranscript) {
  sqstd::MsvcRand rand;
  rand.seed(99);
  std::string dice;
  // Each roll is next() % 6 + 1, so any change in the sequence shows up in the digit string.
  for (int i = 0; i < 10; ++i) dice += std::to_string(rand.next() % 6 + 1);
  EXPECT_EQ(dice, "2446125426");
}

TEST(MsvcRandRange, StaysWithinRandMax) {
  sqstd::MsvcRand rand;
  rand.seed(42);
  int32_t lo = sqstd::MsvcRand::kRandMax;
  int32_t hi = 0;
  for (int i = 0; i < 2000; ++i) {
    int32_t r = rand.next();
    ASSERT_GE(r, 0);
    ASSERT_LE(r, sqstd::MsvcRand::kRandMax);
    lo = std::min(lo, r);
    hi = std::max(hi, r);
  }
  // 2000 draws must come within 100 of both ends of [0, kRandMax], so a generator confined to a
  // narrow band fails here.
  EXPECT_LT(lo, 100);
  EXPECT_GT(hi, sqstd::MsvcRand::kRandMax - 100);
}

}  // namespace
