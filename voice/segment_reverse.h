#pragma once

#include <atomic>
#include <cmath>
#include <cstdint>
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
// small staging block of doubles and is encoded when it is full. A NaN is held as 0
// and magnitudes beyond holdLimit (infinities too) as holdLimit, which the output clip
// turns into the same output as before: with Alienize on the output never carries a
// NaN from the ring (with it off the output is the input, as it was). A block whose
// largest magnitude is below 2^-104 is held in steps of 2^-127.
//
// Threads: construction and reset on the control thread while audio is stopped;
// process on the audio thread; setEnabled, setDialect and setSegmentLength from any
// thread at any time (they only change an atomic, which process reads once per sample).
class SegmentReverse {
public:
    static constexpr int ringLength = 192000;            // samples at the processing rate
    static constexpr int maxSegmentLength = ringLength / 2;
    static constexpr int defaultSegmentLength = 95999;   // samples
    static constexpr int fadeLength = 200;               // samples
    static constexpr int blockLength = 16;               // samples sharing one exponent
    // Largest magnitude the ring holds: even at the lowest volume (-12 dB) and the first
    // step of a fade (1/200) far beyond what the output clip lets through, so holding
    // less changes no output.
    static constexpr double holdLimit = 1073741824.0;    // 2^30

    SegmentReverse() : SegmentReverse(processorBlockEncoder()) {}

    // Control thread, audio stopped: an empty ring, the grid at the start of a segment.
    void reset();
    // Control thread, audio stopped: every page of the ring written once with what it
    // holds (touchPages), so the audio thread never meets a fresh page. Changes nothing.
    void touchMemory() { touchPages(bytes, storageBytes); }

    // Any thread. "Alienize" on or off.
    void setEnabled(bool on);
    bool isEnabled() const { return (control.load(std::memory_order_relaxed) & enabledBit) != 0; }
    // Any thread. "Dialect" 0..100 -> segment length 960..95040 samples.
    void setDialect(float dialect);
    // Any thread (tempo sync comes from the audio thread). Segment length in samples,
    // clamped to 1..maxSegmentLength so that the reverse never reads beyond its ring. A
    // position beyond the new length ends the current segment with the next sample.
    void setSegmentLength(int samples);
    int getSegmentLength() const
    {
        return static_cast<int>(control.load(std::memory_order_relaxed) & ~enabledBit);
    }
    // The position of the next sample in its segment (audio thread, or audio stopped).
    int getSegmentPosition() const { return positionAt(writeIndex); }

    // Audio thread: one sample in, one out. Inline: it runs on every sample. With
    // Alienize off and the length unchanged it only stores the sample: the grid is
    // brought up to date when the length changes, Alienize is on, or a block ends.
    double process(double x)
    {
        const unsigned settings = control.load(std::memory_order_relaxed);
        if (settings != offControl)
            return exactSample(x, settings);
        const int w = writeIndex;
        staging[w & (blockLength - 1)] = x;
        const int next = w + 1;
        if (next & (blockLength - 1)) {
            writeIndex = next;
            return x;
        }
        return finishBlock(w, x);
    }

    // Any thread. What the ring holds for x before rounding: NaN as 0, magnitudes
    // limited to holdLimit.
    static double held(double x)
    {
        if (std::fabs(x) <= holdLimit)   // false for NaN
            return x;
        if (x != x)
            return 0.0;
        return x < 0.0 ? -holdLimit : holdLimit;
    }

    // A block's encoder: for blockLength samples of any value (held as held() holds
    // them), writes their 24-bit mantissas to the 3 * blockLength bytes from mantissas
    // (and no byte beyond) and their exponent byte to *exponent. Returns y unchanged,
    // so that the audio thread's caller can end with the call.
    using BlockEncoder = double (*)(const double* block, std::uint8_t* mantissas,
                                    std::uint8_t* exponent, double y);
    // The encoder built for this processor (AVX2 where present), and the baseline
    // (SSE2) one, for tests that run both.
    static BlockEncoder processorBlockEncoder();
    static BlockEncoder baselineBlockEncoder();
    // Tests: the reverse with a given encoder.
    explicit SegmentReverse(BlockEncoder encoder);

private:
    static constexpr int blockCount = ringLength / blockLength;
    static_assert(ringLength % blockLength == 0 && (blockLength & (blockLength - 1)) == 0,
                  "the ring is a whole number of power-of-two blocks");
    // One allocation: a pad byte, 3 mantissa bytes per sample (sample r's at 1 + 3r),
    // then one exponent byte per block. The pad lets sample r be read as the 4 bytes
    // from 3r, its mantissa in the top 24 bits, without reading outside the allocation.
    static constexpr std::size_t exponentOffset = 1 + 3 * std::size_t(ringLength);
    static constexpr std::size_t storageBytes = exponentOffset + blockCount;

    // The position in its segment of the sample at write index w, gridIndex <= w <=
    // gridIndex + blockLength: the grid has run on at gridLength since gridIndex.
    int positionAt(int w) const
    {
        int c = gridPosition + (w - gridIndex);
        if (c >= gridLength && c > 0)
            c %= gridLength;
        return c;
    }

    // Audio thread: process() with the grid stepped at this sample and Alienize applied
    // when on, for the settings given (a value of control).
    double exactSample(double x, unsigned settings);
    // The sample `back` samples before the one at write index w (0 <= back < ringLength),
    // as the ring holds it.
    double playBack(int w, int back) const;

    // Audio thread: encodes the full staging block that ends at write index w, moves
    // the write index and the grid on to the next block and returns y.
    double finishBlock(int w, double y);

    BlockEncoder encodeBlock;
    std::unique_ptr<std::uint8_t[], FreeDeleter> storage;
    std::uint8_t* bytes = nullptr;       // storage.get()
    double staging[blockLength] = {};    // the block being filled, as written
    bool written = false;                // a block was encoded since the last reset
    int writeIndex = 0;
    // The grid: the sample at write index gridIndex has position gridPosition, and the
    // positions have run on at gridLength since (0: no sample since the last reset).
    int gridIndex = 0;
    int gridPosition = 0;
    int gridLength = 0;
    // The settings, so that the audio thread reads both with one load: the segment
    // length in samples, and enabledBit set while Alienize is on.
    static constexpr unsigned enabledBit = 1u << 31;
    std::atomic<unsigned> control{defaultSegmentLength};
    // The settings of the last sample whose grid step was taken, while Alienize was off
    // (0 while it was on, or after a reset): a sample with the same settings needs no
    // step of its own.
    unsigned offControl = 0;
};
