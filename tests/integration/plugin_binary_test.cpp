// The built plug-in, loaded the way a host loads it: the module's exports, the
// descriptor, every request a host may send (no editor attached), and audio end to end.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <tuple>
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

namespace {

typedef AEffect*(VSTCALLBACK* PluginEntry)(audioMasterCallback);

// The module, loaded once for the whole test program.
class PluginModule {
public:
    PluginModule()
    {
#if defined(_WIN32)
        handle = LoadLibraryA(TM_PLUGIN_PATH);
#else
        handle = dlopen(TM_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
#endif
    }
    ~PluginModule()
    {
#if defined(_WIN32)
        if (handle)
            FreeLibrary(static_cast<HMODULE>(handle));
#else
        if (handle)
            dlclose(handle);
#endif
    }
    void* symbol(const char* name) const
    {
        if (!handle)
            return nullptr;
#if defined(_WIN32)
        return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name));
#else
        return dlsym(handle, name);
#endif
    }
    PluginEntry entry(const char* name = "VSTPluginMain") const
    {
        return reinterpret_cast<PluginEntry>(symbol(name));
    }
    void* handle = nullptr;
};

PluginModule& module()
{
    static PluginModule m;
    return m;
}

VstIntPtr call(AEffect* e, VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr,
               float opt = 0.0f)
{
    return e->dispatcher(e, opcode, index, value, ptr, opt);
}

// One instance, opened and closed as a host does.
class PluginInstance : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(module().handle, nullptr) << "cannot load " << TM_PLUGIN_PATH;
        PluginEntry entry = module().entry();
        ASSERT_NE(entry, nullptr);
        effect = entry(FakeHost::callback);
        ASSERT_NE(effect, nullptr);
        call(effect, effOpen);
    }
    void TearDown() override
    {
        if (effect)
            call(effect, effClose);
    }
    void startAudio(float rate, VstInt32 block)
    {
        call(effect, effSetSampleRate, 0, 0, nullptr, rate);
        call(effect, effSetBlockSize, 0, block);
        call(effect, effMainsChanged, 0, 1);
    }
    // Runs mono input (copied to both channels) through in blocks; returns channel 0.
    std::vector<float> process(const std::vector<float>& input, int block)
    {
        std::vector<float> out(input.size()), left(static_cast<size_t>(block)), right(static_cast<size_t>(block));
        std::vector<float> inL(static_cast<size_t>(block)), inR(static_cast<size_t>(block));
        for (size_t start = 0; start < input.size(); start += static_cast<size_t>(block)) {
            const int frames = static_cast<int>(std::min<size_t>(static_cast<size_t>(block), input.size() - start));
            std::copy(input.begin() + static_cast<long>(start), input.begin() + static_cast<long>(start) + frames,
                      inL.begin());
            std::copy(inL.begin(), inL.begin() + frames, inR.begin());
            float* ins[2] = {inL.data(), inR.data()};
            float* outs[2] = {left.data(), right.data()};
            effect->processReplacing(effect, ins, outs, frames);
            std::copy(left.begin(), left.begin() + frames, out.begin() + static_cast<long>(start));
        }
        return out;
    }
    FakeHost host;
    AEffect* effect = nullptr;
};

// A voiced sound: harmonics of f0 with a falling spectrum (-6 dB per octave) up to 4 kHz.
std::vector<float> harmonicVoice(double f0, double rate, double seconds)
{
    std::vector<float> v(static_cast<size_t>(seconds * rate));
    const int harmonics = static_cast<int>(4000.0 / f0);
    for (size_t n = 0; n < v.size(); ++n) {
        double s = 0.0;
        for (int k = 1; k <= harmonics; ++k)
            s += std::sin(2.0 * M_PI * f0 * k * static_cast<double>(n) / rate + 0.3 * k) / k;
        v[n] = static_cast<float>(0.25 * s);
    }
    return v;
}

// Period by the cumulative mean normalised difference (the first dip below 0.15 after
// the zero lag, refined by a parabola): robust against the octave errors a raw
// autocorrelation maximum makes on a signal with strong harmonics.
double measuredPeriod(const float* x, int length, int maxLag)
{
    std::vector<double> d(static_cast<size_t>(maxLag + 2), 0.0);
    const int window = length - maxLag - 2;
    double running = 0.0;
    d[0] = 1.0;
    for (int lag = 1; lag <= maxLag + 1; ++lag) {
        double sum = 0.0;
        for (int n = 0; n < window; ++n) {
            const double diff = x[n] - x[n + lag];
            sum += diff * diff;
        }
        running += sum;
        d[static_cast<size_t>(lag)] = running > 0.0 ? sum * lag / running : 1.0;
    }
    for (int lag = 2; lag <= maxLag; ++lag) {
        if (d[static_cast<size_t>(lag)] < 0.15) {
            while (lag + 1 <= maxLag && d[static_cast<size_t>(lag + 1)] < d[static_cast<size_t>(lag)])
                ++lag;
            const double a = d[static_cast<size_t>(lag - 1)], b = d[static_cast<size_t>(lag)],
                         c = d[static_cast<size_t>(lag + 1)];
            const double denom = a - 2.0 * b + c;
            return lag + (denom != 0.0 ? 0.5 * (a - c) / denom : 0.0);
        }
    }
    return 0.0;
}

}  // namespace

TEST(PluginModuleExports, OnlyTheThreeEntryPointsAreExported)
{
    ASSERT_NE(module().handle, nullptr) << "cannot load " << TM_PLUGIN_PATH;
    EXPECT_NE(module().symbol("VSTPluginMain"), nullptr);
    EXPECT_NE(module().symbol("DownsampleWorkaround"), nullptr);
    EXPECT_NE(module().symbol("main"), nullptr);
#if !defined(_WIN32)
    // The dynamic symbol table holds nothing else the module defines.
    FILE* pipe = popen("nm -D --defined-only " TM_PLUGIN_PATH " 2>/dev/null", "r");
    ASSERT_NE(pipe, nullptr);
    std::set<std::string> exported;
    char line[512];
    while (std::fgets(line, sizeof line, pipe)) {
        char address[64], type[8], name[400];
        if (std::sscanf(line, "%63s %7s %399s", address, type, name) == 3)
            exported.insert(name);
    }
    const int status = pclose(pipe);
    if (status != 0 && exported.empty())
        GTEST_SKIP() << "nm is not available";
    EXPECT_EQ(exported, (std::set<std::string>{"DownsampleWorkaround", "VSTPluginMain", "main"}));
#endif
    auto workaround = reinterpret_cast<void (*)()>(module().symbol("DownsampleWorkaround"));
    ASSERT_NE(workaround, nullptr);
    workaround();   // does nothing, and returns
}

TEST(PluginModuleExports, HostThatDoesNotAnswerTheVersionGetsNoInstance)
{
    ASSERT_NE(module().handle, nullptr);
    FakeHost host;
    host.version = 0;
    EXPECT_EQ(module().entry()(FakeHost::callback), nullptr);
    EXPECT_EQ(module().entry()(nullptr), nullptr);

    // The old entry name gives an instance just the same.
    host.version = 2400;
    PluginEntry alias = module().entry("main");
    ASSERT_NE(alias, nullptr);
    AEffect* e = alias(FakeHost::callback);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->uniqueID, fourCC("Kp7w"));
    call(e, effClose);
}

TEST_F(PluginInstance, Descriptor)
{
    EXPECT_EQ(effect->magic, fourCC("VstP"));
    EXPECT_EQ(effect->uniqueID, fourCC("Kp7w"));
    EXPECT_EQ(effect->numParams, 12);
    EXPECT_EQ(effect->numPrograms, 1);
    EXPECT_EQ(effect->numInputs, 2);
    EXPECT_EQ(effect->numOutputs, 2);
    EXPECT_EQ(effect->flags, effFlagsCanReplacing | effFlagsCanMono | effFlagsHasEditor);
    EXPECT_EQ(effect->version, 1);
    EXPECT_EQ(effect->initialDelay, 0);
    EXPECT_NE(effect->object, nullptr);
    EXPECT_TRUE(effect->processReplacing && effect->process && effect->processDoubleReplacing &&
                effect->setParameter && effect->getParameter);
}

TEST_F(PluginInstance, RequestsWithFixedAnswers)
{
    char text[256];
    const struct {
        VstInt32 opcode;
        VstIntPtr answer;
        const char* written;   // text the request writes, or null
    } rows[] = {
        {effGetPlugCategory, kPlugCategEffect, nullptr},
        {effGetVendorString, 1, "Halvard"},
        {effGetVendorVersion, 3020, nullptr},
        {effGetVstVersion, 2400, nullptr},
        {effGetEffectName, 0, nullptr},
        {effGetProductString, 0, nullptr},
        {effSetBypass, 0, nullptr},
        {effSetProcessPrecision, 0, nullptr},
        {effGetTailSize, 0, nullptr},
        {effGetChunk, 0, nullptr},
        {effGetVu, 0, nullptr},
        {effGetProgram, 0, nullptr},
        {effGetProgramName, 0, "defAult"},
        {effEditClose, 0, nullptr},   // no editor window open: nothing to close
        {effEditIdle, 0, nullptr},
    };
    for (const auto& r : rows) {
        std::memset(text, 0, sizeof text);
        EXPECT_EQ(call(effect, r.opcode, 0, r.opcode == effSetProcessPrecision ? kVstProcessPrecision64 : 0, text),
                  r.answer)
            << "opcode " << r.opcode;
        if (r.written) {
            EXPECT_STREQ(text, r.written) << "opcode " << r.opcode;
        }
    }
    // The editor answers its rectangle before it was ever opened: 558 x 525 pixels.
    ERect* rect = nullptr;
    EXPECT_EQ(call(effect, effEditGetRect, 0, 0, &rect), 1);
    ASSERT_NE(rect, nullptr);
    EXPECT_EQ(rect->right - rect->left, 558);
    EXPECT_EQ(rect->bottom - rect->top, 525);
    EXPECT_EQ(call(effect, effEditGetRect, 0, 0, nullptr), 0);

    for (const char* query : {"receiveVstTimeInfo", "plugAsChannelInsert", "bypass", "sendVstEvents", ""}) {
        std::snprintf(text, sizeof text, "%s", query);
        EXPECT_EQ(call(effect, effCanDo, 0, 0, text), 0) << query;
    }
}

TEST_F(PluginInstance, ParameterAndProgramRequests)
{
    char text[256] = {};
    // Automatable: true for every request, whatever the index.
    for (VstInt32 i = -1; i <= 12; ++i)
        EXPECT_EQ(call(effect, effCanBeAutomated, i), 1) << i;
    call(effect, effGetParamName, 10, 0, text);
    EXPECT_STREQ(text, "Tempo Sync Btn");
    call(effect, effGetParamLabel, 0, 0, text);
    EXPECT_STREQ(text, "semitones");
    call(effect, effGetParamDisplay, 11, 0, text);
    EXPECT_STREQ(text, "2/4");

    std::snprintf(text, sizeof text, "12");
    EXPECT_EQ(call(effect, effString2Parameter, 0, 0, text), 1);
    EXPECT_FLOAT_EQ(effect->getParameter(effect, 0), 0.75f);
    call(effect, effGetParamDisplay, 0, 0, text);
    EXPECT_STREQ(text, " 12");
    effect->setParameter(effect, 4, 0.75f);
    call(effect, effGetParamDisplay, 4, 0, text);
    EXPECT_STREQ(text, " 6.0");

    std::snprintf(text, sizeof text, "Choir");
    call(effect, effSetProgramName, 0, 0, text);
    std::memset(text, 0, sizeof text);
    EXPECT_EQ(call(effect, effGetProgramNameIndexed, 0, 0, text), 1);
    EXPECT_STREQ(text, "Choir");
    EXPECT_EQ(call(effect, effGetProgramNameIndexed, 1, 0, text), 0);
    call(effect, effSetProgram, 0, 0);
    EXPECT_EQ(call(effect, effGetProgram), 0);
    EXPECT_FLOAT_EQ(effect->getParameter(effect, 0), 0.75f);   // re-applied from the record
}

// A vowel excited by noise instead of a pulse train: formant-shaped but aperiodic, so
// its cross-correlation with a delayed copy peaks at the delay alone (a periodic voice
// would leave the delay ambiguous by a period). Formants 700, 1220 and 2600 Hz.
static std::vector<float> noiseVowel(double rate, double seconds, uint32_t seed)
{
    std::mt19937 random(seed);
    std::normal_distribution<double> gauss(0.0, 1.0);
    struct Resonator {
        double b1, b2, y1 = 0.0, y2 = 0.0, gain;
    };
    std::vector<Resonator> formants;
    for (auto [f, bw, g] : {std::tuple{700.0, 130.0, 1.0}, {1220.0, 70.0, 0.5}, {2600.0, 160.0, 0.25}}) {
        const double r = std::exp(-M_PI * bw / rate);
        formants.push_back({2.0 * r * std::cos(2.0 * M_PI * f / rate), -r * r, 0.0, 0.0, g * (1.0 - r)});
    }
    std::vector<float> v(static_cast<size_t>(seconds * rate));
    for (float& s : v) {
        const double x = gauss(random);
        double sum = 0.0;
        for (Resonator& f : formants) {
            const double y = f.gain * x + f.b1 * f.y1 + f.b2 * f.y2;
            f.y2 = f.y1;
            f.y1 = y;
            sum += y;
        }
        s = static_cast<float>(0.3 * sum);
    }
    return v;
}

// Lag (host samples, 0..maxLag) where output best matches the input, normalised over
// the stretch [start, end) of the output.
static long bestLag(const std::vector<float>& input, const std::vector<float>& output, size_t start, size_t end, long maxLag)
{
    long best = 0;
    double bestValue = -1e300;
    for (long lag = 0; lag <= maxLag; ++lag) {
        double s = 0.0, e = 0.0;
        for (size_t n = start; n < end; ++n) {
            const double x = input[n - static_cast<size_t>(lag)];
            s += static_cast<double>(output[n]) * x;
            e += x * x;
        }
        const double c = e > 0.0 ? s / std::sqrt(e) : 0.0;
        if (c > bestValue) {
            bestValue = c;
            best = lag;
        }
    }
    return best;
}

TEST_F(PluginInstance, InitialDelayIsTheMeasuredDelayOfTheProcessedVoice)
{
    struct Case {
        double rate;
        VstInt32 delay;   // host samples
    };
    const Case cases[] = {{44100.0, 1120}, {48000.0, 1120}, {96000.0, 2247}, {192000.0, 4498}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        TearDown();
        SetUp();
        host.ioChanges.clear();
        startAudio(static_cast<float>(c.rate), 512);
        EXPECT_EQ(effect->initialDelay, c.delay);
        EXPECT_EQ(call(effect, effVendorSpecific, kTractMorphLatencyRequest), c.delay);
        ASSERT_EQ(host.ioChanges.size(), 1u);   // the rate changed it once, from 0
        EXPECT_EQ(host.ioChanges[0].initialDelay, c.delay);

        // Shift 0, Mutant Mix 100: the processed voice alone.
        const std::vector<float> input = noiseVowel(c.rate, 0.6, 11);
        const std::vector<float> output = process(input, 512);
        const size_t start = static_cast<size_t>(0.3 * c.rate);
        const long lag = bestLag(input, output, start, input.size(), static_cast<long>(0.04 * c.rate));
        EXPECT_NEAR(static_cast<double>(lag), static_cast<double>(c.delay), 2.0);
    }

    // Shift +12 at 44.1 kHz reads further back: 1220, told to the host at once when
    // it says the change comes from a non-audio thread.
    TearDown();
    SetUp();
    startAudio(44100.0f, 512);
    host.ioChanges.clear();
    host.processLevel = kVstProcessLevelUser;
    effect->setParameter(effect, 0, 0.75f);
    EXPECT_EQ(effect->initialDelay, 1220);
    EXPECT_EQ(call(effect, effVendorSpecific, kTractMorphLatencyRequest), 1220);
    ASSERT_EQ(host.ioChanges.size(), 1u);
    EXPECT_EQ(host.ioChanges[0].initialDelay, 1220);
}

TEST_F(PluginInstance, ProgramNamesNeverOverrunTheHostsTwentyFourBytes)
{
    const std::string sixty(60, 'x');
    std::vector<char> text(sixty.begin(), sixty.end());
    text.push_back(0);
    call(effect, effSetProgramName, 0, 0, text.data());
    for (VstInt32 opcode : {effGetProgramName, effGetProgramNameIndexed}) {
        SCOPED_TRACE(opcode);
        // 24 bytes for the name, then guard bytes that must stay as they are.
        unsigned char buffer[kVstMaxProgNameLen + 16];
        std::memset(buffer, 0xA5, sizeof buffer);
        call(effect, opcode, 0, 0, buffer);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer)), std::string(23, 'x'));
        for (size_t i = kVstMaxProgNameLen; i < sizeof buffer; ++i)
            EXPECT_EQ(buffer[i], 0xA5) << "byte " << i;
    }
}

TEST_F(PluginInstance, ParameterPropertiesDescribeEveryParameter)
{
    enum Kind { Switch, Stepped, Continuous };
    struct Row {
        VstInt32 index;
        const char* label;
        const char* shortLabel;
        Kind kind;
        VstInt32 minInteger, maxInteger, largeStep;
        float step;   // Stepped: one unit, normalised
    };
    const Row rows[] = {
        {0, "Shift Pitch", "Shift", Stepped, -24, 24, 12, 1.0f / 48.0f},
        {1, "Vocal Range", "Range", Stepped, 0, 3, 1, 0.25f},   // "inst" sits at 0.75
        {2, "Throat Width", "Width", Continuous, 0, 0, 0, 0.0f},
        {3, "Throat Length", "Length", Continuous, 0, 0, 0, 0.0f},
        {4, "Volume", "Volume", Continuous, 0, 0, 0, 0.0f},
        {5, "Bypass", "Bypass", Switch, 0, 1, 1, 0.0f},
        {6, "Mutation", "Mutate", Stepped, 0, 24, 4, 1.0f / 24.0f},
        {7, "Mutant Mix", "Mix", Continuous, 0, 0, 0, 0.0f},
        {8, "Dialect", "Dialect", Continuous, 0, 0, 0, 0.0f},
        {9, "Alienize Btn", "Alien", Switch, 0, 1, 1, 0.0f},
        {10, "Tempo Sync Btn", "Sync", Switch, 0, 1, 1, 0.0f},
        {11, "Note Length", "Note", Stepped, 0, 14, 3, 1.0f / 14.0f},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.label);
        VstParameterProperties p;
        std::memset(&p, 0x5A, sizeof p);   // whatever the host left there
        ASSERT_EQ(call(effect, effGetParameterProperties, r.index, 0, &p), 1);
        EXPECT_STREQ(p.label, r.label);
        EXPECT_STREQ(p.shortLabel, r.shortLabel);
        EXPECT_LT(std::strlen(p.shortLabel), static_cast<size_t>(kVstMaxShortLabelLen));
        EXPECT_EQ(p.displayIndex, r.index);
        const VstInt32 integerFlags = kVstParameterUsesIntegerMinMax | kVstParameterUsesIntStep;
        switch (r.kind) {
        case Switch:
            EXPECT_EQ(p.flags, integerFlags | kVstParameterSupportsDisplayIndex | kVstParameterIsSwitch);
            break;
        case Stepped:
            // The integer range is filled in but not flagged: a host that sees the flag
            // sends values in that range, which the 0..1 interface cannot take.
            EXPECT_EQ(p.flags, kVstParameterUsesFloatStep | kVstParameterSupportsDisplayIndex);
            EXPECT_FLOAT_EQ(p.stepFloat, r.step);
            EXPECT_FLOAT_EQ(p.smallStepFloat, r.step);
            EXPECT_FLOAT_EQ(p.largeStepFloat, r.step * static_cast<float>(r.largeStep));
            break;
        case Continuous:
            EXPECT_EQ(p.flags, kVstParameterUsesFloatStep | kVstParameterSupportsDisplayIndex);
            EXPECT_GT(p.smallStepFloat, 0.0f);
            EXPECT_LE(p.smallStepFloat, p.stepFloat);
            EXPECT_LT(p.stepFloat, p.largeStepFloat);
            EXPECT_LE(p.largeStepFloat, 0.1f);
            break;
        }
        if (r.kind != Continuous) {
            EXPECT_EQ(p.minInteger, r.minInteger);
            EXPECT_EQ(p.maxInteger, r.maxInteger);
            EXPECT_EQ(p.stepInteger, 1);
            EXPECT_EQ(p.largeStepInteger, r.largeStep);
        }
        // Every step a host takes from 0 is a value the parameter holds exactly, and the
        // steps reach the top of the range: the display names each integer once.
        if (r.kind == Stepped) {
            std::set<std::string> shown;
            for (VstInt32 k = 0; k <= r.maxInteger - r.minInteger; ++k) {
                const float x = p.stepFloat * static_cast<float>(k);
                effect->setParameter(effect, r.index, x);
                EXPECT_FLOAT_EQ(effect->getParameter(effect, r.index), x) << k;
                char text[64] = {};
                call(effect, effGetParamDisplay, r.index, 0, text);
                shown.insert(text);
            }
            EXPECT_EQ(shown.size(), static_cast<size_t>(r.maxInteger - r.minInteger + 1));
        }
    }
    VstParameterProperties p{};
    EXPECT_EQ(call(effect, effGetParameterProperties, 12, 0, &p), 0);
    EXPECT_EQ(call(effect, effGetParameterProperties, -1, 0, &p), 0);
    EXPECT_EQ(call(effect, effGetParameterProperties, 0, 0, nullptr), 0);
}

TEST_F(PluginInstance, LifecycleAndChannelRequests)
{
    host.inputPinAnswer = 1;   // input pin 1 not connected
    call(effect, effSetSampleRate, 0, 0, nullptr, 48000.0f);
    call(effect, effSetBlockSize, 0, 256);
    EXPECT_EQ(call(effect, effMainsChanged, 0, 1), 0);
    EXPECT_EQ(host.pinQueries, 2);
    EXPECT_EQ(call(effect, effMainsChanged, 0, 0), 0);

    EXPECT_EQ(call(effect, effConnectInput, 1, 1), 1);
    EXPECT_EQ(call(effect, effConnectOutput, 1, 0), 1);
    VstSpeakerArrangement in{}, out{};
    in.type = kSpeakerArrStereo;
    out.type = kSpeakerArrMono;
    EXPECT_EQ(call(effect, effSetSpeakerArrangement, 0, reinterpret_cast<VstIntPtr>(&in), &out), 1);
    host.pinQueries = 0;
    call(effect, effMainsChanged, 0, 1);
    EXPECT_EQ(host.pinQueries, 0);   // both sides known now

    // The mono output leaves channel 1 alone; channel 0 is processed audio.
    std::vector<float> l(256, 0.1f), r(256, 0.1f), outL(256, 9.0f), outR(256, 9.0f);
    float* ins[2] = {l.data(), r.data()};
    float* outs[2] = {outL.data(), outR.data()};
    effect->processReplacing(effect, ins, outs, 256);
    EXPECT_EQ(outR[0], 9.0f);
    EXPECT_NE(outL[0], 9.0f);

    // The accumulating callback adds nothing.
    std::fill(outL.begin(), outL.end(), 0.25f);
    effect->process(effect, ins, outs, 256);
    EXPECT_EQ(outL[100], 0.25f);
}

TEST_F(PluginInstance, OverlongBlockPassesThroughUnprocessed)
{
    startAudio(44100.0f, 256);
    std::vector<float> input = harmonicVoice(200.0, 44100.0, 0.1);
    std::vector<float> l(input.begin(), input.begin() + 1000), r = l, outL(1000), outR(1000);
    float* ins[2] = {l.data(), r.data()};
    float* outs[2] = {outL.data(), outR.data()};
    effect->processReplacing(effect, ins, outs, 1000);
    EXPECT_EQ(outL, l);
    EXPECT_EQ(outR, r);
}

TEST_F(PluginInstance, OctaveUpDoublesTheFundamental)
{
    const double rate = 44100.0, f0 = 150.0;
    startAudio(static_cast<float>(rate), 512);
    effect->setParameter(effect, 0, 0.75f);   // +12 semitones
    std::vector<float> input = harmonicVoice(f0, rate, 2.0);
    std::vector<float> output = process(input, 512);

    // Analyse the last 0.5 s: long after the tracker locked and the 1110-sample delay.
    const int length = static_cast<int>(0.5 * rate);
    const float* tail = output.data() + output.size() - static_cast<size_t>(length);
    const double inputPeriod = measuredPeriod(input.data() + input.size() - static_cast<size_t>(length), length, 600);
    const double outputPeriod = measuredPeriod(tail, length, 600);
    EXPECT_NEAR(inputPeriod, rate / f0, 0.5);   // the measurement itself: 294 samples
    // Within 1 %: a sixth of a semitone, far below the 12-semitone shift being checked
    // and above the measurement's own error on a steady voice.
    EXPECT_NEAR(outputPeriod, rate / (2.0 * f0), 0.01 * rate / (2.0 * f0));
    double energy = 0.0;
    for (int n = 0; n < length; ++n)
        energy += tail[n] * tail[n];
    EXPECT_GT(energy / length, 1e-4);   // a voice, not silence
}

TEST_F(PluginInstance, BypassGivesTheDryInputDelayedByTheReportedLatency)
{
    // Voice-band noise: its cross-correlation has one sharp peak, at the delay of the path.
    std::mt19937 random(7);
    std::normal_distribution<double> gauss(0.0, 0.1);
    for (double rate : {44100.0, 96000.0, 192000.0}) {
        SCOPED_TRACE(rate);
        TearDown();
        SetUp();
        startAudio(static_cast<float>(rate), 500);
        effect->setParameter(effect, 5, 1.0f);   // bypass
        const VstIntPtr latency = call(effect, effVendorSpecific, kTractMorphLatencyRequest);
        EXPECT_GE(latency, 1110 * static_cast<VstIntPtr>(rate / 48000.0));

        std::vector<float> input = test_audio::voiceBandNoise(rate, 1.0, [&] { return gauss(random); });
        std::vector<float> output = process(input, 500);

        // After the 1000-sample bypass fade (processing rate), find the best lag.
        const size_t start = static_cast<size_t>(0.3 * rate);
        const size_t end = start + static_cast<size_t>(0.2 * rate);
        auto correlation = [&](long lag) {
            double s = 0.0;
            for (size_t n = start; n < end; ++n)
                s += static_cast<double>(output[n]) * input[n - static_cast<size_t>(lag)];
            return s;
        };
        long best = 0;
        double bestValue = -1.0;
        for (long lag = 0; lag < static_cast<long>(0.05 * rate); ++lag) {
            const double c = correlation(lag);
            if (c > bestValue) {
                bestValue = c;
                best = lag;
            }
        }
        // Within one host sample: the answer is rounded to whole samples and the
        // filters' delay is not an integer.
        EXPECT_NEAR(static_cast<double>(best), static_cast<double>(latency), 1.0);

        if (rate == 44100.0) {
            // No resampling filters: the bypassed output is the input itself, delayed
            // (differences only from float rounding and the 1e-12 dither).
            double worst = 0.0;
            for (size_t n = start; n < output.size(); ++n)
                worst = std::max(worst, std::fabs(static_cast<double>(output[n]) - input[n - static_cast<size_t>(latency)]));
            EXPECT_LT(worst, 1e-6);
        }
    }
}
