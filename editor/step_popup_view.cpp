/*
 * Converts between menu entries and normalised values: getValue divides the current entry by
 * steps, and derived menus use entryForNormalised for the way back.
 */
#include "editor/step_popup_view.h"

using namespace VSTGUI;

StepPopupView::StepPopupView(const CRect& size, CControlListener* listener, int32_t tag, CBitmap* background,
                             CBitmap* bgWhenClick, int32_t style, const char* const* entryTexts, int32_t count,
                             int32_t steps)
    : COptionMenu(size, listener, tag, background, bgWhenClick, style), steps(steps)
{
    setFont(kNormalFont);
    setFontColor(kWhiteCColor);
    setBackColor(kRedCColor);
    setFrameColor(kWhiteCColor);
    setHoriAlign(kCenterText);
    for (int32_t i = 0; i < count; ++i)
        addEntry(entryTexts[i]);
}

float StepPopupView::getValue() const
{
    return static_cast<float>(current) / static_cast<float>(steps);
}

float StepPopupView::entryForNormalised(float normalised) const
{
    // The result is not rounded to a whole entry: with 14 steps, 0.5 gives 7 but 0.55 gives about
    // 7.7.
    return static_cast<float>(static_cast<double>(normalised) * steps);
}
