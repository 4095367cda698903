#pragma once

#include <cmath>
#include <limits>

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

// A processed sample as the 32-bit float handed on (to the host or to a float work
// buffer): magnitudes below the smallest normal float (about 1.2e-38, some 760 dB below
// full scale) become 0, so no subnormal number leaves the DSP; decaying filter tails and
// quiet segments would otherwise produce them, and they are slow on x86 in every later
// stage. NaN is passed on unchanged (the callers guard it).
inline float toFloatSample(double x)
{
    const float f = static_cast<float>(x);
    return std::fabs(f) < std::numeric_limits<float>::min() ? 0.0f : f;
}
