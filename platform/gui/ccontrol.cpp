#include "platform/gui/ccontrol.h"

#include <cmath>

#include "platform/gui/cframe.h"

namespace VSTGUI {

namespace {

constexpr float kWheelStep = 0.1f;      // of the range per wheel notch
constexpr float kWheelFineStep = 0.01f;  // with Shift

}  // namespace

CControl::CControl(const CRect& size, CControlListener* listener, int32_t tag, CBitmap* background)
    : CView(size), listener(listener), tag(tag)
{
    if (background)
        setBackground(background);
}

float CControl::bounceValue(float v)
{
    if (!(v > 0.0f))  // also NaN
        return 0.0f;
    return v > 1.0f ? 1.0f : v;
}

void CControl::setValue(float newValue)
{
    newValue = bounceValue(newValue);
    if (newValue != value) {
        value = newValue;
        setDirty();
    }
}

void CControl::setDefaultValue(float v)
{
    defaultValue = bounceValue(v);
}

void CControl::beginEdit()
{
    if (frame && frame->getEditor())
        frame->getEditor()->beginEdit(tag);
}

void CControl::endEdit()
{
    if (frame && frame->getEditor())
        frame->getEditor()->endEdit(tag);
}

void CControl::doIdleStuff()
{
    if (frame && frame->getEditor())
        frame->getEditor()->doIdleStuff();
}

void CControl::notifyValueChanged()
{
    if (listener)
        listener->valueChanged(frame ? frame->getDrawContext() : nullptr, this);
}

bool CControl::checkDefaultValue(CButtonState buttons)
{
    if ((buttons & (kButtonMask | kModifierMask)) != (kLButton | kControl))
        return false;
    beginEdit();
    setValue(defaultValue);
    notifyValueChanged();
    endEdit();
    return true;
}

CMouseEventResult CControl::checkDragPress(CButtonState buttons)
{
    if (!mouseEnabled || !(buttons & kLButton))
        return kMouseEventNotHandled;
    if (checkDefaultValue(buttons) || offerModifierClick(buttons))
        return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    return kMouseEventHandled;
}

CMouseEventResult CControl::endDrag()
{
    if (!dragging)
        return kMouseEventNotHandled;
    dragging = false;
    endEdit();
    return kMouseEventHandled;
}

bool CControl::offerModifierClick(CButtonState buttons)
{
    if (!listener || !(buttons & kModifierMask))
        return false;
    return listener->controlModifierClicked(frame ? frame->getDrawContext() : nullptr, this, buttons) != 0;
}

bool CControl::onWheel(const CPoint& /*where*/, float distance, const CButtonState& buttons)
{
    if (!mouseEnabled || !std::isfinite(distance) || distance == 0.0f)
        return false;
    float step = (buttons & kShift) ? kWheelFineStep : kWheelStep;
    beginEdit();
    setValue(value + distance * step);
    notifyValueChanged();
    endEdit();
    return true;
}

}  // namespace VSTGUI
