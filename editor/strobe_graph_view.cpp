/*
 * Draws two sample traces as lines. refresh copies them from the source into the view's own arrays
 * and scales each by its own gain; a later draw strokes whatever refresh last left there. Until
 * refresh has run as active with a source set, traceCount is 0 and drawTrace returns at once.
 */
#include "editor/strobe_graph_view.h"

#include <cmath>

#include "platform/gui/cdrawcontext.h"

using namespace VSTGUI;

namespace {

// Rounds half away from zero and cuts to the 16-bit pixel range; NaN gives 0.
int16_t roundToPixel(double x)
{
    if (!(x == x))
        return 0;
    double r = x < 0.0 ? -std::floor(-x + 0.5) : std::floor(x + 0.5);
    // The limits are applied before the cast, since converting an out-of-range double to int16_t
    // is undefined.
    if (r > 32767.0)
        return 32767;
    if (r < -32768.0)
        return -32768;
    return static_cast<int16_t>(r);
}

struct TraceStep {
    CColor color;
    bool output;
    int dy;
};

// Each trace as three stacked lines, the output over the input. Line drawing ignores
// alpha, so the three lines of a trace show in one colour.
const TraceStep kTraceSteps[] = {
    {{80, 80, 255, 127}, false, -1}, {{80, 80, 255, 127}, false, +1}, {{80, 80, 255, 255}, false, 0},
    {{255, 0, 0, 127}, true, -1},    {{255, 0, 0, 255}, true, 0},     {{255, 0, 0, 127}, true, +1},
};

}  // namespace

StrobeGraphView::StrobeGraphView(const CRect& size) : GraphView(size) {}

void StrobeGraphView::scaleToMeanLevel(float* trace, int n)
{
    double sum = 0.0;
    for (int i = 0; i < n; ++i)
        sum += std::fabs(trace[i]);
    double mean = sum / n;
    // Written as a negation so that a NaN mean also leaves the trace unscaled. A mean of 0.1
    // passes and gives a gain of 3.
    if (!(mean > scaleThreshold))
        return;
    float gain = static_cast<float>(targetMeanLevel / mean);
    for (int i = 0; i < n; ++i)
        trace[i] *= gain;
}

void StrobeGraphView::refresh(bool active)
{
    traceCount = 0;
    if (active && source) {
        source->strobeSnapshot(inputTrace, outputTrace, traceLength);
        traceCount = traceLength;
        scaleToMeanLevel(inputTrace, traceLength);
        scaleToMeanLevel(outputTrace, traceLength);
    }
    setDirty();
}

int16_t StrobeGraphView::columnFor(int i) const
{
    return roundToPixel(static_cast<double>(graphWidth) * i / (traceLength - 1));
}

int16_t StrobeGraphView::rowFor(float v) const
{
    if (!(v == v))
        v = 0.0f;
    // With a height of 100, a value of 0.5 gives row 25 and -1 gives row 100.
    return roundToPixel((1.0 - static_cast<double>(v)) * graphHeight * 0.5);
}

void StrobeGraphView::drawTrace(CDrawContext* context, const float* values, int n, int dy) const
{
    if (n <= 0)
        return;
    int16_t column = columnFor(0);
    context->moveTo(CPoint(column, rowFor(values[0]) + dy));
    for (int i = 1; i < n; ++i) {
        int16_t x = columnFor(i);
        // Samples falling in a column already drawn are skipped, so a peak among them does not
        // show.
        if (x != column) {
            context->lineTo(CPoint(x, rowFor(values[i]) + dy));
            column = x;
        }
    }
}

void StrobeGraphView::drawGraph(CDrawContext* context)
{
    for (const TraceStep& step : kTraceSteps) {
        context->setFrameColor(step.color);
        drawTrace(context, step.output ? outputTrace : inputTrace, traceCount, step.dy);
    }
}
