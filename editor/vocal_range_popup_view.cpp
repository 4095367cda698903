#include "editor/vocal_range_popup_view.h"

#include "editor/popup_style.h"

using namespace VSTGUI;

namespace {
const char* const kEntries[] = {"     soprano", "     alto/tenor", "     baritone/bass", "     instrument"};
}

VocalRangePopupView::VocalRangePopupView(const CRect& size, CControlListener* listener, int32_t tag,
                                         CBitmap* background, CBitmap* bgWhenClick, int32_t style)
    : COptionMenu(size, listener, tag, background, bgWhenClick, style)
{
    applyPopupLook(*this);
    for (const char* entry : kEntries)
        addEntry(entry);
}

void VocalRangePopupView::setValue(float value)
{
    if (value < 1.0f)
        value = static_cast<float>(static_cast<double>(value) * entryScale);
    COptionMenu::setValue(value);
}

float VocalRangePopupView::getValue() const
{
    return static_cast<float>(current) * 0.25f;
}
