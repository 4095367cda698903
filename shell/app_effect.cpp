#include "shell/app_effect.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "dsp/curve_helpers.h"
#include "dsp/downsample_dsp.h"
#include "dsp/glottal.h"
#include "platform/vst/vendor_requests.h"
#include "shell/tempo_sync.h"
#include "voice/morph_dsp_object.h"

namespace {

constexpr int32_t receivingClockTag = fourCC("clk1");
constexpr int16_t sourceFilterStyle = 2;   // the speaking style the source filters fit
constexpr const char* defaultProgramName = "defAult";

float clampNormalised(float x)
{
    return x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x);
}

// Style values quantised to hundredths before the source filters are designed.
double quantiseHundredths(double v)
{
    return std::trunc(v * 100.0 + 0.01) / 100.0;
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

    hostTempo.store(0.0f, std::memory_order_relaxed);
    setUniqueID(pluginUniqueId);
    stereoIn = stereoOut = stereoInKnown = stereoOutKnown = false;

    glottalModel.reset(new glottal());

    // The editor attaches here (it sets effFlagsHasEditor) and editorLink points at it.
    if (makeEditor)
        editorLink = makeEditor(*this);

    dsp.reset(new Morph_DSPObject());

    initParameterValues();

    programs.reset(new ProgramRecord[static_cast<size_t>(numPrograms)]);
    for (VstInt32 p = 0; p < numPrograms; ++p) {
        for (int32_t i = 0; i < kNumParameters; ++i)
            programs[p].values[i].store(getParameter(i), std::memory_order_relaxed);
        std::memset(programs[p].name, 0, sizeof(programs[p].name));
        writeText(programs[p].name, defaultProgramName, sizeof(programs[p].name));
    }

    applyAllSettings();
}

app_effect::~app_effect()
{
    // The editor goes first: its views may still reach the effect and the DSP object
    // (the scope) while they close, so nothing it uses may be gone by then.
    editorLink = nullptr;
    setEditor(nullptr);
    programs.reset();
    glottalModel.reset();
    dsp.reset();
}

// ---------------------------------------------------------------- lifecycle

void app_effect::setSampleRate(float rate)
{
    applySampleRate(rate);
    // Whatever the rate did (accepted, or pass-through), the delay is looked at again.
    noteDelayChange();
}

void app_effect::applySampleRate(float rate)
{
    sampleRate = rate;
    if (rate == 0.0f)
        return;

    const double hz = rate;
    rateValid.store(false, std::memory_order_relaxed);
    if (!std::isfinite(hz) || hz < minHostRate || hz > maxHostRate)
        return;   // audio passes through unprocessed until an accepted rate arrives

    try {
        dsp->setHostRate(hz);
    } catch (...) {
        // A rate the tracker's designs reject: stay in pass-through.
        return;
    }
    segmentHostRate.store(hz, std::memory_order_relaxed);
    segmentFactor.store(dsp->getOversamplingFactor(), std::memory_order_relaxed);

    glottalModel->setRate(hz);
    try {
        loadGlottalTables(*glottalModel, *dsp);
    } catch (...) {
        // The glottal model cannot build the style-2 filters at this rate: the DSP
        // object keeps the source filters it had, which only colour the voice.
    }
    updateTractOrder();
    frameDelay.store(measureCascadeDelay(hz), std::memory_order_relaxed);
    // The synchronised length is counted in processing-rate samples, so it follows the
    // new rate at once rather than at the next tempo change.
    updateSegmentLength();
    rateValid.store(true, std::memory_order_relaxed);
}

void app_effect::loadGlottalTables(glottal& model, Morph_DSPObject& voice)
{
    const double lengthRatio = quantiseHundredths(model.pulseLengthRatio(sourceFilterStyle));
    const double rise = quantiseHundredths(model.riseExponent(sourceFilterStyle));
    const double fall = quantiseHundredths(model.fallExponent(sourceFilterStyle));
    // Both designs write the model's one coefficient area: each table is handed over
    // before the next build.
    int16_t count = 0;
    const double* analysis = model.sourceAnalysisFilter(sourceFilterStyle, lengthRatio, rise, fall, &count);
    voice.setSourceAnalysisCoefficients(count, analysis);
    count = 0;
    const double* synthesis = model.sourceSynthesisFilter(sourceFilterStyle, lengthRatio, rise, fall, &count);
    voice.setSourceSynthesisCoefficients(count, synthesis);
}

int32_t app_effect::tractOrderForRate(double rate)
{
    // The rate divided by 882: 50 at 44100 Hz, 54 at 48000 Hz.
    const double n = std::trunc(rate * 0.0011337868480725624 + 0.01);
    if (!(n >= 2.0))
        return 2;
    if (n > 55.0)
        return 55;
    return static_cast<int32_t>(n);
}

void app_effect::updateTractOrder()
{
    dsp->setOrder(tractOrderForRate(sampleRate));
}

void app_effect::setBlockSize(VstInt32 frames)
{
    blockSize = frames;
    dsp->setHostBlockSize(frames);
}

void app_effect::resume()
{
    queryChannels();
}

void app_effect::queryChannels()
{
    if (!stereoInKnown) {
        stereoIn = isInputConnected(1);
        dsp->setStereoInput(stereoIn);
        dsp->reset();
    }
    if (!stereoOutKnown) {
        stereoOut = isOutputConnected(1);
        dsp->setStereoOutput(stereoOut);
        dsp->reset();
    }
}

// ---------------------------------------------------------------- channels

void app_effect::inputConnected(VstInt32 index, bool state)
{
    if (index != 1)
        return;
    stereoIn = state;
    stereoInKnown = true;
    dsp->setStereoInput(state);
}

void app_effect::outputConnected(VstInt32 index, bool state)
{
    if (index != 1)
        return;
    stereoOut = state;
    stereoOutKnown = true;
    dsp->setStereoOutput(state);
}

bool app_effect::setSpeakerArrangement(VstSpeakerArrangement* pluginInput, VstSpeakerArrangement* pluginOutput)
{
    auto isStereo = [](const VstSpeakerArrangement* a) {
        return a->type != kSpeakerArrEmpty && a->type != kSpeakerArrMono;
    };
    if (pluginInput) {
        stereoIn = isStereo(pluginInput);
        stereoInKnown = true;
        dsp->setStereoInput(stereoIn);
    }
    if (pluginOutput) {
        stereoOut = isStereo(pluginOutput);
        stereoOutKnown = true;
        dsp->setStereoOutput(stereoOut);
    }
    if (pluginInput || pluginOutput)
        dsp->reset();
    return true;
}

// ---------------------------------------------------------------- audio

void app_effect::processReplacing(float** inputs, float** outputs, VstInt32 frames)
{
    // The tempo is asked for with every call, an empty or malformed block included.
    const float previousTempo = hostTempo.load(std::memory_order_relaxed);
    float tempo = previousTempo;
    const VstTimeInfo* info = getTimeInfo(kVstTempoValid);
    if (!info)
        tempo = 0.0f;
    else if (info->flags & kVstTempoValid)
        tempo = sanitiseTempo(info->tempo);
    hostTempo.store(tempo, std::memory_order_relaxed);
    if (tempo != previousTempo)
        updateSegmentLength();

    if (!inputs || !outputs || frames <= 0)
        return;
    if (!rateValid.load(std::memory_order_relaxed)) {
        for (int c = 0; c < 2; ++c)
            if (inputs[c] && outputs[c] && inputs[c] != outputs[c])
                std::memmove(outputs[c], inputs[c], sizeof(float) * static_cast<size_t>(frames));
        return;
    }
    dsp->processHostBlock(inputs, outputs, frames);
}

double app_effect::readOutputPeak()
{
    return dsp->takePeak();
}

void app_effect::scopeSnapshot(float* inputCopy, float* outputCopy, int count)
{
    dsp->strobeSnapshot(inputCopy, outputCopy, count);
}

Track_DSPObject* app_effect::voiceProcessor()
{
    return dsp.get();
}

// ---------------------------------------------------------------- tempo sync

void app_effect::updateSegmentLength()
{
    const float tempo = hostTempo.load(std::memory_order_relaxed);
    const bool sync = setting(kTempoSync) != 0.0f;
    if (sync && tempo != 0.0f) {
        if (editorLink)
            editorLink->showView(receivingClockTag);
        dsp->setSegmentLength(syncSegmentLength(segmentHostRate.load(std::memory_order_relaxed),
                                                segmentFactor.load(std::memory_order_relaxed), tempo,
                                                wholeSetting(kNoteLength)));
        return;
    }
    if (sync && editorLink)
        editorLink->hideView(receivingClockTag);
    dsp->setDialect(static_cast<float>(wholeSetting(kDialect)));
}

// ---------------------------------------------------------------- parameters

void app_effect::storeInternal(VstInt32 index, float x)
{
    if (isParameterIndex(index))
        settings[index].store(hostToInternal(index, x), std::memory_order_relaxed);
}

float app_effect::internalValue(VstInt32 index) const
{
    return isParameterIndex(index) ? setting(index) : 0.0f;
}

// The one place where the parameters differ in behaviour: what each setting does to
// the voice processor.
void app_effect::sendToDsp(VstInt32 index)
{
    switch (index) {
    case kShiftPitch: {
        const float ratio = static_cast<float>(std::pow(2.0, wholeSetting(kShiftPitch) / 12.0));
        dsp->setPitchRatio(static_cast<double>(ratio));
        noteDelayChange();   // the read margin follows the ratio
        break;
    }
    case kVocalRange:
        dsp->setVocalRange(wholeSetting(kVocalRange));
        break;
    case kThroatWidth:
        dsp->setThroatWidth(static_cast<double>(setting(kThroatWidth)));
        break;
    case kThroatLength:
        dsp->setThroatLength(setting(kThroatLength));
        break;
    case kVolume: {
        const float gain = static_cast<float>(dbToLinear(setting(kVolume)));
        dsp->setGain(static_cast<double>(gain));
        break;
    }
    case kBypass:
        dsp->setBypass(setting(kBypass) != 0.0f);
        break;
    case kMutation:
        dsp->setMutation(static_cast<float>(wholeSetting(kMutation)));
        break;
    case kMutantMix:
        dsp->setDryPercent(static_cast<float>(100 - wholeSetting(kMutantMix)));
        break;
    case kDialect:
    case kNoteLength:
        updateSegmentLength();
        break;
    case kAlienize:
        dsp->setReverse(setting(kAlienize) != 0.0f);
        break;
    case kTempoSync:
        updateSegmentLength();
        if (editorLink)
            editorLink->setTempoSyncLayout(setting(kTempoSync) != 0.0f);
        break;
    default:
        break;
    }
}

void app_effect::setParameter(VstInt32 index, float x)
{
    // Hosts are meant to send 0..1; a value outside is taken as the nearest end, and
    // NaN, which names no value at all, leaves the parameter as it was.
    if (!isParameterIndex(index) || std::isnan(x))
        return;
    x = clampNormalised(x);
    programs[curProgram.load(std::memory_order_relaxed)].values[index].store(x, std::memory_order_relaxed);
    storeInternal(index, x);
    sendToDsp(index);
    if (editorLink)
        editorLink->setParameter(index, x);
    // A Shift Pitch that moved the delay: reported now when the host says this is not
    // its audio thread, else at the next request from a non-audio thread.
    if (delayChangePending.load(std::memory_order_relaxed) && getCurrentProcessLevel() == kVstProcessLevelUser)
        publishDelay();
}

float app_effect::getParameter(VstInt32 index)
{
    if (!isParameterIndex(index))
        return 0.0f;
    return internalToHost(index, internalValue(index));
}

void app_effect::initParameterValues()
{
    for (int32_t i = 0; i < kNumParameters; ++i)
        storeInternal(i, parameterDefault(i));
}

void app_effect::applyAllSettings()
{
    sendToDsp(kShiftPitch);
    sendToDsp(kVolume);
    sendToDsp(kThroatLength);
    sendToDsp(kThroatWidth);
    sendToDsp(kVocalRange);
    sendToDsp(kMutation);
    sendToDsp(kMutantMix);
    updateSegmentLength();
    sendToDsp(kBypass);
    sendToDsp(kAlienize);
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
    formatParameterDisplay(index, internalValue(index), text, static_cast<int>(maxHostText));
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

double app_effect::outputLatency()
{
    if (!rateValid.load(std::memory_order_relaxed))
        return 0.0;   // passing through unprocessed
    return static_cast<double>(dsp->getOutputDelay()) * segmentFactor.load(std::memory_order_relaxed) +
           frameDelay.load(std::memory_order_relaxed);
}

void app_effect::noteDelayChange()
{
    // Always marked, never compared here: a publisher on another thread may be between
    // reading the delay and storing it as reported, and a comparison against the old
    // report would then drop this change for good. publishDelay compares.
    delayChangePending.store(true, std::memory_order_release);
}

void app_effect::publishDelay()
{
    // One reporter at a time (the control and the UI thread may both get here, and the
    // host may call back into the effect from its ioChanged handler); a change that
    // arrives meanwhile stays pending for the next call.
    if (publishing.test_and_set(std::memory_order_acquire))
        return;
    if (delayChangePending.exchange(false, std::memory_order_acq_rel)) {
        const int32_t delay = static_cast<int32_t>(std::lround(outputLatency()));
        // Unchanged when it changed and changed back before anyone was told.
        if (delay != reportedDelay.load(std::memory_order_relaxed)) {
            reportedDelay.store(delay, std::memory_order_relaxed);
            setInitialDelay(delay);
            ioChanged();
        }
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
    if (opcode != effClose && delayChangePending.load(std::memory_order_acquire) && mayPublishFrom(opcode))
        publishDelay();
    return answer;
}

VstIntPtr app_effect::vendorSpecific(VstInt32 index, VstIntPtr value, void* ptr, float opt)
{
    if (index == kTractMorphLatencyRequest)
        return static_cast<VstIntPtr>(std::lround(outputLatency()));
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
    return 0;
}
