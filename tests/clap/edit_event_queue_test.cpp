// The queue that carries the editor's gestures from the user-interface thread to the
// thread that hands them to the host: every record arrives once, in order, whole, while
// both threads run at full speed (the sanitizer build watches the handover); a full
// queue refuses the newest record and keeps the ones it holds.

#include <gtest/gtest.h>

#include <thread>

#include "platform/clap/edit_event_queue.h"

namespace {

TEST(EditEventQueue, RecordsCrossThreadsOnceInOrderAndWhole)
{
    EditEventQueue queue;
    constexpr uint32_t kRecords = 200000;   // many times the capacity: the ring wraps
    std::thread writer([&] {
        for (uint32_t n = 0; n < kRecords;) {
            const EditEventQueue::Record r{static_cast<EditEventQueue::Kind>(n % 3), n, n * 0.5};
            if (queue.push(r))
                ++n;
            else
                std::this_thread::yield();
        }
    });
    uint32_t expected = 0;
    while (expected < kRecords) {
        EditEventQueue::Record r{};
        if (!queue.peek(r)) {
            std::this_thread::yield();
            continue;
        }
        ASSERT_EQ(r.index, expected);
        ASSERT_EQ(r.value, expected * 0.5) << "a torn record";
        ASSERT_EQ(static_cast<uint32_t>(r.kind), expected % 3);
        queue.pop();
        ++expected;
    }
    writer.join();
    EXPECT_TRUE(queue.empty());
}

TEST(EditEventQueue, AFullQueueRefusesTheNewestAndKeepsTheRest)
{
    EditEventQueue queue;
    for (uint32_t n = 0; n < EditEventQueue::kCapacity; ++n)
        ASSERT_TRUE(queue.push({EditEventQueue::Kind::Value, n, 1.0}));
    EXPECT_FALSE(queue.push({EditEventQueue::Kind::GestureEnd, 9999, 0.0}));
    EditEventQueue::Record r{};
    for (uint32_t n = 0; n < EditEventQueue::kCapacity; ++n) {
        ASSERT_TRUE(queue.peek(r));
        EXPECT_EQ(r.index, n);
        queue.pop();
    }
    EXPECT_FALSE(queue.peek(r));
    EXPECT_TRUE(queue.push({EditEventQueue::Kind::GestureBegin, 7, 0.0})) << "room again once read";
}

}  // namespace
