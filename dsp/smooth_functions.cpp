#include "dsp/smooth_functions.h"

#include "dsp/verify.h"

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

    // One pass per element: the oldest vector leaves the running sum (once the ring is
    // full), the new one enters it and the ring, and the mean replaces it; per element the
    // same operations in the same order as pass after pass.
    double* slot = history[writeSlot];
    const bool full = filled == historyLength;
    const double weight = 1.0 / (full ? filled : filled + 1);
    if (full) {
        for (int j = 0; j < n; ++j) {
            const double v = values[j];
            const double s = (sum[j] - slot[j]) + v;
            slot[j] = v;
            sum[j] = s;
            values[j] = s * weight;
        }
    } else {
        for (int j = 0; j < n; ++j) {
            const double v = values[j];
            const double s = sum[j] + v;
            slot[j] = v;
            sum[j] = s;
            values[j] = s * weight;
        }
        ++filled;
    }

    if (++writeSlot == historyLength)
        writeSlot = 0;
}
