#pragma once

// The voice object against its frozen pre-optimisation copy (tests/voice/reference):
// the test voices, the settings, and one side-by-side run that measures how far the
// optimised output lies from the frozen one and whether the tracker took the same
// decision on every sample. Used by the equivalence test and by tm-equivalence, which
// prints the same figures for the bench's spoken voice.
//
// The rule: the tracked periods identical sample for sample (a decision that flips is a
// change of behaviour, not rounding), and the output of each channel within
// outputTolerance relative RMS of the frozen output (-100 dB): reordered sums and fused
// multiply-adds move the analysis by rounding only, which the recursive filters carry
// into the output far below that.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "tests/voice/reference/morph_dsp_object.h"
#include "tests/voice/test_signals.h"
#include "tools/voice_generator.h"
#include "voice/morph_dsp_object.h"

namespace equivalence {

using test_signals::Signal;

constexpr double outputTolerance = 1e-5;   // relative RMS, -100 dB

struct Settings {
    const char* name;
    double semitones;
    float length, width;        // throat factors
    float mutation, mixPercent; // "Mutation", "Mutant Mix" (percent wet)
    bool reverse;               // "Alienize"
    bool stereo;
    int block;                  // host frames per call; odd on purpose
};

// What the bench measures: Shift Pitch +4 alone, and every feature on (the right channel
// of the stereo run is the left at half level).
const Settings shiftFour{"shift +4", 4.0, 1.0f, 1.0f, 0.0f, 100.0f, false, false, 333};
const Settings allFeatures{"all features", 7.0, 1.5f, 0.8f, 8.0f, 50.0f, true, true, 256};

// The source filters the effect takes from the glottal model have a few taps each.
const double analysisTaps[] = {0.62, -0.11};
const double synthesisTaps[] = {0.45, -0.2, 0.05};

template <typename Morph>
void configure(Morph& m, double hostRate, const Settings& s)
{
    m.setHostRate(hostRate);
    m.setHostBlockSize(s.block);
    m.setStereoInput(s.stereo);
    m.setStereoOutput(s.stereo);
    m.setSourceAnalysisCoefficients(2, analysisTaps);
    m.setSourceSynthesisCoefficients(3, synthesisTaps);
    m.setPitchRatio(std::pow(2.0, s.semitones / 12.0));
    m.setThroatLength(s.length);
    m.setThroatWidth(s.width);
    m.setMutation(s.mutation);
    m.setDryPercent(100.0f - s.mixPercent);
    m.setReverse(s.reverse);
    m.setDialect(5.0f);
}

// Records the tracker's results of every processing sample as the tract hook sees them.
template <typename Morph>
class Recorder : public Morph {
public:
    std::vector<double> periods;   // period, held period, per processing sample

protected:
    double tractSample(const double* input, const double* heldPeriods, int index) override
    {
        periods.push_back(this->getPeriod());
        periods.push_back(heldPeriods[index]);
        return Morph::tractSample(input, heldPeriods, index);
    }
};

struct Result {
    double relativeRms[2] = {0.0, 0.0};   // per channel: RMS of the difference / RMS of the frozen output
    double energy[2] = {0.0, 0.0};        // sum of squares of the frozen output
    double worstRelativeRms = 0.0;
    bool periodsIdentical = false;
    std::size_t periodSamples = 0;        // processing samples compared
    std::size_t firstMismatch = 0;        // first differing sample (when not identical)
    double largestPeriod = 0.0;           // of the frozen run: 0 when nothing was tracked
};

template <typename Morph>
std::vector<Signal> runObject(Morph& m, const Settings& s, const Signal& left, const Signal& right)
{
    std::vector<Signal> out(2, Signal(left.size(), 0.0f));
    for (std::size_t at = 0; at < left.size(); at += static_cast<std::size_t>(s.block)) {
        const int frames = static_cast<int>(std::min<std::size_t>(s.block, left.size() - at));
        float* ins[2] = {const_cast<float*>(left.data() + at), const_cast<float*>(right.data() + at)};
        float* outs[2] = {out[0].data() + at, out[1].data() + at};
        m.processHostBlock(ins, outs, frames);
    }
    return out;
}

// The voice through both objects at a host rate; stereo settings feed the voice at half
// level to the right channel.
inline Result compare(const Signal& voice, double hostRate, const Settings& s)
{
    Signal right = voice;
    for (float& v : right)
        v *= 0.5f;

    auto before = std::make_unique<Recorder<reference::Morph_DSPObject>>();
    auto after = std::make_unique<Recorder<Morph_DSPObject>>();
    configure(*before, hostRate, s);
    configure(*after, hostRate, s);
    // Configuring runs the hook on no sample, but start both records empty regardless.
    before->periods.clear();
    after->periods.clear();
    before->periods.reserve(4 * voice.size());
    after->periods.reserve(4 * voice.size());

    const std::vector<Signal> expected = runObject(*before, s, voice, right);
    const std::vector<Signal> actual = runObject(*after, s, voice, right);

    Result r;
    const std::vector<double>& pb = before->periods;
    const std::vector<double>& pa = after->periods;
    r.periodSamples = pb.size() / 2;
    r.periodsIdentical = pb == pa;
    if (!r.periodsIdentical) {
        std::size_t i = 0;
        while (i < pb.size() && i < pa.size() && pb[i] == pa[i])
            ++i;
        r.firstMismatch = i / 2;
    }
    for (const double p : pb)
        r.largestPeriod = std::max(r.largestPeriod, p);

    for (int c = 0; c < (s.stereo ? 2 : 1); ++c) {
        double difference = 0.0, energy = 0.0;
        for (std::size_t i = 0; i < voice.size(); ++i) {
            const double d = double(actual[c][i]) - double(expected[c][i]);
            difference += d * d;
            energy += double(expected[c][i]) * expected[c][i];
        }
        r.energy[c] = energy;
        // A silent frozen output with any difference counts as infinitely far.
        r.relativeRms[c] = energy > 0.0 ? std::sqrt(difference / energy)
                                        : (difference > 0.0 ? HUGE_VAL : 0.0);
        if (!(r.relativeRms[c] <= r.worstRelativeRms))
            r.worstRelativeRms = r.relativeRms[c];
    }
    return r;
}

// ---- test voices --------------------------------------------------------------------

// 16-bit quantisation, as the voices reach the plug-in from a file.
inline Signal quantise16(const std::vector<double>& x)
{
    Signal s(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double code = std::round(std::fmax(-1.0, std::fmin(x[i], 32767.0 / 32768.0)) * 32768.0);
        s[i] = static_cast<float>(code / 32768.0);
    }
    return s;
}

// A sung /a/ whose period is `period44` samples at 44.1 kHz (the same pitch at every
// rate), formants placed for the rate.
inline Signal sungVowel(double period44, double rate, double seconds)
{
    const double period = period44 * rate / 44100.0;
    const std::size_t length = static_cast<std::size_t>(seconds * rate);
    return test_signals::glottalVoice([period](std::size_t) { return period; }, length, 0.5, rate);
}

// The demo's sung glide (160 -> 260 Hz through /a i u a/), as tm-voice-generator writes it.
inline Signal demoGlide(double rate, double seconds)
{
    return quantise16(voice_generator::sungGlide(rate, seconds, 160.0, 260.0));
}

// A deterministic stand-in for recorded speech, for tests that cannot run a speech
// synthesiser: phrases of four to seven syllables with falling intonation and an accent
// on some syllables, each syllable a voiced vowel (five vowel targets, formants gliding
// between them) after an onset that is nothing, a fricative (band-passed noise), a stop
// (a gap and a burst) or a voiced nasal murmur; pauses of a quarter second between
// phrases. The same utterance at every rate.
inline Signal speechLike(double rate, double seconds)
{
    constexpr double pi = test_signals::pi;
    struct Target {
        double freq[3];   // Hz
    };
    static const Target vowels[] = {
        {{730.0, 1090.0, 2440.0}}, {{270.0, 2290.0, 3010.0}}, {{300.0, 870.0, 2240.0}},
        {{530.0, 1840.0, 2480.0}}, {{570.0, 840.0, 2410.0}},
    };
    static const double bandwidth[3] = {90.0, 110.0, 170.0};
    enum Kind { pause, vowel, fricative, gap, burst, nasal };
    struct Segment {
        Kind kind;
        double seconds;
        double f0From, f0To;   // Hz
        int target;
    };

    std::uint32_t state = 2024u;
    auto next = [&state](double lo, double hi) {
        state = state * 1664525u + 1013904223u;
        return lo + (hi - lo) * static_cast<double>(state >> 8) / 16777216.0;
    };

    std::vector<Segment> plan;
    double total = 0.0;
    auto add = [&](const Segment& s) {
        plan.push_back(s);
        total += s.seconds;
    };
    while (total < seconds) {
        const int syllables = static_cast<int>(next(4.0, 8.0));
        const double start = next(125.0, 150.0), end = next(85.0, 100.0);   // declination
        for (int k = 0; k < syllables; ++k) {
            const double a = start + (end - start) * k / syllables;
            const double b = start + (end - start) * (k + 1) / syllables;
            const double accent = next(0.0, 1.0) < 0.3 ? next(10.0, 30.0) : 0.0;
            const int onset = static_cast<int>(next(0.0, 4.0));
            const int target = static_cast<int>(next(0.0, 5.0));
            if (onset == 1) {
                add({fricative, next(0.05, 0.1), a, a, target});
            } else if (onset == 2) {
                add({gap, next(0.02, 0.04), a, a, target});
                add({burst, 0.012, a, a, target});
            } else if (onset == 3) {
                add({nasal, next(0.04, 0.07), a, a, target});
            }
            add({vowel, next(0.11, 0.24), a + accent, b, target});
        }
        add({pause, 0.25, end, end, 0});
    }

    const std::size_t length = static_cast<std::size_t>(seconds * rate);
    std::vector<double> y(length, 0.0);
    double formant[3] = {vowels[0].freq[0], vowels[0].freq[1], vowels[0].freq[2]};
    double y1[3] = {0.0, 0.0, 0.0}, y2[3] = {0.0, 0.0, 0.0};
    double noiseY1 = 0.0, noiseY2 = 0.0;
    double phase = 0.0, lastFlow = 0.0, f0 = 120.0, voicing = 0.0, hiss = 0.0;
    const double glide = 1.0 - std::exp(-1.0 / (0.015 * rate));   // 15 ms formant moves
    const double ramp = 1.0 - std::exp(-1.0 / (0.008 * rate));    // 8 ms onsets and offsets
    std::size_t n = 0;
    for (const Segment& seg : plan) {
        const std::size_t count = static_cast<std::size_t>(seg.seconds * rate);
        for (std::size_t i = 0; i < count && n < length; ++i, ++n) {
            const double u = static_cast<double>(i) / count;
            const bool voiced = seg.kind == vowel || seg.kind == nasal;
            voicing += ramp * ((seg.kind == vowel ? 1.0 : seg.kind == nasal ? 0.25 : 0.0) - voicing);
            hiss += ramp * ((seg.kind == fricative ? 0.3 : seg.kind == burst ? 0.8 : 0.0) - hiss);
            if (voiced)
                f0 = seg.f0From + (seg.f0To - seg.f0From) * u;
            for (int f = 0; f < 3; ++f) {
                const double aim = seg.kind == nasal ? (f == 0 ? 250.0 : vowels[seg.target].freq[f])
                                                     : vowels[seg.target].freq[f];
                formant[f] += glide * (aim - formant[f]);
            }

            phase += f0 / rate;
            phase -= std::floor(phase);
            const double flow = voice_generator::glottalFlow(phase);
            double x = (flow - lastFlow) * voicing;
            lastFlow = flow;
            for (int f = 0; f < 3; ++f) {
                const double r = std::exp(-pi * bandwidth[f] / rate);
                const double b = 2.0 * r * std::cos(2.0 * pi * formant[f] / rate);
                const double c = -r * r;
                const double v = (1.0 - b - c) * x + b * y1[f] + c * y2[f];
                y2[f] = y1[f];
                y1[f] = v;
                x = v;
            }
            // Fricatives and bursts: noise through one broad resonance near 4.5 kHz.
            const double r = std::exp(-pi * 2000.0 / rate);
            const double b = 2.0 * r * std::cos(2.0 * pi * 4500.0 / rate);
            const double c = -r * r;
            const double noise = (next(0.0, 1.0) - 0.5) * hiss;
            const double v = (1.0 - r) * noise + b * noiseY1 + c * noiseY2;
            noiseY2 = noiseY1;
            noiseY1 = v;
            y[n] = x + v;
        }
    }
    double peak = 0.0;
    for (const double v : y)
        peak = std::fmax(peak, std::fabs(v));
    for (double& v : y)
        v *= peak > 0.0 ? 0.5 / peak : 0.0;
    return quantise16(y);
}

}  // namespace equivalence
