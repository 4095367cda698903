#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "core/effect_core.h"
#include "shell/aeffect_wrapper.h"
#include "shell/effect_editor.h"
#include "parameters/parameter_table.h"

class Morph_DSPObject;
class Track_DSPObject;
class glottal;

// One normalised value per parameter, in index order, and the program name. The values
// are atomics because setParameter may store them from several threads at once (host
// automation, the editor); the name is touched by the control thread only.
struct ProgramRecord {
    // Bytes, terminator included: the 24 a host sizes its program-name buffer at. A
    // longer name from the host is cut to 23 characters.
    static constexpr int nameSize = kVstMaxProgNameLen;
    std::atomic<float> values[kNumParameters];
    char name[nameSize];
};

// The VST 2.4 face of the effect, one per instance the host creates: a thin adapter from
// the dispatcher, processReplacing and the parameter entry points to the EffectCore it
// owns (which holds the settings, the voice DSP, the delay and the tail). What is VST2's
// own lives here: the normalised parameter values and the program records, the text
// requests and properties, the speaker and pin rules, initialDelay and its
// audioMasterIOChanged publication, and the host side of the editor's gestures.
//
// Threads, per operation below. In short: lifecycle, channel configuration and program
// requests come from the host's control thread while audio is stopped; processReplacing
// from the audio thread; setParameter and the text requests from the control thread,
// the automation thread or the editor (user-interface thread), concurrently with audio.
// The settings are atomics so that every thread reads whole values; nothing here locks.
class app_effect : public AEffectWrapper {
public:
    // Builds the editor of an effect under construction: it attaches the editor to
    // the effect (setEditor; the effect owns and deletes it) and returns the side of
    // it the effect notifies, or null for no editor. May throw (no instance then).
    using EditorFactory = EffectEditor* (*)(app_effect& effect);

    static constexpr VstInt32 numProgramsDefault = 1;
    // Host rates the voice processes, Hz (the core's range).
    static constexpr double minHostRate = EffectCore::minSampleRate;
    static constexpr double maxHostRate = EffectCore::maxSampleRate;

    // Without a factory the effect has no editor (effFlagsHasEditor clear).
    explicit app_effect(audioMasterCallback audioMaster, EditorFactory makeEditor = nullptr);
    ~app_effect() override;

    // Control thread.
    void resume() override;
    void setSampleRate(float rate) override;          // Hz
    void setBlockSize(VstInt32 frames) override;      // host frames

    // Audio thread.
    void processReplacing(float** inputs, float** outputs, VstInt32 frames) override;

    // Any thread. x normalised 0..1; values outside are clamped, NaN is ignored.
    void setParameter(VstInt32 index, float x) override;
    float getParameter(VstInt32 index) override;
    float getParameterDefault(VstInt32 index) { return parameterDefault(index); }

    // Control thread.
    void setProgram(VstInt32 program) override;
    void setProgramName(char* name) override;
    void getProgramName(char* name) override;
    bool getProgramNameIndexed(VstInt32 category, VstInt32 index, char* text) override;

    // Control thread or any thread during automation; null buffers are left alone.
    void getParameterLabel(VstInt32 index, char* label) override;
    void getParameterDisplay(VstInt32 index, char* text) override;
    void getParameterName(VstInt32 index, char* text) override;
    bool string2parameter(VstInt32 index, char* text) override;
    // effGetParameterProperties from the parameter's row: switches, whole steps with
    // their range, or continuous with normalised float steps; name and short label.
    bool getParameterProperties(VstInt32 index, VstParameterProperties* p) override;
    // string2parameter's work: false when text does not begin with a number (or reads
    // as NaN) and nothing changed.
    bool setParameterFromText(VstInt32 index, const char* text);

    // Control thread, audio stopped.
    bool setSpeakerArrangement(VstSpeakerArrangement* pluginInput, VstSpeakerArrangement* pluginOutput) override;
    void inputConnected(VstInt32 index, bool state) override;
    void outputConnected(VstInt32 index, bool state) override;

    // effGetTailSize: the core's tail, host samples (0, the interface's "not given",
    // while Alienize is off). Any thread.
    VstInt32 getGetTailSize() override;

    // effVendorSpecific (control thread; the render request on the user-interface
    // thread): kTractMorphLatencyRequest answers the output's delay behind the input in
    // host samples, kTractMorphRenderEditorRequest renders the editor offscreen,
    // kTractMorphEditorTextRequest answers the Vocal Range menu's names; every other
    // index answers 0.
    VstIntPtr vendorSpecific(VstInt32 index, VstIntPtr value, void* ptr, float opt) override;

    // Any thread (the editor's meter): largest |output| since the previous call.
    double readOutputPeak() { return effect.takeOutputPeak(); }
    // Any thread: the stored Tempo Sync switch.
    bool isTempoSync() const { return effect.isTempoSync(); }
    // User-interface thread (the editor's scope): count samples entering and leaving
    // the voice processor, newest first, copied (lock-free, never torn).
    void scopeSnapshot(float* inputCopy, float* outputCopy, int count) { effect.scopeSnapshot(inputCopy, outputCopy, count); }
    // The effect behind this face (the editor's link is its editorLink).
    EffectCore& core() { return effect; }
    // The voice processor, for tests.
    Track_DSPObject* voiceProcessor();
    Morph_DSPObject* morphProcessor() { return &effect.voice(); }

    // Delay of the processed voice behind the input, host samples (fractional); rounded,
    // it is what initialDelay and the latency request report. Any thread.
    double outputLatency() { return effect.outputLatency(); }

    // Every dispatcher request passes here: after the request, a delay change waiting
    // to be reported goes to the host when the request is one a host makes from a
    // non-audio thread (see publishDelay).
    VstIntPtr dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) override;

    static int32_t tractOrderForRate(double rate) { return EffectCore::tractOrderForRate(rate); }
    static void loadGlottalTables(glottal& model, Morph_DSPObject& voice) { EffectCore::loadGlottalTables(model, voice); }

    // Readers for tests and the editor.
    float getHostTempo() const { return effect.tempo(); }   // bpm
    bool isStereoIn() const { return stereoIn; }
    bool isStereoOut() const { return stereoOut; }
    bool isRateValid() const { return effect.isPrepared(); }
    const ProgramRecord& program(int32_t p) const { return programs[p]; }

protected:
    // The editor the effect talks to; null while no editor is attached.
    EffectEditor* editorLink = nullptr;

private:
    // The core's notifications, handed to whatever editor is attached at the time.
    class EditorForwarder : public EditorNotifier {
    public:
        explicit EditorForwarder(app_effect& owner) : owner(owner) {}
        void parameterChanged(int32_t index, float normalized) override;
        void tempoSyncLayoutChanged(bool noteLengthShown) override;
        void clockLampChanged(bool lit) override;

    private:
        app_effect& owner;
    };
    // The host side of the editor's gestures: begin / automate / end edit, and the
    // program record of the edited value.
    class GestureSink : public HostEditSink {
    public:
        explicit GestureSink(app_effect& owner) : owner(owner) {}
        void beginEdit(int32_t index) override { owner.beginEdit(index); }
        void performEdit(int32_t index, float normalized) override;
        void endEdit(int32_t index) override { owner.endEdit(index); }

    private:
        app_effect& owner;
    };

    void applyChannels(bool resetHistory);
    // Non-audio thread only: writes a changed delay into initialDelay and tells the host
    // (audioMasterIOChanged), once per change.
    void publishDelay();
    // Whether a dispatcher request with this opcode comes from a non-audio thread by
    // the interface's rules (lifecycle, editor, program requests) and the host does not
    // say otherwise.
    bool mayPublishFrom(VstInt32 opcode);
    // After a parameter change: a Shift Pitch that moved the delay is reported now when
    // the host says this is not its audio thread, else at the next request from a
    // non-audio thread.
    void publishIfUserThread();
    void queryChannels();

    EffectCore effect;
    EditorForwarder forwarder{*this};
    GestureSink gestures{*this};
    bool stereoIn = false;
    bool stereoOut = false;
    bool stereoInKnown = false;
    bool stereoOutKnown = false;
    std::unique_ptr<ProgramRecord[]> programs;
    std::atomic_flag publishing = ATOMIC_FLAG_INIT;   // publishDelay is running
};
