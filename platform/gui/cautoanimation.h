#pragma once

// An animation of stacked images (each as tall as the control). A click opens it
// (value 1: it shows image 1 and then steps through the images at every
// nextPixmap()) or closes it again (value 0: image 0). The listener hears each click.

#include "platform/gui/ccontrol.h"

namespace VSTGUI {

class CAutoAnimation : public CControl {
public:
    CAutoAnimation(const CRect& size, CControlListener* listener, int32_t tag, CBitmap* background,
                   const CPoint& offset = CPoint(0, 0));
    ~CAutoAnimation() override = default;

    void draw(CDrawContext* context) override;
    CMouseEventResult onMouseDown(CPoint& where, const CButtonState& buttons) override;

    void openWindow();
    void closeWindow();
    bool isWindowOpened() const { return windowOpened; }
    // Next / previous image while open (wrapping, image 0 is skipped).
    void nextPixmap();
    void previousPixmap();
    int32_t getNumImages() const;
    int32_t getCurrentImage() const { return currentImage; }

protected:
    CPoint offset;
    bool windowOpened = false;
    int32_t currentImage = 0;
};

}  // namespace VSTGUI
