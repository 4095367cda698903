#pragma once

#include <cmath>

#include "dsp/biquad_filter.h"

// "Mutation": multiplies the shifted voice by a cosine at a multiple of its output
// fundamental, then removes what that puts at 0 Hz (ringing a voice at its own
// fundamental moves the fundamental's product to DC) with a 30 Hz high-pass.
// Audio thread, apart from design (control thread, audio stopped).
class RingModulator {
public:
    static constexpr double highpassCutoff = 30.0;   // Hz
    static constexpr double highpassQ = 0.707;

    // Designs the DC blocker for the processing rate (Hz, > 60); its memories stay.
    void design(double rate)
    {
        blocker.setRate(rate);
        blocker.setHighpass(highpassCutoff, highpassQ);
    }
    // The DC blocker's memories (the phase survives).
    void clear() { blocker.clear(); }

    // One sample y with ratio in multiples of the output fundamental of period tOut
    // samples (0: no period known). Ratio 0 returns y and leaves the phase alone (as
    // does a sample passed by not calling process after rest()); the first sample with
    // a ratio after one without starts the blocker from rest.
    double process(double y, double tOut, double ratio)
    {
        if (ratio == 0.0) {
            running = false;
            return y;
        }
        if (!running) {
            clear();
            running = true;
        }
        if (tOut != 0.0) {
            phase += 2.0 * ratio * designPi / tOut;
            if (phase > designTwoPi)
                phase -= designTwoPi;
        } else {
            phase *= decay;   // drift back towards cos 0 = 1
        }
        return blocker.tick(y * cosine(phase));
    }

    // What process does for a sample of ratio 0, without the sample: a caller that
    // passes a run of ratio-0 samples straight through calls it once for the run.
    void rest() { running = false; }

    double getPhase() const { return phase; }   // radians

    // cos x, within 3e-16 of the library's for |x| < 64 (the modulator's
    // phase stays within 0..2 pi plus one step), std::cos beyond: a reduction by
    // quarter turns (pi / 2 in two parts, so the remainder keeps its precision) and the
    // Taylor polynomials of cos and sin on [-pi/4, pi/4], whose first omitted terms stay
    // below 3e-18 and 5e-17 there. A fraction of the library call's cost.
    static double cosine(double x)
    {
        x = std::fabs(x);
        if (!(x < 64.0))
            return std::cos(x);   // also NaN and infinities
        constexpr double twoOverPi = 0.63661977236758134308;
        constexpr double halfPiHigh = 1.57079632673412561417;   // first 33 bits of pi / 2
        constexpr double halfPiLow = 6.07710050650619224932e-11;   // the rest
        const int q = static_cast<int>(x * twoOverPi + 0.5);
        const double r = (x - q * halfPiHigh) - q * halfPiLow;   // |r| <= pi / 4 (and a hair)
        const double r2 = r * r;
        double v;
        if (q & 1) {
            // sin r = r - r^3/3! + ... - r^15/15!
            v = r * (1.0 + r2 * (-1.0 / 6.0 + r2 * (1.0 / 120.0 + r2 * (-1.0 / 5040.0 + r2 * (1.0 / 362880.0 +
                r2 * (-1.0 / 39916800.0 + r2 * (1.0 / 6227020800.0 + r2 * (-1.0 / 1307674368000.0))))))));
        } else {
            // cos r = 1 - r^2/2! + ... + r^16/16!
            v = 1.0 + r2 * (-0.5 + r2 * (1.0 / 24.0 + r2 * (-1.0 / 720.0 + r2 * (1.0 / 40320.0 +
                r2 * (-1.0 / 3628800.0 + r2 * (1.0 / 479001600.0 + r2 * (-1.0 / 87178291200.0 +
                r2 * (1.0 / 20922789888000.0))))))));
        }
        // cos(r + q pi/2) for q = 0, 1, 2, 3 (mod 4): cos r, -sin r, -cos r, sin r.
        return ((q + 1) & 2) ? -v : v;
    }

private:
    // The design's own values of pi and two pi (they differ from M_PI in the tenth digit).
    static constexpr double designPi = 3.141592654;
    static constexpr double designTwoPi = 6.28318530852;
    static constexpr double decay = 0.999;   // phase decay per sample while no period is known

    double phase = 0.0;
    biQuad_Filter blocker;   // identity until designed
    bool running = false;   // the previous sample was modulated
};
