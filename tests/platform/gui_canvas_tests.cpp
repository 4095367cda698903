#include <gtest/gtest.h>

#include "tests/platform/gui_test_support.h"

using namespace VSTGUI;
using namespace guitest;

namespace {

struct CanvasFixture : ::testing::Test {
    PixelCanvas canvas{40, 30};
    CDrawContext context{&canvas};
    const CColor paper = kBlackCColor;
};

TEST_F(CanvasFixture, LineDrawsFromStartUpToButNotIncludingEnd)
{
    // Frame colour alpha 0: line drawing ignores alpha, so the line is still opaque.
    context.setFrameColor(CColor{10, 200, 30, 0});
    context.moveTo(CPoint(2, 5));
    context.lineTo(CPoint(8, 5));
    for (int x = 2; x < 8; ++x)
        EXPECT_EQ(canvas.getPixel(x, 5), (CColor{10, 200, 30, 255})) << x;
    EXPECT_EQ(canvas.getPixel(8, 5), paper);
    EXPECT_EQ(canvas.getPixel(1, 5), paper);
    EXPECT_EQ(countDiffering(canvas, canvas.bounds(), paper), 6);
    EXPECT_EQ(context.getPenPos(), CPoint(8, 5));

    // A polyline continues at the pen: the corner pixel is drawn once, by the second segment.
    context.lineTo(CPoint(8, 9));
    EXPECT_EQ(countDiffering(canvas, canvas.bounds(), paper), 10);
    EXPECT_NE(canvas.getPixel(8, 5), paper);
    EXPECT_EQ(canvas.getPixel(8, 9), paper);
}

TEST_F(CanvasFixture, DiagonalLineSetsOnePixelPerColumn)
{
    context.setFrameColor(kWhiteCColor);
    context.moveTo(CPoint(0, 0));
    context.lineTo(CPoint(10, 5));
    EXPECT_EQ(countDiffering(canvas, canvas.bounds(), paper), 10);
    for (int x = 0; x < 10; ++x) {
        int inColumn = countDiffering(canvas, CRect(x, 0, x + 1, 30), paper);
        EXPECT_EQ(inColumn, 1) << x;
    }
    EXPECT_NE(canvas.getPixel(0, 0), paper);
}

TEST_F(CanvasFixture, ClipRectangleLimitsEveryPrimitiveAndResets)
{
    context.setClipRect(CRect(5, 5, 10, 10));
    context.setFillColor(kRedCColor);
    context.fillRect(CRect(0, 0, 40, 30));
    context.setFrameColor(kWhiteCColor);
    context.moveTo(CPoint(0, 20));
    context.lineTo(CPoint(39, 20));
    EXPECT_EQ(countDiffering(canvas, canvas.bounds(), paper), 25);
    EXPECT_EQ(countDiffering(canvas, CRect(5, 5, 10, 10), paper), 25);

    context.resetClipRect();
    context.fillRect(CRect(0, 0, 40, 30));
    EXPECT_EQ(countDiffering(canvas, canvas.bounds(), paper), 40 * 30);
}

TEST_F(CanvasFixture, OffsetMovesDrawingButNotTheClip)
{
    context.setOffset(CPoint(10, 20));
    context.setFillColor(kWhiteCColor);
    context.fillRect(CRect(0, 0, 2, 2));
    EXPECT_EQ(countDiffering(canvas, CRect(10, 20, 12, 22), paper), 4);
    EXPECT_EQ(countDiffering(canvas, canvas.bounds(), paper), 4);

    // The clip is in window pixels: local (0..5) lands at window 10..15, of which 10..12 is inside.
    context.setClipRect(CRect(0, 0, 13, 30));
    context.setFillColor(kRedCColor);
    context.fillRect(CRect(0, 0, 5, 1));
    EXPECT_EQ(countDiffering(canvas, CRect(10, 20, 40, 21), paper), 3);
    EXPECT_EQ(canvas.getPixel(12, 20), kRedCColor);
    EXPECT_EQ(canvas.getPixel(13, 20), paper);
}

TEST_F(CanvasFixture, DrawRectOutlinesTheInsideEdges)
{
    context.setFrameColor(kWhiteCColor);
    context.drawRect(CRect(2, 2, 7, 6));
    // 5 x 4 rectangle: perimeter pixels 2 * 5 + 2 * 2 = 14, interior untouched.
    EXPECT_EQ(countDiffering(canvas, canvas.bounds(), paper), 14);
    EXPECT_NE(canvas.getPixel(6, 5), paper);
    EXPECT_EQ(canvas.getPixel(7, 5), paper);
    EXPECT_EQ(countDiffering(canvas, CRect(3, 3, 6, 5), paper), 0);
}

TEST_F(CanvasFixture, ThirtyTwoBitBitmapBlendsByItsAlpha)
{
    // Column x of the bitmap: white with alpha 0, 128, 255 over a black canvas.
    const uint8_t alphas[3] = {0, 128, 255};
    auto bytes = makeBmp(3, 1, 32, false, true, [&](int x, int) { return CColor{255, 255, 255, alphas[x]}; });
    CBitmap* bitmap = new CBitmap(bytes.data(), bytes.size());
    ASSERT_TRUE(bitmap->hasAlpha());
    bitmap->draw(&context, CRect(4, 4, 7, 5));
    // Source over black: result = 255 x alpha / 255.
    EXPECT_EQ(canvas.getPixel(4, 4), (CColor{0, 0, 0, 255}));
    EXPECT_EQ(canvas.getPixel(5, 4), (CColor{128, 128, 128, 255}));
    EXPECT_EQ(canvas.getPixel(6, 4), (CColor{255, 255, 255, 255}));
    bitmap->forget();
}

TEST_F(CanvasFixture, BitmapDrawHonoursSourceOffsetAndDestinationSize)
{
    // 4 x 4 bitmap whose pixel encodes its coordinates.
    auto bytes = makeBmp(4, 4, 24, false, true, [](int x, int y) {
        return CColor{static_cast<uint8_t>(10 * x), static_cast<uint8_t>(10 * y), 7, 255};
    });
    CBitmap* bitmap = new CBitmap(bytes.data(), bytes.size());
    bitmap->draw(&context, CRect(20, 10, 30, 20), CPoint(1, 2));
    // Only the 3 x 2 part from (1, 2) exists; it lands at the destination's corner.
    EXPECT_EQ(canvas.getPixel(20, 10), (CColor{10, 20, 7, 255}));
    EXPECT_EQ(canvas.getPixel(22, 11), (CColor{30, 30, 7, 255}));
    EXPECT_EQ(countDiffering(canvas, canvas.bounds(), paper), 6);
    bitmap->forget();
}

}  // namespace
