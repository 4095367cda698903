#pragma once

#include <algorithm>

// The recent past of a recursive filter's output, for its feedback sum: the newest
// `reach` samples lie contiguous behind the newest one, so that the sum is one dot
// product with a run of them. A buffer of `length` samples filled front to back; once
// full, its newest reach - 1 samples move to the front and filling goes on behind them
// (a copy every length - reach samples instead of a second write of every sample, as
// a mirrored ring of the same reach would take, in a few kilobytes).
//
// Threads: the owner's (the audio thread; clear also while audio is stopped).
template <int reach, int length = 1024>
class FeedbackLine {
    static_assert(reach >= 1 && length > 2 * reach, "room to fill between moves");

public:
    FeedbackLine() { clear(); }

    // All samples 0.
    void clear()
    {
        std::fill(buffer, buffer + length, 0.0);
        newestAt = reach - 1;
    }

    // newest()[-k] is the sample k steps back, k = 0 .. reach - 1 (0: the newest).
    const double* newest() const { return buffer + newestAt; }

    void push(double x)
    {
        if (newestAt + 1 == length) {
            std::copy(buffer + length - (reach - 1), buffer + length, buffer);
            newestAt = reach - 2;
        }
        buffer[++newestAt] = x;
    }

private:
    double buffer[length];
    int newestAt = 0;
};
