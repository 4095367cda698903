#pragma once

// A level meter of nbLed segments: the off bitmap everywhere, the on bitmap over the
// lit segments. kVertical lights from the bottom up, otherwise from the left. The
// segments lit are round(shown value x nbLed). The shown value jumps up to a new
// value at once and falls towards a lower one by at most the decrease step at each
// frame idle (a step of 1 or more falls at once).

#include "platform/gui/ccontrol.h"

namespace VSTGUI {

class CVuMeter : public CControl {
public:
    CVuMeter(const CRect& size, CBitmap* onBitmap, CBitmap* offBitmap, int32_t nbLed,
             int32_t style = kVertical);
    ~CVuMeter() override;

    void setValue(float value) override;
    void draw(CDrawContext* context) override;
    void onIdle() override;

    void setDecreaseStepValue(float step) { decreaseStep = step; }
    float getDecreaseStepValue() const { return decreaseStep; }
    float getShownValue() const { return shownValue; }
    // Segments lit for the shown value.
    int32_t litLeds() const;
    int32_t getNbLed() const { return nbLed; }

protected:
    CBitmap* onBitmap;
    CBitmap* offBitmap;
    int32_t nbLed;
    int32_t style;
    float decreaseStep = 0.1f;
    float shownValue = 0.0f;
};

}  // namespace VSTGUI
