#include "voice/tracker_kernels.h"

#include <cstring>

#include "voice/double4.h"

namespace {

using namespace double4;

__attribute__((always_inline)) inline void runSection(double* state, double* v, int count)
{
    const double b0 = state[0], b1 = state[1], b2 = state[2], a1 = state[3], a2 = state[4];
    double x1 = state[5], x2 = state[6], y1 = state[7], y2 = state[8];
    int t = 0;
    // Two samples per step, so the memories move once per pair.
    for (; t + 2 <= count; t += 2) {
        const double u0 = v[t], u1 = v[t + 1];
        const double w0 = (((b0 * u0 + b1 * x1) + b2 * x2) - a1 * y1) - a2 * y2;
        const double w1 = (((b0 * u1 + b1 * u0) + b2 * x1) - a1 * w0) - a2 * y1;
        v[t] = w0;
        v[t + 1] = w1;
        x2 = u0;
        x1 = u1;
        y2 = w0;
        y1 = w1;
    }
    if (t < count) {
        const double u0 = v[t];
        const double w0 = (((b0 * u0 + b1 * x1) + b2 * x2) - a1 * y1) - a2 * y2;
        v[t] = w0;
        x2 = x1;
        x1 = u0;
        y2 = y1;
        y1 = w0;
    }
    state[5] = x1;
    state[6] = x2;
    state[7] = y1;
    state[8] = y2;
}

__attribute__((always_inline)) inline void analysisSectionsBody(double (*sections)[9], double* v,
                                                                int count)
{
    for (int s = 0; s < 3; ++s)
        runSection(sections[s], v, count);
}

// One sum, in ascending order.
__attribute__((always_inline)) inline double crossSumOne(const double* r, int L)
{
    double s = 0.0;
    for (int i = 0; i < L; ++i)
        s += r[i] * r[L + i];
    return s;
}

__attribute__((always_inline)) inline void crossSumsBody(const double* r, int first, int count,
                                                         double* out)
{
    int k = 0;
    // Four lags side by side, lane j the sum of lag L + j: the terms every lane has
    // (i < L) in one pass, each lane adding its own in ascending i; then lane j's last
    // j terms, in the same order after them.
    for (; k + 4 <= count; k += 4) {
        const int L = first + k;
        Double4 acc = {0.0, 0.0, 0.0, 0.0};
        const double* b = r + L;
        for (int i = 0; i < L; ++i) {
            const Double4 a = {r[i], r[i], r[i], r[i]};
            acc += a * load4(b + i);
        }
        double lane[4];
        std::memcpy(lane, &acc, sizeof lane);
        for (int j = 1; j < 4; ++j)
            for (int i = L; i < L + j; ++i)
                lane[j] += r[i] * r[L + j + i];
        std::memcpy(out + k, lane, sizeof lane);
    }
    for (; k < count; ++k)
        out[k] = crossSumOne(r, first + k);
}

void analysisSectionsBaseline(double (*sections)[9], double* v, int count)
{
    analysisSectionsBody(sections, v, count);
}
void crossSumsBaseline(const double* r, int first, int count, double* out)
{
    crossSumsBody(r, first, count, out);
}

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define TM_HAVE_AVX2_TRACKER_KERNELS 1
// No "fma" in the target: fused multiply-adds would round differently from the
// baseline, and both builds must agree.
__attribute__((target("avx2"))) void analysisSectionsAvx2(double (*sections)[9], double* v,
                                                          int count)
{
    analysisSectionsBody(sections, v, count);
}
__attribute__((target("avx2"))) void crossSumsAvx2(const double* r, int first, int count,
                                                   double* out)
{
    crossSumsBody(r, first, count, out);
}
#endif

}  // namespace

const TrackerKernels& baselineTrackerKernels()
{
    static const TrackerKernels baseline{analysisSectionsBaseline, crossSumsBaseline};
    return baseline;
}

const TrackerKernels& selectTrackerKernels()
{
    static const TrackerKernels chosen = [] {
#ifdef TM_HAVE_AVX2_TRACKER_KERNELS
        __builtin_cpu_init();
        if (__builtin_cpu_supports("avx2"))
            return TrackerKernels{analysisSectionsAvx2, crossSumsAvx2};
#endif
        return baselineTrackerKernels();
    }();
    return chosen;
}
