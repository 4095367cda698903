/*
 * Offers a fixed list of texts as a pop-up and converts incoming normalised values to entry
 * indices.
 */
#include "editor/tempo_sync_popup_view.h"

using namespace VSTGUI;

namespace {
// The position in this array is the step number, so reordering the texts changes which parameter
// value each one selects.
const char* const kEntries[] = {"     4/4",  "     3/4",   "     2/4",   "     1/4.",  "     1/4",
                                "     1/4T", "     1/8.",  "     1/8",   "     1/8T",  "     1/16.",
                                "     1/16", "     1/16T", "     1/32.", "     1/32",  "     1/32T"};
// One less than the number of entries, so 0 to 1 spans them all; 0.5 gives entry 7, "1/8".
constexpr int32_t kSteps = 14;  // normalised value x 14 = entry index
}  // namespace

TempoSyncPopupView::TempoSyncPopupView(const CRect& size, CControlListener* listener, int32_t tag,
                                       CBitmap* background, CBitmap* bgWhenClick, int32_t style)
    : StepPopupView(size, listener, tag, background, bgWhenClick, style, kEntries,
                    static_cast<int32_t>(sizeof(kEntries) / sizeof(kEntries[0])), kSteps)
{
}

void TempoSyncPopupView::setValue(float value)
{
    COptionMenu::setValue(isChoosingEntry() ? value : entryForNormalised(value));
}
