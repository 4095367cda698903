#pragma once

#include "editor/step_popup_view.h"

// A pop-up of the fifteen note lengths of parameter 11 (Note Length): entry k is step
// k, whose normalised value is k / 14. Threads: the user-interface thread.
//
// The normalised value of the last entry, 1, is the same number as the entry index 1.
// The two paths are told apart by where the value comes from: while the menu applies
// the user's pick (isChoosingEntry) the value is an entry index and is used unchanged;
// every other setValue (the editor, from the effect's stored value) is a normalised
// value, so setValue(1) selects entry 14 ("1/32T").
class TempoSyncPopupView : public StepPopupView {
public:
    TempoSyncPopupView(const VSTGUI::CRect& size, VSTGUI::CControlListener* listener, int32_t tag,
                       VSTGUI::CBitmap* background, VSTGUI::CBitmap* bgWhenClick, int32_t style);
    ~TempoSyncPopupView() override = default;

    void setValue(float value) override;
};
