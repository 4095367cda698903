#include <gtest/gtest.h>

#include <cstdio>

#include "tests/platform/gui_test_support.h"

using namespace VSTGUI;
using namespace guitest;

namespace {

struct TextFixture : ::testing::Test {
    PixelCanvas canvas{200, 60};
    CDrawContext context{&canvas};

    CRect drawAndMeasure(const char* text, const CRect& rect, CHoriTxtAlign align, CFont font = kNormalFont)
    {
        canvas.fill(kBlackCColor);
        context.setFont(font);
        context.setFontColor(kWhiteCColor);
        context.drawString(text, rect, false, align);
        return inkBox(canvas, kBlackCColor);
    }
    long inkSum()
    {
        long sum = 0;
        for (CCoord y = 0; y < canvas.height(); ++y)
            for (CCoord x = 0; x < canvas.width(); ++x)
                sum += canvas.getPixel(x, y).red;
        return sum;
    }
};

TEST_F(TextFixture, TextInksOnlyInsideItsRectangle)
{
    CRect rect(20, 10, 120, 30);
    CRect ink = drawAndMeasure("Throat Length", rect, kCenterText);
    ASSERT_FALSE(ink.isEmpty());
    EXPECT_GE(ink.left, rect.left);
    EXPECT_LE(ink.right, rect.right);
    EXPECT_GE(ink.top, rect.top);
    EXPECT_LE(ink.bottom, rect.bottom);
    // Anti-aliased: some edge pixels are neither background nor full font colour.
    bool partial = false;
    for (CCoord y = ink.top; y < ink.bottom; ++y)
        for (CCoord x = ink.left; x < ink.right; ++x) {
            uint8_t r = canvas.getPixel(x, y).red;
            partial = partial || (r > 0 && r < 255);
        }
    EXPECT_TRUE(partial);

    // A rectangle too small for the text cuts it.
    CRect small(50, 10, 60, 30);
    CRect cut = drawAndMeasure("Throat Length", small, kCenterText);
    EXPECT_GE(cut.left, small.left);
    EXPECT_LE(cut.right, small.right);
}

TEST_F(TextFixture, AlignmentPlacesTheInk)
{
    CRect rect(10, 10, 190, 40);
    CRect centred = drawAndMeasure("HHHH", rect, kCenterText);
    // "H" has equal side bearings, so its ink is centred like its advance box; one
    // pixel for the rounding of the glyph positions.
    EXPECT_NEAR((centred.left + centred.right) / 2.0, (rect.left + rect.right) / 2.0, 1.0);
    EXPECT_NEAR((centred.top + centred.bottom) / 2.0, (rect.top + rect.bottom) / 2.0, 2.5)
        << "caps sit above the descender space, so up to 2.5 px above the centre";

    CRect left = drawAndMeasure("HHHH", rect, kLeftText);
    CRect right = drawAndMeasure("HHHH", rect, kRightText);
    // Within the side bearing of an "H" at 12 px (about 1 px).
    EXPECT_NEAR(left.left, rect.left, 2);
    EXPECT_NEAR(right.right, rect.right, 2);
    // The same text at another quarter-pixel start: its ink may span one column more.
    EXPECT_NEAR(left.width(), centred.width(), 1);
}

TEST_F(TextFixture, StandardFontsHaveTheirPixelHeights)
{
    CRect rect(0, 0, 200, 60);
    // Cap height of Liberation Sans is about 0.72 of its 0.905 em ascent; the ratio of
    // two sizes is what the table fixes: font 1 (18 px) over font 6 (9 px) = 2.
    CRect big = drawAndMeasure("H", rect, kCenterText, kNormalFontVeryBig);
    CRect tiny = drawAndMeasure("H", rect, kCenterText, kNormalFontVerySmall);
    double ratio = static_cast<double>(big.height()) / tiny.height();
    EXPECT_NEAR(ratio, 2.0, 0.35) << big.height() << " vs " << tiny.height();  // 1 px of rounding on 6 px
    EXPECT_EQ(standardFontHeight(1), 18);
    EXPECT_EQ(standardFontHeight(7), 13);

    // Font 0 is bold: same 12 px as font 3 but heavier strokes.
    drawAndMeasure("Vocal Range", rect, kCenterText, kSystemFont);
    long bold = inkSum();
    drawAndMeasure("Vocal Range", rect, kCenterText, kNormalFont);
    long regular = inkSum();
    EXPECT_GT(bold, regular * 1.15);
}

TEST_F(TextFixture, OpaqueFillsTheRectangleFirst)
{
    context.setFillColor(kRedCColor);
    context.setFontColor(kWhiteCColor);
    context.drawString("", CRect(5, 5, 15, 15), true, kCenterText);
    EXPECT_EQ(countDiffering(canvas, CRect(5, 5, 15, 15), kRedCColor), 0);
}

void showIndex(float value, char* text, void* userData)
{
    int* calls = static_cast<int*>(userData);
    ++*calls;
    std::snprintf(text, 32, "v%d", static_cast<int>(value * 10));
}

TEST(ParamDisplay, FetchesItsTextThroughTheConversionAtEveryDraw)
{
    CFrame frame(CRect(0, 0, 60, 20), nullptr, nullptr);
    CParamDisplay* display = new CParamDisplay(CRect(0, 0, 60, 20));
    int calls = 0;
    display->setStringConvert(showIndex, &calls);
    display->setBackColor(kBlackCColor);
    display->setFrameColor(kBlackCColor);
    frame.addView(display);
    frame.idle();
    EXPECT_EQ(calls, 1);
    EXPECT_GT(countDiffering(frame.getCanvas(), frame.getCanvas().bounds(), kBlackCColor), 0);
    char text[kParamDisplayTextSize];
    display->setValue(0.5f);
    display->getText(display->getValue(), text);
    EXPECT_STREQ(text, "v5");
    display->setDirty();
    frame.idle();
    EXPECT_EQ(calls, 3);  // getText above, then the redraw
}

}  // namespace
