/*
 * Draws a handle bitmap over a background and turns mouse drags into values. positionForValue maps
 * a value to the handle's leading edge in pixels along the track and valueForPosition maps back;
 * both take their length from travel() and their direction from valueGrowsToStart(). A press sets
 * grabDelta, dragPosition and lastCoordinate, and moves then add pointer steps to dragPosition and
 * derive the value from it.
 */
#include "platform/gui/cslider.h"

#include <cmath>

#include "platform/gui/cbitmap.h"

namespace VSTGUI {

CSlider::CSlider(const CRect& size, CControlListener* listener, int32_t tag, const CPoint& offsetHandle,
                 CCoord rangeHandle, CBitmap* handle, CBitmap* background, const CPoint& offset, int32_t style)
    : CControl(size, listener, tag, background), offsetHandle(offsetHandle), rangeHandle(rangeHandle),
      handle(nullptr), offset(offset), style(style)
{
    // The member starts as null, so setHandle sees a change and takes a reference. Initialising it
    // with the argument would make setHandle return early and leave the destructor's forget()
    // without its remember().
    setHandle(handle);
}

CSlider::~CSlider()
{
    if (handle)
        handle->forget();
}

void CSlider::setHandle(CBitmap* newHandle)
{
    if (newHandle == handle)
        return;
    if (newHandle)
        newHandle->remember();
    if (handle)
        handle->forget();
    handle = newHandle;
    setDirty();
}

bool CSlider::valueGrowsToStart() const
{
    // Value 0 at the far end of the track start: bottom of a vertical slider unless
    // kTop is set, right of a horizontal one when kRight is set.
    if (isVertical())
        return !(style & kTop);
    return (style & kRight) != 0;
}

CCoord CSlider::travel() const
{
    CCoord handleSize = handle ? (isVertical() ? handle->getHeight() : handle->getWidth()) : 0;
    // A range of 100 with a handle of 20 leaves 80 pixels; a handle longer than the range leaves
    // 0, never a negative travel.
    CCoord t = rangeHandle - handleSize;
    return t > 0 ? t : 0;
}

float CSlider::positionForValue(float v) const
{
    float t = static_cast<float>(travel());
    v = bounceValue(v);
    // Upward vertical slider, travel 80: if bounceValue leaves 0.25 as it is, the leading edge
    // lies (1 - 0.25) x 80 = 60 pixels below the track start.
    return valueGrowsToStart() ? (1.0f - v) * t : v * t;
}

float CSlider::valueForPosition(float position) const
{
    CCoord t = travel();
    // Without travel the position says nothing about the value, so the current one is kept and the
    // division by zero avoided.
    if (t <= 0)
        return value;
    float v = position / static_cast<float>(t);
    return bounceValue(valueGrowsToStart() ? 1.0f - v : v);
}

CRect CSlider::handleRectForValue(float v) const
{
    CCoord w = handle ? handle->getWidth() : 0;
    CCoord h = handle ? handle->getHeight() : 0;
    CCoord lead = static_cast<CCoord>(std::lround(positionForValue(v)));
    if (isVertical()) {
        CCoord top = size.top + offsetHandle.v + lead;
        CCoord left = size.left + offsetHandle.h;
        return CRect(left, top, left + w, top + h);
    }
    CCoord left = size.left + offsetHandle.h + lead;
    CCoord top = size.top + offsetHandle.v;
    return CRect(left, top, left + w, top + h);
}

CCoord CSlider::coordinateAlong(const CPoint& where) const
{
    return isVertical() ? where.v - size.top - offsetHandle.v : where.h - size.left - offsetHandle.h;
}

void CSlider::draw(CDrawContext* context)
{
    if (background)
        background->draw(context, size, offset);
    if (handle)
        handle->draw(context, handleRectForValue(value));
    setDirty(false);
}

CMouseEventResult CSlider::onMouseDown(CPoint& where, const CButtonState& buttons)
{
    const CMouseEventResult press = checkDragPress(buttons);
    if (press != kMouseEventHandled)
        return press;
    CCoord c = coordinateAlong(where);
    float lead = positionForValue(value);
    CCoord handleSize = handle ? (isVertical() ? handle->getHeight() : handle->getWidth()) : 0;
    bool onHandle = handleRectForValue(value).pointInside(where);
    if (onHandle) {
        // Keeps the handle from jumping: grabbed at 45 with its edge at 40, delta is 5 and the
        // drag starts from 40.
        grabDelta = c - lead;
        beginEdit();
    } else if (freeClick) {
        grabDelta = handleSize * 0.5f;
        // The edit begins before the value changes, so the notification below falls inside it.
        beginEdit();
        float before = value;
        setValue(valueForPosition(c - grabDelta));
        if (value != before)
            notifyValueChanged();
    } else {
        return kMouseEventNotHandled;
    }
    dragging = true;
    dragPosition = c - grabDelta;
    lastCoordinate = c;
    return kMouseEventHandled;
}

CMouseEventResult CSlider::onMouseMoved(CPoint& where, const CButtonState& buttons)
{
    if (!dragging)
        return kMouseEventNotHandled;
    CCoord c = coordinateAlong(where);
    // Only the step since the last event is scaled, so pressing or releasing Shift during a drag
    // does not make the handle jump.
    float delta = static_cast<float>(c - lastCoordinate);
    if (buttons & kShift)
        delta /= kFineFactor;
    lastCoordinate = c;
    dragPosition += delta;
    float t = static_cast<float>(travel());
    // Only a copy is clamped. With travel 80 and dragPosition 95, the pointer must come back 15
    // pixels before the handle leaves the end, which keeps it under the grabbed point.
    float clamped = dragPosition < 0.0f ? 0.0f : (dragPosition > t ? t : dragPosition);
    float before = value;
    setValue(valueForPosition(clamped));
    if (value != before)
        notifyValueChanged();
    return kMouseEventHandled;
}

CMouseEventResult CSlider::onMouseUp(CPoint& /*where*/, const CButtonState& /*buttons*/)
{
    return endDrag();
}

CVerticalSlider::CVerticalSlider(const CRect& size, CControlListener* listener, int32_t tag,
                                 const CPoint& offsetHandle, CCoord rangeHandle, CBitmap* handle,
                                 CBitmap* background, const CPoint& offset, int32_t style)
    : CSlider(size, listener, tag, offsetHandle, rangeHandle, handle, background, offset, style | kVertical)
{
}

// isVertical() tests the kVertical bit alone, so a caller's kVertical has to be cleared here;
// adding kHorizontal would not be enough.
CHorizontalSlider::CHorizontalSlider(const CRect& size, CControlListener* listener, int32_t tag,
                                     const CPoint& offsetHandle, CCoord rangeHandle, CBitmap* handle,
                                     CBitmap* background, const CPoint& offset, int32_t style)
    : CSlider(size, listener, tag, offsetHandle, rangeHandle, handle, background, offset,
              (style | kHorizontal) & ~kVertical)
{
}

}  // namespace VSTGUI
