#pragma once

// Sliders: a handle bitmap moving over a background bitmap. The handle's travel
// starts at offsetHandle (pixels from the control's top-left corner) and spans
// rangeHandle pixels along the slider, the handle included: the handle's leading
// edge moves over rangeHandle - handle size pixels. Style kBottom (vertical) or kLeft
// (horizontal) puts the value 0 at the bottom or left; kTop / kRight the other way.
// Pressing on the handle drags it from where it was grabbed; with free click on, a
// press elsewhere on the track first centres the handle under the pointer (with free
// click off such a press is ignored). Shift drags ten times finer; a left click with
// Ctrl alone, or a double click, sets the default value.

#include "platform/gui/ccontrol.h"

namespace VSTGUI {

class CSlider : public CControl {
public:
    CSlider(const CRect& size, CControlListener* listener, int32_t tag, const CPoint& offsetHandle,
            CCoord rangeHandle, CBitmap* handle, CBitmap* background, const CPoint& offset, int32_t style);
    ~CSlider() override;

    void draw(CDrawContext* context) override;
    CMouseEventResult onMouseDown(CPoint& where, const CButtonState& buttons) override;
    CMouseEventResult onMouseMoved(CPoint& where, const CButtonState& buttons) override;
    CMouseEventResult onMouseUp(CPoint& where, const CButtonState& buttons) override;

    void setFreeClick(bool on) { freeClick = on; }
    bool getFreeClick() const { return freeClick; }
    void setHandle(CBitmap* handle);
    CBitmap* getHandle() const { return handle; }
    int32_t getStyle() const { return style; }
    const CPoint& getOffsetHandle() const { return offsetHandle; }
    CCoord getRangeHandle() const { return rangeHandle; }

    // The handle's rectangle in window pixels for a value.
    CRect handleRectForValue(float v) const;
    // Pixels the handle's leading edge travels over the whole range.
    CCoord travel() const;

    static constexpr float kFineFactor = 10.0f;

protected:
    bool isVertical() const { return (style & kVertical) != 0; }
    bool valueGrowsToStart() const;  // 0 at the bottom/right
    // Handle leading-edge position (pixels along the slider, from the track start) for a value.
    float positionForValue(float v) const;
    float valueForPosition(float position) const;
    CCoord coordinateAlong(const CPoint& where) const;

    CPoint offsetHandle;
    CCoord rangeHandle;
    CBitmap* handle;
    CPoint offset;
    int32_t style;
    bool freeClick = true;
    float grabDelta = 0.0f;  // pointer minus handle leading edge at the press, pixels
    float dragPosition = 0.0f;
    CCoord lastCoordinate = 0;
};

class CVerticalSlider : public CSlider {
public:
    CVerticalSlider(const CRect& size, CControlListener* listener, int32_t tag, const CPoint& offsetHandle,
                    CCoord rangeHandle, CBitmap* handle, CBitmap* background,
                    const CPoint& offset = CPoint(0, 0), int32_t style = kBottom);
};

class CHorizontalSlider : public CSlider {
public:
    CHorizontalSlider(const CRect& size, CControlListener* listener, int32_t tag, const CPoint& offsetHandle,
                      CCoord rangeHandle, CBitmap* handle, CBitmap* background,
                      const CPoint& offset = CPoint(0, 0), int32_t style = kLeft);
};

}  // namespace VSTGUI
