// Pitch tracker of Track_DSPObject on synthetic voices whose period is known.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "dsp/biquad_filter.h"
#include "dsp/verify.h"
#include "tests/voice/test_signals.h"
#include "voice/track_dsp_object.h"

using namespace test_signals;

namespace {

constexpr int second = 44100;   // samples at the default processing rate

// Feeds a signal one sample at a time and calls `each(sampleIndex)` after every sample.
void feed(Track_DSPObject& t, const Signal& s, const std::function<void(std::size_t)>& each)
{
    float out = 0.0f;
    for (std::size_t i = 0; i < s.size(); ++i) {
        float in = s[i];
        float* ins[2] = {&in, nullptr};
        float* outs[2] = {&out, nullptr};
        t.processBlock(ins, outs, 1);
        each(i);
    }
}

struct SteadyCase {
    const char* name;
    int period;       // samples
    int range;        // vocal range whose low-pass passes the fundamental
    bool glottal;     // glottal vowel, else pulse train
};

class SteadyVoice : public ::testing::TestWithParam<SteadyCase> {};

}  // namespace

// A steady voice is acquired with the estimate at the window centre, and then the
// parabolic refinement sits within a fraction of a sample of the true period. For a
// periodic input d(T) is 0, and d(T-1), d(T+1) sum the same squared first differences
// over T-1 and T+1 samples; for a smooth glottal vowel that biases the vertex by about
// 1/(2T) sample plus the partial period at the window edge: within 0.05 sample. An
// impulse train's d is V-shaped instead: d(T-1) and d(T+1) each count one or two
// unmatched pulses depending on the phase, which moves the vertex by up to
// 0.5 * (1 - 1/2) / (1 + 1/2) = 1/6 sample.
TEST_P(SteadyVoice, LocksNearWindowCentreAndFollowsPeriodClosely)
{
    const SteadyCase c = GetParam();
    Track_DSPObject t;
    t.setVocalRange(c.range);
    const Signal s = c.glottal ? glottalVowel(c.period, second) : pulseTrain(c.period, second);

    int lagAtLock = 0;
    std::size_t lockedAt = 0;
    double worstError = 0.0;
    feed(t, s, [&](std::size_t i) {
        if (!lockedAt && !t.isAcquiring()) {
            lockedAt = i;
            lagAtLock = t.getLag();
        }
        // Judge the settled tracker: half a second after the lock.
        if (lockedAt && i > lockedAt + second / 2) {
            ASSERT_FALSE(t.isAcquiring()) << "lost lock at sample " << i;
            worstError = std::fmax(worstError, std::fabs(t.getPeriod() - c.period));
        }
    });

    ASSERT_NE(lockedAt, 0u) << "never locked";
    // The coarse estimate has 8-sample steps refined by a parabola: within 10 % (the
    // acquisition's own agreement tolerance) of T, placed at k = 30.
    EXPECT_NEAR(lagAtLock, c.period - 30, 0.1 * c.period);
    EXPECT_LT(worstError, c.glottal ? 0.05 : 1.0 / 6.0 + 1e-9);
    // Settled, the minimum sits at k = 29 or 30: lag + k = T.
    EXPECT_GE(t.getLag(), c.period - 30);
    EXPECT_LE(t.getLag(), c.period - 29);
    EXPECT_EQ(t.getHeldPeriod(), t.getPeriod());
    EXPECT_EQ(t.getLastPeriod(), t.getPeriod());
}

INSTANTIATE_TEST_SUITE_P(
    Periods, SteadyVoice,
    ::testing::Values(SteadyCase{"pulse100", 100, 0, false}, SteadyCase{"pulse220", 220, 2, false},
                      SteadyCase{"pulse370", 370, 2, false}, SteadyCase{"vowel100", 100, 0, true},
                      SteadyCase{"vowel220", 220, 2, true}, SteadyCase{"vowel370", 370, 2, true}),
    [](const ::testing::TestParamInfo<SteadyCase>& caseInfo) { return std::string(caseInfo.param.name); });

// Digital silence carries only the 1e-12 dither: its energies are 20 orders below the
// lock floors, so nothing is ever held.
TEST(Tracker, SilenceNeverLocks)
{
    Track_DSPObject t;
    bool everHeld = false;
    feed(t, silence(2 * second),
         [&](std::size_t) { everHeld = everHeld || !t.isAcquiring() || t.getHeldPeriod() != 0.0; });
    EXPECT_FALSE(everHeld);
    EXPECT_EQ(t.getLastPeriod(), 0.0);
}

// Acquisition needs two minima within 199 decimated lags (1592 samples): a period of
// 700 has minima at 700 and 1400 and locks; one of 1200 has a single minimum in range
// and must never start tracking.
TEST(Tracker, NeedsTwoCandidatesToLock)
{
    struct Case {
        int period;
        bool locks;
    };
    for (Case c : {Case{700, true}, Case{1200, false}}) {
        Track_DSPObject t;
        t.setVocalRange(3);
        bool locked = false;
        feed(t, pulseTrain(c.period, 2 * second),
             [&](std::size_t) { locked = locked || !t.isAcquiring(); });
        EXPECT_EQ(locked, c.locks) << "period " << c.period;
        if (c.locks) {
            EXPECT_NEAR(t.getPeriod(), c.period, 0.1);
        }
    }
}

// A glide of 60 samples per second moves the minimum far slower than the window's one
// lag per five samples: it stays locked. d(L) compares the last L samples with the L
// before, so the estimate describes the voice about one period back; against the true
// period there it stays within a sample: the glide stretches consecutive cycles by
// 0.3 sample, and a minimum between two integer lags is placed by a parabola through
// d values that are not quadratic over +-1 lag, off by a few tenths.
TEST(Tracker, FollowsSlowGlide)
{
    Track_DSPObject t;
    const double from = 200.0, to = 260.0;
    auto truth = [=](double i) {
        return i < second / 2 ? from : from + (to - from) * (i - second / 2.0) / second;
    };
    // One phase-continuous voice: steady for half a second, then the glide.
    const Signal s = glottalVoice([&](std::size_t i) { return truth(static_cast<double>(i)); },
                                  second / 2 + second);
    std::size_t lockedAt = 0;
    double worst = 0.0;
    feed(t, s, [&](std::size_t i) {
        if (!lockedAt && !t.isAcquiring())
            lockedAt = i;
        if (i >= static_cast<std::size_t>(second / 2)) {
            ASSERT_NE(lockedAt, 0u);
            ASSERT_FALSE(t.isAcquiring()) << "lost lock at " << i;
            const double i0 = static_cast<double>(i);
            worst = std::fmax(worst, std::fabs(t.getPeriod() - truth(i0 - truth(i0))));
        }
    });
    EXPECT_LT(worst, 1.0);
}

// A jump to 1.5 T or T / 2 puts the new minimum outside the window (lags T-30..T+29
// around 220), and the voice has no sub-multiple inside it: lock is lost, and
// acquisition from empty sums finds the new period.
TEST(Tracker, JumpLosesLockThenReacquires)
{
    for (double after : {330.0, 110.0}) {
        Track_DSPObject t;
        t.setVocalRange(0);
        const Signal s = glottalVoice(
            [=](std::size_t i) { return i < second / 2 ? 220.0 : after; }, second);
        bool lostAfterJump = false;
        feed(t, s, [&](std::size_t i) {
            if (i == static_cast<std::size_t>(second / 2) - 1) {
                ASSERT_FALSE(t.isAcquiring());
            }
            if (i > static_cast<std::size_t>(second / 2) && t.isAcquiring())
                lostAfterJump = true;
        });
        EXPECT_TRUE(lostAfterJump) << after;
        EXPECT_FALSE(t.isAcquiring()) << after;
        EXPECT_NEAR(t.getPeriod(), after, 0.1) << after;
    }
}

// When the voice stops, the period is held for trunc(8 * P) samples from the loss and
// is 0 from the next sample on; the held-period history carries the same values.
TEST(Tracker, HoldsLastPeriodForEightPeriods)
{
    Track_DSPObject t;
    const Signal s = concat(glottalVowel(220, second / 2), silence(second / 2));
    double lossPeriod = 0.0;
    long lossAt = -1, zeroAt = -1;
    double previousPeriod = 0.0;
    feed(t, s, [&](std::size_t i) {
        if (lossAt < 0 && previousPeriod != 0.0 && t.getPeriod() == 0.0) {
            lossAt = static_cast<long>(i);
            lossPeriod = previousPeriod;
        }
        if (lossAt >= 0 && zeroAt < 0 && t.getHeldPeriod() == 0.0)
            zeroAt = static_cast<long>(i);
        if (lossAt >= 0 && zeroAt < 0) {
            ASSERT_EQ(t.getHeldPeriod(), lossPeriod);
        }
        previousPeriod = t.getPeriod();
    });
    ASSERT_GE(lossAt, second / 2) << "lock lost before the voice stopped";
    ASSERT_GT(zeroAt, lossAt);
    EXPECT_EQ(zeroAt - lossAt, static_cast<long>(8.0 * lossPeriod));
    EXPECT_TRUE(t.isAcquiring());
    EXPECT_EQ(t.getLastPeriod(), lossPeriod);
}

TEST(Tracker, ResetKeepsLastPeriodOnly)
{
    Track_DSPObject t;
    feed(t, glottalVowel(220, second / 2), [](std::size_t) {});
    ASSERT_FALSE(t.isAcquiring());
    const double last = t.getLastPeriod();
    ASSERT_NEAR(last, 220.0, 0.1);
    t.reset();
    EXPECT_TRUE(t.isAcquiring());
    EXPECT_EQ(t.getPeriod(), 0.0);
    EXPECT_EQ(t.getHeldPeriod(), 0.0);
    EXPECT_EQ(t.getLastPeriod(), last);
    // A fresh pass over silence holds nothing: the held-period history was cleared too.
    bool held = false;
    feed(t, silence(Track_DSPObject::historyLength),
         [&](std::size_t) { held = held || t.getHeldPeriod() != 0.0; });
    EXPECT_FALSE(held);
}

// The lock window must stay inside the history: lag >= 1 and 2 * (lag + 59) + 1 <=
// 8048, i.e. lag <= 3964. Slow glides towards periods beyond either end drive the
// window right up to the bound, and then lock is lost instead of a move past it.
TEST(Tracker, WindowStopsAtTheHistoryBounds)
{
    struct Case {
        double from, to;     // periods, samples
        int seconds;
        int boundLag;
        bool sine;
    };
    constexpr int longestLag = (Track_DSPObject::historyLength - 1) / 2 - 59;
    for (Case c : {Case{100.0, 12.0, 2, 1, false}, Case{700.0, 4300.0, 6, longestLag, true}}) {
        Track_DSPObject t;
        t.setVocalRange(3);
        const std::size_t glideStart = second / 2;
        auto periodAt = [=](std::size_t i) {
            return i < glideStart ? c.from
                                  : c.from + (c.to - c.from) * (i - glideStart) /
                                                 (static_cast<double>(c.seconds) * second);
        };
        const std::size_t length = glideStart + static_cast<std::size_t>(c.seconds) * second;
        // A sine keeps a smooth minimum of d even at periods of thousands of samples,
        // where a vowel's resonances have long died away within each cycle.
        const Signal s = c.sine ? sineVoice(periodAt, length) : glottalVoice(periodAt, length);
        int extremeLag = c.from > c.to ? 1 << 30 : 0;
        bool lostAtBound = false;
        bool wasLocked = false;
        feed(t, s, [&](std::size_t) {
            if (!t.isAcquiring()) {
                ASSERT_GE(t.getLag(), 1);
                ASSERT_LE(2 * (t.getLag() + 59) + 1, Track_DSPObject::historyLength);
                ASSERT_TRUE(std::isfinite(t.getPeriod()));
                extremeLag = c.from > c.to ? std::min(extremeLag, t.getLag())
                                           : std::max(extremeLag, t.getLag());
            } else if (wasLocked && extremeLag == c.boundLag) {
                lostAtBound = true;
            }
            wasLocked = !t.isAcquiring();
        });
        EXPECT_EQ(extremeLag, c.boundLag) << c.from << " -> " << c.to;
        EXPECT_TRUE(lostAtBound) << c.from << " -> " << c.to;
    }
}

// Out-of-range vocal ranges are clamped, and the running cascade takes over the whole
// new design at the next sample.
TEST(Tracker, VocalRangeIsClampedAndDesignedWhole)
{
    struct Case {
        int asked, stored;
        double cutoff;   // Hz
    };
    for (Case c : {Case{-3, 0, 600.0}, Case{1, 1, 400.0}, Case{3, 3, 1000.0}, Case{9, 3, 1000.0}}) {
        Track_DSPObject t;
        t.setVocalRange(c.asked);
        EXPECT_EQ(t.getVocalRange(), c.stored);
        feed(t, silence(1), [](std::size_t) {});
        biQuad_Filter low, low15, high;
        for (biQuad_Filter* f : {&low, &low15, &high})
            f->setRate(44100.0);
        low.setLowpass(c.cutoff, 0.707);
        low15.setLowpass(1.5 * c.cutoff, 0.707);
        high.setHighpass(30.0, 0.707);
        const biQuad_Filter* expected[3] = {&low, &low15, &high};
        for (int stage = 0; stage < 3; ++stage) {
            const auto got = t.analysisFilter(stage).coefficients();
            const auto want = expected[stage]->coefficients();
            EXPECT_EQ(got.b0, want.b0) << "stage " << stage << " range " << c.asked;
            EXPECT_EQ(got.a1, want.a1) << "stage " << stage << " range " << c.asked;
            EXPECT_EQ(got.a2, want.a2) << "stage " << stage << " range " << c.asked;
        }
    }
}

// A rate the analysis designs reject raises VerifyFailed and leaves the object at its
// previous rate; a range the current rate cannot carry keeps the running design.
// (A low-pass must lie below half the rate: range 3 needs 1500 Hz < rate / 2.)
TEST(Tracker, RejectedDesignsChangeNothing)
{
    Track_DSPObject t;
    t.setVocalRange(3);
    EXPECT_THROW(t.setProcessRate(2000.0), VerifyFailed);
    EXPECT_EQ(t.getProcessRate(), 44100.0);

    t.setVocalRange(2);
    t.setProcessRate(2500.0);
    feed(t, silence(1), [](std::size_t) {});
    const auto before = t.analysisFilter(1).coefficients();
    EXPECT_NO_THROW(t.setVocalRange(3));
    EXPECT_EQ(t.getVocalRange(), 3);
    feed(t, silence(1), [](std::size_t) {});
    const auto after = t.analysisFilter(1).coefficients();
    EXPECT_EQ(after.b0, before.b0);
    EXPECT_EQ(after.a1, before.a1);
}
