#pragma once

#include "platform/gui/coptionmenu.h"

// The editor's size menu: "Size 100 %", "Size 150 %", "Size 200 %", opened by a right
// press on the window's background. The view itself is invisible and takes no mouse
// input; it only carries the list, which opens where the press was. Choosing an entry
// tells the listener (the editor), with no host gesture: the size is no parameter.
// Threads: the user-interface thread.
class ScaleMenuView : public VSTGUI::COptionMenu {
public:
    explicit ScaleMenuView(VSTGUI::CControlListener* listener);

    // Opens the list at the point (window pixels) with the entry of scale marked;
    // false when the view is not in a frame.
    bool openAt(const VSTGUI::CPoint& where, double scale);
    // The scale of the chosen entry (1, 1.5 or 2).
    double chosenScale() const;

    void draw(VSTGUI::CDrawContext* context) override;
    void beginEdit() override {}
    void endEdit() override {}
};
