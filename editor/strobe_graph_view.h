#pragma once

#include <cstdint>

#include "editor/graph_view.h"

// Where the scope's traces come from: count samples of the voice processor's input
// and output, newest first, each backwards from its pitch-aligned scope mark.
class StrobeSource {
public:
    virtual ~StrobeSource() = default;
    virtual void strobeSnapshot(float* inputCopy, float* outputCopy, int count) = 0;
};

// The input/output scope: the latest 1000 samples entering (blue) and leaving (red) the
// voice processor, each scaled to a common mean level, drawn one vertex per pixel
// column. Threads: the user-interface thread (refresh from the editor's idle, draw).
class StrobeGraphView : public GraphView {
public:
    static constexpr int traceLength = 1000;              // samples per trace
    static constexpr double targetMeanLevel = 0.3;        // mean |v| after scaling, of half the height
    static constexpr double scaleThreshold = 0.01;        // a trace of mean |v| up to this is drawn unscaled

    explicit StrobeGraphView(const VSTGUI::CRect& size);
    ~StrobeGraphView() override = default;

    void setSource(StrobeSource* newSource) { source = newSource; }
    StrobeSource* getSource() const { return source; }
    // Copies and scales both traces from the source when active; otherwise empties
    // them. Marks the view dirty either way. Allocates nothing.
    void refresh(bool active);

    void drawGraph(VSTGUI::CDrawContext* context) override;

    // Pixel column of sample i (0 newest, at the left edge; 999 oldest, at the right).
    int16_t columnFor(int i) const;
    // Pixel row of a value: +1 at the top edge, 0 in the middle, -1 at the bottom.
    // Values the row cannot hold are cut to the 16-bit range; NaN is drawn as 0.
    int16_t rowFor(float v) const;
    // One polyline through the first sample of each pixel column, moved by dy rows.
    void drawTrace(VSTGUI::CDrawContext* context, const float* values, int n, int dy) const;

    const float* getInputTrace() const { return inputTrace; }
    const float* getOutputTrace() const { return outputTrace; }
    int32_t getTraceCount() const { return traceCount; }

private:
    static void scaleToMeanLevel(float* trace, int n);

    float inputTrace[traceLength] = {};
    float outputTrace[traceLength] = {};
    int32_t traceCount = 0;
    StrobeSource* source = nullptr;
};
