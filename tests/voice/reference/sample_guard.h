#pragma once
// Frozen copy of dsp/sample_guard.h as it was when the reference was frozen, so that the
// equivalence test shares no production code with its oracle. Only the namespace
// (reference) and the include paths differ from that version.

#include <cmath>

namespace reference {

// Where host audio enters the DSP, a non-finite sample becomes 0 and a finite one is
// limited to +-inputSampleLimit. The limit is 60 dB above full scale: far above any
// real signal, yet small enough that squares summed over a whole 8048-sample history
// stay far from overflow in the recursive filters and running sums, and the rounding
// residue such a sample leaves in the tracker's running sums (about x^2 * 2^-53) stays
// orders of magnitude below its lock thresholds.
constexpr double inputSampleLimit = 1000.0;

inline double guardInputSample(double x)
{
    if (!std::isfinite(x))
        return 0.0;
    if (x > inputSampleLimit)
        return inputSampleLimit;
    if (x < -inputSampleLimit)
        return -inputSampleLimit;
    return x;
}

}  // namespace reference
