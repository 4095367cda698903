#pragma once

#include "platform/gui/cview.h"

// A rectangle drawn as a sunken frame: light right and bottom edges, dark left and top
// edges, then the background bitmap (if any) over the lines.
// Threads: the user-interface thread.
class OutlineView : public VSTGUI::CView {
public:
    explicit OutlineView(const VSTGUI::CRect& size) : CView(size) {}
    ~OutlineView() override = default;

    void draw(VSTGUI::CDrawContext* context) override;
};
