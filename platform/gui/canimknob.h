#pragma once

// A knob drawn from a vertical strip of frames, each as tall as the control (or as
// heightOfOneImage), frame 0 at the top showing the minimum. The frame shown is
// round(value x (frames - 1)).
// Dragging in kLinearMode (the default): up and right increase, 200 pixels for the
// whole range, ten times finer with Shift. A press does not move the knob, wherever
// on it it lands. kCircularMode: the value follows the pointer's angle around the
// centre over the usual 270-degree arc (-135 to +135 degrees, 0 at the top);
// kRelativCircularMode: the angle moved is added. The relative modes add to the
// drag's own position, so a listener that writes a stepped value back does not hold
// the knob still at slow drags. A left click with Ctrl alone, or a double click, sets
// the default value.
// Every drag is one beginEdit / valueChanged... / endEdit gesture.

#include "platform/gui/ccontrol.h"

namespace VSTGUI {

class CAnimKnob : public CControl {
public:
    CAnimKnob(const CRect& size, CControlListener* listener, int32_t tag, CBitmap* background,
              const CPoint& offset = CPoint(0, 0));
    CAnimKnob(const CRect& size, CControlListener* listener, int32_t tag, int32_t subPixmaps,
              CCoord heightOfOneImage, CBitmap* background, const CPoint& offset = CPoint(0, 0));
    ~CAnimKnob() override = default;

    void draw(CDrawContext* context) override;
    CMouseEventResult onMouseDown(CPoint& where, const CButtonState& buttons) override;
    CMouseEventResult onMouseMoved(CPoint& where, const CButtonState& buttons) override;
    CMouseEventResult onMouseUp(CPoint& where, const CButtonState& buttons) override;

    // Number of frames in the strip and the frame the current value shows.
    int32_t getNumFrames() const;
    int32_t frameForValue(float v) const;

    // Pixels of drag (up plus right) for the whole range in linear mode.
    static constexpr float kLinearDragRange = 200.0f;
    // Shift divides the drag speed by this.
    static constexpr float kFineFactor = 10.0f;

protected:
    float valueFromAngle(const CPoint& where) const;

    CPoint offset;
    CCoord heightOfOneImage;
    int32_t subPixmaps;  // 0: bitmap height / image height
    int32_t trackMode = kLinearMode;
    CPoint lastPoint;
    float lastAngleValue = 0.0f;
    float dragValue = 0.0f;  // where the drag has brought the knob, 0..1
};

}  // namespace VSTGUI
