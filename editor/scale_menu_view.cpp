/*
 * Runs the size menu: openAt moves a one-pixel view to the press, marks an entry and opens the
 * list, and chosenScale turns the selection back into a factor.
 */
#include "editor/scale_menu_view.h"

#include <cmath>

#include "platform/gui/cframe.h"

using namespace VSTGUI;

namespace {

constexpr const char* kEntries[] = {"Size 100 %", "Size 150 %", "Size 200 %"};
static_assert(sizeof(kEntries) / sizeof(kEntries[0]) == sizeof(kScaleFactors) / sizeof(kScaleFactors[0]),
              "one entry per scale");

}  // namespace

ScaleMenuView::ScaleMenuView(CControlListener* listener) : COptionMenu(CRect(0, 0, 1, 1), listener, -1)
{
    for (const char* entry : kEntries)
        addEntry(entry);
    setMouseEnabled(false);
}

bool ScaleMenuView::openAt(const CPoint& where, double scale)
{
    if (!getFrame())
        return false;
    setViewSize(CRect(where.h, where.v, where.h + 1, where.v + 1), false);
    setMouseableArea(getViewSize());
    int32_t entry = 0;
    // Picks the nearest factor, the lower entry on a tie: 1.3 marks 150 %, 1.25 stays at 100 %.
    for (int32_t i = 0; i < getNbEntries(); ++i)
        if (std::fabs(kScaleFactors[i] - scale) < std::fabs(kScaleFactors[entry] - scale))
            entry = i;
    setCurrent(entry);
    return openList();
}

double ScaleMenuView::chosenScale() const
{
    const int32_t entry = getCurrent();
    return entry >= 0 && entry < getNbEntries() ? kScaleFactors[entry] : 1.0;
}

void ScaleMenuView::draw(CDrawContext* /*context*/)
{
    // Paints nothing, but clears the dirty flag so the view does not keep asking for a redraw.
    setDirty(false);
}
