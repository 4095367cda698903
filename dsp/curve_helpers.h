#pragma once

#include <cstdint>

// Exponential curve through (0, a), (0.5, b), (1, c) and its inverse, with the
// intermediate values rounded to single precision.
float expCurve(float a, float b, float c, float x);
float expCurveInverse(float a, float b, float c, float v);
// Rounding half away from zero.
int32_t roundToInt(float x);
double dbToLinear(double dB);
double linearToDb(double gain);
