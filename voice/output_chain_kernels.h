#pragma once

#include <cstdint>

// Inner loops of the voice object's output chain (Track_DSPObject::processBlock): the
// host's samples in, the finished samples out. Two builds exist, the baseline (SSE2)
// and AVX2, chosen from cpuFeatures() (dsp/cpu_features.h). The contract: exact; both
// give the per-sample chain's values bit for bit.
//
// Threads: the kernels are plain functions on caller-owned arrays (any thread).
struct OutputChainKernels {
    // The next count values of DitherRandom's congruence from state *state (0..32767
    // each, DitherRandom::next's sequence) into out[0 .. count - 1]; *state becomes the
    // state after the last. Exact: the same integers.
    void (*ditherValues)(uint32_t* state, int count, int* out);
    // The host's samples of a run as doubles for the chain: out[i] = g(in0[i]), or
    // (g(in0[i]) + g(in1[i])) * 0.5 when in1 is not null, where g is guardInputSample
    // (dsp/sample_guard.h): non-finite values 0, finite ones limited to
    // +-inputSampleLimit; then the dither added, dither[i] being a DitherRandom value:
    // out[i] += (dither[i] / DitherRandom::maxValue - 0.5) * DitherRandom::scale. Exact:
    // the same values as the per-sample guard and dither.
    void (*guardInputs)(const float* in0, const float* in1, const int* dither, int count,
                        double* out);
    // The last steps of the output chain over a run of count samples: z[i] limited to
    // +-clip (NaN becomes 0), its magnitude taken into the returned peak (which starts
    // from peak >= 0), rounded to single precision with magnitudes below the smallest
    // normal float made 0 (as toFloatSample does) into out[i] and history[i]. Exact
    // operations: the same results as the per-sample chain in both builds.
    double (*finishOutputs)(const double* z, int count, double clip, double peak, float* out,
                            float* history);
};

// The build this processor runs (AVX2 when present, else the baseline).
const OutputChainKernels& outputChainKernels();
// The baseline build, for tests that compare the two.
const OutputChainKernels& baselineOutputChainKernels();
