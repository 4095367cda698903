/*
 * Places, shows, hides and paints a one-line tooltip box. Showing and hiding draw nothing
 * themselves: they update the stored text, rectangle and flag, and add the affected area to the
 * caller's rectangle; drawing later paints from that stored state.
 */
#include "platform/gui/ctooltip.h"

#include <cstring>

#include "platform/gui/cdrawcontext.h"

namespace VSTGUI {

namespace {

constexpr CCoord kPadding = 4;          // text inset from the box's sides, pixels
constexpr CCoord kExtraHeight = 6;      // box height = font height + this
constexpr CCoord kBelowPointer = 20;    // the box's top below the pointer (the cursor's size)
constexpr CCoord kAbovePointer = 4;     // gap above the pointer when there is no room below
constexpr CColor kBack = {255, 255, 225, 255};
constexpr CColor kFrame = {64, 64, 64, 255};
constexpr CColor kText = {0, 0, 0, 255};

}  // namespace

CRect CTooltip::placeFor(const CPoint& pointer, const char* text, const CRect& window)
{
    // The extra 2 is one pixel of frame line per side, matching the kPadding + 1 inset in drawBox.
    const CCoord width = stringWidth(kFont, 0, kNormalFace, text ? text : "") + 2 * kPadding + 2;
    const CCoord height = standardFontHeight(kFont) + kExtraHeight;
    CCoord left = pointer.h;
    CCoord top = pointer.v + kBelowPointer;
    // With a height of 18, a window bottom of 600 and the pointer at 590, 610 + 18 overflows, so
    // top becomes 590 - 4 - 18 = 568.
    if (top + height > window.bottom)
        top = pointer.v - kAbovePointer - height;
    if (left + width > window.right)
        left = window.right - width;
    // Clamped last, so a box larger than the window keeps its left and top edges in view.
    left = left < window.left ? window.left : left;
    top = top < window.top ? window.top : top;
    return CRect(left, top, left + width, top + height);
}

void CTooltip::drawBox(CDrawContext* context, const CRect& rect, const char* text)
{
    context->setFillColor(kBack);
    context->fillRect(rect);
    context->setFrameColor(kFrame);
    context->drawRect(rect);
    context->setFont(kFont, 0, kNormalFace);
    context->setFontColor(kText);
    CRect inner = rect;
    inner.inset(kPadding + 1, 1);
    context->drawString(text, inner, false, kLeftText);
}

void CTooltip::show(const char* newText, const CPoint& pointer, const CRect& window, CRect& changed)
{
    // The old box must be added before rect is overwritten below.
    if (shown)
        changed.unite(rect);
    std::strncpy(text, newText ? newText : "", kTextCapacity - 1);
    text[kTextCapacity - 1] = 0;
    rect = placeFor(pointer, text, window);
    shown = true;
    changed.unite(rect);
}

void CTooltip::hide(CRect& changed)
{
    if (!shown)
        return;
    shown = false;
    changed.unite(rect);
}

void CTooltip::draw(CDrawContext* context) const
{
    if (shown)
        drawBox(context, rect, text);
}

}  // namespace VSTGUI
