#pragma once

#include <atomic>

// Hands whole values of T from one writer thread to one reader thread without either
// ever waiting: three slots, of which the writer owns one (it fills it), the reader one
// (it reads it), and the third holds the newest published value, flagged fresh until
// the reader takes it. Publishing swaps the writer's slot into the middle; taking swaps
// the reader's. A reader never sees a half-written value, and a writer publishing faster
// than the reader takes only replaces what waits (the reader gets the newest).
//
// Threads: writeSlot and publish on the writer thread (one at a time: serialise several
// writers yourself), hasNew, read and current on the reader thread (likewise). T is
// default-constructed in all three slots; the reader holds one of them before any value
// is published.
template <typename T>
class TripleBuffer {
public:
    // Writer: the slot to fill before publish. Its contents are whatever that slot last
    // held (a value published earlier, or the default), not necessarily the newest.
    T& writeSlot() { return slots[back]; }
    // Writer: the filled slot becomes the newest value; writeSlot is another slot then.
    void publish()
    {
        back = middle.exchange(back | fresh, std::memory_order_acq_rel) & ~fresh;
    }

    // Reader: a value was published that read has not taken yet.
    bool hasNew() const { return (middle.load(std::memory_order_relaxed) & fresh) != 0; }
    // Reader: the newest published value, taken over when one waits; otherwise the one
    // taken last (the default before any).
    const T& read()
    {
        if (hasNew())
            front = middle.exchange(front, std::memory_order_acq_rel) & ~fresh;
        return slots[front];
    }
    // Reader: the value taken last, without looking for a newer one.
    const T& current() const { return slots[front]; }

private:
    static constexpr unsigned fresh = 4u;   // flag beside the slot index in `middle`
    T slots[3] = {};
    unsigned back = 0;    // the writer's slot
    unsigned front = 1;   // the reader's slot
    std::atomic<unsigned> middle{2u};
};
