/*
 * Shows a level as lit segments. setValue raises shownValue at once, onIdle lowers it step by step
 * towards value, and draw lights segments from shownValue, not from value.
 */
#include "platform/gui/cvumeter.h"

#include <cmath>

#include "platform/gui/cbitmap.h"

namespace VSTGUI {

// At least one segment is kept, because draw divides by nbLed.
CVuMeter::CVuMeter(const CRect& size, CBitmap* onBitmap, CBitmap* offBitmap, int32_t nbLed, int32_t style)
    : CControl(size), onBitmap(onBitmap), offBitmap(offBitmap), nbLed(nbLed > 0 ? nbLed : 1), style(style)
{
    if (onBitmap)
        onBitmap->remember();
    if (offBitmap)
        offBitmap->remember();
}

CVuMeter::~CVuMeter()
{
    if (onBitmap)
        onBitmap->forget();
    if (offBitmap)
        offBitmap->forget();
}

void CVuMeter::setValue(float newValue)
{
    CControl::setValue(newValue);
    if (value >= shownValue && value != shownValue) {
        shownValue = value;
        setDirty();
    }
}

void CVuMeter::onIdle()
{
    if (shownValue <= value)
        return;
    // A negative step counts as 0, so the meter holds instead of climbing.
    float step = decreaseStep > 0.0f ? decreaseStep : 0.0f;
    float next = shownValue - step;
    // Stops at the value: from 0.55 with step 0.1 and value 0.5, next is 0.45 and 0.5 is shown.
    shownValue = next < value ? value : next;
    setDirty();
}

int32_t CVuMeter::litLeds() const
{
    int32_t lit = static_cast<int32_t>(std::floor(shownValue * nbLed + 0.5f));
    return lit < 0 ? 0 : (lit > nbLed ? nbLed : lit);
}

void CVuMeter::draw(CDrawContext* context)
{
    if (offBitmap)
        offBitmap->draw(context, size);
    int32_t lit = litLeds();
    if (onBitmap && lit > 0) {
        if (style & kVertical) {
            CCoord litHeight = size.height() * lit / nbLed;
            CRect part(size.left, size.bottom - litHeight, size.right, size.bottom);
            // Height 120 with 3 of 8 lit gives 45 pixels; the offset of 75 picks the bitmap's
            // bottom part, so lit and unlit segments line up.
            onBitmap->draw(context, part, CPoint(0, size.height() - litHeight));
        } else {
            CCoord litWidth = size.width() * lit / nbLed;
            onBitmap->draw(context, CRect(size.left, size.top, size.left + litWidth, size.bottom));
        }
    }
    setDirty(false);
}

}  // namespace VSTGUI
