#pragma once

// Test access to Morph_DSPObject: drives the tract and post hooks directly with rings
// laid out like those of Track_DSPObject, so that a test chooses the held period of
// every sample instead of depending on the tracker.

#include <cmath>
#include <vector>

#include "voice/morph_dsp_object.h"

class MorphProbe : public Morph_DSPObject {
public:
    MorphProbe() : storage(4 * historyLength, 0.0)
    {
        input = storage.data() + historyLength;
        held = storage.data() + 3 * historyLength;
    }

    // Clears the object and the probe's own rings; the next sample lands at index 1, as
    // after a reset of the full chain.
    void restart()
    {
        reset();
        std::fill(storage.begin(), storage.end(), 0.0);
        n = 0;
    }

    // One sample through the tract hook with held period h (0 = none held now).
    double feed(double x, double h = 0.0)
    {
        if (++n == historyLength)
            n = 0;
        heldPeriod = h;
        writeRing(input, n, x);
        held[n] = h;   // stored once, like the held periods of Track_DSPObject
        return tractSample(input, held, n);
    }

    double post(double x) { return postSample(x); }

    int index() const { return n; }

private:
    std::vector<double> storage;
    double* input;
    double* held;
    int n = 0;
};

// Source-filter vowel: an impulse train of period T samples (fractional periods are
// placed to the nearest sample) through second-order resonators at the given formant
// frequencies and bandwidths (Hz). Gain normalised so that the peak stays near 0.5.
struct Formant {
    double frequency;   // Hz
    double bandwidth;   // Hz
};

inline std::vector<double> synthVowel(int samples, double period, double rate,
                                      const std::vector<Formant>& formants)
{
    std::vector<double> v(samples, 0.0);
    double next = 0.0;
    for (int t = 0; t < samples; ++t) {
        if (t >= next) {
            v[t] = 1.0;
            next += period;
        }
    }
    for (const Formant& f : formants) {
        const double r = std::exp(-M_PI * f.bandwidth / rate);
        const double c = 2.0 * r * std::cos(2.0 * M_PI * f.frequency / rate);
        double y1 = 0.0, y2 = 0.0;
        for (int t = 0; t < samples; ++t) {
            const double y = (1.0 - r) * v[t] + c * y1 - r * r * y2;
            y2 = y1;
            y1 = y;
            v[t] = y;
        }
    }
    double peak = 0.0;
    for (double x : v)
        peak = std::max(peak, std::fabs(x));
    if (peak > 0.0)
        for (double& x : v)
            x *= 0.5 / peak;
    return v;
}

// An /a/-like vowel: first resonance 700 Hz.
inline std::vector<Formant> openVowel()
{
    return {{700.0, 90.0}, {1200.0, 110.0}, {2600.0, 160.0}};
}
