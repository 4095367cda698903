/*
 * Wraps a derived view's graph drawing: the background is drawn first, then drawGraph runs under a
 * clip rectangle and a shifted origin, and both are reset afterwards.
 */
#include "editor/graph_view.h"

#include "platform/gui/cdrawcontext.h"

using namespace VSTGUI;

GraphView::GraphView(const CRect& size)
    : CView(size), graphWidth(static_cast<int16_t>(size.width())), graphHeight(static_cast<int16_t>(size.height()))
{
}

void GraphView::draw(CDrawContext* context)
{
    CView::draw(context);
    context->setClipRect(CRect(size.left + 1, size.top + 1, size.right, size.bottom));
    CPoint offset = context->getOffset();
    context->setOffset(offset.offset(size.left, size.top));
    drawGraph(context);
    context->setOffset(CPoint(0, 0));
    context->resetClipRect();
}

void GraphView::drawGraph(CDrawContext* /*context*/) {}
