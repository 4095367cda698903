#pragma once
// Frozen copy of dsp/biquad_filter.h as it was when the reference was frozen, so that the
// equivalence test shares no production code with its oracle. Only the namespace
// (reference) and the include paths differ from that version.

#include <cstdint>

namespace reference {

// One second-order section in direct form I with the Audio EQ Cookbook low-pass and
// high-pass designs. Designing never clears the memories, so a running filter can be
// redesigned; the owner decides on which threads it is designed and run.
class biQuad_Filter {
public:
    enum Kind : int32_t { identity = 0, lowpass = 3, highpass = 4, explicitCoefficients = 10 };

    struct Coefficients {
        double b0, b1, b2, a0, a1, a2;
    };

    biQuad_Filter();
    virtual ~biQuad_Filter();

    void setRate(double rate);                 // Hz, must be > 0 (verify)
    double rate() const { return sampleRate; }

    bool setCoefficients(double b0, double b1, double b2, double a0, double a1, double a2);
    void setIdentity();
    void clear();
    bool setLowpass(double frequency, double q);   // Hz
    bool setHighpass(double frequency, double q);  // Hz

    // Copies kind, rate and coefficients of another filter; the memories stay.
    void copyCoefficients(const biQuad_Filter& other);

    double tick(double x);

    int32_t kind() const { return designKind; }
    Coefficients coefficients() const { return {b0, b1, b2, a0, a1, a2}; }

private:
    void design(double frequency, double q, bool high);

    int32_t designKind = identity;
    double sampleRate = 0.0;
    double x1 = 0.0, x2 = 0.0;
    double y1 = 0.0, y2 = 0.0;
    double b0 = 1.0, b1 = 0.0, b2 = 0.0;
    double a0 = 1.0, a1 = 0.0, a2 = 0.0;
};

}  // namespace reference
