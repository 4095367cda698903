#include "dsp/prediction_kernels.h"

#include <algorithm>
#include <cmath>

#include "dsp/cpu_features.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace {
// One step of the order recursion: extends a[0..i-1] to order i+1 with reflection ki,
// a'[j] = a[j] - ki * a[i-1-j] for j < i and a'[i] = ki. The coefficients are updated
// in place as mirrored pairs (j, i-1-j), each pair read before either is written: the
// same products and differences as through a copy, so the same results bit for bit,
// with half the memory traffic and loops the compiler runs in vector registers.
__attribute__((always_inline)) inline void stepUp(int i, double ki, double* a)
{
    const int half = i / 2;
    for (int j = 0; j < half; ++j) {
        const double low = a[j];
        const double high = a[i - 1 - j];
        a[j] = low - ki * high;
        a[i - 1 - j] = high - ki * low;
    }
    if (i & 1)
        a[half] -= ki * a[half];
    a[i] = ki;
}

__attribute__((always_inline)) inline int levinsonBody(int order, const double* r, double* a,
                                                       double* k)
{
    double error = r[0];
    for (int i = 0; i < order; ++i) {
        double acc = 0.0;
        for (int j = 0; j < i; ++j)
            acc += a[j] * r[i - j];
        k[i] = (r[i + 1] - acc) / error;
        if (!(std::fabs(k[i]) < 1.0))
            return 4;
        stepUp(i, k[i], a);
        error *= 1.0 - k[i] * k[i];
    }
    return 0;
}

__attribute__((always_inline)) inline void stepUpAllBody(int n, const double* k, double* a)
{
    for (int i = 0; i < n; ++i)
        stepUp(i, k[i], a);
}

// Two builds of the recursions: the baseline (SSE2 on x86, compiled from the bodies
// above) and, where the processor has it, AVX2 with fused multiply-adds (below).
struct RecursionKernels {
    int (*levinson)(int order, const double* r, double* a, double* k);
    void (*stepUpAll)(int n, const double* k, double* a);
};

int levinsonBaseline(int order, const double* r, double* a, double* k)
{
    return levinsonBody(order, r, a, k);
}
void stepUpAllBaseline(int n, const double* k, double* a)
{
    stepUpAllBody(n, k, a);
}

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define TM_HAVE_FUSED_RECURSIONS 1
// The AVX2 build with fused multiply-adds: four coefficients per operation, one rounding
// per product and difference. Same recursion, results within rounding of the baseline.
__attribute__((target("avx2,fma"))) inline __m256d reversed4(__m256d v)
{
    return _mm256_permute4x64_pd(v, 0x1B);   // lanes 3 2 1 0
}

__attribute__((target("avx2,fma"))) inline void stepUpFused(int i, double ki, double* a)
{
    const int half = i / 2;
    const __m256d k4 = _mm256_set1_pd(ki);
    int j = 0;
    // Four mirrored pairs at a time: a[j..j+3] and a[i-4-j..i-1-j], disjoint while
    // j + 4 <= half.
    for (; j + 4 <= half; j += 4) {
        const __m256d low = _mm256_loadu_pd(a + j);
        const __m256d high = reversed4(_mm256_loadu_pd(a + i - 4 - j));   // a[i-1-j] first
        _mm256_storeu_pd(a + j, _mm256_fnmadd_pd(k4, high, low));
        _mm256_storeu_pd(a + i - 4 - j, reversed4(_mm256_fnmadd_pd(k4, low, high)));
    }
    for (; j < half; ++j) {
        const double low = a[j];
        const double high = a[i - 1 - j];
        a[j] = std::fma(-ki, high, low);
        a[i - 1 - j] = std::fma(-ki, low, high);
    }
    if (i & 1)
        a[half] = std::fma(-ki, a[half], a[half]);
    a[i] = ki;
}

// The padded form of the order recursion for up to paddedCapacity coefficients: the
// predictor lives in one of two buffers with paddedLead zeros before a[0] and zeros
// after its last coefficient, and each order step writes the other buffer whole blocks
// of four at a time, a'[j] = a[j] - ki * a[i-1-j], the blocks past i-1 reading only
// zeros (so writing zeros). No block needs a scalar tail, and the products and
// differences are those of stepUpFused bit for bit.
constexpr int paddedLead = 4;
constexpr int paddedCapacity = 120;
constexpr int paddedLength = paddedLead + paddedCapacity + 8;

__attribute__((target("avx2,fma"))) inline void stepUpPadded(int i, double ki, const double* from,
                                                            double* to)
{
    const __m256d k4 = _mm256_set1_pd(ki);
    for (int j = 0; j < i; j += 4) {
        const __m256d low = _mm256_loadu_pd(from + j);
        const __m256d high = reversed4(_mm256_loadu_pd(from + i - 4 - j));   // a[i-1-j] first
        _mm256_storeu_pd(to + j, _mm256_fnmadd_pd(k4, high, low));
    }
    to[i] = ki;
}

__attribute__((target("avx2,fma"))) inline void zeroPadded(double* buffer, int count)
{
    for (int j = 0; j < count; j += 4)
        _mm256_storeu_pd(buffer + j, _mm256_setzero_pd());
}

__attribute__((target("avx2,fma"))) int levinsonFused(int order, const double* r, double* a,
                                                      double* k)
{
    if (order > paddedCapacity)
        return levinsonBaseline(order, r, a, k);
    // Both predictor buffers and r reversed (rr[m] = r[order - m], zeros after it), so
    // that sum a[j] r[i-j] for j < i is a dot product of two ascending runs, in whole
    // blocks: a[j] is 0 from j = i on.
    alignas(32) double buffers[2][paddedLength];
    alignas(32) double rr[paddedCapacity + 8];
    const int used = (paddedLead + order + 8) & ~3;
    zeroPadded(buffers[0], used);
    zeroPadded(buffers[1], used);
    zeroPadded(rr, (order + 8) & ~3);
    for (int m = 0; m <= order; ++m)
        rr[m] = r[order - m];
    double* from = buffers[0] + paddedLead;
    double* to = buffers[1] + paddedLead;

    // Each order step also sums the next order's sum a'[j] r[i+1-j] from the blocks of
    // a' it has just computed (a'[i] = ki, which the blocks hold as 0, joins after them),
    // so the predictor is read once per order.
    double error = r[0];
    double next = 0.0;   // sum a[j] r[i-j] for the order i about to be computed
    for (int i = 0; i < order; ++i) {
        k[i] = (r[i + 1] - next) / error;
        if (!(std::fabs(k[i]) < 1.0))
            return 4;
        const double ki = k[i];
        const __m256d k4 = _mm256_set1_pd(ki);
        const double* lagged = rr + order - (i + 1);   // lagged[j] = r[i + 1 - j]
        __m256d acc4 = _mm256_setzero_pd();
        // Two blocks per pass (half the loop's own instructions), then the odd one; the
        // same sum in the same order.
        int j = 0;
        for (; j + 4 < i; j += 8) {
            const __m256d low0 = _mm256_loadu_pd(from + j);
            const __m256d high0 = reversed4(_mm256_loadu_pd(from + i - 4 - j));   // a[i-1-j] first
            const __m256d stepped0 = _mm256_fnmadd_pd(k4, high0, low0);
            _mm256_storeu_pd(to + j, stepped0);
            acc4 = _mm256_fmadd_pd(stepped0, _mm256_loadu_pd(lagged + j), acc4);
            const __m256d low1 = _mm256_loadu_pd(from + j + 4);
            const __m256d high1 = reversed4(_mm256_loadu_pd(from + i - 8 - j));
            const __m256d stepped1 = _mm256_fnmadd_pd(k4, high1, low1);
            _mm256_storeu_pd(to + j + 4, stepped1);
            acc4 = _mm256_fmadd_pd(stepped1, _mm256_loadu_pd(lagged + j + 4), acc4);
        }
        if (j < i) {
            const __m256d low = _mm256_loadu_pd(from + j);
            const __m256d high = reversed4(_mm256_loadu_pd(from + i - 4 - j));
            const __m256d stepped = _mm256_fnmadd_pd(k4, high, low);
            _mm256_storeu_pd(to + j, stepped);
            acc4 = _mm256_fmadd_pd(stepped, _mm256_loadu_pd(lagged + j), acc4);
        }
        to[i] = ki;
        std::swap(from, to);
        error *= 1.0 - ki * ki;
        const __m128d pair =
            _mm_add_pd(_mm256_castpd256_pd128(acc4), _mm256_extractf128_pd(acc4, 1));
        next = std::fma(ki, r[1], _mm_cvtsd_f64(_mm_add_sd(pair, _mm_unpackhi_pd(pair, pair))));
    }
    std::copy(from, from + order, a);
    return 0;
}

__attribute__((target("avx2,fma"))) void stepUpAllFused(int n, const double* k, double* a)
{
    if (n > paddedCapacity) {
        for (int i = 0; i < n; ++i)
            stepUpFused(i, k[i], a);
        return;
    }
    alignas(32) double buffers[2][paddedLength];
    const int used = (paddedLead + n + 8) & ~3;
    zeroPadded(buffers[0], used);
    zeroPadded(buffers[1], used);
    double* from = buffers[0] + paddedLead;
    double* to = buffers[1] + paddedLead;
    for (int i = 0; i < n; ++i) {
        stepUpPadded(i, k[i], from, to);
        std::swap(from, to);
    }
    std::copy(from, from + n, a);
}
#endif

RecursionKernels selectRecursions()
{
    RecursionKernels k;
    k.levinson = levinsonBaseline;
    k.stepUpAll = stepUpAllBaseline;
#ifdef TM_HAVE_FUSED_RECURSIONS
    if (cpuFeatures().avx2 && cpuFeatures().fma) {
        k.levinson = levinsonFused;
        k.stepUpAll = stepUpAllFused;
    }
#endif
    return k;
}

// Chosen when the library is loaded, so that no audio-thread call ever runs (or waits
// on) the initialisation of a function-local static.
const RecursionKernels recursions = selectRecursions();
}  // namespace

int levinsonDurbin(int order, const double* r, double* a, double* k)
{
    int status = 0;
    if (order < 1)
        status += 1;
    if (!(r[0] > 0.0))   // r[0] <= 0, and a NaN zero lag is no energy either
        status += 2;
    if (status != 0)
        return status;
    return recursions.levinson(order, r, a, k);
}

void reflectionToAreas(int n, const double* k, double* areas)
{
    double product = 1.0;
    for (int i = 0; i < n; ++i) {
        product *= (1.0 - k[i]) / (1.0 + k[i]);
        areas[i] = product;
    }
}

void areasToReflection(int n, double* k, const double* areas)
{
    if (n < 1)
        return;
    k[0] = (1.0 - areas[0]) / (1.0 + areas[0]);
    // Each section from its own area and the one before it, read from the array (not
    // carried from one step to the next), so the loop runs several sections per vector.
    for (int i = 1; i < n; ++i)
        k[i] = (areas[i - 1] - areas[i]) / (areas[i - 1] + areas[i]);
}

void reflectionToPredictor(int n, const double* k, double* a)
{
    recursions.stepUpAll(n, k, a);
}

int levinsonDurbinBaseline(int order, const double* r, double* a, double* k)
{
    return levinsonBaseline(order, r, a, k);
}

void reflectionToPredictorBaseline(int n, const double* k, double* a)
{
    stepUpAllBaseline(n, k, a);
}
