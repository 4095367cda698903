#pragma once

// Inner loops of the pitch tracker, with a build for CPUs that have AVX2 beside the
// baseline (SSE2), chosen once when first asked for. Both builds perform the same IEEE
// operations in the same order (no fused multiply-adds), so they agree bit for bit and
// the tracker's decisions do not depend on the machine.
struct TrackerKernels {
    // The three sections of the analysis cascade, one after another, over count >= 1
    // samples given time-reversed (reversed[j] is the sample j steps before the newest,
    // j < count), oldest first; returns the newest sample's output. cascade[i][s] is
    // value i of section s < 3: b0, b1, b2, a1, a2, then the direct-form-I memories x1,
    // x2, y1, y2 (last and second-last input and output), which are updated; lane 3
    // holds zeros. Each output is (((b0 x + b1 x1) + b2 x2) - a1 y1) - a2 y2, as
    // biQuad_Filter::tick forms it.
    double (*analysisSections)(double (*cascade)[4], const double* reversed, int count);
    // Cross sums of a time-reversed stream r (r[i] is the sample i steps back): for
    // k < count and L = first + k, out[k] = r[0] r[L] + r[1] r[L+1] + ... + r[L-1] r[2L-1],
    // added in that order from 0. Reads r[0 .. 2 (first + count) - 3]; first >= 1.
    void (*crossSums)(const double* r, int first, int count, double* out);
    // The last steps of the output chain over a run of count samples: z[i] limited to
    // +-clip (NaN becomes 0), its magnitude taken into the returned peak (which starts
    // from peak >= 0), rounded to single precision with magnitudes below the smallest
    // normal float made 0 (as toFloatSample does) into out[i], history[i] and
    // mirror[i]. Exact operations: the same results as the per-sample chain in both
    // builds.
    // The host's samples of a run as doubles for the chain: out[i] = g(in0[i]), or
    // (g(in0[i]) + g(in1[i])) * 0.5 when in1 is not null, where g is guardInputSample
    // (dsp/sample_guard.h): non-finite values 0, finite ones limited to
    // +-inputSampleLimit; then the dither added, dither[i] being a DitherRandom value:
    // out[i] += (dither[i] / DitherRandom::maxValue - 0.5) * DitherRandom::scale. Exact:
    // the same values as the per-sample guard and dither.
    void (*guardInputs)(const float* in0, const float* in1, const int* dither, int count,
                        double* out);
    double (*finishOutputs)(const double* z, int count, double clip, double peak, float* out,
                            float* history, float* mirror);
};

// The fastest set this processor runs (AVX2 when present, else the baseline).
const TrackerKernels& selectTrackerKernels();
// The baseline set, for tests that compare the two.
const TrackerKernels& baselineTrackerKernels();
