// Audio through TractMorph.clap: the same settings give the VST2 module's output bit for
// bit (both load side by side in this program), a value event at frame k of a block
// takes effect at sample k exactly, and a mono pair gives what a stereo pair carrying
// the voice on both channels gives.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "parameters/parameter_table.h"
#include "platform/vst/aeffect.h"
#include "tests/clap/clap_test_host.h"
#include "tests/common/test_audio.h"
#include "tests/shell/fake_host.h"
#include "tools/voice_generator.h"

using namespace clap_test;

namespace {

typedef AEffect*(VSTCALLBACK* VstEntry)(audioMasterCallback);

// The VST2 module of the same build.
VstEntry vstEntry()
{
#if defined(_WIN32)
    static HMODULE handle = LoadLibraryA(TM_VST_PATH);
    return handle ? reinterpret_cast<VstEntry>(reinterpret_cast<void*>(GetProcAddress(handle, "VSTPluginMain"))) : nullptr;
#else
    static void* handle = dlopen(TM_VST_PATH, RTLD_NOW | RTLD_LOCAL);
    return handle ? reinterpret_cast<VstEntry>(dlsym(handle, "VSTPluginMain")) : nullptr;
#endif
}

struct Setting {
    int32_t index;
    double plain;
};

// A sung glide, the same on both channels.
std::vector<std::vector<float>> voice(double rate, double seconds)
{
    const std::vector<double> v = voice_generator::sungGlide(rate, seconds, 140.0, 260.0);
    std::vector<float> f(v.begin(), v.end());
    return {f, f};
}

// The VST2 module's stereo output for the same input, settings and blocks; the tempo
// comes from its host's time information.
std::vector<std::vector<float>> vst2Render(const std::vector<std::vector<float>>& input, double rate, int block,
                                           const std::vector<Setting>& settings, double tempo)
{
    FakeHost host;
    if (tempo > 0.0)
        host.setTempo(tempo);
    else
        host.giveTime = false;
    VstEntry entry = vstEntry();
    EXPECT_NE(entry, nullptr) << "cannot load " << TM_VST_PATH;
    if (!entry)
        return {};
    AEffect* e = entry(FakeHost::callback);
    auto call = [&](VstInt32 op, VstInt32 index, VstIntPtr value, float opt) {
        return e->dispatcher(e, op, index, value, nullptr, opt);
    };
    call(effOpen, 0, 0, 0.0f);
    call(effSetSampleRate, 0, 0, static_cast<float>(rate));
    call(effSetBlockSize, 0, block, 0.0f);
    for (const Setting& s : settings)
        e->setParameter(e, s.index, internalToHost(s.index, clampToRange(s.index, static_cast<float>(s.plain))));
    call(effMainsChanged, 0, 1, 0.0f);
    const size_t frames = input[0].size();
    std::vector<std::vector<float>> output(2, std::vector<float>(frames));
    for (size_t start = 0; start < frames; start += static_cast<size_t>(block)) {
        const int n = static_cast<int>(std::min<size_t>(static_cast<size_t>(block), frames - start));
        float* ins[2] = {const_cast<float*>(input[0].data()) + start, const_cast<float*>(input[1].data()) + start};
        float* outs[2] = {output[0].data() + start, output[1].data() + start};
        e->processReplacing(e, ins, outs, n);
    }
    call(effMainsChanged, 0, 0, 0.0f);
    call(effClose, 0, 0, 0.0f);
    return output;
}

class ClapRenderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(module().entry, nullptr) << "cannot load clap_entry from " << TM_CLAP_PATH;
        ASSERT_TRUE(module().entry->init(TM_CLAP_PATH));
    }
    void TearDown() override
    {
        module().entry->deinit();
        for (const std::string& v : host.violations())
            ADD_FAILURE() << "thread rule: " << v;
    }

    // The CLAP module's output; the settings go in through params.flush before activation.
    std::vector<std::vector<float>> clapRender(const std::vector<std::vector<float>>& input, double rate,
                                               uint32_t block, const std::vector<Setting>& settings, double tempo,
                                               const std::vector<Instance::Event>& events = {})
    {
        Instance i(host);
        EXPECT_NE(i.plugin, nullptr);
        if (!i.plugin)
            return {};
        for (const Setting& s : settings)
            i.set(static_cast<clap::Id>(s.index), s.plain);
        EXPECT_TRUE(i.activate(rate, block));
        return i.run(input, block, events, tempo);
    }

    Host host;
};

TEST_F(ClapRenderTest, OutputIsTheVst2OutputBitForBit)
{
    struct Case {
        const char* what;
        double rate;
        int block;
        double tempo;
        std::vector<Setting> settings;
    };
    const Case cases[] = {
        {"defaults", 44100.0, 512, 0.0, {}},
        {"a fifth up, wide short throat, mutation", 48000.0, 333, 0.0,
         {{kShiftPitch, 7}, {kThroatWidth, 1.6}, {kThroatLength, 0.7}, {kMutation, 3}, {kMutantMix, 60},
          {kVolume, -4.5}}},
        {"an octave down at 96 kHz (decimated by 2), bass range", 96000.0, 256, 0.0,
         {{kShiftPitch, -12}, {kVocalRange, 2}, {kDialect, 35}}},
        {"alienize on the host tempo", 44100.0, 1024, 132.0,
         {{kAlienize, 1}, {kTempoSync, 1}, {kNoteLength, 7}, {kShiftPitch, 3}}},
        {"bypassed", 44100.0, 128, 0.0, {{kBypass, 1}, {kShiftPitch, 5}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto input = voice(c.rate, 0.8);
        const auto expected = vst2Render(input, c.rate, c.block, c.settings, c.tempo);
        const auto got = clapRender(input, c.rate, static_cast<uint32_t>(c.block), c.settings, c.tempo);
        ASSERT_EQ(expected.size(), 2u);
        ASSERT_EQ(got.size(), 2u);
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_EQ(test_audio::firstDifference(got[ch], expected[ch]), SIZE_MAX) << "channel " << ch;
        double energy = 0.0;
        for (float s : got[0])
            energy += static_cast<double>(s) * s;
        EXPECT_GT(energy, 1.0) << "a silent output would match trivially";
    }
}

TEST_F(ClapRenderTest, AValueEventAtFrameKTakesEffectAtSampleK)
{
    const double rate = 44100.0;
    const auto input = voice(rate, 0.5);
    // Volume -12 dB from the middle of a block of 512: frame 5000 is 392 frames into the
    // tenth block.
    const uint32_t k = 5000;
    const auto atK = clapRender(input, rate, 512, {}, 0.0, {{k, kVolume, -12.0}});
    const auto atK1 = clapRender(input, rate, 512, {}, 0.0, {{k + 1, kVolume, -12.0}});
    const auto none = clapRender(input, rate, 512, {}, 0.0);
    // The gain is the chain's last step, sample by sample: the change shows at k itself.
    EXPECT_EQ(test_audio::firstDifference(atK[0], none[0]), k);
    EXPECT_EQ(test_audio::firstDifference(atK[0], atK1[0]), k);
    EXPECT_EQ(test_audio::firstDifference(atK1[0], none[0]), k + 1);
    // And the same as a host that cut its block at k and sent the change there.
    const auto cut = clapRender(input, rate, 8, {}, 0.0, {{k, kVolume, -12.0}});
    EXPECT_EQ(test_audio::firstDifference(atK[0], cut[0]), SIZE_MAX);

    // Many events in one block (more than one core call takes): each at its frame, the
    // last value of the block the one that stays.
    std::vector<Instance::Event> ramp;
    for (uint32_t t = 0; t < 2000; ++t)
        ramp.push_back({4096 + t, kVolume, -12.0 + 24.0 * t / 2000.0});
    const auto ramped = clapRender(input, rate, 4096, {}, 0.0, ramp);
    const auto ramped8 = clapRender(input, rate, 8, {}, 0.0, ramp);
    EXPECT_EQ(test_audio::firstDifference(ramped[0], ramped8[0]), SIZE_MAX);
    EXPECT_EQ(test_audio::firstDifference(ramped[0], none[0]), 4096u);
}

TEST_F(ClapRenderTest, AMonoPairGivesWhatAStereoPairWithTheVoiceOnBothGives)
{
    const double rate = 44100.0;
    const auto stereo = voice(rate, 0.5);
    const std::vector<Setting> settings = {{kShiftPitch, 4}, {kThroatLength, 1.3}};
    const auto fromStereo = clapRender(stereo, rate, 256, settings, 0.0);

    Instance i(host);
    ASSERT_NE(i.plugin, nullptr);
    const auto* configs = i.ext<clap::PluginAudioPortsConfig>(clap::kExtAudioPortsConfig);
    ASSERT_TRUE(configs->select(i.plugin, 1));
    for (const Setting& s : settings)
        i.set(static_cast<clap::Id>(s.index), s.plain);
    ASSERT_TRUE(i.activate(rate, 256));
    const auto fromMono = i.run({stereo[0]}, 256);
    EXPECT_EQ(test_audio::firstDifference(fromMono[0], fromStereo[0]), SIZE_MAX);
}

TEST_F(ClapRenderTest, OddBlocksNullBuffersAndZeroFramesAreSurvived)
{
    Instance i(host);
    ASSERT_NE(i.plugin, nullptr);
    ASSERT_TRUE(i.activate(44100.0, 64));
    host.onAudioThread([&] {
        InputList in;
        in.value(0, kShiftPitch, 2.0);
        in.value(40, kMutation, 1.0);   // past the end of a zero-frame block
        OutputList out;
        clap::Process p{};
        p.frames_count = 0;
        p.in_events = in.get();
        p.out_events = out.get();
        EXPECT_EQ(i.plugin->process(i.plugin, &p), clap::kProcessContinue);
        // A block larger than announced, outputs only, three output channels.
        std::vector<float> a(300, 0.5f), b(300, 0.5f), c(300, 0.5f);
        float* outs[3] = {a.data(), b.data(), c.data()};
        clap::AudioBuffer outBuf{outs, nullptr, 3, 0, 0};
        p.frames_count = 300;
        p.audio_outputs = &outBuf;
        p.audio_outputs_count = 1;
        p.in_events = nullptr;
        p.out_events = nullptr;
        EXPECT_EQ(i.plugin->process(i.plugin, &p), clap::kProcessContinue);
        for (float s : c)
            ASSERT_EQ(s, 0.0f) << "a channel we do not write is silenced";
    });
    EXPECT_EQ(i.value(kShiftPitch), 2.0);
    EXPECT_EQ(i.value(kMutation), 1.0);
}

}  // namespace
