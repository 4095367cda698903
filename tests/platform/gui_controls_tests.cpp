#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/platform/gui_test_support.h"

using namespace VSTGUI;
using namespace guitest;

namespace {

struct ControlsFixture : ::testing::Test {
    EventLog log;
    RecordingEditor editor{log};
    RecordingListener listener{log};
    CFrame* frame = nullptr;

    void SetUp() override
    {
        frame = new CFrame(CRect(0, 0, 300, 300), nullptr, &editor);
        editor.setFrame(frame);  // the editor deletes it
    }

    CMouseEventResult down(CCoord x, CCoord y, CButtonState b = kLButton)
    {
        CPoint p(x, y);
        return frame->onMouseDown(p, b);
    }
    void move(CCoord x, CCoord y, CButtonState b = kLButton)
    {
        CPoint p(x, y);
        frame->onMouseMoved(p, b);
    }
    void up(CCoord x, CCoord y, CButtonState b = 0)
    {
        CPoint p(x, y);
        frame->onMouseUp(p, b);
    }
};

// A strip of `frames` images of 20 x 20; image k is filled with red = 20 k.
CBitmap* knobStrip(int frames)
{
    auto bytes = makeBmp(20, 20 * frames, 24, false, true,
                         [](int, int y) { return CColor{static_cast<uint8_t>(20 * (y / 20)), 0, 0, 255}; });
    return new CBitmap(bytes.data(), bytes.size());
}

TEST_F(ControlsFixture, LinearKnobDragIsProportionalAndBracketedByEdits)
{
    editor.setKnobMode(VSTGUI::kLinearMode);
    CBitmap* strip = knobStrip(10);
    CAnimKnob* knob = new CAnimKnob(CRect(100, 100, 120, 120), &listener, 7, strip, CPoint(0, 0));
    strip->forget();
    frame->addView(knob);
    knob->setValue(0.25f);

    EXPECT_EQ(down(110, 110), kMouseEventHandled);
    move(110, 60);   // 50 px up of 200 for the range: +0.25
    EXPECT_NEAR(knob->getValue(), 0.5f, 1e-5);
    move(110, 80);   // 20 px down: -0.1
    EXPECT_NEAR(knob->getValue(), 0.4f, 1e-5);
    move(110, 30, kLButton | kShift);  // 50 px up, ten times finer: +0.025
    EXPECT_NEAR(knob->getValue(), 0.425f, 1e-5);
    move(110, -400);  // far beyond the top: held at 1
    EXPECT_EQ(knob->getValue(), 1.0f);
    up(110, -400);
    EXPECT_EQ(log.joined(), "begin 7, changed 7, changed 7, changed 7, changed 7, end 7");
    EXPECT_EQ(listener.contextSeen, frame->getDrawContext());

    // After the release moves reach nobody.
    move(110, 300);
    EXPECT_EQ(knob->getValue(), 1.0f);
}

// A listener that keeps a parameter in tenths and writes the step back at once, as
// the editor does with the effect's stored value.
class SteppingListener : public CControlListener {
public:
    void valueChanged(CDrawContext*, CControl* control) override
    {
        control->setValue(std::round(control->getValue() * 10.0f) / 10.0f);
    }
};

TEST_F(ControlsFixture, SlowDragOfASteppedKnobGoesFromStepToStep)
{
    // 100 one-pixel moves up in linear mode are half the 200-pixel range: 0 -> 0.5. Each
    // move alone is 0.005, far below half a step, so a knob that added the move to the
    // written-back value would never leave 0.
    editor.setKnobMode(VSTGUI::kLinearMode);
    SteppingListener stepping;
    CAnimKnob* knob = new CAnimKnob(CRect(100, 100, 120, 120), &stepping, 7, nullptr);
    frame->addView(knob);
    knob->setValue(0.0f);
    down(110, 110);
    std::vector<float> shown;
    for (int y = 109; y >= 10; --y) {
        move(110, y);
        shown.push_back(knob->getValue());
    }
    up(110, 10);
    EXPECT_FLOAT_EQ(knob->getValue(), 0.5f);
    // Between the moves it shows the steps only, each reached half a step (10 px)
    // before its value: 9 px (0.045) still 0, 11 px (0.055) 0.1, 35 px (0.175) 0.2.
    EXPECT_FLOAT_EQ(shown[8], 0.0f);
    EXPECT_FLOAT_EQ(shown[10], 0.1f);
    EXPECT_FLOAT_EQ(shown[34], 0.2f);
}

TEST_F(ControlsFixture, KnobShowsTheFrameOfItsValue)
{
    CBitmap* strip = knobStrip(10);
    CAnimKnob* knob = new CAnimKnob(CRect(10, 10, 30, 30), &listener, 1, strip);
    strip->forget();
    frame->addView(knob);
    struct Case {
        float value;
        int frame;  // round(value x 9)
    } cases[] = {{0.0f, 0}, {0.5f, 5}, {0.55f, 5}, {0.6f, 5}, {0.95f, 9}, {1.0f, 9}};
    for (const Case& c : cases) {
        knob->setValue(c.value);
        frame->idle();
        EXPECT_EQ(frame->getCanvas().getPixel(20, 20).red, 20 * c.frame) << c.value;
        EXPECT_EQ(knob->frameForValue(c.value), c.frame);
    }
}

TEST_F(ControlsFixture, CtrlClickOrDoubleClickReturnsToTheDefaultAndOtherModifiersDoNot)
{
    editor.setKnobMode(VSTGUI::kLinearMode);
    CAnimKnob* knob = new CAnimKnob(CRect(0, 0, 20, 20), &listener, 3, nullptr);
    CBitmap* handle = solidBitmap(10, 10, kWhiteCColor);
    CVerticalSlider* slider =
        new CVerticalSlider(CRect(50, 0, 60, 110), &listener, 4, CPoint(0, 0), 110, handle, nullptr);
    handle->forget();
    frame->addView(knob);
    frame->addView(slider);
    // The second press of a double click carries kDoubleClick; the first was an
    // ordinary press and release.
    for (CButtonState gesture : {kLButton | kControl, kLButton | kDoubleClick}) {
        SCOPED_TRACE(gesture);
        for (CControl* c : {static_cast<CControl*>(knob), static_cast<CControl*>(slider)}) {
            c->setDefaultValue(0.3f);
            c->setValue(0.9f);
        }
        log.events.clear();
        down(10, 10, gesture);
        EXPECT_FLOAT_EQ(knob->getValue(), 0.3f);
        EXPECT_EQ(log.joined(), "begin 3, changed 3, end 3");
        EXPECT_EQ(frame->getMouseCaptureView(), nullptr);  // no drag follows
        up(10, 10);

        log.events.clear();
        down(55, 50, gesture);   // on the track, away from the handle
        EXPECT_FLOAT_EQ(slider->getValue(), 0.3f);
        EXPECT_EQ(log.joined(), "begin 4, changed 4, end 4");
        up(55, 50);
    }

    // Ctrl with Shift, or a double click with Shift, is not the default click: the knob
    // starts a (fine) drag instead.
    for (CButtonState gesture : {kLButton | kControl | kShift, kLButton | kDoubleClick | kShift}) {
        SCOPED_TRACE(gesture);
        log.events.clear();
        knob->setValue(0.9f);
        down(10, 10, gesture);
        EXPECT_FLOAT_EQ(knob->getValue(), 0.9f);
        up(10, 10);
        EXPECT_EQ(log.joined(), "begin 3, end 3");
    }
}

TEST_F(ControlsFixture, KnobDragsLinearlyUntilTheEditorAsksOtherwiseAndAPressNeverJumpsIt)
{
    // No setKnobMode, as in a host that never sends it: linear. Presses at the knob's
    // edges (where a circular knob would jump to the angle) leave the value alone; up
    // and right raise it, down and left lower it, 200 pixels for the whole range.
    struct Case {
        const char* name;
        CPoint press;
        CPoint to;
        float expected;  // from 0.5
    } cases[] = {
        {"press at the left edge", {100, 120}, {100, 120}, 0.5f},
        {"press at the bottom right", {139, 139}, {139, 139}, 0.5f},
        {"40 px up", {120, 120}, {120, 80}, 0.7f},
        {"40 px down", {120, 120}, {120, 160}, 0.3f},
        {"40 px right", {120, 120}, {160, 120}, 0.7f},
        {"40 px left", {120, 120}, {80, 120}, 0.3f},
        {"up and left cancel", {120, 120}, {100, 100}, 0.5f},
    };
    CAnimKnob* knob = new CAnimKnob(CRect(100, 100, 140, 140), &listener, 2, nullptr);
    frame->addView(knob);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        knob->setValue(0.5f);
        down(c.press.h, c.press.v);
        EXPECT_FLOAT_EQ(knob->getValue(), 0.5f) << "the press moved the knob";
        move(c.to.h, c.to.v);
        up(c.to.h, c.to.v);
        EXPECT_NEAR(knob->getValue(), c.expected, 1e-5);
    }

    // A frame without an editor drags linearly too.
    CFrame bare(CRect(0, 0, 100, 100), nullptr, nullptr);
    EXPECT_EQ(bare.getKnobMode(), VSTGUI::kLinearMode);
}

TEST_F(ControlsFixture, CircularKnobFollowsTheAngle)
{
    // Asked for: the 270-degree arc from -135 (value 0) to +135 degrees (value 1).
    editor.setKnobMode(VSTGUI::kCircularMode);
    CAnimKnob* knob = new CAnimKnob(CRect(0, 0, 40, 40), &listener, 2, nullptr);
    frame->addView(knob);
    down(20, 0);  // straight up: the middle of the arc
    EXPECT_NEAR(knob->getValue(), 0.5f, 0.02f);
    move(40, 20);  // right: +90 degrees = (90 + 135) / 270
    EXPECT_NEAR(knob->getValue(), 225.0f / 270.0f, 0.02f);
    move(21, 40);  // into the gap at the bottom, right side: held at 1
    EXPECT_EQ(knob->getValue(), 1.0f);
    up(21, 40);
}

// A listener that keeps the value in steps of 1/20 and writes it back at once, as
// the editor does for a parameter whose own steps are coarser than a wheel notch.
class TwentiethsListener : public RecordingListener {
public:
    using RecordingListener::RecordingListener;
    void valueChanged(CDrawContext* context, CControl* control) override
    {
        RecordingListener::valueChanged(context, control);
        control->setValue(std::round(control->getValue() * 20.0f) / 20.0f);
    }
};

TEST_F(ControlsFixture, WheelMovesOneStepOrOnePercentPerNotchAsOneGestureEach)
{
    CAnimKnob* knob = new CAnimKnob(CRect(0, 0, 40, 40), &listener, 4, nullptr);
    frame->addView(knob);
    const CPoint over(20, 20);
    struct Case {
        const char* name;
        int32_t steps;
        float start;
        float notches;
        CButtonState buttons;
        float expected;
    } cases[] = {
        {"continuous: 1 % up", 0, 0.5f, 1.0f, 0, 0.51f},
        {"continuous: 3 % down", 0, 0.5f, -3.0f, 0, 0.47f},
        {"continuous, Shift: 0.1 %", 0, 0.5f, 1.0f, kShift, 0.501f},
        {"continuous: held at the top", 0, 0.995f, 1.0f, 0, 1.0f},
        // 48 steps (-24..+24 semitones): one semitone a notch, Shift or not.
        {"stepped: one step up", 48, 0.5f, 1.0f, 0, 25.0f / 48.0f},
        {"stepped: one step down with Shift", 48, 0.5f, -1.0f, kShift, 23.0f / 48.0f},
        {"stepped: from between steps, from the nearest", 48, 0.51f, 1.0f, 0, 25.0f / 48.0f},
        {"stepped: two notches at once", 14, 0.0f, 2.0f, 0, 2.0f / 14.0f},
        {"stepped: held at the bottom", 24, 0.0f, -1.0f, 0, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        knob->setStepCount(c.steps);
        knob->setValue(c.start);
        log.events.clear();
        EXPECT_TRUE(frame->onWheel(over, c.notches, c.buttons));
        EXPECT_NEAR(knob->getValue(), c.expected, 1e-6);
        const bool moved = c.expected != c.start;
        EXPECT_EQ(log.joined(), moved ? "begin 4, changed 4, end 4" : "") << "one gesture a notch, none at an end";
    }

    // A fine wheel's fractions of a notch add up to whole steps.
    knob->setStepCount(48);
    knob->setValue(0.5f);
    for (int i = 0; i < 3; ++i)
        frame->onWheel(over, 0.25f, 0);
    EXPECT_FLOAT_EQ(knob->getValue(), 0.5f);
    frame->onWheel(over, 0.25f, 0);
    EXPECT_FLOAT_EQ(knob->getValue(), 25.0f / 48.0f);
}

TEST_F(ControlsFixture, WheelGoesOnThroughAValueThatTheListenerRoundsBack)
{
    // Each 1 % notch alone is rounded back to the nearest twentieth; the notches must
    // still add up (0.5 + 3 % rounds to the next one) instead of holding the knob at 0.5.
    TwentiethsListener rounding(log);
    CAnimKnob* knob = new CAnimKnob(CRect(0, 0, 40, 40), &rounding, 4, nullptr);
    frame->addView(knob);
    knob->setValue(0.5f);
    for (int i = 0; i < 2; ++i)
        frame->onWheel(CPoint(20, 20), 1.0f, 0);
    EXPECT_FLOAT_EQ(knob->getValue(), 0.5f);
    frame->onWheel(CPoint(20, 20), 1.0f, 0);
    EXPECT_FLOAT_EQ(knob->getValue(), 0.55f);

    // Once something else set the value, the wheel starts from there again (from the
    // last aim, 0.53, it would reach 0.55 once more).
    knob->setValue(0.2f);
    frame->onWheel(CPoint(20, 20), 1.0f, 0);
    EXPECT_FLOAT_EQ(knob->getValue(), 0.2f);
}

TEST_F(ControlsFixture, WheelOverAControlWithoutListenerIsNotTakenAndReachesNoHost)
{
    // A value display carries tag 0 and no listener: a gesture from it would reach the
    // host as an edit of parameter 0.
    CParamDisplay* display = new CParamDisplay(CRect(0, 0, 40, 20));
    frame->addView(display);
    display->setValue(0.5f);
    EXPECT_FALSE(frame->onWheel(CPoint(10, 10), 1.0f, 0));
    EXPECT_FLOAT_EQ(display->getValue(), 0.5f);
    EXPECT_EQ(log.joined(), "");
}

struct SliderCase {
    const char* name;
    bool vertical;
    int32_t style;
    float value;
    CCoord expectedLead;  // handle's leading edge from the track start, pixels
};

class SliderGeometry : public ::testing::TestWithParam<SliderCase> {};

TEST_P(SliderGeometry, HandlePositionFollowsValueOffsetAndRange)
{
    const SliderCase& c = GetParam();
    // The editor's volume slider: track 30 x 169, handle 30 x 43, range 169: travel 126.
    CBitmap* handle = c.vertical ? solidBitmap(30, 43, kWhiteCColor) : solidBitmap(43, 30, kWhiteCColor);
    CSlider* slider;
    if (c.vertical)
        slider = new CVerticalSlider(CRect(77, 205, 107, 374), nullptr, 0, CPoint(0, 0), 169, handle, nullptr,
                                     CPoint(0, 0), c.style);
    else
        slider = new CHorizontalSlider(CRect(10, 20, 189, 50), nullptr, 0, CPoint(5, 0), 169, handle, nullptr,
                                       CPoint(0, 0), c.style);
    handle->forget();
    EXPECT_EQ(slider->travel(), 126);
    CRect r = slider->handleRectForValue(c.value);
    if (c.vertical) {
        EXPECT_EQ(r.top, 205 + c.expectedLead);
        EXPECT_EQ(r.left, 77);
        EXPECT_EQ(r.height(), 43);
    } else {
        EXPECT_EQ(r.left, 10 + 5 + c.expectedLead);
        EXPECT_EQ(r.top, 20);
    }
    slider->forget();
}

INSTANTIATE_TEST_SUITE_P(Styles, SliderGeometry,
                         ::testing::Values(SliderCase{"bottom_zero", true, kBottom, 0.0f, 126},
                                           SliderCase{"bottom_full", true, kBottom, 1.0f, 0},
                                           SliderCase{"bottom_half", true, kBottom, 0.5f, 63},
                                           SliderCase{"top_quarter", true, kTop, 0.25f, 32},  // 31.5 rounds up
                                           SliderCase{"left_zero", false, kLeft, 0.0f, 0},
                                           SliderCase{"left_full", false, kLeft, 1.0f, 126},
                                           SliderCase{"right_quarter", false, kRight, 0.25f, 95}),  // 94.5
                         [](const ::testing::TestParamInfo<SliderCase>& p) { return std::string(p.param.name); });

TEST_F(ControlsFixture, SliderDragsFromTheGrabPointAndFreeClickDecidesTheTrack)
{
    CBitmap* handle = solidBitmap(30, 43, kWhiteCColor);
    CVerticalSlider* slider =
        new CVerticalSlider(CRect(0, 0, 30, 169), &listener, 4, CPoint(0, 0), 169, handle, nullptr);
    handle->forget();
    frame->addView(slider);
    slider->setFreeClick(false);
    slider->setValue(0.0f);  // handle at 126..169

    // Off the handle with free click off: ignored.
    EXPECT_EQ(down(15, 20), kMouseEventNotHandled);
    EXPECT_TRUE(log.events.empty());

    // On the handle: no jump at the press, then 63 px up = half the travel.
    EXPECT_EQ(down(15, 150), kMouseEventHandled);
    EXPECT_EQ(slider->getValue(), 0.0f);
    move(15, 87);
    EXPECT_NEAR(slider->getValue(), 0.5f, 1e-5);
    move(15, 87 - 630, kLButton | kShift);  // 630 px with Shift = 63 px
    EXPECT_NEAR(slider->getValue(), 1.0f, 1e-5);
    up(15, 0);
    EXPECT_EQ(log.joined(), "begin 4, changed 4, changed 4, end 4");

    // Free click on: the handle centres under the pointer at the press.
    slider->setFreeClick(true);
    log.events.clear();
    down(15, 84);  // centre 84 - 21.5 = 62.5 from the top: value 1 - 62.5 / 126
    EXPECT_NEAR(slider->getValue(), 1.0f - 62.5f / 126.0f, 1e-5);
    up(15, 84);
    EXPECT_EQ(log.joined(), "begin 4, changed 4, end 4");
}

TEST_F(ControlsFixture, OnOffButtonSwitchesAtPressAndShowsItsHalf)
{
    // Off image black-ish at the top, on image white below.
    auto bytes = makeBmp(10, 20, 24, false, true,
                         [](int, int y) { return y < 10 ? CColor{1, 2, 3, 255} : kWhiteCColor; });
    CBitmap* bitmap = new CBitmap(bytes.data(), bytes.size());
    COnOffButton* button = new COnOffButton(CRect(40, 40, 50, 50), &listener, 9, bitmap);
    bitmap->forget();
    frame->addView(button);
    frame->idle();
    EXPECT_EQ(frame->getCanvas().getPixel(45, 45), (CColor{1, 2, 3, 255}));

    EXPECT_EQ(down(45, 45), kMouseDownEventHandledButDontNeedMovedOrUpEvents);
    EXPECT_EQ(button->getValue(), 1.0f);
    EXPECT_EQ(log.joined(), "begin 9, changed 9, end 9");
    up(45, 45);
    frame->idle();
    EXPECT_EQ(frame->getCanvas().getPixel(45, 45), kWhiteCColor);
    down(45, 45);
    EXPECT_EQ(button->getValue(), 0.0f);
}

TEST_F(ControlsFixture, KickButtonIsOnOnlyWhilePressedOverIt)
{
    CKickButton* kick = new CKickButton(CRect(0, 0, 10, 10), &listener, 5, 10, nullptr);
    frame->addView(kick);
    down(5, 5);
    EXPECT_EQ(kick->getValue(), 1.0f);
    move(50, 50);
    EXPECT_EQ(kick->getValue(), 0.0f);
    move(5, 5);
    EXPECT_EQ(kick->getValue(), 1.0f);
    up(5, 5);
    EXPECT_EQ(kick->getValue(), 0.0f);
    EXPECT_EQ(log.joined(), "begin 5, changed 5, changed 5, changed 5, changed 5, end 5");
}

TEST_F(ControlsFixture, VuMeterLightsWholeLedsFromTheBottomAndFallsByItsStep)
{
    // 14 LEDs of 10 px: on bitmap green, off bitmap dark grey.
    CBitmap* on = solidBitmap(20, 140, CColor{0, 255, 0, 255});
    CBitmap* off = solidBitmap(20, 140, CColor{40, 40, 40, 255});
    CVuMeter* meter = new CVuMeter(CRect(100, 100, 120, 240), on, off, 14, kVertical);
    on->forget();
    off->forget();
    frame->addView(meter);
    auto litRows = [&]() {
        int rows = 0;
        for (CCoord y = 100; y < 240; ++y)
            rows += frame->getCanvas().getPixel(110, y).green == 255 ? 1 : 0;
        return rows;
    };
    struct Case {
        float value;
        int leds;  // round(value x 14)
    } cases[] = {{0.0f, 0}, {1.0f / 14, 1}, {0.5f, 7}, {0.96f, 13}, {1.0f, 14}};
    meter->setDecreaseStepValue(1.1f);  // falls at once, as the editor sets it
    for (const Case& c : cases) {
        meter->setValue(c.value);
        frame->idle();
        EXPECT_EQ(meter->litLeds(), c.leds) << c.value;
        EXPECT_EQ(litRows(), 10 * c.leds) << c.value;
        // Lit from the bottom: the bottom row is lit whenever any LED is.
        EXPECT_EQ(frame->getCanvas().getPixel(110, 239).green == 255, c.leds > 0);
    }

    meter->setDecreaseStepValue(0.25f);
    meter->setValue(1.0f);
    frame->idle();
    meter->setValue(0.1f);
    frame->idle();
    EXPECT_FLOAT_EQ(meter->getShownValue(), 0.75f);
    frame->idle();
    frame->idle();
    frame->idle();
    EXPECT_FLOAT_EQ(meter->getShownValue(), 0.1f);  // never below the value
    EXPECT_EQ(litRows(), 10);
}

class RecordingMenu : public COptionMenu {
public:
    RecordingMenu(const CRect& r, CControlListener* l, int32_t style, EventLog& log)
        : COptionMenu(r, l, 1, nullptr, nullptr, style), log(log)
    {
        for (const char* e : {"     soprano", "     alto/tenor", "     baritone/bass", "     instrument"})
            addEntry(e);
    }
    void setValue(float v) override
    {
        log.add(std::string(isChoosingEntry() ? "pick " : "set ") + std::to_string(static_cast<int>(v)));
        COptionMenu::setValue(v);
    }
    EventLog& log;
};

TEST_F(ControlsFixture, OptionMenuOpensAnOverlayAndAChoiceSetsTheIndexThenTellsTheListener)
{
    RecordingMenu* menu = new RecordingMenu(CRect(27, 107, 132, 126), &listener, kPopupStyle, log);
    frame->addView(menu);
    CView* above = new CView(CRect(27, 130, 200, 200));  // added later, so drawn over the menu
    frame->addView(above);
    frame->idle();

    down(60, 115);
    ASSERT_NE(frame->getModalView(), nullptr);
    CRect list = frame->getModalView()->getViewSize();
    EXPECT_EQ(list.top, 107);  // pop-up style: at the control's top edge
    EXPECT_EQ(list.left, 27);
    EXPECT_EQ(list.height(), 4 * menu->entryHeight() + 2);
    up(60, 115);  // releasing where it opened keeps it open
    ASSERT_NE(frame->getModalView(), nullptr);

    // The overlay is drawn over the later view.
    frame->idle();
    CPoint inside(list.left + 2, list.bottom - 3);
    ASSERT_TRUE(above->getViewSize().pointInside(inside));
    EXPECT_EQ(frame->getCanvas().getPixel(inside.h, inside.v), (CColor{236, 236, 236, 255}));

    // Entry 3 ("instrument"): its row's middle.
    log.events.clear();
    CCoord rowMiddle = list.top + 1 + 3 * menu->entryHeight() + menu->entryHeight() / 2;
    down(60, rowMiddle);
    EXPECT_EQ(log.joined(), "begin 1, pick 3, changed 1, end 1");
    EXPECT_EQ(menu->getCurrent(), 3);
    EXPECT_FLOAT_EQ(listener.lastValue, 3.0f);
    EXPECT_EQ(frame->getModalView(), nullptr);
    up(60, rowMiddle);
    frame->idle();
    EXPECT_NE(frame->getCanvas().getPixel(inside.h, inside.v), (CColor{236, 236, 236, 255}));

    // A press outside closes without a choice; values outside the entries change nothing.
    log.events.clear();
    down(60, 115);
    down(290, 290);
    EXPECT_EQ(frame->getModalView(), nullptr);
    EXPECT_EQ(log.joined(), "");
    menu->setValue(20.0f);
    menu->setValue(-1.0f);
    EXPECT_EQ(menu->getCurrent(), 3);
}

TEST_F(ControlsFixture, WheelOverAClosedMenuChoosesTheNeighbouringEntry)
{
    // The menu's value is an entry index, not 0..1: a notch is one entry, as a choice.
    RecordingMenu* menu = new RecordingMenu(CRect(10, 10, 110, 29), &listener, 0, log);
    frame->addView(menu);
    const CPoint over(20, 20);
    menu->setCurrent(1);
    log.events.clear();
    EXPECT_TRUE(frame->onWheel(over, 1.0f, 0));
    EXPECT_EQ(menu->getCurrent(), 2);
    EXPECT_EQ(log.joined(), "begin 1, pick 2, changed 1, end 1");
    frame->onWheel(over, 5.0f, 0);
    EXPECT_EQ(menu->getCurrent(), 3) << "held at the last entry";
    log.events.clear();
    frame->onWheel(over, 1.0f, 0);
    EXPECT_EQ(log.joined(), "") << "no gesture at the end";
    frame->onWheel(over, -3.0f, 0);
    EXPECT_EQ(menu->getCurrent(), 0);
}

// Runs the frame's idle from inside valueChanged, as an editor that refreshes at once does.
class IdlingListener : public CControlListener {
public:
    explicit IdlingListener(CFrame*& frame) : frame(frame) {}
    void valueChanged(CDrawContext*, CControl*) override
    {
        frame->idle();
        ++changes;
    }
    CFrame*& frame;
    int changes = 0;
};

TEST_F(ControlsFixture, IdleInsideAChoiceKeepsTheClosingListAliveUntilTheEventEnds)
{
    IdlingListener idling(frame);
    RecordingMenu* menu = new RecordingMenu(CRect(10, 10, 110, 29), &idling, 0, log);
    frame->addView(menu);
    down(20, 20);
    ASSERT_NE(frame->getModalView(), nullptr);
    CRect list = frame->getModalView()->getViewSize();
    down(20, list.top + 1 + 2 * menu->entryHeight() + 2);  // entry 2; the sanitizer build catches a use after free
    EXPECT_EQ(idling.changes, 1);
    EXPECT_EQ(menu->getCurrent(), 2);
    EXPECT_FALSE(menu->isListOpen());
    frame->idle();
}

TEST_F(ControlsFixture, KeysInAnOpenListStartFromTheCurrentEntry)
{
    // The list opens over the menu (pop-up style): the press lies on entry 0, while the
    // menu shows entry 1. Down goes to entry 2; from the entry under the press it
    // would land on entry 1 and choose the value already shown.
    RecordingMenu* menu = new RecordingMenu(CRect(27, 107, 132, 126), &listener, kPopupStyle, log);
    frame->addView(menu);
    const auto key = [&](int32_t virt) {
        CKeyCode code;
        code.virt = virt;
        return frame->onKeyDown(code);
    };
    struct Case {
        const char* name;
        int32_t current;
        std::vector<int32_t> keys;
        int32_t chosen;
    } cases[] = {
        {"Down from the current entry", 1, {kKeyDown, kKeyReturn}, 2},
        {"Up from the current entry", 1, {kKeyUp, kKeyReturn}, 0},
        {"Return alone keeps it", 2, {kKeyReturn}, 2},
        {"Down held at the last", 3, {kKeyDown, kKeyDown, kKeyReturn}, 3},
        {"Up held at the first", 0, {kKeyUp, kKeyReturn}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        menu->setCurrent(c.current);
        down(60, 115);
        up(60, 115);
        move(60, 115, 0);   // the position repeated, as Windows does after a release
        ASSERT_TRUE(menu->isListOpen());
        for (int32_t k : c.keys)
            EXPECT_TRUE(key(k));
        EXPECT_FALSE(menu->isListOpen());
        EXPECT_EQ(menu->getCurrent(), c.chosen);
    }
    // Escape after moving closes without a choice.
    menu->setCurrent(1);
    log.events.clear();
    down(60, 115);
    up(60, 115);
    key(kKeyDown);
    key(kKeyEscape);
    EXPECT_FALSE(menu->isListOpen());
    EXPECT_EQ(menu->getCurrent(), 1);
    EXPECT_EQ(log.joined(), "");
}

TEST_F(ControlsFixture, ADoubleClickOnAMenuOpensItWithoutAChoice)
{
    RecordingMenu* menu = new RecordingMenu(CRect(27, 107, 132, 126), &listener, kPopupStyle, log);
    frame->addView(menu);
    menu->setCurrent(1);
    // Over the menu lies the list's first entry: the double click's second press and
    // release there choose nothing, and the list stays open for a choice.
    down(60, 115);
    up(60, 115);
    down(60, 115, kLButton | kDoubleClick);
    up(60, 115);
    EXPECT_TRUE(menu->isListOpen());
    EXPECT_EQ(menu->getCurrent(), 1);
    EXPECT_EQ(log.joined(), "");
    // Once the pointer moved, a quick second click is a choice.
    const CCoord row3 = menu->listRect().top + 1 + 3 * menu->entryHeight() + menu->entryHeight() / 2;
    move(60, row3, 0);
    down(60, row3, kLButton | kDoubleClick);
    EXPECT_FALSE(menu->isListOpen());
    EXPECT_EQ(menu->getCurrent(), 3);
}

TEST_F(ControlsFixture, OptionMenuListStaysInsideTheFrameAndDragSelects)
{
    RecordingMenu* menu = new RecordingMenu(CRect(250, 280, 300, 299), &listener, 0, log);
    frame->addView(menu);
    down(260, 290);
    ASSERT_NE(frame->getModalView(), nullptr);
    CRect list = frame->getModalView()->getViewSize();
    EXPECT_LE(list.bottom, 300);
    EXPECT_LE(list.right, 300);
    EXPECT_GE(list.top, 0);

    // Press, drag onto entry 1, release: chosen.
    CCoord row1 = list.top + 1 + menu->entryHeight() + menu->entryHeight() / 2;
    move(list.left + 5, row1);
    up(list.left + 5, row1);
    EXPECT_EQ(menu->getCurrent(), 1);
    EXPECT_EQ(frame->getModalView(), nullptr);

    // Below the control when not in pop-up style (with room below).
    RecordingMenu* second = new RecordingMenu(CRect(10, 10, 110, 29), &listener, 0, log);
    frame->addView(second);
    down(20, 20);
    ASSERT_NE(frame->getModalView(), nullptr);
    EXPECT_EQ(frame->getModalView()->getViewSize().top, 29);
    CKeyCode escape;
    escape.virt = kKeyEscape;
    EXPECT_TRUE(frame->onKeyDown(escape));
    EXPECT_EQ(frame->getModalView(), nullptr);
    EXPECT_FALSE(second->isListOpen());
}

}  // namespace
