// The VST 3 bundle in a host of our own (tests/vst3/vst3_test_host.h), loaded through its
// entry points as a host loads it: the factory and every interface, the parameters as
// the format shows them, audio against the VST2 module of the same build (the same core,
// so the same output to the bit), sample-accurate changes, the delay and its report from
// the UI thread only, state, bus arrangements, the corner cases of process, and no heap
// use inside process. Built for Linux and for both Windows builds (run under Wine).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/vst/aeffect.h"
#include "tests/common/counting_allocator.h"
#include "tests/common/test_audio.h"
#include "tests/shell/fake_host.h"
#include "tests/vst3/vst3_test_host.h"

namespace {

using namespace vst3test;

constexpr double kRate = 44100.0;
constexpr int32 kBlock = 512;

Module& module()
{
    static Module m(TM_VST3_MODULE_PATH);
    return m;
}

std::string classIdText(const char* cid)
{
    Uid u;
    std::memcpy(u.bytes, cid, 16);
    char text[33];
    uidText(u, text);
    return text;
}

// A voice-like signal: a 180 Hz source of decaying harmonics with a slow vibrato and a
// little deterministic noise, so the tracker locks and every stage of the voice works.
std::vector<float> harmonicVoice(size_t frames)
{
    std::vector<float> x(frames);
    double phase = 0.0;
    uint32_t noise = 12345;
    for (size_t n = 0; n < frames; ++n) {
        const double f = 180.0 * (1.0 + 0.01 * std::sin(2.0 * M_PI * 5.0 * static_cast<double>(n) / kRate));
        phase += 2.0 * M_PI * f / kRate;
        double s = 0.0;
        for (int h = 1; h <= 20; ++h)
            s += std::sin(h * phase) / h;
        noise = noise * 1664525u + 1013904223u;
        x[n] = static_cast<float>(0.25 * s + 0.002 * (static_cast<double>(noise >> 8) / 8388608.0 - 1.0));
    }
    return x;
}

// ---------------------------------------------------------------- an instance

// One effect made through the factory, with the three faces a host uses, released (and
// the count checked to reach zero) at the end.
struct Instance {
    Instance()
    {
        IPluginFactory* f = module().factory();
        if (!f)
            return;
        PClassInfo info{};
        f->getClassInfo(0, &info);
        void* obj = nullptr;
        if (f->createInstance(info.cid, IComponent::iid.data(), &obj) == kResultOk)
            component = static_cast<IComponent*>(obj);
        f->release();
        if (!component)
            return;
        processor = query<IAudioProcessor>(component);
        controller = query<IEditController>(component);
        component->initialize(nullptr);
        if (controller)
            controller->setComponentHandler(&handler);
    }
    ~Instance()
    {
        if (!component)
            return;
        component->setActive(false);
        if (controller) {
            controller->setComponentHandler(nullptr);
            controller->release();
        }
        if (processor)
            processor->release();
        component->terminate();
        lastCount = component->release();
        EXPECT_EQ(lastCount, 0u) << "references left when the host let go";
        EXPECT_EQ(handler.refs.references(), 1u) << "the handler's references were not given back";
    }
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    bool ok() const { return component && processor && controller; }

    // setupProcessing + setActive for a 32-bit real-time host.
    bool activate(double rate = kRate, int32 maxBlock = kBlock, SpeakerArrangement arr = speaker::kStereo)
    {
        SpeakerArrangement in = arr, out = arr;
        if (processor->setBusArrangements(&in, 1, &out, 1) != kResultTrue)
            return false;
        ProcessSetup setup{kRealtime, kSample32, maxBlock, rate};
        if (processor->setupProcessing(setup) != kResultOk)
            return false;
        if (component->setActive(1) != kResultOk)
            return false;
        return processor->setProcessing(1) == kResultOk;
    }

    // One block; inputs and outputs given as channel lists (null: the bus is absent).
    // The lists by reference: a copy would put the host's own allocations into the
    // heap test.
    tresult process(const std::vector<float*>& ins, const std::vector<float*>& outs, int32 frames,
                    IParameterChanges* changes = nullptr, ProcessContext* context = nullptr)
    {
        AudioBusBuffers in{};
        in.numChannels = static_cast<int32>(ins.size());
        in.channelBuffers32 = const_cast<float**>(ins.data());
        AudioBusBuffers out{};
        out.numChannels = static_cast<int32>(outs.size());
        out.channelBuffers32 = const_cast<float**>(outs.data());
        ProcessData data{};
        data.processMode = kRealtime;
        data.symbolicSampleSize = kSample32;
        data.numSamples = frames;
        data.numInputs = ins.empty() ? 0 : 1;
        data.numOutputs = outs.empty() ? 0 : 1;
        data.inputs = ins.empty() ? nullptr : &in;
        data.outputs = outs.empty() ? nullptr : &out;
        data.inputParameterChanges = changes;
        data.processContext = context;
        return processor->process(data);
    }

    IComponent* component = nullptr;
    IAudioProcessor* processor = nullptr;
    IEditController* controller = nullptr;
    ComponentHandler handler;
    uint32 lastCount = 1;
};

// Renders input (the same on every input channel) in blocks of kBlock; the first block
// carries `settings` (id, normalised) at offset 0. Channels: 1 mono, 2 stereo.
std::vector<std::vector<float>> renderVst3(const std::vector<float>& input,
                                           const std::vector<std::pair<ParamID, double>>& settings, int channels,
                                           double tempo = 0.0)
{
    Instance fx;
    EXPECT_TRUE(fx.ok());
    EXPECT_TRUE(fx.activate(kRate, kBlock, channels == 1 ? speaker::kMono : speaker::kStereo));
    std::vector<float> in = input;
    std::vector<std::vector<float>> out(static_cast<size_t>(channels), std::vector<float>(input.size()));
    ParamChanges first;
    for (const auto& s : settings)
        first.add(s.first, 0, s.second);
    ProcessContext context{};
    context.sampleRate = kRate;
    context.state = tempo > 0.0 ? uint32(kTempoValid) : 0u;
    context.tempo = tempo;
    for (size_t done = 0; done < input.size();) {
        const int32 n = static_cast<int32>(std::min<size_t>(kBlock, input.size() - done));
        std::vector<float*> ins(static_cast<size_t>(channels), in.data() + done);
        std::vector<float*> outs;
        for (auto& o : out)
            outs.push_back(o.data() + done);
        EXPECT_EQ(fx.process(ins, outs, n, done == 0 ? &first : nullptr, &context), kResultOk);
        done += static_cast<size_t>(n);
    }
    return out;
}

// ---------------------------------------------------------------- the VST2 reference

using VstEntry = AEffect*(VSTCALLBACK*)(audioMasterCallback);

VstEntry vst2Entry()
{
#if defined(_WIN32)
    static HMODULE handle = LoadLibraryA(TM_PLUGIN_PATH);
    return handle ? reinterpret_cast<VstEntry>(reinterpret_cast<void*>(GetProcAddress(handle, "VSTPluginMain")))
                  : nullptr;
#else
    static void* handle = dlopen(TM_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
    return handle ? reinterpret_cast<VstEntry>(dlsym(handle, "VSTPluginMain")) : nullptr;
#endif
}

VstIntPtr call(AEffect* e, VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr,
               float opt = 0.0f)
{
    return e->dispatcher(e, opcode, index, value, ptr, opt);
}

// The same settings in the VST2 module (normalised values, the same for the parameters
// used here), the same channels, block size and tempo.
std::vector<std::vector<float>> renderVst2(const std::vector<float>& input,
                                           const std::vector<std::pair<ParamID, double>>& settings, int channels,
                                           double tempo = 0.0)
{
    FakeHost host;
    host.giveTime = true;
    host.setTempo(tempo, tempo > 0.0);
    VstEntry entry = vst2Entry();
    EXPECT_NE(entry, nullptr) << TM_PLUGIN_PATH;
    if (!entry)
        return {};
    AEffect* e = entry(FakeHost::callback);
    call(e, effOpen);
    call(e, effSetSampleRate, 0, 0, nullptr, static_cast<float>(kRate));
    call(e, effSetBlockSize, 0, kBlock);
    VstSpeakerArrangement in{}, out{};
    in.type = out.type = channels == 2 ? kSpeakerArrStereo : kSpeakerArrMono;
    in.numChannels = out.numChannels = channels;
    call(e, effSetSpeakerArrangement, 0, reinterpret_cast<VstIntPtr>(&in), &out);
    for (const auto& s : settings)
        e->setParameter(e, static_cast<VstInt32>(s.first), static_cast<float>(s.second));
    call(e, effMainsChanged, 0, 1);
    std::vector<float> left = input, right = input;
    std::vector<std::vector<float>> output(static_cast<size_t>(channels), std::vector<float>(input.size()));
    for (size_t done = 0; done < input.size();) {
        const size_t n = std::min<size_t>(kBlock, input.size() - done);
        float* ins[2] = {left.data() + done, channels == 2 ? right.data() + done : nullptr};
        float* outs[2] = {output[0].data() + done, channels == 2 ? output[1].data() + done : nullptr};
        e->processReplacing(e, ins, outs, static_cast<VstInt32>(n));
        done += n;
    }
    call(e, effMainsChanged, 0, 0);
    call(e, effClose);
    return output;
}

// ---------------------------------------------------------------- module and factory

TEST(Vst3Module, EntryPointsAndFactoryDescribeTractMorph)
{
    ASSERT_TRUE(module().loaded()) << TM_VST3_MODULE_PATH;
    ASSERT_TRUE(module().entryPointsAnswered());
    IPluginFactory* f = module().factory();
    ASSERT_NE(f, nullptr);

    PFactoryInfo info{};
    ASSERT_EQ(f->getFactoryInfo(&info), kResultOk);
    EXPECT_STREQ(info.vendor, "Halvard");
    EXPECT_TRUE(info.flags & PFactoryInfo::kUnicode);
    ASSERT_EQ(f->countClasses(), 1);

    PClassInfo c1{};
    ASSERT_EQ(f->getClassInfo(0, &c1), kResultOk);
    EXPECT_STREQ(c1.category, "Audio Module Class");
    EXPECT_STREQ(c1.name, "TractMorph");
    EXPECT_EQ(c1.cardinality, PClassInfo::kManyInstances);
    EXPECT_NE(f->getClassInfo(1, &c1), kResultOk);
    EXPECT_NE(f->getClassInfo(-1, &c1), kResultOk);

    IPluginFactory2* f2 = query<IPluginFactory2>(f);
    IPluginFactory3* f3 = query<IPluginFactory3>(f);
    ASSERT_NE(f2, nullptr);
    ASSERT_NE(f3, nullptr);
    PClassInfo2 c2{};
    ASSERT_EQ(f2->getClassInfo2(0, &c2), kResultOk);
    EXPECT_EQ(std::memcmp(c2.cid, c1.cid, 16), 0);
    EXPECT_STREQ(c2.subCategories, "Fx|Pitch Shift");
    EXPECT_STREQ(c2.vendor, "Halvard");
    EXPECT_STREQ(c2.category, "Audio Module Class");
    EXPECT_EQ(std::string(c2.sdkVersion).rfind("VST 3", 0), 0u) << c2.sdkVersion;
    PClassInfoW cw{};
    ASSERT_EQ(f3->getClassInfoUnicode(0, &cw), kResultOk);
    EXPECT_EQ(std::memcmp(cw.cid, c1.cid, 16), 0);
    EXPECT_EQ(narrow(cw.name, 64), "TractMorph");
    EXPECT_EQ(narrow(cw.vendor, 64), "Halvard");
    EXPECT_STREQ(cw.subCategories, "Fx|Pitch Shift");
    EXPECT_EQ(f3->setHostContext(nullptr), kResultOk);

    // The class id stored projects name, fixed forever.
    EXPECT_EQ(classIdText(c1.cid), "AB22B3D3B9504388909922FD9FC9AF4E");

    // moduleinfo.json says what the factory says.
    std::ifstream json(TM_VST3_MODULEINFO);
    ASSERT_TRUE(json.good()) << TM_VST3_MODULEINFO;
    std::stringstream text;
    text << json.rdbuf();
    const std::string s = text.str();
    EXPECT_NE(s.find("\"CID\": \"" + classIdText(c1.cid) + "\""), std::string::npos);
    EXPECT_NE(s.find("\"Name\": \"TractMorph\""), std::string::npos);
    EXPECT_NE(s.find("\"Vendor\": \"Halvard\""), std::string::npos);
    EXPECT_NE(s.find("\"Category\": \"Audio Module Class\""), std::string::npos);
    EXPECT_NE(s.find("\"Fx\",\n        \"Pitch Shift\""), std::string::npos);
    EXPECT_NE(s.find(std::string("\"Version\": \"") + c2.version + "\""), std::string::npos);

    f3->release();
    f2->release();
    // The host's references all given back (the module keeps its own).
    EXPECT_EQ(f->release(), 1u);
}

TEST(Vst3Module, FactoryRefusesUnknownClassesAndInterfaces)
{
    IPluginFactory* f = module().factory();
    ASSERT_NE(f, nullptr);
    PClassInfo info{};
    f->getClassInfo(0, &info);
    const Uid foreign = makeUid(0x12345678, 0x9ABCDEF0, 0x12345678, 0x9ABCDEF0);
    void* obj = reinterpret_cast<void*>(1);
    EXPECT_EQ(f->createInstance(foreign.data(), IComponent::iid.data(), &obj), kNoInterface);
    EXPECT_EQ(obj, nullptr);
    obj = reinterpret_cast<void*>(1);
    EXPECT_EQ(f->createInstance(info.cid, foreign.data(), &obj), kNoInterface);
    EXPECT_EQ(obj, nullptr);
    obj = reinterpret_cast<void*>(1);
    EXPECT_EQ(f->queryInterface(foreign.data(), &obj), kNoInterface);
    EXPECT_EQ(obj, nullptr);
    EXPECT_EQ(f->createInstance(info.cid, IComponent::iid.data(), nullptr), kInvalidArgument);
    EXPECT_EQ(f->release(), 1u);
}

// Every interface the effect answers, from every other one: the same object (one
// FUnknown), one reference more per answer, none for a foreign id, and all of them given
// back at the end (the Instance checks the count reaches zero).
TEST(Vst3Module, EveryInterfaceAnswersEveryOtherAndCountsReturnToZero)
{
    Instance fx;
    ASSERT_TRUE(fx.ok());
    const Uid* answered[] = {&FUnknown::iid,        &IPluginBase::iid,    &IComponent::iid,
                             &IAudioProcessor::iid, &IEditController::iid, &IProcessContextRequirements::iid};
    const Uid foreign[] = {IPluginFactory::iid, IPlugView::iid, kConnectionPointIid,
                           makeUid(0x01020304, 0x05060708, 0x090A0B0C, 0x0D0E0F10)};

    FUnknown* identity = query<FUnknown>(fx.component);
    ASSERT_NE(identity, nullptr);
    FUnknown* faces[] = {fx.component, fx.processor, fx.controller};
    for (FUnknown* face : faces) {
        for (const Uid* id : answered) {
            void* p = nullptr;
            ASSERT_EQ(face->queryInterface(id->data(), &p), kResultOk);
            ASSERT_NE(p, nullptr);
            FUnknown* back = query<FUnknown>(static_cast<FUnknown*>(p));
            EXPECT_EQ(back, identity) << "a face of another object";
            back->release();
            static_cast<FUnknown*>(p)->release();
        }
        for (const Uid& id : foreign) {
            void* p = reinterpret_cast<void*>(1);
            EXPECT_EQ(face->queryInterface(id.data(), &p), kNoInterface);
            EXPECT_EQ(p, nullptr);
        }
        void* p = nullptr;
        EXPECT_EQ(face->queryInterface(nullptr, &p), kInvalidArgument);
        EXPECT_EQ(face->queryInterface(FUnknown::iid.data(), nullptr), kInvalidArgument);
    }
    // Held: the instance's three faces and identity. One more addRef/release pair shows
    // the count the object keeps.
    EXPECT_EQ(identity->addRef(), 5u);
    EXPECT_EQ(identity->release(), 4u);
    identity->release();

    auto* needs = query<IProcessContextRequirements>(fx.component);
    ASSERT_NE(needs, nullptr);
    EXPECT_NE(needs->getProcessContextRequirements(), 0u);
    needs->release();
    // The controller is this object: no separate class to make.
    TUID cid;
    EXPECT_NE(fx.component->getControllerClassId(cid), kResultOk);
}

// ---------------------------------------------------------------- parameters

TEST(Vst3Parameters, InfoAsTheFormatShowsThem)
{
    Instance fx;
    ASSERT_TRUE(fx.ok());
    ASSERT_EQ(fx.controller->getParameterCount(), 12);
    struct Row {
        const char* title;
        int32 steps;
        int32 flags;
        const char* units;
    };
    const int32 automate = kCanAutomate;
    const Row rows[12] = {
        {"Shift Pitch", 48, automate, "semitones"},
        {"Vocal Range", 3, automate | kIsList, ""},
        {"Throat Width", 0, automate, ""},
        {"Throat Length", 0, automate, ""},
        {"Volume", 0, automate, "dB"},
        {"Bypass", 1, automate | kIsBypass, ""},
        {"Mutation", 24, automate, ""},
        {"Mutant Mix", 0, automate, ""},
        {"Dialect", 0, automate, ""},
        {"Alienize Btn", 1, automate, ""},
        {"Tempo Sync Btn", 1, automate, ""},
        {"Note Length", 14, automate | kIsList, ""},
    };
    for (int32 i = 0; i < 12; ++i) {
        ParameterInfo info{};
        ASSERT_EQ(fx.controller->getParameterInfo(i, info), kResultOk);
        EXPECT_EQ(info.id, static_cast<ParamID>(i));
        EXPECT_EQ(narrow(info.title, 128), rows[i].title);
        EXPECT_FALSE(narrow(info.shortTitle, 128).empty());
        EXPECT_EQ(narrow(info.units, 128), rows[i].units) << i;
        EXPECT_EQ(info.stepCount, rows[i].steps) << rows[i].title;
        EXPECT_EQ(info.flags, rows[i].flags) << rows[i].title;
        // The default is where the effect starts.
        EXPECT_DOUBLE_EQ(info.defaultNormalizedValue, fx.controller->getParamNormalized(static_cast<ParamID>(i)))
            << rows[i].title;
    }
    ParameterInfo info{};
    EXPECT_NE(fx.controller->getParameterInfo(12, info), kResultOk);
    EXPECT_NE(fx.controller->getParameterInfo(-1, info), kResultOk);
}

TEST(Vst3Parameters, ValuesTextsAndPlainUnits)
{
    Instance fx;
    ASSERT_TRUE(fx.ok());
    IEditController* c = fx.controller;
    struct Case {
        ParamID id;
        double normalized;
        double plain;
        const char* text;
    };
    const Case cases[] = {
        {0, 0.75, 12.0, " 12"},       {0, 0.0, -24.0, "-24"},     {0, 1.0, 24.0, " 24"},
        {0, 0.5, 0.0, "  0"},         {1, 0.0, 0.0, "sopr"},      {1, 1.0 / 3.0, 1.0, "alto"},
        {1, 1.0, 3.0, "inst"},        {5, 1.0, 1.0, "On"},        {5, 0.0, 0.0, "Off"},
        {6, 8.0 / 24.0, 8.0, "  8"},  {11, 7.0 / 14.0, 7.0, "1/8"}, {11, 1.0, 14.0, "1/32T"},
        {4, 0.75, 6.0, " 6.0"},       {2, 0.5, 1.0, "1.00"},
    };
    for (const Case& k : cases) {
        // Single precision in the table's mappings of the continuous ones.
        EXPECT_NEAR(c->normalizedParamToPlain(k.id, k.normalized), k.plain, 1e-5) << k.id << " " << k.normalized;
        EXPECT_NEAR(c->plainParamToNormalized(k.id, k.plain), k.normalized, 1e-6) << k.id << " " << k.plain;
        String128 s{};
        ASSERT_EQ(c->getParamStringByValue(k.id, k.normalized, s), kResultOk);
        EXPECT_EQ(narrow(s, 128), k.text) << k.id << " " << k.normalized;
        // The text a host shows reads back as the same value.
        std::vector<char16> w = widen(k.text);
        ParamValue back = -1.0;
        ASSERT_EQ(c->getParamValueByString(k.id, w.data(), back), kResultOk) << k.text;
        EXPECT_NEAR(back, k.normalized, 1e-6) << k.text;
        // And setting it shows it.
        ASSERT_EQ(c->setParamNormalized(k.id, k.normalized), kResultOk);
        EXPECT_NEAR(c->getParamNormalized(k.id), k.normalized, 1e-6) << k.id;
    }
    // What the VST2 text request takes: numbers clamped into the range, menu names.
    struct Typed {
        ParamID id;
        const char* text;
        double normalized;
    };
    const Typed typed[] = {{0, "12", 0.75}, {0, "40", 1.0}, {0, "-99", 0.0}, {1, "alto/tenor", 1.0 / 3.0},
                           {1, "3", 1.0},   {5, "1", 1.0},  {11, "1/4T", 5.0 / 14.0}};
    for (const Typed& t : typed) {
        std::vector<char16> w = widen(t.text);
        ParamValue v = -1.0;
        ASSERT_EQ(c->getParamValueByString(t.id, w.data(), v), kResultOk) << t.text;
        EXPECT_NEAR(v, t.normalized, 1e-6) << t.text;
    }
    std::vector<char16> junk = widen("loud");
    ParamValue v = 0.25;
    EXPECT_EQ(c->getParamValueByString(0, junk.data(), v), kResultFalse);
    EXPECT_EQ(v, 0.25);
    String128 s{};
    EXPECT_NE(c->getParamStringByValue(12, 0.5, s), kResultOk);
    EXPECT_NE(c->setParamNormalized(12, 0.5), kResultOk);
    // Out of range and NaN from a host: clamped, or nothing changes.
    ASSERT_EQ(c->setParamNormalized(0, 7.0), kResultOk);
    EXPECT_DOUBLE_EQ(c->getParamNormalized(0), 1.0);
    c->setParamNormalized(0, NAN);
    EXPECT_DOUBLE_EQ(c->getParamNormalized(0), 1.0);
}

// ---------------------------------------------------------------- audio

const std::vector<std::pair<ParamID, double>>& morphSettings()
{
    // Shift +12, a longer and wider throat, some Mutation, the volume down: the settings
    // the VST2 parameter reads the same normalised values for.
    static const std::vector<std::pair<ParamID, double>> s = {
        {0, 0.75}, {3, 0.7}, {2, 0.6}, {6, 8.0 / 24.0}, {7, 0.6}, {4, 0.45}};
    return s;
}

TEST(Vst3Audio, SameOutputAsTheVst2ModuleToTheBit)
{
    const std::vector<float> input = harmonicVoice(static_cast<size_t>(kRate));
    for (int channels : {2, 1}) {
        const auto a = renderVst3(input, morphSettings(), channels);
        const auto b = renderVst2(input, morphSettings(), channels);
        ASSERT_EQ(a.size(), b.size());
        for (size_t c = 0; c < a.size(); ++c) {
            EXPECT_EQ(test_audio::firstDifference(a[c], b[c]), SIZE_MAX) << channels << " channels, output " << c;
        }
        // Not silence, not the input: the voice was processed.
        double energy = 0.0;
        for (float x : a[0])
            energy += static_cast<double>(x) * x;
        EXPECT_GT(energy, 1.0);
    }
    // Tempo Sync with Alienize follows the tempo of ProcessContext as the VST2 time info.
    const std::vector<std::pair<ParamID, double>> synced = {{9, 1.0}, {10, 1.0}, {11, 7.0 / 14.0}};
    const auto a = renderVst3(input, synced, 2, 140.0);
    const auto b = renderVst2(input, synced, 2, 140.0);
    EXPECT_EQ(test_audio::firstDifference(a[0], b[0]), SIZE_MAX);
    const auto other = renderVst3(input, synced, 2, 90.0);
    EXPECT_NE(test_audio::firstDifference(a[0], other[0]), SIZE_MAX) << "the tempo made no difference";
}

// A point at offset k takes effect at sample k: the block with the point at k sounds like
// the same block split at k with the point at the start of the second part, and unlike
// the point at 0.
TEST(Vst3Audio, ChangeAtOffsetKTakesEffectAtSampleK)
{
    const std::vector<float> input = harmonicVoice(kBlock * 8);
    const int32 k = 300;
    const ParamID volume = 4;
    auto render = [&](int mode) {
        Instance fx;
        EXPECT_TRUE(fx.activate());
        std::vector<float> in = input, out(input.size());
        for (int32 b = 0; b < 8; ++b) {
            float* i0 = in.data() + b * kBlock;
            float* o0 = out.data() + b * kBlock;
            ParamChanges changes;
            if (b == 5 && mode == 0) {
                changes.add(volume, k, 0.1);
                fx.process({i0, i0}, {o0, o0}, kBlock, &changes);
            } else if (b == 5 && mode == 1) {
                fx.process({i0, i0}, {o0, o0}, k);
                changes.add(volume, 0, 0.1);
                fx.process({i0 + k, i0 + k}, {o0 + k, o0 + k}, kBlock - k, &changes);
            } else if (b == 5 && mode == 2) {
                changes.add(volume, 0, 0.1);
                fx.process({i0, i0}, {o0, o0}, kBlock, &changes);
            } else {
                fx.process({i0, i0}, {o0, o0}, kBlock);
            }
        }
        return out;
    };
    const auto atK = render(0);
    const auto split = render(1);
    const auto atZero = render(2);
    EXPECT_EQ(test_audio::firstDifference(atK, split), SIZE_MAX);
    // Against the point at 0 the outputs part before k; against no point at all, at k.
    EXPECT_LT(test_audio::firstDifference(atK, atZero), static_cast<size_t>(5 * kBlock + k));
    EXPECT_EQ(test_audio::firstDifference(atK, render(3)), static_cast<size_t>(5 * kBlock + k));
}

TEST(Vst3Audio, MonoAndStereoArrangements)
{
    Instance fx;
    ASSERT_TRUE(fx.ok());
    SpeakerArrangement mono = speaker::kMono, stereo = speaker::kStereo, surround = 0x3F;
    SpeakerArrangement two[2] = {speaker::kStereo, speaker::kStereo};
    EXPECT_EQ(fx.processor->setBusArrangements(&mono, 1, &stereo, 1), kResultTrue);
    SpeakerArrangement got = 0;
    ASSERT_EQ(fx.processor->getBusArrangement(kInput, 0, got), kResultOk);
    EXPECT_EQ(got, speaker::kMono);
    ASSERT_EQ(fx.processor->getBusArrangement(kOutput, 0, got), kResultOk);
    EXPECT_EQ(got, speaker::kStereo);
    BusInfo bus{};
    ASSERT_EQ(fx.component->getBusInfo(kAudio, kInput, 0, bus), kResultOk);
    EXPECT_EQ(bus.channelCount, 1);
    EXPECT_EQ(bus.busType, kMain);
    ASSERT_EQ(fx.component->getBusInfo(kAudio, kOutput, 0, bus), kResultOk);
    EXPECT_EQ(bus.channelCount, 2);
    EXPECT_EQ(fx.component->getBusCount(kAudio, kInput), 1);
    EXPECT_EQ(fx.component->getBusCount(kAudio, kOutput), 1);
    EXPECT_EQ(fx.component->getBusCount(kEvent, kInput), 0);
    // What the effect cannot be: refused, and the last accepted arrangement stays.
    EXPECT_EQ(fx.processor->setBusArrangements(&surround, 1, &stereo, 1), kResultFalse);
    EXPECT_EQ(fx.processor->setBusArrangements(two, 2, &stereo, 1), kResultFalse);
    EXPECT_EQ(fx.processor->setBusArrangements(&stereo, 1, nullptr, 0), kResultFalse);
    ASSERT_EQ(fx.processor->getBusArrangement(kInput, 0, got), kResultOk);
    EXPECT_EQ(got, speaker::kMono);
    EXPECT_NE(fx.component->getBusInfo(kAudio, kInput, 1, bus), kResultOk);

    // A mono voice sounds as the same voice on both channels of a stereo input.
    const std::vector<float> input = harmonicVoice(kBlock * 40);
    const auto m = renderVst3(input, morphSettings(), 1);
    const auto s = renderVst3(input, morphSettings(), 2);
    EXPECT_EQ(test_audio::firstDifference(m[0], s[0]), SIZE_MAX);
    EXPECT_EQ(test_audio::firstDifference(s[0], s[1]), SIZE_MAX);
}

TEST(Vst3Audio, EmptyBlocksApplyChangesAndOddInputIsSurvived)
{
    Instance fx;
    ASSERT_TRUE(fx.activate());
    // numSamples 0, no buffers at all: a parameter flush.
    ParamChanges flush;
    flush.add(0, 0, 0.75);
    flush.add(5, 0, 1.0);
    EXPECT_EQ(fx.process({}, {}, 0, &flush), kResultOk);
    EXPECT_DOUBLE_EQ(fx.controller->getParamNormalized(0), 0.75);
    EXPECT_DOUBLE_EQ(fx.controller->getParamNormalized(5), 1.0);
    // Points out of the block, out of range, of no parameter, NaN: clamped or dropped.
    std::vector<float> in(kBlock, 0.1f), out(kBlock, 9.0f);
    ParamChanges odd;
    odd.add(0, -5, 0.25);
    odd.add(4, kBlock * 3, 2.0);
    odd.add(77, 0, 0.5);
    odd.add(7, 10, NAN);
    EXPECT_EQ(fx.process({in.data(), in.data()}, {out.data(), out.data()}, kBlock, &odd), kResultOk);
    EXPECT_DOUBLE_EQ(fx.controller->getParamNormalized(0), 0.25);
    EXPECT_DOUBLE_EQ(fx.controller->getParamNormalized(4), 1.0);
    EXPECT_DOUBLE_EQ(fx.controller->getParamNormalized(7), 1.0);
    // No output bus, no input bus, a null channel.
    EXPECT_EQ(fx.process({in.data(), in.data()}, {}, kBlock), kResultOk);
    EXPECT_EQ(fx.process({}, {out.data(), out.data()}, kBlock), kResultOk);
    for (float x : out)
        EXPECT_TRUE(std::isfinite(x));
    EXPECT_EQ(fx.process({in.data(), nullptr}, {out.data(), nullptr}, kBlock), kResultOk);
    // More output channels than the arrangement's two: the others silent.
    std::vector<float> third(kBlock, 7.0f);
    EXPECT_EQ(fx.process({in.data(), in.data()}, {out.data(), out.data(), third.data()}, kBlock), kResultOk);
    for (float x : third)
        EXPECT_EQ(x, 0.0f);
    // NaN and infinity in the input leave the effect usable.
    std::vector<float> bad(kBlock, NAN);
    bad[3] = INFINITY;
    fx.process({bad.data(), bad.data()}, {out.data(), out.data()}, kBlock);
    EXPECT_EQ(fx.process({in.data(), in.data()}, {out.data(), out.data()}, kBlock), kResultOk);
}

// Deactivated and activated again, the effect starts from silence: the voice still in its
// delay line (1120 samples) does not come out after the reactivation.
TEST(Vst3Audio, ReactivationStartsFromSilence)
{
    Instance fx;
    ASSERT_TRUE(fx.activate());
    std::vector<float> voice = harmonicVoice(kBlock * 8), out(kBlock);
    for (size_t b = 0; b < 8; ++b)
        fx.process({voice.data() + b * kBlock, voice.data() + b * kBlock}, {out.data(), out.data()}, kBlock);
    auto peakOfSilence = [&] {
        std::vector<float> silence(kBlock, 0.0f);
        double peak = 0.0;
        for (int b = 0; b < 4; ++b) {
            fx.process({silence.data(), silence.data()}, {out.data(), out.data()}, kBlock);
            for (float x : out)
                peak = std::max(peak, std::fabs(static_cast<double>(x)));
        }
        return peak;
    };
    ASSERT_EQ(fx.component->setActive(0), kResultOk);
    ASSERT_EQ(fx.component->setActive(1), kResultOk);
    // Silence is 1e-12 of dither at most; the voice held back was at -12 dBFS.
    EXPECT_LT(peakOfSilence(), 1e-9);
    // Without the reactivation the delayed voice comes out (the check can see it).
    for (size_t b = 0; b < 8; ++b)
        fx.process({voice.data() + b * kBlock, voice.data() + b * kBlock}, {out.data(), out.data()}, kBlock);
    EXPECT_GT(peakOfSilence(), 0.01);
}

TEST(Vst3Audio, SampleSizesAndRates)
{
    Instance fx;
    ASSERT_TRUE(fx.ok());
    EXPECT_EQ(fx.processor->canProcessSampleSize(kSample32), kResultTrue);
    EXPECT_EQ(fx.processor->canProcessSampleSize(kSample64), kResultFalse);
    struct Setup {
        int32 size;
        double rate;
        int32 block;
        bool accepted;
    };
    const Setup setups[] = {
        {kSample64, 44100.0, 512, false}, {kSample32, 4000.0, 512, false}, {kSample32, 768000.0, 512, false},
        {kSample32, NAN, 512, false},     {kSample32, 44100.0, 0, false},  {kSample32, 8000.0, 512, true},
        {kSample32, 384000.0, 64, true},  {kSample32, 48000.0, 4096, true},
    };
    for (const Setup& s : setups) {
        ProcessSetup setup{kRealtime, s.size, s.block, s.rate};
        EXPECT_EQ(fx.processor->setupProcessing(setup) == kResultOk, s.accepted) << s.size << " " << s.rate;
    }
    // A 64-bit block sent anyway: refused, and silence.
    ASSERT_EQ(fx.component->setActive(1), kResultOk);
    std::vector<double> in(64, 0.5), out(64, 0.5);
    double* ins[2] = {in.data(), in.data()};
    double* outs[2] = {out.data(), out.data()};
    AudioBusBuffers inBus{}, outBus{};
    inBus.numChannels = outBus.numChannels = 2;
    inBus.channelBuffers64 = ins;
    outBus.channelBuffers64 = outs;
    ProcessData data{};
    data.symbolicSampleSize = kSample64;
    data.numSamples = 64;
    data.numInputs = data.numOutputs = 1;
    data.inputs = &inBus;
    data.outputs = &outBus;
    EXPECT_NE(fx.processor->process(data), kResultOk);
    for (double x : out)
        EXPECT_EQ(x, 0.0);
}

// ---------------------------------------------------------------- delay and tail

// The delay: 1120 at 44.1 kHz and Shift 0, 1220 at +12. A change of Shift Pitch from the
// audio thread (a queue in process) is told to the host only at the next UI-thread call
// (here the host mirrors the automation into the controller, as hosts do), never from
// process; a change from the controller is told at once.
TEST(Vst3Delay, LatencyAndItsReportFromTheUiThreadOnly)
{
    Instance fx;
    ASSERT_TRUE(fx.activate());
    EXPECT_EQ(fx.processor->getLatencySamples(), 1120u);
    fx.handler.taken();

    const std::thread::id ui = std::this_thread::get_id();
    std::thread::id audio;
    std::thread worker([&] {
        audio = std::this_thread::get_id();
        std::vector<float> in(kBlock, 0.0f), out(kBlock);
        ParamChanges changes;
        changes.add(0, 17, 0.75);
        fx.process({in.data(), in.data()}, {out.data(), out.data()}, kBlock, &changes);
        for (int i = 0; i < 4; ++i)
            fx.process({in.data(), in.data()}, {out.data(), out.data()}, kBlock);
    });
    worker.join();
    EXPECT_EQ(fx.processor->getLatencySamples(), 1220u);
    for (const auto& c : fx.handler.taken())
        EXPECT_NE(c.thread, audio) << "the host was called from process";

    // The host mirrors the automated value into the controller on its UI thread.
    ASSERT_EQ(fx.controller->setParamNormalized(0, 0.75), kResultOk);
    auto calls = fx.handler.taken();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].kind, ComponentHandler::Restart);
    EXPECT_EQ(calls[0].flags, kLatencyChanged);
    EXPECT_EQ(calls[0].thread, ui);

    // Back to 0 from the controller: at once, and 1120 again.
    ASSERT_EQ(fx.controller->setParamNormalized(0, 0.5), kResultOk);
    calls = fx.handler.taken();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].flags, kLatencyChanged);
    EXPECT_EQ(fx.processor->getLatencySamples(), 1120u);
    // A change that leaves the delay as it was is not told.
    ASSERT_EQ(fx.controller->setParamNormalized(4, 0.3), kResultOk);
    EXPECT_TRUE(fx.handler.taken().empty());
}

// The tail: none beyond the delay while the voice is only morphed; with Alienize the
// segments still to play backwards (two of them, at least one Dialect segment).
TEST(Vst3Delay, TailFollowsAlienize)
{
    Instance fx;
    ASSERT_TRUE(fx.activate());
    EXPECT_EQ(fx.processor->getTailSamples(), 0u);
    ASSERT_EQ(fx.controller->setParamNormalized(9, 1.0), kResultOk);
    const uint32 tail = fx.processor->getTailSamples();
    EXPECT_GT(tail, 1000u);
    EXPECT_LT(tail, static_cast<uint32>(10 * kRate));
}

// ---------------------------------------------------------------- state

TEST(Vst3State, RoundTripIntoAFreshInstanceAndRefusals)
{
    MemoryStream saved;
    std::vector<double> values(12);
    {
        Instance a;
        ASSERT_TRUE(a.ok());
        const std::pair<ParamID, double> settings[] = {{0, 0.75}, {1, 1.0}, {3, 0.7}, {5, 1.0}, {8, 0.4}, {11, 9.0 / 14.0}};
        for (const auto& s : settings)
            a.controller->setParamNormalized(s.first, s.second);
        for (ParamID i = 0; i < 12; ++i)
            values[i] = a.controller->getParamNormalized(i);
        ASSERT_EQ(a.component->getState(&saved), kResultOk);
        ASSERT_FALSE(saved.data.empty());
        MemoryStream own;
        EXPECT_EQ(a.controller->getState(&own), kResultOk);
    }
    {
        Instance b;
        ASSERT_TRUE(b.activate());
        b.handler.taken();
        saved.rewind();
        ASSERT_EQ(b.component->setState(&saved), kResultOk);
        for (ParamID i = 0; i < 12; ++i)
            EXPECT_DOUBLE_EQ(b.controller->getParamNormalized(i), values[i]) << "parameter " << i;
        EXPECT_EQ(b.processor->getLatencySamples(), 1220u);
        // The new delay is not told from inside setState (a host may hold a lock there
        // that restartComponent waits for), but at the next UI-thread call that may.
        EXPECT_TRUE(b.handler.taken().empty());
        ASSERT_EQ(b.controller->setParamNormalized(4, 0.5), kResultOk);
        const auto told = b.handler.taken();
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told[0].flags, kLatencyChanged);
    }
    {
        // The controller takes the same bytes.
        Instance c;
        ASSERT_TRUE(c.ok());
        saved.rewind();
        ASSERT_EQ(c.controller->setComponentState(&saved), kResultOk);
        for (ParamID i = 0; i < 12; ++i)
            EXPECT_DOUBLE_EQ(c.controller->getParamNormalized(i), values[i]) << "parameter " << i;
        MemoryStream empty;
        EXPECT_EQ(c.controller->setState(&empty), kResultOk);
    }
    // Foreign, truncated and empty states: refused, nothing changed.
    std::vector<uint8_t> foreign(saved.data.size(), 0x5A);
    std::vector<uint8_t> truncated(saved.data.begin(), saved.data.begin() + static_cast<long>(saved.data.size() / 2));
    std::vector<uint8_t> none;
    for (const auto* bytes : {&foreign, &truncated, &none}) {
        Instance d;
        ASSERT_TRUE(d.ok());
        d.controller->setParamNormalized(0, 0.25);
        std::vector<double> before(12);
        for (ParamID i = 0; i < 12; ++i)
            before[i] = d.controller->getParamNormalized(i);
        MemoryStream bad(*bytes);
        EXPECT_EQ(d.component->setState(&bad), kResultFalse);
        bad.rewind();
        EXPECT_EQ(d.controller->setComponentState(&bad), kResultFalse);
        for (ParamID i = 0; i < 12; ++i)
            EXPECT_DOUBLE_EQ(d.controller->getParamNormalized(i), before[i]) << "parameter " << i;
        EXPECT_NE(d.component->setState(nullptr), kResultOk);
    }
}

#if defined(TM_VST3_PRESET_DIR)
// The demo's presets as .vstpreset files: the header names our class, the chunk list
// leads to the component state, and that state, loaded into an instance, shows every
// setting the preset table names (as the display texts it names them by).
TEST(Vst3State, PresetFilesLoadTheDemoSettings)
{
    std::ifstream table(TM_PRESET_TABLE);
    ASSERT_TRUE(table.good()) << TM_PRESET_TABLE;
    IPluginFactory* f = module().factory();
    ASSERT_NE(f, nullptr);
    PClassInfo info{};
    f->getClassInfo(0, &info);
    f->release();
    auto little = [](const std::vector<uint8_t>& b, size_t at, int bytes) {
        uint64_t v = 0;
        for (int i = bytes - 1; i >= 0; --i)
            v = (v << 8) | b[at + static_cast<size_t>(i)];
        return v;
    };
    int presets = 0;
    std::string line;
    while (std::getline(table, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::stringstream fields(line);
        std::string name;
        std::getline(fields, name, '|');
        SCOPED_TRACE(name);
        std::ifstream file(std::string(TM_VST3_PRESET_DIR) + "/" + name + ".vstpreset", std::ios::binary);
        ASSERT_TRUE(file.good());
        const std::vector<uint8_t> b((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        ASSERT_GE(b.size(), 48u);
        EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "VST3");
        EXPECT_EQ(little(b, 4, 4), 1u);
        EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 40), classIdText(info.cid));
        const size_t list = static_cast<size_t>(little(b, 40, 8));
        ASSERT_LE(list + 8, b.size());
        EXPECT_EQ(std::string(b.begin() + static_cast<long>(list), b.begin() + static_cast<long>(list) + 4), "List");
        const size_t entries = static_cast<size_t>(little(b, list + 4, 4));
        std::vector<uint8_t> comp;
        for (size_t e = 0; e < entries; ++e) {
            const size_t at = list + 8 + e * 20;
            ASSERT_LE(at + 20, b.size());
            const size_t offset = static_cast<size_t>(little(b, at + 4, 8));
            const size_t size = static_cast<size_t>(little(b, at + 12, 8));
            ASSERT_LE(offset + size, b.size());
            if (std::string(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at) + 4) == "Comp")
                comp.assign(b.begin() + static_cast<long>(offset), b.begin() + static_cast<long>(offset + size));
        }
        ASSERT_FALSE(comp.empty()) << "no component state";
        Instance fx;
        ASSERT_TRUE(fx.ok());
        MemoryStream stream(comp);
        ASSERT_EQ(fx.component->setState(&stream), kResultOk);
        std::string field;
        while (std::getline(fields, field, '|')) {
            const auto eq = field.find('=');
            const std::string parameter = field.substr(0, eq), text = field.substr(eq + 1);
            if (parameter == "tempo")
                continue;
            bool found = false;
            for (ParamID id = 0; id < 12; ++id) {
                ParameterInfo p{};
                fx.controller->getParameterInfo(static_cast<int32>(id), p);
                if (narrow(p.title, 128) != parameter)
                    continue;
                found = true;
                String128 shown{};
                fx.controller->getParamStringByValue(id, fx.controller->getParamNormalized(id), shown);
                std::string s = narrow(shown, 128);
                s.erase(0, s.find_first_not_of(' '));
                EXPECT_EQ(s, text) << parameter;
            }
            EXPECT_TRUE(found) << parameter;
        }
        ++presets;
    }
    EXPECT_EQ(presets, 5);
}
#endif

// ---------------------------------------------------------------- real-time safety

TEST(Vst3Audio, ProcessUsesNoHeap)
{
    Instance fx;
    ASSERT_TRUE(fx.activate());
    std::vector<float> in = harmonicVoice(kBlock), out(kBlock);
    // Everything the host hands over is made before counting.
    ParamChanges changes;
    for (ParamID id = 0; id < 12; ++id)
        for (int32 p = 0; p < 4; ++p)
            changes.add(id, p * 100 + static_cast<int32>(id), (p + 1) * 0.2);
    ProcessContext context{};
    context.state = kTempoValid;
    context.tempo = 128.0;
    std::vector<float*> ins{in.data(), in.data()}, outs{out.data(), out.data()};
    fx.process(ins, outs, kBlock, &changes, &context);
    const long before = counting_allocator::count();
    for (int i = 0; i < 20; ++i) {
        fx.process(ins, outs, kBlock, &changes, &context);
        fx.process(ins, outs, 0, &changes, nullptr);
        fx.process(ins, outs, 77, nullptr, &context);
    }
    EXPECT_EQ(counting_allocator::count(), before);
}

}  // namespace
