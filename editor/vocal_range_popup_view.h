#pragma once

#include "platform/gui/coptionmenu.h"

// The Vocal Range pop-up (parameter 1): four entries, entry k is step k, whose
// normalised value is k / 4. Threads: the user-interface thread.
class VocalRangePopupView : public VSTGUI::COptionMenu {
public:
    static constexpr int32_t entryScale = 4;  // normalised value x 4 = entry index

    VocalRangePopupView(const VSTGUI::CRect& size, VSTGUI::CControlListener* listener, int32_t tag,
                        VSTGUI::CBitmap* background, VSTGUI::CBitmap* bgWhenClick, int32_t style);
    ~VocalRangePopupView() override = default;

    // Below 1: a normalised value, selecting entry trunc(v x 4); 1 or more: an entry
    // index, used unchanged. A result outside the entries leaves the selection alone.
    void setValue(float value) override;
    // The selected entry as a normalised value: index x 0.25.
    float getValue() const override;
};
