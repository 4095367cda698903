#pragma once

#include <cstdint>

#include "platform/vst/aeffect.h"
#include "platform/vst/vendor_requests.h"

// What the effect tells its editor, and asks of it. The effect calls the notifications
// from the audio thread (tempo changes: the receiving-clock lamp), from the automation
// thread and from the control thread; an implementation records them without locking
// or waiting and applies them on the user-interface thread.
//
// The effect never sees the editor's class: the module's entry point hands app_effect
// a factory that builds the editor and returns this side of it.
class EffectEditor {
public:
    virtual ~EffectEditor() = default;
    // A parameter changed; value normalised 0..1.
    virtual void setParameter(VstInt32 index, float value) = 0;
    // Tempo Sync switched: the Note Length pair replaces the Dialect pair when on.
    virtual void setTempoSyncLayout(bool on) = 0;
    // Moves the view with the given four-character tag into or out of sight.
    virtual void showView(int32_t tag) = 0;
    virtual void hideView(int32_t tag) = 0;
    // The offscreen render request (user-interface thread): draws the window into the
    // caller's RGBA buffer and writes the window's size back. False when the editor
    // cannot render or the buffer is too small.
    virtual bool renderOffscreen(EditorRenderTarget& /*target*/) { return false; }
    // The host's display scale for the editor (user-interface thread); false when the
    // editor cannot scale.
    virtual bool setEditorScale(float /*scale*/) { return false; }
};
