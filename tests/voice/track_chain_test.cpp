// Output chain of Track_DSPObject: dry path, clip, meter, bypass, channels, ring
// modulator, hostile input and allocation-free processing.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <new>
#include <vector>

#include "tests/common/counting_allocator.h"
#include "tests/voice/test_signals.h"
#include "voice/track_dsp_object.h"

using namespace test_signals;

namespace {

constexpr int second = 44100;   // samples at the default processing rate
constexpr float clipped = static_cast<float>(Track_DSPObject::clipLevel);

// Processes `in` (channel 0) and optionally `in1` (channel 1) in blocks of `block`;
// channel-1 output starts filled with `untouched`.
struct Stereo {
    Signal out0, out1;
};
constexpr float untouched = 7.0f;

Stereo runStereo(Track_DSPObject& t, const Signal& in0, const Signal& in1, int block = 64)
{
    Stereo r{Signal(in0.size(), 0.0f), Signal(in0.size(), untouched)};
    Signal scratch = in1;
    for (std::size_t at = 0; at < in0.size(); at += static_cast<std::size_t>(block)) {
        const int n = static_cast<int>(std::min<std::size_t>(block, in0.size() - at));
        float* ins[2] = {const_cast<float*>(in0.data() + at), scratch.data() + at};
        float* outs[2] = {r.out0.data() + at, r.out1.data() + at};
        t.processBlock(ins, outs, n);
    }
    return r;
}

}  // namespace

// All dry: the output is the input delayed by dryLatency + readerStartGap (readMargin
// + 10) at every ratio, the distance the reader starts behind the writer, while the
// wet path (shifting a locked voice) is mixed out completely.
TEST(Chain, DryOnlyIsTheInputDelayedLikeTheWetVoice)
{
    struct Case {
        double ratio;
        int dryLatency, delay;
    };
    const Signal in = glottalVowel(220, second);
    for (Case c : {Case{1.0, 110, 120}, Case{2.0, 210, 220}, Case{0.5, 60, 70}}) {
        Track_DSPObject t;
        t.setPitchRatio(c.ratio);
        t.setDryPercent(100.0f);
        EXPECT_EQ(t.getDryLatency(), c.dryLatency);
        EXPECT_EQ(t.getOutputDelay(), c.delay);
        const Signal out = runMono(t, in);
        EXPECT_FALSE(t.isAcquiring());
        for (std::size_t i = 0; i < in.size(); ++i) {
            const float expected = i >= static_cast<std::size_t>(c.delay) ? in[i - c.delay] : 0.0f;
            ASSERT_NEAR(out[i], expected, 1e-7) << "ratio " << c.ratio << " sample " << i;
        }
    }
}

// Unshifted, the wet and the dry voice are the same samples: any mix of the two is the
// input delayed by 120 samples, with no comb filter from a misaligned dry path.
TEST(Chain, UnshiftedWetAndDryLineUpAtEveryMix)
{
    const Signal in = glottalVowel(220, second / 2);
    for (float dry : {0.0f, 50.0f, 100.0f}) {
        Track_DSPObject t;
        t.setDryPercent(dry);
        const Signal out = runMono(t, in);
        for (std::size_t i = 120; i < in.size(); ++i)
            ASSERT_NEAR(out[i], in[i - 120], 1e-7) << "dry " << dry << " sample " << i;
    }
}

// Four times a 0.5 voice reaches 2.0: the output and the meter stop at exactly
// +-0.99999, and everything below the clip passes untouched.
TEST(Chain, ClipsToExactlyTheClipLevel)
{
    Track_DSPObject t;
    t.setDryPercent(100.0f);
    t.setGain(4.0);
    const Signal in = glottalVowel(220, second / 4);
    const Signal out = runMono(t, in);
    float highest = 0.0f, lowest = 0.0f;
    for (std::size_t i = 120; i < in.size(); ++i) {
        const double z = 4.0 * static_cast<double>(in[i - 120]);
        if (std::fabs(z) < 0.999) {
            ASSERT_NEAR(out[i], z, 1e-6);
        }
        highest = std::max(highest, out[i]);
        lowest = std::min(lowest, out[i]);
    }
    EXPECT_EQ(highest, clipped);
    EXPECT_EQ(lowest, -clipped);
    EXPECT_EQ(t.takePeak(), Track_DSPObject::clipLevel);
}

// With the wet path silenced (gain 0) the bypass crossfade shows alone: the dry share
// rises by 0.001 per sample to 1 over 1000 samples and falls back the same way; the
// meter reads 0 while bypassed.
TEST(Chain, BypassCrossfadesOver1000Samples)
{
    Track_DSPObject t;
    t.setGain(0.0);
    const Signal in = glottalVowel(220, 6000);
    auto dryAt = [&](std::size_t i) { return i >= 120 ? static_cast<double>(in[i - 120]) : 0.0; };
    Signal out(in.size());
    auto process = [&](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i) {
            float* ins[2] = {const_cast<float*>(&in[i]), nullptr};
            float* outs[2] = {&out[i], nullptr};
            t.processBlock(ins, outs, 1);
        }
    };
    process(0, 1000);
    t.setBypass(true);
    process(1000, 3000);
    EXPECT_EQ(t.takePeak(), 0.0);
    t.setBypass(false);
    process(3000, 6000);

    for (std::size_t i = 0; i < in.size(); ++i) {
        double share = 0.0;   // weight of the dry signal
        if (i >= 1000 && i < 3000)
            share = std::min((i - 999) * 0.001, 1.0);
        else if (i >= 3000)
            share = std::max(1.0 - (i - 2999) * 0.001, 0.0);
        ASSERT_NEAR(out[i], share * dryAt(i), 1e-7) << i;
    }
}

// takePeak restarts the meter: the next sample's level is the new peak even when it
// is far below the old one.
TEST(Chain, TakePeakRestartsTheMeter)
{
    Track_DSPObject t;
    t.setDryPercent(100.0f);
    const Signal in = concat(Signal(1000, 0.8f), Signal(1000, 0.1f));
    auto process = [&](std::size_t from, std::size_t to) {
        float out = 0.0f;
        for (std::size_t i = from; i < to; ++i) {
            float* ins[2] = {const_cast<float*>(&in[i]), nullptr};
            float* outs[2] = {&out, nullptr};
            t.processBlock(ins, outs, 1);
        }
    };
    process(0, 1120);   // the output reaches 0.8 from sample 120 to 1119
    EXPECT_NEAR(t.takePeak(), 0.8, 1e-6);
    process(1120, 1121);   // first output of the 0.1 stretch
    EXPECT_NEAR(t.takePeak(), 0.1, 1e-6);
    process(1121, 2000);
    EXPECT_NEAR(t.takePeak(), 0.1, 1e-6);
}

// Stereo input averages the two channels; stereo output copies channel 0 to channel 1,
// which is not written at all without the flag.
TEST(Chain, ChannelFlags)
{
    struct Case {
        bool stereoIn, stereoOut;
    };
    const Signal left = glottalVowel(220, 4000, 0.4);
    const Signal right = sine(97.0, 4000, 0.3);
    for (Case c : {Case{false, false}, Case{true, false}, Case{true, true}, Case{false, true}}) {
        Track_DSPObject t;
        t.setDryPercent(100.0f);
        t.setStereoInput(c.stereoIn);
        t.setStereoOutput(c.stereoOut);
        const Stereo r = runStereo(t, left, right);
        for (std::size_t i = 120; i < left.size(); ++i) {
            const double l = left[i - 120], rr = right[i - 120];
            const double expected = c.stereoIn ? (l + rr) * 0.5 : l;
            ASSERT_NEAR(r.out0[i], expected, 1e-7) << c.stereoIn << c.stereoOut << " " << i;
            ASSERT_EQ(r.out1[i], c.stereoOut ? r.out0[i] : untouched);
        }
    }
}

// Mutation 8 is a ring ratio of 1: a sine of period T multiplied by a cosine at its
// own (tracked) frequency is sin(wt) cos(wt + p) = (sin(2wt + p) - sin p) / 2, so the
// fundamental vanishes and half the amplitude moves to 2 f0. Over 40 periods the
// tracked period (within 0.05 sample of T) lets the modulator drift by under 0.06 rad,
// which leaves less than 0.03 of the amplitude at f0.
TEST(Chain, MutationOneRingModulatesAtTheFundamental)
{
    const double T = 220.0, amplitude = 0.5;
    const Signal in = sine(T, second, amplitude);
    const std::size_t to = in.size(), from = to - static_cast<std::size_t>(40 * T);
    for (float mutation : {0.0f, 8.0f}) {
        Track_DSPObject t;
        t.setMutation(mutation);
        const Signal out = runMono(t, in);
        ASSERT_FALSE(t.isAcquiring());
        const double fundamental = amplitudeAt(out, from, to, T);
        const double second_harmonic = amplitudeAt(out, from, to, T / 2.0);
        if (mutation == 0.0f) {
            EXPECT_NEAR(fundamental, amplitude, 0.01);
            EXPECT_LT(second_harmonic, 0.01);
        } else {
            EXPECT_LT(fundamental, 0.03 * amplitude);
            EXPECT_NEAR(second_harmonic, amplitude / 2.0, 0.01);
        }
    }
}

// The ring modulator's DC blocker (30 Hz high-pass, Q 0.707) starts from rest when
// the modulator is switched on and after a reset: memories left from earlier modulated
// samples would otherwise add a decaying step to the first outputs. Unshifted, the wet
// sample is the input 120 samples back, so the output is a fresh high-pass run on
// in[i - 120] * cos(ringPhase).
TEST(Chain, RingHighpassStartsFromRest)
{
    const Signal in = glottalVowel(220, second);
    Track_DSPObject t;
    float out = 0.0f;
    auto step = [&](std::size_t i) {
        float* ins[2] = {const_cast<float*>(&in[i]), nullptr};
        float* outs[2] = {&out, nullptr};
        t.processBlock(ins, outs, 1);
    };
    auto fresh = [] {
        biQuad_Filter f;
        f.setRate(44100.0);
        f.setHighpass(Track_DSPObject::ringHighpassCutoff, 0.707);
        return f;
    };
    t.setMutation(8.0f);
    std::size_t i = 0;
    for (; i < 20000; ++i)
        step(i);
    ASSERT_FALSE(t.isAcquiring());
    t.setMutation(0.0f);
    for (; i < 24000; ++i)
        step(i);

    t.setMutation(8.0f);
    biQuad_Filter expected = fresh();
    for (const std::size_t end = i + 200; i < end; ++i) {
        step(i);
        ASSERT_NEAR(out, expected.tick(in[i - 120] * std::cos(t.getRingPhase())), 1e-6) << i;
    }

    // After a reset the histories hold silence: so does the output.
    t.reset();
    for (const std::size_t end = i + 100; i < end; ++i) {
        step(i);
        ASSERT_NEAR(out, 0.0, 1e-9) << i;
    }
}

// The modulator's cosine is the library's within two units in the last place over every
// phase it meets (0 .. 2 pi plus a step of up to 2.5 rad, densely, and the quarter-turn
// boundaries where the reduction changes branch), and the library's own beyond.
TEST(Chain, RingCosineIsTheLibrarysCosine)
{
    const double halfPi = 1.5707963267948966;
    std::vector<double> xs = {0.0, -0.0, 1e-300, 100.0, -7.5, 1e6};
    for (int q = 1; q <= 6; ++q)
        for (double d : {-1e-12, 0.0, 1e-12})
            xs.push_back(q * halfPi + d);
    for (double x = 0.0; x < 9.0; x += 1.0 / 4096.0)
        xs.push_back(x);
    for (double x : xs)
        ASSERT_NEAR(RingModulator::cosine(x), std::cos(x), 3e-16) << x;
    EXPECT_TRUE(std::isnan(RingModulator::cosine(std::nan(""))));
    EXPECT_TRUE(std::isnan(RingModulator::cosine(std::numeric_limits<double>::infinity())));
}

// Host garbage (NaN, infinities, absurd levels) is guarded at the input: the output
// stays finite and within the clip, and within a second of the voice returning the
// tracker holds its period again and the octave shift is back.
TEST(Chain, RecoversFromHostileInput)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double garbage[] = {std::nan(""), inf, -inf, 1e30, -1e30, 3.0e38};
    Signal in = glottalVowel(220, second / 2);
    for (int i = 0; i < 2000; ++i)
        in.push_back(static_cast<float>(garbage[i % 6]));
    in = concat(in, glottalVowel(220, second));

    Track_DSPObject t;
    t.setPitchRatio(2.0);
    const Signal out = runMono(t, in, 97);
    for (std::size_t i = 0; i < out.size(); ++i) {
        ASSERT_TRUE(std::isfinite(out[i])) << i;
        ASSERT_LE(std::fabs(out[i]), clipped) << i;
    }
    EXPECT_FALSE(t.isAcquiring());
    EXPECT_NEAR(t.getPeriod(), 220.0, 0.05);
    const std::size_t to = out.size(), from = to - 8192;
    EXPECT_NEAR(measurePeriod(out, from, to, 77, 143), 110.0, 1.1);
    EXPECT_LT(normalisedDifference(out, from, to, 110), 0.05);
}

// The audio path allocates nothing: a second of shifting, modulating, bypass fades and
// scope publishing, in odd block sizes, with the counting operator new watching.
TEST(Chain, ProcessingAllocatesNothing)
{
    Track_DSPObject t;
    t.setPitchRatio(0.5);
    t.setMutation(3.0f);
    t.setDryPercent(30.0f);
    t.setStereoInput(true);
    t.setStereoOutput(true);
    const Signal in = glottalVowel(180, second);
    Signal out0(in.size()), out1(in.size());
    const long before = counting_allocator::count();
    std::size_t at = 0;
    for (int block = 1; at < in.size(); block = block % 600 + 37) {
        const int n = static_cast<int>(std::min<std::size_t>(block, in.size() - at));
        float* ins[2] = {const_cast<float*>(in.data() + at), const_cast<float*>(in.data() + at)};
        float* outs[2] = {out0.data() + at, out1.data() + at};
        t.setBypass((at / 5000) % 2 == 1);
        t.processBlock(ins, outs, n);
        at += static_cast<std::size_t>(n);
    }
    EXPECT_EQ(counting_allocator::count() - before, 0);
    // The counter does see allocations (so a zero above means something).
    const long probe = counting_allocator::count();
    delete new Track_DSPObject();
    EXPECT_GT(counting_allocator::count(), probe);
}

// Null buffers and empty blocks do nothing and do not disturb the state.
TEST(Chain, NullBuffersAndEmptyBlocksAreIgnored)
{
    Track_DSPObject t;
    float sample = 0.5f, out = 0.0f;
    float* ins[2] = {&sample, nullptr};
    float* outs[2] = {&out, nullptr};
    float* none[2] = {nullptr, nullptr};
    t.processBlock(nullptr, outs, 1);
    t.processBlock(ins, nullptr, 1);
    t.processBlock(none, outs, 1);
    t.processBlock(ins, none, 1);
    t.processBlock(ins, outs, 0);
    t.processBlock(ins, outs, -5);
    EXPECT_EQ(t.getWriteIndex(), 0);
    // Stereo flags with a missing channel 1 fall back to channel 0 alone.
    t.setStereoInput(true);
    t.setStereoOutput(true);
    t.processBlock(ins, outs, 1);
    EXPECT_EQ(t.getWriteIndex(), 1);
}

// The scope's traces come back newest first from the sample each was published at,
// single precision, the latest publication whole, and zeros past the capacity.
TEST(Chain, StrobeSnapshotIsTheLatestTracesNewestFirst)
{
    constexpr int capacity = StrobeBuffer::capacity;
    std::vector<double> input(2 * capacity);
    std::vector<float> output(2 * capacity);   // the outputs are held in single precision
    for (std::size_t i = 0; i < input.size(); ++i) {
        input[i] = 0.001 * static_cast<double>(i) + 1e-10;
        output[i] = static_cast<float>(-0.002 * static_cast<double>(i));
    }
    StrobeBuffer strobe;
    strobe.publish(input.data() + capacity + 10, output.data(), capacity + 10, 2 * capacity);
    strobe.publish(input.data() + capacity + 20, output.data(), capacity + 20, 2 * capacity);
    for (const int count : {capacity + 5, 7}) {
        std::vector<float> in(static_cast<std::size_t>(count), untouched),
            out(static_cast<std::size_t>(count), untouched);
        strobe.snapshot(in.data(), out.data(), count);
        for (int i = 0; i < count; ++i) {
            const std::size_t at = static_cast<std::size_t>(i);
            const std::size_t from = static_cast<std::size_t>(capacity + 20 - i);
            ASSERT_EQ(in[at], i < capacity ? static_cast<float>(input[from]) : 0.0f) << i;
            ASSERT_EQ(out[at], i < capacity ? output[from] : 0.0f) << i;
        }
    }
}

// The output trace read from a ring that wraps within it: newest first from the
// published index down to the ring's start, then on from the ring's end; the newest
// sample at either end of the ring.
TEST(Chain, StrobeOutputTraceWrapsAtTheRingStart)
{
    constexpr int capacity = StrobeBuffer::capacity;
    constexpr int ringLength = capacity + 300;
    std::vector<double> input(2 * capacity, 0.5);
    std::vector<float> output(ringLength);
    for (int i = 0; i < ringLength; ++i)
        output[static_cast<std::size_t>(i)] = static_cast<float>(i + 1);
    StrobeBuffer strobe;
    for (const int newest : {0, 7, capacity - 2, capacity - 1, ringLength - 1}) {
        strobe.publish(input.data() + capacity, output.data(), newest, ringLength);
        std::vector<float> out(capacity, untouched);
        strobe.snapshot(nullptr, out.data(), capacity);
        for (int i = 0; i < capacity; ++i) {
            const int from = (newest - i + ringLength) % ringLength;
            ASSERT_EQ(out[static_cast<std::size_t>(i)], static_cast<float>(from + 1))
                << "newest " << newest << ", sample " << i;
        }
    }
}
