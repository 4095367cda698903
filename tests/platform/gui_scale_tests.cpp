// The display scale's pieces that a window test cannot reach: how window rectangles land
// on the canvas at 1.5 (shared edges stay shared) and how the desktop's Xft.dpi setting
// is read.

#include <gtest/gtest.h>

#include "platform/gui/gui_types.h"
#if defined(__linux__)
#include "platform/gui/x11_presenter.h"
#endif

using namespace VSTGUI;

namespace {

TEST(DisplayScale, RectanglesSharingAnEdgeStillShareItOnTheCanvas)
{
    // At 1.5 a window pixel is one or two canvas pixels; neighbours must neither overlap
    // nor leave a gap, and a canvas point maps back into the window pixel that holds it.
    const CRect left(0, 0, 3, 3), right(3, 0, 7, 3);
    EXPECT_EQ(scaledRect(left, 1.5), CRect(0, 0, 5, 5));
    EXPECT_EQ(scaledRect(right, 1.5).left, scaledRect(left, 1.5).right);
    EXPECT_EQ(scaledRect(CRect(0, 0, 558, 525), 2.0), CRect(0, 0, 1116, 1050));
    EXPECT_EQ(scaledExtent(525, 1.5), 788);
    for (CCoord v = 0; v < 40; ++v) {
        const CCoord back = unscaledCoord(v, 1.5);
        EXPECT_LE(scaledCoord(back, 1.5), v) << v;
        EXPECT_GT(scaledCoord(back + 1, 1.5), v) << v;
    }
    const double cases[][2] = {{0.5, 1.0}, {1.2, 1.0}, {1.3, 1.5}, {1.75, 1.5}, {1.8, 2.0}, {4.0, 2.0}, {-1.0, 1.0}};
    for (const auto& c : cases)
        EXPECT_EQ(nearestScaleFactor(c[0]), c[1]) << c[0];
}

#if defined(__linux__)
TEST(DisplayScale, XftDpiIsReadFromTheResourceString)
{
    struct Case {
        const char* resources;
        double scale;
    };
    const Case cases[] = {
        {"Xft.dpi:\t192\n", 2.0},
        {"Xft.antialias:\t1\nXft.dpi:\t144\nXft.hinting:\t1\n", 1.5},
        {"*Xft.dpi: 96", 1.0},
        {"Xft.dpi:\t120.5\n", 120.5 / 96.0},
        {"Xft.antialias:\t1\n", 0.0},  // no setting
        {"Xft.dpi:\tlarge\n", 0.0},    // unreadable
        {"Xft.dpi:\t-96\n", 0.0},
        {"", 0.0},
        {nullptr, 0.0},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(xftDpiScale(c.resources), c.scale) << (c.resources ? c.resources : "(null)");
}
#endif

}  // namespace
