#include "voice/tracker_kernels.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "dsp/cpu_features.h"
#include "voice/double4.h"

#if defined(__SSE2__) || defined(__x86_64__)
#include <immintrin.h>
#define TM_HAVE_SSE2_MASKS 1
#endif

namespace {

using namespace double4;

// The three sections run as a pipeline in the lanes of one vector: at step t, lane s
// (section s) filters sample t - s, whose previous section's output lane s - 1 formed at
// step t - 1. Each lane performs a section's own operations in its own order, so every
// output is the per-section form's bit for bit.
struct CascadeState {
    Double4 b0, b1, b2, a1, a2;
    Double4 x1, x2, y1, y2;
};

// The sections' outputs for the inputs u of a step, from the memories given (or those of c).
__attribute__((always_inline)) inline Double4 cascadeOutput(const CascadeState& c, const Double4& u,
                                                            const Double4& x1, const Double4& x2,
                                                            const Double4& y1, const Double4& y2)
{
    return (((c.b0 * u + c.b1 * x1) + c.b2 * x2) - c.a1 * y1) - c.a2 * y2;
}
__attribute__((always_inline)) inline Double4 cascadeOutput(const CascadeState& c, const Double4& u)
{
    return cascadeOutput(c, u, c.x1, c.x2, c.y1, c.y2);
}

// The next step's inputs: the sample at `in` into section 0, each section's output w
// into the next; without a sample, lane 0 takes a copy of w's (its lane is idle).
__attribute__((always_inline)) inline Double4 cascadeFeed(const Double4& w, const double* in)
{
    return __builtin_shufflevector(w, splat4(*in), 4, 0, 1, 2);
}
// The same where the three samples after the one at `in` (newer ones) are in the batch
// too: one rotation and one blend with a load, the three read samples unused.
__attribute__((always_inline)) inline Double4 cascadeFeedInside(const Double4& w, const double* in)
{
    const Double4 rotated = __builtin_shufflevector(w, w, 0, 0, 1, 2);
    return __builtin_shufflevector(rotated, load4(in), 4, 1, 2, 3);
}
__attribute__((always_inline)) inline Double4 cascadeFeed(const Double4& w)
{
    return __builtin_shufflevector(w, w, 0, 0, 1, 2);
}

// A step at the ends of a batch, where some lanes have no sample yet (t < s) or none
// left (t - s >= count): their memories stay.
using Lanes4 = decltype(Double4{} < Double4{});
__attribute__((always_inline)) inline Double4 cascadeMaskedStep(CascadeState& c, const Double4& u,
                                                                const Lanes4& active)
{
    const Double4 w = cascadeOutput(c, u);
    c.x2 = active ? c.x1 : c.x2;
    c.x1 = active ? u : c.x1;
    c.y2 = active ? c.y1 : c.y2;
    c.y1 = active ? w : c.y1;
    return w;
}
__attribute__((always_inline)) inline Double4 cascadeEdgeStep(CascadeState& c, const Double4& u,
                                                              int t, int count)
{
    const Double4 age = splat4(static_cast<double>(t)) - Double4{0.0, 1.0, 2.0, 3.0};
    return cascadeMaskedStep(c, u, (age >= 0.0) & (age < static_cast<double>(count)));
}

__attribute__((always_inline)) inline CascadeState loadCascade(double (*cascade)[4])
{
    return {load4(cascade[0]), load4(cascade[1]), load4(cascade[2]), load4(cascade[3]), load4(cascade[4]),
            load4(cascade[5]), load4(cascade[6]), load4(cascade[7]), load4(cascade[8])};
}
__attribute__((always_inline)) inline void storeMemories(double (*cascade)[4], const CascadeState& c)
{
    std::memcpy(cascade[5], &c.x1, sizeof c.x1);
    std::memcpy(cascade[6], &c.x2, sizeof c.x2);
    std::memcpy(cascade[7], &c.y1, sizeof c.y1);
    std::memcpy(cascade[8], &c.y2, sizeof c.y2);
}
// A step with every lane active.
__attribute__((always_inline)) inline Double4 cascadeStep(CascadeState& c, const Double4& u)
{
    const Double4 w = cascadeOutput(c, u);
    c.x2 = c.x1;
    c.x1 = u;
    c.y2 = c.y1;
    c.y1 = w;
    return w;
}

// The pipeline runs across batches: a batch leaves it in flight (section s has filtered
// the samples up to s before the newest, row 9 holds the last step's outputs, lane 3 of
// row 9 is 1), so that the next one needs no steps that fill it. The newest sample's
// output comes from two steps that drain a copy of it. A settled pipeline (after a
// reset, or analysisSettle) is filled by two steps with lanes left idle.
__attribute__((always_inline)) inline double analysisSectionsBody(double (*cascade)[4],
                                                                  const double* reversed,
                                                                  int count)
{
    CascadeState c = loadCascade(cascade);
    // Step t takes the sample count - 1 - t steps before the newest into section 0.
    const double* in = reversed + count - 1;
    Double4 u, w{};   // w: set by the first step (count >= 1)
    int t = 0;
    if (cascade[9][3] != 0.0) {
        // In flight: every lane has its sample from the first step on.
        u = cascadeFeed(load4(cascade[9]), in);
        for (; t < 2 && t < count; ++t) {
            w = cascadeStep(c, u);
            if (t + 1 < count)
                u = cascadeFeed(w, in - (t + 1));
        }
    } else {
        u = cascadeFeed(splat4(0.0), in);
        if (count < 2) {
            // Too short to fill the pipeline: filled and drained with idle lanes, and
            // left settled. The output of section 2 at step t is that of sample t - 2.
            for (; t < count + 2; ++t) {
                w = cascadeEdgeStep(c, u, t, count);
                u = t + 1 < count ? cascadeFeed(w, in - (t + 1)) : cascadeFeed(w);
            }
            storeMemories(cascade, c);
            return cascade[7][2];
        }
        for (; t < 2; ++t) {
            w = cascadeEdgeStep(c, u, t, count);
            if (t + 1 < count)
                u = cascadeFeed(w, in - (t + 1));
        }
    }
    // Two steps a round while both have a next sample, their memories passed on by name:
    // no copies between steps, no test of the feed. From t = 2 on, the samples after the
    // next one (reversed[count - 1 - t ...]) are in the batch.
    Double4 x1 = c.x1, x2 = c.x2, y1 = c.y1, y2 = c.y2;
    for (; t + 2 < count; t += 2) {
        const Double4 w0 = cascadeOutput(c, u, x1, x2, y1, y2);
        const Double4 u1 = cascadeFeedInside(w0, in - (t + 1));
        w = cascadeOutput(c, u1, u, x1, w0, y1);
        x2 = u;
        x1 = u1;
        y2 = w0;
        y1 = w;
        u = cascadeFeedInside(w, in - (t + 2));
    }
    c.x1 = x1;
    c.x2 = x2;
    c.y1 = y1;
    c.y2 = y2;
    for (; t < count; ++t) {
        w = cascadeStep(c, u);
        if (t + 1 < count)
            u = cascadeFeed(w, in - (t + 1));
    }
    storeMemories(cascade, c);
    Double4 pending = w;
    pending[3] = 1.0;
    std::memcpy(cascade[9], &pending, sizeof pending);
    // The newest sample through sections 1 and 2 on a copy (lanes 0 and 3 unused).
    const Double4 drained = cascadeOutput(c, cascadeFeed(cascadeStep(c, cascadeFeed(w))));
    return drained[2];
}

// Drains a pipeline in flight for good (two steps, their idle lanes left alone).
__attribute__((always_inline)) inline void analysisSettleBody(double (*cascade)[4])
{
    if (cascade[9][3] == 0.0)
        return;
    CascadeState c = loadCascade(cascade);
    const Double4 w = cascadeMaskedStep(c, cascadeFeed(load4(cascade[9])), Lanes4{0, -1, -1, -1});
    cascadeMaskedStep(c, cascadeFeed(w), Lanes4{0, 0, -1, -1});
    storeMemories(cascade, c);
    std::memset(cascade[9], 0, sizeof cascade[9]);
}

// One sum, in ascending order.
__attribute__((always_inline)) inline double crossSumOne(const double* r, int L)
{
    double s = 0.0;
    for (int i = 0; i < L; ++i)
        s += r[i] * r[L + i];
    return s;
}

// Lane j of a group of four lags from L: its terms from i = from on, up to its own
// last one (i < L + j), in ascending i after what acc holds; out[0..3] the four sums.
__attribute__((always_inline)) inline void crossSumsFinish(const double* r, int L, int from,
                                                           const Double4& start, double* out)
{
    Double4 acc = start;
    const double* b = r + L;
    for (int i = from; i < L; ++i) {
        const Double4 a = {r[i], r[i], r[i], r[i]};
        acc += a * load4(b + i);
    }
    double lane[4] = {acc[0], acc[1], acc[2], acc[3]};
    for (int j = 1; j < 4; ++j)
        for (int i = L; i < L + j; ++i)
            lane[j] += r[i] * r[L + j + i];
    std::memcpy(out, lane, sizeof lane);
}

// Q groups of four lags from L (lags L .. L + 4Q - 1) side by side over the terms they
// all have (i < L): Q independent chains of additions instead of one, then each group
// finishes on its own.
template <int Q>
__attribute__((always_inline)) inline void crossSumsGroups(const double* r, int L, double* out)
{
    Double4 acc[Q];
#pragma GCC unroll 4
    for (int q = 0; q < Q; ++q)
        acc[q] = Double4{0.0, 0.0, 0.0, 0.0};
    const double* b = r + L;
    for (int i = 0; i < L; ++i) {
        const Double4 a = {r[i], r[i], r[i], r[i]};
#pragma GCC unroll 4
        for (int q = 0; q < Q; ++q)
            acc[q] += a * load4(b + i + 4 * q);
    }
#pragma GCC unroll 4
    for (int q = 0; q < Q; ++q)
        crossSumsFinish(r, L + 4 * q, L, acc[q], out + 4 * q);
}

// Lane j of a group of four lags is the sum of lag L + j, each lane adding its terms in
// ascending i; up to four groups run together. Every lane performs its own sum's
// additions in its own order: the same sums bit for bit as one lag at a time.
__attribute__((always_inline)) inline void crossSumsBody(const double* r, int first, int count,
                                                         double* out)
{
    int k = 0;
    for (; k + 16 <= count; k += 16)
        crossSumsGroups<4>(r, first + k, out + k);
    switch ((count - k) / 4) {
    case 3:
        crossSumsGroups<3>(r, first + k, out + k);
        k += 12;
        break;
    case 2:
        crossSumsGroups<2>(r, first + k, out + k);
        k += 8;
        break;
    case 1:
        crossSumsGroups<1>(r, first + k, out + k);
        k += 4;
        break;
    default:
        break;
    }
    for (; k < count; ++k)
        out[k] = crossSumOne(r, first + k);
}

// The lock window's update (its scalar form: updateWindowSums, voice/window_sums.h), one
// batch of Count samples: the samples' splats are formed once for all lags.
template <int Count>
__attribute__((always_inline)) inline void windowSumsBatchFixed(const double* recent,
                                                                const double* const* strided,
                                                                int first, int lags,
                                                                double* energy, double* cross)
{
    Double4 x0[Count], xx[Count];
    const double* a[Count];
    const double* b[Count];
    for (int s = 0; s < Count; ++s) {
        x0[s] = splat4(recent[s]);
        xx[s] = x0[s] * x0[s];
        a[s] = recent + s + first;
        b[s] = strided[s] + first;
    }
    for (int k = 0; k < lags; k += 4) {
        Double4 e = load4(energy + k);
        Double4 c = load4(cross + k);
        for (int s = Count - 1; s >= 0; --s) {
            const Double4 av = load4(a[s] + k);
            const Double4 bv = load4(b[s] + k);
            e += xx[s] - bv * bv;
            c += x0[s] * av - av * bv;
        }
        std::memcpy(energy + k, &e, sizeof e);
        std::memcpy(cross + k, &c, sizeof c);
    }
}

__attribute__((always_inline)) inline void windowSumsBatchBody(const double* recent,
                                                               const double* const* strided,
                                                               int count, int first, int lags,
                                                               double* energy, double* cross)
{
    // The tracker's batches are five samples but for the first after a lock (one).
    if (count == 5) {
        windowSumsBatchFixed<5>(recent, strided, first, lags, energy, cross);
        return;
    }
    for (int s = count - 1; s >= 0; --s)
        windowSumsBatchFixed<1>(recent + s, strided + s, first, lags, energy, cross);
}

// Bits of the lanes of four lag comparisons, lane l at bit l.
__attribute__((always_inline)) inline void setMinimaWord(std::uint64_t* mask, int i, unsigned bits)
{
    mask[i >> 6] |= static_cast<std::uint64_t>(bits) << (i & 63);
}

// Scalar tail and the generic build: one lag at a time.
__attribute__((always_inline)) inline void localMinimaTail(const double* r, int first, int from,
                                                           int count, std::uint64_t* mask)
{
    for (int i = from; i < count; ++i) {
        const int k = first + i;
        if (r[k - 1] > r[k] && r[k + 1] > r[k])
            setMinimaWord(mask, i, 1u);
    }
}

void localMinimaBaseline(const double* r, int first, int count, std::uint64_t* mask)
{
    const int words = (count + 63) / 64;
    for (int w = 0; w < words; ++w)
        mask[w] = 0;
    int i = 0;
#ifdef TM_HAVE_SSE2_MASKS
    // Two lags per compare; four lags (one nibble) per step.
    for (; i + 4 <= count; i += 4) {
        const double* c = r + first + i;
        const __m128d c0 = _mm_loadu_pd(c), c1 = _mm_loadu_pd(c + 2);
        const __m128d m0 = _mm_and_pd(_mm_cmplt_pd(c0, _mm_loadu_pd(c - 1)),
                                      _mm_cmplt_pd(c0, _mm_loadu_pd(c + 1)));
        const __m128d m1 = _mm_and_pd(_mm_cmplt_pd(c1, _mm_loadu_pd(c + 1)),
                                      _mm_cmplt_pd(c1, _mm_loadu_pd(c + 3)));
        const unsigned bits = static_cast<unsigned>(_mm_movemask_pd(m0)) |
                              (static_cast<unsigned>(_mm_movemask_pd(m1)) << 2);
        if (bits)
            setMinimaWord(mask, i, bits);
    }
#endif
    localMinimaTail(r, first, i, count, mask);
}

__attribute__((always_inline)) inline void normalisedDifferenceBody(const double* energy,
                                                                    const double* cross, int n,
                                                                    double* out)
{
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        const Double4 e = load4(energy + i);
        const Double4 q = (e / 2.0 - load4(cross + i)) / e;
        const Double4 r = e > 0.0 ? q : splat4(1.0);
        std::memcpy(out + i, &r, sizeof r);
    }
    for (; i < n; ++i) {
        const double q = (energy[i] / 2.0 - cross[i]) / energy[i];
        out[i] = energy[i] > 0.0 ? q : 1.0;
    }
}

// The smallest of the four lanes in every lane (two minimum rounds). A function that
// is always inlined, not a lambda: a lambda does not take the target of the kernel it
// sits in, so an AVX2 kernel would call it, passing 32-byte vectors, under the baseline's
// calling convention (an unoptimised build does call it, and reads the wrong bytes).
__attribute__((always_inline)) inline Double4 everyLaneSmallest(const Double4& v)
{
    const Double4 swapped = __builtin_shufflevector(v, v, 1, 0, 3, 2);
    const Double4 pairs = v < swapped ? v : swapped;
    const Double4 crossed = __builtin_shufflevector(pairs, pairs, 2, 3, 0, 1);
    return pairs < crossed ? pairs : crossed;
}

// One block of four lags of the acquisition's update (as in windowSumsBatchFixed with one
// sample); e and c the updated sums. A function always inlined rather than a lambda, so
// that it takes the target of the kernel it sits in.
__attribute__((always_inline)) inline void coarseUpdate(const double* recent, const double* strided,
                                                        const Double4& x0, const Double4& xx, int k,
                                                        double* energy, double* cross, Double4& e, Double4& c)
{
    e = load4(energy + k);
    c = load4(cross + k);
    const Double4 av = load4(recent + k);
    const Double4 bv = load4(strided + k);
    e += xx - bv * bv;
    c += x0 * av - av * bv;
    std::memcpy(energy + k, &e, sizeof e);
    std::memcpy(cross + k, &c, sizeof c);
}

// The acquisition's step (its scalar forms: updateWindowSums and the quotient of
// normalisedDifference): each block of four lags updated, and its quotient formed from the
// updated sums still in registers where one is asked for.
__attribute__((always_inline)) inline void coarseStepBody(const double* recent, const double* strided,
                                                          int lags, double* energy, double* cross,
                                                          int differenceLags, double* out)
{
    const Double4 x0 = splat4(recent[0]);
    const Double4 xx = x0 * x0;
    int k = 0;
    for (; k < differenceLags && k < lags; k += 4) {
        Double4 e, c;
        coarseUpdate(recent, strided, x0, xx, k, energy, cross, e, c);
        const Double4 q = (e / 2.0 - c) / e;
        const Double4 r = e > 0.0 ? q : splat4(1.0);
        std::memcpy(out + k, &r, sizeof r);
    }
    for (; k < lags; k += 4) {
        Double4 e, c;
        coarseUpdate(recent, strided, x0, xx, k, energy, cross, e, c);
    }
}

__attribute__((always_inline)) inline int firstSmallestDifferenceBody(const double* energy,
                                                                       const double* cross,
                                                                       int n)
{
    const double d0 = energy[0] / 2.0 - cross[0];
    if (d0 != d0)
        return 0;   // the scan's first value is NaN: nothing compares below it
    // Per lane (k = lane, lane + 4, ...) the first strictly smallest value and its k;
    // +inf with k = -1 until a lane sees a value (so a NaN never takes a lane).
    const double inf = __builtin_inf();
    Double4 best = splat4(inf);
    Double4 at = splat4(-1.0);
    Double4 k = Double4{0.0, 1.0, 2.0, 3.0};
    for (int i = 0; i < n; i += 4) {
        const Double4 d = load4(energy + i) / 2.0 - load4(cross + i);
        const auto smaller = d < best;
        best = smaller ? d : best;
        at = smaller ? k : at;
        k += 4.0;
    }
    // Across lanes, in the vector: the smallest value, then the first k among the lanes
    // holding it. A lane holds a k exactly when its value is below +inf.
    const Double4 smallest = everyLaneSmallest(best);
    // d[0] is a value of lane 0, so no lane holds a k only when every value is +inf or
    // NaN, where the scan keeps k = 0; likewise a smallest value equal to d[0] is d[0]
    // itself.
    if (!(smallest[0] < inf))
        return 0;
    const Double4 first = everyLaneSmallest(best == smallest ? at : splat4(inf));
    return static_cast<int>(first[0]);
}

int firstSmallestDifferenceBaseline(const double* energy, const double* cross, int n)
{
    return firstSmallestDifferenceBody(energy, cross, n);
}

void normalisedDifferenceBaseline(const double* energy, const double* cross, int n, double* out)
{
    normalisedDifferenceBody(energy, cross, n, out);
}
void coarseStepBaseline(const double* recent, const double* strided, int lags, double* energy, double* cross,
                        int differenceLags, double* out)
{
    coarseStepBody(recent, strided, lags, energy, cross, differenceLags, out);
}

double analysisSectionsBaseline(double (*cascade)[4], const double* reversed, int count)
{
    return analysisSectionsBody(cascade, reversed, count);
}
void analysisSettleBaseline(double (*cascade)[4])
{
    analysisSettleBody(cascade);
}
void crossSumsBaseline(const double* r, int first, int count, double* out)
{
    crossSumsBody(r, first, count, out);
}
void windowSumsBatchBaseline(const double* recent, const double* const* strided, int count,
                             int first, int lags, double* energy, double* cross)
{
    windowSumsBatchBody(recent, strided, count, first, lags, energy, cross);
}

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define TM_HAVE_AVX2_TRACKER_KERNELS 1
// No "fma" in the target: fused multiply-adds would round differently from the
// baseline, and both builds must agree.
__attribute__((target("avx2"))) double analysisSectionsAvx2(double (*cascade)[4],
                                                            const double* reversed, int count)
{
    return analysisSectionsBody(cascade, reversed, count);
}
__attribute__((target("avx2"))) void analysisSettleAvx2(double (*cascade)[4])
{
    analysisSettleBody(cascade);
}
__attribute__((target("avx2"))) void crossSumsAvx2(const double* r, int first, int count,
                                                   double* out)
{
    crossSumsBody(r, first, count, out);
}
__attribute__((target("avx2"))) void windowSumsBatchAvx2(const double* recent,
                                                        const double* const* strided, int count,
                                                        int first, int lags, double* energy,
                                                        double* cross)
{
    windowSumsBatchBody(recent, strided, count, first, lags, energy, cross);
}
__attribute__((target("avx2"))) void normalisedDifferenceAvx2(const double* energy,
                                                              const double* cross, int n,
                                                              double* out)
{
    normalisedDifferenceBody(energy, cross, n, out);
}
__attribute__((target("avx2"))) void coarseStepAvx2(const double* recent, const double* strided, int lags,
                                                    double* energy, double* cross, int differenceLags,
                                                    double* out)
{
    coarseStepBody(recent, strided, lags, energy, cross, differenceLags, out);
}
__attribute__((target("avx2"))) int firstSmallestDifferenceAvx2(const double* energy,
                                                               const double* cross, int n)
{
    return firstSmallestDifferenceBody(energy, cross, n);
}
// The strict minima among the four lags from c, lag c + l at bit l.
__attribute__((target("avx2"), always_inline)) inline unsigned minimaNibbleAvx2(const double* c)
{
    const __m256d c0 = _mm256_loadu_pd(c);
    const __m256d m = _mm256_and_pd(_mm256_cmp_pd(c0, _mm256_loadu_pd(c - 1), _CMP_LT_OQ),
                                    _mm256_cmp_pd(c0, _mm256_loadu_pd(c + 1), _CMP_LT_OQ));
    return static_cast<unsigned>(_mm256_movemask_pd(m));
}
__attribute__((target("avx2"))) void localMinimaAvx2(const double* r, int first, int count,
                                                     std::uint64_t* mask)
{
    const int words = (count + 63) / 64;
    for (int w = 0; w < words; ++w)
        mask[w] = 0;
    // Four lags per compare; eight (one byte of the mask, never split across words) per
    // step.
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        const unsigned bits = minimaNibbleAvx2(r + first + i) | (minimaNibbleAvx2(r + first + i + 4) << 4);
        if (bits)
            setMinimaWord(mask, i, bits);
    }
    if (i + 4 <= count) {
        const unsigned bits = minimaNibbleAvx2(r + first + i);
        if (bits)
            setMinimaWord(mask, i, bits);
        i += 4;
    }
    localMinimaTail(r, first, i, count, mask);
}
#endif

// Each table filled field by field, under the name it is read by.
constexpr TrackerKernels makeBaselineSet()
{
    TrackerKernels k{};
    k.analysisSections = analysisSectionsBaseline;
    k.analysisSettle = analysisSettleBaseline;
    k.windowSumsBatch = windowSumsBatchBaseline;
    k.crossSums = crossSumsBaseline;
    k.normalisedDifference = normalisedDifferenceBaseline;
    k.coarseStep = coarseStepBaseline;
    k.localMinima = localMinimaBaseline;
    k.firstSmallestDifference = firstSmallestDifferenceBaseline;
    return k;
}
constexpr TrackerKernels baselineSet = makeBaselineSet();

#ifdef TM_HAVE_AVX2_TRACKER_KERNELS
constexpr TrackerKernels makeAvx2Set()
{
    TrackerKernels k{};
    k.analysisSections = analysisSectionsAvx2;
    k.analysisSettle = analysisSettleAvx2;
    k.windowSumsBatch = windowSumsBatchAvx2;
    k.crossSums = crossSumsAvx2;
    k.normalisedDifference = normalisedDifferenceAvx2;
    k.coarseStep = coarseStepAvx2;
    k.localMinima = localMinimaAvx2;
    k.firstSmallestDifference = firstSmallestDifferenceAvx2;
    return k;
}
constexpr TrackerKernels avx2Set = makeAvx2Set();
#endif

}  // namespace

const TrackerKernels& baselineTrackerKernels()
{
    return baselineSet;
}

const TrackerKernels& trackerKernels()
{
#ifdef TM_HAVE_AVX2_TRACKER_KERNELS
    if (cpuFeatures().avx2)
        return avx2Set;
#endif
    return baselineSet;
}
