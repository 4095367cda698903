#pragma once
// Frozen copy of dsp/smooth_functions.h as it was when the reference was frozen, so that
// the equivalence test shares no production code with its oracle. Only the namespace
// (reference) and the include paths differ from that version.

#include <cstdint>

namespace reference {

// Replaces each new vector by the mean of the last H vectors (a running sum over a
// ring). Used on the audio thread only; allocates at construction only.
class smooth_functions {
public:
    smooth_functions(int historyLength, int vectorCapacity);
    virtual ~smooth_functions();
    smooth_functions(const smooth_functions&) = delete;
    smooth_functions& operator=(const smooth_functions&) = delete;

    // Adds values[0..n-1] as the newest vector and overwrites them with the mean.
    // n must not exceed the capacity (verify).
    void smooth(double* values, int n);
    // The next smooth() starts a new average.
    void restart() { restartPending = true; }

    int count() const { return filled; }

private:
    int32_t historyLength;
    int32_t vectorCapacity;
    double* sum;
    double** history;
    int32_t lastLength = 0;
    int32_t writeSlot = 0;
    int32_t filled = 0;
    bool restartPending = true;
};

}  // namespace reference
