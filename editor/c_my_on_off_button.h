#pragma once

#include "platform/gui/cbuttons.h"

// The two-state button of Bypass, Alienize and Tempo Sync. Unlike COnOffButton it
// switches when the mouse button is released, wherever the pointer is then, once per
// press: the press opens the edit gesture (beginEdit), the release toggles, tells the
// listener and closes the gesture (endEdit). Between the two the host keeps calling
// the editor's idle, so the meter and scope go on while the button is held.
// Threads: the user-interface thread.
class CMyOnOffButton : public VSTGUI::COnOffButton {
public:
    CMyOnOffButton(const VSTGUI::CRect& size, VSTGUI::CControlListener* listener, int32_t tag,
                   VSTGUI::CBitmap* background);
    ~CMyOnOffButton() override = default;

    VSTGUI::CMouseEventResult onMouseDown(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) override;
    VSTGUI::CMouseEventResult onMouseMoved(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) override;
    VSTGUI::CMouseEventResult onMouseUp(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) override;

    bool isPressed() const { return pressed; }

private:
    bool pressed = false;  // a press is held: the next release toggles
};
