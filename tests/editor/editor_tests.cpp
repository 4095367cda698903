// The editor window and its builder, driven as a host and a user drive them: the
// effect's requests, synthetic mouse events on the frame, the hand-driven clock.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "editor/c_my_on_off_button.h"
#include "editor/outline_view.h"
#include "editor/scale_menu_view.h"
#include "editor/simple_label.h"
#include "editor/strobe_graph_view.h"
#include "editor/tempo_sync_popup_view.h"
#include "editor/vocal_range_popup_view.h"
#include "platform/vst/vendor_requests.h"
#include "tests/editor/editor_test_host.h"

using namespace VSTGUI;

namespace {

constexpr int32_t kTagMeter = fourCC("redx");
constexpr int32_t kTagLamp = fourCC("clk1");

// Rectangle tops of the views the Tempo Sync layout moves, in the window.
constexpr CCoord kPairTop = 442;
constexpr CCoord kDisplayPairTop = 457;
constexpr CCoord kLampTop = 438;

class EditorWindow : public ::testing::Test {
protected:
    void open() { ASSERT_TRUE(h.editor().open(nullptr)); }
    CView* view(const char (&tag)[5]) { return h.editor().findViewByTag(fourCC(tag)); }
    CControl* control(int32_t index) { return dynamic_cast<CControl*>(h.editor().findViewByParameter(index)); }
    CCoord top(const char (&tag)[5])
    {
        CView* v = view(tag);
        return v ? v->getViewSize().top : -1;
    }
    std::string displayText(const char (&tag)[5])
    {
        auto* display = dynamic_cast<CParamDisplay*>(view(tag));
        char text[kParamDisplayTextSize] = {};
        if (display)
            display->getText(display->getValue(), text);
        return text;
    }
    // Copies the pixels of a rectangle of the frame's canvas.
    std::vector<uint8_t> canvasPixels(const CRect& r)
    {
        std::vector<uint8_t> out;
        PixelCanvas& canvas = h.frame()->getCanvas();
        for (CCoord y = r.top; y < r.bottom; ++y)
            for (CCoord x = r.left; x < r.right; ++x) {
                CColor c = canvas.getPixel(x, y);
                out.insert(out.end(), {c.red, c.green, c.blue, c.alpha});
            }
        return out;
    }

    EditorHarness h;
};

// A right press on the background opens the size menu where it was; a pick resizes the
// window at the next idle and is the instance's choice: it stays over the host's scale,
// across a reopening, and in the core (whose state chunk keeps it). Presses at the new
// size arrive in window pixels, so the menu opens again at the same window point.
TEST_F(EditorWindow, SizeMenuOnTheBackgroundPicksTheScale)
{
    open();
    const CPoint background(3, 300);
    ASSERT_EQ(h.frame()->getViewAt(background), nullptr) << "no view there";
    h.press(background.h, background.v, kLButton);
    EXPECT_EQ(h.frame()->getModalView(), nullptr) << "a left press opens nothing";
    h.press(background.h, background.v, kRButton);
    ASSERT_NE(h.frame()->getModalView(), nullptr) << "no menu";
    ScaleMenuView* menu = h.editor().getScaleMenu();
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->getNbEntries(), 3);
    EXPECT_STREQ(menu->getEntryText(0), "Size 100 %");
    EXPECT_STREQ(menu->getEntryText(1), "Size 150 %");
    EXPECT_STREQ(menu->getEntryText(2), "Size 200 %");
    EXPECT_EQ(menu->getCurrent(), 0);
    const CRect list = menu->listRect();
    EXPECT_TRUE(list.pointInside(CPoint(background.h + 5, background.v + 5))) << "the list opens at the press";

    const CCoord row = menu->entryHeight();
    h.press(list.left + 10, list.top + 1 + 2 * row + row / 2, kLButton);
    EXPECT_EQ(h.frame()->getModalView(), nullptr);
    EXPECT_EQ(h.editor().getScale(), 1.0f) << "changed inside the list's own event";
    h.idleWithoutRefresh();
    EXPECT_EQ(h.editor().getScale(), 2.0f);
    ERect* rect = nullptr;
    ASSERT_TRUE(h.editor().getRect(&rect));
    EXPECT_EQ(rect->right - rect->left, 1116);
    EXPECT_EQ(rect->bottom - rect->top, 1050);
    EXPECT_EQ(h.frame()->getCanvas().width(), 1116);
    EXPECT_EQ(h.frame()->getCanvas().height(), 1050);
    EXPECT_EQ(h.frame()->getViewSize(), CRect(0, 0, kEditorWidth, kEditorHeight)) << "views keep window pixels";
    EXPECT_TRUE(h.effect().core().editorScaleChosen());
    EXPECT_EQ(h.effect().core().editorScale(), 2.0f);

    EXPECT_EQ(h.effect().dispatcher(effVendorSpecific, kTractMorphEditorScaleRequest, 0, nullptr, 1.0f), 1);
    EXPECT_EQ(h.editor().getScale(), 2.0f) << "the host's scale does not undo the user's choice";
    h.editor().close();
    open();
    EXPECT_EQ(h.frame()->getCanvas().width(), 1116) << "reopened at the chosen size";
    h.press(background.h, background.v, kRButton);
    ASSERT_NE(h.frame()->getModalView(), nullptr);
    EXPECT_EQ(h.editor().getScaleMenu()->getCurrent(), 2) << "the open size is marked";
}

TEST_F(EditorWindow, OpenBuildsTheWholeTableBoundToTheEffect)
{
    h.effect().setParameter(kShiftPitch, 0.75f);
    open();
    EXPECT_TRUE(h.editor().isReady());
    EXPECT_EQ(h.editor().getViewCount(), kEditorLayoutRecords);
    // The table's views and the invisible carrier of the size menu, last.
    EXPECT_EQ(h.frame()->getNbViews(), kEditorLayoutRecords + 1);
    EXPECT_EQ(h.frame()->getView(kEditorLayoutRecords), static_cast<CView*>(h.editor().getScaleMenu()));
    EXPECT_EQ(h.frame()->getViewSize(), CRect(0, 0, kEditorWidth, kEditorHeight));
    ERect* rect = nullptr;
    ASSERT_TRUE(h.editor().getRect(&rect));
    EXPECT_EQ(rect->right - rect->left, kEditorWidth);
    EXPECT_EQ(rect->bottom - rect->top, kEditorHeight);
    EXPECT_NE(h.effect().getAeffect()->flags & effFlagsHasEditor, 0);

    // Index 1 is carried by the pop-up and by the meter; the parameter lookup finds the
    // pop-up (first in the table), the meter only by its tag.
    EXPECT_NE(dynamic_cast<VocalRangePopupView*>(h.editor().findViewByParameter(kVocalRange)), nullptr);
    EXPECT_NE(dynamic_cast<CVuMeter*>(view("redx")), nullptr);
    EXPECT_EQ(h.editor().getMeterView(), view("redx"));
    EXPECT_NE(h.editor().getStrobeView(), nullptr);

    // Values and defaults from the effect; the displays show the effect's texts.
    EXPECT_FLOAT_EQ(control(kShiftPitch)->getValue(), 0.75f);
    EXPECT_FLOAT_EQ(control(kShiftPitch)->getDefaultValue(), 0.5f);
    EXPECT_FLOAT_EQ(control(kMutantMix)->getDefaultValue(), 1.0f);
    EXPECT_EQ(control(kShiftPitch)->getListener(), &h.editor());
    EXPECT_EQ(displayText("detu"), " 12");
    EXPECT_EQ(displayText("gain"), " 0.0");
    EXPECT_EQ(displayText("prm4"), " 10");
    EXPECT_EQ(displayText("tmpT"), "2/4");
    EXPECT_EQ(dynamic_cast<VocalRangePopupView*>(control(kVocalRange))->getCurrent(), 1);
}

TEST_F(EditorWindow, KnobDragReachesTheHostAsAutomationInLinearModeWhateverTheHostAsks)
{
    open();
    // The host asks for circular mode: the editor keeps linear dragging.
    EXPECT_TRUE(h.editor().setKnobMode(::kCircularMode));
    EXPECT_EQ(h.editor().getKnobMode(), VSTGUI::kLinearMode);
    h.idleWithoutRefresh();
    const CRect displayRect = view("detu")->getViewSize();
    const std::vector<uint8_t> before = canvasPixels(displayRect);
    h.host().clearCalls();

    // 50 one-pixel moves up: a quarter of the 200-pixel range, 0.5 -> 0.75, which is
    // +12 semitones. Slow moves must not be eaten by the 1-semitone steps.
    h.press(209, 111);
    for (int y = 110; y >= 61; --y) {
        h.moveTo(209, y);
        if (y == 101) {
            // 10 px = 0.05 of the range = 2.4 semitones: the knob shows the effect's
            // whole-semitone step (48 steps over the range) while it is dragged.
            const float shown = control(kShiftPitch)->getValue();
            EXPECT_FLOAT_EQ(shown, h.effect().getParameter(kShiftPitch));
            EXPECT_FLOAT_EQ(shown * 48.0f, 26.0f);  // +2 semitones
        }
    }
    h.release(209, 61, 0);

    EXPECT_FLOAT_EQ(h.effect().getParameter(kShiftPitch), 0.75f);
    std::vector<HostCall> calls = h.host().editCalls();
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls.front().opcode, audioMasterBeginEdit);
    EXPECT_EQ(calls.front().index, kShiftPitch);
    EXPECT_EQ(calls.back().opcode, audioMasterEndEdit);
    EXPECT_EQ(calls.back().index, kShiftPitch);
    const HostCall& lastAutomate = calls[calls.size() - 2];
    EXPECT_EQ(lastAutomate.opcode, audioMasterAutomate);
    EXPECT_EQ(lastAutomate.index, kShiftPitch);
    EXPECT_NEAR(lastAutomate.value, 0.75f, 1e-4f);  // float accumulation of 50 steps of 1/200
    for (size_t i = 1; i + 1 < calls.size(); ++i)
        EXPECT_EQ(calls[i].opcode, audioMasterAutomate);

    // The knob snaps to the effect's stored step; the display redraws with its text.
    EXPECT_FLOAT_EQ(control(kShiftPitch)->getValue(), 0.75f);
    EXPECT_EQ(displayText("detu"), " 12");
    h.idleWithoutRefresh();
    EXPECT_NE(canvasPixels(displayRect), before);
}

TEST_F(EditorWindow, CtrlClickOrDoubleClickOnKnobAndSliderReturnsToTheDefault)
{
    open();
    // The volume slider's handle: value 0.1 puts it near the bottom of the track.
    CSlider* slider = dynamic_cast<CSlider*>(control(kVolume));
    ASSERT_NE(slider, nullptr);
    const CRect handle = slider->handleRectForValue(0.1f);
    const CPoint onHandle((handle.left + handle.right) / 2, (handle.top + handle.bottom) / 2);
    struct Case {
        const char* name;
        bool doubleClick;
    } cases[] = {{"Ctrl click", false}, {"double click", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        h.effect().setParameter(kShiftPitch, 0.9f);
        h.effect().setParameter(kVolume, 0.1f);
        h.idleWithoutRefresh();
        h.host().clearCalls();
        for (const CPoint& at : {CPoint(209, 111), onHandle}) {
            if (c.doubleClick) {
                h.press(at.h, at.v);
                h.release(at.h, at.v);
                h.press(at.h, at.v, kLButton | kDoubleClick);
            } else {
                h.press(at.h, at.v, kLButton | kControl);
            }
            h.release(at.h, at.v);
        }
        EXPECT_FLOAT_EQ(h.effect().getParameter(kShiftPitch), 0.5f);
        EXPECT_FLOAT_EQ(h.effect().getParameter(kVolume), 0.5f);
        // One automation each, to the default, inside one begin / end pair (a double
        // click's first press and release is an ordinary click's pair, with no change).
        const std::vector<HostCall> calls = h.host().editCalls();
        std::vector<VstInt32> automated;
        for (size_t i = 0; i < calls.size(); ++i) {
            if (calls[i].opcode != audioMasterAutomate)
                continue;
            automated.push_back(calls[i].index);
            EXPECT_FLOAT_EQ(calls[i].value, 0.5f);
            ASSERT_TRUE(i > 0 && i + 1 < calls.size());
            EXPECT_EQ(calls[i - 1].opcode, audioMasterBeginEdit);
            EXPECT_EQ(calls[i + 1].opcode, audioMasterEndEdit);
            EXPECT_EQ(calls[i - 1].index, calls[i].index);
            EXPECT_EQ(calls[i + 1].index, calls[i].index);
        }
        EXPECT_EQ(automated, (std::vector<VstInt32>{kShiftPitch, kVolume}));
        EXPECT_EQ(calls.size(), c.doubleClick ? 10u : 6u);
    }
}

TEST_F(EditorWindow, ThePointerRestingOnAControlShowsItsNameAndValue)
{
    open();
    h.idleWithRefresh();
    CSlider* slider = dynamic_cast<CSlider*>(control(kVolume));
    ASSERT_NE(slider, nullptr);
    const CRect handle = slider->getViewSize();
    struct Case {
        const char* name;
        CPoint at;
        const char* text;   // null: none
    } cases[] = {
        {"Shift Pitch knob", {209, 111}, "Shift Pitch: 0 semitones"},
        {"Throat Width knob", {480, 111}, "Throat Width: 1.00"},
        {"Volume slider", {(handle.left + handle.right) / 2, 300}, "Volume: 0.0 dB"},
        {"Bypass button", {479, 183}, "Bypass: Off"},
        {"Alienize button", {321, 467}, "Alienize Btn: Off"},
        {"level meter", {479, 300}, nullptr},
        {"Vocal Range menu", {80, 116}, nullptr},
        {"Shift Pitch display", {255, 110}, nullptr},
        {"scope", {280, 280}, nullptr},
    };
    const std::vector<uint8_t> before = h.render();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        h.moveTo(5, 5, 0);   // the background first
        h.moveTo(c.at.h, c.at.v, 0);
        h.setClock(h.clock() + CTooltip::kDelayMs);
        h.editor().idle();
        const CTooltip& tip = h.frame()->getTooltip();
        EXPECT_EQ(tip.isShown(), c.text != nullptr);
        if (c.text && tip.isShown()) {
            EXPECT_STREQ(tip.getText(), c.text);
        }
    }
    // Shown on Shift Pitch, it follows the value the host sets.
    h.moveTo(5, 5, 0);
    h.moveTo(209, 111, 0);
    h.setClock(h.clock() + CTooltip::kDelayMs);
    h.editor().idle();
    h.effect().setParameterAutomated(kShiftPitch, 31.0f / 48.0f);
    h.setClock(h.clock() + 10);
    h.editor().idle();
    EXPECT_STREQ(h.frame()->getTooltip().getText(), "Shift Pitch: 7 semitones");
    h.effect().setParameterAutomated(kShiftPitch, 0.5f);
    // Gone with the pointer, the window is the offscreen render it was before.
    h.moveTo(5, 5, 0);
    h.setClock(h.clock() + 10);
    h.editor().idle();
    EXPECT_FALSE(h.frame()->getTooltip().isShown());
    EXPECT_TRUE(h.render() == before) << "the tooltip left pixels behind";
}

TEST_F(EditorWindow, OnOffButtonTogglesAtReleaseWhereverThePointerIsOncePerPress)
{
    open();
    h.host().clearCalls();
    h.press(479, 183);  // Bypass
    std::vector<HostCall> calls = h.host().editCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].opcode, audioMasterBeginEdit);
    EXPECT_EQ(calls[0].index, kBypass);
    EXPECT_EQ(h.effect().getParameter(kBypass), 0.0f);

    // Idle keeps running while the button is held.
    const uint32_t before = h.editor().getLastMeterTicks();
    h.idleWithRefresh();
    EXPECT_NE(h.editor().getLastMeterTicks(), before);

    h.moveTo(5, 5);
    h.setClock(h.editor().getLastMeterTicks() + 1000);
    h.release(5, 5);  // far off the button
    EXPECT_EQ(h.effect().getParameter(kBypass), 1.0f);
    // The release ends with one more idle run (meter and scope refreshed at this clock).
    EXPECT_EQ(h.editor().getLastMeterTicks(), h.clock());
    EXPECT_EQ(control(kBypass)->getValue(), 1.0f);
    calls = h.host().editCalls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[1].opcode, audioMasterAutomate);
    EXPECT_EQ(calls[1].value, 1.0f);
    EXPECT_EQ(calls[2].opcode, audioMasterEndEdit);

    // A release without a press changes nothing.
    h.release(479, 183);
    EXPECT_EQ(h.effect().getParameter(kBypass), 1.0f);

    // A Ctrl click toggles like a plain click: the editor takes no modifier clicks.
    h.press(479, 183, kLButton | kControl);
    h.release(479, 183);
    EXPECT_EQ(h.effect().getParameter(kBypass), 0.0f);

    // A right-button press does nothing, nor does any press while mouse input is off.
    h.press(479, 183, kRButton);
    h.release(479, 183);
    EXPECT_EQ(h.effect().getParameter(kBypass), 0.0f);
    auto* button = dynamic_cast<CMyOnOffButton*>(control(kBypass));
    ASSERT_NE(button, nullptr);
    button->setMouseEnabled(false);
    CPoint where(479, 183);
    EXPECT_EQ(button->onMouseDown(where, kLButton), kMouseEventNotHandled);
    EXPECT_EQ(button->onMouseUp(where, 0), kMouseEventNotHandled);
    EXPECT_EQ(h.effect().getParameter(kBypass), 0.0f);
}

TEST_F(EditorWindow, PickingInstrumentInThePopupListSetsVocalRangeThreeQuarters)
{
    open();
    h.host().clearCalls();
    auto* popup = dynamic_cast<VocalRangePopupView*>(control(kVocalRange));
    ASSERT_NE(popup, nullptr);
    h.press(79, 116);
    h.release(79, 116);
    ASSERT_TRUE(popup->isListOpen());
    CRect list = popup->listRect();
    CCoord rowHeight = popup->entryHeight();
    CCoord border = (list.height() - 4 * rowHeight) / 2;
    ASSERT_STREQ(popup->getEntryText(3), "     instrument");
    CCoord y = list.top + border + 3 * rowHeight + rowHeight / 2;
    h.press(list.left + 10, y);
    h.release(list.left + 10, y);

    EXPECT_FALSE(popup->isListOpen());
    EXPECT_EQ(h.effect().getParameter(kVocalRange), 0.75f);
    EXPECT_EQ(popup->getCurrent(), 3);
    std::vector<HostCall> calls = h.host().editCalls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[1].opcode, audioMasterAutomate);
    EXPECT_EQ(calls[1].index, kVocalRange);
    EXPECT_EQ(calls[1].value, 0.75f);
}

TEST_F(EditorWindow, HostAutomationUpdatesControlsAndDisplaysNotTheMeter)
{
    open();
    CControl* meter = dynamic_cast<CControl*>(view("redx"));
    meter->setValue(0.2f);  // the meter keeps this until its own refresh
    h.effect().setParameter(kVocalRange, 0.0f);
    h.effect().setParameter(kNoteLength, 1.0f);  // hidden pair: still follows
    h.effect().setParameter(kThroatWidth, 1.0f);
    h.idleWithoutRefresh();
    EXPECT_EQ(dynamic_cast<VocalRangePopupView*>(control(kVocalRange))->getCurrent(), 0);
    EXPECT_FLOAT_EQ(meter->getValue(), 0.2f);
    EXPECT_FLOAT_EQ(control(kNoteLength)->getValue(), 1.0f);
    EXPECT_EQ(displayText("tmpT"), "1/32T");
    EXPECT_FLOAT_EQ(control(kThroatWidth)->getValue(), 1.0f);
    EXPECT_EQ(displayText("area"), "2.00");
}

TEST_F(EditorWindow, OpeningWithTempoSyncOnShowsTheNoteLengthPairAndADarkLamp)
{
    h.effect().setParameter(kTempoSync, 1.0f);
    open();
    EXPECT_EQ(top("tmpD"), kPairTop);
    EXPECT_EQ(top("tmpT"), kDisplayPairTop);
    EXPECT_EQ(top("dlct"), kPairTop + app_editor::hideOffset);
    EXPECT_EQ(top("prm4"), kDisplayPairTop + app_editor::hideOffset);
    EXPECT_EQ(view("dlct")->getMouseableArea().top, kPairTop + app_editor::hideOffset);
    EXPECT_EQ(view("dlct")->getViewSize().left, 419);
    EXPECT_EQ(top("clk1"), kLampTop + app_editor::hideOffset);

    // The Dialect knob's place now belongs to the Note Length knob.
    CPoint knobCentre(444, 467);
    EXPECT_EQ(h.frame()->getViewAt(knobCentre), view("tmpD"));

    // Switching Tempo Sync off from the host swaps the pairs back at the next idle.
    h.effect().setParameter(kTempoSync, 0.0f);
    h.idleWithoutRefresh();
    EXPECT_EQ(top("dlct"), kPairTop);
    EXPECT_EQ(top("tmpD"), kPairTop + app_editor::hideOffset);
    EXPECT_EQ(h.frame()->getViewAt(knobCentre), view("dlct"));
}

TEST_F(EditorWindow, HidingTwiceOrShowingAShownViewChangesNothing)
{
    open();
    h.editor().hideView(fourCC("dlct"));
    h.idleWithoutRefresh();
    h.editor().hideView(fourCC("dlct"));
    h.idleWithoutRefresh();
    EXPECT_EQ(top("dlct"), kPairTop + app_editor::hideOffset);
    h.editor().showView(fourCC("dlct"));
    h.idleWithoutRefresh();
    h.editor().showView(fourCC("dlct"));
    h.idleWithoutRefresh();
    EXPECT_EQ(top("dlct"), kPairTop);
}

TEST_F(EditorWindow, LampFollowsTheHostTempoWhileTempoSyncIsOn)
{
    h.effect().setParameter(kTempoSync, 1.0f);
    open();
    h.host().setTempo(120.0);
    h.processBlock();
    h.idleWithoutRefresh();
    EXPECT_EQ(top("clk1"), kLampTop);
    h.host().setTempo(0.0);
    h.processBlock();
    h.idleWithoutRefresh();
    EXPECT_EQ(top("clk1"), kLampTop + app_editor::hideOffset);
}

TEST_F(EditorWindow, RequestsPendingAtCloseAreDroppedAndEveryOpenStartsWithTheLampDark)
{
    h.effect().setParameter(kTempoSync, 1.0f);
    open();
    h.host().setTempo(120.0);
    h.processBlock();  // lamp request recorded, not yet applied
    h.editor().close();
    EXPECT_FALSE(h.editor().isReady());
    EXPECT_EQ(h.editor().getViewCount(), 0);
    EXPECT_EQ(h.editor().findViewByTag(kTagLamp), nullptr);
    // After close: nothing is recorded, nothing crashes.
    h.effect().setParameter(kShiftPitch, 1.0f);
    h.editor().showView(kTagLamp);
    h.editor().setTempoSyncLayout(false);
    h.editor().idle();

    open();
    h.idleWithoutRefresh();
    EXPECT_EQ(top("clk1"), kLampTop + app_editor::hideOffset);
    EXPECT_EQ(top("tmpD"), kPairTop);  // the layout comes from the effect, not the stale request
    EXPECT_FLOAT_EQ(control(kShiftPitch)->getValue(), 1.0f);
}

TEST(EditorMeter, LevelIsLinearInDecibelsFromMinus24ToZero)
{
    struct Case {
        double peak;
        float level;
        float tolerance;
    };
    const Case cases[] = {
        {0.0, 0.0f, 0.0f},
        {0.5, 0.7491f, 0.0005f},       // -6.02 dB: 1 - 6.02 / 24
        {0.05, 0.0f, 0.0f},            // -26 dB is below the scale
        {1.0, 1.0f, 1e-6f},
        {0.25118864, 0.5f, 1e-5f},     // -12 dB, half way
        {std::nan(""), 0.0f, 0.0f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(app_editor::meterLevel(c.peak), c.level, c.tolerance) << "peak " << c.peak;
}

TEST_F(EditorWindow, MeterAndScopeRefreshOnlyAfterMoreThanSixMilliseconds)
{
    open();
    CControl* meter = dynamic_cast<CControl*>(view("redx"));
    struct Case {
        uint32_t last;
        uint32_t now;
        bool refreshes;
    };
    const Case cases[] = {
        {1000, 1006, false},
        {1000, 1007, true},
        {0xFFFFFFFDu, 2, false},  // 5 ms across the wrap of the 32-bit tick count
        {0xFFFFFFFDu, 4, true},   // 7 ms across the wrap
    };
    for (const Case& c : cases) {
        // Refresh at c.last first (from far enough away that it surely refreshes).
        h.setClock(c.last - 100);
        h.editor().idle();
        h.setClock(c.last);
        h.editor().idle();
        ASSERT_EQ(h.editor().getLastMeterTicks(), c.last);
        meter->setValue(0.6f);  // no audio ran: a refresh sets the meter to 0
        h.setClock(c.now);
        h.editor().idle();
        EXPECT_EQ(meter->getValue() == 0.0f, c.refreshes) << c.last << " -> " << c.now;
        EXPECT_EQ(h.editor().getLastMeterTicks(), c.refreshes ? c.now : c.last);
    }
}

TEST_F(EditorWindow, MeterShowsTheOutputPeak)
{
    open();
    // Enough blocks for the processed voice to come out behind the effect's latency.
    for (int block = 0; block < 40; ++block)
        h.processBlock(512);
    h.idleWithRefresh();
    CControl* meter = dynamic_cast<CControl*>(view("redx"));
    // A sine of amplitude 0.1 (-20 dB) through the default settings: the output peak
    // stays within a few dB of the input, well inside the meter's -24..0 dB scale.
    EXPECT_GT(meter->getValue(), 0.0f);
    EXPECT_LT(meter->getValue(), 0.5f);
}

TEST_F(EditorWindow, OpenCloseHundredTimes)
{
    for (int i = 0; i < 100; ++i) {
        ASSERT_TRUE(h.editor().open(nullptr));
        ASSERT_EQ(h.editor().getViewCount(), kEditorLayoutRecords);
        h.idleWithRefresh();
        h.editor().close();
        ASSERT_EQ(h.frame(), nullptr);
    }
    // Reopening without a close, as some hosts do, keeps one window.
    open();
    open();
    EXPECT_EQ(h.editor().getViewCount(), kEditorLayoutRecords);
}

// --- the builder with tables of its own --------------------------------------------

class Builder : public ::testing::Test {
protected:
    ~Builder() override { h.editor().close(); }
    bool build(const std::vector<parmDef>& records)
    {
        table = records;
        table.push_back({0, 0, 0, 0, 0, kNoViewTag, -1, 0, 0, nullptr});
        return h.editor().buildControls(table.data(), kBitmapBackground);
    }
    CView* at(int i) { return h.frame()->getView(i); }

    EditorHarness h;
    std::vector<parmDef> table;
};

TEST_F(Builder, EveryTypeCodeMakesItsView)
{
    const char* text = " ";
    ASSERT_TRUE(build({
        {10, 10, 60, 60, kTypeAutoAnimation, fourCC("auto"), 7, kBitmapKnobDialect, 0, text},
        {10, 10, 32, 26, kTypeKickButton, kNoViewTag, 5, kBitmapButtonBlue, 0, text},
        {10, 10, 32, 32, kTypeOnOffButton, kNoViewTag, 9, kBitmapButtonRed, 0, text},
        {10, 10, 39, 25, kTypeSmallParamDisplay, fourCC("disp"), -1, kBitmapDisplaySmall, 4, text},
        {10, 10, 40, 40, kTypePlainView, fourCC("none"), -1, 0, 0, text},
        {10, 10, 60, 30, kTypeLabel, fourCC("labl"), -1, kLeftText, kNormalFontBig, "Caption"},
        {10, 10, 60, 30, kTypeOutline, kNoViewTag, -1, 0, 0, text},
        {10, 10, 60, 60, kTypeTempoSyncPopup, fourCC("tmpo"), 11, kBitmapPopup, 0, text},
        {10, 10, 60, 60, kTypePlainView, fourCC("none"), -1, kBitmapClockLamp, 0, text},
    }));
    EXPECT_EQ(h.editor().getViewCount(), 9);
    auto* animation = dynamic_cast<CAutoAnimation*>(at(0));
    ASSERT_NE(animation, nullptr);
    EXPECT_EQ(animation->getTag(), 7);
    EXPECT_EQ(animation->getListener(), &h.editor());
    auto* kick = dynamic_cast<CKickButton*>(at(1));
    ASSERT_NE(kick, nullptr);
    EXPECT_EQ(kick->getTag(), 5);
    auto* onOff = dynamic_cast<COnOffButton*>(at(2));
    ASSERT_NE(onOff, nullptr);
    EXPECT_EQ(dynamic_cast<CMyOnOffButton*>(at(2)), nullptr);  // the stock button
    EXPECT_EQ(onOff->getTag(), 9);

    auto* display = dynamic_cast<CParamDisplay*>(at(3));
    ASSERT_NE(display, nullptr);
    EXPECT_EQ(display->getFont(), kNormalFont);  // type 13: font 3 after font 4
    EXPECT_EQ(display->getListener(), nullptr);
    char textBuffer[kParamDisplayTextSize] = {};
    display->getText(0.0f, textBuffer);
    EXPECT_STREQ(textBuffer, " 0.0");  // Volume's text, whatever the display's value

    EXPECT_EQ(at(4)->getBackground(), nullptr);  // type 1 without bitmap
    EXPECT_NE(at(8)->getBackground(), nullptr);
    EXPECT_EQ(h.editor().findViewByTag(fourCC("none")), at(4));  // duplicate tag: the earlier

    auto* label = dynamic_cast<SimpleLabel*>(at(5));
    ASSERT_NE(label, nullptr);
    EXPECT_STREQ(label->getText(), "Caption");
    EXPECT_EQ(label->getHoriAlign(), kLeftText);
    EXPECT_EQ(label->getFont(), kNormalFontBig);
    EXPECT_EQ(label->getFontColor(), kBlackCColor);
    EXPECT_EQ(label->getBackColor(), kGreyCColor);
    EXPECT_NE(dynamic_cast<OutlineView*>(at(6)), nullptr);
    auto* notes = dynamic_cast<TempoSyncPopupView*>(at(7));
    ASSERT_NE(notes, nullptr);
    EXPECT_EQ(notes->getCurrent(), 2);  // Note Length default "2/4"
    EXPECT_EQ(notes->getStyle() & kPopupStyle, kPopupStyle);
}

TEST_F(Builder, SliderHandleOffsetsHalveTowardZero)
{
    // Odd, negative size differences: a handle larger than its track. Halving toward
    // zero gives -10 and -14 where rounding down would give -11 and -15.
    ASSERT_TRUE(build({
        // vertical: track 3014 is 29 wide, handle 2500 is 50 wide -> (29 - 50) / 2 = -10
        {100, 100, 130, 300, kTypeVerticalSlider, kNoViewTag, kVolume, kBitmapDisplaySmall, kBitmapKnobDialect, " "},
        // horizontal: track 3014 is 15 high, handle 3000 is 44 high -> (15 - 44) / 2 = -14
        {100, 100, 300, 120, kTypeHorizontalSlider, kNoViewTag, kThroatWidth, kBitmapDisplaySmall, kBitmapButtonBlue, " "},
        // the table's own slider: track and handle both 30 wide
        {77, 205, 107, 374, kTypeVerticalSlider, kNoViewTag, kVolume, kBitmapSliderTrack, kBitmapSliderHandle, " "},
    }));
    auto* vertical = dynamic_cast<CVerticalSlider*>(at(0));
    auto* horizontal = dynamic_cast<CHorizontalSlider*>(at(1));
    auto* volume = dynamic_cast<CVerticalSlider*>(at(2));
    ASSERT_TRUE(vertical && horizontal && volume);
    EXPECT_EQ(vertical->getOffsetHandle(), CPoint(-10, 0));
    EXPECT_EQ(vertical->getRangeHandle(), 200);
    EXPECT_EQ(vertical->getStyle() & (kBottom | kTop), kBottom);
    EXPECT_FALSE(vertical->getFreeClick());
    EXPECT_EQ(horizontal->getOffsetHandle(), CPoint(0, -14));
    EXPECT_EQ(horizontal->getRangeHandle(), 200);
    EXPECT_EQ(horizontal->getStyle() & (kLeft | kRight), kLeft);
    EXPECT_FLOAT_EQ(horizontal->getValue(), h.effect().getParameter(kThroatWidth));
    EXPECT_EQ(volume->getOffsetHandle(), CPoint(0, 0));
    EXPECT_EQ(volume->getRangeHandle(), 169);
}

TEST_F(Builder, MeterTakesParameterValueAtBuildTime)
{
    h.effect().setParameter(kVocalRange, 0.5f);
    ASSERT_TRUE(build({{465, 217, 493, 377, kTypeVuMeter, kTagMeter, kVocalRange, kBitmapMeterUnlit, kBitmapMeterLit, " "}}));
    auto* meter = dynamic_cast<CVuMeter*>(at(0));
    ASSERT_NE(meter, nullptr);
    EXPECT_EQ(meter->getNbLed(), 14);
    EXPECT_FLOAT_EQ(meter->getDecreaseStepValue(), 1.1f);
    EXPECT_FLOAT_EQ(meter->getValue(), 0.5f);
    EXPECT_FLOAT_EQ(meter->getDefaultValue(), 0.25f);
}

TEST_F(Builder, TableEndsAtTheFirstNullText)
{
    table = {{10, 10, 20, 20, kTypePlainView, kNoViewTag, -1, 0, 0, nullptr},
             {10, 10, 20, 20, kTypePlainView, kNoViewTag, -1, 0, 0, " "},
             {0, 0, 0, 0, 0, kNoViewTag, -1, 0, 0, nullptr}};
    ASSERT_TRUE(h.editor().buildControls(table.data(), kBitmapBackground));
    EXPECT_EQ(h.editor().getViewCount(), 0);
    ASSERT_NE(h.frame(), nullptr);
    EXPECT_EQ(h.frame()->getNbViews(), 0);
    EXPECT_NE(h.frame()->getBackground(), nullptr);
}

TEST_F(Builder, ErrorsStopTheBuild)
{
    // A type nobody creates.
    EXPECT_FALSE(build({{10, 10, 20, 20, kTypePlainView, kNoViewTag, -1, 0, 0, " "},
                        {10, 10, 20, 20, 55, kNoViewTag, -1, 0, 0, " "},
                        {10, 10, 20, 20, kTypePlainView, kNoViewTag, -1, 0, 0, " "}}));
    EXPECT_EQ(h.editor().getViewCount(), 1);
    h.editor().close();

    // 199 views fit; the 200th fills the registry.
    std::vector<parmDef> many(199, parmDef{10, 10, 20, 20, kTypePlainView, kNoViewTag, -1, 0, 0, " "});
    EXPECT_TRUE(build(many));
    EXPECT_EQ(h.editor().getViewCount(), 199);
    h.editor().close();
    many.push_back(many.back());
    EXPECT_FALSE(build(many));
    EXPECT_EQ(h.editor().getViewCount(), 200);
    h.editor().close();

    // A background that does not exist.
    table = {{0, 0, 0, 0, 0, kNoViewTag, -1, 0, 0, nullptr}};
    EXPECT_FALSE(h.editor().buildControls(table.data(), 1234));
    EXPECT_EQ(h.frame(), nullptr);
}

}  // namespace
