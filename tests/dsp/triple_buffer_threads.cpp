// TripleBuffer: one writer and one reader thread hand over whole values. Run under
// ThreadSanitizer (label threads), where a slot shared without the hand-over's ordering
// shows as a race.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "dsp/triple_buffer.h"

namespace {

// A value large enough to be torn: every word holds the same sequence number.
struct Stamp {
    static constexpr int words = 64;
    long long value[words] = {};
    void fill(long long v)
    {
        for (long long& w : value)
            w = v;
    }
    bool whole() const
    {
        for (long long w : value)
            if (w != value[0])
                return false;
        return true;
    }
};

TEST(TripleBuffer, TheReaderGetsTheNewestPublishedValueOnce)
{
    TripleBuffer<Stamp> buffer;
    EXPECT_FALSE(buffer.hasNew());
    EXPECT_EQ(buffer.read().value[0], 0) << "before any publish: the default";
    for (long long v : {1, 2, 3}) {
        buffer.writeSlot().fill(v);
        buffer.publish();
    }
    ASSERT_TRUE(buffer.hasNew());
    EXPECT_EQ(buffer.read().value[0], 3) << "values published before a read: the newest wins";
    EXPECT_FALSE(buffer.hasNew());
    EXPECT_EQ(buffer.read().value[0], 3) << "nothing new: the value taken last";
    // The writer's next slot is never the one the reader holds.
    buffer.writeSlot().fill(4);
    EXPECT_EQ(buffer.current().value[0], 3);
    buffer.publish();
    EXPECT_EQ(buffer.current().value[0], 3) << "current does not take";
    EXPECT_EQ(buffer.read().value[0], 4);
}

TEST(TripleBuffer, ConcurrentReaderSeesWholeValuesInOrderAndTheLast)
{
    constexpr long long last = 200000;
    TripleBuffer<Stamp> buffer;
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (long long v = 1; v <= last; ++v) {
            buffer.writeSlot().fill(v);
            buffer.publish();
        }
        done.store(true, std::memory_order_release);
    });
    long long seen = 0;
    int torn = 0, backwards = 0;
    for (;;) {
        const bool finished = done.load(std::memory_order_acquire);
        const Stamp& s = buffer.read();
        if (!s.whole())
            ++torn;
        if (s.value[0] < seen)
            ++backwards;
        seen = s.value[0];
        if (finished)
            break;   // read after the writer's last publish: must be the last value
    }
    writer.join();
    EXPECT_EQ(torn, 0) << "a value was read while being written";
    EXPECT_EQ(backwards, 0) << "an older value came after a newer one";
    EXPECT_EQ(seen, last) << "the last value published was not handed over";
}

}  // namespace
