#pragma once

// The sung test vowel of the demo, made by a deterministic source-filter synthesiser:
// Rosenberg glottal pulses at a gliding pitch with a little vibrato, differentiated (lip
// radiation), through a cascade of four formant resonators whose frequencies move through
// the vowels /a/ -> /i/ -> /u/ -> /a/, plus a trace of breath noise from a fixed-seed
// generator. tm-voice-generator writes it as a file; the voice tests synthesise it
// directly, sample for sample the same.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace voice_generator {

constexpr double kPi = 3.14159265358979323846;
constexpr double kOpenFraction = 0.40;      // of the period: glottis opening
constexpr double kClosingFraction = 0.16;   // of the period: glottis closing
constexpr double kVibratoHz = 5.5;
constexpr double kVibratoDepth = 0.012;     // relative pitch deviation
constexpr double kBreathLevel = 0.02;       // relative to the pulse amplitude
constexpr double kFadeSeconds = 0.05;
constexpr double kPeakLevel = 0.7;          // about -3 dBFS
constexpr int kFormants = 4;

struct Vowel {
    double freq[kFormants];    // Hz
    double band[kFormants];    // bandwidth, Hz
};
// Average adult formants of the vowels.
const Vowel kVowels[] = {
    {{730, 1090, 2440, 3400}, {90, 110, 170, 250}},   // a
    {{270, 2290, 3010, 3500}, {60, 100, 170, 250}},   // i
    {{300, 870, 2240, 3400}, {60, 90, 170, 250}},     // u
    {{730, 1090, 2440, 3400}, {90, 110, 170, 250}},   // a
};
constexpr int kVowelCount = sizeof kVowels / sizeof kVowels[0];

// Two-pole resonator with unit gain at 0 Hz (as in classic formant synthesisers).
struct Resonator {
    double y1 = 0, y2 = 0;
    double run(double x, double freq, double band, double rate)
    {
        const double r = std::exp(-kPi * band / rate);
        const double b = 2 * r * std::cos(2 * kPi * freq / rate);
        const double c = -r * r;
        const double a = 1 - b - c;
        const double y = a * x + b * y1 + c * y2;
        y2 = y1;
        y1 = y;
        return y;
    }
};

// Rosenberg glottal flow over one period, phase 0..1.
inline double glottalFlow(double phase)
{
    if (phase < kOpenFraction)
        return 0.5 * (1 - std::cos(kPi * phase / kOpenFraction));
    if (phase < kOpenFraction + kClosingFraction)
        return std::cos(0.5 * kPi * (phase - kOpenFraction) / kClosingFraction);
    return 0.0;
}

// The voice at `rate` Hz for `seconds`, pitch gliding from `from` to `to` Hz, peak
// kPeakLevel full scale (before any quantisation).
inline std::vector<double> sungGlide(double rate, double seconds, double from, double to)
{
    const size_t frames = static_cast<size_t>(seconds * rate);
    std::vector<double> y(frames);
    Resonator formant[kFormants];
    double phase = 0, lastFlow = 0;
    uint32_t noise = 12345;   // fixed seed: the same file on every run
    for (size_t n = 0; n < frames; ++n) {
        const double t = n / rate, u = t / seconds;   // u: position 0..1
        const double f0 = from * std::pow(to / from, u) * (1 + kVibratoDepth * std::sin(2 * kPi * kVibratoHz * t));
        phase += f0 / rate;
        phase -= std::floor(phase);
        const double flow = glottalFlow(phase);
        noise = noise * 1664525u + 1013904223u;
        const double breath = kBreathLevel * (static_cast<double>(noise >> 8) / 8388608.0 - 1.0) * flow;
        double x = (flow - lastFlow) + breath;   // radiation: the derivative of the flow
        lastFlow = flow;

        // Formants move smoothly from vowel to vowel.
        const double pos = u * (kVowelCount - 1);
        const int k = std::min(static_cast<int>(pos), kVowelCount - 2);
        const double w = 0.5 - 0.5 * std::cos(kPi * (pos - k));
        for (int i = 0; i < kFormants; ++i) {
            const double f = (1 - w) * kVowels[k].freq[i] + w * kVowels[k + 1].freq[i];
            const double b = (1 - w) * kVowels[k].band[i] + w * kVowels[k + 1].band[i];
            x = formant[i].run(x, f, b, rate);
        }
        const double fade = std::fmin(1.0, std::fmin(t, seconds - t) / kFadeSeconds);
        y[n] = x * std::fmax(fade, 0.0);
    }
    double peak = 0;
    for (double v : y)
        peak = std::fmax(peak, std::fabs(v));
    if (peak > 0)
        for (double& v : y)
            v *= kPeakLevel / peak;
    return y;
}

}  // namespace voice_generator
