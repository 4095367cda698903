/*
 * Pins down the biquad filter's arithmetic and its state rules. Each test builds its own filters,
 * sets the rate before asking for a design, then reads the coefficients back or feeds samples
 * through tick. Expected values are either exact, where the filter must only copy, keep or
 * normalise numbers, or within a tolerance, where a design or a recursion rounds. Failed calls are
 * followed by a look at kind, rate or coefficients, because what survives a throw is part of the
 * contract.
 */
#include "dsp/biquad_filter.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "dsp/verify.h"

namespace {

TEST(BiquadFilter, NewFilterIsIdentity)
{
    biQuad_Filter f;
    EXPECT_EQ(f.kind(), biQuad_Filter::identity);
    EXPECT_EQ(f.rate(), 0.0);
    // Compared exactly: unit gain with clear memories must return tiny and huge inputs without
    // rounding, and no earlier sample may leak into a later one.
    for (double x : {1.0, -0.25, 1e-20, 3.5e6, 0.0, -7.0})
        EXPECT_EQ(f.tick(x), x);
}

// Cookbook designs at 1000 Hz, Q 0.707, 44100 Hz (documented values, 10 digits).
TEST(BiquadFilter, CookbookCoefficientsAt44100)
{
    struct Case {
        bool high;
        int kind;
        double b0, b1;
    };
    const Case cases[] = {
        {false, biQuad_Filter::lowpass, 0.0046039350, 0.0092078701},
        {true, biQuad_Filter::highpass, 0.9041397433, -1.8082794866},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.high ? "highpass" : "lowpass");
        biQuad_Filter f;
        f.setRate(44100.0);
        EXPECT_TRUE(c.high ? f.setHighpass(1000.0, 0.707) : f.setLowpass(1000.0, 0.707));
        const biQuad_Filter::Coefficients k = f.coefficients();
        EXPECT_EQ(f.kind(), c.kind);
        EXPECT_NEAR(k.b0, c.b0, 1e-10);
        EXPECT_NEAR(k.b1, c.b1, 1e-10);
        // Both numerators are symmetric, so b2 is checked against b0. The feedback values below
        // serve both cases because they depend on frequency and Q, not on the kind.
        EXPECT_NEAR(k.b2, c.b0, 1e-10);
        EXPECT_EQ(k.a0, 1.0);
        EXPECT_NEAR(k.a1, -1.7990716166, 1e-10);
        EXPECT_NEAR(k.a2, 0.8174873567, 1e-10);
    }
}

TEST(BiquadFilter, LowpassImpulseAndDcResponse)
{
    biQuad_Filter f;
    f.setRate(44100.0);
    f.setLowpass(1000.0, 0.707);
    // The first value is b0; the second is b1 - a1 * b0 = 0.0092079 + 1.7990716 * 0.0046039 =
    // 0.0174907, so a wrong feedback sign shows up at sample 1.
    const double expected[] = {0.0046039, 0.0174907, 0.0323073, 0.0438247};
    for (int n = 0; n < 4; ++n)
        EXPECT_NEAR(f.tick(n == 0 ? 1.0 : 0.0), expected[n], 1e-7) << "sample " << n;

    // Unit DC gain of a low-pass, zero of a high-pass: settled after 1 s (the poles
    // have radius 0.904, so 44100 samples leave no transient).
    biQuad_Filter low, high;
    low.setRate(44100.0);
    high.setRate(44100.0);
    low.setLowpass(1000.0, 0.707);
    high.setHighpass(1000.0, 0.707);
    double yl = 0.0, yh = 0.0;
    for (int n = 0; n < 44100; ++n) {
        yl = low.tick(1.0);
        yh = high.tick(1.0);
    }
    EXPECT_NEAR(yl, 1.0, 1e-12);
    EXPECT_NEAR(yh, 0.0, 1e-12);
}

TEST(BiquadFilter, RedesignKeepsMemories)
{
    // A running filter redesigned to the same values continues its output exactly.
    biQuad_Filter running, reference;
    for (biQuad_Filter* f : {&running, &reference}) {
        f->setRate(48000.0);
        f->setLowpass(2000.0, 0.5);
    }
    for (int n = 0; n < 10; ++n) {
        running.tick(n == 0 ? 1.0 : 0.3);
        reference.tick(n == 0 ? 1.0 : 0.3);
    }
    running.setLowpass(2000.0, 0.5);
    // With zero input the output comes from the memories alone, so a redesign that cleared them
    // would return 0 here and differ from the reference.
    EXPECT_EQ(running.tick(0.0), reference.tick(0.0));

    // copyCoefficients takes kind, rate and coefficients, not the memories.
    biQuad_Filter copy;
    copy.copyCoefficients(running);
    EXPECT_EQ(copy.kind(), biQuad_Filter::lowpass);
    EXPECT_EQ(copy.rate(), 48000.0);
    EXPECT_EQ(copy.coefficients().b1, running.coefficients().b1);
    EXPECT_EQ(copy.tick(0.0), 0.0);   // its own memories are still clear
}

TEST(BiquadFilter, FailedChecksStoreNothing)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        double rate, frequency, q;
    };
    // The limits are exclusive: 22050 is exactly half of 44100 and must fail. NaN needs its own
    // rows because every ordered comparison with it is false, so a check for bad values could let
    // it through.
    const Case cases[] = {
        {"f at half the rate", 44100.0, 22050.0, 0.707},
        {"f = 0", 44100.0, 0.0, 0.707},
        {"negative f", 44100.0, -100.0, 0.707},
        {"q = 0", 44100.0, 1000.0, 0.0},
        {"NaN f", 44100.0, nan, 0.707},
        {"NaN q", 44100.0, 1000.0, nan},
        {"before setRate", 0.0, 1000.0, 0.707},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (bool high : {false, true}) {
            biQuad_Filter f;
            // A rate of 0 makes setRate itself throw, so that case leaves the filter at its
            // initial rate and lets the design call fail.
            if (c.rate > 0.0)
                f.setRate(c.rate);
            const biQuad_Filter::Coefficients before = f.coefficients();
            EXPECT_THROW(high ? f.setHighpass(c.frequency, c.q) : f.setLowpass(c.frequency, c.q),
                         VerifyFailed);
            EXPECT_EQ(f.kind(), biQuad_Filter::identity);
            EXPECT_EQ(f.coefficients().b0, before.b0);
            EXPECT_EQ(f.coefficients().a1, before.a1);
        }
    }
    biQuad_Filter f;
    EXPECT_THROW(f.setRate(0.0), VerifyFailed);
    EXPECT_THROW(f.setRate(nan), VerifyFailed);
    EXPECT_EQ(f.rate(), 0.0);
}

TEST(BiquadFilter, ExplicitCoefficientsAreNormalised)
{
    biQuad_Filter f;
    EXPECT_TRUE(f.setCoefficients(2, 2, 2, 2, 2, 2));
    const biQuad_Filter::Coefficients k = f.coefficients();
    EXPECT_EQ(f.kind(), biQuad_Filter::explicitCoefficients);
    for (double v : {k.b0, k.b1, k.b2, k.a0, k.a1, k.a2})
        EXPECT_EQ(v, 1.0);

    // a0 = 0 fails after the kind was set, before any coefficient changes.
    biQuad_Filter g;
    EXPECT_THROW(g.setCoefficients(3, 3, 3, 0, 3, 3), VerifyFailed);
    EXPECT_EQ(g.kind(), biQuad_Filter::explicitCoefficients);
    // These are still the identity's 1 and 0, not 3. Unlike a failed low-pass or high-pass design,
    // this failure does leave a changed kind behind.
    EXPECT_EQ(g.coefficients().b0, 1.0);
    EXPECT_EQ(g.coefficients().b1, 0.0);
}

}  // namespace
