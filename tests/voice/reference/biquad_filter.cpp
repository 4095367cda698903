// Frozen copy of dsp/biquad_filter.cpp as it was when the reference was frozen, so that
// the equivalence test shares no production code with its oracle. Only the namespace
// (reference) and the include paths differ from that version.

#include "tests/voice/reference/biquad_filter.h"

#include <cmath>

#include "tests/voice/reference/verify.h"

namespace reference {

namespace {
// The design's own value of two pi; it differs from 2 * M_PI from the tenth significant
// digit on, and the designs are specified with this one.
constexpr double designTwoPi = 6.28318530852;
}  // namespace

biQuad_Filter::biQuad_Filter()
{
    setIdentity();
    clear();
}

biQuad_Filter::~biQuad_Filter() = default;

void biQuad_Filter::setRate(double rate)
{
    verify(rate > 0.0);
    sampleRate = rate;
}

bool biQuad_Filter::setCoefficients(double nb0, double nb1, double nb2, double na0,
                                    double na1, double na2)
{
    // The kind is set before the check, so a failed call still leaves kind 10.
    designKind = explicitCoefficients;
    verify(na0 != 0.0);
    b0 = nb0 / na0;
    b1 = nb1 / na0;
    b2 = nb2 / na0;
    a1 = na1 / na0;
    a2 = na2 / na0;
    a0 = 1.0;
    return true;
}

void biQuad_Filter::setIdentity()
{
    setCoefficients(1.0, 0.0, 0.0, 1.0, 0.0, 0.0);
    designKind = identity;
}

void biQuad_Filter::clear()
{
    x1 = x2 = y1 = y2 = 0.0;
}

void biQuad_Filter::design(double frequency, double q, bool high)
{
    // One check for all preconditions; a NaN in any of them fails it.
    verify(sampleRate > 0.0 && frequency > 0.0 && frequency < sampleRate * 0.5 && q > 0.0);
    const double omega = frequency * designTwoPi / sampleRate;
    const double c = std::cos(omega);
    const double s = std::sin(omega);
    const double alpha = s / (q + q);
    if (high)
        setCoefficients((1.0 + c) * 0.5, -(1.0 + c), (1.0 + c) * 0.5, 1.0 + alpha, c * -2.0,
                        1.0 - alpha);
    else
        setCoefficients((1.0 - c) * 0.5, 1.0 - c, (1.0 - c) * 0.5, 1.0 + alpha, c * -2.0,
                        1.0 - alpha);
}

bool biQuad_Filter::setLowpass(double frequency, double q)
{
    design(frequency, q, false);
    designKind = lowpass;
    return true;
}

bool biQuad_Filter::setHighpass(double frequency, double q)
{
    design(frequency, q, true);
    designKind = highpass;
    return true;
}

void biQuad_Filter::copyCoefficients(const biQuad_Filter& other)
{
    designKind = other.designKind;
    sampleRate = other.sampleRate;
    b0 = other.b0;
    b1 = other.b1;
    b2 = other.b2;
    a0 = other.a0;
    a1 = other.a1;
    a2 = other.a2;
}

double biQuad_Filter::tick(double x)
{
    // Direct form I in this evaluation order; a0 is 1 and not read.
    const double y = (((b0 * x + b1 * x1) + b2 * x2) - a1 * y1) - a2 * y2;
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
    return y;
}

}  // namespace reference
