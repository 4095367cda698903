// The whole window, pixel for pixel, against the committed reference pictures, through
// the effect's offscreen render request.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/vst/vendor_requests.h"
#include "tests/editor/editor_test_host.h"

using namespace VSTGUI;

namespace {

// A steady "voice" for the scope: input a two-harmonic wave of period 100 samples,
// output the same an octave up and half as loud. Fixed, so the picture is too.
class SyntheticVoice : public StrobeSource {
public:
    void strobeSnapshot(float* inputCopy, float* outputCopy, int count) override
    {
        const double twoPi = 6.283185307179586;
        for (int i = 0; i < count; ++i) {
            double phase = twoPi * i / 100.0;
            inputCopy[i] = static_cast<float>(0.6 * std::sin(phase) + 0.2 * std::sin(2.0 * phase));
            outputCopy[i] = static_cast<float>(0.3 * std::sin(2.0 * phase) + 0.1 * std::sin(4.0 * phase));
        }
    }
};

class SilentVoice : public StrobeSource {
public:
    void strobeSnapshot(float* inputCopy, float* outputCopy, int count) override
    {
        for (int i = 0; i < count; ++i)
            inputCopy[i] = outputCopy[i] = 0.0f;
    }
};

TEST(EditorSnapshot, DefaultWindow)
{
    EditorHarness h;
    std::vector<uint8_t> pixels = h.render();  // the editor is not open: opened for the picture
    EXPECT_FALSE(h.editor().isReady());
    EXPECT_EQ(h.frame(), nullptr);
    EXPECT_TRUE(matchesSnapshot("default", pixels, kEditorWidth, kEditorHeight));
    // Silence in the scope: the red line over the middle row, the meter dark.
    EXPECT_EQ(pixelAt(pixels, kEditorWidth, 122 + 160, 201 + 81), kRedCColor);
}

// The reference the Windows builds' picture at 200 % is compared with (their own
// resources, the same fonts).
TEST(EditorSnapshot, DefaultWindowAt200Percent)
{
    EditorHarness h;
    EXPECT_EQ(h.effect().dispatcher(effVendorSpecific, kTractMorphEditorScaleRequest, 0, nullptr, 2.0f), 1);
    const std::vector<uint8_t> pixels = h.render();
    EXPECT_TRUE(matchesSnapshot("default_200", pixels, 1116, 1050));
}

TEST(EditorSnapshot, TempoSyncWithNoteLengthPairAndLampLit)
{
    EditorHarness h;
    h.effect().setParameter(kTempoSync, 1.0f);
    h.effect().setParameter(kNoteLength, 7.0f / 14.0f);  // "1/8"
    ASSERT_TRUE(h.editor().open(nullptr));
    h.host().setTempo(120.0);
    h.processBlock();
    // Keep the picture independent of the voice processing: a silent scope, and the
    // block's output peak taken by one refresh before the picture.
    SilentVoice silence;
    h.editor().setScopeSource(&silence);
    h.idleWithRefresh();
    std::vector<uint8_t> pixels = h.render();
    EXPECT_TRUE(h.editor().isReady());  // rendered the open window and left it open
    EXPECT_TRUE(matchesSnapshot("tempo_sync", pixels, kEditorWidth, kEditorHeight));
}

TEST(EditorSnapshot, ScopeFromAFixedSource)
{
    EditorHarness h;
    SyntheticVoice voice;
    ASSERT_TRUE(h.editor().open(nullptr));
    h.editor().setScopeSource(&voice);
    std::vector<uint8_t> pixels = h.render();
    EXPECT_TRUE(matchesSnapshot("scope", pixels, kEditorWidth, kEditorHeight));
}

// The window at 150 % and 200 %, asked for as a host asks (the scale request): the
// window's size at the scale, its own drawing (reference pictures), the same picture as
// at 100 % seen from afar, and no enlargement of the 100 % picture.
TEST(EditorSnapshot, ScopeAtEachLargerScale)
{
    struct Case {
        float scale;
        const char* name;
        int32_t width, height;
    };
    const Case cases[] = {{1.5f, "scope_150", 837, 788}, {2.0f, "scope_200", 1116, 1050}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditorHarness h;
        SyntheticVoice voice;
        ASSERT_TRUE(h.editor().open(nullptr));
        h.editor().setScopeSource(&voice);
        const std::vector<uint8_t> single = h.render();
        EXPECT_EQ(h.effect().dispatcher(effVendorSpecific, kTractMorphEditorScaleRequest, 0, nullptr, c.scale), 1);
        ERect* rect = nullptr;
        ASSERT_TRUE(h.editor().getRect(&rect));
        EXPECT_EQ(rect->right - rect->left, c.width);
        EXPECT_EQ(rect->bottom - rect->top, c.height);
        // A buffer of the 100 % size is too small now, and the answer says why.
        std::vector<uint8_t> small(static_cast<size_t>(kEditorWidth * kEditorHeight * 4));
        EditorRenderTarget target{kEditorWidth, kEditorHeight, kEditorWidth * 4, small.data()};
        EXPECT_EQ(h.effect().dispatcher(effVendorSpecific, kTractMorphRenderEditorRequest, 0, &target, 0.0f), 0);
        EXPECT_EQ(target.width, c.width);
        EXPECT_EQ(target.height, c.height);

        const std::vector<uint8_t> pixels = h.render();
        EXPECT_TRUE(matchesSnapshot(c.name, pixels, c.width, c.height));
        if (c.scale != 2.0f)
            continue;
        // Each window pixel is a 2 x 2 block: the block's mean is the 100 % pixel within
        // the anti-aliasing of edges drawn at either size (mean difference under 4 levels
        // of 255 over the window: a control drawn a pixel off, or a wrong bitmap, gives far
        // more), while the blocks are not copies of that pixel: the skin's textures, its
        // edges and the text are drawn pixel by pixel at 200 %, so most blocks hold more
        // than one colour (49 % here), where an enlarged 100 % picture leaves every block
        // of one colour. At least a quarter must.
        double difference = 0.0;
        int detailed = 0;
        for (int y = 0; y < kEditorHeight; ++y)
            for (int x = 0; x < kEditorWidth; ++x) {
                const CColor one = pixelAt(single, kEditorWidth, x, y);
                const CColor block[4] = {pixelAt(pixels, c.width, 2 * x, 2 * y), pixelAt(pixels, c.width, 2 * x + 1, 2 * y),
                                         pixelAt(pixels, c.width, 2 * x, 2 * y + 1),
                                         pixelAt(pixels, c.width, 2 * x + 1, 2 * y + 1)};
                const uint8_t CColor::*channels[] = {&CColor::red, &CColor::green, &CColor::blue};
                for (auto channel : channels) {
                    const double mean =
                        (block[0].*channel + block[1].*channel + block[2].*channel + block[3].*channel) / 4.0;
                    difference += std::fabs(mean - one.*channel);
                }
                if (block[0] != block[1] || block[0] != block[2] || block[0] != block[3])
                    ++detailed;
            }
        difference /= 3.0 * kEditorWidth * kEditorHeight;
        EXPECT_LT(difference, 4.0);
        EXPECT_GT(detailed, kEditorWidth * kEditorHeight / 4);
    }
}

TEST(EditorRenderRequest, AnswersZeroForABufferTooSmallAndReportsTheSize)
{
    EditorHarness h;
    std::vector<uint8_t> pixels(100 * 100 * 4);
    struct Case {
        int32_t width, height, stride;
        uint8_t* rgba;
    };
    const Case cases[] = {
        {100, 100, 400, pixels.data()},
        {kEditorWidth, kEditorHeight, kEditorWidth * 4, nullptr},
        {kEditorWidth, kEditorHeight - 1, kEditorWidth * 4, pixels.data()},
        {kEditorWidth, kEditorHeight, kEditorWidth * 4 - 1, pixels.data()},
    };
    for (const Case& c : cases) {
        EditorRenderTarget target{c.width, c.height, c.stride, c.rgba};
        EXPECT_EQ(h.effect().dispatcher(effVendorSpecific, kTractMorphRenderEditorRequest, 0, &target, 0.0f), 0);
        EXPECT_EQ(target.width, kEditorWidth);
        EXPECT_EQ(target.height, kEditorHeight);
    }
    EXPECT_EQ(h.effect().dispatcher(effVendorSpecific, kTractMorphRenderEditorRequest, 0, nullptr, 0.0f), 0);
    EXPECT_EQ(h.frame(), nullptr);

    // A larger buffer with padded rows gets the window in its top-left corner.
    const int32_t width = kEditorWidth + 10, height = kEditorHeight + 5, stride = width * 4 + 8;
    std::vector<uint8_t> big(static_cast<size_t>(stride * height), 0xAB);
    EditorRenderTarget target{width, height, stride, big.data()};
    EXPECT_EQ(h.effect().dispatcher(effVendorSpecific, kTractMorphRenderEditorRequest, 0, &target, 0.0f), 1);
    std::vector<uint8_t> exact = h.render();
    for (int y : {0, 300, kEditorHeight - 1})
        for (int x : {0, 279, kEditorWidth - 1}) {
            const uint8_t* p = &big[static_cast<size_t>(y * stride + x * 4)];
            EXPECT_EQ((CColor{p[0], p[1], p[2], p[3]}), pixelAt(exact, kEditorWidth, x, y)) << x << ", " << y;
        }
    EXPECT_EQ(big[static_cast<size_t>(kEditorWidth * 4)], 0xAB);  // beyond the window: untouched
}

}  // namespace
