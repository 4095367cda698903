#include "platform/gui/ccontrol.h"

#include <cmath>

#include "platform/gui/cframe.h"

namespace VSTGUI {

namespace {

constexpr float kWheelStep = 0.01f;       // of the range per wheel notch (continuous values)
constexpr float kWheelFineStep = 0.001f;  // with Shift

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
    const CButtonState pressed = buttons & (kButtonMask | kModifierMask);
    const bool ctrlClick = pressed == (kLButton | kControl);
    const bool doubleClick = (buttons & kDoubleClick) && pressed == kLButton;
    if (!ctrlClick && !doubleClick)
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
    // Without a listener nobody would hear the change (a display, a meter): not taken,
    // and no gesture reaches the host for a tag that is no parameter.
    if (!mouseEnabled || !listener || !std::isfinite(distance) || distance == 0.0f)
        return false;
    // Go on from the last notch's aim only while nobody else moved the value since.
    const float from = (wheelAim >= 0.0f && value == wheelLeft) ? wheelAim : value;
    float target;
    if (stepCount > 0) {
        wheelNotches += distance;
        const float whole = std::trunc(wheelNotches);
        if (whole == 0.0f)
            return true;  // a fraction of a notch: taken, nothing moves yet
        wheelNotches -= whole;
        const float steps = static_cast<float>(stepCount);
        float step = std::round(from * steps) + whole;
        step = step < 0.0f ? 0.0f : (step > steps ? steps : step);
        target = step / steps;
    } else {
        target = bounceValue(from + distance * ((buttons & kShift) ? kWheelFineStep : kWheelStep));
    }
    if (target == from && target == value)
        return true;  // at the end of the range already: no gesture for the host
    beginEdit();
    setValue(target);
    notifyValueChanged();
    endEdit();
    wheelAim = target;
    wheelLeft = value;
    return true;
}

}  // namespace VSTGUI
