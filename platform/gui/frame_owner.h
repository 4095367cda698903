#pragma once

#include <cstdint>

#include "platform/gui/gui_types.h"

namespace VSTGUI {

// What a frame and its controls ask of the editor that owns the frame: the edit
// gesture around a drag of the control bound to a parameter, an idle while a control
// holds the mouse, and the knob mode. The editor base of a plug-in format implements
// it; the toolkit knows nothing more of the editor.
// Threads: the user-interface thread.
class FrameOwner {
public:
    // Gesture brackets of the control bound to parameter index.
    virtual bool beginEdit(int32_t index) = 0;
    virtual bool endEdit(int32_t index) = 0;
    // Runs the editor's idle work (and the host's) from inside a long mouse gesture.
    virtual void doIdleStuff() = 0;
    // kCircularMode, kRelativCircularMode or kLinearMode (gui_types.h).
    virtual int32_t getKnobMode() const = 0;
    // A press on the window where no view takes it (the editor's background), window
    // pixels; true if the owner used it. Nothing by default.
    virtual bool onBackgroundMouseDown(const CPoint& /*where*/, const CButtonState& /*buttons*/) { return false; }

protected:
    ~FrameOwner() = default;
};

}  // namespace VSTGUI
