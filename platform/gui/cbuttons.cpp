/*
 * Draws two-state buttons from stacked images in one bitmap and turns left presses into value
 * changes reported between beginEdit and endEdit. COnOffButton completes that gesture within the
 * press. CKickButton leaves it open by answering kMouseEventHandled, so the frame sends it the
 * moves and the release, and its onMouseUp closes the edit.
 */
#include "platform/gui/cbuttons.h"

#include "platform/gui/cbitmap.h"

namespace VSTGUI {

COnOffButton::COnOffButton(const CRect& size, CControlListener* listener, int32_t tag, CBitmap* background,
                           int32_t style)
    : CControl(size, listener, tag, background), style(style)
{
}

void COnOffButton::draw(CDrawContext* context)
{
    if (background) {
        // With a control 20 pixels tall, value 1 reads the bitmap from row 20 and value 0 from row
        // 0.
        CCoord offsetV = value > 0.5f ? size.height() : 0;
        background->draw(context, size, CPoint(0, offsetV));
    }
    setDirty(false);
}

CMouseEventResult COnOffButton::onMouseDown(CPoint& /*where*/, const CButtonState& buttons)
{
    if (!mouseEnabled || !(buttons & kLButton))
        return kMouseEventNotHandled;
    if (offerModifierClick(buttons))
        return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    beginEdit();
    setValue(value > 0.5f ? 0.0f : 1.0f);
    notifyValueChanged();
    endEdit();
    return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
}

CKickButton::CKickButton(const CRect& size, CControlListener* listener, int32_t tag, CCoord heightOfOneImage,
                         CBitmap* background, const CPoint& offset)
    : CControl(size, listener, tag, background), heightOfOneImage(heightOfOneImage), offset(offset)
{
}

void CKickButton::draw(CDrawContext* context)
{
    if (background) {
        CCoord offsetV = offset.v + (value > 0.5f ? heightOfOneImage : 0);
        background->draw(context, size, CPoint(offset.h, offsetV));
    }
    // Cleared even without a background, or the frame's collectDirty would queue this area again
    // on every idle.
    setDirty(false);
}

CMouseEventResult CKickButton::onMouseDown(CPoint& /*where*/, const CButtonState& buttons)
{
    if (!mouseEnabled || !(buttons & kLButton))
        return kMouseEventNotHandled;
    if (offerModifierClick(buttons))
        return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    beginEdit();
    setValue(1.0f);
    notifyValueChanged();
    return kMouseEventHandled;
}

CMouseEventResult CKickButton::onMouseMoved(CPoint& where, const CButtonState& /*buttons*/)
{
    float v = size.pointInside(where) ? 1.0f : 0.0f;
    if (v != value) {
        setValue(v);
        notifyValueChanged();
    }
    return kMouseEventHandled;
}

CMouseEventResult CKickButton::onMouseUp(CPoint& /*where*/, const CButtonState& /*buttons*/)
{
    // A pointer already outside has set the value to 0, so the listener is not told twice; the
    // edit opened by the press is closed either way.
    if (value != 0.0f) {
        setValue(0.0f);
        notifyValueChanged();
    }
    endEdit();
    return kMouseEventHandled;
}

}  // namespace VSTGUI
