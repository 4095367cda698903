#pragma once

#include <cstdint>

// What the editor needs of the effect it edits, and nothing more: the editor works
// against this interface and never sees the effect's class, so the same editor serves
// every plug-in format (each format's entry point implements it over its own effect or
// over its host's parameter ports).
//
// Threads: the editor calls every method on the user-interface thread. An
// implementation may be called while the audio thread processes and the automation
// thread sets parameters; it must not lock against the audio thread.
class EffectLink {
public:
    virtual ~EffectLink() = default;

    // Normalised value (0..1) of parameter index as the effect stores it.
    virtual float getParameter(int32_t index) = 0;
    // The user moved a control: set the parameter and tell the host (automation). The
    // effect then reports the change back through its editor notifications.
    virtual void setParameterAutomated(int32_t index, float value) = 0;
    // Gesture brackets around a drag or a text entry of parameter index (host's begin
    // / end edit).
    virtual void beginEdit(int32_t index) = 0;
    virtual void endEdit(int32_t index) = 0;
    // Normalised default of parameter index (Ctrl-click).
    virtual float getParameterDefault(int32_t index) = 0;
    // Display text of the stored value, at most capacity - 1 characters and a
    // terminator written into text.
    virtual void getParameterDisplay(int32_t index, char* text, int capacity) = 0;
    // Sets parameter index from a typed text in the display's unit ("7" for +7
    // semitones) as the host's text request does; the caller brackets it with
    // beginEdit / endEdit. False when the text names no value (nothing changed).
    virtual bool setParameterFromText(int32_t index, const char* text) = 0;
    // Largest |output sample| since the previous call (the level meter), 0 when unknown.
    virtual double takeOutputPeak() = 0;
    // Whether Tempo Sync is on: the Note Length pair shows in place of the Dialect pair.
    virtual bool isTempoSync() = 0;
    // The scope's traces: count samples of the voice entering and leaving the voice
    // processor, newest first, copied into the caller's arrays (a snapshot, never torn).
    // Zeros when there is nothing to show.
    virtual void scopeSnapshot(float* inputCopy, float* outputCopy, int count) = 0;
    // The window size the user chose for this instance from the editor's menu, as a
    // display scale (1, 1.5 or 2), 0 while none was chosen: the instance keeps it (in its
    // state where the format stores one), so the editor reopens at that size. By default
    // nothing is kept.
    virtual float getEditorScale() { return 0.0f; }
    virtual void setEditorScale(float /*scale*/) {}
};
