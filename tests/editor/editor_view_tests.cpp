// The custom views on their own: scope scaling and pixel mapping, the outline, the
// label, the pop-up value mapping.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "editor/outline_view.h"
#include "editor/simple_label.h"
#include "editor/strobe_graph_view.h"
#include "editor/tempo_sync_popup_view.h"
#include "editor/vocal_range_popup_view.h"
#include "platform/gui/vstgui.h"
#include "parameters/parameter_table.h"

using namespace VSTGUI;

namespace {

// The scope's rectangle in the window.
const CRect kScopeRect(122, 201, 446, 362);

// Traces computed from the sample index; counts its calls.
class FormulaSource : public StrobeSource {
public:
    float (*input)(int) = [](int) { return 0.0f; };
    float (*output)(int) = [](int) { return 0.0f; };
    int calls = 0;
    void strobeSnapshot(float* inputCopy, float* outputCopy, int count) override
    {
        ++calls;
        for (int i = 0; i < count; ++i) {
            inputCopy[i] = input(i);
            outputCopy[i] = output(i);
        }
    }
};

// A bare frame (no editor) of the window's size to draw views into.
class ViewCanvas : public ::testing::Test {
protected:
    ViewCanvas() : frame(new CFrame(CRect(0, 0, 558, 525), nullptr, nullptr)) {}
    ~ViewCanvas() override { delete frame; }
    template <typename View>
    View* add(View* view)
    {
        frame->addView(view);
        return view;
    }
    CColor pixel(int x, int y) { return frame->getCanvas().getPixel(x, y); }

    CFrame* frame;
};

using Scope = ViewCanvas;

TEST_F(Scope, RefreshScalesEachTraceToMeanLevelPointThree)
{
    FormulaSource source;
    source.input = [](int i) { return i % 2 ? 0.1f : -0.1f; };  // mean |v| 0.1
    source.output = [](int) { return 0.01f; };                     // mean at the threshold
    StrobeGraphView* scope = add(new StrobeGraphView(kScopeRect));
    scope->setSource(&source);
    scope->refresh(true);
    ASSERT_EQ(scope->getTraceCount(), 1000);
    double sum = 0.0;
    for (int i = 0; i < 1000; ++i)
        sum += std::fabs(scope->getInputTrace()[i]);
    EXPECT_NEAR(sum / 1000.0, 0.3, 1e-6);
    EXPECT_FLOAT_EQ(scope->getInputTrace()[1], 0.3f);
    EXPECT_FLOAT_EQ(scope->getOutputTrace()[0], 0.01f);  // not louder than 0.01: unscaled

    source.output = [](int) { return 0.0101f; };  // just above: scaled
    scope->refresh(true);
    EXPECT_NEAR(scope->getOutputTrace()[0], 0.3f, 1e-6f);

    // Inactive: no copy, nothing to draw, still redrawn.
    scope->setDirty(false);
    scope->refresh(false);
    EXPECT_EQ(scope->getTraceCount(), 0);
    EXPECT_EQ(source.calls, 2);
    EXPECT_TRUE(scope->isDirty());
}

TEST_F(Scope, PixelMappingRoundsHalvesAwayFromZero)
{
    StrobeGraphView scope(kScopeRect);  // 324 x 161
    struct Column {
        int sample;
        int column;
    };
    for (const Column& c : {Column{0, 0}, Column{1, 0}, Column{2, 1}, Column{500, 162}, Column{998, 324},
                            Column{999, 324}})
        EXPECT_EQ(scope.columnFor(c.sample), c.column) << "sample " << c.sample;
    struct Row {
        float value;
        int row;
    };
    for (const Row& r : {Row{1.0f, 0}, Row{-1.0f, 161}, Row{0.0f, 81} /* 80.5 */, Row{0.5f, 40} /* 40.25 */,
                         Row{3.0f, -161}, Row{2.0f, -81} /* -80.5 */, Row{1e30f, -32768}, Row{NAN, 81}})
        EXPECT_EQ(scope.rowFor(r.value), r.row) << "value " << r.value;
}

TEST_F(Scope, SilenceDrawsARedLineOverTheBlueAcrossTheMiddle)
{
    FormulaSource source;
    StrobeGraphView* scope = add(new StrobeGraphView(kScopeRect));
    scope->setSource(&source);
    scope->refresh(true);
    frame->redrawAll();
    const CColor red = kRedCColor;
    for (int x : {kScopeRect.left + 1, kScopeRect.left + 100, kScopeRect.right - 1})
        for (int dy = -1; dy <= 1; ++dy)
            EXPECT_EQ(pixel(x, kScopeRect.top + 81 + dy), red) << x << ", " << dy;
    // The clip leaves the view's left column alone.
    EXPECT_NE(pixel(kScopeRect.left, kScopeRect.top + 81), red);
}

TEST_F(Scope, OnlyTheFirstSampleOfEachPixelColumnBecomesAVertex)
{
    // The first sample falling into each column is +0.5, every other sample -0.5. Drawn
    // one vertex per column the trace is a flat line at +0.5 (after scaling by
    // 0.3 / 0.5 a line at +0.3, row 56); drawing every sample would reach row 105.
    FormulaSource source;
    source.output = [](int i) {
        StrobeGraphView probe(kScopeRect);
        bool first = i == 0 || probe.columnFor(i) != probe.columnFor(i - 1);
        return first ? 0.5f : -0.5f;
    };
    StrobeGraphView* scope = add(new StrobeGraphView(kScopeRect));
    scope->setSource(&source);
    scope->refresh(true);
    frame->redrawAll();
    int redAtVertexRow = 0;
    int redAtOtherRow = 0;
    for (int x = kScopeRect.left + 1; x < kScopeRect.right; ++x) {
        redAtVertexRow += pixel(x, kScopeRect.top + 56) == kRedCColor;
        redAtOtherRow += pixel(x, kScopeRect.top + 105) == kRedCColor;
    }
    EXPECT_EQ(redAtVertexRow, kScopeRect.width() - 1);
    EXPECT_EQ(redAtOtherRow, 0);
}

TEST_F(ViewCanvas, OutlineIsLightRightAndBottomDarkLeftAndTop)
{
    add(new OutlineView(CRect(100, 100, 200, 150)));
    frame->redrawAll();
    const CColor empty = pixel(300, 300);  // the bare frame, away from the view
    const CColor light = MakeCColor(220, 220, 220, 255);
    EXPECT_EQ(pixel(200, 120), light);
    EXPECT_EQ(pixel(150, 150), light);
    EXPECT_EQ(pixel(100, 120), kBlackCColor);
    EXPECT_EQ(pixel(150, 100), kBlackCColor);
    EXPECT_EQ(pixel(150, 125), empty);  // inside: untouched
    EXPECT_EQ(pixel(201, 120), empty);  // one pixel outside the edges
    EXPECT_EQ(pixel(99, 120), empty);
}

TEST_F(ViewCanvas, LabelKeeps127CharactersAndDrawsOnlyItsText)
{
    std::string longText(200, 'W');
    SimpleLabel* label = add(new SimpleLabel(CRect(10, 10, 300, 40), longText.c_str()));
    EXPECT_EQ(std::strlen(label->getText()), 127u);
    label->setText(nullptr);
    EXPECT_EQ(std::strlen(label->getText()), 127u);
    label->setText("Throat");
    label->setFontColor(kWhiteCColor);  // visible on the bare frame's black
    label->setBackColor(kGreyCColor);
    label->setHoriAlign(kLeftText);

    frame->redrawAll();
    const CColor paper = pixel(400, 400);  // the bare frame, away from the label
    int grey = 0, inked = 0, inkedRightHalf = 0;
    for (int y = 10; y < 40; ++y)
        for (int x = 10; x < 300; ++x) {
            CColor c = pixel(x, y);
            grey += c == kGreyCColor;
            if (c != paper) {
                ++inked;
                inkedRightHalf += x >= 155;
            }
        }
    EXPECT_EQ(grey, 0);  // no background in the back colour
    EXPECT_GT(inked, 20);
    EXPECT_EQ(inkedRightHalf, 0);  // left aligned, six characters
}

TEST(Popups, PickedEntryAndEffectValueMapBothWays)
{
    struct Menu {
        std::unique_ptr<COptionMenu> menu;
        int32_t index;
        int32_t entries;
    };
    Menu menus[] = {
        {std::unique_ptr<COptionMenu>(new VocalRangePopupView(CRect(0, 0, 106, 19), nullptr, 1, nullptr, nullptr,
                                                              kPopupStyle)),
         kVocalRange, 4},
        {std::unique_ptr<COptionMenu>(new TempoSyncPopupView(CRect(0, 0, 106, 19), nullptr, 11, nullptr, nullptr,
                                                             kPopupStyle)),
         kNoteLength, 15},
    };
    // The entry texts, each with five leading spaces, in the order of the steps.
    const char* const vocalTexts[] = {"     soprano", "     alto/tenor", "     baritone/bass", "     instrument"};
    const char* const noteTexts[] = {"     4/4",   "     3/4",   "     2/4",   "     1/4.",  "     1/4",
                                     "     1/4T",  "     1/8.",  "     1/8",   "     1/8T",  "     1/16.",
                                     "     1/16",  "     1/16T", "     1/32.", "     1/32",  "     1/32T"};
    const char* const* texts[] = {vocalTexts, noteTexts};
    for (Menu& m : menus) {
        ASSERT_EQ(m.menu->getNbEntries(), m.entries);
        const char* const* expected = texts[&m - menus];
        for (int32_t k = 0; k < m.entries; ++k)
            EXPECT_STREQ(m.menu->getEntryText(k), expected[k]) << m.index << " entry " << k;
        // The pop-up look: font 3, white on red, white frame, centred.
        EXPECT_EQ(m.menu->getFont(), kNormalFont);
        EXPECT_EQ(m.menu->getBackColor(), kRedCColor);
        EXPECT_EQ(m.menu->getFontColor(), kWhiteCColor);
        EXPECT_EQ(m.menu->getFrameColor(), kWhiteCColor);
        EXPECT_EQ(m.menu->getHoriAlign(), kCenterText);
        for (int32_t k = 0; k < m.entries; ++k) {
            // The user's pick reports the parameter's normalised value for step k ...
            m.menu->chooseEntry(k);
            float reported = m.menu->getValue();
            EXPECT_FLOAT_EQ(hostToInternal(m.index, reported), static_cast<float>(k)) << m.index << " entry " << k;
            // ... and the effect's value of step k selects entry k again.
            m.menu->setCurrent(k == 0 ? 1 : 0);
            m.menu->setValue(internalToHost(m.index, static_cast<float>(k)));
            EXPECT_EQ(m.menu->getCurrent(), k) << m.index << " entry " << k;
        }
        // Outside the entries: the selection stays.
        m.menu->setCurrent(2);
        m.menu->setValue(20.0f);
        EXPECT_EQ(m.menu->getCurrent(), 2);
    }
    COptionMenu& vocal = *menus[0].menu;
    vocal.chooseEntry(3);
    EXPECT_EQ(vocal.getValue(), 0.75f);
    // 1 or more is an entry index for the vocal range menu, not a normalised value.
    vocal.setValue(1.0f);
    EXPECT_EQ(vocal.getCurrent(), 1);
    vocal.setValue(2.5f);
    EXPECT_EQ(vocal.getCurrent(), 2);
    COptionMenu& notes = *menus[1].menu;
    EXPECT_STREQ(notes.getEntryText(12), "     1/32.");
    notes.chooseEntry(12);
    EXPECT_FLOAT_EQ(notes.getValue(), 12.0f / 14.0f);
    // Normalised 1 from the effect is the last note length, the pick of entry 1 is "3/4".
    notes.setValue(1.0f);
    EXPECT_EQ(notes.getCurrent(), 14);
    notes.chooseEntry(1);
    EXPECT_EQ(notes.getCurrent(), 1);
    EXPECT_FLOAT_EQ(notes.getValue(), 1.0f / 14.0f);
}

}  // namespace
