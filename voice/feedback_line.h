#pragma once

#include <algorithm>

// The recent past of recursive filters' outputs, for their feedback sums: for each of
// `lines` filters, the newest `reach` samples lie contiguous behind the newest one, so
// that each sum is one dot product with a run of them. Each line is a buffer of `length`
// samples filled front to back; once full, its newest reach - 1 samples move to the
// front and filling goes on behind them (a copy every length - reach samples instead of
// a second write of every sample, as a mirrored ring of the same reach would take, in a
// few kilobytes). The lines are pushed together and share their position.
//
// Threads: the owner's (the audio thread; clear also while audio is stopped).
template <int lines, int reach, int length = 1024>
class FeedbackLines {
    static_assert(lines >= 1 && reach >= 1 && length > 2 * reach, "room to fill between moves");

public:
    FeedbackLines() { clear(); }

    // All samples 0.
    void clear()
    {
        for (double* b : buffer)
            std::fill(b, b + length, 0.0);
        newestAt = reach - 1;
    }

    // newest(line)[-k] is the sample k steps back, k = 0 .. reach - 1 (0: the newest).
    const double* newest(int line) const { return buffer[line] + newestAt; }

    // The next sample of every line. Returns true when the lines moved to make room
    // (newest() then points elsewhere than one sample on).
    bool push(const double (&x)[lines])
    {
        bool moved = false;
        if (newestAt + 1 == length) {
            for (double* b : buffer)
                std::copy(b + length - (reach - 1), b + length, b);
            newestAt = reach - 2;
            moved = true;
        }
        ++newestAt;
        for (int l = 0; l < lines; ++l)
            buffer[l][newestAt] = x[l];
        return moved;
    }

private:
    double buffer[lines][length];
    int newestAt = 0;
};
