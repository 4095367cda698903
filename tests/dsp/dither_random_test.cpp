#include "dsp/dither_random.h"

#include <cstdlib>

#include <gtest/gtest.h>

namespace {

TEST(DitherRandom, SequenceOfTheWindowsRuntime)
{
    // The first values of the 32-bit Windows C runtime's rand() after srand(1).
    DitherRandom r;
    for (int expected : {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358, 26962, 24464})
        EXPECT_EQ(r.next(), expected);

    // Every object starts from the same seed: two objects give the same sequence, and
    // drawing from one does not move the other.
    DitherRandom a, b;
    for (int i = 0; i < 1000; ++i)
        a.next();
    DitherRandom c;
    for (int i = 0; i < 1000; ++i)
        EXPECT_EQ(b.next(), c.next());
}

TEST(DitherRandom, CoversTheFifteenBitRange)
{
    // A wrong shift or mask would miss one end of 0..32767 (or exceed it); a million
    // draws of a full-period generator hit both ends many times over.
    DitherRandom r;
    int lowest = DitherRandom::maxValue, highest = 0;
    for (int i = 0; i < 1000000; ++i) {
        const int v = r.next();
        ASSERT_GE(v, 0);
        ASSERT_LE(v, DitherRandom::maxValue);
        lowest = v < lowest ? v : lowest;
        highest = v > highest ? v : highest;
    }
    EXPECT_EQ(lowest, 0);
    EXPECT_EQ(highest, DitherRandom::maxValue);
}

#ifdef _WIN32
TEST(DitherRandom, MatchesTheRuntimeRand)
{
    // Cross-check against the real runtime on Windows (under Wine in the cross build).
    std::srand(1);
    DitherRandom r;
    for (int i = 0; i < 10000; ++i)
        ASSERT_EQ(r.next(), std::rand()) << i;
}
#endif

}  // namespace
