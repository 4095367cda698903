#pragma once

// The pitch tracker's lock-window update in its scalar form: the definition that
// TrackerKernels::windowSumsBatch (voice/tracker_kernels.h) computes in vector
// registers, with the same operations per lag in the same order, so the same sums bit
// for bit.
//
// For lag L the window sums are energy = sum x[n]^2 over the window and
// cross = sum x[n] x[n - L]; each new sample x adds its terms and drops those of the
// sample L before it, whose lagged partner lies 2L back:
//   energy += x^2 - b^2,   cross += x a - a b,   a = x[-L], b = x[-2L].
// recent[j] is the sample j steps before x (recent[0] = x); twiceLagged[k] is the
// sample 2 (first + k) before x. Updates lags first .. first + lags - 1.
inline void updateWindowSums(const double* recent, const double* twiceLagged, int first,
                             int lags, double* energy, double* cross)
{
    const double x = recent[0];
    for (int k = 0; k < lags; ++k) {
        const double a = recent[first + k];
        const double b = twiceLagged[k];
        energy[k] += x * x - b * b;
        cross[k] += x * a - a * b;
    }
}

// A batch of count samples in windowSumsBatch's layout (recent[s] the sample s steps
// back, strided[s][j] the sample 2j before it), the oldest first.
inline void updateWindowSumsBatch(const double* recent, const double* const* strided, int count,
                                  int first, int lags, double* energy, double* cross)
{
    for (int s = count - 1; s >= 0; --s)
        updateWindowSums(recent + s, strided[s] + first, first, lags, energy, cross);
}
