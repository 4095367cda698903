// Throat model and resynthesis filters of Morph_DSPObject: identity at length 1 and
// width 1, the section map, the width, the formant shift of a longer tube, and
// recovery after hostile input.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "dsp/prediction_kernels.h"
#include "tests/voice/morph_probe.h"
#include "tests/voice/test_signals.h"

namespace {

using test_signals::Signal;

constexpr double rate = 44100.0;

// Feeds a vowel of period 100 with that period held, long enough for six frames.
void feedVowel(MorphProbe& probe, int samples = 6 * 201)
{
    const std::vector<double> v = synthVowel(samples, 100.0, rate, openVowel());
    for (double x : v)
        probe.feed(x, 100.0);
}

TEST(MorphThroat, LengthOneWidthOneReturnsTheSourceCorrectedSignalThousandSamplesLate)
{
    MorphProbe probe;
    const double correction[2] = {0.6, -0.2};
    probe.setSourceAnalysisCoefficients(2, correction);
    probe.restart();
    const std::vector<double> x = synthVowel(12000, 100.0, rate, openVowel());
    std::vector<double> e(x.size()), y(x.size());
    double peak = 0.0;
    for (size_t t = 0; t < x.size(); ++t) {
        e[t] = x[t] - 0.6 * (t >= 1 ? x[t - 1] : 0.0) + 0.2 * (t >= 2 ? x[t - 2] : 0.0);
        peak = std::max(peak, std::fabs(e[t]));
        y[t] = probe.feed(x[t], t > 3000 ? 100.0 : 0.0);
    }
    ASSERT_EQ(probe.getSynthesisOrder(probe.getCurrentSlot()), 50);
    // Whitening and resynthesis use the same coefficients, so they cancel. What is left
    // is rounding: a few ulps per tap over 50 taps, recirculated by the all-pole
    // filter (its resonances amplify it by up to ~1e3): 1e-10 of the peak is well
    // above that and far below any modelling error.
    for (size_t t = 0; t < 1000; ++t)
        ASSERT_EQ(y[t], 0.0) << t;
    double worst = 0.0;
    for (size_t t = 1000; t < x.size(); ++t)
        worst = std::max(worst, std::fabs(y[t] - e[t - 1000]));
    EXPECT_LT(worst, 1e-10 * peak);
}

TEST(MorphThroat, ChainOutputLagsTheInputByTheWhiteningDelayPlusTheReaderDistance)
{
    // Unshifted, wet only: the chain reads the tract history readMargin + 10 = 120
    // samples behind the writer, and the tract hook adds its 1000 samples.
    Morph_DSPObject morph;
    ASSERT_EQ(morph.extraLatency(), 1000);
    ASSERT_EQ(morph.getDryLatency(), 110 + 1000);
    const Signal in = test_signals::glottalVowel(150.0, 20000);
    const Signal out = test_signals::runMono(morph, in, 317);
    const int lag = 1120;
    double worst = 0.0;
    for (size_t t = lag; t < in.size(); ++t)
        worst = std::max(worst, double(std::fabs(out[t] - in[t - lag])));
    // Single-precision output of a 0.5 peak: half an ulp is 3e-8; the dither (1e-12)
    // and the filters' rounding stay far below.
    EXPECT_LT(worst, 1e-7);
}

struct MapCase {
    int order;
    float length;
    int sections;
};

class MorphSectionMap : public ::testing::TestWithParam<MapCase> {};

TEST_P(MorphSectionMap, CountsEndpointsAndModifiedAreas)
{
    const MapCase c = GetParam();
    MorphProbe probe;
    probe.setOrder(c.order);
    probe.setThroatLength(c.length);
    probe.setThroatWidth(1.5);
    ASSERT_EQ(probe.getSectionCount(), c.sections);
    if (c.sections > 1) {
        EXPECT_EQ(probe.getSectionPosition(0), 0.0);
    }
    EXPECT_EQ(probe.getSectionPosition(c.sections - 1), double(c.order - 1));
    for (int i = 1; i < c.sections; ++i)
        EXPECT_GT(probe.getSectionPosition(i), probe.getSectionPosition(i - 1));

    probe.restart();
    feedVowel(probe);
    ASSERT_EQ(probe.getLastFrameStatus(), 0);
    ASSERT_EQ(probe.getModifiedCount(), c.sections);
    const double* A = probe.getAreas();
    const double* M = probe.getModifiedAreas();
    const double w2 = 1.5 * 1.5;
    // The tube's far end is always the analysed far end.
    EXPECT_NEAR(M[c.sections - 1], A[c.order - 1] * w2, 1e-14 * A[c.order - 1]);
    if (c.sections > 1) {
        EXPECT_NEAR(M[0], A[0] * w2, 1e-14 * A[0]);
    }
    if (c.sections == 2 * c.order - 1) {
        // Twice as many sections over the same tube: every other section is an
        // analysed one, the ones between are the mean of their neighbours.
        for (int i = 0; i < c.order; ++i)
            EXPECT_NEAR(M[2 * i], A[i] * w2, 1e-12 * A[i]) << i;
        for (int i = 0; i + 1 < c.order; ++i)
            EXPECT_NEAR(M[2 * i + 1], 0.5 * (A[i] + A[i + 1]) * w2, 1e-12 * A[i]) << i;
    }
    if (c.sections == c.order) {
        for (int i = 0; i < c.order; ++i)
            EXPECT_EQ(M[i], A[i] * w2) << "identity map, section " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Documented, MorphSectionMap,
                         ::testing::Values(MapCase{50, 1.0f, 50}, MapCase{50, 2.0f, 99},
                                           MapCase{50, 0.5f, 25}, MapCase{55, 2.0f, 109},
                                           MapCase{2, 0.5f, 1}, MapCase{2, 1.0f, 2}));

TEST(MorphThroat, MapFollowsOrderAndKeepsItsCountInRange)
{
    Morph_DSPObject morph;
    EXPECT_EQ(morph.getSectionCount(), 50);
    morph.setThroatLength(2.0f);
    EXPECT_EQ(morph.getSectionCount(), 99);
    morph.setOrder(55);   // a sample-rate change: the map follows the new order
    EXPECT_EQ(morph.getSectionCount(), 109);
    morph.setThroatLength(1.0f);
    morph.setOrder(30);
    EXPECT_EQ(morph.getSectionCount(), 30);
    EXPECT_EQ(morph.getSectionPosition(17), 17.0);

    // Out-of-range lengths keep the count within 1..110; non-finite ones are ignored.
    morph.setThroatLength(-3.0f);
    EXPECT_EQ(morph.getSectionCount(), 1);
    morph.setThroatLength(100.0f);
    EXPECT_EQ(morph.getSectionCount(), 110);
    morph.setThroatLength(std::nanf(""));
    EXPECT_EQ(morph.getSectionCount(), 110);
    EXPECT_EQ(morph.getThroatLength(), 100.0);
    morph.setThroatWidth(std::nan(""));
    morph.setThroatWidth(-1.0);
    EXPECT_EQ(morph.getThroatWidth(), 1.0);
}

TEST(MorphThroat, WidthScalesAllAreasChangesOnlyTheFirstReflectionAndScalesTheOutput)
{
    std::vector<double> areasOne, kOne;
    for (double w : {1.0, 2.0, 0.5}) {
        MorphProbe probe;
        probe.setThroatWidth(w);
        probe.restart();
        // An impulse into silence: 1000 samples later the residual is that impulse
        // and the resynthesis memory is still empty, so the output is exactly the
        // width times the impulse.
        double first = probe.feed(1.0, 0.0);
        for (int t = 1; t < 1000; ++t)
            first += std::fabs(probe.feed(0.0, 0.0));
        EXPECT_EQ(first, 0.0) << "nothing before the whitening delay";
        EXPECT_EQ(probe.feed(0.0, 0.0), w);

        probe.restart();
        feedVowel(probe);
        const int q = probe.getModifiedCount();
        ASSERT_EQ(q, 50);
        std::vector<double> areas(probe.getModifiedAreas(), probe.getModifiedAreas() + q);
        std::vector<double> k(q);
        areasToReflection(q, k.data(), areas.data());
        if (w == 1.0) {
            areasOne = areas;
            kOne = k;
            continue;
        }
        for (int i = 0; i < q; ++i)
            EXPECT_EQ(areas[i], areasOne[i] * w * w) << i;   // w^2 is a power of two
        EXPECT_GT(std::fabs(k[0] - kOne[0]), 1e-3);   // far beyond rounding
        for (int i = 1; i < q; ++i)
            EXPECT_NEAR(k[i], kOne[i], 1e-15) << i;
    }
}

// Lowest spectral-envelope peak (Hz) of s[from..to) by autocorrelation LPC of the given
// order with a Hann window, searched above 150 Hz.
double firstResonance(const Signal& s, size_t from, size_t to, int order)
{
    const size_t n = to - from;
    std::vector<double> w(n);
    for (size_t i = 0; i < n; ++i)
        w[i] = s[from + i] * (0.5 - 0.5 * std::cos(2.0 * M_PI * i / (n - 1)));
    std::vector<double> r(order + 1), a(order), k(order);
    for (int g = 0; g <= order; ++g) {
        double sum = 0.0;
        for (size_t i = g; i < n; ++i)
            sum += w[i] * w[i - g];
        r[g] = sum;
    }
    r[0] *= 1.0 + 1e-9;
    EXPECT_EQ(levinsonDurbin(order, r.data(), a.data(), k.data()), 0);
    auto envelope = [&](double f) {
        const double omega = 2.0 * M_PI * f / rate;
        double re = 1.0, im = 0.0;
        for (int j = 0; j < order; ++j) {
            re -= a[j] * std::cos(omega * (j + 1));
            im += a[j] * std::sin(omega * (j + 1));
        }
        return 1.0 / (re * re + im * im);
    };
    const double step = 5.0;
    for (double f = 150.0 + step; f < 4000.0; f += step) {
        const double here = envelope(f);
        if (here > envelope(f - step) && here >= envelope(f + step))
            return f;
    }
    return 0.0;
}

TEST(MorphThroat, LongerTubeMovesTheFirstResonanceDown)
{
    // A lossless tube's resonances scale with 1 / length. The vowel's first resonance
    // is at 700 Hz; at 110 Hz fundamental its harmonics sample the envelope densely
    // enough for an order-30 LPC to find it within about one harmonic spacing.
    const Signal in = test_signals::glottalVowel(400.0, 66150);
    const size_t from = 44100, to = 66150;
    const double inputF1 = firstResonance(in, from, to, 30);
    ASSERT_NEAR(inputF1, 700.0, 110.0);

    struct Case {
        float length;
        double lowest, highest;   // accepted ratio of output to input resonance
    };
    // Length 1 leaves the tube as analysed: the resonance stays within one harmonic
    // spacing (110 Hz of 700). Length 2 should halve it; the tube is resampled by
    // linear interpolation and also carries the glottal tilt the analysis folded into
    // it, so accept 0.35..0.7 - still well clear of the unmodified 1.0.
    const Case cases[] = {{1.0f, 0.85, 1.15}, {2.0f, 0.35, 0.7}};
    for (const Case& c : cases) {
        Morph_DSPObject morph;
        morph.setThroatLength(c.length);
        const Signal out = test_signals::runMono(morph, in);
        const double outputF1 = firstResonance(out, from, to, 30);
        EXPECT_GE(outputF1 / inputF1, c.lowest) << "length " << c.length << ": " << outputF1;
        EXPECT_LE(outputF1 / inputF1, c.highest) << "length " << c.length << ": " << outputF1;
    }
}

TEST(MorphThroat, HostileInputLeavesOutputFiniteAndRecoversWithinOneSecond)
{
    // The chain's guard turns non-finite samples into 0 and limits the rest to +-1000.
    // With throat length 2 and source colouring on, every recursive filter sees a
    // burst 60 dB above full scale; after the histories (8048 samples) and the five-
    // frame averages (1005 samples) have been overwritten, the output must be that of
    // an object that never saw the burst.
    const Signal vowel = test_signals::glottalVowel(180.0, 22050);
    Signal burst(2000);
    const float bad[] = {std::nanf(""), INFINITY, -INFINITY, 1e30f, -1e30f, 1000.0f, -1000.0f};
    for (size_t i = 0; i < burst.size(); ++i)
        burst[i] = bad[(i * 7 + i / 3) % 7];
    const Signal tail = test_signals::glottalVowel(180.0, 66150);
    const Signal hostile = test_signals::concat(test_signals::concat(vowel, burst), tail);
    const Signal clean =
        test_signals::concat(test_signals::concat(vowel, Signal(burst.size(), 0.0f)), tail);

    const double colour[2] = {0.7, -0.2};
    auto run = [&](const Signal& in) {
        Morph_DSPObject morph;
        morph.setSourceSynthesisCoefficients(2, colour);
        morph.setThroatLength(2.0f);
        morph.setThroatWidth(0.8);
        return test_signals::runMono(morph, in, 128);
    };
    const Signal a = run(hostile);
    const Signal b = run(clean);
    for (size_t i = 0; i < a.size(); ++i)
        ASSERT_TRUE(std::isfinite(a[i])) << i;

    // Compare the last 0.25 s, which starts more than one second after the burst.
    const size_t from = a.size() - 11025;
    ASSERT_GE(from - (vowel.size() + burst.size()), size_t(44100));
    double difference = 0.0, energy = 0.0;
    for (size_t i = from; i < a.size(); ++i) {
        difference += (a[i] - b[i]) * (a[i] - b[i]);
        energy += b[i] * b[i];
    }
    ASSERT_GT(energy, 0.0);
    // -60 dB: inaudible next to the signal, yet far above single-precision noise.
    EXPECT_LT(difference, 1e-6 * energy);
}

}  // namespace
