#include "dsp/curve_helpers.h"

#include <cmath>
#include <limits>

namespace {
// Shape of the curve through (0, a), (0.5, b), (1, c): growth rate k and scale s, each
// rounded to single precision.
struct CurveShape {
    float k;
    float s;
};

CurveShape curveShape(float a, float b, float c)
{
    const float d1 = b - a;
    const float d2 = c - a;
    const float ratio = d2 / d1 - 1.0f;
    const float k = 2.0f * static_cast<float>(std::log(ratio));
    const float e = static_cast<float>(std::exp(k));
    const float s = d2 / (e - 1.0f);
    return {k, s};
}
}  // namespace

float expCurve(float a, float b, float c, float x)
{
    const CurveShape shape = curveShape(a, b, c);
    const float u = shape.k * x;
    // Only the named values are single precision; the final expression is rounded once.
    return static_cast<float>((std::exp(static_cast<double>(u)) - 1.0) * shape.s + a);
}

float expCurveInverse(float a, float b, float c, float v)
{
    const CurveShape shape = curveShape(a, b, c);
    const double ratio = (static_cast<double>(v) - a) / shape.s;
    return static_cast<float>(std::log(1.0 + ratio) / shape.k);
}

int32_t roundToInt(float x)
{
    // In double, so that x + 0.5 is exact for every float below 2^52.
    const double xd = x;
    const float rounded = static_cast<float>(xd > 0.0 ? std::floor(xd + 0.5)
                                                      : -std::floor(0.5 - xd));
    // Converting NaN or a value outside int32 is undefined behaviour: NaN gives 0 and
    // out-of-range values saturate. 2147483648 is the first float above INT32_MAX.
    if (std::isnan(rounded))
        return 0;
    if (rounded >= 2147483648.0f)
        return std::numeric_limits<int32_t>::max();
    if (rounded < -2147483648.0f)
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(rounded);
}

double dbToLinear(double dB)
{
    return std::pow(10.0, dB / 20.0);
}

double linearToDb(double gain)
{
    return 20.0 * std::log10(gain);
}
