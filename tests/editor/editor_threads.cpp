// The effect's calls into the editor from other threads while the user-interface
// thread idles and draws. Run under ThreadSanitizer: any unguarded crossing is a
// reported race. The audio thread never waits for the editor.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tests/editor/editor_test_host.h"

using namespace VSTGUI;

namespace {

constexpr int32_t kTagLamp = fourCC("clk1");
constexpr VSTGUI::CCoord kLampTop = 438;

TEST(EditorThreads, AudioAndAutomationThreadsRecordWhileTheWindowIdles)
{
    EditorHarness h;
    h.effect().setParameter(kTempoSync, 1.0f);
    ASSERT_TRUE(h.editor().open(nullptr));

    // Both other threads run a fixed amount of work; the window idles until both are
    // done (and at least 300 times), so that every run covers all of it whatever the
    // scheduling.
    constexpr int audioBlocks = 2000;
    std::atomic<int> blocks{0};
    std::atomic<bool> automationDone{false};
    // Audio thread: tempo changes every block, so every block shows or hides the lamp.
    std::thread audio([&] {
        for (int i = 0; i < audioBlocks; ++i) {
            h.host().setTempo(i % 2 ? 120.0 : 0.0);
            h.processBlock(64);
            blocks.fetch_add(1);
        }
    });
    // Automation thread: parameters of every kind, the layout switch among them.
    std::thread automation([&] {
        for (int i = 0; i < 4000; ++i) {
            float x = static_cast<float>(i % 100) / 99.0f;
            h.effect().setParameter(i % kNumParameters == kTempoSync ? kShiftPitch : i % kNumParameters, x);
            if (i % 50 == 0)
                h.effect().setParameter(kTempoSync, (i / 50) % 2 ? 1.0f : 0.0f);
        }
        automationDone.store(true);
    });
    // User-interface thread: idles, draws and opens the window again now and then.
    bool reopened = true;
    for (int i = 0; reopened && (i < 300 || blocks.load() < audioBlocks || !automationDone.load()); ++i) {
        h.idleWithRefresh();
        if (i % 100 == 99) {
            h.editor().close();
            reopened = h.editor().open(nullptr);
        }
    }
    audio.join();
    automation.join();
    ASSERT_TRUE(reopened);

    // Quiet again: the window shows the effect's state once idle has run.
    h.effect().setParameter(kTempoSync, 1.0f);
    h.effect().setParameter(kShiftPitch, 1.0f);
    h.host().setTempo(0.0);
    h.processBlock(64);
    std::thread lastBlock([&] {
        h.host().setTempo(90.0);
        h.processBlock(64);
    });
    lastBlock.join();
    h.idleWithRefresh();
    EXPECT_EQ(h.editor().findViewByTag(kTagLamp)->getViewSize().top, kLampTop);
    EXPECT_FLOAT_EQ(dynamic_cast<CControl*>(h.editor().findViewByParameter(kShiftPitch))->getValue(), 1.0f);
    EXPECT_EQ(h.editor().findViewByTag(fourCC("tmpD"))->getViewSize().top, 442);
}

}  // namespace
