#include "voice/segment_reverse.h"

#include <algorithm>
#include <cmath>

SegmentReverse::SegmentReverse()
{
    storage = zeroedFloats(ringLength);
    ring = storage.get();
}

void SegmentReverse::reset()
{
    if (written)
        std::fill(ring, ring + ringLength, 0.0f);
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

double SegmentReverse::process(double x)
{
    const int length = segmentLength.load(std::memory_order_relaxed);
    int c = segmentPosition;
    if (c >= length)        // the length was shortened: end this segment now
        c = length - 1;
    const int w = writeIndex;

    ring[w] = static_cast<float>(x);
    written = true;
    double y = x;
    if (enabled.load(std::memory_order_relaxed)) {
        int r = w - 2 * c;
        if (r < 0)
            r += ringLength;
        const int distance = c <= length / 2 ? c : length - c;
        y = ring[r];
        if (distance < fadeLength)
            y *= distance / double(fadeLength);
    }

    writeIndex = w + 1 == ringLength ? 0 : w + 1;
    segmentPosition = c + 1 == length ? 0 : c + 1;
    return y;
}
