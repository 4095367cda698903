#pragma once

// Editor base for toolkit editors: holds the editor rectangle given to the host and
// the frame the derived editor builds in its open(), redraws the frame at idle, and
// connects the toolkit's controls to the effect (edit gestures, host idle).
// Threads: every operation runs on the host's user-interface thread.

#include <cstdint>
#include <functional>

#include "platform/gui/cframe.h"
#include "platform/gui/frame_owner.h"
#include "platform/vst/aeffeditor.h"

class AEffGUIEditor : public AEffEditor, public VSTGUI::FrameOwner {
public:
    // Attaches itself to the effect (effect->setEditor(this)); the effect owns it then.
    explicit AEffGUIEditor(AudioEffect* effect);
    // Deletes a frame the derived editor left behind.
    ~AEffGUIEditor() override;

    // The editor rectangle (rect below); true.
    bool getRect(ERect** rect) override;
    // Remembers the host's parent window; true. The derived editor builds its frame after.
    bool open(void* ptr) override;
    // Forgets the parent window. Deleting the frame is the derived editor's task.
    void close() override;
    // Redraws what is dirty in the frame (and runs its presenter).
    void idle() override;
    // Stores the toolkit knob mode (kCircularMode 0, kRelativCircularMode 1,
    // kLinearMode 2); true.
    bool setKnobMode(VstInt32 mode) override;
    int32_t getKnobMode() const override { return knobMode; }
    // The host's mouse wheel, given to the view under the last pointer position.
    bool onWheel(float distance) override;

    // Called after each parameter change of the effect; nothing here.
    virtual void setParameter(VstInt32 /*index*/, float /*value*/) {}
    // Gesture brackets of a control bound to parameter index: the effect's beginEdit /
    // endEdit (audioMasterBeginEdit / EndEdit to the host).
    bool beginEdit(VstInt32 index) override;
    bool endEdit(VstInt32 index) override;
    // idle() and the host's idle (the effect's masterIdle).
    void doIdleStuff() override;

    // Milliseconds of a steady clock, wrapping modulo 2^32 (GetTickCount on Windows).
    // A tick source set here replaces the clock (tests).
    uint32_t getTicks() override;
    void setTickSource(std::function<uint32_t()> source) { tickSource = std::move(source); }

    VSTGUI::CFrame* getFrame() const { return frame; }

protected:
    ERect rect{0, 0, 0, 0};
    VSTGUI::CFrame* frame = nullptr;
    VstInt32 knobMode = VSTGUI::kLinearMode;  // until the host asks for another

private:
    std::function<uint32_t()> tickSource;
    bool inIdleStuff = false;
};
