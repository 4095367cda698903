#pragma once

#include <chrono>
#include <cstdint>

#include "platform/gui/gui_types.h"

namespace VSTGUI {

class CView;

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
    // The tooltip of a view the pointer rests on (a control's name and value), at most
    // capacity - 1 characters and a terminator; false for a view that has none (the
    // default). Asked at every idle while the tooltip shows, so it follows the value;
    // must not allocate.
    virtual bool getTooltipText(const CView* /*view*/, char* /*text*/, int /*capacity*/) { return false; }
    // Milliseconds of a steady clock, wrapping modulo 2^32: the tooltip's delay.
    virtual uint32_t getTicks()
    {
        return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::steady_clock::now().time_since_epoch())
                                         .count());
    }

protected:
    ~FrameOwner() = default;
};

}  // namespace VSTGUI
