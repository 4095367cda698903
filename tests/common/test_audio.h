#pragma once

// Audio that several test programs make or compare alike.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace test_audio {

// Voice-band noise: two one-pole low-passes at about 2 kHz over `white()` (a white noise
// source, called once a sample). Its autocorrelation has one sharp peak, so a delay through
// an effect is unambiguous.
template <class White>
std::vector<float> voiceBandNoise(double rate, double seconds, White&& white)
{
    std::vector<float> v(static_cast<std::size_t>(seconds * rate));
    const double a = std::exp(-2.0 * M_PI * 2000.0 / rate);
    double y1 = 0.0, y2 = 0.0;
    for (float& s : v) {
        y1 = (1.0 - a) * white() + a * y1;
        y2 = (1.0 - a) * y1 + a * y2;
        s = static_cast<float>(4.0 * y2);
    }
    return v;
}

// The first sample at which a and b differ in any bit (or where the shorter ends);
// SIZE_MAX when they are the same to the bit.
inline std::size_t firstDifference(const std::vector<float>& a, const std::vector<float>& b)
{
    for (std::size_t n = 0; n < a.size() && n < b.size(); ++n)
        if (std::memcmp(&a[n], &b[n], sizeof(float)) != 0)
            return n;
    return a.size() == b.size() ? SIZE_MAX : std::min(a.size(), b.size());
}

}  // namespace test_audio
