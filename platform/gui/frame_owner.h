#pragma once

#include <cstdint>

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

protected:
    ~FrameOwner() = default;
};

}  // namespace VSTGUI
