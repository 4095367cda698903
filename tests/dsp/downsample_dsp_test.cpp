#include "dsp/downsample_dsp.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <new>
#include <vector>

#include <gtest/gtest.h>

// Replaceable array allocation that can be told to fail its n-th call, so the frame's
// handling of a failed buffer allocation can be exercised for real.
namespace {
int allocationsUntilFailure = 0;   // 0: never fail
}

void* operator new[](std::size_t size)
{
    if (allocationsUntilFailure > 0 && --allocationsUntilFailure == 0)
        throw std::bad_alloc();
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

constexpr double pi = 3.14159265358979323846;

// A frame whose block hook copies input to output (channel 1 from input 1 when the
// input is stereo, else from input 0) and records what the frame told it.
class TestFrame : public Downsample_DSP {
public:
    std::vector<double> processRates;
    std::vector<int> blockSizes;
    int hookCalls = 0;
    int lastHookFrames = -1;
    float* lastHookInput = nullptr;
    float* lastHookOutput = nullptr;
    std::vector<float> hookInput;   // channel 0 as the hook saw it, when capturing
    bool capture = false;
    long hookSamples = 0;           // processing-rate samples handed to the hook so far
    long corruptSample = -1;        // that processing sample of the output is replaced
    float corruptValue = 0.0f;

    void setProcessRate(double rate) override { processRates.push_back(rate); }
    void setProcessBlockSize(int frames) override { blockSizes.push_back(frames); }
    void processBlock(float** inputs, float** outputs, int frames) override
    {
        ++hookCalls;
        lastHookFrames = frames;
        lastHookInput = inputs[0];
        lastHookOutput = outputs[0];
        for (int c = 0; c < (isStereoOutput() ? 2 : 1); ++c) {
            const float* source = (c == 1 && isStereoInput()) ? inputs[1] : inputs[0];
            for (int n = 0; n < frames; ++n)
                outputs[c][n] = source[n];
        }
        for (int n = 0; n < frames; ++n) {
            if (capture)
                hookInput.push_back(inputs[0][n]);
            if (hookSamples + n == corruptSample)
                outputs[0][n] = corruptValue;
        }
        hookSamples += frames;
    }
};

// Runs mono (or both stereo channels of) `in` through the frame in blocks of `block`.
std::vector<float> run(TestFrame& frame, const std::vector<float>& in, int block,
                       const std::vector<float>* in1 = nullptr, std::vector<float>* out1 = nullptr)
{
    std::vector<float> out(in.size(), -99.0f);
    if (out1)
        out1->assign(in.size(), -99.0f);
    for (size_t start = 0; start < in.size(); start += block) {
        const int frames = static_cast<int>(std::min<size_t>(block, in.size() - start));
        float* inputs[2] = {const_cast<float*>(in.data()) + start,
                            in1 ? const_cast<float*>(in1->data()) + start : nullptr};
        float* outputs[2] = {out.data() + start, out1 ? out1->data() + start : nullptr};
        frame.processHostBlock(inputs, outputs, frames);
    }
    return out;
}

std::vector<float> sine(double frequency, double rate, double amplitude, size_t length)
{
    std::vector<float> s(length);
    for (size_t n = 0; n < length; ++n)
        s[n] = static_cast<float>(amplitude * std::sin(2 * pi * frequency * n / rate));
    return s;
}

double rms(const std::vector<float>& x, size_t from, size_t to)
{
    double sum = 0.0;
    for (size_t n = from; n < to; ++n)
        sum += static_cast<double>(x[n]) * x[n];
    return std::sqrt(sum / static_cast<double>(to - from));
}

TEST(DownsampleDSP, FactorAndProcessingRateFromHostRate)
{
    struct Case {
        double rate;
        int factor;
        double processingRate;
    };
    // Both thresholds are strict: 50000 Hz stays at factor 1, 100000 Hz at factor 2.
    const Case cases[] = {{44100, 1, 44100},   {48000, 1, 48000},  {50000, 1, 50000},
                          {50001, 2, 25000.5}, {88200, 2, 44100},  {96000, 2, 48000},
                          {100000, 2, 50000},  {100001, 4, 25000.25}, {176400, 4, 44100},
                          {192000, 4, 48000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        TestFrame frame;
        frame.setHostRate(c.rate);
        EXPECT_EQ(frame.getOversamplingFactor(), c.factor);
        ASSERT_EQ(frame.processRates.size(), 1u);
        EXPECT_EQ(frame.processRates[0], c.processingRate);
        EXPECT_EQ(frame.getActiveSections(), c.factor == 1 ? 0 : 6);
    }
}

TEST(DownsampleDSP, RateThatIsNoRateMeansPassThrough)
{
    const double rates[] = {0.0, -96000.0, std::numeric_limits<double>::quiet_NaN(),
                            std::numeric_limits<double>::infinity()};
    for (double bad : rates) {
        SCOPED_TRACE(bad);
        TestFrame frame;
        frame.setHostRate(192000.0);
        frame.setHostBlockSize(64);
        frame.setHostRate(bad);
        EXPECT_EQ(frame.getHostRate(), 0.0);
        EXPECT_EQ(frame.getOversamplingFactor(), 1);
        EXPECT_EQ(frame.processRates.size(), 1u);   // the derived class is not told
        const std::vector<float> in = sine(1000, 48000, 0.5, 64);
        EXPECT_EQ(run(frame, in, 64), in);
        EXPECT_EQ(frame.hookCalls, 0);
    }
}

TEST(DownsampleDSP, FactorOneHandsTheHostArraysToTheHook)
{
    TestFrame frame;
    frame.setHostRate(48000.0);
    frame.setHostBlockSize(256);
    std::vector<float> in = sine(440, 48000, 0.5, 200), out(200);
    float* inputs[2] = {in.data(), nullptr};
    float* outputs[2] = {out.data(), nullptr};
    frame.processHostBlock(inputs, outputs, 200);
    EXPECT_EQ(frame.hookCalls, 1);
    EXPECT_EQ(frame.lastHookFrames, 200);
    EXPECT_EQ(frame.lastHookInput, in.data());
    EXPECT_EQ(frame.lastHookOutput, out.data());
    EXPECT_EQ(out, in);
}

TEST(DownsampleDSP, BlockSizeIsRoundedUpAtTheProcessingRate)
{
    struct Step {
        double rate;
        int frames;
        bool accepted;
        int told;       // setProcessBlockSize argument, -1 for no call
        int capacity;   // afterwards
    };
    const Step steps[] = {
        {192000, 512, true, 128, 512},
        {192000, 513, true, 129, 513},
        {192000, 256, true, 64, 513},   // smaller: buffers kept
        {96000, 513, true, 257, 513},
        {48000, 100, true, 100, 513},
        {48000, 0, false, -1, 513},     // no block: nothing changes
        {48000, -5, false, -1, 513},
        {48000, INT_MAX, false, -1, 513},   // absurd: refused, buffers kept
    };
    TestFrame frame;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.frames);
        frame.setHostRate(s.rate);
        frame.blockSizes.clear();
        EXPECT_EQ(frame.setHostBlockSize(s.frames), s.accepted);
        if (s.told < 0)
            EXPECT_TRUE(frame.blockSizes.empty());
        else
            EXPECT_EQ(frame.blockSizes, std::vector<int>{s.told});
        EXPECT_EQ(frame.getBlockCapacity(), s.capacity);
    }
}

TEST(DownsampleDSP, FailedAllocationKeepsThePreviousBuffers)
{
    TestFrame frame;
    frame.setHostRate(96000.0);
    ASSERT_TRUE(frame.setHostBlockSize(512));
    frame.blockSizes.clear();

    allocationsUntilFailure = 3;   // the third of the four new buffers fails
    const bool grown = frame.setHostBlockSize(2048);
    allocationsUntilFailure = 0;
    EXPECT_FALSE(grown);
    EXPECT_EQ(frame.getBlockCapacity(), 512);
    EXPECT_TRUE(frame.blockSizes.empty());

    // The old buffers still process 512-frame blocks; larger ones pass through.
    const std::vector<float> in = sine(1000, 96000, 0.5, 2048);
    run(frame, in, 512);
    EXPECT_EQ(frame.hookCalls, 4);
    EXPECT_EQ(run(frame, in, 2048), in);
    EXPECT_EQ(frame.hookCalls, 4);

    ASSERT_TRUE(frame.setHostBlockSize(2048));   // and a later request can still succeed
    EXPECT_EQ(frame.getBlockCapacity(), 2048);
}

TEST(DownsampleDSP, DecimationPhaseCarriesAcrossBlocks)
{
    TestFrame frame;
    frame.setHostRate(192000.0);
    frame.setHostBlockSize(5);
    const std::vector<float> block(5, 0.25f);
    // Phase 0: samples 0 and 4 are taken, phase 1 remains; then only sample 3.
    run(frame, block, 5);
    EXPECT_EQ(frame.lastHookFrames, 2);
    EXPECT_EQ(frame.getDecimationPhase(), 1);
    run(frame, block, 5);
    EXPECT_EQ(frame.lastHookFrames, 1);
    EXPECT_EQ(frame.getDecimationPhase(), 2);

    frame.setHostRate(96000.0);   // a rate change keeps the phase
    EXPECT_EQ(frame.getDecimationPhase(), 2);
    frame.reset();
    EXPECT_EQ(frame.getDecimationPhase(), 0);
}

TEST(DownsampleDSP, PassThroughCases)
{
    struct Case {
        const char* what;
        double rate;   // 0: never set
        int capacity;
        int frames;
        bool stereoIn, stereoOut;
    };
    const Case cases[] = {
        {"block larger than the capacity", 96000, 1024, 4096, false, false},
        {"no host rate", 0, 1024, 512, false, true},
        {"no block size", 192000, 0, 512, false, false},
        {"stereo output, mono input", 192000, 256, 512, false, true},
        {"stereo in and out", 96000, 256, 300, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestFrame frame;
        if (c.rate > 0)
            frame.setHostRate(c.rate);
        if (c.capacity > 0)
            frame.setHostBlockSize(c.capacity);
        frame.setStereoInput(c.stereoIn);
        frame.setStereoOutput(c.stereoOut);
        const std::vector<float> in0 = sine(1000, 96000, 0.5, c.frames);
        const std::vector<float> in1 = sine(3000, 96000, 0.25, c.frames);
        std::vector<float> out1;
        const std::vector<float> out0 = run(frame, in0, c.frames, &in1, &out1);
        EXPECT_EQ(out0, in0);
        if (c.stereoOut)
            EXPECT_EQ(out1, in1);   // output channel 1 from input channel 1
        else
            EXPECT_EQ(out1, std::vector<float>(c.frames, -99.0f));   // not written
        EXPECT_EQ(frame.hookCalls, 0);
        EXPECT_EQ(frame.getDecimationPhase(), 0);
    }

    // An empty block writes nothing and calls nothing.
    TestFrame frame;
    frame.setHostRate(96000);
    frame.setHostBlockSize(64);
    float in = 0.5f, out = -1.0f;
    float* inputs[2] = {&in, nullptr};
    float* outputs[2] = {&out, nullptr};
    frame.processHostBlock(inputs, outputs, 0);
    EXPECT_EQ(out, -1.0f);
    EXPECT_EQ(frame.hookCalls, 0);
}

TEST(DownsampleDSP, CascadeDcGainAppliedTwice)
{
    // The documented DC gains of one pass, -0.0117 dB (factor 2) and -0.096 dB
    // (factor 4), applied on the way down and on the way up. The figures carry three
    // digits, so up to 0.0005 dB of doubt per pass: 1.2e-4 in the product. The settled
    // output is averaged over whole periods of the processing rate, where the -90 dB
    // residue of the zero-insertion images repeats. Channel 1 carries its own constant
    // through its own memories.
    struct Case {
        double rate;
        double passDb;
    };
    for (const Case& c : {Case{96000, -0.0117}, Case{192000, -0.096}}) {
        SCOPED_TRACE(c.rate);
        TestFrame frame;
        frame.setHostRate(c.rate);
        frame.setHostBlockSize(1000);
        frame.setStereoInput(true);
        frame.setStereoOutput(true);
        const size_t length = static_cast<size_t>(c.rate);   // 1 s
        const std::vector<float> ones(length, 1.0f), halves(length, -0.5f);
        std::vector<float> out1;
        const std::vector<float> out0 = run(frame, ones, 1000, &halves, &out1);
        double mean0 = 0.0, mean1 = 0.0;
        const size_t span = 400;   // 100 or 200 processing periods
        for (size_t n = length - span; n < length; ++n) {
            mean0 += out0[n] / static_cast<double>(span);
            mean1 += out1[n] / static_cast<double>(span);
        }
        const double expected = std::pow(10.0, 2.0 * c.passDb / 20.0);
        EXPECT_NEAR(mean0, expected, 1.2e-4);
        EXPECT_NEAR(mean1, -0.5 * expected, 0.6e-4);
    }
}

TEST(DownsampleDSP, TonesAboveTheProcessingNyquistAreRemoved)
{
    // The stop band is at most -90.8 dB (factor 2) / -90.7 dB (factor 4) from the
    // processing rate's Nyquist frequency up; 85 dB leaves room for the float
    // rounding of the intermediate buffers. The tone is measured where it would alias:
    // at the hook's input, after the filter's 0.1 s settling.
    struct Case {
        double rate, tone;
    };
    const Case cases[] = {{96000, 24500}, {96000, 40000}, {192000, 24500},
                          {192000, 60000}, {192000, 95000}, {88200, 30000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, tone " << c.tone);
        TestFrame frame;
        frame.setHostRate(c.rate);
        frame.setHostBlockSize(512);
        frame.capture = true;
        const std::vector<float> in = sine(c.tone, c.rate, 1.0, static_cast<size_t>(c.rate / 2));
        run(frame, in, 512);
        const size_t settled = frame.hookInput.size() / 5;
        const double level = rms(frame.hookInput, settled, frame.hookInput.size());
        EXPECT_LT(20 * std::log10(level / rms(in, 0, in.size())), -85.0);
    }
}

TEST(DownsampleDSP, PassbandToneSurvivesTheRoundTrip)
{
    // 1 kHz lies deep in the pass band: down and up together may lose at most twice the
    // ripple (0.0117 / 0.096 dB per pass).
    for (double rate : {96000.0, 192000.0}) {
        SCOPED_TRACE(rate);
        TestFrame frame;
        frame.setHostRate(rate);
        frame.setHostBlockSize(480);
        const std::vector<float> in = sine(1000, rate, 0.5, static_cast<size_t>(rate / 2));
        const std::vector<float> out = run(frame, in, 480);
        const size_t settled = in.size() / 5;
        const double lossDb = 20 * std::log10(rms(out, settled, out.size()) /
                                              rms(in, settled, in.size()));
        EXPECT_LT(lossDb, 0.01);
        EXPECT_GT(lossDb, rate > 100000 ? -0.2 : -0.03);
    }
}

TEST(DownsampleDSP, NonFiniteSamplesDoNotLodgeInTheFilters)
{
    // A fault (NaN, infinity or a huge value from the host, or NaN from the processing
    // chain) must leave every output finite and, one second later, the output equal to
    // that of a frame that never saw the fault: the cascades' poles (radius <= 0.993)
    // forget any bounded disturbance long before. 1e-6 is float rounding noise.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* what;
        float value;
        bool fromHook;
    };
    const Case cases[] = {{"NaN input", nan, false},  {"+inf input", inf, false},
                          {"-inf input", -inf, false}, {"huge input", 1e30f, false},
                          {"NaN from the hook", nan, true}, {"inf from the hook", inf, true}};
    for (double rate : {96000.0, 192000.0}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << rate << " Hz, " << c.what);
            const size_t length = static_cast<size_t>(rate * 1.5);
            const size_t fault = static_cast<size_t>(rate * 0.2);
            const std::vector<float> clean = sine(440, rate, 0.5, length);
            std::vector<float> faulty = clean;
            TestFrame reference, frame;
            for (TestFrame* f : {&reference, &frame}) {
                f->setHostRate(rate);
                f->setHostBlockSize(512);
            }
            if (c.fromHook) {
                frame.corruptSample = static_cast<long>(fault / frame.getOversamplingFactor());
                frame.corruptValue = c.value;
            } else {
                for (size_t n = fault; n < fault + 5; ++n)
                    faulty[n] = c.value;
            }
            const std::vector<float> expected = run(reference, clean, 512);
            const std::vector<float> out = run(frame, faulty, 512);
            size_t firstNonFinite = length;
            for (size_t n = 0; n < length && firstNonFinite == length; ++n)
                if (!std::isfinite(out[n]))
                    firstNonFinite = n;
            EXPECT_EQ(firstNonFinite, length);
            double worst = 0.0;
            for (size_t n = fault + static_cast<size_t>(rate); n < length; ++n) {
                const double d = std::fabs(static_cast<double>(out[n]) - expected[n]);
                if (!(d <= worst))   // a NaN difference must count as the worst
                    worst = d;
            }
            EXPECT_LT(worst, 1e-6);
        }
    }
}

TEST(DownsampleDSP, ResetClearsTheCascadeMemories)
{
    // After a loud block the cascades ring on; reset() must silence them at once. The
    // dither alone is below 1e-12, so 1e-9 separates silence from ringing.
    for (bool doReset : {false, true}) {
        SCOPED_TRACE(doReset);
        TestFrame frame;
        frame.setHostRate(192000.0);
        frame.setHostBlockSize(256);
        run(frame, sine(20000, 192000, 1.0, 256), 256);
        if (doReset)
            frame.reset();
        const std::vector<float> out = run(frame, std::vector<float>(256, 0.0f), 256);
        double peak = 0.0;
        for (float y : out)
            if (!(std::fabs(y) <= peak))   // NaN counts as the peak
                peak = std::fabs(y);
        if (doReset)
            EXPECT_LT(peak, 1e-9);
        else
            EXPECT_GT(peak, 1e-3);
    }
}

}  // namespace

// The cascades' measured delay against an independent measurement: the peak of the
// cross-correlation of voice-band noise (below about 1 kHz, where the elliptic
// cascades' group delay is flat) with the copying frame's output, refined by a parabola.
TEST(DownsampleDSP, MeasuredCascadeDelayMatchesTheDelayOfNoiseThroughTheFrame)
{
    EXPECT_EQ(measureCascadeDelay(44100.0), 0.0);
    EXPECT_EQ(measureCascadeDelay(48000.0), 0.0);
    for (double rate : {96000.0, 192000.0, 384000.0}) {
        SCOPED_TRACE(rate);
        const double measured = measureCascadeDelay(rate);
        EXPECT_GT(measured, 1.0);

        TestFrame frame;
        frame.setHostRate(rate);
        ASSERT_TRUE(frame.setHostBlockSize(512));
        const size_t length = static_cast<size_t>(0.5 * rate);
        std::vector<float> in(length), out(length);
        uint32_t seed = 12345;
        const double a = std::exp(-2.0 * pi * 1000.0 / rate);   // two one-pole low-passes
        double y1 = 0.0, y2 = 0.0;
        for (float& s : in) {
            seed = seed * 1664525u + 1013904223u;
            const double white = static_cast<double>(seed >> 8) / 16777216.0 - 0.5;
            y1 = (1.0 - a) * white + a * y1;
            y2 = (1.0 - a) * y1 + a * y2;
            s = static_cast<float>(8.0 * y2);
        }
        for (size_t start = 0; start < length; start += 512) {
            int frames = static_cast<int>(std::min<size_t>(512, length - start));
            float* inputs[2] = {in.data() + start, nullptr};
            float* outputs[2] = {out.data() + start, nullptr};
            frame.processHostBlock(inputs, outputs, frames);
        }
        auto correlation = [&](int lag) {
            double sum = 0.0;
            for (size_t n = length / 4; n < length; ++n)
                sum += static_cast<double>(out[n]) * in[n - static_cast<size_t>(lag)];
            return sum;
        };
        int best = 0;
        double bestValue = correlation(0);
        for (int lag = 1; lag < 200; ++lag)
            if (double c = correlation(lag); c > bestValue) {
                bestValue = c;
                best = lag;
            }
        ASSERT_GT(best, 0);
        const double l = correlation(best - 1), r = correlation(best + 1);
        const double peak = best + 0.5 * (l - r) / (l - 2.0 * bestValue + r);
        EXPECT_NEAR(measured, peak, 1.0);
    }
}
