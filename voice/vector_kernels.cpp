#include "voice/vector_kernels.h"

#include <cstring>

// The helpers below pass 32-byte vectors by value; they are internal and always
// inlined, so the baseline/AVX calling-convention difference GCC warns about never
// reaches a real call.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

namespace {

// Four doubles: two SSE2 registers in the baseline build, one AVX register in the
// AVX2 build. GCC and Clang both accept this vector extension.
typedef double Double4 __attribute__((vector_size(32)));

__attribute__((always_inline)) inline Double4 load4(const double* p)
{
    Double4 v;
    std::memcpy(&v, p, sizeof v);   // an unaligned vector load
    return v;
}

__attribute__((always_inline)) inline Double4 splat4(double x)
{
    return Double4{x, x, x, x};
}

// Shared bodies, inlined into each target's build below.
__attribute__((always_inline)) inline double dotBody(const double* a, const double* b, int n)
{
    Double4 s0 = splat4(0.0), s1 = splat4(0.0);
    for (int i = 0; i < n; i += 8) {
        s0 += load4(a + i) * load4(b + i);
        s1 += load4(a + i + 4) * load4(b + i + 4);
    }
    const Double4 s = s0 + s1;
    return (s[0] + s[1]) + (s[2] + s[3]);
}

__attribute__((always_inline)) inline void correlateBody(const double* f, int n, int lag, double* out)
{
    const double* g = f + lag;
    Double4 s0 = splat4(0.0), s1 = splat4(0.0);
    for (int i = 0; i < n; ++i) {
        const Double4 v = splat4(f[i]);
        s0 += v * load4(g + i);
        s1 += v * load4(g + i + 4);
    }
    std::memcpy(out, &s0, sizeof s0);
    std::memcpy(out + 4, &s1, sizeof s1);
}

__attribute__((always_inline)) inline void windowSumsBody(const double* x, int first, int lags,
                                                          double* energy, double* cross)
{
    const Double4 x0 = splat4(x[0]);
    const Double4 xx = x0 * x0;
    const double* a = x - first;
    const double* b = x - 2 * first;
    for (int k = 0; k < lags; k += 4) {
        const double* ak = a - k;
        const double* bk = b - 2 * k;
        const Double4 av = Double4{ak[0], ak[-1], ak[-2], ak[-3]};
        const Double4 bv = Double4{bk[0], bk[-2], bk[-4], bk[-6]};
        Double4 e = load4(energy + k);
        Double4 c = load4(cross + k);
        e += xx - bv * bv;
        c += x0 * av - av * bv;
        std::memcpy(energy + k, &e, sizeof e);
        std::memcpy(cross + k, &c, sizeof c);
    }
}

double dotBaseline(const double* a, const double* b, int n) { return dotBody(a, b, n); }
void correlateBaseline(const double* f, int n, int lag, double* out) { correlateBody(f, n, lag, out); }
void windowSumsBaseline(const double* x, int first, int lags, double* energy, double* cross)
{
    windowSumsBody(x, first, lags, energy, cross);
}

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define TM_HAVE_AVX2_KERNELS 1
// No "fma" in the target: fused multiply-adds would round differently from the
// baseline, and both builds must agree.
__attribute__((target("avx2"))) double dotAvx2(const double* a, const double* b, int n)
{
    return dotBody(a, b, n);
}
__attribute__((target("avx2"))) void correlateAvx2(const double* f, int n, int lag, double* out)
{
    correlateBody(f, n, lag, out);
}
__attribute__((target("avx2"))) void windowSumsAvx2(const double* x, int first, int lags,
                                                   double* energy, double* cross)
{
    windowSumsBody(x, first, lags, energy, cross);
}
#endif

const VectorKernels baselineSet{dotBaseline, correlateBaseline, windowSumsBaseline};

}  // namespace

const VectorKernels& baselineVectorKernels()
{
    return baselineSet;
}

const VectorKernels& selectVectorKernels()
{
#ifdef TM_HAVE_AVX2_KERNELS
    static const VectorKernels chosen = [] {
        __builtin_cpu_init();
        if (__builtin_cpu_supports("avx2"))
            return VectorKernels{dotAvx2, correlateAvx2, windowSumsAvx2};
        return baselineSet;
    }();
    return chosen;
#else
    return baselineSet;
#endif
}
