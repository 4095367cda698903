// The output chain's inner loops (voice/output_chain_kernels.h), both builds: the
// baseline and the one this processor selects. Each must give the per-sample chain's
// values bit for bit.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "dsp/dither_random.h"
#include "dsp/sample_guard.h"
#include "voice/output_chain_kernels.h"

namespace {

const OutputChainKernels* const kernelSets[] = {&baselineOutputChainKernels(), &outputChainKernels()};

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

// The output steps over runs whose lengths leave a tail: every sample limited, metered,
// rounded and flushed exactly as the per-sample chain does it, for the values that take
// each branch (NaN, infinities, beyond the clip, subnormal as a float, signed zeros).
TEST(OutputChainKernels, FinishOutputsIsThePerSampleChain)
{
    const double clip = 0.99999;
    std::vector<double> z = noise(45, 5u);
    const double special[] = {std::nan(""), INFINITY, -INFINITY, 1.5, -2.0, clip, -clip,
                              1e-39, -1e-40, 2e-38, 0.0, -0.0, 0.999995, -1e300};
    for (std::size_t i = 0; i < sizeof special / sizeof special[0]; ++i)
        z[3 * i] = special[i];
    for (const OutputChainKernels* kernels : kernelSets) {
        for (const int count : {45, 4, 3}) {
            for (const double start : {0.0, 0.25}) {
                std::vector<float> out(static_cast<std::size_t>(count));
                std::vector<float> history(static_cast<std::size_t>(count));
                const double peak = kernels->finishOutputs(z.data(), count, clip, start, out.data(),
                                                           history.data());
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
                }
                ASSERT_TRUE(sameBits(peak, want)) << peak << " vs " << want << ", run of " << count;
            }
        }
    }
}

// The input guard and dither over runs with a tail, mono and stereo: each sample the
// per-sample guard's value (and the stereo average formed after it) plus the dither of
// its DitherRandom value, for every branch the guard has.
TEST(OutputChainKernels, GuardInputsIsThePerSampleGuardAndDither)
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
    for (const OutputChainKernels* kernels : kernelSets) {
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

// The dither values run ahead four at a time: DitherRandom::next's sequence and its
// state after the run, from states whose lanes wrap modulo 2^32, for counts around the
// vector width; a run continues where the previous one left off.
TEST(OutputChainKernels, DitherValuesAreTheCongruenceSequence)
{
    for (const OutputChainKernels* kernels : kernelSets) {
        for (const uint32_t seed : {1u, 0u, 0xffffffffu, 0x89abcdefu}) {
            for (const int count : {0, 1, 3, 4, 5, 8, 63, 64}) {
                DitherRandom random;
                random.seed(seed);
                uint32_t state = seed;
                for (int run = 0; run < 2; ++run) {
                    std::vector<int> out(static_cast<std::size_t>(count) + 1, -1);
                    kernels->ditherValues(&state, count, out.data());
                    for (int i = 0; i < count; ++i)
                        ASSERT_EQ(out[static_cast<std::size_t>(i)], random.next())
                            << "seed " << seed << ", run " << run << ", value " << i << " of " << count;
                    ASSERT_EQ(out[static_cast<std::size_t>(count)], -1) << "wrote past the count";
                    ASSERT_EQ(state, random.current()) << "seed " << seed << ", count " << count;
                }
            }
        }
    }
}
