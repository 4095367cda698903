// The LV2 module against the VST2 module, both loaded as their hosts load them: port
// values land on the same settings as typed values in a VST host, and the audio of the
// same settings is the same to the last bit, mono and stereo, in long and short runs,
// with and without a host tempo.

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/vst/aeffect.h"
#include "platform/vst/vendor_requests.h"
#include "tests/lv2/lv2_test_host.h"
#include "tests/common/test_audio.h"
#include "tests/shell/fake_host.h"

namespace {

constexpr double kRate = 44100.0;

Lv2Module& lv2Module()
{
    static Lv2Module m(TM_LV2_DSP_PATH);
    return m;
}

typedef AEffect*(VSTCALLBACK* VstEntry)(audioMasterCallback);

VstEntry vstEntry()
{
    static void* handle = dlopen(TM_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
    return handle ? reinterpret_cast<VstEntry>(dlsym(handle, "VSTPluginMain")) : nullptr;
}

VstIntPtr call(AEffect* e, VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr,
               float opt = 0.0f)
{
    return e->dispatcher(e, opcode, index, value, ptr, opt);
}

std::string display(AEffect* e, int index)
{
    char text[256] = {};
    call(e, effGetParamDisplay, index, 0, text);
    std::string s(text);
    while (!s.empty() && s.front() == ' ')
        s.erase(s.begin());
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

// Shortest decimal text of a float, as a user would type it.
std::string typed(float v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(v));
    return text;
}

// A VST2 instance of the Linux module under a FakeHost (which must outlive it).
struct VstReference {
    explicit VstReference(FakeHost& host) : effect(vstEntry() ? vstEntry()(FakeHost::callback) : nullptr)
    {
        (void)host;
        if (effect)
            call(effect, effOpen);
    }
    ~VstReference()
    {
        if (effect)
            call(effect, effClose);
    }
    VstReference(const VstReference&) = delete;
    VstReference& operator=(const VstReference&) = delete;
    void type(int index, float v)
    {
        std::string text = typed(v);
        call(effect, effString2Parameter, index, 0, text.data());
    }
    AEffect* effect;
};

// A voice-like test signal: a 180 Hz source of decaying harmonics with a slow vibrato
// and a little deterministic noise, so that the tracker locks and the morph works.
std::vector<float> harmonicVoice(size_t frames, double f0 = 180.0)
{
    std::vector<float> x(frames);
    double phase = 0.0;
    uint32_t noise = 12345;
    for (size_t n = 0; n < frames; ++n) {
        const double f = f0 * (1.0 + 0.01 * std::sin(2.0 * M_PI * 5.0 * static_cast<double>(n) / kRate));
        phase += 2.0 * M_PI * f / kRate;
        double s = 0.0;
        for (int h = 1; h <= 20; ++h)
            s += std::sin(h * phase) / h;
        noise = noise * 1664525u + 1013904223u;
        x[n] = static_cast<float>(0.25 * s + 0.002 * (static_cast<double>(noise >> 8) / 8388608.0 - 1.0));
    }
    return x;
}

// ---------------------------------------------------------------- parameters

struct SteppedPort {
    int index;
    const char* symbol;
    int low, high;
    std::vector<std::string> names;   // the display of each value; empty: the number
};

const std::vector<SteppedPort>& steppedPorts()
{
    static const std::vector<SteppedPort> ports = {
        {0, "shift_pitch", -24, 24, {}},
        {1, "vocal_range", 0, 3, {"sopr", "alto", "bass", "inst"}},
        {5, "bypass", 0, 1, {"Off", "On"}},
        {6, "mutation", 0, 24, {}},
        {7, "mutant_mix", 0, 100, {}},
        {8, "dialect", 0, 100, {}},
        {9, "alienize", 0, 1, {"Off", "On"}},
        {10, "tempo_sync", 0, 1, {"Off", "On"}},
        {11, "note_length", 0, 14,
         {"4/4", "3/4", "2/4", "1/4.", "1/4", "1/4T", "1/8.", "1/8", "1/8T", "1/16.", "1/16", "1/16T", "1/32.", "1/32",
          "1/32T"}},
    };
    return ports;
}

class Lv2Parameters : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(lv2Module().descriptor, nullptr) << TM_LV2_DSP_PATH;
        ASSERT_NE(vstEntry(), nullptr) << TM_PLUGIN_PATH;
        plugin.reset(new Lv2TestInstance(lv2Module().descriptor, kRate, 512));
        ASSERT_NE(plugin->handle, nullptr);
        plugin->connectAudio(in.data(), in.data(), out[0].data(), out[1].data());
        plugin->activate();
    }
    void setPort(int index, float v)
    {
        plugin->controls[index] = v;
        plugin->run(static_cast<uint32_t>(in.size()));
    }

    std::unique_ptr<Lv2TestInstance> plugin;
    std::vector<float> in = std::vector<float>(64, 0.0f);
    std::vector<float> out[2] = {std::vector<float>(64), std::vector<float>(64)};
};

// Every value of every stepped port shows as that value and lands on the normalised
// value a VST host's typed number gives (a truncating mapping would land some of them
// one step low).
TEST_F(Lv2Parameters, EverySteppedValueLandsWhereTheTypedValueDoes)
{
    FakeHost host;
    VstReference reference(host);
    ASSERT_NE(reference.effect, nullptr);
    EffectLink* link = plugin->link();
    ASSERT_NE(link, nullptr);
    for (const auto& port : steppedPorts()) {
        for (int v = port.low; v <= port.high; ++v) {
            setPort(port.index, static_cast<float>(v));
            const std::string expected = port.names.empty() ? std::to_string(v) : port.names[static_cast<size_t>(v - port.low)];
            EXPECT_EQ(plugin->display(port.index), expected) << port.symbol << " = " << v;
            reference.type(port.index, static_cast<float>(v));
            EXPECT_EQ(link->getParameter(port.index), reference.effect->getParameter(reference.effect, port.index))
                << port.symbol << " = " << v;
        }
        setPort(port.index, tmports::defaults[port.index]);
    }
}

// Values a host may send that are not on a step, not in the range, or continuous: the
// effect takes each as it takes the same typed number.
TEST_F(Lv2Parameters, OffStepAndContinuousValuesMatchTheTypedValue)
{
    struct Case {
        int index;
        float value;
    };
    const Case cases[] = {
        {0, 7.4f},  {0, -7.6f}, {0, 30.0f},  {0, -1e9f}, {1, 5.0f},   {1, -1.0f}, {2, 0.8f},  {2, 1.6f},
        {3, 1.4f},  {3, 0.7f},  {3, 0.49f},  {4, -6.5f}, {4, 11.99f}, {4, 20.0f}, {5, 0.7f},  {6, 8.5f},
        {7, 33.3f}, {8, 40.0f}, {8, 99.6f},  {11, 7.0f}, {11, 14.5f}, {10, 1.0f}, {9, 0.2f},
    };
    FakeHost host;
    VstReference reference(host);
    ASSERT_NE(reference.effect, nullptr);
    EffectLink* link = plugin->link();
    ASSERT_NE(link, nullptr);
    for (const Case& c : cases) {
        setPort(c.index, c.value);
        reference.type(c.index, c.value);
        EXPECT_EQ(link->getParameter(c.index), reference.effect->getParameter(reference.effect, c.index))
            << "port of parameter " << c.index << " = " << c.value;
        EXPECT_EQ(plugin->display(c.index), display(reference.effect, c.index)) << c.index << " = " << c.value;
    }
}

// NaN names no value: the setting stays, and the next real value is taken.
TEST_F(Lv2Parameters, NanLeavesTheSettingAsItWas)
{
    setPort(0, 5.0f);
    setPort(0, NAN);
    EXPECT_EQ(plugin->display(0), "5");
    setPort(0, -3.0f);
    EXPECT_EQ(plugin->display(0), "-3");
}

// ---------------------------------------------------------------- audio

// The VST2 module's delay at kRate with these settings typed in, after a block: its
// initialDelay, checked against its latency request.
VstIntPtr vstLatency(const std::vector<std::pair<int, float>>& settings)
{
    FakeHost host;
    VstReference reference(host);
    AEffect* e = reference.effect;
    if (!e)
        return -1;
    call(e, effSetSampleRate, 0, 0, nullptr, static_cast<float>(kRate));
    call(e, effSetBlockSize, 0, 512);
    for (const auto& p : settings)
        reference.type(p.first, p.second);
    call(e, effMainsChanged, 0, 1);
    std::vector<float> in(512, 0.0f), out(512);
    float* ins[2] = {in.data(), in.data()};
    float* outs[2] = {out.data(), out.data()};
    e->processReplacing(e, ins, outs, 512);
    call(e, effMainsChanged, 0, 0);
    const VstIntPtr reported = call(e, effVendorSpecific, kTractMorphLatencyRequest);
    EXPECT_EQ(reported, e->initialDelay);
    return reported;
}

struct AudioCase {
    const char* name;
    std::vector<std::pair<int, float>> ports;   // parameter index, natural value
    bool stereo;
    int32_t maxBlock;       // the host's option; 0: none offered
    uint32_t runFrames;     // LV2 run length
    int vstBlock;           // the VST reference's block length
    float tempo;            // 0: no tempo from either host
};

// The VST2 module with the same settings typed in, the same channels and the same tempo.
std::vector<std::vector<float>> renderVst(const AudioCase& c, const std::vector<float>& input)
{
    FakeHost host;
    host.giveTime = c.tempo != 0.0f;
    host.setTempo(c.tempo);
    host.outputPinAnswer = host.inputPinAnswer = 0;
    VstReference reference(host);
    AEffect* e = reference.effect;
    call(e, effSetSampleRate, 0, 0, nullptr, static_cast<float>(kRate));
    call(e, effSetBlockSize, 0, c.vstBlock);
    VstSpeakerArrangement in{}, out{};
    in.type = out.type = c.stereo ? kSpeakerArrStereo : kSpeakerArrMono;
    in.numChannels = out.numChannels = c.stereo ? 2 : 1;
    call(e, effSetSpeakerArrangement, 0, reinterpret_cast<VstIntPtr>(&in), &out);
    for (const auto& p : c.ports)
        reference.type(p.first, p.second);
    call(e, effMainsChanged, 0, 1);
    std::vector<float> left = input, right = input;
    std::vector<std::vector<float>> output(c.stereo ? 2 : 1, std::vector<float>(input.size()));
    for (size_t done = 0; done < input.size();) {
        const size_t n = std::min<size_t>(static_cast<size_t>(c.vstBlock), input.size() - done);
        float* ins[2] = {left.data() + done, c.stereo ? right.data() + done : nullptr};
        float* outs[2] = {output[0].data() + done, c.stereo ? output[1].data() + done : nullptr};
        e->processReplacing(e, ins, outs, static_cast<VstInt32>(n));
        done += n;
    }
    call(e, effMainsChanged, 0, 0);
    return output;
}

std::vector<std::vector<float>> renderLv2(const AudioCase& c, const std::vector<float>& input, float enabled = 1.0f)
{
    Lv2TestInstance plugin(lv2Module().descriptor, kRate, c.maxBlock);
    if (!plugin.handle)
        return {};
    for (const auto& p : c.ports)
        plugin.controls[p.first] = p.second;
    plugin.enabled = enabled;
    std::vector<float> left = input, right = input;
    std::vector<std::vector<float>> output(c.stereo ? 2 : 1, std::vector<float>(input.size()));
    plugin.connectAudio(left.data(), c.stereo ? right.data() : nullptr, output[0].data(),
                        c.stereo ? output[1].data() : nullptr);
    plugin.activate();
    for (size_t done = 0; done < input.size();) {
        const size_t n = std::min<size_t>(c.runFrames, input.size() - done);
        plugin.connectAudio(left.data() + done, c.stereo ? right.data() + done : nullptr, output[0].data() + done,
                            c.stereo ? output[1].data() + done : nullptr);
        if (c.tempo != 0.0f && done == 0)
            plugin.sendTempo(c.tempo);
        plugin.run(static_cast<uint32_t>(n));
        done += n;
    }
    return output;
}

using test_audio::firstDifference;

TEST(Lv2Audio, SameSettingsGiveTheVstOutputBitForBit)
{
    ASSERT_NE(lv2Module().descriptor, nullptr);
    ASSERT_NE(vstEntry(), nullptr);
    const std::vector<float> input = harmonicVoice(44100);
    const AudioCase cases[] = {
        {"octave up, stereo", {{0, 12.0f}}, true, 512, 512, 512, 0.0f},
        {"deeper, mono", {{0, -5.0f}, {3, 1.4f}}, false, 512, 512, 512, 0.0f},
        {"all features, runs longer than the announced block", {{0, 7.0f}, {2, 0.8f}, {3, 1.5f}, {6, 8.0f}, {7, 50.0f}, {9, 1.0f}},
         true, 256, 5000, 256, 0.0f},
        {"no block option, odd runs", {{0, 3.0f}, {1, 2.0f}}, false, 0, 997, 4096, 0.0f},
        {"tempo sync at 120 bpm", {{9, 1.0f}, {10, 1.0f}, {11, 7.0f}}, true, 512, 512, 512, 120.0f},
        {"tempo sync without a tempo", {{9, 1.0f}, {10, 1.0f}, {11, 7.0f}}, true, 512, 512, 512, 0.0f},
    };
    for (const AudioCase& c : cases) {
        const auto vst = renderVst(c, input);
        const auto lv2 = renderLv2(c, input);
        ASSERT_EQ(lv2.size(), vst.size()) << c.name;
        for (size_t ch = 0; ch < vst.size(); ++ch)
            EXPECT_EQ(firstDifference(lv2[ch], vst[ch]), SIZE_MAX) << c.name << ", channel " << ch;
    }
    // The tempo reached the effect: the synchronised reverse differs from the unsynchronised.
    const auto synced = renderLv2(cases[4], input);
    const auto unsynced = renderLv2(cases[5], input);
    EXPECT_NE(firstDifference(synced[0], unsynced[0]), SIZE_MAX);
}

// The host's own bypass ("enabled" 0) is the effect's crossfading Bypass.
TEST(Lv2Audio, DisabledIsTheEffectsBypass)
{
    ASSERT_NE(lv2Module().descriptor, nullptr);
    const std::vector<float> input = harmonicVoice(22050);
    AudioCase processing{"shift", {{0, 5.0f}}, false, 512, 512, 512, 0.0f};
    AudioCase bypassed{"shift, bypass", {{0, 5.0f}, {5, 1.0f}}, false, 512, 512, 512, 0.0f};
    const auto disabled = renderLv2(processing, input, 0.0f);
    EXPECT_EQ(firstDifference(disabled[0], renderLv2(bypassed, input)[0]), SIZE_MAX);
    EXPECT_NE(firstDifference(disabled[0], renderLv2(processing, input)[0]), SIZE_MAX);
}

// The latency output is the delay the VST2 module reports (initialDelay and the latency
// request) at the same settings, and Bypass gives the input delayed by it. The voice is dithered at 1e-12 of full
// scale on its way in, so a bypassed sample may differ from the input in its last bit.
TEST(Lv2Audio, LatencyPortAndBypassDelay)
{
    ASSERT_NE(lv2Module().descriptor, nullptr);
    Lv2TestInstance plugin(lv2Module().descriptor, kRate, 512);
    ASSERT_NE(plugin.handle, nullptr);
    const std::vector<float> input = harmonicVoice(22050);
    std::vector<float> output(input.size()), scratch = input;
    plugin.controls[5] = 1.0f;
    plugin.connectAudio(scratch.data(), nullptr, output.data(), nullptr);
    plugin.activate();
    for (size_t done = 0; done < input.size(); done += 512) {
        const size_t n = std::min<size_t>(512, input.size() - done);
        plugin.connectAudio(scratch.data() + done, nullptr, output.data() + done, nullptr);
        plugin.run(static_cast<uint32_t>(n));
    }
    const VstIntPtr reported = vstLatency({{5, 1.0f}});
    ASSERT_GT(reported, 0);
    EXPECT_EQ(plugin.latency, static_cast<float>(reported));
    // Largest error, relative to the input's magnitude, once the 1000-sample fade into
    // Bypass is over, for the reported delay and its neighbours.
    auto worstError = [&](size_t delay) {
        double worst = 0.0;
        for (size_t n = delay + 1100; n < input.size(); ++n)
            worst = std::max(worst, std::fabs(static_cast<double>(output[n]) - input[n - delay]) /
                                        (std::fabs(static_cast<double>(input[n - delay])) + 1e-6));
        return worst;
    };
    const size_t delay = static_cast<size_t>(reported);
    EXPECT_LT(worstError(delay), 1e-6) << "delay " << delay;
    EXPECT_GT(worstError(delay - 1), 1e-2);
    EXPECT_GT(worstError(delay + 1), 1e-2);
}

// The latency output follows Shift Pitch within the run that brings the new value (the
// shifted voice needs a longer margin), as the VST2 module's report does.
TEST(Lv2Audio, LatencyFollowsShiftPitch)
{
    ASSERT_NE(lv2Module().descriptor, nullptr);
    Lv2TestInstance plugin(lv2Module().descriptor, kRate, 512);
    ASSERT_NE(plugin.handle, nullptr);
    std::vector<float> in(512, 0.0f), out(512);
    plugin.connectAudio(in.data(), nullptr, out.data(), nullptr);
    plugin.activate();
    for (float shift : {0.0f, 12.0f, -12.0f, 24.0f, 0.0f}) {
        plugin.controls[0] = shift;
        plugin.run(512);
        EXPECT_EQ(plugin.latency, static_cast<float>(vstLatency({{0, shift}}))) << "Shift Pitch " << shift;
    }
    plugin.controls[0] = 12.0f;
    plugin.run(512);
    const float at12 = plugin.latency;
    plugin.controls[0] = 0.0f;
    plugin.run(512);
    EXPECT_GT(at12, plugin.latency);
}

// A host that never connects the audio, or runs zero frames, gets no crash and no output.
TEST(Lv2Audio, UnconnectedAudioAndEmptyRuns)
{
    ASSERT_NE(lv2Module().descriptor, nullptr);
    Lv2TestInstance plugin(lv2Module().descriptor, kRate, 0, false);
    ASSERT_NE(plugin.handle, nullptr);
    plugin.activate();
    plugin.run(0);
    plugin.run(256);
    std::vector<float> in(300, 0.1f), out(300, 7.0f);
    plugin.connectAudio(in.data(), nullptr, out.data(), nullptr);
    plugin.run(0);
    EXPECT_EQ(out[0], 7.0f);
    plugin.run(300);
    for (float v : out)
        ASSERT_TRUE(std::isfinite(v));
}

// Rates the effect cannot process are refused at instantiation (the host reports it)
// instead of a handle that passes the audio through unprocessed; the ends of the range
// are taken.
TEST(Lv2Rates, InstantiateRefusesRatesOutsideTheRange)
{
    ASSERT_NE(lv2Module().descriptor, nullptr);
    const double refused[] = {1.0, 7999.0, 400000.0, 1e9, 0.0, -1.0, std::nan(""), INFINITY, -INFINITY};
    for (double rate : refused) {
        Lv2TestInstance plugin(lv2Module().descriptor, rate, 512);
        EXPECT_EQ(plugin.handle, nullptr) << rate;
    }
    for (double rate : {8000.0, 384000.0}) {
        Lv2TestInstance plugin(lv2Module().descriptor, rate, 512);
        EXPECT_NE(plugin.handle, nullptr) << rate;
    }
}

// Every connected output is written on every run, whichever inputs are connected: an
// output left as the host's stale memory would be heard.
TEST(Lv2Audio, EveryConnectedOutputIsWritten)
{
    ASSERT_NE(lv2Module().descriptor, nullptr);
    constexpr float stale = 7.0f;
    struct Case {
        const char* name;
        bool inLeft, inRight, outLeft, outRight;
    };
    const Case cases[] = {
        {"mono in, stereo out", true, false, true, true},
        {"no input", false, false, true, true},
        {"right input only", false, true, true, true},
        {"right output only", true, true, false, true},
    };
    const std::vector<float> voice = harmonicVoice(2048);
    for (const Case& c : cases) {
        Lv2TestInstance plugin(lv2Module().descriptor, kRate, 512);
        ASSERT_NE(plugin.handle, nullptr);
        std::vector<float> inL = voice, inR = voice, outL(voice.size()), outR(voice.size());
        plugin.connectAudio(c.inLeft ? inL.data() : nullptr, c.inRight ? inR.data() : nullptr,
                            c.outLeft ? outL.data() : nullptr, c.outRight ? outR.data() : nullptr);
        plugin.activate();
        for (size_t done = 0; done < voice.size(); done += 512) {
            std::fill(outL.begin() + static_cast<long>(done), outL.begin() + static_cast<long>(done + 512), stale);
            std::fill(outR.begin() + static_cast<long>(done), outR.begin() + static_cast<long>(done + 512), stale);
            plugin.connectAudio(c.inLeft ? inL.data() + done : nullptr, c.inRight ? inR.data() + done : nullptr,
                                c.outLeft ? outL.data() + done : nullptr, c.outRight ? outR.data() + done : nullptr);
            plugin.run(512);
        }
        for (size_t n = 0; n < voice.size(); ++n) {
            if (c.outLeft) {
                ASSERT_NE(outL[n], stale) << c.name << ", left at " << n;
            }
            if (c.outRight) {
                ASSERT_NE(outR[n], stale) << c.name << ", right at " << n;
            }
        }
    }
}

}  // namespace

// A host with no channel for the right input may connect a buffer of silence to it (Ardour
// on a mono track with strict I/O) instead of leaving it unconnected. Until the right input
// carries a sound the voice is the left channel alone, exactly as with the right input
// unconnected (the stereo average would halve it, 6 dB); from its first sound on the input
// is stereo.
TEST(Lv2Audio, ASilentRightInputIsAMonoVoice)
{
    ASSERT_NE(lv2Module().descriptor, nullptr);
    constexpr size_t kRun = 512;
    const std::vector<float> voice = harmonicVoice(8 * kRun);
    // rightFrom: the first frame at which the right input carries the voice; SIZE_MAX for
    // never; connected false: the right input is not connected at all.
    auto render = [&](bool connected, size_t rightFrom) {
        Lv2TestInstance plugin(lv2Module().descriptor, kRate, kRun);
        std::vector<float> inL = voice, inR(voice.size(), 0.0f), outL(voice.size()), outR(voice.size());
        for (size_t n = rightFrom; n < voice.size(); ++n)
            inR[n] = voice[n];
        plugin.activate();
        for (size_t done = 0; done < voice.size(); done += kRun) {
            plugin.connectAudio(inL.data() + done, connected ? inR.data() + done : nullptr, outL.data() + done,
                                outR.data() + done);
            plugin.run(kRun);
        }
        return outL;
    };
    const std::vector<float> mono = render(false, SIZE_MAX);
    EXPECT_EQ(firstDifference(render(true, SIZE_MAX), mono), SIZE_MAX) << "a silent right input halved the voice";

    // The right input begins in the middle of a run, carrying what the left carries: the
    // frames before it are the mono voice, the frames from it the average of two equal
    // channels, which is the left channel itself, so the voice goes on bit for bit. (Had the
    // whole run been taken as stereo, its first 100 frames would have been halved.)
    EXPECT_EQ(firstDifference(render(true, 4 * kRun + 100), mono), SIZE_MAX);
}
