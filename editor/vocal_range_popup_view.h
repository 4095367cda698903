#pragma once

#include "editor/step_popup_view.h"

// The Vocal Range pop-up (parameter 1): four entries, entry k is step k, whose
// normalised value is k x 0.25. Threads: the user-interface thread.
class VocalRangePopupView : public StepPopupView {
public:
    VocalRangePopupView(const VSTGUI::CRect& size, VSTGUI::CControlListener* listener, int32_t tag,
                        VSTGUI::CBitmap* background, VSTGUI::CBitmap* bgWhenClick, int32_t style);
    ~VocalRangePopupView() override = default;

    // Below 1: a normalised value, selecting entry trunc(v x 4); 1 or more: an entry
    // index, used unchanged. A result outside the entries leaves the selection alone.
    void setValue(float value) override;
};
