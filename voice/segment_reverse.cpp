#include "voice/segment_reverse.h"

#include <algorithm>
#include <cstdlib>
#include <new>

#include "dsp/cpu_features.h"
#include "voice/double4.h"

namespace {

using namespace double4;

typedef long long Int4 __attribute__((vector_size(32)));
typedef int Int4x32 __attribute__((vector_size(16)));
typedef unsigned char Byte16 __attribute__((vector_size(16)));

static_assert(SegmentReverse::blockLength == 16, "the encoder works on four groups of four");

constexpr double mantissaTop = 8388608.0;   // 2^23: every magnitude is held below it
// Exponent byte e holds steps of 2^(e - 127); a block whose largest magnitude lies in
// [2^k, 2^(k+1)) takes steps of 2^(k - 22), so e = k + 105.
constexpr int exponentBias = 105;
constexpr int smallestK = -exponentBias;          // byte 0: steps of 2^-127
constexpr std::uint64_t holdLimitBits = 0x41d0000000000000ull;   // SegmentReverse::holdLimit
constexpr long long magnitudeMask = 0x7fffffffffffffffll;
// Added to a double of magnitude below 2^51, it rounds it to an integer (to nearest,
// ties to even, in the default rounding mode), which subtracting it again leaves exact.
constexpr double roundingShift = 6755399441055744.0;   // 1.5 * 2^52

__attribute__((always_inline)) inline double fromBits(std::uint64_t bits)
{
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// The bit pattern of the largest magnitude of x[0..15]; NaN and infinities have the
// largest patterns of all, so one comparison with holdLimit's finds them too.
__attribute__((always_inline)) inline std::uint64_t peakBits(const double* x)
{
    const Int4 mask = Int4{magnitudeMask, magnitudeMask, magnitudeMask, magnitudeMask};
    Int4 m[4];
    for (int g = 0; g < 4; ++g) {
        const Double4 v = load4(x + 4 * g);
        Int4 bits;
        std::memcpy(&bits, &v, sizeof bits);
        m[g] = bits & mask;
    }
    // Non-negative patterns order as the magnitudes do.
    const Int4 a = m[0] > m[1] ? m[0] : m[1];
    const Int4 b = m[2] > m[3] ? m[2] : m[3];
    const Int4 p = a > b ? a : b;
    const long long low = std::max(p[0], p[1]), high = std::max(p[2], p[3]);
    return static_cast<std::uint64_t>(std::max(low, high));
}

// Encodes x[0..15], every one finite and of magnitude at most holdLimit, whose largest
// magnitude has the bit pattern peak.
__attribute__((always_inline)) inline std::uint8_t encodeHeld(const double* x, std::uint64_t peak,
                                                              std::uint8_t* out)
{
    // Steps that put the peak in the mantissa's top bit; one octave coarser when the
    // peak would round up to 2^23, which 24 signed bits cannot hold.
    int k = std::max(static_cast<int>(peak >> 52) - 1023, smallestK);
    double scale = fromBits(std::uint64_t(22 - k + 1023) << 52);   // 1 / step
    if (fromBits(peak) * scale >= mantissaTop - 0.5) {
        ++k;
        scale *= 0.5;
    }

    // Each group of four: rounded to integers below 2^23 in magnitude, their low three
    // bytes packed into 12. Each 16-byte store leaves its last 4 bytes to the next one;
    // the last group stores 12 bytes only.
    const Double4 s = splat4(scale), shift = splat4(roundingShift);
    for (int g = 0; g < 4; ++g) {
        const Double4 rounded = (load4(x + 4 * g) * s + shift) - shift;
        const Int4x32 q = __builtin_convertvector(rounded, Int4x32);
        Byte16 bytes;
        std::memcpy(&bytes, &q, sizeof bytes);
        const Byte16 packed =
            __builtin_shufflevector(bytes, bytes, 0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, 3, 7, 11, 15);
        std::memcpy(out + 12 * g, &packed, g < 3 ? 16 : 12);
    }
    return static_cast<std::uint8_t>(k + exponentBias);
}

// A block holding a NaN, an infinity or an absurd magnitude: what the ring holds
// encoded instead. Rare, so out of line and in the baseline build.
__attribute__((noinline)) std::uint8_t encodeUnusual(const double* block, std::uint8_t* out)
{
    double held[SegmentReverse::blockLength];
    for (int i = 0; i < SegmentReverse::blockLength; ++i)
        held[i] = SegmentReverse::held(block[i]);
    return encodeHeld(held, peakBits(held), out);
}

__attribute__((always_inline)) inline std::uint8_t encodeBody(const double* block,
                                                              std::uint8_t* out)
{
    const std::uint64_t peak = peakBits(block);
    if (peak > holdLimitBits)
        return encodeUnusual(block, out);
    return encodeHeld(block, peak, out);
}

double encodeBaseline(const double* block, std::uint8_t* out, std::uint8_t* exponent, double y)
{
    *exponent = encodeBody(block, out);
    return y;
}

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define TM_HAVE_AVX2_REVERSE_ENCODER 1
__attribute__((target("avx2"))) double encodeAvx2(const double* block, std::uint8_t* out,
                                                  std::uint8_t* exponent, double y)
{
    *exponent = encodeBody(block, out);
    return y;
}
#endif

}  // namespace

static_assert(holdLimitBits == 0x41d0000000000000ull && SegmentReverse::holdLimit == 0x1p30,
              "holdLimitBits is the pattern of holdLimit");

SegmentReverse::BlockEncoder SegmentReverse::baselineBlockEncoder()
{
    return encodeBaseline;
}

SegmentReverse::BlockEncoder SegmentReverse::processorBlockEncoder()
{
#ifdef TM_HAVE_AVX2_REVERSE_ENCODER
    if (cpuFeatures().avx2)
        return encodeAvx2;
#endif
    return encodeBaseline;
}

SegmentReverse::SegmentReverse(BlockEncoder encoder) : encodeBlock(encoder)
{
    void* p = std::calloc(storageBytes, 1);
    if (!p)
        throw std::bad_alloc();
    storage.reset(static_cast<std::uint8_t*>(p));
    bytes = storage.get();
}

void SegmentReverse::reset()
{
    if (written)
        std::fill(bytes, bytes + storageBytes, std::uint8_t(0));
    std::fill(staging, staging + blockLength, 0.0);
    written = false;
    writeIndex = 0;
    gridIndex = 0;
    gridPosition = 0;
    gridLength = 0;
    offControl = 0;
}

void SegmentReverse::setDialect(float dialect)
{
    if (!std::isfinite(dialect))
        return;
    // Evaluated in this order: 960 samples at 0, 19776 at 20, 95040 at 100.
    const double samples = (dialect * 0.98 * 0.01 + 0.01) * 0.5 * 192000;
    setSegmentLength(static_cast<int>(std::max(std::min(samples, 1e9), -1e9)));
}

void SegmentReverse::setEnabled(bool on)
{
    if (on)
        control.fetch_or(enabledBit, std::memory_order_relaxed);
    else
        control.fetch_and(~enabledBit, std::memory_order_relaxed);
}

void SegmentReverse::setSegmentLength(int samples)
{
    const unsigned length = static_cast<unsigned>(std::min(std::max(samples, 1), maxSegmentLength));
    // Lock-free: the switch is kept as another thread may have set it meanwhile.
    unsigned settings = control.load(std::memory_order_relaxed);
    while (!control.compare_exchange_weak(settings, (settings & enabledBit) | length,
                                          std::memory_order_relaxed))
        ;
}

inline double SegmentReverse::playBack(int w, int back) const
{
    if (back <= (w & (blockLength - 1)))   // in the block being filled
        return held(staging[(w - back) & (blockLength - 1)]);
    const int before = w - back;
    const unsigned r = before < 0 ? before + ringLength : before;
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "mantissas are little-endian");
    std::uint32_t word;
    std::memcpy(&word, bytes + 3 * r, sizeof word);
    // Little-endian: the mantissa is the top 24 bits; the shift keeps its sign. Exponent
    // byte e means steps of 2^(e - 127).
    const int mantissa = static_cast<std::int32_t>(word) >> 8;
    const unsigned e = bytes[exponentOffset + r / blockLength];
    return mantissa * fromBits(std::uint64_t(e + (1023 - 127)) << 52);
}

double SegmentReverse::exactSample(double x, unsigned settings)
{
    const int length = static_cast<int>(settings & ~enabledBit);
    const bool on = (settings & enabledBit) != 0;
    const int w = writeIndex;
    staging[w & (blockLength - 1)] = x;
    int c = w == gridIndex ? gridPosition : positionAt(w);
    c = std::min(c, length - 1);   // a shortened length ends the segment now
    gridPosition = c + 1 == length ? 0 : c + 1;
    gridIndex = w + 1;
    gridLength = length;
    offControl = on ? 0 : settings;

    double y = x;
    if (on) {
        y = playBack(w, 2 * c);
        // The distance to the nearer end: c in the first half, length - c after it.
        const int distance = std::min(c, length - c);
        if (distance < fadeLength)
            y *= distance / double(fadeLength);
    }
    // No read reaches the previous pass of the block being finished (192000 samples
    // back or more), so the order of the two does not matter.
    const int next = w + 1;
    if (next & (blockLength - 1)) {
        writeIndex = next;
        return y;
    }
    return finishBlock(w, y);
}

double SegmentReverse::finishBlock(int w, double y)
{
    const unsigned first = static_cast<unsigned>(w) - (blockLength - 1);
    written = true;
    const int next = w + 1 == ringLength ? 0 : w + 1;
    gridPosition = positionAt(w + 1);
    gridIndex = next;
    writeIndex = next;
    return encodeBlock(staging, bytes + 1 + 3 * first, bytes + exponentOffset + first / blockLength, y);
}
