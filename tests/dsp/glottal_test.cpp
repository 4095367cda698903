#include "dsp/glottal.h"

#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

namespace {

// The effect's style-2 values, quantised to hundredths.
constexpr double lengthScale = 0.64;
constexpr double rise = 1.38;
constexpr double fall = 0.92;

TEST(Glottal, StyleTableAccessors)
{
    glottal g;
    EXPECT_EQ(g.styleCount(), 13);
    EXPECT_STREQ(g.styleName(1), "1-Z");
    EXPECT_STREQ(g.styleName(2), "medium");
    EXPECT_STREQ(g.styleName(12), "clear");
    EXPECT_EQ(g.longestPulse(), 50.0);   // "soft"
    EXPECT_DOUBLE_EQ(g.riseExponent(2), 1.388);
    EXPECT_DOUBLE_EQ(g.fallExponent(2), 0.924);
    EXPECT_EQ(g.fourthValue(3), -10.0);

    struct Ratio {
        int16_t style;
        double ratio;
    };
    for (const Ratio& r : {Ratio{0, 1.0}, Ratio{1, 1.0}, Ratio{2, 0.64}, Ratio{3, 0.3},
                           Ratio{5, 1.0}})
        EXPECT_DOUBLE_EQ(g.pulseLengthRatio(r.style), r.ratio) << "style " << r.style;

    // Out-of-range indices read no memory beyond the table.
    EXPECT_STREQ(g.styleName(13), "");
    EXPECT_STREQ(g.styleName(-1), "");
    EXPECT_EQ(g.riseExponent(400), 0.0);
    EXPECT_EQ(g.pulseLength8k(-5), 0.0);
}

TEST(Glottal, PulseSlopeIsTheDerivativeOfThePulse)
{
    // Central differences of the flow pulse against its slope, and the slope's zero at
    // the peak t = rise / (rise + fall).
    const double h = 1e-6;
    for (double t : {0.05, 0.3, 0.6, 0.9}) {
        const double numeric =
            (glottal::pulseShape(rise, fall, t + h) - glottal::pulseShape(rise, fall, t - h)) /
            (2 * h);
        EXPECT_NEAR(glottal::pulseSlope(rise, fall, t), numeric, 1e-6) << "t " << t;
    }
    EXPECT_NEAR(glottal::pulseSlope(rise, fall, rise / (rise + fall)), 0.0, 1e-15);
    EXPECT_EQ(glottal::pulseShape(rise, fall, 0.0), 0.0);
    EXPECT_EQ(glottal::pulseShape(rise, fall, 1.0), 0.0);
}

TEST(Glottal, FixedStyles)
{
    glottal g;
    int16_t count = -1;
    EXPECT_EQ(g.sourceAnalysisFilter(0, lengthScale, rise, fall, &count), nullptr);
    EXPECT_EQ(count, 0);
    const double* c = g.sourceSynthesisFilter(1, lengthScale, rise, fall, &count);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(c[0], 0.95);
}

TEST(Glottal, MediumStyleAt44100)
{
    glottal g;   // 44100 Hz from construction
    int16_t count = 0;
    const double* c = g.sourceAnalysisFilter(2, lengthScale, rise, fall, &count);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(count, 4);
    EXPECT_EQ(g.lastAnalysisLength(), 176);   // trunc(32 * 44100 / 8000) = trunc(176.4)
    // Documented values, given to five significant digits.
    const double expected[4] = {0.92943, 0.037071, 0.0081891, 0.0033972};
    for (int j = 0; j < 4; ++j)
        EXPECT_NEAR(c[j], expected[j], 5e-5 * std::fabs(expected[j]) + 5e-6) << j;

    double analysis[4];
    for (int j = 0; j < 4; ++j)
        analysis[j] = c[j];
    int16_t count2 = 0;
    const double* c2 = g.sourceSynthesisFilter(2, lengthScale, rise, fall, &count2);
    EXPECT_EQ(c2, c);   // one shared coefficient area
    EXPECT_EQ(count2, 4);
    EXPECT_EQ(g.lastSynthesisLength(), 176);
    for (int j = 0; j < 4; ++j)
        EXPECT_EQ(c2[j], analysis[j]) << j;
}

TEST(Glottal, PulseLengthAcrossHostRates)
{
    // N = trunc(32 * rate / 8000), capped at the 600 samples the tables hold, so that
    // 176.4 and 192 kHz keep a source filter.
    struct Case {
        double rate;
        int length;
    };
    const Case cases[] = {{44100, 176}, {48000, 192}, {96000, 384}, {150000, 600},
                          {176400, 600}, {192000, 600}, {1e9, 600}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        glottal g;
        g.setRate(c.rate);
        int16_t count = 0;
        const double* k = g.sourceAnalysisFilter(2, lengthScale, rise, fall, &count);
        EXPECT_EQ(g.lastAnalysisLength(), c.length);
        ASSERT_EQ(count, 4);
        // The fit must predict the pulse slope it was fitted to (least squares leaves
        // less error energy than the signal has), and its inverse, the source-colouring
        // all-pole filter, must be stable: an impulse response that dies away.
        double signal = 0.0, error = 0.0;
        double slope[600];
        for (int i = 0; i < c.length; ++i) {
            slope[i] = glottal::pulseSlope(rise, fall, (i + 1.0) / (c.length + 1.0));
            double predicted = 0.0;
            for (int j = 0; j < 4 && i - 1 - j >= 0; ++j)
                predicted += k[j] * slope[i - 1 - j];
            signal += slope[i] * slope[i];
            error += (slope[i] - predicted) * (slope[i] - predicted);
        }
        EXPECT_LT(error, 0.5 * signal);
        double y[4] = {0, 0, 0, 0};
        double last = 0.0;
        for (int n = 0; n < 200000; ++n) {
            last = (n == 0 ? 1.0 : 0.0) + k[0] * y[0] + k[1] * y[1] + k[2] * y[2] + k[3] * y[3];
            y[3] = y[2];
            y[2] = y[1];
            y[1] = y[0];
            y[0] = last;
        }
        EXPECT_LT(std::fabs(last), 1e-6);
    }
}

TEST(Glottal, DegenerateLengthGivesNoFilter)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        double rate, scale;
    };
    const Case cases[] = {
        {"length scale 0", 44100.0, 0.0},
        {"negative scale", 44100.0, -1.0},
        {"NaN rate", nan, lengthScale},
        {"negative rate", -44100.0, lengthScale},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        glottal g;
        g.setRate(c.rate);
        int16_t count = 7;
        EXPECT_NE(g.sourceSynthesisFilter(2, c.scale, rise, fall, &count), nullptr);
        EXPECT_EQ(count, 0);
        EXPECT_EQ(g.lastSynthesisLength(), 0);
    }
}

}  // namespace
