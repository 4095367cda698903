// The optimised voice objects against the frozen pre-optimisation copy in
// tests/voice/reference: same input, same settings, same host rate and blocks.
//
// The tracker's arithmetic is unchanged (the window sums are only vectorised across
// lags, each lag adding in its old order), so the tracked periods must agree exactly:
// any difference there would be a different decision, not rounding. The frame
// correlation and the whitening and resynthesis sums add their products in another
// order, which moves each sum by a few units in the last place (about 1e-16 relative);
// through the linear-prediction recursion and the recursive filters that stays many
// orders of magnitude below outputTolerance.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "dsp/downsample_dsp.h"
#include "tests/voice/reference/downsample_dsp.h"
#include "tests/voice/reference/morph_dsp_object.h"
#include "tests/voice/test_signals.h"
#include "voice/morph_dsp_object.h"

namespace {

using test_signals::Signal;

// Full scale. A 24-bit sample step is 1.2e-7; reordered double sums leave the output
// near 1e-12 of full scale, so 1e-7 catches any real change of behaviour (a wrong tap,
// a missed coefficient step, a different decision) while tolerating rounding.
constexpr double outputTolerance = 1e-7;

struct Settings {
    const char* name;
    double hostRate;            // Hz
    double semitones;
    float length, width;        // throat factors
    float mutation, mixPercent; // "Mutation", "Mutant Mix" (percent wet)
    bool reverse;
    bool stereo;
    int block;                  // host frames per call; odd on purpose
};

const Settings cases[] = {
    {"defaults 44.1 kHz", 44100.0, 0.0, 1.0f, 1.0f, 0.0f, 100.0f, false, false, 512},
    {"shift +4", 44100.0, 4.0, 1.0f, 1.0f, 0.0f, 100.0f, false, false, 333},
    {"shift -5, long throat", 48000.0, -5.0, 2.0f, 1.3f, 0.0f, 100.0f, false, false, 97},
    {"all features", 44100.0, 7.0, 1.5f, 0.8f, 8.0f, 50.0f, true, true, 256},
    {"96 kHz, short throat", 96000.0, 4.0, 0.5f, 1.0f, 4.0f, 70.0f, false, true, 511},
    {"192 kHz", 192000.0, 4.0, 1.0f, 1.0f, 0.0f, 100.0f, false, false, 1000},
};

// The source filters the effect takes from the glottal model have a few taps each.
const double analysisTaps[] = {0.62, -0.11};
const double synthesisTaps[] = {0.45, -0.2, 0.05};

template <typename Morph>
void configure(Morph& m, const Settings& s)
{
    m.setHostRate(s.hostRate);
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

// Voiced glides and steady vowels (lock, window moves, held frames), a silent gap
// (loss, hold, acquisition from empty sums) and a noise burst (unvoiced frames).
Signal voiceAt(double hostRate, std::size_t length)
{
    const double scale = hostRate / 44100.0;
    Signal s = test_signals::glottalGlide(180.0 * scale, 260.0 * scale, length / 3);
    s = test_signals::concat(s, test_signals::silence(length / 12));
    Signal noise(length / 12);
    unsigned state = 12345u;
    for (float& v : noise) {
        state = state * 1103515245u + 12345u;
        v = static_cast<float>(((state >> 9) & 0xffff) / 65535.0 - 0.5) * 0.3f;
    }
    s = test_signals::concat(s, noise);
    s = test_signals::concat(s, test_signals::glottalVowel(140.0 * scale, length - s.size()));
    return s;
}

template <typename Morph>
std::vector<Signal> run(Morph& m, const Settings& s, const Signal& left, const Signal& right,
                        std::vector<double>* periods)
{
    std::vector<Signal> out(2, Signal(left.size(), 0.0f));
    for (std::size_t at = 0; at < left.size(); at += s.block) {
        const int frames = static_cast<int>(std::min<std::size_t>(s.block, left.size() - at));
        float* ins[2] = {const_cast<float*>(left.data() + at), const_cast<float*>(right.data() + at)};
        float* outs[2] = {out[0].data() + at, out[1].data() + at};
        m.processHostBlock(ins, outs, frames);
        periods->push_back(m.getHeldPeriod());
        periods->push_back(m.getLastPeriod());
    }
    return out;
}

class VoiceEquivalence : public ::testing::TestWithParam<Settings> {};

TEST_P(VoiceEquivalence, MatchesThePreOptimisationObjects)
{
    const Settings& s = GetParam();
    const std::size_t length = static_cast<std::size_t>(3.0 * s.hostRate);   // 3 s
    const Signal left = voiceAt(s.hostRate, length);
    Signal right = left;
    for (float& v : right)
        v *= 0.5f;

    reference::Morph_DSPObject before;
    Morph_DSPObject after;
    configure(before, s);
    configure(after, s);

    std::vector<double> periodsBefore, periodsAfter;
    const std::vector<Signal> expected = run(before, s, left, right, &periodsBefore);
    const std::vector<Signal> actual = run(after, s, left, right, &periodsAfter);

    // The test is only worth something if the voice was tracked and shifted.
    EXPECT_GT(*std::max_element(periodsBefore.begin(), periodsBefore.end()), 0.0);
    EXPECT_EQ(periodsBefore, periodsAfter) << "tracker decisions differ";

    for (int c = 0; c < (s.stereo ? 2 : 1); ++c) {
        double worst = 0.0;
        std::size_t where = 0;
        double energy = 0.0;
        for (std::size_t i = 0; i < length; ++i) {
            const double d = std::fabs(double(expected[c][i]) - double(actual[c][i]));
            energy += double(expected[c][i]) * expected[c][i];
            if (!(d <= worst)) {
                worst = d;
                where = i;
            }
        }
        EXPECT_GT(energy, 1.0) << "channel " << c << " is silent";
        EXPECT_LE(worst, outputTolerance) << "channel " << c << " at sample " << where;
    }
}

// The oversampling frame alone, with a hook that passes its input on: the cascades run
// the same operations in the same order per sample as the frozen section-by-section
// form, so the output must be equal bit for bit, not merely close. Blocks shorter than
// the six sections and a long one, mono and stereo, both factors.
template <typename Base>
class CopyHook : public Base {
public:
    void setProcessRate(double) override {}
    void setProcessBlockSize(int) override {}
    void processBlock(float** inputs, float** outputs, int frames) override
    {
        for (int c = 0; c < (this->isStereoOutput() ? 2 : 1); ++c)
            std::copy(inputs[c], inputs[c] + frames, outputs[c]);
    }
};

TEST(FrameEquivalence, CascadesMatchTheSectionBySectionFormExactly)
{
    const int blocks[] = {1, 3, 5, 6, 7, 64, 1000};
    for (const double rate : {96000.0, 192000.0}) {
        for (const bool stereo : {false, true}) {
            CopyHook<reference::Downsample_DSP> before;
            CopyHook<Downsample_DSP> after;
            before.setHostRate(rate);
            after.setHostRate(rate);
            before.setHostBlockSize(1000);
            after.setHostBlockSize(1000);
            before.setStereoInput(stereo);
            before.setStereoOutput(stereo);
            after.setStereoInput(stereo);
            after.setStereoOutput(stereo);

            std::size_t at = 0;
            double energy = 0.0;
            for (int round = 0; round < 3; ++round) {
                for (const int frames : blocks) {
                    std::vector<float> left(frames), right(frames);
                    for (int i = 0; i < frames; ++i, ++at) {
                        left[i] = static_cast<float>(0.6 * std::sin(0.0021 * at * at / 4000.0));
                        right[i] = static_cast<float>(0.3 * std::sin(0.05 * at));
                    }
                    std::vector<float> outBefore[2] = {std::vector<float>(frames),
                                                       std::vector<float>(frames)};
                    std::vector<float> outAfter[2] = {std::vector<float>(frames),
                                                      std::vector<float>(frames)};
                    float* ins[2] = {left.data(), right.data()};
                    float* ob[2] = {outBefore[0].data(), outBefore[1].data()};
                    float* oa[2] = {outAfter[0].data(), outAfter[1].data()};
                    before.processHostBlock(ins, ob, frames);
                    after.processHostBlock(ins, oa, frames);
                    for (int c = 0; c < (stereo ? 2 : 1); ++c) {
                        ASSERT_EQ(outBefore[c], outAfter[c])
                            << rate << " Hz, block " << frames << ", channel " << c;
                        for (const float v : outAfter[c])
                            energy += double(v) * v;
                    }
                }
            }
            // The low-passed sweeps came through (not two silent outputs): thousands of
            // samples of amplitude near 0.6 carry an energy far above 10.
            EXPECT_GT(energy, 10.0);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Settings, VoiceEquivalence, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<Settings>& param) {
                             std::string n = param.param.name;
                             for (char& ch : n)
                                 if (!std::isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return n;
                         });

}  // namespace
