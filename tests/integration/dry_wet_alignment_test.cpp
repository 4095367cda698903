// The built plug-in, loaded as a host loads it: the dry voice, the wet voice and the
// bypassed output leave it with one and the same delay, and the ring modulator adds no
// DC or sub-audio energy to a sung voice.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include "platform/vst/aeffect.h"
#include "platform/vst/vendor_requests.h"
#include "tests/common/test_audio.h"
#include "tests/shell/fake_host.h"
#include "tests/voice/test_signals.h"

namespace {

typedef AEffect*(VSTCALLBACK* PluginEntry)(audioMasterCallback);

// Host-side parameter values (0..1).
constexpr VstInt32 shiftPitch = 0, bypass = 5, mutation = 6, mutantMix = 7;
constexpr float mutationEight = 8.5f / 24.0f;   // truncated to 8 by the effect

PluginEntry pluginEntry()
{
#if defined(_WIN32)
    static HMODULE handle = LoadLibraryA(TM_PLUGIN_PATH);
    return handle ? reinterpret_cast<PluginEntry>(reinterpret_cast<void*>(GetProcAddress(handle, "VSTPluginMain")))
                  : nullptr;
#else
    static void* handle = dlopen(TM_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
    return handle ? reinterpret_cast<PluginEntry>(dlsym(handle, "VSTPluginMain")) : nullptr;
#endif
}

// One running instance at a host rate, fed mono input on both channels in blocks.
class Instance {
public:
    Instance(double rate, int block) : block(block)
    {
        PluginEntry entry = pluginEntry();
        if (!entry)
            return;
        effect = entry(FakeHost::callback);
        if (!effect)
            return;
        dispatch(effOpen);
        dispatch(effSetSampleRate, 0, 0, static_cast<float>(rate));
        dispatch(effSetBlockSize, 0, block);
        dispatch(effMainsChanged, 0, 1);
    }
    ~Instance()
    {
        if (effect)
            dispatch(effClose);
    }
    VstIntPtr dispatch(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, float opt = 0.0f)
    {
        return effect->dispatcher(effect, opcode, index, value, nullptr, opt);
    }
    void set(VstInt32 index, float value) { effect->setParameter(effect, index, value); }
    // The delay the effect reports to the host (initialDelay), in host samples; the
    // vendor latency request must give the same figure.
    long latency()
    {
        EXPECT_EQ(effect->initialDelay, dispatch(effVendorSpecific, kTractMorphLatencyRequest));
        return effect->initialDelay;
    }
    std::vector<float> process(const std::vector<float>& input)
    {
        std::vector<float> out(input.size());
        std::vector<float> inL(block), inR(block), outL(block), outR(block);
        for (std::size_t at = 0; at < input.size(); at += block) {
            const std::size_t frames = std::min(block, input.size() - at);
            std::copy(input.begin() + at, input.begin() + at + frames, inL.begin());
            std::copy(inL.begin(), inL.begin() + frames, inR.begin());
            float* ins[2] = {inL.data(), inR.data()};
            float* outs[2] = {outL.data(), outR.data()};
            effect->processReplacing(effect, ins, outs, static_cast<VstInt32>(frames));
            std::copy(outL.begin(), outL.begin() + frames, out.begin() + at);
        }
        return out;
    }

    FakeHost host;
    AEffect* effect = nullptr;

private:
    std::size_t block;
};

// Voice-band noise, the same for every rate's run.
std::vector<float> voiceBandNoise(double rate, double seconds)
{
    std::mt19937 random(11);
    std::normal_distribution<double> gauss(0.0, 0.1);
    return test_audio::voiceBandNoise(rate, seconds, [&] { return gauss(random); });
}

// A sung /a/ gliding from 150 to 260 Hz over `seconds`, formants placed for `rate`.
std::vector<float> sungGlide(double rate, double seconds)
{
    const std::size_t length = static_cast<std::size_t>(seconds * rate);
    const double from = rate / 150.0, to = rate / 260.0;   // periods in samples
    return test_signals::glottalVoice(
        [=](std::size_t i) { return from + (to - from) * static_cast<double>(i) / length; }, length,
        0.5, rate);
}

// sum over n in [from, to) of a[n] * b[n - lag].
double correlation(const std::vector<float>& a, const std::vector<float>& b, std::size_t from, std::size_t to,
                   long lag)
{
    double s = 0.0;
    for (std::size_t n = from; n < to; ++n)
        s += static_cast<double>(a[n]) * b[static_cast<std::size_t>(static_cast<long>(n) - lag)];
    return s;
}

// The lag in [lowest, highest] at which b, delayed, best matches a over [from, to).
long bestLag(const std::vector<float>& a, const std::vector<float>& b, std::size_t from, std::size_t to,
             long lowest, long highest)
{
    long best = lowest;
    double bestValue = -1e300;
    for (long lag = lowest; lag <= highest; ++lag) {
        const double c = correlation(a, b, from, to, lag);
        if (c > bestValue) {
            bestValue = c;
            best = lag;
        }
    }
    return best;
}

}  // namespace

// The processed voice (Mix 100, Shift 0) and the bypassed output are the input delayed
// by the same number of samples, and that is the delay the effect reports: a host that
// compensates it lines up the track whether the effect is bypassed or not. Without
// oversampling the bypassed output is the input itself, delayed by exactly that.
TEST(DryWetAlignment, BypassedOutputHasTheProcessedVoicesDelay)
{
    for (double rate : {44100.0, 48000.0, 96000.0}) {
        SCOPED_TRACE(rate);
        const std::vector<float> input = voiceBandNoise(rate, 1.0);
        const std::size_t from = static_cast<std::size_t>(0.3 * rate), to = from + static_cast<std::size_t>(0.2 * rate);
        const long search = static_cast<long>(0.05 * rate);

        Instance wet(rate, 500);
        ASSERT_NE(wet.effect, nullptr) << "cannot load " << TM_PLUGIN_PATH;
        wet.set(mutantMix, 1.0f);
        const long wetLag = bestLag(wet.process(input), input, from, to, 0, search);

        Instance bypassed(rate, 500);
        bypassed.set(bypass, 1.0f);
        const long latency = bypassed.latency();
        const std::vector<float> output = bypassed.process(input);
        const long bypassLag = bestLag(output, input, from, to, 0, search);

        EXPECT_EQ(bypassLag, wetLag);
        // Within one host sample: the report is rounded, the resampling filters' delay is
        // not a whole number of samples.
        EXPECT_NEAR(static_cast<double>(wetLag), static_cast<double>(latency), 1.0);
        if (rate <= 48000.0) {
            EXPECT_EQ(latency, 1120);
            double worst = 0.0;   // float rounding and the 1e-12 dither only
            for (std::size_t n = from; n < output.size(); ++n)
                worst = std::max(worst, std::fabs(static_cast<double>(output[n]) - input[n - latency]));
            EXPECT_LT(worst, 1e-6);
        }
    }
}

// At Shift 0 the dry voice (Mix 0) and the wet one (Mix 100) of a sung voice line up at
// lag 0, so a mix of the two does not comb-filter the voice. The search spans less than
// half the shortest period, so a match one period off cannot win.
TEST(DryWetAlignment, DryAndWetVoicesLineUpAtShiftZero)
{
    for (double rate : {44100.0, 96000.0}) {
        SCOPED_TRACE(rate);
        const std::vector<float> input = sungGlide(rate, 1.5);
        Instance dry(rate, 512), wet(rate, 512);
        ASSERT_NE(dry.effect, nullptr) << "cannot load " << TM_PLUGIN_PATH;
        dry.set(mutantMix, 0.0f);
        wet.set(mutantMix, 1.0f);
        dry.set(shiftPitch, 0.5f);
        wet.set(shiftPitch, 0.5f);
        const std::vector<float> dryOut = dry.process(input), wetOut = wet.process(input);
        const long range = static_cast<long>(rate / 260.0 / 2.0) - 1;
        const std::size_t from = static_cast<std::size_t>(0.5 * rate), to = input.size() - range;
        EXPECT_EQ(bestLag(wetOut, dryOut, from, to, -range, range), 0);
        // And not by accident of a flat correlation: the dry output is the input, delayed.
        const long latency = dry.latency();
        EXPECT_GT(correlation(dryOut, input, from, to, latency),
                  0.9 * correlation(input, input, from, to, 0));
    }
}

// Mutation 8 rings the voice at its own fundamental, which puts the product of the
// fundamental at 0 Hz. The output keeps neither a DC offset nor energy below 20 Hz:
// |mean| < 0.001 and under -35 dB of the energy below 20 Hz, measured on a Hann-windowed
// stretch by the discrete-time Fourier transform at every 1/4 of the window's resolution.
TEST(DryWetAlignment, RingModulatedVoiceHasNoDc)
{
    const double rate = 44100.0;
    const std::vector<float> input = sungGlide(rate, 3.0);
    Instance ringed(rate, 512), plain(rate, 512);
    ASSERT_NE(ringed.effect, nullptr) << "cannot load " << TM_PLUGIN_PATH;
    ringed.set(mutation, mutationEight);
    const std::vector<float> out = ringed.process(input), unmodulated = plain.process(input);

    const std::size_t from = static_cast<std::size_t>(0.5 * rate), to = input.size();
    const std::size_t length = to - from;
    double mean = 0.0, total = 0.0, change = 0.0;
    std::vector<double> windowed(length);
    for (std::size_t i = 0; i < length; ++i) {
        const double w = 0.5 - 0.5 * std::cos(2.0 * M_PI * static_cast<double>(i) / static_cast<double>(length));
        windowed[i] = w * out[from + i];
        mean += out[from + i];
        total += windowed[i] * windowed[i];
        change += std::pow(static_cast<double>(out[from + i]) - unmodulated[from + i], 2.0);
    }
    mean /= static_cast<double>(length);
    // Energy below 20 Hz: the spectrum's density integrated from -20 to 20 Hz (Parseval:
    // the integral over the whole band equals `total`).
    const double step = rate / static_cast<double>(length) / 4.0;   // Hz
    double low = 0.0;
    for (double f = 0.0; f < 20.0; f += step) {
        double re = 0.0, im = 0.0;
        const double w = 2.0 * M_PI * f / rate;
        for (std::size_t i = 0; i < length; ++i) {
            re += windowed[i] * std::cos(w * static_cast<double>(i));
            im -= windowed[i] * std::sin(w * static_cast<double>(i));
        }
        low += (f == 0.0 ? 1.0 : 2.0) * (re * re + im * im) * step / rate;
    }
    const double lowDb = 10.0 * std::log10(low / total);
    RecordProperty("mean", std::to_string(mean));
    RecordProperty("below20HzDb", std::to_string(lowDb));

    // The modulator did run: the output is far from the unmodulated voice.
    EXPECT_GT(change, 0.3 * total);
    EXPECT_LT(std::fabs(mean), 0.001);
    EXPECT_LT(lowDb, -35.0);
}
