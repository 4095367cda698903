// Frame assembly and linear-prediction analysis of Morph_DSPObject, driven through the
// tract hook with chosen held periods.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/voice/morph_probe.h"

namespace {

// A signal with no period at all, so that averaging and wrapping are visible.
double noiseAt(int t)
{
    return std::sin(0.37 * t) * std::cos(0.0123 * t * t) * 0.3;
}

class MorphAnalysis : public ::testing::Test {
protected:
    // Feeds samples 0..count-1 of noiseAt, all with held period h; returns the signal.
    std::vector<double> feedNoise(int count, double h)
    {
        std::vector<double> x(count);
        for (int t = 0; t < count; ++t) {
            x[t] = noiseAt(t);
            probe.feed(x[t], h);
        }
        return x;
    }
    // Index into the fed signal of the newest frame: frames run on the first sample
    // after a reset and every 201 samples.
    static int lastFrameIndex(const std::vector<double>& x)
    {
        return ((int(x.size()) - 1) / Morph_DSPObject::frameInterval) * Morph_DSPObject::frameInterval;
    }
    // Feeds 201 more samples, so that exactly one frame runs among them.
    void runToNextFrame(std::vector<double>& x, double h)
    {
        for (int i = 0; i < Morph_DSPObject::frameInterval; ++i) {
            x.push_back(noiseAt(int(x.size())));
            probe.feed(x.back(), h);
        }
    }

    MorphProbe probe;
};

TEST_F(MorphAnalysis, FirstFrameAfterResetIsTenMillisecondsZeroPaddedWithLagWindowAtN)
{
    for (double rate : {44100.0, 22050.0}) {
        probe.setProcessRate(rate);
        probe.restart();
        const int p = probe.getOrder();
        const int N = int(rate * 0.01);

        // Frames run on the first sample after a reset and every 201 samples; make the
        // first one see a full history by feeding samples that are analysed only later.
        std::vector<double> x = feedNoise(1, 0.0);
        ASSERT_EQ(probe.getLastFrameKind(), Morph_DSPObject::plainFrame);
        ASSERT_EQ(probe.getLastFrameLength(), N);
        runToNextFrame(x, 0.0);
        runToNextFrame(x, 0.0);
        runToNextFrame(x, 0.0);
        ASSERT_EQ(probe.getLastFrameLength(), N);

        const double* f = probe.getFrameBuffer();
        const int newest = lastFrameIndex(x);
        ASSERT_EQ(newest, int(x.size()) - 1);
        for (int i = 0; i < N; ++i)
            ASSERT_EQ(f[i], x[newest - i]) << "newest first, i = " << i;
        for (int i = N; i < N + p; ++i)
            ASSERT_EQ(f[i], 0.0) << "zero padding, i = " << i;
    }
}

TEST_F(MorphAnalysis, LagWindowUsesTheFrameLengthWhenNoPeriodWasSeen)
{
    probe.restart();
    std::vector<double> x = feedNoise(603, 0.0);
    // A new order restarts the averaging, so the next frame's R is its own: the
    // windowed correlation of the assembled frame, with the window's first zero at
    // lag T = N (R[0] also carries the noise floor and is left out).
    probe.setOrder(40);
    runToNextFrame(x, 0.0);
    const int p = probe.getOrder();
    const int N = probe.getLastFrameLength();
    ASSERT_EQ(N, 441);
    const double* f = probe.getFrameBuffer();
    const double* R = probe.getAutocorrelation();
    for (int g = 1; g <= p; g += 3) {
        double sum = 0.0;
        for (int i = 0; i < N; ++i)
            sum += f[i] * f[i + g];
        const double a = g * M_PI / N;
        const double w = std::sin(a) / a;
        // 1e-9 relative: the design's pi differs from M_PI by 1.6e-10.
        EXPECT_NEAR(R[g], sum * w * w, 1e-9 * std::fabs(sum) + 1e-300) << "lag " << g;
    }
}

TEST_F(MorphAnalysis, HeldPeriodOfHundredAveragesFourPeriodsAndWrapsOnePeriod)
{
    probe.restart();
    std::vector<double> x = feedNoise(2000, 100.0);
    runToNextFrame(x, 100.0);
    ASSERT_EQ(probe.getLastFrameKind(), Morph_DSPObject::heldFrame);
    const int N = probe.getLastFrameLength();
    const int F = probe.getLastFrameFade();
    const int p = probe.getOrder();
    ASSERT_EQ(N, 100);
    ASSERT_EQ(F, 25);

    const int n = lastFrameIndex(x);
    auto averaged = [&](int j) {
        return (x[n - j] + x[n - j - 100] + x[n - j - 200] + x[n - j - 300]) / 4.0;
    };
    const double* f = probe.getFrameBuffer();
    // Beyond the crossfade, each sample is the mean of four samples one period apart.
    for (int j = F; j < N; ++j)
        EXPECT_NEAR(f[j], averaged(j), 1e-15) << j;
    // The newest quarter period is blended into the one a period older: f[0] = f[N].
    for (int j = 0; j < F; ++j) {
        const double w = 1.0 - double(j) / F;
        EXPECT_NEAR(f[j], w * averaged(N + j) + (1.0 - w) * averaged(j), 1e-14) << j;
    }
    // Then the first p samples repeat after one period (p = 50 < N here).
    for (int m = 0; m < p; ++m)
        EXPECT_EQ(f[N + m], f[m]) << m;
}

TEST_F(MorphAnalysis, ChainsReachingPastTheRingsReadThemAsTheFrameFindsThem)
{
    // A held period of 2400: each chain reaches 7200 samples back, so for the frame
    // samples 848 or more before its newest one the oldest tap's ring slot already holds
    // the sample 8048 later. The frame averages what the rings hold when it is built,
    // not what they held when the sample arrived.
    probe.restart();
    std::vector<double> x = feedNoise(20000, 2400.0);
    runToNextFrame(x, 2400.0);
    ASSERT_EQ(probe.getLastFrameKind(), Morph_DSPObject::heldFrame);
    const int N = probe.getLastFrameLength();
    const int F = probe.getLastFrameFade();
    ASSERT_EQ(N, 2400);
    ASSERT_EQ(F, 600);
    const int n = lastFrameIndex(x);
    const int ring = Morph_DSPObject::historyLength;
    const double* f = probe.getFrameBuffer();
    for (int j = F; j < N; ++j) {
        const int oldest = n - j - 7200;
        const double last = oldest + ring <= n ? x[oldest + ring] : x[oldest];
        const double want = (x[n - j] + x[n - j - 2400] + x[n - j - 4800] + last) / 4.0;
        EXPECT_NEAR(f[j], want, 1e-15) << j;
    }
}

TEST_F(MorphAnalysis, AveragingStopsWhereNoPeriodWasHeld)
{
    // Only the newest 150 samples carry a held period: samples whose step back lands
    // before them count alone or with fewer partners.
    probe.restart();
    std::vector<double> x = feedNoise(1800, 0.0);
    for (int t = 0; t < 150; ++t) {
        x.push_back(noiseAt(int(x.size())));
        probe.feed(x.back(), 100.0);
    }
    runToNextFrame(x, 100.0);
    const int heldFrom = 1800;
    const int n = lastFrameIndex(x);
    ASSERT_GE(n, heldFrom + 100);
    const double* f = probe.getFrameBuffer();
    const int F = probe.getLastFrameFade();
    for (int j = F; j < 100; ++j) {
        // n - j is held; one period back is held only if n - j - 100 >= heldFrom.
        double sum = x[n - j];
        int count = 1;
        int t = n - j;
        while (count < 4 && t >= heldFrom) {
            t -= 100;
            sum += x[t];
            ++count;
        }
        EXPECT_NEAR(f[j], sum / count, 1e-15) << j;
    }
}

TEST_F(MorphAnalysis, FrameLengthsFollowTheSeenAndHeldPeriods)
{
    struct Case {
        double lastSeen;   // held period before the frame
        double heldNow;    // held period at the frame
        Morph_DSPObject::FrameKind kind;
        int length;
        int fade;
    };
    const int p = Morph_DSPObject::defaultOrder;
    const int room = Morph_DSPObject::frameCapacity;
    const Case cases[] = {
        {100.0, 0.0, Morph_DSPObject::lastSeenFrame, 400, 25},    // four periods
        {123.4, 0.0, Morph_DSPObject::lastSeenFrame, 494, 30},
        {123.4, 123.4, Morph_DSPObject::heldFrame, 123, 30},
        {40.0, 40.0, Morph_DSPObject::heldFrame, 40, 10},         // N < p: wraps
        // Periods whose frame would not fit: the crossfade keeps its length, N is cut.
        {2000.0, 0.0, Morph_DSPObject::lastSeenFrame, room - 500, 500},
        {4000.0, 4000.0, Morph_DSPObject::heldFrame, 4000, 1000},
        // A period beyond anything the tracker reports: the crossfade is bounded too.
        {7000.0, 7000.0, Morph_DSPObject::heldFrame, room - room / 5, room / 5},
    };
    for (const Case& c : cases) {
        probe.restart();
        std::vector<double> x;
        runToNextFrame(x, c.lastSeen);   // the period is seen
        runToNextFrame(x, c.heldNow);
        EXPECT_EQ(probe.getLastFrameKind(), c.kind) << c.lastSeen << " " << c.heldNow;
        const int N = probe.getLastFrameLength();
        const int F = probe.getLastFrameFade();
        EXPECT_EQ(N, c.length) << c.lastSeen << " " << c.heldNow;
        EXPECT_EQ(F, c.fade) << c.lastSeen << " " << c.heldNow;
        EXPECT_LE(N + std::max(F, p), room);
        const double* f = probe.getFrameBuffer();
        for (int m = 0; m < p; ++m)
            ASSERT_EQ(f[N + m], f[m]) << "periodic over N, " << c.lastSeen;
        EXPECT_EQ(probe.getLastFrameStatus(), 0);
    }
}

TEST_F(MorphAnalysis, SilenceGivesNearPassThroughCoefficients)
{
    // Digital silence plus the chain's dither (1e-12 full scale): R[0] is below 1e-12,
    // is set to 1 and the remaining lags are ~1e-22, so every predictor coefficient
    // is below 1e-9, i.e. the whitening and resynthesis filters pass the signal to
    // within -180 dB.
    Morph_DSPObject morph;
    std::vector<float> in(4096, 0.0f), out(4096);
    float* ins[2] = {in.data(), in.data()};
    float* outs[2] = {out.data(), out.data()};
    morph.processBlock(ins, outs, 4096);
    const int slot = morph.getCurrentSlot();
    ASSERT_EQ(morph.getAnalysisOrder(slot), morph.getOrder());
    EXPECT_NEAR(morph.getAutocorrelation()[0], 1.0 + std::pow(10.0, -1.5), 1e-12);
    for (int j = 0; j < morph.getOrder(); ++j) {
        EXPECT_LT(std::fabs(morph.getAnalysisSet(slot)[j]), 1e-9) << j;
        EXPECT_LT(std::fabs(morph.getSynthesisSet(slot)[j]), 1e-9) << j;
    }
    for (float v : out)
        ASSERT_LT(std::fabs(v), 1e-9f);
}

TEST_F(MorphAnalysis, FailedRecursionLeavesTheSlotEmptyAndPassesTheSignal)
{
    // Synthesis colouring on, so that pass-through is distinguishable from silence.
    const double colour[2] = {0.5, -0.25};
    probe.setSourceSynthesisCoefficients(2, colour);
    probe.setThroatLength(2.0f);
    probe.restart();
    std::vector<double> vowel = synthVowel(6000, 100.0, 44100.0, openVowel());
    std::vector<double> x, y;
    auto feed = [&](double v) {
        x.push_back(v);
        y.push_back(probe.feed(v, 100.0));
    };
    // Let frames succeed up to the sample before the next frame.
    while (int(x.size()) < 5 * Morph_DSPObject::frameInterval)
        feed(vowel[x.size()]);
    ASSERT_EQ(probe.getLastFrameStatus(), 0);
    // A non-finite sample (the chain's guard would have stopped it; the hook is driven
    // directly here) makes the recursion fail at the next frame.
    feed(std::nan(""));
    ASSERT_NE(probe.getLastFrameStatus(), 0);
    const int slot = probe.getCurrentSlot();
    EXPECT_EQ(probe.getAnalysisOrder(slot), 0);
    EXPECT_EQ(probe.getSynthesisOrder(slot), 0);

    // After the ten change-over samples both filters are empty: y[n] = s[n], with
    // s[n] = e[n - 1000] + 0.5 s[n-1] - 0.25 s[n-2] and e = x (no source correction).
    for (int i = 0; i < 150; ++i)
        feed(vowel[x.size()]);
    const int last = int(x.size()) - 1;
    for (int t = last - 130; t <= last; ++t) {
        const double expected = x[t - 1000] + 0.5 * y[t - 1] - 0.25 * y[t - 2];
        EXPECT_NEAR(y[t], expected, 1e-12) << t;
    }
}

TEST_F(MorphAnalysis, OrderChangeRestartsAveragingAndClearsTheLongerTail)
{
    probe.restart();
    std::vector<double> x;
    for (int i = 0; i < 6; ++i)
        runToNextFrame(x, 100.0);
    ASSERT_EQ(probe.getAnalysisOrder(probe.getCurrentSlot()), 50);

    probe.setOrder(20);
    runToNextFrame(x, 100.0);
    const int cur = probe.getCurrentSlot();
    const int prev = probe.getPreviousSlot();
    EXPECT_EQ(probe.getAnalysisOrder(cur), 20);
    // The frame came within the last 201 samples, so the ten change-over steps are
    // done: the stepped previous set now equals the new one over max(p, q) = 50
    // entries, which means its stale tail was cleared and stepped to 0.
    for (int j = 0; j < 50; ++j)
        EXPECT_NEAR(probe.getAnalysisSet(prev)[j], probe.getAnalysisSet(cur)[j], 1e-12) << j;
    for (int j = 20; j < 50; ++j)
        EXPECT_EQ(probe.getAnalysisSet(cur)[j], 0.0) << j;
    // Orders outside 2..55 are clamped.
    probe.setOrder(1);
    EXPECT_EQ(probe.getOrder(), 2);
    probe.setOrder(500);
    EXPECT_EQ(probe.getOrder(), 55);
}

}  // namespace
