/*
 * Checks the window's centring arithmetic over a table of sizes, and checks that the context-reset
 * latch stays set once a reset status has been seen.
 */
#include "platform/GlContext.h"
#include "platform/Window.h"

#include <gtest/gtest.h>

namespace {

struct CentringCase {
    int32_t screen;
    int32_t client;
    int32_t origin;
};

class CentredOrigin : public testing::TestWithParam<CentringCase> {};

TEST_P(CentredOrigin, HalvesEachSideTruncatingTowardZero)
{
    EXPECT_EQ(platform::centredOrigin(GetParam().screen, GetParam().client), GetParam().origin);
}

// Each side is halved separately. For example, 1366 and 801 give 683 − 400 = 283, where halving
// the difference of 565 would give 282. A screen of -3 gives -1 because the division truncates
// toward zero.
INSTANTIATE_TEST_SUITE_P(Sizes, CentredOrigin, testing::Values(
    CentringCase{1024, 800, 112},
    CentringCase{1023, 800, 111},
    CentringCase{1366, 801, 283},
    CentringCase{800, 1024, -112},
    CentringCase{800, -5, 402},
    CentringCase{-3, 0, -1},
    CentringCase{799, 0, 399}));

TEST(ResetLatch, KeepsAResetAfterTheDriverStopsReportingIt)
{
    platform::ResetLatch latch;
    EXPECT_FALSE(latch.seen(GL_NO_ERROR));
    EXPECT_TRUE(latch.seen(GL_GUILTY_CONTEXT_RESET));
    // A later GL_NO_ERROR does not clear the latch.
    EXPECT_TRUE(latch.seen(GL_NO_ERROR));
}

}
