#pragma once

#include <atomic>
#include <cstdint>

// The editor's gestures on their way to the host: the user-interface thread records
// them, and process() or params.flush() hands them to the host as output events. One
// writer (the user-interface thread) and one reader at a time (process on the audio
// thread, or flush, which the host never runs beside process); neither waits nor
// allocates. A full queue drops the newest record: the host then misses a step of the
// drag, never a value the effect holds (the host reads the values back on a rescan).
class EditEventQueue {
public:
    enum class Kind : uint8_t { GestureBegin, Value, GestureEnd };
    struct Record {
        Kind kind;
        uint32_t index;   // parameter id
        double value;     // plain units (Value only)
    };
    // Records a host drains at a time: a minute of a 60 Hz drag on every parameter
    // between two flushes is far beyond any host's rhythm; 1024 costs 16 KiB.
    static constexpr uint32_t kCapacity = 1024;
    static_assert((kCapacity & (kCapacity - 1)) == 0, "a power of two");

    // Writer thread. False when the queue is full (the record is dropped).
    bool push(const Record& record)
    {
        const uint32_t tail = writeIndex.load(std::memory_order_relaxed);
        if (tail - readIndex.load(std::memory_order_acquire) >= kCapacity)
            return false;
        records[tail & (kCapacity - 1)] = record;
        writeIndex.store(tail + 1, std::memory_order_release);
        return true;
    }
    // Reader thread: the oldest record, without taking it; false when empty.
    bool peek(Record& record) const
    {
        const uint32_t head = readIndex.load(std::memory_order_relaxed);
        if (head == writeIndex.load(std::memory_order_acquire))
            return false;
        record = records[head & (kCapacity - 1)];
        return true;
    }
    // Reader thread: takes the record peek answered.
    void pop() { readIndex.store(readIndex.load(std::memory_order_relaxed) + 1, std::memory_order_release); }
    bool empty() const { return readIndex.load(std::memory_order_acquire) == writeIndex.load(std::memory_order_acquire); }

private:
    Record records[kCapacity] = {};
    std::atomic<uint32_t> readIndex{0};
    std::atomic<uint32_t> writeIndex{0};
};
