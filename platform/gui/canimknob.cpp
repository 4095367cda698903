#include "platform/gui/canimknob.h"

#include <cmath>

#include "platform/gui/cbitmap.h"
#include "platform/gui/cframe.h"

namespace VSTGUI {

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kArcStart = -135.0f * kPi / 180.0f;  // angle of the value 0, clockwise from the top
constexpr float kArcRange = 270.0f * kPi / 180.0f;

}  // namespace

CAnimKnob::CAnimKnob(const CRect& size, CControlListener* listener, int32_t tag, CBitmap* background,
                     const CPoint& offset)
    : CControl(size, listener, tag, background), offset(offset), heightOfOneImage(size.height()), subPixmaps(0)
{
}

CAnimKnob::CAnimKnob(const CRect& size, CControlListener* listener, int32_t tag, int32_t subPixmaps,
                     CCoord heightOfOneImage, CBitmap* background, const CPoint& offset)
    : CControl(size, listener, tag, background), offset(offset), heightOfOneImage(heightOfOneImage),
      subPixmaps(subPixmaps)
{
}

int32_t CAnimKnob::getNumFrames() const
{
    if (subPixmaps > 0)
        return subPixmaps;
    if (!background || heightOfOneImage <= 0)
        return 0;
    return background->getHeight() / heightOfOneImage;
}

int32_t CAnimKnob::frameForValue(float v) const
{
    int32_t frames = getNumFrames();
    if (frames <= 1)
        return 0;
    int32_t index = static_cast<int32_t>(std::floor(bounceValue(v) * (frames - 1) + 0.5f));
    return index < 0 ? 0 : (index >= frames ? frames - 1 : index);
}

void CAnimKnob::draw(CDrawContext* context)
{
    if (background && getNumFrames() > 0)
        background->draw(context, size, CPoint(offset.h, offset.v + frameForValue(value) * heightOfOneImage));
    setDirty(false);
}

float CAnimKnob::valueFromAngle(const CPoint& where) const
{
    float cx = (size.left + size.right) * 0.5f;
    float cy = (size.top + size.bottom) * 0.5f;
    // Clockwise angle from straight up.
    float angle = std::atan2(where.h - cx, cy - where.v);
    // Past either end of the arc (the gap at the bottom) the nearer end holds.
    float v = (angle - kArcStart) / kArcRange;
    return bounceValue(v);
}

CMouseEventResult CAnimKnob::onMouseDown(CPoint& where, const CButtonState& buttons)
{
    const CMouseEventResult press = checkDragPress(buttons);
    if (press != kMouseEventHandled)
        return press;
    beginEdit();
    dragging = true;
    trackMode = frame ? frame->getKnobMode() : kLinearMode;
    lastPoint = where;
    lastAngleValue = valueFromAngle(where);
    dragValue = value;
    if (trackMode == kCircularMode) {
        float v = lastAngleValue;
        if (v != value) {
            setValue(v);
            notifyValueChanged();
        }
    }
    return kMouseEventHandled;
}

CMouseEventResult CAnimKnob::onMouseMoved(CPoint& where, const CButtonState& buttons)
{
    if (!dragging)
        return kMouseEventNotHandled;
    float fine = (buttons & kShift) ? kFineFactor : 1.0f;
    // The relative modes move the drag's own position, not the value: a listener may
    // write a different value back (a parameter in steps), and the next small move
    // must still go on from where the pointer has brought the knob.
    if (trackMode == kLinearMode) {
        // Up and right increase: the pixel delta since the last event, so Shift can
        // change mid-drag.
        const float pixels = static_cast<float>((lastPoint.v - where.v) + (where.h - lastPoint.h));
        dragValue = bounceValue(dragValue + pixels / (kLinearDragRange * fine));
    } else if (trackMode == kRelativCircularMode) {
        float angleValue = valueFromAngle(where);
        dragValue = bounceValue(dragValue + (angleValue - lastAngleValue) / fine);
        lastAngleValue = angleValue;
    } else {
        dragValue = valueFromAngle(where);
    }
    lastPoint = where;
    float before = value;
    setValue(dragValue);
    if (value != before)
        notifyValueChanged();
    return kMouseEventHandled;
}

CMouseEventResult CAnimKnob::onMouseUp(CPoint& /*where*/, const CButtonState& /*buttons*/)
{
    return endDrag();
}

}  // namespace VSTGUI
