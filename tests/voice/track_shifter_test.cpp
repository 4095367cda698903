// Splice pitch shifter of Track_DSPObject: reader speed, splice lengths, latency and
// the period of the shifted voice.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/voice/test_signals.h"
#include "voice/track_dsp_object.h"

using namespace test_signals;

namespace {

constexpr int second = 44100;   // samples at the default processing rate

// What one sample did to the reader, read back after the sample.
struct Step {
    double readerBehind;   // writeIndex - (readIndex + readFraction), samples
    long long splices;
    double heldPeriod;
    bool acquiring;
};

struct LoggedRun {
    Signal out;
    std::vector<Step> steps;
};

LoggedRun runLogged(Track_DSPObject& t, const Signal& in)
{
    LoggedRun r;
    r.out.resize(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        float x = in[i];
        float* ins[2] = {&x, nullptr};
        float* outs[2] = {&r.out[i], nullptr};
        t.processBlock(ins, outs, 1);
        r.steps.push_back({t.getWriteIndex() - (t.getReadIndex() + t.getReadFraction()),
                           t.getSpliceCount(), t.getHeldPeriod(), t.isAcquiring()});
    }
    return r;
}

}  // namespace

// At ratio 1 the reader moves with the writer and never splices: the wet signal is the
// tract signal (here the input) 120 samples late, bit for bit up to the 1e-12 dither.
TEST(Shifter, RatioOneIsAPureDelayOf120)
{
    Track_DSPObject t;
    const Signal in = glottalVowel(220, second);
    const LoggedRun r = runLogged(t, in);
    ASSERT_FALSE(r.steps.back().acquiring);
    EXPECT_EQ(t.getSpliceCount(), 0);
    for (std::size_t i = 0; i < in.size(); ++i) {
        const float expected = i >= 120 ? in[i - 120] : 0.0f;
        ASSERT_NEAR(r.out[i], expected, 1e-7) << i;
    }
}

struct RatioCase {
    double ratio;
    int margin;   // trunc(ratio / 0.01 + 10)
};

class ShiftRatio : public ::testing::TestWithParam<RatioCase> {};

// Once a period is held at the delayed position, the reader moves by the ratio per
// sample and every splice moves it by exactly the period held there (heldPeriod of
// dryLatency samples earlier). Splices come once per T / |ratio - 1| samples, and the
// output repeats at T / ratio, not at T.
TEST_P(ShiftRatio, SplicesByOnePeriodAndShiftsThePeriod)
{
    const RatioCase c = GetParam();
    const int T = 220;
    Track_DSPObject t;
    t.setPitchRatio(c.ratio);
    ASSERT_EQ(t.getReadMargin(), c.margin);
    ASSERT_EQ(t.getDryLatency(), c.margin);
    const Signal in = glottalVowel(T, 2 * second);
    const LoggedRun r = runLogged(t, in);

    // The first sample whose delayed position holds a period.
    std::size_t shifting = 0;
    while (shifting < r.steps.size() &&
           (shifting < static_cast<std::size_t>(c.margin) ||
            r.steps[shifting - c.margin].heldPeriod == 0.0))
        ++shifting;
    ASSERT_LT(shifting, static_cast<std::size_t>(second)) << "no period within a second";

    long long splicesInLastSecond = 0;
    for (std::size_t i = shifting + 1; i < r.steps.size(); ++i) {
        const double moved = r.steps[i - 1].readerBehind - r.steps[i].readerBehind;   // vs writer
        const double tSplice = r.steps[i - c.margin].heldPeriod;
        const long long spliced = r.steps[i].splices - r.steps[i - 1].splices;
        ASSERT_LE(spliced, 1);
        double expected = c.ratio - 1.0;
        if (spliced)
            expected += c.ratio > 1.0 ? -tSplice : tSplice;
        ASSERT_NEAR(moved, expected, 1e-9) << "sample " << i << " spliced " << spliced;
        if (i >= r.steps.size() - second)
            splicesInLastSecond += spliced;
    }
    const double expectedSplices = second * std::fabs(c.ratio - 1.0) / T;
    EXPECT_NEAR(static_cast<double>(splicesInLastSecond), expectedSplices, 2.0);

    // Judge the output's period over the last 8192 samples: the best lag within 30 %
    // of T / ratio is within 1 % of it (the splices keep the phase, only the 100-sample
    // crossfades blur it) and the voice repeats well there. An unshifted voice would
    // not repeat at T / 2; an octave down must no longer repeat at T.
    const std::size_t to = r.out.size(), from = to - 8192;
    const double shiftedPeriod = T / c.ratio;
    const double measured = measurePeriod(r.out, from, to, static_cast<int>(0.7 * shiftedPeriod),
                                          static_cast<int>(1.3 * shiftedPeriod));
    EXPECT_NEAR(measured, shiftedPeriod, 0.01 * shiftedPeriod);
    EXPECT_LT(normalisedDifference(r.out, from, to, static_cast<int>(std::lround(measured))), 0.05);
    if (c.ratio < 1.0) {
        EXPECT_GT(normalisedDifference(r.out, from, to, T), 0.2);
    }
}

INSTANTIATE_TEST_SUITE_P(Ratios, ShiftRatio,
                         ::testing::Values(RatioCase{2.0, 210}, RatioCase{0.5, 60}),
                         [](const ::testing::TestParamInfo<RatioCase>& caseInfo) {
                             return caseInfo.param.ratio > 1.0 ? std::string("OctaveUp")
                                                               : std::string("OctaveDown");
                         });

// Before the tracker has ever found a period the output is unshifted, whatever the
// ratio: the reader stays where reset put it, readMargin + 10 behind the writer with
// the margin in force at the reset (220 at ratio 2; 120 when ratio 2 arrives later).
TEST(Shifter, UnshiftedBeforeAnyPeriod)
{
    struct Case {
        bool ratioBeforeReset;
        std::size_t delay;
    };
    // A 1200-sample pulse train has one candidate only: it never locks.
    const Signal in = pulseTrain(1200, second);
    for (Case c : {Case{true, 220}, Case{false, 120}}) {
        Track_DSPObject t;
        t.setVocalRange(3);
        t.setPitchRatio(2.0);
        if (c.ratioBeforeReset)
            t.setProcessRate(44100.0);
        const LoggedRun r = runLogged(t, in);
        EXPECT_EQ(t.getLastPeriod(), 0.0);
        EXPECT_EQ(t.getSpliceCount(), 0);
        for (std::size_t i = 0; i < in.size(); ++i) {
            const float expected = i >= c.delay ? in[i - c.delay] : 0.0f;
            ASSERT_NEAR(r.out[i], expected, 1e-7) << "sample " << i << " delay " << c.delay;
        }
    }
}

// Back at ratio 1 after a shift, the reader returns to the 120 samples the delay is
// reported for, within a second, by nothing a listener would hear: splices by one
// period (each a regular splice: continuous in phase, a 100-sample crossfade) and a
// drift of the reading speed of at most 0.5 % (under 9 cents; what is left is at most
// half a period, 110 samples, spread over 0.85 s: 0.3 %). From then on it stays there.
TEST(Shifter, ShiftZeroAfterAShiftSettlesAtTheReportedDelayInaudibly)
{
    constexpr double period = 220.0;
    for (const double earlier : {4.0, 2.0, 0.5}) {   // +24, +12, -12 semitones
        // One vowel throughout: the shift changes in its middle, not at a new onset.
        const Signal vowel = glottalVowel(period, 3 * second);
        Track_DSPObject t;
        t.setPitchRatio(earlier);
        runLogged(t, Signal(vowel.begin(), vowel.begin() + second));
        const long long splicesBefore = t.getSpliceCount();
        t.setPitchRatio(1.0);
        const LoggedRun r = runLogged(t, Signal(vowel.begin() + second, vowel.end()));
        ASSERT_EQ(t.getOutputDelay(), 120);
        ASSERT_NE(r.steps.front().readerBehind, 120.0) << earlier << ": nothing to settle";
        double largestDrift = 0.0;
        for (std::size_t i = 1; i < r.steps.size(); ++i) {
            // The reader fell behind by this much more than the writer moved.
            const double lag = r.steps[i].readerBehind - r.steps[i - 1].readerBehind;
            if (r.steps[i].splices != r.steps[i - 1].splices) {
                EXPECT_NEAR(std::fabs(lag), period, 2.0) << earlier << ": a splice at " << i
                                                          << " is not by one period";
            } else {
                largestDrift = std::max(largestDrift, std::fabs(lag));
            }
            if (i >= static_cast<std::size_t>(second)) {
                ASSERT_EQ(r.steps[i].readerBehind, 120.0) << earlier << ": not at rest at " << i;
            }
        }
        EXPECT_LE(largestDrift, 0.005) << earlier;
        EXPECT_LE(t.getSpliceCount() - splicesBefore, 4) << earlier << ": splices while settling";
    }
}
