// The editor's wheel and typing gestures over a link that records what reaches the
// effect: one wheel notch is one step of a parameter in whole steps and 1 % of the
// range of any other; a value typed into a display goes to the effect as its text
// request, inside one begin edit / automate / end edit gesture.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "editor/app_editor.h"
#include "editor/effect_link.h"
#include "parameters/parameter_table.h"
#include "platform/gui/vstgui.h"

using namespace VSTGUI;

namespace {

// Keeps one normalised value per parameter and logs the calls ("b0", "t0 7", "a0",
// "e0"); a text is read as a number in the parameter's unit, as the effect does.
class GestureLink : public EffectLink {
public:
    GestureLink()
    {
        for (int32_t i = 0; i < kNumParameters; ++i)
            values[i] = parameterDefault(i);
    }
    float getParameter(int32_t index) override { return values[index]; }
    void setParameterAutomated(int32_t index, float value) override
    {
        calls.push_back("a" + std::to_string(index));
        values[index] = value;
        if (editor)
            editor->setParameter(index, value);
    }
    void beginEdit(int32_t index) override { calls.push_back("b" + std::to_string(index)); }
    void endEdit(int32_t index) override { calls.push_back("e" + std::to_string(index)); }
    float getParameterDefault(int32_t index) override { return parameterDefault(index); }
    void getParameterDisplay(int32_t index, char* text, int capacity) override
    {
        formatParameterDisplay(index, hostToInternal(index, values[index]), text, capacity);
    }
    bool setParameterFromText(int32_t index, const char* text) override
    {
        calls.push_back("t" + std::to_string(index) + " " + text);
        char* end = nullptr;
        const float v = std::strtof(text, &end);
        if (end == text)
            return false;
        const float low = hostToInternal(index, 0.0f), high = hostToInternal(index, 1.0f);
        values[index] = internalToHost(index, v < low ? low : (v > high ? high : v));
        if (editor)
            editor->setParameter(index, values[index]);
        return true;
    }
    double takeOutputPeak() override { return 0.0; }
    bool isTempoSync() override { return tempoSync; }
    void scopeSnapshot(float* inputCopy, float* outputCopy, int count) override
    {
        for (int i = 0; i < count; ++i)
            inputCopy[i] = outputCopy[i] = 0.0f;
    }

    std::string joined() const
    {
        std::string s;
        for (const auto& c : calls)
            s += (s.empty() ? "" : ", ") + c;
        return s;
    }

    float values[kNumParameters];
    std::vector<std::string> calls;
    app_editor* editor = nullptr;
    bool tempoSync = false;
};

struct GestureFixture : ::testing::Test {
    GestureLink link;
    app_editor editor{link};

    void open(bool tempoSync = false)
    {
        link.tempoSync = tempoSync;
        link.editor = &editor;
        ASSERT_TRUE(editor.open(nullptr));
    }
    void TearDown() override { editor.close(); }

    void click(CCoord x, CCoord y)
    {
        CPoint p(x, y);
        editor.getFrame()->onMouseDown(p, kLButton);
        editor.getFrame()->onMouseUp(p, 0);
    }
    void type(const char* text)
    {
        for (const char* p = text; *p; ++p) {
            CKeyCode key;
            key.character = static_cast<unsigned char>(*p);
            editor.getFrame()->onKeyDown(key);
        }
    }
    void press(int32_t virt)
    {
        CKeyCode key;
        key.virt = virt;
        editor.getFrame()->onKeyDown(key);
    }
    std::string shown(const char (&tag)[5])
    {
        editor.idle();
        auto* display = dynamic_cast<CParamDisplay*>(editor.findViewByTag(fourCC(tag)));
        char text[kParamDisplayTextSize] = {};
        if (display)
            display->getText(display->getValue(), text);
        return text;
    }
};

TEST_F(GestureFixture, OneWheelNotchIsOneStepOrOnePercent)
{
    struct Case {
        const char* name;
        int32_t index;
        CPoint over;      // inside the control's rectangle (editorLayout)
        bool tempoSync;   // the Note Length knob shows in the Dialect place
        float start;
        float notches;
        float expected;
    } cases[] = {
        {"Shift Pitch: one semitone up", kShiftPitch, {209, 111}, false, 0.5f, 1.0f, 25.0f / 48.0f},
        {"Shift Pitch: two semitones down", kShiftPitch, {209, 111}, false, 0.5f, -2.0f, 22.0f / 48.0f},
        {"Mutation: one unit", kMutation, {79, 467}, false, 0.0f, 1.0f, 1.0f / 24.0f},
        {"Mutant Mix: one percent down", kMutantMix, {209, 467}, false, 1.0f, -1.0f, 0.99f},
        {"Note Length: one entry", kNoteLength, {444, 467}, true, 2.0f / 14.0f, 1.0f, 3.0f / 14.0f},
        {"Throat Width: 1 % of the range", kThroatWidth, {480, 111}, false, 0.5f, 1.0f, 0.51f},
        {"Volume slider: 1 % of the range", kVolume, {92, 290}, false, 0.5f, -1.0f, 0.49f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        link.values[c.index] = c.start;
        open(c.tempoSync);
        link.calls.clear();
        EXPECT_TRUE(editor.getFrame()->onWheel(c.over, c.notches, 0));
        EXPECT_NEAR(link.values[c.index], c.expected, 1e-6f);
        const std::string i = std::to_string(c.index);
        EXPECT_EQ(link.joined(), "b" + i + ", a" + i + ", e" + i);
        editor.close();
    }
}

TEST_F(GestureFixture, TypingIntoAValueBoxSetsTheParameterAsOneGesture)
{
    open();
    // Shift Pitch's box (241,103 - 270,118) shows "  0"; typing 7 and Return sets +7.
    EXPECT_EQ(shown("detu"), "  0");
    click(255, 110);
    ASSERT_NE(editor.getFrame()->getModalView(), nullptr) << "no text field opened";
    type("7");
    press(kKeyReturn);
    EXPECT_EQ(link.joined(), "b0, t0 7, a0, e0");
    EXPECT_FLOAT_EQ(link.values[kShiftPitch], 31.0f / 48.0f);
    EXPECT_EQ(shown("detu"), "  7");
    EXPECT_FLOAT_EQ(dynamic_cast<CControl*>(editor.findViewByParameter(kShiftPitch))->getValue(), 31.0f / 48.0f);

    // Volume's box (66,173 - 113,192): the value replaces the text shown.
    link.calls.clear();
    click(90, 182);
    type("-6");
    press(kKeyReturn);
    EXPECT_EQ(link.joined(), "b4, t4 -6, a4, e4");
    EXPECT_EQ(shown("gain"), "-6.0");

    // A text that names no value: bracketed, nothing automated or changed.
    link.calls.clear();
    click(255, 110);
    type("up");
    press(kKeyReturn);
    EXPECT_EQ(link.joined(), "b0, t0 up, e0");
    EXPECT_FLOAT_EQ(link.values[kShiftPitch], 31.0f / 48.0f);

    // Escape and a press elsewhere send nothing at all.
    link.calls.clear();
    click(255, 110);
    type("3");
    press(kKeyEscape);
    click(255, 110);
    type("3");
    click(5, 5);
    EXPECT_EQ(link.joined(), "");
    EXPECT_EQ(editor.getFrame()->getModalView(), nullptr);
    EXPECT_EQ(shown("detu"), "  7");
}

TEST_F(GestureFixture, ANoteLengthIsTypedByItsName)
{
    // The Note Length box (474,457 - 545,476, in sight with Tempo Sync on) shows names;
    // the effect reads numbers, so a name typed is sent as its entry's number.
    open(true);
    EXPECT_EQ(shown("tmpT"), "2/4");
    const struct {
        const char* typed;
        const char* sent;
        const char* shown;
    } cases[] = {
        {"1/8", "7", "1/8"},
        {" 1/16t ", "11", "1/16T"},   // spaces around and case do not matter
        {"4", "4", "1/4"},            // a number is the entry's number
        {"1/", "1/", "3/4"},          // no name: as typed (the effect reads 1)
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        link.calls.clear();
        click(509, 466);
        ASSERT_NE(editor.getFrame()->getModalView(), nullptr);
        type(c.typed);
        press(kKeyReturn);
        EXPECT_EQ(link.joined(), std::string("b11, t11 ") + c.sent + ", a11, e11");
        EXPECT_EQ(shown("tmpT"), c.shown);
    }
}

}  // namespace
