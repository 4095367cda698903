#pragma once
// Frozen copy of dsp/dither_random.h as it was when the reference was frozen, so that the
// equivalence test shares no production code with its oracle. Only the namespace
// (reference) and the include paths differ from that version.

#include <cstdint>

namespace reference {

// 15-bit pseudo-random source for the anti-denormal dither: values 0..32767, the
// range of the 32-bit Windows C runtime's rand(), from the same linear congruence.
// Each DSP object owns one (no shared state, no lock, repeatable runs); every
// object starts from the same seed.
class DitherRandom {
public:
    static constexpr int maxValue = 32767;
    static constexpr uint32_t defaultSeed = 1;

    void seed(uint32_t value) { state = value; }

    // Next value in 0..32767.
    int next()
    {
        state = state * 214013u + 2531011u;
        return static_cast<int>((state >> 16) & 0x7fffu);
    }

private:
    uint32_t state = defaultSeed;
};

}  // namespace reference
