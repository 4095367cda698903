#pragma once

// Buttons drawn from a bitmap of stacked images, each as tall as the control.

#include "platform/gui/ccontrol.h"

namespace VSTGUI {

// Two states: off image (value 0) at the top of the bitmap, on image below it. The
// stock button switches at the press, as one beginEdit / valueChanged / endEdit.
// A subclass that wants the release (or the moves) answers kMouseEventHandled from
// onMouseDown and receives onMouseMoved / onMouseUp until the release, wherever the
// pointer goes.
class COnOffButton : public CControl {
public:
    COnOffButton(const CRect& size, CControlListener* listener, int32_t tag, CBitmap* background,
                 int32_t style = 0);
    ~COnOffButton() override = default;

    void draw(CDrawContext* context) override;
    CMouseEventResult onMouseDown(CPoint& where, const CButtonState& buttons) override;
    int32_t getStyle() const { return style; }

protected:
    int32_t style;
};

// Momentary: value 1 while pressed with the pointer over it, 0 otherwise; image 0
// (heightOfOneImage tall) for 0, image 1 below for 1. The listener hears each change.
class CKickButton : public CControl {
public:
    CKickButton(const CRect& size, CControlListener* listener, int32_t tag, CCoord heightOfOneImage,
                CBitmap* background, const CPoint& offset = CPoint(0, 0));
    ~CKickButton() override = default;

    void draw(CDrawContext* context) override;
    CMouseEventResult onMouseDown(CPoint& where, const CButtonState& buttons) override;
    CMouseEventResult onMouseMoved(CPoint& where, const CButtonState& buttons) override;
    CMouseEventResult onMouseUp(CPoint& where, const CButtonState& buttons) override;

protected:
    CCoord heightOfOneImage;
    CPoint offset;
};

}  // namespace VSTGUI
