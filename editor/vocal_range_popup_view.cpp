#include "editor/vocal_range_popup_view.h"

using namespace VSTGUI;

namespace {
const char* const kEntries[] = {"     soprano", "     alto/tenor", "     baritone/bass", "     instrument"};
constexpr int32_t kSteps = 4;  // normalised value x 4 = entry index
}  // namespace

VocalRangePopupView::VocalRangePopupView(const CRect& size, CControlListener* listener, int32_t tag,
                                         CBitmap* background, CBitmap* bgWhenClick, int32_t style)
    : StepPopupView(size, listener, tag, background, bgWhenClick, style, kEntries,
                    static_cast<int32_t>(sizeof(kEntries) / sizeof(kEntries[0])), kSteps)
{
}

void VocalRangePopupView::setValue(float value)
{
    COptionMenu::setValue(value < 1.0f ? entryForNormalised(value) : value);
}
