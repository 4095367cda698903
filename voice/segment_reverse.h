#pragma once

#include <atomic>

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
// Threads: construction and reset on the control thread while audio is stopped;
// process on the audio thread; setEnabled, setDialect and setSegmentLength from any
// thread at any time (they only store atomics, which process reads once per sample).
class SegmentReverse {
public:
    static constexpr int ringLength = 192000;            // samples at the processing rate
    static constexpr int maxSegmentLength = ringLength / 2;
    static constexpr int defaultSegmentLength = 95999;   // samples
    static constexpr int fadeLength = 200;               // samples

    SegmentReverse();

    // Control thread, audio stopped: an empty ring, the grid at the start of a segment.
    void reset();
    // Control thread, audio stopped: every page of the ring written once with what it
    // holds (touchPages), so the audio thread never meets a fresh page. Changes nothing.
    void touchMemory() { touchPages(ring, ringLength); }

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

    // Audio thread: one sample in, one out.
    double process(double x);

private:
    // The ring holds single precision: what it plays back is the output, which the host
    // receives in single precision; a ring of doubles took 1.5 MB per instance.
    ZeroedFloats storage;
    float* ring = nullptr;
    bool written = false;   // the ring holds samples since the last reset
    int writeIndex = 0;
    int segmentPosition = 0;
    std::atomic<bool> enabled{false};
    std::atomic<int> segmentLength{defaultSegmentLength};
};
