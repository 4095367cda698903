#pragma once

#include <cstdint>

// Inner loops of the voice DSP in vector registers. Two builds of each kernel exist:
// one for the baseline (SSE2 on x86-64 and on the 32-bit Windows build) and one for
// AVX2 with fused multiply-adds; selectVectorKernels picks one once, when a DSP object
// is constructed. The tracker's kernels add in exactly the same lane order in both
// builds (its decisions compare sums, so they must round alike everywhere); the filter
// sums and the frame correlation round differently between the builds (fused
// multiply-adds), by a few units in the last place.
//
// Threads: the kernels are plain functions on caller-owned arrays (any thread).

// One filter sum: dot(taps, signal, span), span a multiple of dotBlock (0 allowed).
struct FilterSum {
    const double* taps = nullptr;
    const double* signal = nullptr;
    int span = 0;
};

// The four filter sums of a voice sample of the tract resynthesis.
struct FilterSumsJob {
    FilterSum whitening;     // the analysed tract's predictor over the corrected signal
    FilterSum colouring;     // the source-synthesis feedback over the coloured residual
    FilterSum resynthesis;   // the modified tube's predictor over the output
    FilterSum correction;    // the source-analysis FIR over the input
};

// What filterSums returns: each job's sum under its own name.
struct FilterSums {
    double whitening;
    double colouring;
    double resynthesis;
    double correction;
};

struct VectorKernels {
    // sum a[i] * b[i] for i < n, n a multiple of dotBlock. The products are added in
    // eight interleaved partial sums (lane l takes i = l, l + 8, ...; a last block of
    // four joins the first four), then the lanes pairwise: a different order from a
    // plain loop, so the result may differ from it by a few units in the last place.
    double (*dot)(const double* a, const double* b, int n);
    // The four sums of a FilterSumsJob at once, each added like dot (the lanes of the
    // short ones may be folded in another order).
    void (*filterSums)(const FilterSumsJob& job, FilterSums* sums);
    // One change-over step of filter taps: taps[j] += steps[j] for j < span (a multiple
    // of dotBlock). Exact: one addition per tap in both builds.
    void (*addSteps)(double* taps, const double* steps, int span);
    // dst[i] = src[-i] for i < count: a run of a mirrored ring, newest sample first.
    // A copy: exact.
    void (*reverseCopy)(double* dst, const double* src, int count);
    // The averages along the held periods (averageAlongPeriods, voice/period_average.h)
    // of samples q = first .. first + count - 1 of the voice object's mirrored rings
    // (first >= -voiceHistoryLength) into out[0 .. count - 1]. Returns the last i whose
    // chain reaches longReach or more samples back, or -1. The same operations per sample
    // as the scalar form in both builds (the AVX2 one four samples at a time, with
    // gathers): the same values bit for bit.
    int (*periodAverages)(const double* source, const double* heldPeriods, int first, int count,
                          int longReach, double* out);
    // r[g] = sum_{i < n} f[i] * f[i + g] for g < lags: blocks of lags share each load
    // of f; per lag, four interleaved partial sums over i, then the last n % 4 products.
    // f must be readable up to f[n + lags - 2].
    void (*autocorrelate)(const double* f, int n, int lags, double* r);
    // The tracker's window sums for lags k < lags (a multiple of windowBlock), for count
    // consecutive samples at once, the oldest first: with x the sample s steps back,
    // a = x[-(first + k)] and b = x[-2(first + k)], energy[k] += x^2 - b^2 and
    // cross[k] += x * a - a * b. The taps come from time-reversed copies of the signal,
    // so that every tap run is contiguous and ascending: recent[s] is x and
    // recent[s + j] the sample j steps before it; strided[s][j] is the sample 2j steps
    // before it. For each lag the same operations in the same order as one scalar
    // update per sample, so the same sums bit for bit; each lag's two sums stay in
    // registers across the samples.
    void (*windowSumsBatch)(const double* recent, const double* const* strided, int count,
                            int first, int lags, double* energy, double* cross);
    // Strict local minima: bit i of mask[i / 64] is set when r[k-1] > r[k] and
    // r[k+1] > r[k] for k = first + i, i < count (count <= 64 * words of mask; bits past
    // count are 0). Reads r[first - 1 .. first + count]. Plain compares: exact.
    // out[i] = (energy[i] / 2 - cross[i]) / energy[i] where energy[i] > 0, else 1, for
    // i < n. The quotient is formed for every lane and then selected; a zero energy
    // gives an unused inf or NaN, never a trap (exceptions stay masked). Exact IEEE
    // operations per lane: the same results as a scalar loop.
    void (*normalisedDifference)(const double* energy, const double* cross, int n, double* out);
    void (*localMinima)(const double* r, int first, int count, std::uint64_t* mask);
    // The tracker's decision: the first k < n (n a multiple of 4) with the smallest
    // d[k] = energy[k] / 2 - cross[k], as a scan in ascending k keeping the first
    // strictly smaller value finds it: NaN values are never chosen, and 0 comes back
    // when d[0] is NaN or nothing is below it. Each d[k] is formed with the same two
    // operations as in the scan and compares are exact, so the answer is the scan's.
    int (*firstSmallestDifference)(const double* energy, const double* cross, int n);
};

constexpr int windowBlock = 4;

constexpr int dotBlock = 4;

// The fastest set this processor runs (AVX2 when present, else the baseline).
const VectorKernels& selectVectorKernels();
// The baseline set, for tests that compare the two.
const VectorKernels& baselineVectorKernels();
