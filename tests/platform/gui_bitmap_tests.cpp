/*
 * Checks how bitmaps are decoded from memory and from numbered resources, and how views share
 * ownership of them. The decoding tests build BMP bytes with makeBmp, pass them to CBitmap and
 * compare size, alpha flag and pixels with the input. Damaged input must give a 0 x 0 bitmap whose
 * draw leaves the canvas untouched. The last test follows the reference count from creator to
 * view.
 */
#include <gtest/gtest.h>

#include "tests/platform/gui_test_support.h"

using namespace VSTGUI;
using namespace guitest;

namespace {

// Gives each coordinate its own colour, so swapped rows, columns or channels show up: (2, 1) with
// alpha is 41, 32, 5, 95. Alpha is at least 5, which keeps these images clear of the all-zero
// alpha case tested below. Larger test images must still keep every channel within a byte.
CColor patternPixel(int x, int y, bool alpha)
{
    return CColor{static_cast<uint8_t>(20 * x + 1), static_cast<uint8_t>(30 * y + 2), static_cast<uint8_t>(x * y + 3),
                  static_cast<uint8_t>(alpha ? 40 * x + 10 * y + 5 : 255)};
}

struct DecodeCase {
    // Becomes the suffix of the test's name, so it must be unique and hold only letters, digits
    // and underscores.
    const char* name;
    int width;   // 3 and 5 at 24 bits need row padding
    int height;
    int bits;
    bool topDown;
    bool fileHeader;
};

class BmpDecode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(BmpDecode, EveryPixelLandsWhereItBelongs)
{
    const DecodeCase& c = GetParam();
    bool alpha = c.bits == 32;
    auto bytes = makeBmp(c.width, c.height, c.bits, c.topDown, c.fileHeader,
                         [&](int x, int y) { return patternPixel(x, y, alpha); });
    CBitmap bitmap(bytes.data(), bytes.size());
    // ASSERT stops here on a wrong size, before the loop reads pixels outside the bitmap.
    ASSERT_EQ(bitmap.getWidth(), c.width);
    ASSERT_EQ(bitmap.getHeight(), c.height);
    EXPECT_EQ(bitmap.hasAlpha(), alpha);
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x)
            ASSERT_EQ(bitmap.getPixel(x, y), patternPixel(x, y, alpha)) << x << "," << y;
}

INSTANTIATE_TEST_SUITE_P(Layouts, BmpDecode,
                         ::testing::Values(DecodeCase{"rgb_bottom_up_padded", 3, 4, 24, false, true},
                                           DecodeCase{"rgb_top_down_padded", 5, 2, 24, true, true},
                                           DecodeCase{"rgba_bottom_up", 3, 3, 32, false, true},
                                           DecodeCase{"rgba_top_down", 2, 3, 32, true, true},
                                           DecodeCase{"bare_dib_rgb", 3, 2, 24, false, false},
                                           DecodeCase{"bare_dib_rgba_top_down", 3, 2, 32, true, false}),
                         [](const ::testing::TestParamInfo<DecodeCase>& p) { return std::string(p.param.name); });

TEST(BmpDecodeErrors, UnusableBytesGiveAnEmptyBitmapThatDrawsNothing)
{
    auto good = makeBmp(4, 4, 24, false, true, [](int, int) { return kWhiteCColor; });
    std::vector<std::vector<unsigned char>> bad;
    // A 4-pixel row is 12 bytes and needs no padding, so the byte cut off belongs to a pixel.
    bad.push_back(std::vector<unsigned char>(good.begin(), good.end() - 1));  // truncated pixels
    bad.push_back(std::vector<unsigned char>(good.begin(), good.begin() + 20));  // truncated header
    auto eightBit = good;
    // The info header follows the 14-byte file header; its bit count is at offset 14, low byte
    // first, so 24 becomes 8.
    eightBit[14 + 14] = 8;  // palette bitmap
    bad.push_back(eightBit);
    auto rle = good;
    rle[14 + 16] = 1;  // compressed
    bad.push_back(rle);
    auto hugeWidth = good;
    // Top byte of the little-endian width: 4 becomes 0x7f000004, and three bytes per pixel of that
    // no longer fit in 32 bits.
    hugeWidth[14 + 7] = 0x7f;  // width 2^31 - ...: far beyond the data
    bad.push_back(hugeWidth);
    auto offsetPastEnd = good;
    // The pixel data offset starts at byte 10; its low half becomes 65535, far beyond the 48 pixel
    // bytes.
    offsetPastEnd[10] = 0xff;
    offsetPastEnd[11] = 0xff;
    bad.push_back(offsetPastEnd);

    PixelCanvas canvas(8, 8);
    CDrawContext context(&canvas);
    for (size_t i = 0; i < bad.size(); ++i) {
        CBitmap bitmap(bad[i].data(), bad[i].size());
        EXPECT_EQ(bitmap.getWidth(), 0) << i;
        EXPECT_EQ(bitmap.getHeight(), 0) << i;
        bitmap.draw(&context, CRect(0, 0, 8, 8));
    }
    CBitmap missing(123456);  // no such resource
    EXPECT_EQ(missing.getWidth(), 0);
    missing.draw(&context, CRect(0, 0, 8, 8));
    CBitmap null(nullptr, 0);
    EXPECT_FALSE(null.isLoaded());
    // One check at the end covers all the draws above, since they share this canvas.
    EXPECT_EQ(countDiffering(canvas, canvas.bounds(), kBlackCColor), 0);
}

TEST(BmpDecodeErrors, ThirtyTwoBitsWithoutAnyAlphaAreOpaque)
{
    // Writers that store 32-bit pixels without alpha leave the fourth byte 0 everywhere.
    auto bytes = makeBmp(2, 2, 32, false, true, [](int, int) { return CColor{200, 100, 50, 0}; });
    CBitmap bitmap(bytes.data(), bytes.size());
    EXPECT_FALSE(bitmap.hasAlpha());
    // The parentheses keep the macro from splitting its arguments at the commas inside the braces.
    EXPECT_EQ(bitmap.getPixel(1, 1), (CColor{200, 100, 50, 255}));
}

TEST(EmbeddedBitmaps, ResourceNumbersGiveTheDocumentedSizes)
{
    struct Expected {
        int number, width, height;
        bool alpha;
    };
    // The window background is the one 32-bit bitmap; the others are 24-bit.
    const Expected expected[] = {{2000, 558, 525, true}, {2500, 50, 6400, false}, {3000, 22, 44, false},
                                 {3501, 30, 43, false},  {10014, 28, 160, false}};
    for (const Expected& e : expected) {
        CBitmap* bitmap = new CBitmap(e.number);
        // EXPECT rather than ASSERT, so a mismatch still reaches forget() and the bitmap is not
        // leaked.
        EXPECT_EQ(bitmap->getWidth(), e.width) << e.number;
        EXPECT_EQ(bitmap->getHeight(), e.height) << e.number;
        EXPECT_EQ(bitmap->hasAlpha(), e.alpha) << e.number;
        EXPECT_EQ(bitmap->getResourceID(), e.number);
        bitmap->forget();
    }
}

TEST(BitmapReferences, ViewsKeepTheirOwnReference)
{
    CBitmap* bitmap = solidBitmap(2, 2, kRedCColor);
    CView* view = new CView(CRect(0, 0, 2, 2));
    view->setBackground(bitmap);
    // One reference is the creator's, the other was taken by setBackground.
    EXPECT_EQ(bitmap->getNbReference(), 2);
    bitmap->forget();  // the creator hands it over
    EXPECT_EQ(bitmap->getNbReference(), 1);
    EXPECT_EQ(view->getBackground(), bitmap);
    view->forget();  // releases the bitmap too (checked by the sanitizer build for leaks)
}

}  // namespace
