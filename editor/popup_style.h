#pragma once

#include "platform/gui/coptionmenu.h"

// The look both pop-up menus share: font 3 (12 pixels), white text on red, white
// frame, centred.
inline void applyPopupLook(VSTGUI::COptionMenu& menu)
{
    menu.setFont(VSTGUI::kNormalFont);
    menu.setFontColor(VSTGUI::kWhiteCColor);
    menu.setBackColor(VSTGUI::kRedCColor);
    menu.setFrameColor(VSTGUI::kWhiteCColor);
    menu.setHoriAlign(VSTGUI::kCenterText);
}
