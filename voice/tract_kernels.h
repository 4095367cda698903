#pragma once

#include <cstdint>

// Inner loops of the vocal tract (Morph_DSPObject): its filter sums, the frame's
// correlation and the helpers that lay out taps and frames. Two builds exist: the
// baseline (SSE2 on x86-64 and on the 32-bit Windows build) and AVX2 with fused
// multiply-adds, chosen from cpuFeatures() (dsp/cpu_features.h). The contract: the
// sums may round differently between the builds (fused multiply-adds, other lane
// orders), by a few units in the last place; the copies and the tap steps are exact.
// The tracker's kernels, whose sums must round alike everywhere, are in
// voice/tracker_kernels.h; the output chain's in voice/output_chain_kernels.h.
//
// Threads: the kernels are plain functions on caller-owned arrays (any thread).

// One filter sum: dot(taps, signal, span), span a multiple of dotBlock (0 allowed).
struct FilterSum {
    const double* taps = nullptr;
    const double* signal = nullptr;
    int span = 0;
};

// A change-over sample's tap steps: the taps of the whitening and of the resynthesis sum
// (the job's own, here writable) and the steps that move them.
struct TapSteps {
    double* whitening = nullptr;
    const double* whiteningSteps = nullptr;
    double* resynthesis = nullptr;
    const double* resynthesisSteps = nullptr;
};

// The four filter sums of a voice sample of the tract resynthesis.
struct FilterSumsJob {
    FilterSum whitening;     // the analysed tract's predictor over the corrected signal
    FilterSum colouring;     // the source-synthesis feedback over the coloured residual
    FilterSum resynthesis;   // the modified tube's predictor over the output
    FilterSum correction;    // the source-analysis FIR over the input
    TapSteps steps;          // read by steppedFilterSums only
};

// What filterSums returns: each job's sum under its own name.
struct FilterSums {
    double whitening;
    double colouring;
    double resynthesis;
    double correction;
};

struct TractKernels {
    // sum a[i] * b[i] for i < n, n a multiple of dotBlock. The products are added in
    // eight interleaved partial sums (lane l takes i = l, l + 8, ...; a last block of
    // four joins the first four), then the lanes pairwise: a different order from a
    // plain loop, so the result may differ from it by a few units in the last place.
    double (*dot)(const double* a, const double* b, int n);
    // The four sums of a FilterSumsJob at once, each in two partial sums like dot (block
    // j of four taps into partial j % 2) but not necessarily in dot's order: the AVX2 build
    // adds the blocks from the last one down, and may fold the lanes in another order.
    void (*filterSums)(const FilterSumsJob& job, FilterSums* sums);
    // filterSums on a change-over sample: first taps[j] += steps[j] for j < span of the
    // whitening and the resynthesis sums (job.steps; as addSteps: one addition per tap,
    // exact), then
    // the four sums with the moved taps, the same values as addSteps on both and then
    // filterSums in the same build.
    void (*steppedFilterSums)(const FilterSumsJob& job, FilterSums* sums);
    // r[g] = sum_{i < n} f[i] * f[i + g] for g < lags: blocks of lags share each load
    // of f; per lag, four interleaved partial sums over i, then the last n % 4 products.
    // f must be readable up to f[n + lags - 2].
    void (*autocorrelate)(const double* f, int n, int lags, double* r);
    // One change-over step of filter taps: taps[j] += steps[j] for j < span (a multiple
    // of dotBlock). Exact: one addition per tap in both builds.
    void (*addSteps)(double* taps, const double* steps, int span);
    // dst[i] = src[-i] for i < count: a run of a mirrored ring, newest sample first.
    // A copy: exact.
    void (*reverseCopy)(double* dst, const double* src, int count);
    // The averages along the held periods (averageAlongPeriods, voice/period_average.h)
    // of samples q = first .. first + count - 1 of the voice object's rings (source
    // mirrored, heldPeriods stored once; first >= -voiceHistoryLength) into
    // out[0 .. count - 1]. Returns the last i whose
    // chain reaches longReach or more samples back, or -1. The same operations per sample
    // as the scalar form in both builds (the AVX2 one four samples at a time, with
    // gathers): the same values bit for bit.
    int (*periodAverages)(const double* source, const double* heldPeriods, int first, int count,
                          int longReach, double* out);
};

constexpr int dotBlock = 4;

// The build this processor runs (AVX2 with FMA when present, else the baseline).
const TractKernels& tractKernels();
// The baseline build, for tests that compare the two.
const TractKernels& baselineTractKernels();
