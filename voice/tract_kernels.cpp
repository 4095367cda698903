#include "voice/tract_kernels.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dsp/cpu_features.h"
#include "voice/double4.h"
#include "voice/period_average.h"

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif

namespace {

using namespace double4;

// Shared bodies, inlined into each target's build below.
__attribute__((always_inline)) inline Double4 dotLanes(const double* a, const double* b, int n)
{
    Double4 s0 = splat4(0.0), s1 = splat4(0.0);
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        s0 += load4(a + i) * load4(b + i);
        s1 += load4(a + i + 4) * load4(b + i + 4);
    }
    if (i < n)
        s0 += load4(a + i) * load4(b + i);
    return s0 + s1;
}

__attribute__((always_inline)) inline double dotBody(const double* a, const double* b, int n)
{
    const Double4 s = dotLanes(a, b, n);
    return (s[0] + s[1]) + (s[2] + s[3]);
}

// R[g + l] for l < L: each lane of an accumulator takes every fourth product
// (i = lane, lane + 4, ...), the lanes are added pairwise and the last n % 4 products
// after them. The frame is read once per block of L lags.
template <int L>
void lagBlockPlain(const double* f, int n, int g, double* r)
{
    Double4 acc[L];
    for (int l = 0; l < L; ++l)
        acc[l] = splat4(0.0);
    const int whole = n & ~3;
    const double* lagged = f + g;
    for (int i = 0; i < whole; i += 4) {
        const Double4 x = load4(f + i);
        const double* h = lagged + i;
        // As in the fused build: no loads carried over between iterations.
        __asm__("" : "+r"(h));
        for (int l = 0; l < L; ++l)
            acc[l] += x * load4(h + l);
    }
    for (int l = 0; l < L; ++l) {
        double sum = (acc[l][0] + acc[l][1]) + (acc[l][2] + acc[l][3]);
        for (int i = whole; i < n; ++i)
            sum += f[i] * f[i + g + l];
        r[g + l] = sum;
    }
}

using LagBlock = void (*)(const double* f, int n, int g, double* r);

// Splits the lags into the fewest blocks of at most maxWidth (as even as they come) and
// runs each with the block kernel of its width; blocks[w] handles w lags.
__attribute__((always_inline)) inline void autocorrelateBlocks(const LagBlock* blocks, int maxWidth,
                                                               const double* f, int n, int lags,
                                                               double* r)
{
    const int count = (lags + maxWidth - 1) / maxWidth;
    int g = 0;
    for (int b = 0; b < count; ++b) {
        const int width = (lags - g) / (count - b);
        blocks[width](f, n, g, r);
        g += width;
    }
}

// Accumulators per block: two SSE2 registers each, sixteen registers on x86-64 and
// eight on 32-bit x86.
#if defined(__x86_64__) || defined(_M_X64)
constexpr int plainLagWidth = 6;
const LagBlock plainBlocks[] = {nullptr, lagBlockPlain<1>, lagBlockPlain<2>, lagBlockPlain<3>,
                                lagBlockPlain<4>, lagBlockPlain<5>, lagBlockPlain<6>};
#else
constexpr int plainLagWidth = 3;
const LagBlock plainBlocks[] = {nullptr, lagBlockPlain<1>, lagBlockPlain<2>, lagBlockPlain<3>};
#endif

double dotBaseline(const double* a, const double* b, int n) { return dotBody(a, b, n); }
void addStepsBaseline(double* taps, const double* steps, int span)
{
    for (int j = 0; j < span; ++j)
        taps[j] += steps[j];
}

void reverseCopyBaseline(double* dst, const double* src, int count)
{
    for (int i = 0; i < count; ++i)
        dst[i] = src[-i];
}

__attribute__((always_inline)) inline int periodAveragesTail(const double* source,
                                                             const double* heldPeriods, int first,
                                                             int from, int count, int longReach,
                                                             double* out, int last)
{
    for (int i = from; i < count; ++i) {
        int reach = 0;
        out[i] = averageAlongPeriods(source, heldPeriods, first + i, &reach);
        if (reach >= longReach)
            last = i;
    }
    return last;
}

int periodAveragesBaseline(const double* source, const double* heldPeriods, int first, int count,
                           int longReach, double* out)
{
    return periodAveragesTail(source, heldPeriods, first, 0, count, longReach, out, -1);
}

void filterSumsBaseline(const FilterSumsJob& job, FilterSums* sums)
{
    sums->whitening = dotBody(job.whitening.taps, job.whitening.signal, job.whitening.span);
    sums->colouring = dotBody(job.colouring.taps, job.colouring.signal, job.colouring.span);
    sums->resynthesis = dotBody(job.resynthesis.taps, job.resynthesis.signal, job.resynthesis.span);
    sums->correction = dotBody(job.correction.taps, job.correction.signal, job.correction.span);
}
void steppedFilterSumsBaseline(const FilterSumsJob& job, FilterSums* sums)
{
    const TapSteps& steps = job.steps;
    addStepsBaseline(steps.whitening, steps.whiteningSteps, job.whitening.span);
    addStepsBaseline(steps.resynthesis, steps.resynthesisSteps, job.resynthesis.span);
    filterSumsBaseline(job, sums);
}
void autocorrelateBaseline(const double* f, int n, int lags, double* r)
{
    autocorrelateBlocks(plainBlocks, plainLagWidth, f, n, lags, r);
}

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define TM_HAVE_AVX2_KERNELS 1
// The filter sums and the frame correlation with fused multiply-adds (one rounding per
// product and sum instead of two).
__attribute__((target("avx2,fma"))) inline double sumLanes(__m256d v)
{
    const __m128d pair = _mm_add_pd(_mm256_castpd256_pd128(v), _mm256_extractf128_pd(v, 1));
    return _mm_cvtsd_f64(_mm_add_sd(pair, _mm_unpackhi_pd(pair, pair)));
}

__attribute__((target("avx2,fma"))) inline __m256d dotLanesFused(const double* a, const double* b,
                                                                 int n)
{
    __m256d s0 = _mm256_setzero_pd(), s1 = _mm256_setzero_pd();
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        s0 = _mm256_fmadd_pd(_mm256_loadu_pd(a + i), _mm256_loadu_pd(b + i), s0);
        s1 = _mm256_fmadd_pd(_mm256_loadu_pd(a + i + 4), _mm256_loadu_pd(b + i + 4), s1);
    }
    if (i < n)
        s0 = _mm256_fmadd_pd(_mm256_loadu_pd(a + i), _mm256_loadu_pd(b + i), s0);
    return _mm256_add_pd(s0, s1);
}

__attribute__((target("avx2,fma"))) double dotFused(const double* a, const double* b, int n)
{
    return sumLanes(dotLanesFused(a, b, n));
}

__attribute__((target("avx2,fma"))) void addStepsFused(double* taps, const double* steps, int span)
{
    for (int j = 0; j < span; j += 4)
        _mm256_storeu_pd(taps + j, _mm256_add_pd(_mm256_loadu_pd(taps + j), _mm256_loadu_pd(steps + j)));
}

__attribute__((target("avx2,fma"))) void reverseCopyFused(double* dst, const double* src, int count)
{
    int i = 0;
    // Two blocks of four per pass: half the loop's own instructions.
    for (; i + 8 <= count; i += 8) {
        _mm256_storeu_pd(dst + i, _mm256_permute4x64_pd(_mm256_loadu_pd(src - i - 3), 0x1B));
        _mm256_storeu_pd(dst + i + 4, _mm256_permute4x64_pd(_mm256_loadu_pd(src - i - 7), 0x1B));
    }
    if (i + 4 <= count) {
        _mm256_storeu_pd(dst + i, _mm256_permute4x64_pd(_mm256_loadu_pd(src - i - 3), 0x1B));
        i += 4;
    }
    for (; i < count; ++i)
        dst[i] = src[-i];
}

// Lanes whose held period can step back (see averageAlongPeriods).
__attribute__((target("avx2,fma"))) inline __m256d usableLanes(__m256d step, __m256d zero,
                                                              __m256d limit)
{
    return _mm256_and_pd(_mm256_cmp_pd(step, zero, _CMP_GT_OQ), _mm256_cmp_pd(step, limit, _CMP_LT_OQ));
}

// plainSlot per lane: a subscript below 0 one ring length on.
__attribute__((target("avx2,fma"))) inline __m128i heldSlots(__m128i q, __m128i ring)
{
    return _mm_add_epi32(q, _mm_and_si128(_mm_cmplt_epi32(q, _mm_setzero_si128()), ring));
}

// A chain's taps lie from -4 H on (up to three steps back, each shorter than H, from a
// sample at -H or later): the slot 0..H-1 of each, (q + 4 H) mod H, with the quotient
// by a multiply and a shift, exact for every 0 <= q + 4 H < 5 H (and the product within
// 32 bits). Both rings hold the sample there: the source is mirrored.
constexpr int tapSpan = 5 * voiceHistoryLength;
constexpr int slotShift = 29;
constexpr unsigned slotMagic = ((1u << slotShift) + voiceHistoryLength - 1) / voiceHistoryLength;
constexpr bool slotQuotientExact()
{
    for (unsigned r = 0; r < static_cast<unsigned>(tapSpan); ++r) {
        if (((r * slotMagic) >> slotShift) != r / voiceHistoryLength)
            return false;
    }
    return (tapSpan - 1) * static_cast<unsigned long long>(slotMagic) < (1ull << 32);
}
static_assert(slotQuotientExact(), "the tap slots' quotient is exact");

__attribute__((target("avx2,fma"))) inline __m128i tapSlots(__m128i q, __m128i ring)
{
    const __m128i r = _mm_add_epi32(q, _mm_set1_epi32(4 * voiceHistoryLength));
    const __m128i quotient = _mm_srli_epi32(_mm_mullo_epi32(r, _mm_set1_epi32(slotMagic)), slotShift);
    return _mm_sub_epi32(r, _mm_mullo_epi32(quotient, ring));
}

// Four chains at once, lane l for sample first + i + l: each lane runs the scalar
// form's operations (a floor that is exact, the division by the tap count), its taps
// gathered while it is active; a lane that stops keeps its sum and oldest tap.
__attribute__((target("avx2,fma"))) int periodAveragesAvx2(const double* source,
                                                           const double* heldPeriods, int first,
                                                           int count, int longReach, double* out)
{
    const __m256d zero = _mm256_setzero_pd();
    const __m256d limit = _mm256_set1_pd(voiceHistoryLength);
    const __m256d half = _mm256_set1_pd(0.5);
    const __m256d one = _mm256_set1_pd(1.0);
    const __m256d all = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
    const __m128i ring = _mm_set1_epi32(voiceHistoryLength);
    const __m256d reachLimit = _mm256_set1_pd(longReach);
    int last = -1;
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m128i q0 = _mm_add_epi32(_mm_set1_epi32(first + i), _mm_setr_epi32(0, 1, 2, 3));
        const __m256d start = _mm256_cvtepi32_pd(q0);
        // (masked gathers with every lane on: the unmasked form leaves GCC's
        // uninitialised-source warning)
        __m256d sum = _mm256_add_pd(zero, _mm256_mask_i32gather_pd(zero, source, q0, all, 8));
        // The held periods are stored once: a subscript below 0 reads one ring length on.
        __m256d step = _mm256_mask_i32gather_pd(zero, heldPeriods, heldSlots(q0, ring), all, 8);
        __m256d active = usableLanes(step, zero, limit);
        __m256d taps = one;
        __m256d t = start;
        __m256d oldest = start;
        for (int s = 0; s < 3 && _mm256_movemask_pd(active); ++s) {
            t = _mm256_blendv_pd(t, _mm256_sub_pd(t, step), active);
            const __m256d tap = _mm256_floor_pd(_mm256_add_pd(t, half));
            oldest = _mm256_blendv_pd(oldest, tap, active);
            const __m128i q = tapSlots(_mm256_cvttpd_epi32(tap), ring);
            sum = _mm256_blendv_pd(sum, _mm256_add_pd(sum, _mm256_mask_i32gather_pd(zero, source, q, active, 8)),
                                   active);
            taps = _mm256_blendv_pd(taps, _mm256_add_pd(taps, one), active);
            if (s < 2) {
                step = _mm256_mask_i32gather_pd(zero, heldPeriods, q, active, 8);
                active = _mm256_and_pd(active, usableLanes(step, zero, limit));
            }
        }
        _mm256_storeu_pd(out + i, _mm256_div_pd(sum, taps));
        const int far = _mm256_movemask_pd(_mm256_cmp_pd(_mm256_sub_pd(start, oldest), reachLimit, _CMP_GE_OQ));
        if (far)
            last = i + 31 - __builtin_clz(static_cast<unsigned>(far));
    }
    return periodAveragesTail(source, heldPeriods, first, i, count, longReach, out, last);
}

// The filter sums' blocks of four taps are added without a loop: a switch on the block
// count enters a run of the blocks written out from the last one down (block j into
// partial sum j % 2) and falls through to block 0, so a sum costs one load and one fused
// multiply-add per block, with no counter and no remainder. enteredBlocks covers the
// voice's longest sum (maxSections + dotBlock taps); blocks past it, which the voice never
// has, are added by a loop first.
constexpr int enteredBlocks = 28;

// The cases of a switch that enters a sum at its block count and falls through to block 0:
// block(j, odd) for j = enteredBlocks - 1 down to 0, odd telling the accumulator.
#define TM_ENTERED_BLOCKS(block) \
    block(27, 1) block(26, 0) block(25, 1) block(24, 0) \
    block(23, 1) block(22, 0) block(21, 1) block(20, 0) \
    block(19, 1) block(18, 0) block(17, 1) block(16, 0) \
    block(15, 1) block(14, 0) block(13, 1) block(12, 0) \
    block(11, 1) block(10, 0) block(9, 1) block(8, 0) \
    block(7, 1) block(6, 0) block(5, 1) block(4, 0) \
    block(3, 1) block(2, 0) block(1, 1) block(0, 0)

#define TM_FMA_BLOCK(acc, a, b, j) \
    acc = _mm256_fmadd_pd(_mm256_loadu_pd((a) + 4 * (j)), _mm256_loadu_pd((b) + 4 * (j)), acc)
#define TM_PAIR_BLOCK(j, odd)          \
    case (j) + 1:                      \
        TM_FMA_BLOCK(s##odd, a, b, j); \
        TM_FMA_BLOCK(t##odd, c, d, j); \
        [[fallthrough]];
#define TM_SINGLE_BLOCK(j, odd)        \
    case (j) + 1:                      \
        TM_FMA_BLOCK(s##odd, a, b, j); \
        [[fallthrough]];

// Blocks 0 .. count - 1 of two sums at once: a.b into (s0, s1), c.d into (t0, t1).
__attribute__((target("avx2,fma"), always_inline)) inline void pairBlocks(
    const double* a, const double* b, const double* c, const double* d, int count, __m256d& s0,
    __m256d& s1, __m256d& t0, __m256d& t1)
{
    for (int j = enteredBlocks; j < count; ++j) {
        if (j & 1) {
            TM_FMA_BLOCK(s1, a, b, j);
            TM_FMA_BLOCK(t1, c, d, j);
        } else {
            TM_FMA_BLOCK(s0, a, b, j);
            TM_FMA_BLOCK(t0, c, d, j);
        }
    }
    switch (std::min(count, enteredBlocks)) {
    TM_ENTERED_BLOCKS(TM_PAIR_BLOCK)
    default:
        break;
    }
}

// Blocks 0 .. count - 1 of one sum a.b into (s0, s1).
__attribute__((target("avx2,fma"), always_inline)) inline void singleBlocks(
    const double* a, const double* b, int count, __m256d& s0, __m256d& s1)
{
    for (int j = enteredBlocks; j < count; ++j) {
        if (j & 1)
            TM_FMA_BLOCK(s1, a, b, j);
        else
            TM_FMA_BLOCK(s0, a, b, j);
    }
    switch (std::min(count, enteredBlocks)) {
    TM_ENTERED_BLOCKS(TM_SINGLE_BLOCK)
    default:
        break;
    }
}

// One block of pairBlocks whose taps a and c are first moved by their steps as and cs
// (stored back: the moved taps stay).
#define TM_STEPPED_FMA(acc, a, as, b, j)                                                     \
    do {                                                                                   \
        const __m256d moved = _mm256_add_pd(_mm256_loadu_pd((a) + 4 * (j)), _mm256_loadu_pd((as) + 4 * (j))); \
        _mm256_storeu_pd((a) + 4 * (j), moved);                                            \
        acc = _mm256_fmadd_pd(moved, _mm256_loadu_pd((b) + 4 * (j)), acc);                 \
    } while (false)
#define TM_STEPPED_BLOCK(j, odd)                \
    case (j) + 1:                               \
        TM_STEPPED_FMA(s##odd, a, as, b, j);    \
        TM_STEPPED_FMA(t##odd, c, cs, d, j);    \
        [[fallthrough]];

// pairBlocks with the taps a and c moved by their steps as and cs on the way: the same
// sums, block by block, as pairBlocks over the moved taps.
__attribute__((target("avx2,fma"), always_inline)) inline void steppedPairBlocks(
    double* a, const double* as, const double* b, double* c, const double* cs, const double* d,
    int count, __m256d& s0, __m256d& s1, __m256d& t0, __m256d& t1)
{
    for (int j = enteredBlocks; j < count; ++j) {
        if (j & 1) {
            TM_STEPPED_FMA(s1, a, as, b, j);
            TM_STEPPED_FMA(t1, c, cs, d, j);
        } else {
            TM_STEPPED_FMA(s0, a, as, b, j);
            TM_STEPPED_FMA(t0, c, cs, d, j);
        }
    }
    switch (std::min(count, enteredBlocks)) {
    TM_ENTERED_BLOCKS(TM_STEPPED_BLOCK)
    default:
        break;
    }
}

#undef TM_STEPPED_BLOCK
#undef TM_STEPPED_FMA
#undef TM_SINGLE_BLOCK
#undef TM_PAIR_BLOCK
#undef TM_FMA_BLOCK
#undef TM_ENTERED_BLOCKS

// The few taps of the source filters, most often one block of four.
__attribute__((target("avx2,fma"), always_inline)) inline __m256d shortLanesFused(const double* a,
                                                                                const double* b,
                                                                                int n)
{
    if (n == dotBlock)
        return _mm256_mul_pd(_mm256_loadu_pd(a), _mm256_loadu_pd(b));
    __m256d s0 = _mm256_setzero_pd(), s1 = s0;
    singleBlocks(a, b, static_cast<int>(static_cast<unsigned>(n) / dotBlock), s0, s1);
    return _mm256_add_pd(s0, s1);
}

// The rest of the filter sums once the long ones' partial sums are in: the colouring's
// and the source correction's few taps, then the four sums' lanes folded together:
// (w0 + w1, c0 + c1, w2 + w3, c2 + c3) and (f0 + f1, x0 + x1, f2 + f3, x2 + x3), then
// the two halves.
__attribute__((target("avx2,fma"), always_inline)) inline void finishFilterSums(
    const FilterSumsJob& job, __m256d w0, __m256d w1, __m256d f0, __m256d f1, FilterSums* sums)
{
    const __m256d w = _mm256_add_pd(w0, w1);
    const __m256d f = _mm256_add_pd(f0, f1);
    const __m256d c = shortLanesFused(job.colouring.taps, job.colouring.signal, job.colouring.span);
    const __m256d x = shortLanesFused(job.correction.taps, job.correction.signal, job.correction.span);
    const __m256d wc = _mm256_hadd_pd(w, c);
    const __m256d fx = _mm256_hadd_pd(f, x);
    const __m128d wcSum = _mm_add_pd(_mm256_castpd256_pd128(wc), _mm256_extractf128_pd(wc, 1));
    const __m128d fxSum = _mm_add_pd(_mm256_castpd256_pd128(fx), _mm256_extractf128_pd(fx, 1));
    _mm_storel_pd(&sums->whitening, wcSum);
    _mm_storeh_pd(&sums->colouring, wcSum);
    _mm_storel_pd(&sums->resynthesis, fxSum);
    _mm_storeh_pd(&sums->correction, fxSum);
}


// The whitening and the resynthesis sums share one run over their common blocks (their
// spans are equal at an unchanged throat length), then the longer one finishes alone.
// Any job: the long sums' common blocks, then the rest of the longer one.
__attribute__((target("avx2,fma"), noinline)) void filterSumsAnySpans(const FilterSumsJob& job,
                                                                     FilterSums* sums)
{
    const double* wa = job.whitening.taps;
    const double* wb = job.whitening.signal;
    const double* fa = job.resynthesis.taps;
    const double* fb = job.resynthesis.signal;
    // (spans are never negative: as unsigned, the division is a shift)
    const int wBlocks = static_cast<int>(static_cast<unsigned>(job.whitening.span) / dotBlock);
    const int fBlocks = static_cast<int>(static_cast<unsigned>(job.resynthesis.span) / dotBlock);
    const int both = std::min(wBlocks, fBlocks);
    __m256d w0 = _mm256_setzero_pd(), w1 = w0, f0 = w0, f1 = w0;
    pairBlocks(wa, wb, fa, fb, both, w0, w1, f0, f1);
    if (wBlocks > both)
        singleBlocks(wa + dotBlock * both, wb + dotBlock * both, wBlocks - both, w0, w1);
    else if (fBlocks > both)
        singleBlocks(fa + dotBlock * both, fb + dotBlock * both, fBlocks - both, f0, f1);
    finishFilterSums(job, w0, w1, f0, f1, sums);
}

// The voice's usual job, both long sums of one span within the entered run, in one pass;
// any other job takes filterSumsAnySpans (the same additions in the same order).
__attribute__((target("avx2,fma"))) void filterSumsFused(const FilterSumsJob& job, FilterSums* sums)
{
    const unsigned span = static_cast<unsigned>(job.whitening.span);
    if (span != static_cast<unsigned>(job.resynthesis.span) || span > dotBlock * enteredBlocks) {
        filterSumsAnySpans(job, sums);
        return;
    }
    __m256d w0 = _mm256_setzero_pd(), w1 = w0, f0 = w0, f1 = w0;
    pairBlocks(job.whitening.taps, job.whitening.signal, job.resynthesis.taps, job.resynthesis.signal,
               static_cast<int>(span / dotBlock), w0, w1, f0, f1);
    finishFilterSums(job, w0, w1, f0, f1, sums);
}

__attribute__((target("avx2,fma"))) void steppedFilterSumsFused(const FilterSumsJob& job,
                                                                 FilterSums* sums)
{
    const TapSteps& steps = job.steps;
    if (job.whitening.span != job.resynthesis.span) {   // (a changed throat length)
        addStepsFused(steps.whitening, steps.whiteningSteps, job.whitening.span);
        addStepsFused(steps.resynthesis, steps.resynthesisSteps, job.resynthesis.span);
        filterSumsFused(job, sums);
        return;
    }
    const int blocks = static_cast<int>(static_cast<unsigned>(job.whitening.span) / dotBlock);
    __m256d w0 = _mm256_setzero_pd(), w1 = w0, f0 = w0, f1 = w0;
    steppedPairBlocks(steps.whitening, steps.whiteningSteps, job.whitening.signal, steps.resynthesis,
                      steps.resynthesisSteps, job.resynthesis.signal, blocks, w0, w1, f0, f1);
    finishFilterSums(job, w0, w1, f0, f1, sums);
}

template <int L>
__attribute__((target("avx2,fma"))) void lagBlockFused(const double* f, int n, int g, double* r)
{
    __m256d acc[L];
    for (int l = 0; l < L; ++l)
        acc[l] = _mm256_setzero_pd();
    const int whole = n & ~3;
    // h runs over the lagged rows, f[i + g] for the block of rows i; the block itself is
    // h[-g ..].
    const double* const end = f + g + whole;
    // This iteration's loads overlap the next one's; carrying them over in registers
    // would spill the accumulators, so GCC builds this file without predictive commoning
    // (voice/CMakeLists.txt).
    for (const double* h = f + g; h != end; h += 4) {
        const __m256d x = _mm256_loadu_pd(h - g);
        for (int l = 0; l < L; ++l)
            acc[l] = _mm256_fmadd_pd(x, _mm256_loadu_pd(h + l), acc[l]);
    }
    // Each lag's lanes, then the last n % 4 rows for all lags at once: per lag the same
    // additions in the same order as row by row, with the accumulators never in memory.
    for (int l = 0; l < L; ++l)
        r[g + l] = sumLanes(acc[l]);
    for (int i = whole; i < n; ++i) {
        const double row = f[i];
        for (int l = 0; l < L; ++l)
            r[g + l] = std::fma(row, f[i + g + l], r[g + l]);
    }
}

// Sixteen AVX registers on x86-64 (fourteen accumulators, the frame and a spare), eight
// on 32-bit x86.
#if defined(__x86_64__)
constexpr int fusedLagWidth = 14;
const LagBlock fusedBlocks[] = {nullptr,           lagBlockFused<1>,  lagBlockFused<2>,
                                lagBlockFused<3>,  lagBlockFused<4>,  lagBlockFused<5>,
                                lagBlockFused<6>,  lagBlockFused<7>,  lagBlockFused<8>,
                                lagBlockFused<9>,  lagBlockFused<10>, lagBlockFused<11>,
                                lagBlockFused<12>, lagBlockFused<13>, lagBlockFused<14>};
#else
constexpr int fusedLagWidth = 6;
const LagBlock fusedBlocks[] = {nullptr,          lagBlockFused<1>, lagBlockFused<2>,
                                lagBlockFused<3>, lagBlockFused<4>, lagBlockFused<5>,
                                lagBlockFused<6>};
#endif

void autocorrelateFused(const double* f, int n, int lags, double* r)
{
    autocorrelateBlocks(fusedBlocks, fusedLagWidth, f, n, lags, r);
}

#endif

// Each table filled field by field, under the name it is read by.
constexpr TractKernels makeBaselineSet()
{
    TractKernels k{};
    k.dot = dotBaseline;
    k.filterSums = filterSumsBaseline;
    k.steppedFilterSums = steppedFilterSumsBaseline;
    k.autocorrelate = autocorrelateBaseline;
    k.addSteps = addStepsBaseline;
    k.reverseCopy = reverseCopyBaseline;
    k.periodAverages = periodAveragesBaseline;
    return k;
}
constexpr TractKernels baselineSet = makeBaselineSet();

#ifdef TM_HAVE_AVX2_KERNELS
constexpr TractKernels makeFusedSet()
{
    TractKernels k{};
    k.dot = dotFused;
    k.filterSums = filterSumsFused;
    k.steppedFilterSums = steppedFilterSumsFused;
    k.autocorrelate = autocorrelateFused;
    k.addSteps = addStepsFused;
    k.reverseCopy = reverseCopyFused;
    k.periodAverages = periodAveragesAvx2;
    return k;
}
constexpr TractKernels fusedSet = makeFusedSet();
#endif

}  // namespace

const TractKernels& baselineTractKernels()
{
    return baselineSet;
}

const TractKernels& tractKernels()
{
#ifdef TM_HAVE_AVX2_KERNELS
    if (cpuFeatures().avx2 && cpuFeatures().fma)
        return fusedSet;
#endif
    return baselineSet;
}
