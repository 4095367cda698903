// The tracker's inner loops (voice/tracker_kernels.h), both builds: the baseline and the
// one this processor selects. The tracker's decisions hang on their sums, so each must
// equal the plain loop it replaces bit for bit, not just closely.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "dsp/biquad_filter.h"
#include "dsp/dither_random.h"
#include "dsp/sample_guard.h"
#include "voice/tracker_kernels.h"

namespace {

const TrackerKernels* const kernelSets[] = {&baselineTrackerKernels(), &selectTrackerKernels()};

// A deterministic stream of full-scale values with no structure.
std::vector<double> noise(std::size_t length, std::uint32_t seed)
{
    std::vector<double> v(length);
    for (double& x : v) {
        seed = seed * 1664525u + 1013904223u;
        x = static_cast<double>(seed >> 8) / 8388608.0 - 1.0;
    }
    return v;
}

bool sameBits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

}  // namespace

// Every lag of a run, whatever its lane among four or the scalar tail, is the sum of its
// products in ascending order from 0, exactly as a plain loop adds them.
TEST(TrackerKernels, CrossSumsAreThePlainLoopsSums)
{
    const std::vector<double> r = noise(4096, 7u);
    struct Run {
        int first, count;
    };
    const Run runs[] = {{1, 60}, {170, 60}, {41, 1}, {300, 7}, {2, 3}, {950, 61}};
    for (const TrackerKernels* kernels : kernelSets) {
        for (const Run& run : runs) {
            std::vector<double> out(static_cast<std::size_t>(run.count));
            kernels->crossSums(r.data(), run.first, run.count, out.data());
            for (int k = 0; k < run.count; ++k) {
                const int L = run.first + k;
                double s = 0.0;
                for (int i = 0; i < L; ++i)
                    s += r[static_cast<std::size_t>(i)] * r[static_cast<std::size_t>(L + i)];
                ASSERT_TRUE(sameBits(out[static_cast<std::size_t>(k)], s))
                    << "lag " << L << " of run " << run.first << "+" << run.count << ": "
                    << out[static_cast<std::size_t>(k)] << " vs " << s;
            }
        }
    }
}

// The analysis cascade (low-pass 300 Hz, low-pass 450 Hz, high-pass 30 Hz at 44.1 kHz) in
// batches of odd sizes is the per-sample cascade of biQuad_Filter::tick, bit for bit:
// the newest sample's output of every batch, and the memories carried from batch to
// batch (which every later output depends on).
TEST(TrackerKernels, AnalysisSectionsAreTheCascadeOfTicks)
{
    biQuad_Filter filters[3];
    for (biQuad_Filter& f : filters)
        f.setRate(44100.0);
    filters[0].setLowpass(300.0, 0.707);
    filters[1].setLowpass(450.0, 0.707);
    filters[2].setHighpass(30.0, 0.707);

    const std::vector<double> input = noise(400, 11u);
    const int batches[] = {1, 2, 7, 64, 3, 100, 64, 1, 1, 157};
    for (const TrackerKernels* kernels : kernelSets) {
        biQuad_Filter ticking[3] = {filters[0], filters[1], filters[2]};
        for (biQuad_Filter& f : ticking)
            f.clear();
        double cascade[9][4] = {};
        for (int s = 0; s < 3; ++s) {
            const biQuad_Filter::Coefficients c = filters[s].coefficients();
            const double init[5] = {c.b0, c.b1, c.b2, c.a1, c.a2};
            for (int i = 0; i < 5; ++i)
                cascade[i][s] = init[i];
        }
        std::size_t at = 0;
        for (int batch : batches) {
            // The batch time-reversed, as the tracker's rings hold it.
            std::vector<double> reversed(input.rend() - static_cast<long>(at + batch),
                                         input.rend() - static_cast<long>(at));
            const double newest = kernels->analysisSections(cascade, reversed.data(), batch);
            double want = 0.0;
            for (int t = 0; t < batch; ++t, ++at)
                want = ticking[2].tick(ticking[1].tick(ticking[0].tick(input[at])));
            ASSERT_TRUE(sameBits(newest, want)) << "sample " << at - 1;
        }
        ASSERT_EQ(at, input.size());
    }
}

// The output steps over runs whose lengths leave a tail: every sample limited, metered,
// rounded and flushed exactly as the per-sample chain does it, for the values that take
// each branch (NaN, infinities, beyond the clip, subnormal as a float, signed zeros).
TEST(TrackerKernels, FinishOutputsIsThePerSampleChain)
{
    const double clip = 0.99999;
    std::vector<double> z = noise(45, 5u);
    const double special[] = {std::nan(""), INFINITY, -INFINITY, 1.5, -2.0, clip, -clip,
                              1e-39, -1e-40, 2e-38, 0.0, -0.0, 0.999995, -1e300};
    for (std::size_t i = 0; i < sizeof special / sizeof special[0]; ++i)
        z[3 * i] = special[i];
    for (const TrackerKernels* kernels : kernelSets) {
        for (const int count : {45, 4, 3}) {
            for (const double start : {0.0, 0.25}) {
                std::vector<float> out(static_cast<std::size_t>(count));
                std::vector<float> history(static_cast<std::size_t>(count)),
                    mirror(static_cast<std::size_t>(count));
                const double peak = kernels->finishOutputs(z.data(), count, clip, start, out.data(),
                                                           history.data(), mirror.data());
                double want = start;
                for (int i = 0; i < count; ++i) {
                    double v = z[static_cast<std::size_t>(i)];
                    if (v > clip)
                        v = clip;
                    else if (v < -clip)
                        v = -clip;
                    else if (v != v)
                        v = 0.0;
                    want = std::max(want, std::fabs(v));
                    float f = static_cast<float>(v);
                    if (std::fabs(f) < std::numeric_limits<float>::min())
                        f = 0.0f;
                    const std::size_t at = static_cast<std::size_t>(i);
                    ASSERT_EQ(std::memcmp(&out[at], &f, sizeof f), 0)
                        << "sample " << i << " of " << count;
                    ASSERT_EQ(std::memcmp(&history[at], &f, sizeof f), 0) << "sample " << i;
                    ASSERT_EQ(std::memcmp(&mirror[at], &f, sizeof f), 0) << "sample " << i;
                }
                ASSERT_TRUE(sameBits(peak, want)) << peak << " vs " << want << ", run of " << count;
            }
        }
    }
}

// The input guard and dither over runs with a tail, mono and stereo: each sample the
// per-sample guard's value (and the stereo average formed after it) plus the dither of
// its DitherRandom value, for every branch the guard has.
TEST(TrackerKernels, GuardInputsIsThePerSampleGuardAndDither)
{
    std::vector<float> left(23), right(23);
    const std::vector<double> a = noise(23, 9u), b = noise(23, 10u);
    for (std::size_t i = 0; i < left.size(); ++i) {
        left[i] = static_cast<float>(a[i]);
        right[i] = static_cast<float>(b[i] * 3000.0);
    }
    const float special[] = {NAN, INFINITY, -INFINITY, 1000.5f, -1e30f, 999.0f, -0.0f, 1e-42f};
    for (std::size_t i = 0; i < sizeof special / sizeof special[0]; ++i) {
        left[2 * i + 1] = special[i];
        right[22 - 2 * i] = special[i];
    }
    std::vector<int> dither(23);
    DitherRandom random;
    for (int& d : dither)
        d = random.next();
    dither[4] = 0;
    dither[5] = DitherRandom::maxValue;
    for (const TrackerKernels* kernels : kernelSets) {
        for (const int count : {23, 4, 2}) {
            for (const bool stereo : {false, true}) {
                std::vector<double> out(static_cast<std::size_t>(count));
                kernels->guardInputs(left.data(), stereo ? right.data() : nullptr, dither.data(),
                                     count, out.data());
                for (std::size_t i = 0; i < out.size(); ++i) {
                    double want = guardInputSample(left[i]);
                    if (stereo)
                        want = (want + guardInputSample(right[i])) * 0.5;
                    want += (dither[i] / static_cast<double>(DitherRandom::maxValue) - 0.5) *
                            DitherRandom::scale;
                    ASSERT_TRUE(sameBits(out[i], want))
                        << "sample " << i << " of " << count << (stereo ? ", stereo" : ", mono");
                }
            }
        }
    }
}
