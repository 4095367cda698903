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
