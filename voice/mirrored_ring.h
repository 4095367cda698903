#pragma once

#include <cstdlib>
#include <memory>
#include <new>

// The sample histories of the voice objects: rings of voiceHistoryLength samples at
// the processing rate, each stored mirrored. Sample i is written at ring[i] and
// ring[i - voiceHistoryLength], so for a current index n in 0..voiceHistoryLength-1,
// ring[n - k] is the sample k steps back for every k in 0..voiceHistoryLength, with no
// modulo: a window of taps ring[n - k0 .. n - k1] is one contiguous run of doubles.
// Valid subscripts are -voiceHistoryLength .. voiceHistoryLength-1; a ring pointer
// points at the middle of 2 * voiceHistoryLength doubles.
constexpr int voiceHistoryLength = 8048;

// Writes one sample into a mirrored ring at index 0..voiceHistoryLength-1.
template <typename T>
inline void writeRing(T* ring, int index, T value)
{
    ring[index] = value;
    ring[index - voiceHistoryLength] = value;
}

// A plain ring (stored once, voiceHistoryLength samples from ring[0]) for histories
// read only sample by sample: the slot of a subscript in -voiceHistoryLength ..
// voiceHistoryLength-1, the mirrored rings' range (the sample k steps back from n is at
// plainSlot(n - k)).
inline int plainSlot(int index)
{
    return index < 0 ? index + voiceHistoryLength : index;
}

// Reduces any index to 0..voiceHistoryLength-1.
inline int wrapIndex(int index)
{
    const int r = index % voiceHistoryLength;
    return r < 0 ? r + voiceHistoryLength : r;
}

// Writes every page of count doubles from p with the value it holds, so that the memory
// is resident and private to the process from now on: a zero-filled block fresh from
// calloc is only mapped when first written, and that first write is a page fault. The
// owner calls it while no other thread uses the block. Steps of 4096 bytes reach every
// page of any page size the systems we run on use.
template <typename T>
inline void touchPages(T* p, std::size_t count)
{
    constexpr std::size_t step = 4096 / sizeof(T);
    volatile T* v = p;
    for (std::size_t i = 0; i < count; i += step)
        v[i] = v[i];
    if (count > 0)
        v[count - 1] = v[count - 1];
}

// A zero-filled block of doubles (or floats) from calloc: large blocks come straight
// from fresh zero pages, so constructing a voice object does not write its rings and
// tap stores (touchPages makes them resident when the host activates the object).
struct FreeDeleter {
    template <typename T>
    void operator()(T* p) const { std::free(p); }
};
using ZeroedDoubles = std::unique_ptr<double[], FreeDeleter>;
using ZeroedFloats = std::unique_ptr<float[], FreeDeleter>;

inline ZeroedDoubles zeroedDoubles(std::size_t count)
{
    void* p = std::calloc(count, sizeof(double));
    if (!p)
        throw std::bad_alloc();
    return ZeroedDoubles(static_cast<double*>(p));
}

inline ZeroedFloats zeroedFloats(std::size_t count)
{
    void* p = std::calloc(count, sizeof(float));
    if (!p)
        throw std::bad_alloc();
    return ZeroedFloats(static_cast<float*>(p));
}
