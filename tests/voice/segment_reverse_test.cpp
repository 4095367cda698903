// The segment reverse's ring, stored in blocks that share an exponent: what it plays
// back against a plain double-precision model of the reverse, for signals that stress
// the storage (a loud click beside near-silence, tiny and non-finite values, peaks that
// round up to the next octave), with segments that cross block edges, reach the far
// end of the ring and grow mid-segment.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "tests/voice/test_signals.h"
#include "voice/segment_reverse.h"

namespace {

constexpr int samples = 300000;

// What the ring is documented to hold before rounding: NaN as 0, magnitudes limited
// to 2^30 (infinities too).
double held(double x)
{
    if (std::isnan(x))
        return 0.0;
    return std::max(-SegmentReverse::holdLimit, std::min(x, SegmentReverse::holdLimit));
}

// Deterministic noise in [-1, 1).
struct Noise {
    std::uint32_t state = 2463534242u;
    double next()
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state / 2147483648.0 - 1.0;
    }
};

// A glided vowel in syllables of 0.2 s with gaps of silence between them.
std::vector<double> speechLike(double amplitude)
{
    const test_signals::Signal voice = test_signals::glottalGlide(170.0, 290.0, samples, amplitude);
    std::vector<double> x(voice.begin(), voice.end());
    for (int t = 0; t < samples; ++t) {
        const double phase = (t % 11025) / 8820.0;   // 8820 samples sounding, then quiet
        x[t] *= phase < 1.0 ? std::sin(test_signals::pi * phase) : 0.0;
    }
    return x;
}

struct SignalCase {
    const char* name;
    std::function<std::vector<double>()> make;
};

const SignalCase signalCases[] = {
    {"speech", [] { return speechLike(0.5); }},
    // -80 dB speech with a full-scale click every 1001 samples: the click's block holds
    // the quiet samples in steps of the click's scale.
    {"click beside -80 dB speech",
     [] {
         std::vector<double> x = speechLike(1e-4);
         for (int t = 500; t < samples; t += 1001)
             x[t] = t % 2 ? 1.0 : -0.98;
         return x;
     }},
    // Denormal doubles, values around the smallest step (2^-127) and ordinary ones.
    {"tiny",
     [] {
         Noise noise;
         std::vector<double> x(samples);
         const double scales[] = {4.9e-324, 1e-310, 0x1p-130, 0x1p-110, 0x1p-100, 1e-20, 0.3};
         for (int t = 0; t < samples; ++t)
             x[t] = noise.next() * scales[(t / 23) % 7];
         return x;
     }},
    // NaN, infinities and absurd magnitudes scattered through noise, some in runs.
    {"non-finite and huge",
     [] {
         Noise noise;
         std::vector<double> x(samples);
         const double specials[] = {std::numeric_limits<double>::quiet_NaN(),
                                    std::numeric_limits<double>::infinity(),
                                    -std::numeric_limits<double>::infinity(),
                                    1e300, -1e300, 0x1p30, -0x1p30, 0x1p30 + 1.0, -3e9,
                                    std::numeric_limits<double>::max()};
         for (int t = 0; t < samples; ++t) {
             x[t] = noise.next();
             if (t % 97 == 0 || (t / 16) % 500 == 3)
                 x[t] = specials[(t / 7) % 10];
         }
         return x;
     }},
    // Peaks a hair below a power of two round up to it, a step beyond the mantissa's
    // range at their own exponent; in runs of 40 samples at octaves 2^-8 .. 2^3, every
    // other run also holding exact negative powers of two.
    {"peaks just below a power of two",
     [] {
         Noise noise;
         std::vector<double> x(samples);
         for (int t = 0; t < samples; ++t) {
             const double octave = std::ldexp(1.0, (t / 40) % 12 - 8);
             const bool exact = (t / 40) % 2 == 1;
             x[t] = t % 5 == 0 ? (t % 2 ? 1.0 : -1.0) * octave * (1.0 - 0x1p-26)
                    : t % 5 == 1 && exact ? -octave
                                          : noise.next() * octave * 0.5;
         }
         return x;
     }},
    {"full-scale noise",
     [] {
         Noise noise;
         std::vector<double> x(samples);
         for (double& v : x)
             v = noise.next();
         return x;
     }},
};

// Where the length changes and Alienize switches, sample by sample: the longest
// segments (reads 191998 samples back, across the ring's wrap), segments of 37 that
// start and end at every offset within a block, growth from 37 to the longest
// mid-segment; then with Alienize off, lengths that wrap several times within a block,
// end the segment at once or grow it, and on again mid-segment.
struct Change {
    int at;
    int length;   // 0: unchanged
    bool on;
};
const Change schedule[] = {
    {0, 96000, true},     {200000, 37, true},    {203001, 96000, true},
    {299000, 0, false},   {299100, 5, false},    {299163, 700, false},
    {299300, 13, false},  {299401, 450, false},  {299500, 0, true},
    {299800, 3, false},   {299900, 0, true},
};

// Runs x through a reverse with the given encoder along the schedule and compares every
// output with the model; returns the largest error as a share of its bound.
double worstAgainstModel(const std::vector<double>& x, SegmentReverse::BlockEncoder encoder)
{
    std::vector<double> h(samples);
    for (int t = 0; t < samples; ++t)
        h[t] = held(x[t]);
    // Each sample shares its exponent with at most 15 neighbours on either side, and is
    // held within half a step of that block's scale: at most 2^-23 of the block's
    // largest magnitude (a hair more where that magnitude rounded up an octave), and
    // at most 2^-128 where the block is below 2^-104.
    auto bound = [&](int source) {
        double peak = 0.0;
        for (int s = std::max(source - 15, 0); s <= std::min(source + 15, samples - 1); ++s)
            peak = std::max(peak, std::fabs(h[s]));
        return peak * 0x1p-23 * (1.0 + 1e-6) + 0x1p-128;
    };

    SegmentReverse reverse(encoder);
    reverse.touchMemory();
    int length = 0;
    bool on = false;
    int position = 0;
    std::size_t next = 0;
    double worst = 0.0;
    for (int t = 0; t < samples; ++t) {
        while (next < std::size(schedule) && schedule[next].at == t) {
            if (schedule[next].length)
                reverse.setSegmentLength(length = schedule[next].length);
            reverse.setEnabled(on = schedule[next].on);
            ++next;
        }
        // The documented grid: a length below the position ends the segment now.
        const int c = std::min(position, length - 1);
        position = c + 1 == length ? 0 : c + 1;
        const double y = reverse.process(x[t]);

        if (!on) {   // the input itself, NaN and all
            EXPECT_TRUE(y == x[t] || (std::isnan(y) && std::isnan(x[t]))) << "t " << t;
            continue;
        }
        EXPECT_TRUE(std::isfinite(y)) << "t " << t;
        // At position c the held input 2c samples back, faded over the first and last
        // 200 samples of the segment.
        const int source = t - 2 * c;
        const int d = c <= length / 2 ? c : length - c;
        const double gain =
            d < SegmentReverse::fadeLength ? d / double(SegmentReverse::fadeLength) : 1.0;
        if (source < 0) {
            EXPECT_EQ(y, 0.0) << "before the first sample the ring holds zeros, t " << t;
            continue;
        }
        const double expected = h[source] * gain;
        const double allowed = bound(source) * gain + 1e-15 * std::fabs(expected);
        const double error = std::fabs(y - expected);
        if (!(error <= allowed)) {
            ADD_FAILURE() << "t " << t << " c " << c << " length " << length << " input "
                          << x[source] << " expected " << expected << " got " << y;
            return worst;
        }
        if (allowed > 0.0)
            worst = std::max(worst, error / allowed);
    }
    EXPECT_EQ(reverse.getSegmentPosition(), position);
    return worst;
}

class SegmentReverseStorage : public ::testing::TestWithParam<SignalCase> {};

TEST_P(SegmentReverseStorage, PlaysBackWithinHalfAStepOfTheLoudestNearbySample)
{
    const std::vector<double> x = GetParam().make();
    // Both builds of the block encoder (one and the same where the processor lacks AVX2).
    EXPECT_GT(worstAgainstModel(x, SegmentReverse::baselineBlockEncoder()), 0.25)
        << "baseline encoder; the bound is not slack: some sample's rounding comes near it";
    if (SegmentReverse::processorBlockEncoder() != SegmentReverse::baselineBlockEncoder()) {
        EXPECT_GT(worstAgainstModel(x, SegmentReverse::processorBlockEncoder()), 0.25)
            << "processor's encoder";
    }
}

INSTANTIATE_TEST_SUITE_P(Signals, SegmentReverseStorage, ::testing::ValuesIn(signalCases),
                         [](const ::testing::TestParamInfo<SignalCase>& param) {
                             std::string n = param.param.name;
                             for (char& ch : n)
                                 if (!std::isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return n;
                         });

// A block's encoder writes its 48 mantissa bytes and not one byte more (the byte after
// them is the next block's, or an exponent at the end of the ring), and the same bytes
// and exponent in both builds. Negative samples make every byte of their 32-bit
// roundings 0xff.
TEST(SegmentReverseStorage, EncodersWriteTheirBlockOnly)
{
    constexpr int bytes = 3 * SegmentReverse::blockLength;
    double block[SegmentReverse::blockLength];
    for (int i = 0; i < SegmentReverse::blockLength; ++i)
        block[i] = -0.001 * (i + 1) - 0x1p-40;
    std::vector<std::vector<std::uint8_t>> written;
    for (const SegmentReverse::BlockEncoder encoder :
         {SegmentReverse::baselineBlockEncoder(), SegmentReverse::processorBlockEncoder()}) {
        std::vector<std::uint8_t> out(bytes + 17, 0xa5);
        EXPECT_EQ(encoder(block, out.data(), &out[bytes + 16], 0.25), 0.25);
        for (int i = bytes; i < bytes + 16; ++i)
            EXPECT_EQ(out[i], 0xa5) << "byte " << i;
        // The largest magnitude, 0.016, lies in [2^-6, 2^-5): byte -6 + 105.
        EXPECT_EQ(out[bytes + 16], 99);
        written.push_back(out);
    }
    EXPECT_EQ(written[0], written[1]);
}

// After a reset the ring holds zeros wherever the first segment can reach, however much
// was written before: a full pass and more of loud noise, then the longest segment,
// whose position c reads 2c samples back, into the half of the ring not yet rewritten.
TEST(SegmentReverseStorage, ResetForgetsTheWholeRing)
{
    SegmentReverse reverse;
    reverse.setSegmentLength(SegmentReverse::maxSegmentLength);
    reverse.setEnabled(true);
    Noise noise;
    for (int t = 0; t < SegmentReverse::ringLength + 5000; ++t)
        reverse.process(noise.next());
    reverse.reset();
    for (int t = 0; t < SegmentReverse::maxSegmentLength; ++t)
        ASSERT_EQ(reverse.process(1.0), 0.0) << "t " << t;
    // The new samples play back from the next segment on.
    for (int t = 0; t < SegmentReverse::fadeLength; ++t)
        reverse.process(1.0);
    EXPECT_EQ(reverse.process(1.0), 1.0);
}

}  // namespace
