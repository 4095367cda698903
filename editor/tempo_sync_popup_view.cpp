#include "editor/tempo_sync_popup_view.h"

#include "editor/popup_style.h"

using namespace VSTGUI;

namespace {
const char* const kEntries[] = {"     4/4",  "     3/4",   "     2/4",   "     1/4.",  "     1/4",
                                "     1/4T", "     1/8.",  "     1/8",   "     1/8T",  "     1/16.",
                                "     1/16", "     1/16T", "     1/32.", "     1/32",  "     1/32T"};
}

TempoSyncPopupView::TempoSyncPopupView(const CRect& size, CControlListener* listener, int32_t tag,
                                       CBitmap* background, CBitmap* bgWhenClick, int32_t style)
    : COptionMenu(size, listener, tag, background, bgWhenClick, style)
{
    applyPopupLook(*this);
    for (const char* entry : kEntries)
        addEntry(entry);
}

void TempoSyncPopupView::setValue(float value)
{
    if (!isChoosingEntry())
        value = static_cast<float>(static_cast<double>(value) * entryScale);
    COptionMenu::setValue(value);
}

float TempoSyncPopupView::getValue() const
{
    return static_cast<float>(current) / static_cast<float>(entryScale);
}
