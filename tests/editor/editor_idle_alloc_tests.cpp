// The editor's idle work allocates nothing once the window is open: applying the
// recorded parameter and layout requests, refreshing meter and scope, redrawing what
// they marked dirty, and the tooltip of the control the pointer rests on. A counting operator new watches (for this test binary).

#include <gtest/gtest.h>

#include "tests/common/counting_allocator.h"
#include "tests/editor/editor_test_host.h"

namespace {

// At 100 % and at 200 %, where the bitmaps' own drawings are decoded at their first draw
// and then kept.
TEST(EditorIdle, RequestsRefreshAndRedrawAllocateNothing)
{
    for (float scale : {1.0f, 2.0f}) {
        SCOPED_TRACE(scale);
        EditorHarness h;
        ASSERT_TRUE(h.editor().open(nullptr));
        h.editor().setScale(scale);
        for (int block = 0; block < 20; ++block)
            h.processBlock(512);  // a voice in the scope's histories

        // The pointer rests on Shift Pitch's knob: its tooltip shows and follows the value.
        h.moveTo(209, 111, 0);
        // One round: host automation of a knob, the slider and the layout switch, each
        // applied at the next idle with a meter and scope refresh and a redraw.
        auto round = [&h](int i) {
            const float x = i % 2 ? 0.25f : 0.75f;
            h.effect().setParameter(kShiftPitch, x);
            h.effect().setParameter(kVolume, x);
            h.effect().setParameter(kVocalRange, x);
            h.effect().setParameter(kTempoSync, i % 2 ? 1.0f : 0.0f);
            h.idleWithRefresh();
        };
        // The first rounds may fill caches (glyphs of the display texts drawn once).
        for (int i = 0; i < 4; ++i)
            round(i);
        const long before = counting_allocator::count();
        for (int i = 0; i < 20; ++i)
            round(i);
        EXPECT_EQ(counting_allocator::count() - before, 0);
        EXPECT_TRUE(h.frame()->getTooltip().isShown()) << "the rounds ran without the tooltip";
    }
}

}  // namespace
