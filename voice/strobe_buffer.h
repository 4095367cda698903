#pragma once

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>

#include "dsp/triple_buffer.h"

// Hands the scope's two traces (input and output waveform, pitch-aligned by the owner)
// from the audio thread to the editor: a triple buffer of whole frames, so a reader
// never sees a torn pair and the audio thread never waits.
//
// Threads: publish runs on the audio thread only. snapshot may be called from any other
// thread; readers are serialised among themselves by a mutex the audio thread never
// touches.
class StrobeBuffer {
public:
    static constexpr int capacity = 1000;   // samples per trace

    StrobeBuffer() : frames(new TripleBuffer<Frame>()) {}

    // Audio thread: publishes capacity samples of each trace, in single precision: the
    // input read backwards from input[0] (input[-i] for i = 0..capacity-1), the output
    // backwards from outputRing[newest] in a ring of ringLength samples (>= capacity),
    // wrapping from outputRing[0] to outputRing[ringLength - 1].
    void publish(const double* input, const float* outputRing, int newest, int ringLength)
    {
        // Stored oldest first, so that the conversion runs forwards (vector code);
        // snapshot reverses it.
        Frame& frame = frames->writeSlot();
        const double* const inputStart = input - (capacity - 1);
        for (int j = 0; j < capacity; ++j)
            frame.input[j] = static_cast<float>(inputStart[j]);
        // The output's oldest samples, at the ring's end when the trace wraps, then the
        // rest from the ring's start (or the whole trace in one run).
        const int start = newest - (capacity - 1);
        const int wrapped = start < 0 ? -start : 0;
        std::copy(outputRing + ringLength - wrapped, outputRing + ringLength, frame.output);
        std::copy(outputRing + start + wrapped, outputRing + newest + 1, frame.output + wrapped);
        frames->publish();
    }

    // Any thread: copies count samples of the latest published traces; entries beyond
    // capacity are 0. Either pointer may be null.
    void snapshot(float* inputCopy, float* outputCopy, int count)
    {
        if (count <= 0)
            return;
        std::lock_guard<std::mutex> lock(readers);
        const Frame& frame = frames->read();
        const int copied = std::min(count, capacity);
        // The frame holds the traces oldest first: the newest `copied` samples, newest
        // first, are its last ones reversed.
        if (inputCopy) {
            std::reverse_copy(frame.input + capacity - copied, frame.input + capacity, inputCopy);
            std::fill(inputCopy + copied, inputCopy + count, 0.0f);
        }
        if (outputCopy) {
            std::reverse_copy(frame.output + capacity - copied, frame.output + capacity,
                              outputCopy);
            std::fill(outputCopy + copied, outputCopy + count, 0.0f);
        }
    }

private:
    struct Frame {
        float input[capacity];    // oldest first: input[capacity - 1] is the newest
        float output[capacity];
    };
    // The audio thread writes, the reader holding the mutex reads. On the heap: three
    // frames are 24 KB.
    std::unique_ptr<TripleBuffer<Frame>> frames;
    std::mutex readers;
};
