/*
 * Intersection and union of rectangles, both changing the rectangle in place and returning it for
 * chaining.
 */
#include "platform/gui/gui_types.h"

#include <algorithm>

namespace VSTGUI {

CRect& CRect::bound(const CRect& r)
{
    left = std::max(left, r.left);
    top = std::max(top, r.top);
    right = std::min(right, r.right);
    bottom = std::min(bottom, r.bottom);
    // Disjoint inputs cross the edges: (0, 0, 4, 4) with (6, 0, 9, 4) gives left 6 and right 4.
    if (isEmpty())
        *this = CRect();
    return *this;
}

CRect& CRect::unite(const CRect& r)
{
    if (r.isEmpty())
        return *this;
    if (isEmpty()) {
        *this = r;
        return *this;
    }
    left = std::min(left, r.left);
    top = std::min(top, r.top);
    right = std::max(right, r.right);
    bottom = std::max(bottom, r.bottom);
    return *this;
}

}  // namespace VSTGUI
