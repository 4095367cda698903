#pragma once

#include <cstdint>

// Inner loops of the pitch tracker. Two builds exist, the baseline (SSE2) and AVX2,
// chosen from cpuFeatures() (dsp/cpu_features.h). The contract: exact sums. Both
// builds perform the same IEEE operations in the same order (no fused multiply-adds),
// so they agree bit for bit and the tracker's decisions, which compare sums, do not
// depend on the machine.
//
// Threads: the kernels are plain functions on caller-owned arrays (any thread).
struct TrackerKernels {
    // The three sections of the analysis cascade, one after another, over count >= 1
    // samples given time-reversed (reversed[j] is the sample j steps before the newest,
    // j < count), oldest first; returns the newest sample's output. cascade[i][s] is
    // value i of section s < 3: b0, b1, b2, a1, a2 (lane 3 holds zeros), then the
    // direct-form-I memories x1, x2, y1, y2 (last and second-last input and output) and
    // row 9, which the kernel keeps: the sections run as a pipeline that a batch of two
    // or more leaves in flight (section s s samples behind, its memories those of that
    // sample; row 9 the samples waiting, lane 3 of it 1), and all zeros (rows 5 to 9)
    // is a cleared, settled cascade. Each output is
    // (((b0 x + b1 x1) + b2 x2) - a1 y1) - a2 y2, as biQuad_Filter::tick forms it.
    double (*analysisSections)(double (*cascade)[4], const double* reversed, int count);
    // Brings a cascade in flight to rest: every section's memories those of the newest
    // sample, as before a change of coefficients. A settled cascade stays as it is.
    void (*analysisSettle)(double (*cascade)[4]);
    // The lock window's sums for lags k < lags (a multiple of windowBlock), for count
    // consecutive samples at once, the oldest first: with x the sample s steps back,
    // a = x[-(first + k)] and b = x[-2(first + k)], energy[k] += x^2 - b^2 and
    // cross[k] += x * a - a * b. The taps come from time-reversed copies of the signal,
    // so that every tap run is contiguous and ascending: recent[s] is x and
    // recent[s + j] the sample j steps before it; strided[s][j] is the sample 2j steps
    // before it. For each lag the same operations in the same order as the scalar form
    // (updateWindowSums, voice/window_sums.h), so the same sums bit for bit; each lag's
    // two sums stay in registers across the samples.
    void (*windowSumsBatch)(const double* recent, const double* const* strided, int count,
                            int first, int lags, double* energy, double* cross);
    // Cross sums of a time-reversed stream r (r[i] is the sample i steps back): for
    // k < count and L = first + k, out[k] = r[0] r[L] + r[1] r[L+1] + ... + r[L-1] r[2L-1],
    // added in that order from 0. Reads r[0 .. 2 (first + count) - 3]; first >= 1.
    void (*crossSums)(const double* r, int first, int count, double* out);
    // out[i] = (energy[i] / 2 - cross[i]) / energy[i] where energy[i] > 0, else 1, for
    // i < n. The quotient is formed for every lane and then selected; a zero energy
    // gives an unused inf or NaN, never a trap (exceptions stay masked). Exact IEEE
    // operations per lane: the same results as a scalar loop. (The tracker forms them in
    // coarseStep's pass; this is the quotient on its own.)
    void (*normalisedDifference)(const double* energy, const double* cross, int n, double* out);
    // The acquisition's step: one sample into its sums, as windowSumsBatch with count 1
    // and first 0 (recent and strided the runs of that sample; lags a multiple of
    // windowBlock), then out[k] for k < differenceLags (rounded up to a multiple of 4, at
    // most lags) the quotient of normalisedDifference formed from the updated sums: the
    // same values bit for bit, in one pass.
    void (*coarseStep)(const double* recent, const double* strided, int lags, double* energy,
                       double* cross, int differenceLags, double* out);
    // Strict local minima: bit i of mask[i / 64] is set when r[k-1] > r[k] and
    // r[k+1] > r[k] for k = first + i, i < count (count <= 64 * words of mask; bits past
    // count are 0). Reads r[first - 1 .. first + count]. Plain compares: exact.
    void (*localMinima)(const double* r, int first, int count, std::uint64_t* mask);
    // The tracker's decision: the first k < n (n a multiple of 4) with the smallest
    // d[k] = energy[k] / 2 - cross[k], as a scan in ascending k keeping the first
    // strictly smaller value finds it: NaN values are never chosen, and 0 comes back
    // when d[0] is NaN or nothing is below it. Each d[k] is formed with the same two
    // operations as in the scan and compares are exact, so the answer is the scan's.
    int (*firstSmallestDifference)(const double* energy, const double* cross, int n);
};

constexpr int windowBlock = 4;

// The build this processor runs (AVX2 when present, else the baseline).
const TrackerKernels& trackerKernels();
// The baseline build, for tests that compare the two.
const TrackerKernels& baselineTrackerKernels();
