#include "editor/vocal_range_popup_view.h"

#include <string>

#include "parameters/parameter_table.h"

using namespace VSTGUI;

namespace {
constexpr int32_t kSteps = 4;  // normalised value x 4 = entry index

// The parameter table's menu names behind the menu's indent; built once, on the first
// pop-up made (the user-interface thread).
struct Entries {
    Entries()
    {
        for (int32_t i = 0; i < kSteps; ++i) {
            texts[i] = std::string("     ") + vocalRangeMenuName(i);
            pointers[i] = texts[i].c_str();
        }
    }
    std::string texts[kSteps];
    const char* pointers[kSteps];
};

const char* const* menuEntries()
{
    static const Entries built;
    return built.pointers;
}
}  // namespace

VocalRangePopupView::VocalRangePopupView(const CRect& size, CControlListener* listener, int32_t tag,
                                         CBitmap* background, CBitmap* bgWhenClick, int32_t style)
    : StepPopupView(size, listener, tag, background, bgWhenClick, style, menuEntries(), kSteps, kSteps)
{
}

void VocalRangePopupView::setValue(float value)
{
    COptionMenu::setValue(value < 1.0f ? entryForNormalised(value) : value);
}
