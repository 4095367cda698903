#pragma once

#include <cstdint>

// 15-bit pseudo-random source for the anti-denormal dither: values 0..32767, the
// range of the 32-bit Windows C runtime's rand(), from the same linear congruence.
// Each DSP object owns one (no shared state, no lock, repeatable runs); every
// object starts from the same seed.
class DitherRandom {
public:
    static constexpr int maxValue = 32767;
    static constexpr uint32_t defaultSeed = 1;
    // Amplitude the objects give the dither (full scale 1.0): value / maxValue - 0.5 is
    // scaled to +-0.5e-12, far below any audio yet enough to keep recursive filters out
    // of subnormal numbers on silent input.
    static constexpr double scale = 1e-12;

    void seed(uint32_t value) { state = value; }
    // The congruence's state: seed(current()) continues the sequence where it is (a
    // vector kernel runs it ahead and hands the state back).
    uint32_t current() const { return state; }

    static constexpr uint32_t multiplier = 214013u;
    static constexpr uint32_t increment = 2531011u;

    // Next value in 0..32767.
    int next()
    {
        state = state * multiplier + increment;
        return static_cast<int>((state >> 16) & 0x7fffu);
    }

private:
    uint32_t state = defaultSeed;
};
