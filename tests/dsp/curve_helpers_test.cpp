#include "dsp/curve_helpers.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace {

// Single-precision intermediates: a few float ulps of the value.
constexpr double floatTolerance = 1e-5;

TEST(CurveHelpers, ExpCurveThroughThreePoints)
{
    for (float x : {0.0f, 0.1f, 0.25f, 0.5f, 0.8f, 1.0f}) {
        SCOPED_TRACE(x);
        // (0.5, 1, 2) is 0.5 * 4^x; (0, 20, 100) is (16^x - 1) * 100 / 15.
        const double frequency = 0.5 * std::pow(4.0, x);
        const double percent = (std::pow(16.0, x) - 1.0) * 100.0 / 15.0;
        EXPECT_NEAR(expCurve(0.5f, 1.0f, 2.0f, x), frequency, floatTolerance * frequency);
        EXPECT_NEAR(expCurve(0.0f, 20.0f, 100.0f, x), percent, floatTolerance * 100.0);
        EXPECT_NEAR(expCurveInverse(0.5f, 1.0f, 2.0f, static_cast<float>(frequency)), x,
                    floatTolerance);
        EXPECT_NEAR(expCurveInverse(0.0f, 20.0f, 100.0f, static_cast<float>(percent)), x,
                    floatTolerance);
    }
    EXPECT_NEAR(expCurveInverse(0.5f, 1.0f, 2.0f, 1.0f), 0.5f, floatTolerance);
    // Concave when b lies above the midpoint of a and c: 100 - curve(1 - x) mirrors it.
    EXPECT_NEAR(expCurve(0.0f, 80.0f, 100.0f, 0.25f),
                100.0f - expCurve(0.0f, 20.0f, 100.0f, 0.75f), 1e-3);
}

// The documented steps, with only d1, d2, k, e, s and u held in single precision and
// the final expression rounded once: the helpers must agree to the last bit, since a
// one-ulp difference can move a parameter value across a rounding boundary.
TEST(CurveHelpers, RoundsOnlyTheNamedIntermediates)
{
    struct Points {
        float a, b, c;
    };
    for (const Points p : {Points{0.5f, 1.0f, 2.0f}, Points{0.0f, 20.0f, 100.0f}}) {
        const float d1 = p.b - p.a;
        const float d2 = p.c - p.a;
        const float k = static_cast<float>(2.0 * std::log(static_cast<double>(d2) / d1 - 1.0));
        const float e = static_cast<float>(std::exp(static_cast<double>(k)));
        const float s = static_cast<float>(static_cast<double>(d2) / (static_cast<double>(e) - 1.0));
        for (int i = 0; i <= 1000; ++i) {
            const float x = static_cast<float>(i) / 1000.0f;
            const float u = k * x;
            const float expected = static_cast<float>((std::exp(static_cast<double>(u)) - 1.0) * s + p.a);
            ASSERT_EQ(expCurve(p.a, p.b, p.c, x), expected) << "x = " << x;
            const float v = p.a + (p.c - p.a) * x;
            const float inverse =
                static_cast<float>(std::log(1.0 + (static_cast<double>(v) - p.a) / s) / k);
            ASSERT_EQ(expCurveInverse(p.a, p.b, p.c, v), inverse) << "v = " << v;
        }
    }
}

TEST(CurveHelpers, RoundHalfAwayFromZero)
{
    struct Case {
        float x;
        int32_t rounded;
    };
    const Case cases[] = {
        {2.5f, 3}, {-2.5f, -3}, {0.4f, 0}, {-0.4f, 0}, {-0.5f, -1}, {0.5f, 1},
        {0.49999997f, 0},   // largest float below 0.5: x + 0.5 must not round up first
        {1.5f, 2}, {-1.5f, -2}, {0.0f, 0}, {1e9f, 1000000000},
        // Beyond int32 and NaN: saturated / 0 instead of undefined conversion.
        {1e10f, std::numeric_limits<int32_t>::max()},
        {-1e10f, std::numeric_limits<int32_t>::min()},
        {std::numeric_limits<float>::quiet_NaN(), 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(roundToInt(c.x), c.rounded) << c.x;
}

TEST(CurveHelpers, DecibelConversions)
{
    EXPECT_NEAR(dbToLinear(-6.0), 0.501187, 1e-6);
    EXPECT_NEAR(linearToDb(0.5), -6.0206, 1e-4);
    EXPECT_DOUBLE_EQ(dbToLinear(20.0), 10.0);
    EXPECT_DOUBLE_EQ(dbToLinear(0.0), 1.0);
    EXPECT_NEAR(linearToDb(dbToLinear(-12.0)), -12.0, 1e-12);
    EXPECT_EQ(linearToDb(0.0), -std::numeric_limits<double>::infinity());
}

}  // namespace
