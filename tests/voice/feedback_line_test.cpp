// The feedback lines keep their newest samples contiguous across the moves to the front.

#include <gtest/gtest.h>

#include "voice/feedback_line.h"

// Through several moves (short lines, so that they come often), every sample of each
// line up to the reach is the one pushed to it that many steps before, and the lines
// start (and restart after clear) on zeros.
TEST(FeedbackLines, NewestSamplesStayContiguousAcrossTheirMoves)
{
    constexpr int reach = 7;
    FeedbackLines<2, reach, 20> lines;
    for (int round = 0; round < 2; ++round) {
        for (int k = 0; k < reach; ++k) {
            ASSERT_EQ(lines.newest(0)[-k], 0.0) << "round " << round << ", " << k << " back";
            ASSERT_EQ(lines.newest(1)[-k], 0.0) << "round " << round << ", " << k << " back";
        }
        for (int t = 1; t <= 100; ++t) {
            lines.push({double(t), -0.5 * t});
            for (int k = 0; k < reach; ++k) {
                const double want = t > k ? double(t - k) : 0.0;
                ASSERT_EQ(lines.newest(0)[-k], want) << "after " << t << ", " << k << " back";
                ASSERT_EQ(lines.newest(1)[-k], -0.5 * want) << "after " << t << ", " << k << " back";
            }
        }
        lines.clear();
    }
}
