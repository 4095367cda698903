// The optimised voice objects against the frozen pre-optimisation copy in
// tests/voice/reference (equivalence_run.h): same input, same settings, same host rate
// and blocks. The tracked period and held period must agree on every processing sample
// (a tracker decision that flips is a change of behaviour, not rounding); the output of
// each channel must lie within -100 dB relative RMS of the frozen one (the frame
// correlation, the recursions and the filter sums add in another order and with fused
// multiply-adds, which moves the output by rounding only).
//
// The test voices: sung vowels of periods 100, 220 and 370 samples (at 44.1 kHz, the
// same pitch at other rates), the demo's sung glide, and a deterministic stand-in for
// the bench's synthesised speech (a speech synthesiser is not available where the tests
// run, e.g. under Wine; tm-equivalence measures the bench's own spoken voice), at every
// rate class the frame meets: processing at the host rate (44.1, 48 kHz) and
// oversampled by two and four (96, 192 kHz). Beside them a mixed voice with silence and
// noise (loss of lock, hold, acquisition from empty sums) under more settings.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "dsp/downsample_dsp.h"
#include "tests/voice/equivalence_run.h"
#include "tests/voice/reference/downsample_dsp.h"

namespace {

using equivalence::Settings;
using test_signals::Signal;

// Checks one side-by-side run against the rule; `what` names the case in failures.
void expectEquivalent(const Signal& voice, double hostRate, const Settings& s,
                      const std::string& what)
{
    const equivalence::Result r = equivalence::compare(voice, hostRate, s);
    // The test is only worth something if the voice was tracked and shifted.
    EXPECT_GT(r.largestPeriod, 0.0) << what << ": nothing was tracked";
    EXPECT_TRUE(r.periodsIdentical)
        << what << ": tracker decisions differ from processing sample " << r.firstMismatch
        << " of " << r.periodSamples;
    for (int c = 0; c < (s.stereo ? 2 : 1); ++c) {
        EXPECT_GT(r.energy[c], 1.0) << what << ": channel " << c << " is silent";
        EXPECT_LE(r.relativeRms[c], equivalence::outputTolerance)
            << what << ": channel " << c << " relative RMS error";
    }
    std::printf("    %-40s worst relative RMS %.2e, periods identical: %s\n", what.c_str(),
                r.worstRelativeRms, r.periodsIdentical ? "yes" : "no");
}

struct Voice {
    const char* name;
    std::function<Signal(double rate, double seconds)> make;
};

const Voice voices[] = {
    {"vowel period 100", [](double rate, double t) { return equivalence::sungVowel(100.0, rate, t); }},
    {"vowel period 220", [](double rate, double t) { return equivalence::sungVowel(220.0, rate, t); }},
    {"vowel period 370", [](double rate, double t) { return equivalence::sungVowel(370.0, rate, t); }},
    {"demo glide", equivalence::demoGlide},
    {"speech stand-in", equivalence::speechLike},
};

const double rates[] = {44100.0, 48000.0, 96000.0, 192000.0};

class TestVoice : public ::testing::TestWithParam<Voice> {};

TEST_P(TestVoice, TracksIdenticallyAndStaysWithinTheToleranceAtEveryRate)
{
    const Voice& v = GetParam();
    for (const double rate : rates) {
        const Signal voice = v.make(rate, 2.5);
        for (const Settings* s : {&equivalence::shiftFour, &equivalence::allFeatures})
            expectEquivalent(voice, rate, *s,
                             std::string(v.name) + ", " + std::to_string(int(rate)) + " Hz, " + s->name);
    }
}

INSTANTIATE_TEST_SUITE_P(Voices, TestVoice, ::testing::ValuesIn(voices),
                         [](const ::testing::TestParamInfo<Voice>& param) {
                             std::string n = param.param.name;
                             for (char& ch : n)
                                 if (!std::isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return n;
                         });

struct MixedCase {
    Settings settings;
    double hostRate;   // Hz
};

const MixedCase mixedCases[] = {
    {{"defaults 44.1 kHz", 0.0, 1.0f, 1.0f, 0.0f, 100.0f, false, false, 512}, 44100.0},
    {{"shift +4", 4.0, 1.0f, 1.0f, 0.0f, 100.0f, false, false, 333}, 44100.0},
    {{"shift -5, long throat", -5.0, 2.0f, 1.3f, 0.0f, 100.0f, false, false, 97}, 48000.0},
    {{"all features", 7.0, 1.5f, 0.8f, 8.0f, 50.0f, true, true, 256}, 44100.0},
    {{"96 kHz, short throat", 4.0, 0.5f, 1.0f, 4.0f, 70.0f, false, true, 511}, 96000.0},
    {{"192 kHz", 4.0, 1.0f, 1.0f, 0.0f, 100.0f, false, false, 1000}, 192000.0},
};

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

class MixedVoice : public ::testing::TestWithParam<MixedCase> {};

TEST_P(MixedVoice, TracksIdenticallyAndStaysWithinTheTolerance)
{
    const MixedCase& m = GetParam();
    const std::size_t length = static_cast<std::size_t>(3.0 * m.hostRate);   // 3 s
    expectEquivalent(voiceAt(m.hostRate, length), m.hostRate, m.settings, m.settings.name);
}

INSTANTIATE_TEST_SUITE_P(Settings, MixedVoice, ::testing::ValuesIn(mixedCases),
                         [](const ::testing::TestParamInfo<MixedCase>& param) {
                             std::string n = param.param.settings.name;
                             for (char& ch : n)
                                 if (!std::isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return n;
                         });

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

}  // namespace
