#include "dsp/glottal.h"

#include <cmath>

#include "dsp/prediction_kernels.h"

namespace {
struct StyleRow {
    const char* name;
    double pulseLength8k;   // samples per pulse at 8000 Hz
    double riseExponent;
    double fallExponent;
    double fourthValue;
};

// Styles 0 and 1 are not pulse models (no filter, fixed pre-emphasis); their values are
// reachable only through the accessors.
const StyleRow styleTable[glottal::styles] = {
    {"bypass", 0, 0.5, 0.5, 9},
    {"1-Z", 0, 0.5, 0.5, 2},
    {"medium", 32, 1.388, 0.924, 0},
    {"intense", 15, 2.045, 1.946, -10},
    {"loud", 30, 2.236, 1.1, -2},
    {"soft", 50, 2.095, 1.876, -6},
    {"fast", 34, 1.336, 1.07, -4},
    {"slow", 37, 1.734, 1.049, 0},
    {"50% task", 34, 1.609, 1.028, -2},
    {"70% task", 35, 1.749, 1.098, -3},
    {"Lombard", 30, 1.716, 1.131, -3},
    {"question", 34, 1.665, 0.968, 2},
    {"clear", 35, 1.813, 1.127, -2},
};

constexpr int predictorOrder = 4;
constexpr double preEmphasis = 0.95;     // style 1: 1 - 0.95 z^-1
constexpr double zeroLagLift = 1.001;    // 0.1 % on R[0] keeps the recursion well inside |k| < 1

// Out-of-range style indices read no table memory: they behave as an empty row.
const StyleRow* row(int16_t style)
{
    if (style < 0 || style >= glottal::styles)
        return nullptr;
    return &styleTable[style];
}
}  // namespace

glottal::glottal() = default;
glottal::~glottal() = default;

void glottal::setRate(double rate)
{
    sampleRate = rate;
}

int16_t glottal::styleCount()
{
    return styles;
}

const char* glottal::styleName(int16_t style)
{
    const StyleRow* r = row(style);
    return r ? r->name : "";
}

double glottal::pulseLength8k(int16_t style) const
{
    const StyleRow* r = row(style);
    return r ? r->pulseLength8k : 0.0;
}

double glottal::riseExponent(int16_t style)
{
    const StyleRow* r = row(style);
    return r ? r->riseExponent : 0.0;
}

double glottal::fallExponent(int16_t style)
{
    const StyleRow* r = row(style);
    return r ? r->fallExponent : 0.0;
}

double glottal::fourthValue(int16_t style)
{
    const StyleRow* r = row(style);
    return r ? r->fourthValue : 0.0;
}

double glottal::longestPulse() const
{
    double longest = styleTable[0].pulseLength8k;
    for (int s = 1; s < styles; ++s)
        if (styleTable[s].pulseLength8k > longest)
            longest = styleTable[s].pulseLength8k;
    return longest;
}

double glottal::pulseLengthRatio(int16_t style)
{
    if (style < 2)
        return 1.0;
    return pulseLength8k(style) / longestPulse();
}

double glottal::pulseShape(double rise, double fall, double t)
{
    return std::pow(t, rise) * std::pow(1.0 - t, fall);
}

double glottal::pulseSlope(double rise, double fall, double t)
{
    return std::pow(t, rise - 1.0) * std::pow(1.0 - t, fall - 1.0) *
           (rise * (1.0 - t) - fall * t);
}

const double* glottal::sourceAnalysisFilter(int style, double lengthScale, double rise,
                                            double fall, int16_t* count)
{
    return design(style, lengthScale, rise, fall, count, analysisPulse, analysisSlope,
                  &analysisLength);
}

const double* glottal::sourceSynthesisFilter(int style, double lengthScale, double rise,
                                             double fall, int16_t* count)
{
    return design(style, lengthScale, rise, fall, count, synthesisPulse, synthesisSlope,
                  &synthesisLength);
}

const double* glottal::design(int style, double lengthScale, double rise, double fall,
                              int16_t* count, double* pulse, double* slope, int16_t* length)
{
    *length = 0;
    if (style == 0) {
        *count = 0;
        return nullptr;
    }
    if (style == 1) {
        *count = 1;
        coefficients[0] = preEmphasis;
        return coefficients;
    }

    // Samples per pulse at this rate. Above maxPulse (style 2 at host rates above
    // 150 kHz) the pulse is capped rather than refused, so 176.4 and 192 kHz keep a
    // source filter: the fit then sees a pulse of 600 samples, whose shape is the same
    // and whose 4-tap predictor differs only as the sampling grid does. A non-finite or
    // non-positive length (bad rate or scale) gives an empty pulse and so no filter.
    const double exactLength = std::trunc((sampleRate / referenceRate) * lengthScale *
                                          longestPulse());
    int n = 0;
    if (exactLength > maxPulse)
        n = maxPulse;
    else if (exactLength > 0.0)
        n = static_cast<int>(exactLength);
    *length = static_cast<int16_t>(n);

    for (int i = 0; i < n; ++i) {
        const double t = static_cast<double>(i + 1) / static_cast<double>(n + 1);
        pulse[i] = pulseShape(rise, fall, t);
        slope[i] = pulseSlope(rise, fall, t);
    }
    for (int i = 0; i < n; ++i)
        pulse[n + i] = slope[n + i] = 0.0;

    double r[predictorOrder + 1];
    for (int lag = 0; lag <= predictorOrder; ++lag) {
        double acc = 0.0;
        for (int j = 0; j + lag < n; ++j)
            acc += slope[j + lag] * slope[j];
        r[lag] = acc;
    }
    r[0] *= zeroLagLift;

    double k[predictorOrder];
    const int status = levinsonDurbin(predictorOrder, r, coefficients, k);
    *count = status == 0 ? static_cast<int16_t>(predictorOrder) : static_cast<int16_t>(0);
    return coefficients;
}
