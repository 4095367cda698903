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

    // Designs the DC blocker for the processing rate (Hz, > 60).
    void design(double rate)
    {
        highpass.setRate(rate);
        highpass.setHighpass(highpassCutoff, highpassQ);
    }
    // The DC blocker's memories (the phase survives).
    void clear() { highpass.clear(); }

    // One sample y with ratio in multiples of the output fundamental of period tOut
    // samples (0: no period known). Ratio 0 returns y and leaves the phase alone; the
    // first sample with a ratio after one without starts the blocker from rest.
    double process(double y, double tOut, double ratio)
    {
        if (ratio == 0.0) {
            running = false;
            return y;
        }
        if (!running) {
            highpass.clear();
            running = true;
        }
        if (tOut != 0.0) {
            phase += 2.0 * ratio * designPi / tOut;
            if (phase > designTwoPi)
                phase -= designTwoPi;
        } else {
            phase *= decay;   // drift back towards cos 0 = 1
        }
        return highpass.tick(y * std::cos(phase));
    }

    double getPhase() const { return phase; }   // radians

private:
    // The design's own values of pi and two pi (they differ from M_PI in the tenth digit).
    static constexpr double designPi = 3.141592654;
    static constexpr double designTwoPi = 6.28318530852;
    static constexpr double decay = 0.999;   // phase decay per sample while no period is known

    double phase = 0.0;
    biQuad_Filter highpass;
    bool running = false;   // the previous sample was modulated
};
