/*
 * Traces the frame as one path clockwise from the top right corner and changes colour at the
 * bottom left, so one moveTo serves all four edges.
 */
#include "editor/outline_view.h"

#include "platform/gui/cdrawcontext.h"

using namespace VSTGUI;

void OutlineView::draw(CDrawContext* context)
{
    context->setFrameColor(MakeCColor(220, 220, 220, 0));
    context->moveTo(CPoint(size.right, size.top));
    context->lineTo(CPoint(size.right, size.bottom));
    context->lineTo(CPoint(size.left, size.bottom));
    context->setFrameColor(kBlackCColor);
    context->lineTo(CPoint(size.left, size.top));
    context->lineTo(CPoint(size.right, size.top));
    CView::draw(context);
}
