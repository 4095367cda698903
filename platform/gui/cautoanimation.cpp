/*
 * Keeps an open flag, an image index and the control's value in step: a click switches all three,
 * and draw turns the index into a vertical offset within the bitmap. There is no timer here, so
 * the animation advances only when a caller steps it, and stepping while closed does nothing.
 */
#include "platform/gui/cautoanimation.h"

#include "platform/gui/cbitmap.h"

namespace VSTGUI {

CAutoAnimation::CAutoAnimation(const CRect& size, CControlListener* listener, int32_t tag, CBitmap* background,
                               const CPoint& offset)
    : CControl(size, listener, tag, background), offset(offset)
{
}

int32_t CAutoAnimation::getNumImages() const
{
    // The height test also keeps the division below from dividing by zero.
    if (!background || size.height() <= 0)
        return 0;
    return background->getHeight() / size.height();
}

void CAutoAnimation::draw(CDrawContext* context)
{
    if (background && getNumImages() > 0)
        background->draw(context, size, CPoint(offset.h, offset.v + currentImage * size.height()));
    setDirty(false);
}

void CAutoAnimation::openWindow()
{
    windowOpened = true;
    // With a single image there is no image 1, so image 0 stays.
    currentImage = getNumImages() > 1 ? 1 : 0;
    setValue(1.0f);
    setDirty();
}

void CAutoAnimation::closeWindow()
{
    windowOpened = false;
    currentImage = 0;
    setValue(0.0f);
    setDirty();
}

void CAutoAnimation::nextPixmap()
{
    int32_t n = getNumImages();
    if (!windowOpened || n <= 1)
        return;
    // With 4 images the order is 1, 2, 3, 1.
    currentImage = currentImage + 1 >= n ? 1 : currentImage + 1;
    setDirty();
}

void CAutoAnimation::previousPixmap()
{
    int32_t n = getNumImages();
    if (!windowOpened || n <= 1)
        return;
    // With 4 images, stepping back from 1 gives 3.
    currentImage = currentImage - 1 < 1 ? n - 1 : currentImage - 1;
    setDirty();
}

CMouseEventResult CAutoAnimation::onMouseDown(CPoint& /*where*/, const CButtonState& buttons)
{
    if (!mouseEnabled || !(buttons & kLButton))
        return kMouseEventNotHandled;
    if (offerModifierClick(buttons))
        return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    beginEdit();
    if (windowOpened)
        closeWindow();
    else
        openWindow();
    // Sent after the switch, so the listener finds the new state, and before endEdit, so it falls
    // inside the gesture.
    notifyValueChanged();
    endEdit();
    return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
}

}  // namespace VSTGUI
