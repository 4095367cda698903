/*
 * Tests the text field that a parameter display opens over itself when clicked. The frame holds
 * the open field as its modal view, so key presses sent to the frame reach the field, and Enter
 * passes the typed text to the display's edit listener while other ways of closing drop it. The
 * fixture builds an editor, a frame and one display, and offers helpers that click, type and
 * snapshot the canvas. Gestures and value changes go to one shared log, which shows their order
 * across editor and listener.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/platform/gui_test_support.h"

using namespace VSTGUI;
using namespace guitest;

namespace {

// Shows "  0", as the Shift Pitch display's "%3.0f" does at 0 semitones.
void shiftPitchText(float, char* text)
{
    // The value argument is ignored, so the display looks the same whatever was typed; the pixel
    // comparison after Enter depends on that.
    std::snprintf(text, kParamDisplayTextSize, "%3.0f", 0.0);
}

class RecordingEditListener : public CTextEditListener {
public:
    void textEdited(CParamDisplay* display, const char* text) override
    {
        // Stored as a string copy, so the text need not outlive the call.
        edits.push_back(text);
        from = display;
    }
    std::vector<std::string> edits;
    CParamDisplay* from = nullptr;
};

struct TextFieldFixture : ::testing::Test {
    // Declared before the editor and the listener because both keep a reference to it.
    EventLog log;
    RecordingEditor editor{log};
    RecordingListener listener{log};
    RecordingEditListener edits;
    CFrame* frame = nullptr;
    CParamDisplay* display = nullptr;
    // 40 by 16 pixels; the clicks at (120, 108) used throughout hit its centre.
    const CRect box{100, 100, 140, 116};

    void SetUp() override
    {
        frame = new CFrame(CRect(0, 0, 300, 300), nullptr, &editor);
        editor.setFrame(frame);  // the editor deletes it
        display = new CParamDisplay(box);
        display->setStringConvert(&shiftPitchText);
        display->setTextEditListener(&edits);
        frame->addView(display);
        // Paints once, so that snapshots taken before a click show a finished display.
        frame->idle();
    }

    void click(CCoord x, CCoord y)
    {
        CPoint p(x, y);
        frame->onMouseDown(p, kLButton);
        frame->onMouseUp(p, 0);
    }
    void press(int32_t virt)
    {
        CKeyCode key;
        key.virt = virt;
        frame->onKeyDown(key);
    }
    void type(const char* text)
    {
        for (const char* p = text; *p; ++p) {
            CKeyCode key;
            // The cast keeps characters above 127 from turning negative where char is signed.
            key.character = static_cast<unsigned char>(*p);
            frame->onKeyDown(key);
        }
    }
    // Null when no modal view is open and also when the modal view is of another type.
    CTextField* field() const { return dynamic_cast<CTextField*>(frame->getModalView()); }
    std::vector<uint8_t> pixels()
    {
        // Pending redraws must be painted before the canvas is copied, or the snapshot would show
        // the previous state.
        frame->idle();
        PixelCanvas& canvas = frame->getCanvas();
        return std::vector<uint8_t>(canvas.data(), canvas.data() + canvas.stride() * canvas.height());
    }
};

TEST_F(TextFieldFixture, ClickOpensTheShownNumberSelectedAndEnterHandsOnWhatWasTyped)
{
    click(120, 108);
    ASSERT_NE(field(), nullptr);
    EXPECT_EQ(field()->getViewSize(), box);
    EXPECT_EQ(field()->getText(), "0") << "the padding of the format is not part of the text";
    EXPECT_TRUE(field()->isAllSelected());
    EXPECT_TRUE(display->isTextFieldOpen());

    type("7");
    EXPECT_EQ(field()->getText(), "7") << "typing replaces the selected text";
    press(kKeyReturn);
    EXPECT_EQ(frame->getModalView(), nullptr);
    ASSERT_EQ(edits.edits.size(), 1u);
    EXPECT_EQ(edits.edits[0], "7");
    // Tells a listener that serves several displays which one was edited.
    EXPECT_EQ(edits.from, display);
    frame->idle();  // the closed field is deleted here at the latest
    EXPECT_FALSE(display->isTextFieldOpen());
    EXPECT_EQ(log.joined(), "") << "the display sends no gesture itself: its listener decides";
}

TEST_F(TextFieldFixture, EscapeAndAPressElsewhereCancelAndThatPressStillTakesEffect)
{
    click(120, 108);
    type("12");
    press(kKeyEscape);
    EXPECT_EQ(frame->getModalView(), nullptr);
    EXPECT_TRUE(edits.edits.empty());

    // A knob beside the display: a press on it ends the field without an edit and
    // starts the knob's drag in the same click.
    CAnimKnob* knob = new CAnimKnob(CRect(200, 100, 240, 140), &listener, 3, nullptr);
    frame->addView(knob);
    // Sets the starting point without a log entry: the log checked below begins with the drag.
    knob->setValue(0.5f);
    click(120, 108);
    type("5");
    CPoint onKnob(220, 120);
    frame->onMouseDown(onKnob, kLButton);
    EXPECT_EQ(frame->getModalView(), nullptr);
    // The typed 5 is dropped, not handed on, although the press lands on another control.
    EXPECT_TRUE(edits.edits.empty());
    EXPECT_EQ(frame->getMouseCaptureView(), knob);
    // 20 pixels above the press, which raises the value by 0.1, from 0.5 to 0.6.
    CPoint above(220, 100);
    frame->onMouseMoved(above, kLButton);
    frame->onMouseUp(above, 0);
    EXPECT_NEAR(knob->getValue(), 0.6f, 1e-5);
    EXPECT_EQ(log.joined(), "begin 3, changed 3, end 3");

    // The wheel does not reach the knob while a field is open.
    click(120, 108);
    // The frame reports the wheel as handled even though the knob stays put.
    EXPECT_TRUE(frame->onWheel(CPoint(220, 120), 1.0f, 0));
    EXPECT_NEAR(knob->getValue(), 0.6f, 1e-5);
    ASSERT_NE(field(), nullptr);
}

TEST_F(TextFieldFixture, EditingKeysMoveTheCaretAndErase)
{
    struct Step {
        int32_t virt;          // kKeyNone: type the text
        const char* typed;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        const char* text;
        // Counts the characters before the caret, so 0 is the start and the text length is the
        // end.
        int caret;
    } cases[] = {
        {"Backspace clears the selection", {{kKeyBack, ""}}, "", 0},
        {"Delete clears the selection", {{kKeyDelete, ""}}, "", 0},
        {"End keeps the text, then types after it", {{kKeyEnd, ""}, {kKeyNone, "5"}}, "05", 2},
        {"Home, then a sign before it", {{kKeyHome, ""}, {kKeyNone, "-"}}, "-0", 1},
        {"Left goes to the start of the selection", {{kKeyLeft, ""}, {kKeyNone, "1"}}, "10", 1},
        {"Backspace erases before the caret", {{kKeyNone, "123"}, {kKeyLeft, ""}, {kKeyBack, ""}}, "13", 1},
        {"Delete erases after the caret", {{kKeyNone, "123"}, {kKeyHome, ""}, {kKeyDelete, ""}}, "23", 0},
        {"Right stops at the end", {{kKeyNone, "12"}, {kKeyRight, ""}, {kKeyRight, ""}, {kKeyNone, "3"}}, "123", 3},
        {"Backspace at the start does nothing", {{kKeyHome, ""}, {kKeyBack, ""}}, "0", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a new field showing "0", fully selected. Typing "123" therefore
        // replaces the 0 and leaves the caret at 3; Left moves it to 2 and Backspace then removes
        // the 2, giving "13" with the caret at 1.
        click(120, 108);
        ASSERT_NE(field(), nullptr);
        for (const Step& s : c.steps) {
            if (s.virt == kKeyNone)
                type(s.typed);
            else
                press(s.virt);
        }
        EXPECT_EQ(field()->getText(), c.text);
        EXPECT_EQ(field()->getCaret(), c.caret);
        // Closes the field without an edit, so the next case does not inherit its text or caret.
        press(kKeyEscape);
    }

    // The field holds at most kMaxLength characters; control characters are not typed.
    click(120, 108);
    // The first 9 replaces the selected 0 and the last ten are refused.
    for (int i = 0; i < CTextField::kMaxLength + 10; ++i)
        type("9");
    EXPECT_EQ(static_cast<int>(field()->getText().size()), CTextField::kMaxLength);
    press(kKeyBack);
    CKeyCode tab;
    tab.character = '\t';
    // False means the key was not used; the length check below confirms that it added nothing,
    // since only the Backspace shortened the text.
    EXPECT_FALSE(frame->onKeyDown(tab));
    EXPECT_EQ(static_cast<int>(field()->getText().size()), CTextField::kMaxLength - 1);
    press(kKeyEscape);
}

TEST_F(TextFieldFixture, TheFieldDrawsOnlyOverTheDisplayAndLeavesNothingWhenClosed)
{
    const std::vector<uint8_t> closed = pixels();
    click(120, 108);
    const std::vector<uint8_t> open = pixels();
    PixelCanvas& canvas = frame->getCanvas();
    int changedInside = 0;
    for (CCoord y = 0; y < canvas.height(); ++y)
        for (CCoord x = 0; x < canvas.width(); ++x) {
            const size_t at = static_cast<size_t>(y) * canvas.stride() + static_cast<size_t>(x) * 4;
            // Compares red, green and blue only; the full snapshots compared further down include
            // the fourth byte as well.
            const bool differs = open[at] != closed[at] || open[at + 1] != closed[at + 1] || open[at + 2] != closed[at + 2];
            if (!box.pointInside(CPoint(x, y)))
                ASSERT_FALSE(differs) << "outside the display at " << x << "," << y;
            else if (differs)
                ++changedInside;
        }
    // The box has 640 pixels, so more than 320 must change, which a few glyph strokes alone would
    // not reach.
    EXPECT_GT(changedInside, box.width() * box.height() / 2) << "an open field shows a box of its own";

    // The selected text is shown on the selection colour; after End, black on white
    // with a caret.
    const CRect inner(box.left + 1, box.top + 1, box.right - 1, box.bottom - 1);
    // The inner area is 38 by 14, or 532 pixels. A count below 532 means that at least one pixel
    // has exactly the selection colour; the check after End expects the full 532, so none is left.
    EXPECT_LT(countDiffering(canvas, inner, CColor{51, 102, 204, 255}), inner.width() * inner.height())
        << "the selection is shown";
    press(kKeyEnd);
    frame->idle();
    EXPECT_EQ(countDiffering(canvas, inner, CColor{51, 102, 204, 255}), inner.width() * inner.height())
        << "no selection after End";
    EXPECT_GT(countDiffering(canvas, inner, CColor{255, 255, 255, 255}), 0) << "the text and the caret are drawn";

    press(kKeyEscape);
    // Byte for byte equality with the first snapshot: closing must repaint the display, not just
    // drop the field.
    EXPECT_EQ(pixels(), closed);
    click(120, 108);
    type("3");
    press(kKeyReturn);
    EXPECT_EQ(pixels(), closed);
}

TEST_F(TextFieldFixture, DisplaysWithoutAnEditListenerAndClosingTheFrameWithAFieldOpen)
{
    display->setTextEditListener(nullptr);
    click(120, 108);
    EXPECT_EQ(frame->getModalView(), nullptr);
    EXPECT_FALSE(display->openTextField());

    // The frame goes with the field open: the field goes first, without an edit; the
    // sanitizer build catches a use of the display after it went.
    display->setTextEditListener(&edits);
    // Opens the field directly, without a click, once a listener is set again.
    EXPECT_TRUE(display->openTextField());
    type("4");
    // The editor must let go of the frame before it is deleted here, or it would delete it a
    // second time at the end of the test.
    editor.setFrame(nullptr);
    delete frame;
    frame = nullptr;
    EXPECT_TRUE(edits.edits.empty());
}

}  // namespace
