#pragma once

#include <cstdint>

#include "platform/gui/cview.h"

// A view that draws a graph in coordinates local to its rectangle, clipped to the
// rectangle less its top row and left column (the background's frame line stays).
// Threads: the user-interface thread.
class GraphView : public VSTGUI::CView {
public:
    explicit GraphView(const VSTGUI::CRect& size);
    ~GraphView() override = default;

    // Background bitmap, then drawGraph with the drawing offset at the view's top-left.
    void draw(VSTGUI::CDrawContext* context) override;
    // Draws the graph in local pixels (0, 0 at the view's top-left corner).
    virtual void drawGraph(VSTGUI::CDrawContext* context);

    int16_t getGraphWidth() const { return graphWidth; }
    int16_t getGraphHeight() const { return graphHeight; }

protected:
    int16_t graphWidth;   // pixels, taken at construction
    int16_t graphHeight;  // pixels, taken at construction
};
