/*
 * Turns one press and release into one toggle inside one edit gesture; the pressed flag links the
 * three mouse handlers.
 */
#include "editor/c_my_on_off_button.h"

using namespace VSTGUI;

CMyOnOffButton::CMyOnOffButton(const CRect& size, CControlListener* listener, int32_t tag, CBitmap* background)
    : COnOffButton(size, listener, tag, background, 0)
{
}

CMouseEventResult CMyOnOffButton::onMouseDown(CPoint& /*where*/, const CButtonState& buttons)
{
    if (!mouseEnabled || !(buttons & kLButton))
        return kMouseEventNotHandled;
    // A second press while one is held must not open another gesture, as the release closes just
    // one.
    if (pressed)
        return kMouseEventHandled;
    if (offerModifierClick(buttons))
        return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    beginEdit();
    pressed = true;
    // Captures the mouse: the release comes here wherever the pointer is.
    return kMouseEventHandled;
}

CMouseEventResult CMyOnOffButton::onMouseMoved(CPoint& /*where*/, const CButtonState& /*buttons*/)
{
    return pressed ? kMouseEventHandled : kMouseEventNotHandled;
}

CMouseEventResult CMyOnOffButton::onMouseUp(CPoint& /*where*/, const CButtonState& /*buttons*/)
{
    if (!pressed)
        return kMouseEventNotHandled;
    pressed = false;
    // The cast drops the fraction, so 0.7 counts as off and becomes 1, while 1 becomes 0.
    setValue(static_cast<int>(value) != 0 ? 0.0f : 1.0f);
    notifyValueChanged();
    endEdit();
    doIdleStuff();
    return kMouseEventHandled;
}
