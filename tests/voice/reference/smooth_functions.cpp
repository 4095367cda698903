// Frozen copy of dsp/smooth_functions.cpp as it was when the reference was frozen, so
// that the equivalence test shares no production code with its oracle. Only the namespace
// (reference) and the include paths differ from that version.

#include "tests/voice/reference/smooth_functions.h"

#include "tests/voice/reference/verify.h"

namespace reference {

smooth_functions::smooth_functions(int historyLength_, int vectorCapacity_)
    : historyLength(historyLength_), vectorCapacity(vectorCapacity_)
{
    // A ring of no vectors would divide by zero and write past its end.
    verify(historyLength_ >= 1 && vectorCapacity_ >= 0);
    // Zeroed although the first call restarts anyway: nothing reads unset memory.
    sum = new double[vectorCapacity]();
    history = new double*[historyLength];
    for (int h = 0; h < historyLength; ++h)
        history[h] = new double[vectorCapacity]();
}

smooth_functions::~smooth_functions()
{
    for (int h = 0; h < historyLength; ++h)
        delete[] history[h];
    delete[] history;
    delete[] sum;
}

void smooth_functions::smooth(double* values, int n)
{
    verify(n <= vectorCapacity);
    if (restartPending || n != lastLength) {
        writeSlot = 0;
        filled = 0;
        lastLength = n;
        restartPending = false;
        for (int j = 0; j < n; ++j)
            sum[j] = 0.0;
    }

    double* slot = history[writeSlot];
    if (filled == historyLength) {
        for (int j = 0; j < n; ++j)
            sum[j] -= slot[j];   // the oldest vector leaves the running sum
    }
    for (int j = 0; j < n; ++j) {
        slot[j] = values[j];
        sum[j] += values[j];
    }
    if (filled < historyLength)
        ++filled;

    const double weight = 1.0 / filled;
    for (int j = 0; j < n; ++j)
        values[j] = sum[j] * weight;

    if (++writeSlot == historyLength)
        writeSlot = 0;
}

}  // namespace reference
