// The feedback line keeps its newest samples contiguous across the moves to its front.

#include <gtest/gtest.h>

#include "voice/feedback_line.h"

// Through several moves (a short line, so that they come often), every sample up to the
// reach is the one pushed that many steps before, and the line starts (and restarts
// after clear) on zeros.
TEST(FeedbackLine, NewestSamplesStayContiguousAcrossItsMoves)
{
    constexpr int reach = 7;
    FeedbackLine<reach, 20> line;
    for (int round = 0; round < 2; ++round) {
        for (int k = 0; k < reach; ++k)
            ASSERT_EQ(line.newest()[-k], 0.0) << "round " << round << ", " << k << " back";
        for (int t = 1; t <= 100; ++t) {
            line.push(t);
            for (int k = 0; k < reach; ++k)
                ASSERT_EQ(line.newest()[-k], t > k ? double(t - k) : 0.0) << "after " << t << ", " << k << " back";
        }
        line.clear();
    }
}
