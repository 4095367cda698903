#pragma once

// Synthetic voices whose period is known exactly, and small measuring helpers, for the
// voice DSP tests. Periods are in samples; amplitudes are full scale.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace test_signals {

constexpr double pi = 3.14159265358979323846;

using Signal = std::vector<float>;

// Unit impulses every `period` samples (integer period), scaled by amplitude; the
// first impulse is at sample `offset`.
inline Signal pulseTrain(int period, std::size_t length, double amplitude = 0.5, int offset = 0)
{
    Signal s(length, 0.0f);
    for (std::size_t i = static_cast<std::size_t>(offset); i < length;
         i += static_cast<std::size_t>(period))
        s[i] = static_cast<float>(amplitude);
    return s;
}

inline Signal sine(double period, std::size_t length, double amplitude = 0.5, double phase = 0.0)
{
    Signal s(length);
    for (std::size_t i = 0; i < length; ++i)
        s[i] = static_cast<float>(amplitude * std::sin(2.0 * pi * i / period + phase));
    return s;
}

// A sinusoid whose period in samples at sample i is periodAt(i) (phase continuous).
template <typename PeriodFn>
Signal sineVoice(PeriodFn periodAt, std::size_t length, double amplitude = 0.5)
{
    Signal s(length);
    double phase = 0.0;   // cycles
    for (std::size_t i = 0; i < length; ++i) {
        s[i] = static_cast<float>(amplitude * std::sin(2.0 * pi * phase));
        phase += 1.0 / periodAt(i);
        phase -= std::floor(phase);
    }
    return s;
}

inline Signal silence(std::size_t length)
{
    return Signal(length, 0.0f);
}

// A Rosenberg glottal flow derivative (open quotient 0.4, closing 0.16 of the cycle)
// driven by a phase accumulator, through three formant resonators of an /a/ vowel
// (700, 1220, 2600 Hz at 44.1 kHz), normalised to `amplitude` peak.
// periodAt(i) gives the period in samples at sample i, so glides come for free.
template <typename PeriodFn>
Signal glottalVoice(PeriodFn periodAt, std::size_t length, double amplitude = 0.5,
                    double rate = 44100.0)
{
    std::vector<double> source(length);
    double phase = 0.0;   // cycles, 0..1
    for (std::size_t i = 0; i < length; ++i) {
        const double p = phase;
        double flowDerivative = 0.0;
        if (p < 0.4)
            flowDerivative = std::sin(pi * p / 0.4);                 // opening
        else if (p < 0.56)
            flowDerivative = -2.5 * std::sin(pi * (p - 0.4) / 0.32); // faster closing
        source[i] = flowDerivative;
        phase += 1.0 / periodAt(i);
        phase -= std::floor(phase);
    }
    static const double formant[3] = {700.0, 1220.0, 2600.0};     // Hz
    static const double bandwidth[3] = {130.0, 70.0, 160.0};      // Hz
    for (int f = 0; f < 3; ++f) {
        const double r = std::exp(-pi * bandwidth[f] / rate);
        const double a1 = -2.0 * r * std::cos(2.0 * pi * formant[f] / rate);
        const double a2 = r * r;
        double y1 = 0.0, y2 = 0.0;
        for (std::size_t i = 0; i < length; ++i) {
            const double y = source[i] * (1.0 + a1 + a2) - a1 * y1 - a2 * y2;
            y2 = y1;
            y1 = y;
            source[i] = y;
        }
    }
    double biggest = 0.0;
    for (double v : source)
        biggest = std::fmax(biggest, std::fabs(v));
    Signal s(length);
    for (std::size_t i = 0; i < length; ++i)
        s[i] = static_cast<float>(biggest > 0.0 ? source[i] * amplitude / biggest : 0.0);
    return s;
}

inline Signal glottalVowel(double period, std::size_t length, double amplitude = 0.5)
{
    return glottalVoice([period](std::size_t) { return period; }, length, amplitude);
}

// Period gliding linearly from `from` to `to` samples over the whole length.
inline Signal glottalGlide(double from, double to, std::size_t length, double amplitude = 0.5)
{
    return glottalVoice(
        [=](std::size_t i) { return from + (to - from) * static_cast<double>(i) / length; },
        length, amplitude);
}

inline Signal concat(Signal a, const Signal& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Runs a DSP object (anything with processBlock(float**, float**, int)) over a mono
// signal in blocks; returns the mono output.
template <typename Dsp>
Signal runMono(Dsp& dsp, const Signal& input, int block = 256)
{
    Signal out(input.size(), 0.0f);
    for (std::size_t at = 0; at < input.size(); at += static_cast<std::size_t>(block)) {
        const int n = static_cast<int>(std::min<std::size_t>(block, input.size() - at));
        float* in[2] = {const_cast<float*>(input.data() + at), nullptr};
        float* o[2] = {out.data() + at, nullptr};
        dsp.processBlock(in, o, n);
    }
    return out;
}

// Normalised squared difference of a stretch of signal with itself `lag` samples
// earlier: 0 for a signal periodic at lag, about 1 for unrelated samples.
inline double normalisedDifference(const Signal& s, std::size_t from, std::size_t to, int lag)
{
    double d = 0.0, e = 0.0;
    for (std::size_t i = from + static_cast<std::size_t>(lag); i < to; ++i) {
        const double a = s[i], b = s[i - static_cast<std::size_t>(lag)];
        d += (a - b) * (a - b);
        e += a * a + b * b;
    }
    return e > 0.0 ? d / e : 1.0;
}

// Amplitude of the component at `period` samples (a single DFT bin over [from, to),
// which should span whole periods).
inline double amplitudeAt(const Signal& s, std::size_t from, std::size_t to, double period)
{
    double re = 0.0, im = 0.0;
    for (std::size_t i = from; i < to; ++i) {
        const double w = 2.0 * pi * static_cast<double>(i - from) / period;
        re += s[i] * std::cos(w);
        im += s[i] * std::sin(w);
    }
    return 2.0 * std::sqrt(re * re + im * im) / static_cast<double>(to - from);
}

// Period of a stretch of signal by normalised squared difference, refined by a
// parabola through the best lag and its neighbours; searches minLag..maxLag.
inline double measurePeriod(const Signal& s, std::size_t from, std::size_t to, int minLag,
                            int maxLag)
{
    auto difference = [&](int lag) { return normalisedDifference(s, from, to, lag); };
    int best = minLag;
    double bestValue = difference(minLag);
    for (int lag = minLag + 1; lag <= maxLag; ++lag) {
        const double v = difference(lag);
        if (v < bestValue) {
            bestValue = v;
            best = lag;
        }
    }
    const double a = difference(best - 1), b = bestValue, c = difference(best + 1);
    const double curvature = a - 2.0 * b + c;
    return curvature > 0.0 ? best + 0.5 * (a - c) / curvature : best;
}

}  // namespace test_signals
