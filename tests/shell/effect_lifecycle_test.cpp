// The effect's life with a host: construction, sample rates (good and bad), channel
// configuration, the audio callback's guards and the latency request.

#include <cmath>

#include "dsp/glottal.h"
#include "platform/vst/aeffeditor.h"
#include "platform/vst/vendor_requests.h"
#include "tests/shell/effect_fixture.h"

using EffectLifecycle = EffectFixture;

TEST_F(EffectLifecycle, DescriptorAfterConstruction)
{
    AEffect* e = effect->getAeffect();
    EXPECT_EQ(e->uniqueID, fourCC("Kp7w"));
    EXPECT_EQ(e->numInputs, 2);
    EXPECT_EQ(e->numOutputs, 2);
    EXPECT_EQ(e->numParams, 12);
    EXPECT_EQ(e->numPrograms, 1);
    // Built without an editor factory: no editor (the module's own descriptor, with its
    // editor, is checked through the binary by the integration tests).
    EXPECT_EQ(e->flags, effFlagsCanReplacing | effFlagsCanMono);
    EXPECT_EQ(e->version, 1);
    EXPECT_EQ(e->initialDelay, 0);
    char vendor[kVstMaxVendorStrLen] = {};
    EXPECT_TRUE(effect->getVendorString(vendor));
    EXPECT_STREQ(vendor, "Halvard");
    EXPECT_EQ(effect->getVendorVersion(), 3020);
    EXPECT_EQ(effect->getPlugCategory(), kPlugCategEffect);
}

// An editor as the module's factory builds one: attached to the effect (which owns it)
// and notified through EffectEditor.
struct FactoryEditor : AEffEditor, EffectEditor {
    static int alive;
    static FactoryEditor* last;
    explicit FactoryEditor(AudioEffect* effect) : AEffEditor(effect)
    {
        ++alive;
        last = this;
    }
    ~FactoryEditor() override { --alive; }
    std::vector<VstInt32> changed;
    int renders = 0;
    void setParameter(VstInt32 index, float) override { changed.push_back(index); }
    void setTempoSyncLayout(bool) override {}
    void showView(int32_t) override {}
    void hideView(int32_t) override {}
    bool renderOffscreen(EditorRenderTarget& target) override
    {
        ++renders;
        target.width = 558;
        return true;
    }
    static EffectEditor* make(app_effect& effect)
    {
        auto* editor = new FactoryEditor(&effect);
        effect.setEditor(editor);
        return editor;
    }
};
int FactoryEditor::alive = 0;
FactoryEditor* FactoryEditor::last = nullptr;

TEST(EditorFactory, BuildsTheEditorTheEffectOwnsNotifiesAndAsksToRender)
{
    {
        app_effect effect(FakeHost::callback, &FactoryEditor::make);
        ASSERT_EQ(FactoryEditor::alive, 1);
        FactoryEditor* editor = FactoryEditor::last;
        AEffect* e = effect.getAeffect();
        EXPECT_EQ(e->flags, effFlagsCanReplacing | effFlagsCanMono | effFlagsHasEditor);
        EXPECT_EQ(effect.getEditor(), static_cast<AEffEditor*>(editor));

        effect.setParameter(kMutation, 0.5f);
        EXPECT_EQ(editor->changed, (std::vector<VstInt32>{kMutation}));
        EditorRenderTarget target{558, 525, 558 * 4, nullptr};
        std::vector<uint8_t> pixels(558 * 525 * 4);
        target.rgba = pixels.data();
        EXPECT_EQ(e->dispatcher(e, effVendorSpecific, kTractMorphRenderEditorRequest, 0, &target, 0.0f), 1);
        EXPECT_EQ(editor->renders, 1);
    }
    EXPECT_EQ(FactoryEditor::alive, 0);   // deleted with the effect

    // Without an editor the render request answers 0.
    app_effect bare(FakeHost::callback);
    EditorRenderTarget target{558, 525, 558 * 4, nullptr};
    std::vector<uint8_t> pixels(558 * 525 * 4);
    target.rgba = pixels.data();
    AEffect* e = bare.getAeffect();
    EXPECT_EQ(e->dispatcher(e, effVendorSpecific, kTractMorphRenderEditorRequest, 0, &target, 0.0f), 0);
}

TEST(TractOrder, FollowsTheRateDividedBy882)
{
    const struct {
        double rate;
        int order;
    } cases[] = {{22050, 25}, {44100, 50}, {48000, 54}, {96000, 55}, {192000, 55},
                 {1764, 2},   {1000, 2},   {0, 2},      {2646, 3}};
    for (const auto& c : cases)
        EXPECT_EQ(app_effect::tractOrderForRate(c.rate), c.order) << c.rate;
    EXPECT_EQ(app_effect::tractOrderForRate(std::nan("")), 2);
    EXPECT_EQ(app_effect::tractOrderForRate(1e30), 55);
}

TEST_F(EffectLifecycle, SampleRateReachesFrameGlottalTablesAndOrder)
{
    const struct {
        float rate;
        int factor;
        int order;
    } cases[] = {{22050, 1, 25}, {44100, 1, 50}, {48000, 1, 54}, {96000, 2, 55}, {192000, 4, 55}, {384000, 4, 55}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        effect->setSampleRate(c.rate);
        EXPECT_TRUE(effect->isRateValid());
        EXPECT_EQ(dsp().getOversamplingFactor(), c.factor);
        EXPECT_DOUBLE_EQ(dsp().getProcessRate(), c.rate / c.factor);
        EXPECT_EQ(dsp().getOrder(), c.order);
        EXPECT_GT(dsp().getSourceAnalysisCount(), 0);
        EXPECT_GT(dsp().getSourceSynthesisCount(), 0);
    }
}

namespace {

// Answers fixed style values and records every source-filter design asked of it. Both
// designs write one shared table, as the real model's do.
class RecordingGlottal : public glottal {
public:
    struct Build {
        const char* kind;
        int style;
        double lengthRatio, rise, fall;
        int analysisCountBefore;   // what the DSP object held when the build began
    };

    explicit RecordingGlottal(Morph_DSPObject& voice) : voice(voice) {}
    double pulseLengthRatio(int16_t style) override { return styleValue(style, 0.57); }
    double riseExponent(int16_t style) override { return styleValue(style, 2.346); }
    double fallExponent(int16_t style) override { return styleValue(style, 0.9951); }
    const double* sourceAnalysisFilter(int style, double length, double rise, double fall, int16_t* count) override
    {
        return build("analysis", style, length, rise, fall, 3, count);
    }
    const double* sourceSynthesisFilter(int style, double length, double rise, double fall, int16_t* count) override
    {
        return build("synthesis", style, length, rise, fall, 5, count);
    }

    std::vector<Build> builds;
    std::vector<int> stylesRead;

private:
    double styleValue(int16_t style, double v)
    {
        stylesRead.push_back(style);
        return v;
    }
    const double* build(const char* kind, int style, double length, double rise, double fall, int16_t n,
                        int16_t* count)
    {
        builds.push_back({kind, style, length, rise, fall, voice.getSourceAnalysisCount()});
        for (int i = 0; i < n; ++i)
            shared[i] = 0.1 * (i + 1);
        *count = n;
        return shared;
    }
    Morph_DSPObject& voice;
    double shared[8] = {};
};

}  // namespace

TEST(GlottalTables, StyleTwoValuesQuantisedAnalysisHandedOverBeforeSynthesis)
{
    Morph_DSPObject voice;
    RecordingGlottal model(voice);
    app_effect::loadGlottalTables(model, voice);

    EXPECT_EQ(model.stylesRead, (std::vector<int>{2, 2, 2}));
    ASSERT_EQ(model.builds.size(), 2u);
    EXPECT_STREQ(model.builds[0].kind, "analysis");
    EXPECT_STREQ(model.builds[1].kind, "synthesis");
    for (const RecordingGlottal::Build& b : model.builds) {
        SCOPED_TRACE(b.kind);
        EXPECT_EQ(b.style, 2);
        // truncate(v * 100 + 0.01) / 100: 0.57 * 100 is 56.999... in double, which the
        // 0.01 lifts to 57; 2.346 and 0.9951 are cut, not rounded.
        EXPECT_DOUBLE_EQ(b.lengthRatio, 0.57);
        EXPECT_DOUBLE_EQ(b.rise, 2.34);
        EXPECT_DOUBLE_EQ(b.fall, 0.99);
    }
    // The analysis table reached the DSP object before the synthesis build reused it.
    EXPECT_EQ(model.builds[1].analysisCountBefore, 3);
    EXPECT_EQ(voice.getSourceAnalysisCount(), 3);
    EXPECT_EQ(voice.getSourceSynthesisCount(), 5);
}

TEST_F(EffectLifecycle, ZeroRateIsStoredAndChangesNothingElse)
{
    effect->setSampleRate(48000.0f);
    effect->setSampleRate(0.0f);
    EXPECT_EQ(effect->getSampleRate(), 0.0f);
    EXPECT_DOUBLE_EQ(dsp().getHostRate(), 48000.0);
    EXPECT_EQ(dsp().getOrder(), 54);
    EXPECT_TRUE(effect->isRateValid());

    // A tempo arriving now still counts beats at the last real rate (48000 Hz):
    // 120 bpm is 24000 samples per beat, "1/4".
    effect->setParameter(kNoteLength, 4.0f / 14.0f);
    effect->setParameter(kTempoSync, 1.0f);
    host.setTempo(120.0);
    runBlock(64);
    EXPECT_EQ(dsp().getSegmentLength(), 24000);
}

// At a rate it cannot process the VST2 effect cannot refuse: it passes the audio
// through, and writes both outputs even when the host gives only the first input (the
// second output was left as stale host memory).
TEST_F(EffectLifecycle, PassThroughWritesBothOutputsFromOneInput)
{
    effect->setSampleRate(7999.0f);
    ASSERT_FALSE(effect->isRateValid());
    std::vector<float> in(64), left(64, 7.0f), right(64, 7.0f);
    for (size_t n = 0; n < in.size(); ++n)
        in[n] = 0.01f * static_cast<float>(n);
    float* ins[2] = {in.data(), nullptr};
    float* outs[2] = {left.data(), right.data()};
    effect->processReplacing(ins, outs, 64);
    EXPECT_EQ(left, in);
    EXPECT_EQ(right, in);
}

TEST_F(EffectLifecycle, RatesOutsideTheAcceptedRangePassAudioThroughUntilAGoodOne)
{
    for (float rate : {-44100.0f, std::nanf(""), INFINITY, 1000.0f, 7999.0f, 400000.0f, 1e9f}) {
        SCOPED_TRACE(rate);
        start(44100.0f);
        effect->setSampleRate(rate);
        EXPECT_FALSE(effect->isRateValid());
        std::vector<float> out = runBlock(300);
        EXPECT_EQ(out, in0);   // unprocessed
        EXPECT_EQ(out1, in1);
        char answer = 0;
        EXPECT_EQ(effect->dispatcher(effVendorSpecific, kTractMorphLatencyRequest, 0, &answer, 0.0f), 0);

        effect->setSampleRate(44100.0f);
        EXPECT_TRUE(effect->isRateValid());
        for (int b = 0; b < 4; ++b)
            runBlock(300);
        EXPECT_NE(out0, in0);   // processed again (the output lags the input)
        for (float s : out0)
            ASSERT_TRUE(std::isfinite(s));
    }
}

TEST_F(EffectLifecycle, AudioCallbackGuards)
{
    // Null arrays: nothing is read or written.
    effect->processReplacing(nullptr, nullptr, 64);
    float buffer[4] = {1, 2, 3, 4};
    float* one[2] = {buffer, buffer};
    effect->processReplacing(one, nullptr, 4);
    effect->processReplacing(nullptr, one, 4);
    EXPECT_EQ(buffer[3], 4.0f);

    // A block longer than announced passes through unprocessed.
    std::vector<float> out = runBlock(2048);
    EXPECT_EQ(out, in0);

    // Blocks of 0, 1 and odd sizes are processed and stay finite.
    for (int frames : {0, 1, 3, 511, 17, 512}) {
        out = runBlock(frames);
        for (float s : out)
            ASSERT_TRUE(std::isfinite(s)) << frames;
    }
}

TEST_F(EffectLifecycle, ChannelConfiguration)
{
    // resume asked both pins (host answered 0: connected) and reset the DSP object.
    EXPECT_TRUE(effect->isStereoIn());
    EXPECT_TRUE(effect->isStereoOut());
    EXPECT_EQ(host.pinQueries, 2);

    // effConnectInput/Output: only the second channel counts; the request answers 1.
    start();
    host.pinQueries = 0;
    EXPECT_EQ(effect->dispatcher(effConnectInput, 0, 0, nullptr, 0.0f), 1);
    EXPECT_TRUE(effect->isStereoIn());
    EXPECT_TRUE(dsp().isStereoInput());
    EXPECT_EQ(effect->dispatcher(effConnectInput, 1, 0, nullptr, 0.0f), 1);
    EXPECT_FALSE(effect->isStereoIn());
    EXPECT_FALSE(dsp().isStereoInput());
    EXPECT_EQ(effect->dispatcher(effConnectOutput, 1, 0, nullptr, 0.0f), 1);
    EXPECT_FALSE(dsp().isStereoOutput());
    // Both sides known: resume asks nothing more.
    effect->resume();
    EXPECT_EQ(host.pinQueries, 0);
    EXPECT_FALSE(dsp().isStereoInput());

    // Speaker arrangements: user-defined (-2) and stereo count as stereo, mono and
    // empty do not; a missing side is left as it was.
    const struct {
        VstInt32 type;
        bool stereo;
    } arrangements[] = {{kSpeakerArrUserDefined, true}, {kSpeakerArrMono, false},
                        {kSpeakerArrStereo, true},      {kSpeakerArrEmpty, false}};
    for (const auto& a : arrangements) {
        VstSpeakerArrangement in{}, out{};
        in.type = out.type = a.type;
        EXPECT_EQ(effect->dispatcher(effSetSpeakerArrangement, 0, reinterpret_cast<VstIntPtr>(&in), &out, 0.0f), 1);
        EXPECT_EQ(dsp().isStereoInput(), a.stereo) << a.type;
        EXPECT_EQ(dsp().isStereoOutput(), a.stereo) << a.type;
    }
    VstSpeakerArrangement mono{};
    mono.type = kSpeakerArrMono;
    effect->dispatcher(effSetSpeakerArrangement, 0, 0, &mono, 0.0f);
    EXPECT_FALSE(dsp().isStereoOutput());
    EXPECT_FALSE(dsp().isStereoInput());   // from the last pair (empty)
    EXPECT_EQ(effect->dispatcher(effSetSpeakerArrangement, 0, 0, nullptr, 0.0f), 1);

    // A host that answers "not connected" (non-zero) gets a mono side.
    host.inputPinAnswer = 1;
    host.outputPinAnswer = 0;
    start();
    EXPECT_FALSE(effect->isStereoIn());
    EXPECT_TRUE(effect->isStereoOut());
    EXPECT_FALSE(dsp().isStereoInput());
}

TEST_F(EffectLifecycle, LatencyRequest)
{
    // At 44100 Hz (no oversampling) the output lags by the dry path: the read margin
    // trunc(ratio/0.01 + 10), the reader's 10 further samples and the tract's 1000;
    // with ratio 1 that is 1120.
    EXPECT_EQ(effect->dispatcher(effVendorSpecific, kTractMorphLatencyRequest, 0, nullptr, 0.0f), 1120);
    effect->setParameter(kShiftPitch, 1.0f);   // ratio 4: margin 410
    EXPECT_EQ(effect->dispatcher(effVendorSpecific, kTractMorphLatencyRequest, 0, nullptr, 0.0f), 1420);
    EXPECT_EQ(effect->dispatcher(effVendorSpecific, fourCC("xxxx"), 0, nullptr, 0.0f), 0);
    EXPECT_EQ(effect->dispatcher(effVendorSpecific, 0, 0, nullptr, 0.0f), 0);

    // Above 50 kHz the decimation and interpolation filters add their own delay: the
    // answer exceeds the dry path counted in host samples, by the few host samples a
    // 12th-order low-pass pair near the processing Nyquist delays a voice.
    effect->setParameter(kShiftPitch, 0.5f);
    effect->setSampleRate(96000.0f);
    const VstIntPtr at96 = effect->dispatcher(effVendorSpecific, kTractMorphLatencyRequest, 0, nullptr, 0.0f);
    EXPECT_GT(at96, 2 * 1120);
    EXPECT_LT(at96, 2 * 1120 + 100);
}

TEST_F(EffectLifecycle, EveryRequestWithANullBufferAnswersZero)
{
    for (VstInt32 opcode : {effGetParamName, effGetParamLabel, effGetParamDisplay, effGetProgramName,
                            effSetProgramName, effGetProgramNameIndexed, effGetVendorString,
                            effGetProductString, effGetEffectName, effCanDo, effEditGetRect}) {
        EXPECT_EQ(effect->dispatcher(opcode, 0, 0, nullptr, 0.0f), 0) << opcode;
    }
    EXPECT_EQ(effect->dispatcher(effString2Parameter, 0, 0, nullptr, 0.0f), 1);   // taken, nothing changed
}

// initialDelay and audioMasterIOChanged: written and called only from requests a host
// makes from a non-audio thread, never from inside processReplacing, once per change.
class ReportedDelay : public ::testing::Test {
protected:
    void SetUp() override { effect.reset(new app_effect(FakeHost::callback)); }
    VstIntPtr call(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, float opt = 0.0f)
    {
        return effect->dispatcher(opcode, index, value, nullptr, opt);
    }
    VstInt32 initialDelay() { return effect->getAeffect()->initialDelay; }
    VstIntPtr latencyRequest() { return call(effVendorSpecific, kTractMorphLatencyRequest); }
    void processBlock()
    {
        std::vector<float> in(256, 0.1f), out0(256), out1(256);
        float* ins[2] = {in.data(), in.data()};
        float* outs[2] = {out0.data(), out1.data()};
        host.insideProcess = true;
        effect->processReplacing(ins, outs, 256);
        host.insideProcess = false;
    }

    FakeHost host;
    std::unique_ptr<app_effect> effect;
};

TEST_F(ReportedDelay, EachAcceptedRateSetsItAndTellsTheHostOnce)
{
    EXPECT_EQ(initialDelay(), 0);
    struct Case {
        float rate;
        VstInt32 delay;   // host samples
    };
    // 44.1 and 48 kHz run unresampled; above 50 kHz the cascades add a few samples.
    const Case cases[] = {{44100.0f, 1120}, {48000.0f, 1120}, {96000.0f, 2247}, {192000.0f, 4498},
                          {44100.0f, 1120}, {1000.0f, 0}};   // a rejected rate passes audio through
    size_t expectedCalls = 0;
    VstInt32 previous = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        call(effSetSampleRate, 0, 0, c.rate);
        EXPECT_EQ(initialDelay(), c.delay);
        EXPECT_EQ(latencyRequest(), c.delay);
        // Told once per change (44.1 to 48 kHz changes nothing).
        if (c.delay != previous)
            ++expectedCalls;
        previous = c.delay;
        ASSERT_EQ(host.ioChanges.size(), expectedCalls);
        EXPECT_EQ(host.ioChanges.back().initialDelay, c.delay);   // written before the host is told
    }
    EXPECT_EQ(expectedCalls, 5u);
    // The same rate again changes nothing and tells nothing.
    call(effSetSampleRate, 0, 0, 1000.0f);
    call(effMainsChanged, 0, 1);
    EXPECT_EQ(host.ioChanges.size(), expectedCalls);
}

TEST_F(ReportedDelay, ShiftPitchReportsNowOnlyWhereTheHostSaysItIsNotTheAudioThread)
{
    call(effSetSampleRate, 0, 0, 44100.0f);
    host.ioChanges.clear();
    struct Case {
        VstIntPtr level;   // what the host says about the thread of setParameter
        bool now;
    };
    const Case cases[] = {
        {kVstProcessLevelUser, true},
        {kVstProcessLevelUnknown, false},
        {kVstProcessLevelRealtime, false},
        {kVstProcessLevelPrefetch, false},
        {kVstProcessLevelOffline, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        host.processLevel = c.level;
        host.ioChanges.clear();
        effect->setParameter(kShiftPitch, 0.75f);   // +12: read margin 210, delay 1220
        EXPECT_EQ(latencyRequest(), 1220);          // the request always answers the present delay
        EXPECT_EQ(initialDelay(), c.now ? 1220 : 1120);
        EXPECT_EQ(host.ioChanges.size(), c.now ? 1u : 0u);
        // A request from the audio thread leaves it waiting; the editor's idle reports it,
        // unless the host says the idle came from its audio thread.
        call(effProcessEvents);
        call(effGetTailSize);
        EXPECT_EQ(host.ioChanges.size(), c.now ? 1u : 0u);
        call(effEditIdle);
        const bool idleMayReport = c.level != kVstProcessLevelRealtime && c.level != kVstProcessLevelPrefetch;
        EXPECT_EQ(host.ioChanges.size(), (c.now || idleMayReport) ? 1u : 0u);
        if (!c.now && !idleMayReport) {
            host.processLevel = kVstProcessLevelUser;
            call(effEditIdle);
            EXPECT_EQ(host.ioChanges.size(), 1u);
        }
        EXPECT_EQ(initialDelay(), 1220);
        EXPECT_EQ(host.ioChanges.back().initialDelay, 1220);

        // Back to Shift 0 for the next case, reported at once.
        host.processLevel = kVstProcessLevelUser;
        effect->setParameter(kShiftPitch, 0.5f);
        EXPECT_EQ(initialDelay(), 1120);
    }

    // A change undone before anyone was told is not reported.
    host.processLevel = kVstProcessLevelUnknown;
    host.ioChanges.clear();
    effect->setParameter(kShiftPitch, 1.0f);
    effect->setParameter(kShiftPitch, 0.5f);
    call(effEditIdle);
    EXPECT_TRUE(host.ioChanges.empty());
    // A Shift Pitch inside the same read margin changes no delay: nothing to report.
    effect->setParameter(kShiftPitch, 0.5f + 1.0f / 48.0f);   // +1 semitone
    call(effEditIdle);
    EXPECT_EQ(host.ioChanges.size(), latencyRequest() != 1120 ? 1u : 0u);
}

TEST_F(ReportedDelay, AutomationInsideProcessReplacingIsReportedAfterTheBlockFromTheIdleThread)
{
    call(effSetSampleRate, 0, 0, 44100.0f);
    call(effSetBlockSize, 0, 256);
    call(effMainsChanged, 0, 1);
    host.ioChanges.clear();
    // The host delivers automation at the start of the block, on the audio thread, and
    // answers the process level as a real-time host does there.
    host.duringTimeRequest = [this] {
        host.processLevel = kVstProcessLevelRealtime;
        effect->setParameter(kShiftPitch, 0.75f);
    };
    processBlock();
    host.duringTimeRequest = nullptr;
    EXPECT_TRUE(host.ioChanges.empty());
    EXPECT_EQ(initialDelay(), 1120);

    // The editor's idle on another thread reports it.
    std::thread ui([this] {
        host.processLevel = kVstProcessLevelUser;
        call(effEditIdle);
    });
    const std::thread::id uiThread = ui.get_id();
    ui.join();
    ASSERT_EQ(host.ioChanges.size(), 1u);
    EXPECT_FALSE(host.ioChanges[0].insideProcess);
    EXPECT_EQ(host.ioChanges[0].thread, uiThread);
    EXPECT_EQ(host.ioChanges[0].initialDelay, 1220);
    EXPECT_EQ(initialDelay(), 1220);
}
