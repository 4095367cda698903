// The delay a host is told (latencySamples) against the delay measured on the output,
// after Shift Pitch comes back to 0 from an earlier shift: a host that compensates the
// reported figure must find the voice in place once the reader has settled.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "core/effect_core.h"
#include "parameters/parameter_table.h"

namespace {

// The voice of the run at a host rate: a sung vowel (a 150 Hz source of decaying
// harmonics through three resonances) for the shifted part, so that the tracker locks
// and the reader splices, then the same vowel whispered (the resonances over noise)
// for the part measured: noise has one sharp correlation peak, a sung vowel one per
// period, so only the whisper tells the delay to the sample.
std::vector<float> sungThenWhispered(double rate, double sungSeconds, double whisperSeconds)
{
    const std::size_t sung = static_cast<std::size_t>(sungSeconds * rate);
    const std::size_t total = sung + static_cast<std::size_t>(whisperSeconds * rate);
    std::vector<float> x(total);
    const double formants[][2] = {{700.0, 90.0}, {1200.0, 110.0}, {2600.0, 160.0}};   // Hz
    double state[3][2] = {};
    uint32_t seed = 2027;
    for (std::size_t n = 0; n < total; ++n) {
        double s;
        if (n < sung) {
            const double phase = 2.0 * M_PI * 150.0 * static_cast<double>(n) / rate;
            s = 0.0;
            for (int h = 1; h <= 20; ++h)
                s += std::sin(h * phase) / h;
        } else {
            seed = seed * 1664525u + 1013904223u;
            s = 3.0 * (static_cast<double>(seed >> 8) / 8388608.0 - 1.0);
        }
        for (int f = 0; f < 3; ++f) {
            const double r = std::exp(-M_PI * formants[f][1] / rate);
            const double c = 2.0 * r * std::cos(2.0 * M_PI * formants[f][0] / rate);
            const double y = (1.0 - r) * s + c * state[f][0] - r * r * state[f][1];
            state[f][1] = state[f][0];
            state[f][0] = y;
            s = y;
        }
        x[n] = static_cast<float>(0.3 * s);
    }
    return x;
}

// The lag within [from, to] at which out[n] best matches in[n - lag] over the samples
// n = begin .. end - 1 (normalised cross-correlation, largest value).
int measuredDelay(const std::vector<float>& in, const std::vector<float>& out, std::size_t begin,
                  std::size_t end, int from, int to)
{
    double yy = 0.0;
    for (std::size_t n = begin; n < end; ++n)
        yy += static_cast<double>(out[n]) * out[n];
    int best = from;
    double bestScore = -2.0;
    for (int lag = from; lag <= to; ++lag) {
        const float* x = in.data() - lag;
        double xy = 0.0, xx = 0.0;
        for (std::size_t n = begin; n < end; ++n) {
            xy += static_cast<double>(x[n]) * out[n];
            xx += static_cast<double>(x[n]) * x[n];
        }
        const double score = xx > 0.0 && yy > 0.0 ? xy / std::sqrt(xx * yy) : -1.0;
        if (score > bestScore) {
            bestScore = score;
            best = lag;
        }
    }
    return best;
}

// Runs the voice through a core at rate: Shift Pitch `earlier` for the sung part (2 s),
// 0 from the whisper on. Returns the delay measured over 0.1 s starting one second after
// the change (noise gives a single sharp peak over far less), and the reported one in
// *reported.
int delayAfterShift(double rate, double earlier, int32_t* reported)
{
    constexpr double sungSeconds = 2.0, whisperSeconds = 1.1;
    constexpr int32_t block = 512;
    const std::vector<float> in = sungThenWhispered(rate, sungSeconds, whisperSeconds);
    std::vector<float> out(in.size());
    EffectCore core;
    EXPECT_TRUE(core.prepare(rate, block));
    core.setParameter(kShiftPitch, earlier);
    const std::size_t change = static_cast<std::size_t>(sungSeconds * rate);
    for (std::size_t at = 0; at < in.size(); at += block) {
        if (at >= change)
            core.setParameter(kShiftPitch, 0.0);
        const int32_t frames = static_cast<int32_t>(std::min<std::size_t>(block, in.size() - at));
        const float* ins[2] = {in.data() + at, nullptr};
        float* outs[2] = {out.data() + at, nullptr};
        core.process(ins, outs, ChannelCounts{1, 1}, frames, ProcessTransport{});
    }
    *reported = core.latencySamples();
    const std::size_t begin = change + static_cast<std::size_t>(rate);   // one second on
    const std::size_t end = begin + static_cast<std::size_t>(0.1 * rate);
    // The lags were at most 400 samples at the processing rate too late; search
    // twice that either side of the reported figure, in host samples.
    const int reach = 800 * static_cast<int>(std::lround(rate / 48000.0 + 0.49));
    return measuredDelay(in, out, begin, end, std::max(0, *reported - reach), *reported + reach);
}

// Within 2 host samples: the reader rests on a whole sample at the processing rate, and
// the oversampling frame's delay is rounded to a whole host sample in the figure.
constexpr int tolerance = 2;

TEST(ReportedDelay, MeasuredOnTheOutputAfterShiftPitchComesBackToZero)
{
    for (const double rate : {44100.0, 96000.0, 192000.0}) {
        // A fresh instance at 0 first: the measurement itself must find the figure.
        int32_t reported = 0;
        const int fresh = delayAfterShift(rate, 0.0, &reported);
        EXPECT_NEAR(fresh, reported, tolerance) << rate << " Hz, never shifted";
        for (const double earlier : {24.0, 12.0, -12.0}) {
            const int measured = delayAfterShift(rate, earlier, &reported);
            std::printf("    %6.0f Hz, %+3.0f -> 0: reported %d, measured %d\n", rate, earlier,
                        reported, measured);
            EXPECT_NEAR(measured, reported, tolerance) << rate << " Hz, Shift Pitch " << earlier << " -> 0";
        }
    }
}

}  // namespace
