#include "shell/app_effect.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/vst/vendor_requests.h"
#include "voice/morph_dsp_object.h"

namespace {

constexpr int32_t receivingClockTag = fourCC("clk1");
constexpr const char* defaultProgramName = "defAult";

float clampNormalised(float x)
{
    return x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x);
}

}  // namespace

app_effect::app_effect(audioMasterCallback audioMaster, EditorFactory makeEditor)
    : AEffectWrapper(audioMaster, numProgramsDefault, kNumParameters)
{
    setNumInputs(2);
    setNumOutputs(2);
    canMono();
    canProcessReplacing();
    hasVu(false);
    hasClip(false);
    setUniqueID(pluginUniqueId);

    // The editor attaches here (it sets effFlagsHasEditor) and editorLink points at it.
    if (makeEditor)
        editorLink = makeEditor(*this);

    programs.reset(new ProgramRecord[static_cast<size_t>(numPrograms)]);
    for (VstInt32 p = 0; p < numPrograms; ++p) {
        for (int32_t i = 0; i < kNumParameters; ++i)
            programs[p].values[i].store(getParameter(i), std::memory_order_relaxed);
        std::memset(programs[p].name, 0, sizeof(programs[p].name));
        writeText(programs[p].name, defaultProgramName, sizeof(programs[p].name));
    }

    effect.setEditorNotifier(&forwarder);
    effect.setHostEditSink(&gestures);
}

app_effect::~app_effect()
{
    // The editor goes first: its views may still reach the effect and the voice (the
    // scope) while they close, so nothing it uses may be gone by then.
    effect.setEditorNotifier(nullptr);
    effect.setHostEditSink(nullptr);
    editorLink = nullptr;
    setEditor(nullptr);
}

// ---------------------------------------------------------------- lifecycle

void app_effect::setSampleRate(float rate)
{
    sampleRate = rate;
    effect.setSampleRate(rate);
}

void app_effect::setBlockSize(VstInt32 frames)
{
    blockSize = frames;
    effect.setMaxBlock(frames);
}

void app_effect::resume()
{
    queryChannels();
    // The rate and block size the host gave stay as they are; prepare touches what the
    // audio thread will use.
    effect.prepare(effect.sampleRate(), effect.maxBlock());
}

void app_effect::applyChannels(bool resetHistory)
{
    effect.setChannels(ChannelCounts{stereoIn ? 2 : 1, stereoOut ? 2 : 1});
    if (resetHistory)
        effect.reset();
}

void app_effect::queryChannels()
{
    if (!stereoInKnown) {
        stereoIn = isInputConnected(1);
        applyChannels(true);
    }
    if (!stereoOutKnown) {
        stereoOut = isOutputConnected(1);
        applyChannels(true);
    }
}

// ---------------------------------------------------------------- channels

void app_effect::inputConnected(VstInt32 index, bool state)
{
    if (index != 1)
        return;
    stereoIn = state;
    stereoInKnown = true;
    applyChannels(false);
}

void app_effect::outputConnected(VstInt32 index, bool state)
{
    if (index != 1)
        return;
    stereoOut = state;
    stereoOutKnown = true;
    applyChannels(false);
}

bool app_effect::setSpeakerArrangement(VstSpeakerArrangement* pluginInput, VstSpeakerArrangement* pluginOutput)
{
    auto isStereo = [](const VstSpeakerArrangement* a) {
        return a->type != kSpeakerArrEmpty && a->type != kSpeakerArrMono;
    };
    if (pluginInput) {
        stereoIn = isStereo(pluginInput);
        stereoInKnown = true;
    }
    if (pluginOutput) {
        stereoOut = isStereo(pluginOutput);
        stereoOutKnown = true;
    }
    if (pluginInput || pluginOutput)
        applyChannels(true);
    return true;
}

// ---------------------------------------------------------------- audio

void app_effect::processReplacing(float** inputs, float** outputs, VstInt32 frames)
{
    // The tempo is asked for with every call, an empty or malformed block included:
    // none without time information, the last one when the host gives no tempo.
    ProcessTransport transport;
    transport.tempo = effect.tempo();
    const VstTimeInfo* info = getTimeInfo(kVstTempoValid);
    if (!info)
        transport.tempo = 0.0;
    else if (info->flags & kVstTempoValid)
        transport.tempo = info->tempo;
    // VST2 parameters arrive through setParameter, between blocks.
    effect.process(inputs, outputs, effect.channels(), frames, transport);
}

Track_DSPObject* app_effect::voiceProcessor()
{
    return &effect.voice();
}

VstInt32 app_effect::getGetTailSize()
{
    return effect.tailSamples();
}

// ---------------------------------------------------------------- parameters

void app_effect::setParameter(VstInt32 index, float x)
{
    // Hosts are meant to send 0..1; a value outside is taken as the nearest end, and
    // NaN, which names no value at all, leaves the parameter as it was.
    if (!isParameterIndex(index) || std::isnan(x))
        return;
    x = clampNormalised(x);
    programs[curProgram.load(std::memory_order_relaxed)].values[index].store(x, std::memory_order_relaxed);
    effect.setNormalized(index, x);
    publishIfUserThread();
}

float app_effect::getParameter(VstInt32 index)
{
    return effect.normalized(index);
}

void app_effect::publishIfUserThread()
{
    if (effect.latencyChangePending() && getCurrentProcessLevel() == kVstProcessLevelUser)
        publishDelay();
}

void app_effect::GestureSink::performEdit(int32_t index, float x)
{
    // The core has the value; the program keeps it and the host records it.
    owner.programs[owner.curProgram.load(std::memory_order_relaxed)].values[index].store(x, std::memory_order_relaxed);
    owner.publishIfUserThread();
    owner.callHost(audioMasterAutomate, index, 0, nullptr, x);
}

void app_effect::EditorForwarder::parameterChanged(int32_t index, float normalized)
{
    if (EffectEditor* editor = owner.editorLink)
        editor->setParameter(index, normalized);
}

void app_effect::EditorForwarder::tempoSyncLayoutChanged(bool noteLengthShown)
{
    if (EffectEditor* editor = owner.editorLink)
        editor->setTempoSyncLayout(noteLengthShown);
}

void app_effect::EditorForwarder::clockLampChanged(bool lit)
{
    if (EffectEditor* editor = owner.editorLink) {
        if (lit)
            editor->showView(receivingClockTag);
        else
            editor->hideView(receivingClockTag);
    }
}

void app_effect::getParameterName(VstInt32 index, char* text)
{
    writeText(text, parameterName(index));
}

void app_effect::getParameterLabel(VstInt32 index, char* label)
{
    writeText(label, parameterLabel(index));
}

void app_effect::getParameterDisplay(VstInt32 index, char* text)
{
    if (!text)
        return;
    if (!isParameterIndex(index)) {
        writeText(text, " ");
        return;
    }
    formatParameterDisplay(index, static_cast<float>(effect.parameter(index)), text, static_cast<int>(maxHostText));
}

bool app_effect::string2parameter(VstInt32 index, char* text)
{
    // Text that does not start with a number (or reads as NaN) changes nothing; the
    // request is still taken.
    setParameterFromText(index, text);
    return true;
}

bool app_effect::setParameterFromText(VstInt32 index, const char* text)
{
    float v = 0.0f;
    if (!typedValue(index, text, &v))
        return false;
    setParameter(index, internalToHost(index, v));
    return true;
}

bool app_effect::getParameterProperties(VstInt32 index, VstParameterProperties* p)
{
    if (!p || !isParameterIndex(index))
        return false;
    const ParameterRow& row = parameterRow(index);
    std::memset(p, 0, sizeof(*p));
    writeText(p->label, row.name, sizeof(p->label));
    writeText(p->shortLabel, row.shortLabel, sizeof(p->shortLabel));
    p->displayIndex = static_cast<VstInt16>(index);
    p->flags = kVstParameterSupportsDisplayIndex;
    switch (row.kind) {
    case ParameterKind::Switch:
        // 0 and 1: the integer range is the normalised range itself.
        p->flags |= kVstParameterIsSwitch | kVstParameterUsesIntegerMinMax | kVstParameterUsesIntStep;
        p->minInteger = 0;
        p->maxInteger = 1;
        p->stepInteger = 1;
        p->largeStepInteger = 1;
        break;
    case ParameterKind::Stepped: {
        // One step of the internal value as a normalised float step. The integer range
        // is filled in for hosts that show it but not flagged: hosts that see the flag
        // take minInteger..maxInteger as the range of the values they send to
        // setParameter (Ardour sends 12 for +12 semitones, which the 0..1 interface
        // clamps to +24), so a flagged range would break automation there.
        const float low = row.toHost(static_cast<float>(row.minInteger));
        p->flags |= kVstParameterUsesFloatStep;
        p->stepFloat = row.toHost(static_cast<float>(row.minInteger + 1)) - low;
        p->smallStepFloat = p->stepFloat;
        p->largeStepFloat = row.toHost(static_cast<float>(row.minInteger + row.largeStepInteger)) - low;
        p->minInteger = row.minInteger;
        p->maxInteger = row.maxInteger;
        p->stepInteger = 1;
        p->largeStepInteger = row.largeStepInteger;
        break;
    }
    case ParameterKind::Continuous:
        p->flags |= kVstParameterUsesFloatStep;
        p->stepFloat = row.stepFloat;
        p->smallStepFloat = row.smallStepFloat;
        p->largeStepFloat = row.largeStepFloat;
        break;
    }
    return true;
}

// ---------------------------------------------------------------- programs

void app_effect::setProgram(VstInt32 program)
{
    if (program < 0 || program >= numPrograms)
        return;
    curProgram.store(program, std::memory_order_relaxed);
    for (int32_t i = 0; i < kNumParameters; ++i)
        setParameter(i, programs[program].values[i].load(std::memory_order_relaxed));
}

void app_effect::setProgramName(char* name)
{
    if (!name)
        return;
    writeText(programs[curProgram.load(std::memory_order_relaxed)].name, name, ProgramRecord::nameSize);
}

void app_effect::getProgramName(char* name)
{
    writeText(name, programs[curProgram.load(std::memory_order_relaxed)].name, ProgramRecord::nameSize);
}

bool app_effect::getProgramNameIndexed(VstInt32 /*category*/, VstInt32 index, char* text)
{
    if (!text || index < 0 || index >= numPrograms)
        return false;
    writeText(text, programs[index].name, ProgramRecord::nameSize);
    return true;
}

// ---------------------------------------------------------------- latency

void app_effect::publishDelay()
{
    // One reporter at a time (the control and the UI thread may both get here, and the
    // host may call back into the effect from its ioChanged handler); a change that
    // arrives meanwhile stays pending for the next call.
    if (publishing.test_and_set(std::memory_order_acquire))
        return;
    int32_t delay = 0;
    // Unchanged when it changed and changed back before anyone was told.
    if (effect.takeLatencyChanged(&delay)) {
        setInitialDelay(delay);
        ioChanged();
    }
    publishing.clear(std::memory_order_release);
}

bool app_effect::mayPublishFrom(VstInt32 opcode)
{
    // Requests that the interface's rules place on the host's control or
    // user-interface thread; the rest (events, process start and stop, soft bypass,
    // queries a host may make while processing) may come from the audio thread.
    switch (opcode) {
    case effOpen:
    case effSetProgram:
    case effSetSampleRate:
    case effSetBlockSize:
    case effMainsChanged:
    case effEditGetRect:
    case effEditOpen:
    case effEditClose:
    case effEditIdle:
    case effIdle:
    case effSetBlockSizeAndSampleRate:
    case effSetSpeakerArrangement:
        break;
    default:
        return false;
    }
    const VstInt32 level = getCurrentProcessLevel();
    return level != kVstProcessLevelRealtime && level != kVstProcessLevelPrefetch;
}

VstIntPtr app_effect::dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt)
{
    const VstIntPtr answer = AEffectWrapper::dispatcher(opcode, index, value, ptr, opt);
    // effClose has deleted the effect.
    if (opcode != effClose && effect.latencyChangePending() && mayPublishFrom(opcode))
        publishDelay();
    return answer;
}

VstIntPtr app_effect::vendorSpecific(VstInt32 index, VstIntPtr value, void* ptr, float opt)
{
    if (index == kTractMorphLatencyRequest)
        return static_cast<VstIntPtr>(effect.latencySamples());
    if (index == kTractMorphHostRateRangeRequest && ptr) {
        static_cast<double*>(ptr)[0] = minHostRate;
        static_cast<double*>(ptr)[1] = maxHostRate;
        return 1;
    }
    if (index == kTractMorphRenderEditorRequest && ptr)
        return editorLink && editorLink->renderOffscreen(*static_cast<EditorRenderTarget*>(ptr)) ? 1 : 0;
    if (index == kTractMorphEditorTextRequest && ptr && value == kVocalRange && opt >= 0.0f && opt <= 1.0f) {
        const char* name = vocalRangeMenuName(static_cast<int32_t>(hostToInternal(kVocalRange, opt)));
        if (name == nullptr)
            return 0;
        std::snprintf(static_cast<char*>(ptr), kEditorTextCapacity, "%s", name);
        return 1;
    }
    if (index == kTractMorphEditorScaleRequest)
        return editorLink && editorLink->setEditorScale(opt) ? 1 : 0;
    return 0;
}
