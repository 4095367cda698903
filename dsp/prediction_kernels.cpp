#include "dsp/prediction_kernels.h"

#include <cmath>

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

// Two builds of the recursions: the baseline (SSE2 on x86) and, where the processor has
// it, AVX2 (four coefficients per operation instead of two). No "fma" in the target:
// fused multiply-adds would round differently; both builds give the same results.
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
__attribute__((target("avx2"))) int levinsonAvx2(int order, const double* r, double* a,
                                                 double* k)
{
    return levinsonBody(order, r, a, k);
}
__attribute__((target("avx2"))) void stepUpAllAvx2(int n, const double* k, double* a)
{
    stepUpAllBody(n, k, a);
}
#endif

RecursionKernels selectRecursions()
{
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2"))
        return {levinsonAvx2, stepUpAllAvx2};
#endif
    return {levinsonBaseline, stepUpAllBaseline};
}

// Chosen when the library is loaded, so that no audio-thread call ever runs (or waits
// on) the initialisation of a function-local static.
const RecursionKernels recursions = selectRecursions();
}  // namespace

int levinsonDurbin(int order, const double* r, double* a, double* k, double*)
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
    double previous = 1.0;
    for (int i = 0; i < n; ++i) {
        k[i] = (previous - areas[i]) / (previous + areas[i]);
        previous = areas[i];
    }
}

void reflectionToPredictor(int n, const double* k, double* a, double*)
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
