#include "voice/tracker_kernels.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "dsp/dither_random.h"
#include "dsp/sample_guard.h"
#include "voice/double4.h"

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

// The sections' outputs for the inputs u of a step.
__attribute__((always_inline)) inline Double4 cascadeOutput(const CascadeState& c, const Double4& u)
{
    return (((c.b0 * u + c.b1 * c.x1) + c.b2 * c.x2) - c.a1 * c.y1) - c.a2 * c.y2;
}

// The next step's inputs: the sample at `in` into section 0, each section's output w
// into the next; without a sample, lane 0 takes a copy of w's (its lane is idle).
__attribute__((always_inline)) inline Double4 cascadeFeed(const Double4& w, const double* in)
{
    return __builtin_shufflevector(w, splat4(*in), 4, 0, 1, 2);
}
__attribute__((always_inline)) inline Double4 cascadeFeed(const Double4& w)
{
    return __builtin_shufflevector(w, w, 0, 0, 1, 2);
}

// A step at the ends of a batch, where some lanes have no sample yet (t < s) or none
// left (t - s >= count): their memories stay.
__attribute__((always_inline)) inline Double4 cascadeEdgeStep(CascadeState& c, const Double4& u,
                                                              int t, int count)
{
    const Double4 w = cascadeOutput(c, u);
    const Double4 age = splat4(static_cast<double>(t)) - Double4{0.0, 1.0, 2.0, 3.0};
    const auto active = (age >= 0.0) & (age < static_cast<double>(count));
    c.x2 = active ? c.x1 : c.x2;
    c.x1 = active ? u : c.x1;
    c.y2 = active ? c.y1 : c.y2;
    c.y1 = active ? w : c.y1;
    return w;
}

__attribute__((always_inline)) inline double analysisSectionsBody(double (*cascade)[4],
                                                                  const double* reversed,
                                                                  int count)
{
    CascadeState c{load4(cascade[0]), load4(cascade[1]), load4(cascade[2]), load4(cascade[3]),
                   load4(cascade[4]), load4(cascade[5]), load4(cascade[6]), load4(cascade[7]),
                   load4(cascade[8])};
    // Step t takes the sample count - 1 - t steps before the newest. Steps 0 and 1 fill
    // the pipeline, steps count and count + 1 drain it; the output of section 2 at step
    // t is that of sample t - 2, the last one the newest sample's.
    const double* in = reversed + count - 1;
    Double4 u = cascadeFeed(splat4(0.0), in);
    Double4 w = u;
    int t = 0;
    for (; t < 2; ++t) {
        w = cascadeEdgeStep(c, u, t, count);
        u = t + 1 < count ? cascadeFeed(w, in - (t + 1)) : cascadeFeed(w);
    }
    for (; t < count; ++t) {
        w = cascadeOutput(c, u);
        c.x2 = c.x1;
        c.x1 = u;
        c.y2 = c.y1;
        c.y1 = w;
        u = t + 1 < count ? cascadeFeed(w, in - (t + 1)) : cascadeFeed(w);
    }
    for (; t < count + 2; ++t) {
        w = cascadeEdgeStep(c, u, t, count);
        u = cascadeFeed(w);
    }
    std::memcpy(cascade[5], &c.x1, sizeof c.x1);
    std::memcpy(cascade[6], &c.x2, sizeof c.x2);
    std::memcpy(cascade[7], &c.y1, sizeof c.y1);
    std::memcpy(cascade[8], &c.y2, sizeof c.y2);
    return cascade[7][2];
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

typedef float Float4 __attribute__((vector_size(16)));

__attribute__((always_inline)) inline double finishOutputsBody(const double* z, int count,
                                                               double clip, double peak,
                                                               float* out, float* history,
                                                               float* mirror)
{
    constexpr float smallest = std::numeric_limits<float>::min();
    int i = 0;
    if (count >= 4) {
        const Double4 high = splat4(clip), low = splat4(-clip), zero = splat4(0.0);
        const Float4 tiny = Float4{smallest, smallest, smallest, smallest};
        Double4 best = splat4(peak);
        for (; i + 4 <= count; i += 4) {
            Double4 v = load4(z + i);
            v = v > high ? high : v;
            v = v < low ? low : v;
            v = v != v ? zero : v;
            const Double4 magnitude = v < zero ? -v : v;
            best = magnitude > best ? magnitude : best;
            Float4 f = __builtin_convertvector(v, Float4);
            f = (f < tiny) & (f > -tiny) ? Float4{} : f;
            std::memcpy(out + i, &f, sizeof f);
            std::memcpy(history + i, &f, sizeof f);
            std::memcpy(mirror + i, &f, sizeof f);
        }
        for (int l = 0; l < 4; ++l)
            peak = best[l] > peak ? best[l] : peak;
    }
    for (; i < count; ++i) {
        double v = z[i];
        if (v > clip)
            v = clip;
        else if (v < -clip)
            v = -clip;
        else if (v != v)
            v = 0.0;
        const double magnitude = std::fabs(v);
        if (magnitude > peak)
            peak = magnitude;
        float f = static_cast<float>(v);
        if (std::fabs(f) < smallest)
            f = 0.0f;
        out[i] = f;
        history[i] = mirror[i] = f;
    }
    return peak;
}

__attribute__((always_inline)) inline Double4 guard4(const float* in)
{
    Float4 f;
    std::memcpy(&f, in, sizeof f);
    Double4 v = __builtin_convertvector(f, Double4);
    // Non-finite (NaN, infinities) fails both compares.
    const Double4 largest = splat4(std::numeric_limits<double>::max());
    v = (v <= largest) & (v >= -largest) ? v : splat4(0.0);
    v = v > inputSampleLimit ? splat4(inputSampleLimit) : v;
    v = v < -inputSampleLimit ? splat4(-inputSampleLimit) : v;
    return v;
}

// The dither of four samples, as the chain adds it.
__attribute__((always_inline)) inline Double4 dither4(const int* dither)
{
    typedef int Int4 __attribute__((vector_size(16)));
    Int4 d;
    std::memcpy(&d, dither, sizeof d);
    const Double4 value = __builtin_convertvector(d, Double4);
    return (value / static_cast<double>(DitherRandom::maxValue) - 0.5) *
           DitherRandom::scale;
}
__attribute__((always_inline)) inline double dither1(int dither)
{
    return (dither / static_cast<double>(DitherRandom::maxValue) - 0.5) * DitherRandom::scale;
}

__attribute__((always_inline)) inline void guardInputsBody(const float* in0, const float* in1,
                                                           const int* dither, int count,
                                                           double* out)
{
    int i = 0;
    if (in1) {
        for (; i + 4 <= count; i += 4) {
            const Double4 v = (guard4(in0 + i) + guard4(in1 + i)) * 0.5 + dither4(dither + i);
            std::memcpy(out + i, &v, sizeof v);
        }
        for (; i < count; ++i)
            out[i] =
                (guardInputSample(in0[i]) + guardInputSample(in1[i])) * 0.5 + dither1(dither[i]);
        return;
    }
    for (; i + 4 <= count; i += 4) {
        const Double4 v = guard4(in0 + i) + dither4(dither + i);
        std::memcpy(out + i, &v, sizeof v);
    }
    for (; i < count; ++i)
        out[i] = guardInputSample(in0[i]) + dither1(dither[i]);
}

double analysisSectionsBaseline(double (*cascade)[4], const double* reversed, int count)
{
    return analysisSectionsBody(cascade, reversed, count);
}
void crossSumsBaseline(const double* r, int first, int count, double* out)
{
    crossSumsBody(r, first, count, out);
}
void guardInputsBaseline(const float* in0, const float* in1, const int* dither, int count,
                         double* out)
{
    guardInputsBody(in0, in1, dither, count, out);
}
double finishOutputsBaseline(const double* z, int count, double clip, double peak, float* out,
                             float* history, float* mirror)
{
    return finishOutputsBody(z, count, clip, peak, out, history, mirror);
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
__attribute__((target("avx2"))) void crossSumsAvx2(const double* r, int first, int count,
                                                   double* out)
{
    crossSumsBody(r, first, count, out);
}
__attribute__((target("avx2"))) void guardInputsAvx2(const float* in0, const float* in1,
                                                     const int* dither, int count, double* out)
{
    guardInputsBody(in0, in1, dither, count, out);
}
__attribute__((target("avx2"))) double finishOutputsAvx2(const double* z, int count, double clip,
                                                         double peak, float* out,
                                                         float* history, float* mirror)
{
    return finishOutputsBody(z, count, clip, peak, out, history, mirror);
}
#endif

}  // namespace

const TrackerKernels& baselineTrackerKernels()
{
    static const TrackerKernels baseline{analysisSectionsBaseline, crossSumsBaseline,
                                          guardInputsBaseline, finishOutputsBaseline};
    return baseline;
}

const TrackerKernels& selectTrackerKernels()
{
    static const TrackerKernels chosen = [] {
#ifdef TM_HAVE_AVX2_TRACKER_KERNELS
        __builtin_cpu_init();
        if (__builtin_cpu_supports("avx2"))
            return TrackerKernels{analysisSectionsAvx2, crossSumsAvx2, guardInputsAvx2,
                                  finishOutputsAvx2};
#endif
        return baselineTrackerKernels();
    }();
    return chosen;
}
