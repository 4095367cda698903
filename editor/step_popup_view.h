#pragma once

#include <cstdint>

#include "platform/gui/coptionmenu.h"

// A pop-up menu of a parameter in steps: entry k is step k, whose normalised value is
// k / steps. The editor's pop-ups share its look: font 3 (12 pixels), white text on
// red, white frame, centred. The derived menus decide in setValue which values are
// normalised and which are entry indices.
// Threads: the user-interface thread.
class StepPopupView : public VSTGUI::COptionMenu {
public:
    ~StepPopupView() override = default;

    // The selected entry as a normalised value: index / steps.
    float getValue() const override;
    int32_t getSteps() const { return steps; }

protected:
    // Adds the count entries in order.
    StepPopupView(const VSTGUI::CRect& size, VSTGUI::CControlListener* listener, int32_t tag,
                  VSTGUI::CBitmap* background, VSTGUI::CBitmap* bgWhenClick, int32_t style,
                  const char* const* entryTexts, int32_t count, int32_t steps);

    // The entry number of a normalised value: v x steps, computed exactly and held as
    // a float (k / steps gives exactly k back for every k below steps).
    float entryForNormalised(float normalised) const;

private:
    const int32_t steps;
};
