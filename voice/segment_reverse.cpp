#include "voice/segment_reverse.h"

#include <algorithm>
#include <cstdlib>
#include <new>

namespace {

constexpr int mantissaBits = 24;
constexpr double mantissaTop = 8388608.0;   // 2^23: the largest magnitude is below it
// Exponent byte e holds steps of 2^(e - 127); a block whose largest magnitude lies in
// [2^k, 2^(k+1)) takes steps of 2^(k - 22), so e = k + 105.
constexpr int exponentBias = 105;
constexpr int smallestK = -exponentBias;    // byte 0: steps of 2^-127

int binaryExponent(double magnitude)   // floor(log2(magnitude)) for normal numbers
{
    std::uint64_t bits;
    std::memcpy(&bits, &magnitude, sizeof bits);
    return static_cast<int>((bits >> 52) & 0x7ff) - 1023;
}

double powerOfTwo(int k)   // 2^k for -1022 <= k <= 1023
{
    const std::uint64_t bits = std::uint64_t(k + 1023) << 52;
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

}  // namespace

SegmentReverse::SegmentReverse()
{
    void* p = std::calloc(storageBytes, 1);
    if (!p)
        throw std::bad_alloc();
    storage.reset(static_cast<std::uint8_t*>(p));
    exponents = storage.get();
    mantissas = storage.get() + mantissaOffset;
}

void SegmentReverse::reset()
{
    if (written)
        std::fill(storage.get(), storage.get() + storageBytes, std::uint8_t(0));
    std::fill(staging, staging + blockLength, 0.0);
    written = false;
    segmentPosition = 0;
    writeIndex = 0;
}

void SegmentReverse::setDialect(float dialect)
{
    if (!std::isfinite(dialect))
        return;
    // Evaluated in this order: 960 samples at 0, 19776 at 20, 95040 at 100.
    const double samples = (dialect * 0.98 * 0.01 + 0.01) * 0.5 * 192000;
    setSegmentLength(static_cast<int>(std::max(std::min(samples, 1e9), -1e9)));
}

void SegmentReverse::setSegmentLength(int samples)
{
    segmentLength.store(std::min(std::max(samples, 1), maxSegmentLength),
                        std::memory_order_relaxed);
}

void SegmentReverse::finishBlock(int w)
{
    double values[blockLength];
    double peak = 0.0;
    for (int i = 0; i < blockLength; ++i) {
        values[i] = held(staging[i]);
        peak = std::max(peak, std::fabs(values[i]));
    }

    // Steps that put the peak in the mantissa's top bit; one octave coarser when the
    // peak would round up to 2^23, which 24 signed bits cannot hold.
    int k = std::max(binaryExponent(peak), smallestK);
    double scale = powerOfTwo(22 - k);   // 1 / step
    if (peak * scale >= mantissaTop - 0.5) {
        ++k;
        scale *= 0.5;
    }

    // Rounded to nearest (halves away from zero); |v| < 2^23 - 0.5, so every mantissa
    // fits. Each 4-byte store leaves its top byte to the next one; the last one's lands
    // in the spare byte of the buffer, never in the next block.
    std::uint8_t bytes[3 * blockLength + 1];
    for (int i = 0; i < blockLength; ++i) {
        const double v = values[i] * scale;
        const std::int32_t m = static_cast<std::int32_t>(v + (v < 0.0 ? -0.5 : 0.5));
        const std::uint32_t word = static_cast<std::uint32_t>(m) & ((1u << mantissaBits) - 1);
        std::memcpy(bytes + 3 * i, &word, sizeof word);
    }
    const int first = w - (blockLength - 1);
    std::memcpy(mantissas + 3 * first, bytes, 3 * blockLength);
    exponents[first / blockLength] = static_cast<std::uint8_t>(k + exponentBias);
    written = true;

    writeIndex = w + 1 == ringLength ? 0 : w + 1;
}
