/*
 * Rectangle intersection and union, and the rounding that carries coordinates and sizes between
 * window pixels and device pixels.
 */
#include "platform/gui/gui_types.h"

#include <algorithm>
#include <cmath>

namespace VSTGUI {

CRect& CRect::bound(const CRect& r)
{
    left = std::max(left, r.left);
    top = std::max(top, r.top);
    right = std::min(right, r.right);
    bottom = std::min(bottom, r.bottom);
    if (isEmpty())
        *this = CRect();
    return *this;
}

CRect& CRect::unite(const CRect& r)
{
    // Empty rectangles are sorted out before the minimum and maximum, where a (0, 0, 0, 0) would
    // stretch the result to the origin.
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

double nearestScaleFactor(double scale)
{
    // Written as a negation so that NaN gives 1 too. In the loop a tie keeps the smaller factor:
    // 1.25 gives 1.
    if (!(scale > 0.0))
        return 1.0;
    double best = kScaleFactors[0];
    for (double candidate : kScaleFactors)
        if (std::fabs(candidate - scale) < std::fabs(best - scale))
            best = candidate;
    return best;
}

CCoord scaledCoord(CCoord v, double scale)
{
    if (scale == 1.0)
        return v;
    return static_cast<CCoord>(std::floor(v * scale + 0.5));
}

CRect scaledRect(const CRect& rect, double scale)
{
    return CRect(scaledCoord(rect.left, scale), scaledCoord(rect.top, scale), scaledCoord(rect.right, scale),
                 scaledCoord(rect.bottom, scale));
}

CCoord unscaledCoord(CCoord v, double scale)
{
    if (scale == 1.0)
        return v;
    return static_cast<CCoord>(std::floor(v / scale));
}

CCoord scaledExtent(CCoord extent, double scale)
{
    if (scale == 1.0)
        return extent;
    // The small subtraction keeps a product a hair above a whole number from costing one more
    // pixel; 5 at 1.5 is 7.5 and gives 8.
    return static_cast<CCoord>(std::ceil(extent * scale - 1e-9));
}

}  // namespace VSTGUI
