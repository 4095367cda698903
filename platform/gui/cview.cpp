/*
 * Supplies the default behaviour of a view: it paints its background, leaves mouse, wheel and key
 * events unused, and owns one reference to its background bitmap. Changes to the background or
 * rectangle set the dirty mark, which draw clears.
 */
#include "platform/gui/cview.h"

#include "platform/gui/cbitmap.h"
#include "platform/gui/cframe.h"

namespace VSTGUI {

CView::CView(const CRect& size) : size(size), mouseableArea(size) {}

CView::~CView()
{
    if (background)
        background->forget();
}

void CView::draw(CDrawContext* context)
{
    if (background)
        background->draw(context, size);
    setDirty(false);
}

CMouseEventResult CView::onMouseDown(CPoint& /*where*/, const CButtonState& /*buttons*/)
{
    return kMouseEventNotHandled;
}

CMouseEventResult CView::onMouseUp(CPoint& /*where*/, const CButtonState& /*buttons*/)
{
    return kMouseEventNotHandled;
}

CMouseEventResult CView::onMouseMoved(CPoint& /*where*/, const CButtonState& /*buttons*/)
{
    return kMouseEventNotHandled;
}

bool CView::onWheel(const CPoint& /*where*/, float /*distance*/, const CButtonState& /*buttons*/)
{
    return false;
}

bool CView::onKeyDown(const CKeyCode& /*key*/)
{
    return false;
}

void CView::setBackground(CBitmap* newBackground)
{
    if (newBackground == background)
        return;
    // The new bitmap is secured before the old one is released, as forget() may delete.
    if (newBackground)
        newBackground->remember();
    if (background)
        background->forget();
    background = newBackground;
    setDirty();
}

void CView::setViewSize(const CRect& rect, bool invalid)
{
    // The old rectangle has to be invalidated before size is overwritten; the dirty mark covers
    // the new one.
    if (invalid && frame && rect != size)
        frame->invalidRect(size);
    size = rect;
    setDirty();
}

}  // namespace VSTGUI
