// Segment reverse ("Alienize"): the post hook of Morph_DSPObject.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/voice/morph_probe.h"

namespace {

// Distinct value for every time step, so that any misplaced read shows: multiples of
// 2^-10 below 2^9, which the ring holds exactly (its step is at most 2^-14 there).
double valueAt(int t)
{
    return 1.0 + t / 1024.0;
}

// The value as the reverse plays it back.
double ringValue(int t)
{
    return valueAt(t);
}

// Gain at position c of a segment of length L: 0 at the first sample, rising over 200
// samples, falling over the last 200 (d = distance to the nearer end).
double fadeGain(int c, int L)
{
    const int d = c <= L / 2 ? c : L - c;
    return d < 200 ? d / 200.0 : 1.0;
}

TEST(MorphReverse, OffIsIdentityAndTheGridRunsAnyway)
{
    MorphProbe probe;
    probe.setDialect(0.0f);   // 960 samples
    for (int t = 0; t < 3000; ++t)
        ASSERT_EQ(probe.post(valueAt(t)), valueAt(t)) << t;
    EXPECT_EQ(probe.getSegmentPosition(), 3000 % 960);
    // Switching on mid-segment plays the recent past at once.
    probe.setReverse(true);
    const int c = probe.getSegmentPosition();
    const int t = 3000;
    EXPECT_DOUBLE_EQ(probe.post(valueAt(t)), ringValue(t - 2 * c) * fadeGain(c, 960));
}

class MorphReverseLength : public ::testing::TestWithParam<int> {};

TEST_P(MorphReverseLength, EachSegmentPlaysThePrecedingLengthBackwardsWithFades)
{
    const int L = GetParam();
    MorphProbe probe;
    probe.setSegmentLength(L);
    ASSERT_EQ(probe.getSegmentLength(), L);
    probe.setReverse(true);
    // At position c of a segment that began at t0 the output is the input of time
    // t0 - c; before time 0 the ring holds zeros.
    double largestGain = 0.0;
    for (int t = 0; t < 3 * L + 17; ++t) {
        const int c = t % L;
        const int source = t - 2 * c;
        const double expected = source >= 0 ? ringValue(source) * fadeGain(c, L) : 0.0;
        const double y = probe.post(valueAt(t));
        ASSERT_NEAR(y, expected, 1e-15 * expected) << "L " << L << " t " << t;
        if (source > 0)
            largestGain = std::max(largestGain, y / ringValue(source));
        if (c == 0) {
            ASSERT_EQ(y, 0.0) << "every segment starts at gain 0";
        }
    }
    // With L <= 400 the fades meet and the gain never reaches 1.
    if (L <= 400) {
        EXPECT_NEAR(largestGain, (L / 2) / 200.0, 1e-12);
    } else {
        EXPECT_NEAR(largestGain, 1.0, 1e-12);
    }
}

// 960: "Dialect" 0; 300: fades meet; 1 and 2: degenerate; 96000: the longest, which
// reads back 2 * 95999 samples, just inside the 192000-sample ring.
INSTANTIATE_TEST_SUITE_P(Lengths, MorphReverseLength,
                         ::testing::Values(960, 400, 300, 2, 1, 96000));

TEST(MorphReverse, ShorteningBelowThePositionEndsTheSegmentWithTheNextSample)
{
    MorphProbe probe;
    probe.setDialect(0.0f);
    probe.setReverse(true);
    int t = 0;
    for (; t < 500; ++t)
        probe.post(valueAt(t));
    ASSERT_EQ(probe.getSegmentPosition(), 500);
    probe.setSegmentLength(100);
    // The next sample is the last one of a 100-sample segment (position 99, 1/200 of
    // the gain); the one after starts a new segment at gain 0.
    EXPECT_NEAR(probe.post(valueAt(t)), ringValue(t - 2 * 99) / 200.0, 1e-15);
    ++t;
    EXPECT_EQ(probe.getSegmentPosition(), 0);
    EXPECT_EQ(probe.post(valueAt(t)), 0.0);
    EXPECT_EQ(probe.getSegmentPosition(), 1);
}

TEST(MorphReverse, DialectAndSegmentLengthMapping)
{
    struct Case {
        float dialect;
        int samples;
    };
    const Case dialects[] = {{0.0f, 960}, {20.0f, 19776}, {100.0f, 95040},
                             {-50.0f, 1}, {150.0f, 96000}};
    MorphProbe probe;
    EXPECT_EQ(probe.getSegmentLength(), 95999);   // after construction
    for (const Case& c : dialects) {
        probe.setDialect(c.dialect);
        EXPECT_EQ(probe.getSegmentLength(), c.samples) << "dialect " << c.dialect;
    }
    probe.setDialect(std::nanf(""));
    EXPECT_EQ(probe.getSegmentLength(), 96000) << "NaN is ignored";

    // Lengths from tempo sync are limited to 1..96000, half the ring.
    const int lengths[][2] = {{0, 1}, {-7, 1}, {1, 1}, {96000, 96000}, {96001, 96000},
                              {500000, 96000}, {12345, 12345}};
    for (const auto& c : lengths) {
        probe.setSegmentLength(c[0]);
        EXPECT_EQ(probe.getSegmentLength(), c[1]) << c[0];
    }
}

TEST(MorphReverse, ResetClearsTheRingAndPositionButKeepsTheSettings)
{
    MorphProbe probe;
    probe.setSegmentLength(1000);
    probe.setReverse(true);
    for (int t = 0; t < 1700; ++t)
        probe.post(valueAt(t));
    probe.restart();
    EXPECT_EQ(probe.getSegmentPosition(), 0);
    EXPECT_EQ(probe.getSegmentLength(), 1000);
    EXPECT_TRUE(probe.isReverseEnabled());
    // The ring holds only zeros now, except what is written from here on.
    for (int t = 0; t < 999; ++t) {
        const int c = t;
        const double expected = t - 2 * c >= 0 ? ringValue(t - 2 * c) * fadeGain(c, 1000) : 0.0;
        ASSERT_EQ(probe.post(valueAt(t)), expected) << t;
    }
}

}  // namespace
