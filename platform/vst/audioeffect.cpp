/*
 * Connects a C-style VST host to a C++ effect object. The constructor fills the descriptor with
 * static entry functions and a pointer back to the object; each entry recovers the object through
 * that pointer, and guarded runs the matching virtual method and turns an exception into a
 * fallback answer. Control requests take one more step, through the switch in dispatcher. Calls in
 * the other direction go through callHost, which passes the same descriptor so the host can tell
 * which effect is asking.
 */
#include "platform/vst/audioeffect.h"

#include <cstring>

#include "platform/vst/aeffeditor.h"

AudioEffect::AudioEffect(audioMasterCallback audioMaster, VstInt32 numPrograms, VstInt32 numParams)
    : audioMaster(audioMaster), numPrograms(numPrograms), numParams(numParams)
{
    // Zeroes the whole descriptor first, so that members not assigned below reach the host as zero
    // rather than as leftover memory.
    std::memset(&cEffect, 0, sizeof(cEffect));
    cEffect.magic = kEffectMagic;
    cEffect.dispatcher = dispatchEntry;
    cEffect.process = processEntry;
    cEffect.setParameter = setParameterEntry;
    cEffect.getParameter = getParameterEntry;
    cEffect.numPrograms = numPrograms;
    cEffect.numParams = numParams;
    cEffect.numInputs = 1;
    cEffect.numOutputs = 2;
    cEffect.flags = 0;
    cEffect.initialDelay = 0;
    cEffect.ioRatio = 1.0f;
    cEffect.object = this;
    cEffect.uniqueID = fourCC("NoEf");
    cEffect.version = 1;
    cEffect.processReplacing = processReplacingEntry;
    cEffect.processDoubleReplacing = processDoubleReplacingEntry;
}

AudioEffect::~AudioEffect()
{
    // Runs after the derived destructors, so a virtual call the editor makes back into the effect
    // from here would reach the base version.
    delete editor;
    editor = nullptr;
    cEffect.object = nullptr;
}

void AudioEffect::setEditor(AEffEditor* newEditor)
{
    // Attaching the editor already held must not delete it, since the same pointer is stored again
    // below.
    if (newEditor != editor)
        delete editor;
    editor = newEditor;
    setFlag(effFlagsHasEditor, editor != nullptr);
}

VstIntPtr AudioEffect::callHost(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt)
{
    if (!audioMaster)
        return 0;
    return audioMaster(&cEffect, opcode, index, value, ptr, opt);
}

void AudioEffect::setParameterAutomated(VstInt32 index, float value)
{
    // Applied first, so a host that reads the parameter back while handling the notification gets
    // the new value.
    setParameter(index, value);
    callHost(audioMasterAutomate, index, 0, nullptr, value);
}

VstInt32 AudioEffect::getMasterVersion()
{
    VstInt32 version = static_cast<VstInt32>(callHost(audioMasterVersion));
    return version != 0 ? version : 1;
}

VstInt32 AudioEffect::getCurrentUniqueId()
{
    return static_cast<VstInt32>(callHost(audioMasterCurrentId));
}

void AudioEffect::masterIdle()
{
    callHost(audioMasterIdle);
}

bool AudioEffect::beginEdit(VstInt32 index)
{
    return callHost(audioMasterBeginEdit, index) != 0;
}

bool AudioEffect::endEdit(VstInt32 index)
{
    return callHost(audioMasterEndEdit, index) != 0;
}

bool AudioEffect::isInputConnected(VstInt32 input)
{
    // Value 0 asks about an input pin; isOutputConnected passes 1.
    return callHost(audioMasterPinConnected, input, 0) == 0;
}

bool AudioEffect::isOutputConnected(VstInt32 output)
{
    return callHost(audioMasterPinConnected, output, 1) == 0;
}

void AudioEffect::processDoubleReplacing(double** /*inputs*/, double** outputs, VstInt32 sampleFrames)
{
    if (!outputs || sampleFrames <= 0)
        return;
    // The descriptor's count sets the loop, so outputs must have numOutputs entries; a null entry
    // is skipped.
    for (VstInt32 c = 0; c < cEffect.numOutputs; ++c)
        if (outputs[c])
            std::memset(outputs[c], 0, sizeof(double) * static_cast<size_t>(sampleFrames));
}

VstIntPtr AudioEffect::dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt)
{
    switch (opcode) {
    case effOpen:
        open();
        return 0;
    case effClose:
        close();
        // The effect must have been created with new. The descriptor is a member and dies here
        // too, so nothing after this may touch the object; guarded only passes the 1 back.
        delete this;
        return 1;
    case effSetProgram:
        // Checked at full VstIntPtr width before the cast, so a large value cannot wrap into
        // range. With 16 programs, 0 to 15 are taken and 16 or -1 is ignored.
        if (value >= 0 && value < numPrograms)
            setProgram(static_cast<VstInt32>(value));
        return 0;
    case effGetProgram:
        return getProgram();
    case effSetProgramName:
        if (ptr)
            setProgramName(static_cast<char*>(ptr));
        return 0;
    case effGetProgramName:
        if (ptr)
            getProgramName(static_cast<char*>(ptr));
        return 0;
    case effGetParamLabel:
        if (ptr)
            getParameterLabel(index, static_cast<char*>(ptr));
        return 0;
    case effGetParamDisplay:
        if (ptr)
            getParameterDisplay(index, static_cast<char*>(ptr));
        return 0;
    case effGetParamName:
        if (ptr)
            getParameterName(index, static_cast<char*>(ptr));
        return 0;
    case effGetVu:
        // Scales to a 16-bit range and drops the fraction: a getVu of 0.5 gives 16383.5, answered
        // as 16383.
        return static_cast<VstIntPtr>(getVu() * 32767.0f);
    case effSetSampleRate:
        setSampleRate(opt);
        return 0;
    case effSetBlockSize:
        setBlockSize(static_cast<VstInt32>(value));
        return 0;
    case effMainsChanged:
        if (value)
            resume();
        else
            suspend();
        return 0;
    case effEditGetRect:
        if (editor && ptr)
            return editor->getRect(static_cast<ERect**>(ptr)) ? 1 : 0;
        return 0;
    case effEditOpen:
        if (editor)
            return editor->open(ptr) ? 1 : 0;
        return 0;
    case effEditClose:
        if (editor)
            editor->close();
        return 0;
    case effEditIdle:
        if (editor)
            editor->idle();
        return 0;
    case effIdentify:
        return fourCC("NvEf");
    case effGetChunk:
        // A nonzero index means isPreset, here and in effSetChunk, where value carries the byte
        // count.
        if (ptr)
            return getChunk(static_cast<void**>(ptr), index != 0);
        return 0;
    case effSetChunk:
        if (ptr)
            return setChunk(ptr, static_cast<VstInt32>(value), index != 0);
        return 0;
    default:
        return 0;
    }
}

AudioEffect* AudioEffect::fromDescriptor(AEffect* e)
{
    return e ? static_cast<AudioEffect*>(e->object) : nullptr;
}

// The entry points: no exception may unwind into the host, whatever its kind
// (VerifyFailed from a filter design, std::bad_alloc, anything). The request is
// answered as "not done" and the object stays as the failed operation left it, which
// every operation keeps usable.

namespace {

// Runs `request` on the effect; `failed` without an effect or when the request throws.
template <typename Result, typename Request>
Result guarded(AudioEffect* effect, Result failed, const Request& request)
{
    if (!effect)
        return failed;
    // The effect is not touched after the request returns, because effClose has deleted it by
    // then.
    try {
        return request(*effect);
    } catch (...) {
        return failed;
    }
}

// Overload for entries that return nothing: a caught exception ends the call quietly, and whatever
// the request already wrote, such as part of an output buffer, stays.
template <typename Request>
void guarded(AudioEffect* effect, const Request& request)
{
    if (!effect)
        return;
    try {
        request(*effect);
    } catch (...) {
    }
}

}  // namespace

VstIntPtr VSTCALLBACK AudioEffect::dispatchEntry(AEffect* e, VstInt32 opcode, VstInt32 index, VstIntPtr value,
                                                 void* ptr, float opt)
{
    // VstIntPtr(0) sets Result; a plain 0 would deduce int and cut a 64-bit answer down to 32
    // bits.
    return guarded(fromDescriptor(e), VstIntPtr(0),
                   [&](AudioEffect& effect) { return effect.dispatcher(opcode, index, value, ptr, opt); });
}

void VSTCALLBACK AudioEffect::processEntry(AEffect* e, float** inputs, float** outputs, VstInt32 frames)
{
    guarded(fromDescriptor(e), [&](AudioEffect& effect) { effect.process(inputs, outputs, frames); });
}

void VSTCALLBACK AudioEffect::processReplacingEntry(AEffect* e, float** inputs, float** outputs, VstInt32 frames)
{
    guarded(fromDescriptor(e), [&](AudioEffect& effect) { effect.processReplacing(inputs, outputs, frames); });
}

void VSTCALLBACK AudioEffect::processDoubleReplacingEntry(AEffect* e, double** inputs, double** outputs,
                                                          VstInt32 frames)
{
    guarded(fromDescriptor(e), [&](AudioEffect& effect) { effect.processDoubleReplacing(inputs, outputs, frames); });
}

void VSTCALLBACK AudioEffect::setParameterEntry(AEffect* e, VstInt32 index, float value)
{
    guarded(fromDescriptor(e), [&](AudioEffect& effect) { effect.setParameter(index, value); });
}

float VSTCALLBACK AudioEffect::getParameterEntry(AEffect* e, VstInt32 index)
{
    return guarded(fromDescriptor(e), 0.0f, [&](AudioEffect& effect) { return effect.getParameter(index); });
}
