// The editor over a link of its own, with no effect behind it: what the entry point of
// another plug-in format relies on (it implements EffectLink over its host's ports).

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "editor/app_editor.h"
#include "editor/effect_link.h"
#include "editor/strobe_graph_view.h"
#include "platform/gui/vstgui.h"

using namespace VSTGUI;

namespace {

// Stores one value per parameter, records what the editor asks, and reports every set
// back to the editor as an effect does.
class RecordingLink : public EffectLink {
public:
    struct Call {
        char kind;   // 'b' begin edit, 'a' automate, 'e' end edit, 't' text
        int32_t index;
        float value;
    };

    RecordingLink()
    {
        for (int32_t i = 0; i < kNumParameters; ++i)
            values[i] = parameterDefault(i);
    }

    float getParameter(int32_t index) override { return values[index]; }
    void setParameterAutomated(int32_t index, float value) override
    {
        calls.push_back({'a', index, value});
        values[index] = value;
        if (editor)
            editor->setParameter(index, value);
    }
    void beginEdit(int32_t index) override { calls.push_back({'b', index, 0.0f}); }
    void endEdit(int32_t index) override { calls.push_back({'e', index, 0.0f}); }
    float getParameterDefault(int32_t index) override { return parameterDefault(index); }
    void getParameterDisplay(int32_t index, char* text, int capacity) override
    {
        std::snprintf(text, static_cast<size_t>(capacity), "p%d=%.3f", index, static_cast<double>(values[index]));
    }
    bool setParameterFromText(int32_t index, const char* text) override
    {
        calls.push_back({'t', index, 0.0f});
        return text != nullptr;
    }
    double takeOutputPeak() override
    {
        ++peakReads;
        return peak;
    }
    bool isTempoSync() override { return tempoSync; }
    void scopeSnapshot(float* inputCopy, float* outputCopy, int count) override
    {
        ++snapshots;
        for (int i = 0; i < count; ++i) {
            inputCopy[i] = (i % 2) ? 0.5f : -0.5f;
            outputCopy[i] = 0.25f;
        }
    }

    float values[kNumParameters];
    std::vector<Call> calls;
    app_editor* editor = nullptr;
    double peak = 0.0;
    bool tempoSync = false;
    int peakReads = 0;
    int snapshots = 0;
};

std::string shownText(app_editor& editor, const char (&tag)[5])
{
    auto* display = dynamic_cast<CParamDisplay*>(editor.findViewByTag(fourCC(tag)));
    char text[kParamDisplayTextSize] = {};
    if (display)
        display->getText(display->getValue(), text);
    return text;
}

}  // namespace

TEST(EditorOverALink, BuildsFromTheLinkAndSendsGesturesMeterAndScopeThroughIt)
{
    RecordingLink link;
    link.values[kShiftPitch] = 0.75f;
    link.tempoSync = true;
    app_editor editor(link);   // attached to no effect: the caller owns it
    link.editor = &editor;
    uint32_t clock = 50000;
    editor.setTickSource([&clock] { return clock; });
    EXPECT_EQ(editor.getEffect(), nullptr);
    ASSERT_TRUE(editor.open(nullptr));

    // Values, display texts and the Tempo Sync layout come from the link.
    auto* knob = dynamic_cast<CControl*>(editor.findViewByParameter(kShiftPitch));
    ASSERT_NE(knob, nullptr);
    EXPECT_FLOAT_EQ(knob->getValue(), 0.75f);
    EXPECT_EQ(shownText(editor, "detu"), "p0=0.750");
    EXPECT_LT(editor.findViewByTag(fourCC("tmpD"))->getViewSize().top, app_editor::hideOffset);
    EXPECT_GT(editor.findViewByTag(fourCC("dlct"))->getViewSize().top, app_editor::hideOffset);

    // A drag: begin edit, automation, end edit, all through the link; the knob then
    // shows the value the link keeps.
    editor.setKnobMode(VSTGUI::kLinearMode);
    CFrame* frame = editor.getFrame();
    CPoint where(209, 111);
    frame->onMouseDown(where, kLButton);
    for (int y = 110; y >= 91; --y) {
        where = CPoint(209, y);
        frame->onMouseMoved(where, kLButton);
    }
    frame->onMouseUp(where, 0);
    ASSERT_GE(link.calls.size(), 3u);
    EXPECT_EQ(link.calls.front().kind, 'b');
    EXPECT_EQ(link.calls.front().index, kShiftPitch);
    EXPECT_EQ(link.calls.back().kind, 'e');
    for (size_t i = 1; i + 1 < link.calls.size(); ++i) {
        EXPECT_EQ(link.calls[i].kind, 'a');
        EXPECT_EQ(link.calls[i].index, kShiftPitch);
    }
    EXPECT_NEAR(link.values[kShiftPitch], 0.85f, 1e-4f);   // 20 px of the 200-px range
    EXPECT_FLOAT_EQ(knob->getValue(), link.values[kShiftPitch]);

    // A value the link reports later reaches the control at the next idle.
    link.values[kMutation] = 0.5f;
    editor.setParameter(kMutation, 0.5f);
    // Meter and scope read the link at a refresh: full scale fills the meter.
    link.peak = 1.0;
    clock += 1000;
    editor.idle();
    EXPECT_FLOAT_EQ(dynamic_cast<CControl*>(editor.findViewByParameter(kMutation))->getValue(), 0.5f);
    EXPECT_EQ(link.peakReads, 1);
    EXPECT_FLOAT_EQ(dynamic_cast<CControl*>(editor.findViewByTag(fourCC("redx")))->getValue(), 1.0f);
    EXPECT_EQ(link.snapshots, 1);
    StrobeGraphView* scope = editor.getStrobeView();
    ASSERT_NE(scope, nullptr);
    ASSERT_EQ(scope->getTraceCount(), StrobeGraphView::traceLength);
    // Scaled to the common mean level 0.3.
    EXPECT_FLOAT_EQ(scope->getInputTrace()[1], 0.3f);
    EXPECT_FLOAT_EQ(scope->getOutputTrace()[0], 0.3f);
    editor.close();
}
