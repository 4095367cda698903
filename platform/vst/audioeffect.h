#pragma once

// Effect base of our VST 2.4 layer: owns the AEffect descriptor the host sees, turns the
// host's C entry points into virtual calls and offers the host requests every effect
// needs. Written from the published binary interface.
//
// Threads: dispatcher requests, editor calls and the lifecycle events arrive on the
// host's user-interface (control) thread; processReplacing on the audio thread;
// setParameter/getParameter on whatever thread the host automates from.
// No C++ exception leaves an entry point: every one catches, answers 0/false/null and
// leaves the object usable.

#include <atomic>

#include "platform/vst/aeffect.h"

class AEffEditor;

class AudioEffect {
public:
    // audioMaster may be null (tests, or a host that gives none): every host request
    // then answers as if the host did not know it.
    AudioEffect(audioMasterCallback audioMaster, VstInt32 numPrograms, VstInt32 numParams);
    // Deletes the editor, if one is attached.
    virtual ~AudioEffect();
    AudioEffect(const AudioEffect&) = delete;
    AudioEffect& operator=(const AudioEffect&) = delete;

    // Host request dispatch (control thread). Unknown requests answer 0.
    virtual VstIntPtr dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt);

    // Lifecycle (control thread).
    virtual void open() {}
    virtual void close() {}
    virtual void suspend() {}
    virtual void resume() {}
    virtual void setSampleRate(float newRate) { sampleRate = newRate; }      // Hz
    virtual void setBlockSize(VstInt32 newSize) { blockSize = newSize; }    // host frames

    // Audio (audio thread). The accumulating callback adds nothing by default.
    virtual void process(float** /*inputs*/, float** /*outputs*/, VstInt32 /*sampleFrames*/) {}
    virtual void processReplacing(float** inputs, float** outputs, VstInt32 sampleFrames) = 0;
    // The base writes silence to every output channel.
    virtual void processDoubleReplacing(double** inputs, double** outputs, VstInt32 sampleFrames);

    // Parameters, normalised 0..1 (any thread).
    virtual void setParameter(VstInt32 /*index*/, float /*value*/) {}
    virtual float getParameter(VstInt32 /*index*/) { return 0.0f; }
    // setParameter, then reports the change to the host (audioMasterAutomate).
    // Called by the editor on the user-interface thread.
    virtual void setParameterAutomated(VstInt32 index, float value);

    // Programs (control thread).
    virtual VstInt32 getProgram() { return curProgram.load(std::memory_order_relaxed); }
    virtual void setProgram(VstInt32 program) { curProgram.store(program, std::memory_order_relaxed); }
    virtual void setProgramName(char* /*name*/) {}
    virtual void getProgramName(char* name) { *name = 0; }

    // Texts; buffers come from the host (control thread, or any thread during automation).
    virtual void getParameterLabel(VstInt32 /*index*/, char* label) { *label = 0; }
    virtual void getParameterDisplay(VstInt32 /*index*/, char* text) { *text = 0; }
    virtual void getParameterName(VstInt32 /*index*/, char* text) { *text = 0; }

    // Chunks: none by default.
    virtual VstInt32 getChunk(void** /*data*/, bool /*isPreset*/) { return 0; }
    virtual VstInt32 setChunk(void* /*data*/, VstInt32 /*byteSize*/, bool /*isPreset*/) { return 0; }

    // Descriptor set-up (construction).
    virtual void setUniqueID(VstInt32 iD) { cEffect.uniqueID = iD; }
    virtual void setNumInputs(VstInt32 inputs) { cEffect.numInputs = inputs; }
    virtual void setNumOutputs(VstInt32 outputs) { cEffect.numOutputs = outputs; }
    virtual void setInitialDelay(VstInt32 delay) { cEffect.initialDelay = delay; }  // host samples
    virtual void canProcessReplacing(bool state = true) { setFlag(effFlagsCanReplacing, state); }
    virtual void canDoubleReplacing(bool state = true) { setFlag(effFlagsCanDoubleReplacing, state); }
    virtual void programsAreChunks(bool state = true) { setFlag(effFlagsProgramChunks, state); }
    virtual void hasVu(bool state = true) { setFlag(effFlagsHasVu, state); }
    virtual void hasClip(bool state = true) { setFlag(effFlagsHasClip, state); }
    virtual void canMono(bool state = true) { setFlag(effFlagsCanMono, state); }
    virtual float getVu() { return 0.0f; }

    // The editor: the base owns it and deletes it when replaced by another or at
    // destruction. Setting one raises effFlagsHasEditor, null clears it.
    virtual void setEditor(AEffEditor* newEditor);
    virtual AEffEditor* getEditor() { return editor; }

    virtual float getSampleRate() { return sampleRate; }
    virtual VstInt32 getBlockSize() { return blockSize; }
    AEffect* getAeffect() { return &cEffect; }

    // Host requests. All answer as "not known" when there is no host callback.
    virtual VstInt32 getMasterVersion();            // 1 when the host answers 0
    virtual VstInt32 getCurrentUniqueId();
    virtual void masterIdle();                      // audioMasterIdle (editor, UI thread)
    virtual bool beginEdit(VstInt32 index);         // audioMasterBeginEdit (UI thread)
    virtual bool endEdit(VstInt32 index);           // audioMasterEndEdit (UI thread)
    // audioMasterPinConnected: the host answers 0 for a connected pin. Without a host
    // callback every pin counts as connected.
    virtual bool isInputConnected(VstInt32 input);
    virtual bool isOutputConnected(VstInt32 output);

    // The host's callback, for the few requests the bases do not wrap.
    audioMasterCallback getAudioMaster() const { return audioMaster; }

protected:
    VstIntPtr callHost(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr,
                       float opt = 0.0f);
    void setFlag(VstInt32 flag, bool state)
    {
        if (state)
            cEffect.flags |= flag;
        else
            cEffect.flags &= ~flag;
    }

    audioMasterCallback audioMaster;
    AEffEditor* editor = nullptr;
    float sampleRate = 44100.0f;   // Hz, until the host sets one
    VstInt32 blockSize = 1024;     // host frames, until the host sets one
    VstInt32 numPrograms;
    VstInt32 numParams;
    // Written by the control thread (setProgram); read from any thread, the automation
    // and audio threads included (a parameter change stores into the current program).
    std::atomic<VstInt32> curProgram{0};
    AEffect cEffect;

private:
    // The C entry points stored in the descriptor.
    static VstIntPtr VSTCALLBACK dispatchEntry(AEffect* e, VstInt32 opcode, VstInt32 index,
                                               VstIntPtr value, void* ptr, float opt);
    static void VSTCALLBACK processEntry(AEffect* e, float** inputs, float** outputs, VstInt32 frames);
    static void VSTCALLBACK processReplacingEntry(AEffect* e, float** inputs, float** outputs,
                                                  VstInt32 frames);
    static void VSTCALLBACK processDoubleReplacingEntry(AEffect* e, double** inputs, double** outputs,
                                                        VstInt32 frames);
    static void VSTCALLBACK setParameterEntry(AEffect* e, VstInt32 index, float value);
    static float VSTCALLBACK getParameterEntry(AEffect* e, VstInt32 index);
    static AudioEffect* fromDescriptor(AEffect* e);
};
