#pragma once

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>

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

    StrobeBuffer() : slots(new Frame[3]()) {}

    // Audio thread: publishes capacity samples of each trace, read backwards from
    // input[0] and output[0] (input[-i] for i = 0..capacity-1), in single precision.
    void publish(const double* input, const double* output)
    {
        Frame& frame = slots[back];
        for (int i = 0; i < capacity; ++i) {
            frame.input[i] = static_cast<float>(input[-i]);
            frame.output[i] = static_cast<float>(output[-i]);
        }
        back = middle.exchange(back | fresh, std::memory_order_acq_rel) & ~fresh;
    }

    // Any thread: copies count samples of the latest published traces; entries beyond
    // capacity are 0. Either pointer may be null.
    void snapshot(float* inputCopy, float* outputCopy, int count)
    {
        if (count <= 0)
            return;
        std::lock_guard<std::mutex> lock(readers);
        if (middle.load(std::memory_order_relaxed) & fresh)
            front = middle.exchange(front, std::memory_order_acq_rel) & ~fresh;
        const Frame& frame = slots[front];
        const int copied = std::min(count, capacity);
        if (inputCopy) {
            std::copy(frame.input, frame.input + copied, inputCopy);
            std::fill(inputCopy + copied, inputCopy + count, 0.0f);
        }
        if (outputCopy) {
            std::copy(frame.output, frame.output + copied, outputCopy);
            std::fill(outputCopy + copied, outputCopy + count, 0.0f);
        }
    }

private:
    struct Frame {
        float input[capacity];
        float output[capacity];
    };
    // The audio thread owns slot `back`, the reader holding the mutex slot `front`;
    // `middle` holds the newest published frame, flagged fresh until a reader takes it.
    static constexpr unsigned fresh = 4u;
    std::unique_ptr<Frame[]> slots;
    unsigned back = 0;
    unsigned front = 1;
    std::atomic<unsigned> middle{2u};
    std::mutex readers;
};
