#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "shell/aeffect_wrapper.h"
#include "shell/effect_editor.h"
#include "parameters/parameter_table.h"

class glottal;
class Morph_DSPObject;
class Track_DSPObject;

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

// The effect the host creates per instance. Owns the voice DSP object, the glottal-source
// model and the program records; keeps the twelve settings in internal units and turns
// every host event into calls on the DSP object.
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
    // Host rates the voice processes, Hz. Outside them (and before any valid rate) the
    // effect passes audio through unprocessed: below 8 kHz the tracker's analysis low-pass
    // (1.5 kHz for "inst") comes too near the Nyquist frequency (at 3 kHz its design
    // fails outright); 384 kHz, decimated by 4 to 96 kHz, is the highest rate checked.
    static constexpr double minHostRate = 8000.0;
    static constexpr double maxHostRate = 384000.0;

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

    // effVendorSpecific (control thread; the render request on the user-interface
    // thread): kTractMorphLatencyRequest answers the output's delay behind the input in
    // host samples, kTractMorphRenderEditorRequest renders the editor offscreen,
    // kTractMorphEditorTextRequest answers the Vocal Range menu's names; every other
    // index answers 0.
    VstIntPtr vendorSpecific(VstInt32 index, VstIntPtr value, void* ptr, float opt) override;

    // Any thread (the editor's meter): largest |output| since the previous call.
    double readOutputPeak();
    // Any thread: the stored Tempo Sync switch.
    bool isTempoSync() const { return setting(kTempoSync) != 0.0f; }
    // User-interface thread (the editor's scope): count samples entering and leaving
    // the voice processor, newest first, copied (lock-free, never torn).
    void scopeSnapshot(float* inputCopy, float* outputCopy, int count);
    // The voice processor, for tests.
    Track_DSPObject* voiceProcessor();
    Morph_DSPObject* morphProcessor() { return dsp.get(); }

    // Delay of the processed voice behind the input, host samples (fractional), at the
    // current rate, oversampling factor and Shift Pitch; 0 while audio passes through
    // unprocessed. Rounded, it is what initialDelay and the latency request report.
    // Any thread.
    double outputLatency();

    // Every dispatcher request passes here: after the request, a delay change waiting
    // to be reported goes to the host when the request is one a host makes from a
    // non-audio thread (see publishDelay).
    VstIntPtr dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) override;

    // Recomputes the Alienize segment length from Dialect, or from the host tempo and
    // Note Length while Tempo Sync is on and a tempo is known. Audio thread (tempo
    // change) or any parameter thread.
    void updateSegmentLength();

    // Prediction order for a host rate: truncate(rate / 882 + 0.01), capped at 55,
    // at least 2.
    static int32_t tractOrderForRate(double rate);

    // The voice-source filters of speaking style 2: the style's pulse length ratio, rise
    // and fall exponents quantised to hundredths (truncate(v * 100 + 0.01) / 100), the
    // analysis filter built and handed to voice, then the synthesis filter. Control
    // thread (sample-rate handling), audio stopped. Throws what the model's designs throw.
    static void loadGlottalTables(glottal& model, Morph_DSPObject& voice);

    // Readers for tests and the editor.
    float getHostTempo() const { return hostTempo.load(std::memory_order_relaxed); }   // bpm
    bool isStereoIn() const { return stereoIn; }
    bool isStereoOut() const { return stereoOut; }
    bool isRateValid() const { return rateValid.load(std::memory_order_relaxed); }
    const ProgramRecord& program(int32_t p) const { return programs[p]; }

protected:
    // The editor the effect talks to; null while no editor is attached.
    EffectEditor* editorLink = nullptr;

private:
    void applySampleRate(float rate);
    void initParameterValues();
    void applyAllSettings();
    // Stores the internal value of index for normalised x (clamped) into its member.
    void storeInternal(VstInt32 index, float x);
    float internalValue(VstInt32 index) const;
    float setting(int32_t index) const { return settings[index].load(std::memory_order_relaxed); }
    int32_t wholeSetting(int32_t index) const { return static_cast<int32_t>(setting(index)); }
    void sendToDsp(VstInt32 index);
    void updateTractOrder();
    // Any thread, after the change is in place: the delay may have changed (new rate,
    // new Shift Pitch). Marks it for publishDelay, which reads the delay afresh; touches
    // neither the descriptor nor the host.
    void noteDelayChange();
    // Non-audio thread only: writes a changed delay into initialDelay and tells the host
    // (audioMasterIOChanged), once per change.
    void publishDelay();
    // Whether a dispatcher request with this opcode comes from a non-audio thread by
    // the interface's rules (lifecycle, editor, program requests) and the host does not
    // say otherwise.
    bool mayPublishFrom(VstInt32 opcode);
    void queryChannels();

    // Settings in internal units, by parameter index, as parameterRow(index).toInternal
    // gives them (whole numbers for the stepped ones, 0 or 1 for the switches). Any
    // thread writes, the audio thread reads.
    std::atomic<float> settings[kNumParameters];
    std::unique_ptr<glottal> glottalModel;
    bool stereoIn = false;
    bool stereoOut = false;
    bool stereoInKnown = false;
    bool stereoOutKnown = false;
    std::atomic<float> hostTempo{0.0f};        // bpm, 0 = none
    std::unique_ptr<Morph_DSPObject> dsp;
    std::unique_ptr<ProgramRecord[]> programs;

    // Rate handling (control thread writes while audio is stopped).
    std::atomic<bool> rateValid{false};        // the DSP object runs at an accepted rate
    std::atomic<double> segmentHostRate{44100.0};  // last accepted host rate, Hz
    std::atomic<int32_t> segmentFactor{1};     // oversampling factor at that rate
    std::atomic<double> frameDelay{0.0};       // host samples the frame's filters add

    // The delay as last reported in initialDelay (host samples), and whether a change
    // waits to be reported. initialDelay itself is written by publishDelay only.
    std::atomic<int32_t> reportedDelay{0};
    std::atomic<bool> delayChangePending{false};
    std::atomic_flag publishing = ATOMIC_FLAG_INIT;   // publishDelay is running
};
