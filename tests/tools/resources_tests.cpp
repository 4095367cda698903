// The embedded bitmaps: each resource number the editor loads yields a complete Windows BMP
// (file header, BITMAPINFOHEADER, bottom-up rows) of the documented size and depth, and
// numbers that are not resources yield null.

#include "resources/bitmap_resources.h"

#include "resources/bitmap_compression.h"
#include "resources/bitmap_numbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

uint32_t le32(const unsigned char* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

int32_t les32(const unsigned char* p) { return int32_t(le32(p)); }

uint16_t le16(const unsigned char* p) { return uint16_t(p[0] | p[1] << 8); }

struct Expected {
    int number;
    int width;
    int height;
    int bitsPerPixel;
};

// Sizes of the editor's bitmap table: background 2000 is 32 bits, all others 24.
const Expected kBitmaps[] = {
    {2000, 558, 525, 32}, {2500, 50, 6400, 24}, {2501, 50, 6400, 24}, {2502, 50, 6400, 24},
    {2503, 50, 6400, 24}, {2504, 50, 6400, 24}, {2505, 50, 6400, 24}, {3000, 22, 44, 24},
    {3002, 22, 44, 24},   {3006, 106, 19, 24},  {3012, 71, 19, 24},   {3013, 47, 19, 24},
    {3014, 29, 15, 24},   {3015, 324, 161, 24}, {3500, 30, 169, 24},  {3501, 30, 43, 24},
    {3601, 18, 18, 24},   {10013, 28, 160, 24}, {10014, 28, 160, 24},
};

TEST(EmbeddedBitmaps, EveryResourceIsACompleteBmpOfItsSize)
{
    for (const Expected& e : kBitmaps) {
        SCOPED_TRACE(e.number);
        const EmbeddedBitmap* b = findEmbeddedBitmap(e.number);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->number, e.number);
        ASSERT_GE(b->size, 54u);
        const unsigned char* d = b->data;
        EXPECT_EQ(d[0], 'B');
        EXPECT_EQ(d[1], 'M');
        EXPECT_EQ(le32(d + 2), b->size) << "file size field";
        EXPECT_EQ(le32(d + 14), 40u) << "BITMAPINFOHEADER";
        EXPECT_EQ(les32(d + 18), e.width);
        EXPECT_EQ(les32(d + 22), e.height) << "positive height: bottom-up rows";
        EXPECT_EQ(le16(d + 26), 1) << "planes";
        EXPECT_EQ(le16(d + 28), e.bitsPerPixel);
        EXPECT_EQ(le32(d + 30), 0u) << "uncompressed";
        // The pixel rows, padded to four bytes each, lie wholly inside the embedded bytes.
        const uint32_t stride = (uint32_t(e.width) * uint32_t(e.bitsPerPixel) / 8u + 3u) & ~3u;
        const uint32_t pixelOffset = le32(d + 10);
        EXPECT_GE(pixelOffset, 54u);
        EXPECT_EQ(size_t(pixelOffset) + size_t(stride) * size_t(e.height), b->size);
    }
}

TEST(EmbeddedBitmaps, EveryBitmapIsDrawnAtEachLargerScale)
{
    // The editor draws its window at 150 % and 200 % from bitmaps drawn at that size: each
    // one as many pixels as its window extent at the scale (rounded up), a knob strip
    // still 128 frames of the scaled knob.
    for (int32_t percent : kScaledBitmapPercents)
        for (const Expected& e : kBitmaps) {
            SCOPED_TRACE(testing::Message() << e.number << " at " << percent << " %");
            const EmbeddedBitmap* b = findEmbeddedBitmap(scaledBitmapNumber(e.number, percent));
            ASSERT_NE(b, nullptr);
            std::vector<unsigned char> file;
            ASSERT_TRUE(expandBitmap(b->data, b->size, file)) << "stored compressed";
            const unsigned char* d = file.data();
            ASSERT_GE(file.size(), 54u);
            EXPECT_EQ(le32(d + 2), file.size()) << "file size field";
            EXPECT_EQ(les32(d + 18), int(std::ceil(e.width * percent / 100.0)));
            EXPECT_EQ(les32(d + 22), int(std::ceil(e.height * percent / 100.0)));
            EXPECT_EQ(le16(d + 28), e.bitsPerPixel);
            if (e.number >= 2500 && e.number <= 2505) {
                EXPECT_EQ(les32(d + 22) % 128, 0) << "whole knob frames";
            }
        }
}

// The compressed form gives back exactly what went in, for the shapes of data it meets
// (long runs, repeats at a distance, no repeats at all, nothing), and a damaged one is
// refused whole rather than expanded into wrong pixels.
TEST(BitmapCompression, RoundTripsAndRefusesDamage)
{
    std::vector<std::vector<unsigned char>> inputs;
    inputs.push_back({});
    inputs.push_back({1, 2, 3});
    inputs.push_back(std::vector<unsigned char>(70000, 7));  // one long run
    std::vector<unsigned char> frames, noise;
    uint32_t state = 12345;
    for (int i = 0; i < 40000; ++i) {
        state = state * 1664525u + 1013904223u;
        noise.push_back(static_cast<unsigned char>(state >> 24));
    }
    for (int frame = 0; frame < 4; ++frame) {  // a strip: the same noise, a changing spot
        std::vector<unsigned char> f(noise.begin(), noise.begin() + 30000);
        f[1000u + 50u * static_cast<unsigned>(frame)] ^= 0xff;
        frames.insert(frames.end(), f.begin(), f.end());
    }
    inputs.push_back(noise);
    inputs.push_back(frames);
    for (const auto& in : inputs) {
        SCOPED_TRACE(in.size());
        const std::vector<unsigned char> packed = compressBitmap(in);
        std::vector<unsigned char> out{9};
        ASSERT_TRUE(expandBitmap(packed.data(), packed.size(), out));
        EXPECT_EQ(out, in);
        if (&in == &inputs.back()) {
            EXPECT_LT(packed.size(), in.size() / 3) << "repeated frames are found";
        }
    }
    const std::vector<unsigned char> good = compressBitmap(frames);
    std::vector<unsigned char> out;
    for (size_t cut : {size_t(0), size_t(4), size_t(9), good.size() / 2, good.size() - 1}) {
        EXPECT_FALSE(expandBitmap(good.data(), cut, out)) << "cut at " << cut;
        EXPECT_TRUE(out.empty());
    }
    std::vector<unsigned char> wrongSize = good;
    wrongSize[4] ^= 1;
    EXPECT_FALSE(expandBitmap(wrongSize.data(), wrongSize.size(), out));
    // A distance reaching before the start: the first sequence of the strip has literals
    // and then its first match, whose distance is made larger than the output so far.
    std::vector<unsigned char> farBack = compressBitmap(std::vector<unsigned char>{1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3, 4, 5});
    ASSERT_GE(farBack.size(), 8u + 1 + 4 + 3);
    farBack[8 + 1 + 4] = 200;
    EXPECT_FALSE(expandBitmap(farBack.data(), farBack.size(), out));
    const unsigned char notOne[] = {'B', 'M', 0, 0, 0, 0, 0, 0};
    EXPECT_FALSE(expandBitmap(notOne, sizeof notOne, out));
    // Any one byte changed in a small stream: refused, or expanded to the size its header
    // names, and never read or written outside the buffers (the sanitizer builds watch).
    std::vector<unsigned char> sample;
    for (int copy = 0; copy < 2; ++copy)
        for (size_t k = 0; k < 2000; ++k)
            sample.push_back(frames[k]);
    const std::vector<unsigned char> small = compressBitmap(sample);
    for (size_t i = 0; i < small.size(); ++i) {
        std::vector<unsigned char> changed = small;
        changed[i] ^= 0x55;
        const uint32_t declared = uint32_t(changed[4]) | uint32_t(changed[5]) << 8 | uint32_t(changed[6]) << 16 |
                                  uint32_t(changed[7]) << 24;
        if (expandBitmap(changed.data(), changed.size(), out)) {
            EXPECT_EQ(out.size(), declared) << "byte " << i;
        }
    }
}

TEST(EmbeddedBitmaps, BackgroundIsOpaque)
{
    // The frame draws the 32-bit background with its alpha channel: an alpha below 255
    // would let whatever lies behind the window show through.
    const EmbeddedBitmap* b = findEmbeddedBitmap(2000);
    ASSERT_NE(b, nullptr);
    const size_t pixelOffset = le32(b->data + 10);
    size_t translucent = 0;
    for (size_t i = pixelOffset + 3; i < b->size; i += 4)
        translucent += b->data[i] != 255;
    EXPECT_EQ(translucent, 0u);
}

TEST(EmbeddedBitmaps, UnknownNumbersAreNull)
{
    for (int number : {0, -1, 1, 1999, 2001, 2499, 2506, 3001, 3003, 3016, 3502, 3600, 3602, 10012, 10015})
        EXPECT_EQ(findEmbeddedBitmap(number), nullptr) << number;
}

}  // namespace
