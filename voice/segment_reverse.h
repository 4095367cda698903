#pragma once

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>

#include "voice/mirrored_ring.h"

// The segment reverse ("Alienize"): the output is cut into segments of a set length,
// and each segment plays the one before it backwards, faded in and out over
// fadeLength samples at either end so that the turns do not click.
//
// At position c of a segment (0 .. length - 1) the output is the input 2c samples back:
// the sample at which the segment began, mirrored. Every sample is written to the ring
// and the segment grid advances whether or not the reverse is on, so switching it on
// mid-segment plays the recent past at once.
//
// The ring is stored in block floating point: blocks of blockLength samples share one
// exponent byte, and each sample keeps a 24-bit signed mantissa (3 bytes), rounded to
// the nearest step of the block's scale. A block's scale puts its largest magnitude in
// the mantissa's top bit, so every sample is held within 2^-23 of the largest magnitude
// in its block: one bit short of single precision for the loudest sample, 588 kB for
// the 192000 samples instead of 768 kB of floats. The block being filled waits in a
// small staging block of doubles and is encoded when it is full. Non-finite samples
// are held as 0 and magnitudes beyond holdLimit as holdLimit: with Alienize on the
// output never carries a NaN from the ring (with it off the output is the input, as
// it was). Magnitudes below 2^-104 are held as multiples of 2^-127.
//
// Threads: construction and reset on the control thread while audio is stopped;
// process on the audio thread; setEnabled, setDialect and setSegmentLength from any
// thread at any time (they only store atomics, which process reads once per sample).
class SegmentReverse {
public:
    static constexpr int ringLength = 192000;            // samples at the processing rate
    static constexpr int maxSegmentLength = ringLength / 2;
    static constexpr int defaultSegmentLength = 95999;   // samples
    static constexpr int fadeLength = 200;               // samples
    static constexpr int blockLength = 16;               // samples sharing one exponent
    // Largest magnitude the ring holds: far beyond anything the output clip lets
    // through at the lowest volume, so holding less changes no output.
    static constexpr double holdLimit = 1073741824.0;    // 2^30

    SegmentReverse();

    // Control thread, audio stopped: an empty ring, the grid at the start of a segment.
    void reset();
    // Control thread, audio stopped: every page of the ring written once with what it
    // holds (touchPages), so the audio thread never meets a fresh page. Changes nothing.
    void touchMemory() { touchPages(storage.get(), storageBytes); }

    // Any thread. "Alienize" on or off.
    void setEnabled(bool on) { enabled.store(on, std::memory_order_relaxed); }
    bool isEnabled() const { return enabled.load(std::memory_order_relaxed); }
    // Any thread. "Dialect" 0..100 -> segment length 960..95040 samples.
    void setDialect(float dialect);
    // Any thread (tempo sync comes from the audio thread). Segment length in samples,
    // clamped to 1..maxSegmentLength so that the reverse never reads beyond its ring. A
    // position beyond the new length ends the current segment with the next sample.
    void setSegmentLength(int samples);
    int getSegmentLength() const { return segmentLength.load(std::memory_order_relaxed); }
    // The position of the next sample in its segment (audio thread, or audio stopped).
    int getSegmentPosition() const { return segmentPosition; }

    // Audio thread: one sample in, one out. Inline: it runs on every sample, and with
    // Alienize off it only stores the sample and advances the grid.
    double process(double x)
    {
        const int length = segmentLength.load(std::memory_order_relaxed);
        int c = segmentPosition;
        if (c >= length)        // the length was shortened: end this segment now
            c = length - 1;
        const int w = writeIndex;
        const int slot = w & (blockLength - 1);

        staging[slot] = x;
        double y = x;
        if (enabled.load(std::memory_order_relaxed)) {
            y = playBack(w, 2 * c);
            const int distance = c <= length / 2 ? c : length - c;
            if (distance < fadeLength)
                y *= distance / double(fadeLength);
        }

        // A full block is encoded after the read, though no read could tell: the
        // previous pass of this block lies 192000 samples or more back.
        if (slot == blockLength - 1)
            finishBlock(w);
        else
            writeIndex = w + 1;
        segmentPosition = c + 1 == length ? 0 : c + 1;
        return y;
    }

private:
    static constexpr int blockCount = ringLength / blockLength;
    static_assert(ringLength % blockLength == 0 && (blockLength & (blockLength - 1)) == 0,
                  "the ring is a whole number of power-of-two blocks");
    // One allocation: blockCount exponent bytes, one pad byte, then 3 mantissa bytes per
    // sample. The pad lets sample r be read as the 4 bytes from mantissas + 3r - 1, its
    // mantissa in the top 24 bits, without reading outside the allocation.
    static constexpr std::size_t mantissaOffset = blockCount + 1;
    static constexpr std::size_t storageBytes = mantissaOffset + 3 * std::size_t(ringLength);

    // The sample `back` samples before the one at write index w (0 <= back < ringLength),
    // as the ring holds it.
    double playBack(int w, int back) const
    {
        if (back <= (w & (blockLength - 1)))   // in the block being filled
            return held(staging[(w - back) & (blockLength - 1)]);
        int r = w - back;
        if (r < 0)
            r += ringLength;
        static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "mantissas are little-endian");
        std::uint32_t word;
        std::memcpy(&word, mantissas + 3 * r - 1, sizeof word);
        // Little-endian: the mantissa is the top 24 bits; the shift keeps its sign.
        const int mantissa = static_cast<std::int32_t>(word) >> 8;
        return mantissa * stepOf(exponents[r / blockLength]);
    }

    // The mantissa step 2^(e - 127) of exponent byte e, built from its bits.
    static double stepOf(std::uint8_t e)
    {
        const std::uint64_t bits = std::uint64_t(e + (1023 - 127)) << 52;
        double step;
        std::memcpy(&step, &bits, sizeof step);
        return step;
    }

    // What the ring holds for x before rounding: 0 for NaN and infinities, magnitudes
    // limited to holdLimit.
    static double held(double x)
    {
        if (std::fabs(x) <= holdLimit)   // false for NaN
            return x;
        if (!std::isfinite(x))
            return 0.0;
        return x < 0.0 ? -holdLimit : holdLimit;
    }

    // Audio thread: encodes the full staging block that ends at write index w and moves
    // the write index on to the next block.
    void finishBlock(int w);

    std::unique_ptr<std::uint8_t[], FreeDeleter> storage;
    std::uint8_t* exponents = nullptr;   // blockCount bytes
    std::uint8_t* mantissas = nullptr;   // 3 * ringLength bytes
    double staging[blockLength] = {};    // the block being filled, as written
    bool written = false;                // a block was encoded since the last reset
    int writeIndex = 0;
    int segmentPosition = 0;
    std::atomic<bool> enabled{false};
    std::atomic<int> segmentLength{defaultSegmentLength};
};
