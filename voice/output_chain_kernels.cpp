/*
 * Runs the block loops at the two ends of a voice chain: generating dither integers, turning one
 * or two float inputs into dithered doubles, and turning processed doubles into limited floats
 * with a running peak. Each loop is one inlined body, working four samples at a time with a scalar
 * tail, and is compiled both for the baseline target and, on x86 with GCC or Clang, for AVX2. The
 * two builds sit in constant function tables, and the accessor at the end picks one by the CPU's
 * features. The kernels keep no state of their own: the generator state and the peak pass through
 * the caller.
 */
#include "voice/output_chain_kernels.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "dsp/cpu_features.h"
#include "dsp/dither_random.h"
#include "dsp/sample_guard.h"
#include "voice/double4.h"

namespace {

using namespace double4;

// Four floats, as many lanes as Double4 has, because __builtin_convertvector needs equal lane
// counts.
typedef float Float4 __attribute__((vector_size(16)));

// Limits to -clip..clip, turns NaN into 0 and returns the larger of the incoming peak and the
// block's largest magnitude. With clip 1 and peak 0, the inputs 1.5, NaN, -0.25, -2 give 1, 0,
// -0.25, -1 and peak 1. An empty block returns the peak unchanged.
__attribute__((always_inline)) inline double finishOutputsBody(const double* z, int count,
                                                               double clip, double peak,
                                                               float* out, float* history)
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
            // NaN fails both limit compares and arrives here intact; it must go before the peak is
            // taken and the sample reaches history.
            v = v != v ? zero : v;
            const Double4 magnitude = v < zero ? -v : v;
            best = magnitude > best ? magnitude : best;
            Float4 f = __builtin_convertvector(v, Float4);
            // The test follows the narrowing because a normal double such as 1e-40 becomes
            // subnormal only as a float.
            f = (f < tiny) & (f > -tiny) ? Float4{} : f;
            std::memcpy(out + i, &f, sizeof f);
            std::memcpy(history + i, &f, sizeof f);
        }
        // Each lane has tracked every fourth sample, starting from the incoming peak; the tail
        // needs their single maximum.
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
        // Measured on the double, so a sample flushed to zero below can still raise the peak
        // slightly.
        const double magnitude = std::fabs(v);
        if (magnitude > peak)
            peak = magnitude;
        float f = static_cast<float>(v);
        if (std::fabs(f) < smallest)
            f = 0.0f;
        out[i] = f;
        history[i] = f;
    }
    return peak;
}

// The congruence four steps at a time: lane l holds the state l + 1 steps on, and each
// group moves every lane four steps (x -> a^4 x + c (a^3 + a^2 + a + 1), modulo 2^32).
constexpr uint32_t ditherA = DitherRandom::multiplier;
constexpr uint32_t ditherC = DitherRandom::increment;
// With a = 3 and c = 1 this would be 81 x + 40: from 2, single steps give 7, 22, 67, 202, and 81 *
// 2 + 40 = 202.
constexpr uint32_t ditherA4 = ditherA * ditherA * ditherA * ditherA;
constexpr uint32_t ditherC4 = ditherC * (ditherA * ditherA * ditherA + ditherA * ditherA + ditherA + 1u);

// Writes bits 16 to 30 of each successive state and leaves the state exactly count steps on, so
// splitting a run into blocks doesn't change the sequence. For count 6, one group gives four
// values and the tail the last two.
__attribute__((always_inline)) inline void ditherValuesBody(uint32_t* state, int count, int* out)
{
    typedef uint32_t Uint4 __attribute__((vector_size(16)));
    uint32_t x = *state;
    int i = 0;
    if (count >= 4) {
        Uint4 lanes;
        for (int l = 0; l < 4; ++l) {
            x = x * ditherA + ditherC;
            lanes[l] = x;
        }
        for (;;) {
            const Uint4 values = (lanes >> 16) & 0x7fffu;
            std::memcpy(out + i, &values, sizeof values);
            // Taken before the lanes advance: x must be the state of the last value written, from
            // which the tail or the next call continues.
            x = lanes[3];
            i += 4;
            if (i + 4 > count)
                break;
            lanes = lanes * ditherA4 + ditherC4;
        }
    }
    for (; i < count; ++i) {
        x = x * ditherA + ditherC;
        out[i] = static_cast<int>((x >> 16) & 0x7fffu);
    }
    *state = x;
}

// Widens four samples and bounds them. The tails use guardInputSample instead, so the two must
// stay in step or a sample's result would depend on its place in the block.
__attribute__((always_inline)) inline Double4 guard4(const float* in)
{
    Float4 f;
    std::memcpy(&f, in, sizeof f);
    Double4 v = __builtin_convertvector(f, Double4);
    // Non-finite (NaN, infinities) fails both compares.
    const Double4 largest = splat4(std::numeric_limits<double>::max());
    // Must precede the limits, which would otherwise turn an infinity into a full-limit sample
    // instead of silence.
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
    // Centres the dither on zero: 0 maps to -scale / 2 and maxValue to +scale / 2.
    return (value / static_cast<double>(DitherRandom::maxValue) - 0.5) *
           DitherRandom::scale;
}
__attribute__((always_inline)) inline double dither1(int dither)
{
    return (dither / static_cast<double>(DitherRandom::maxValue) - 0.5) * DitherRandom::scale;
}

// A null in1 selects the single-input path. With two inputs, each is guarded before the averaging,
// so 0.5 beside a NaN gives 0.25 instead of losing both; dither is added once, after the halving.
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

void ditherValuesBaseline(uint32_t* state, int count, int* out)
{
    ditherValuesBody(state, count, out);
}
void guardInputsBaseline(const float* in0, const float* in1, const int* dither, int count,
                         double* out)
{
    guardInputsBody(in0, in1, dither, count, out);
}
double finishOutputsBaseline(const double* z, int count, double clip, double peak, float* out,
                             float* history)
{
    return finishOutputsBody(z, count, clip, peak, out, history);
}

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
// The target attribute applies per function, so the rest of the file still runs on CPUs without
// AVX2. The bodies are force-inlined to be compiled with their wrapper's instruction set. Adding
// "fma" to the target could fuse multiplies and adds and make results differ between the sets.
#define TM_HAVE_AVX2_OUTPUT_KERNELS 1
__attribute__((target("avx2"))) void ditherValuesAvx2(uint32_t* state, int count, int* out)
{
    ditherValuesBody(state, count, out);
}
__attribute__((target("avx2"))) void guardInputsAvx2(const float* in0, const float* in1,
                                                     const int* dither, int count, double* out)
{
    guardInputsBody(in0, in1, dither, count, out);
}
__attribute__((target("avx2"))) double finishOutputsAvx2(const double* z, int count, double clip,
                                                         double peak, float* out,
                                                         float* history)
{
    return finishOutputsBody(z, count, clip, peak, out, history);
}
#endif

constexpr OutputChainKernels makeBaselineSet()
{
    // Members left unassigned are null, so a kernel added to the struct has to be set in both
    // makers.
    OutputChainKernels k{};
    k.ditherValues = ditherValuesBaseline;
    k.guardInputs = guardInputsBaseline;
    k.finishOutputs = finishOutputsBaseline;
    return k;
}
constexpr OutputChainKernels baselineSet = makeBaselineSet();

#ifdef TM_HAVE_AVX2_OUTPUT_KERNELS
constexpr OutputChainKernels makeAvx2Set()
{
    OutputChainKernels k{};
    k.ditherValues = ditherValuesAvx2;
    k.guardInputs = guardInputsAvx2;
    k.finishOutputs = finishOutputsAvx2;
    return k;
}
constexpr OutputChainKernels avx2Set = makeAvx2Set();
#endif

}  // namespace

const OutputChainKernels& baselineOutputChainKernels()
{
    return baselineSet;
}

// The AVX2 set may only be handed out after the CPU check, since its instructions fault on older
// processors. The reference is to a constant with static lifetime, so callers may keep it.
const OutputChainKernels& outputChainKernels()
{
#ifdef TM_HAVE_AVX2_OUTPUT_KERNELS
    if (cpuFeatures().avx2)
        return avx2Set;
#endif
    return baselineSet;
}
