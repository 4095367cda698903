// The acquisition's shortcut past shallow minima (voice/coarse_minimum.h): it may only skip
// a minimum whose vertex, formed as the tracker forms it, is not below candidateDepth;
// otherwise the tracker would miss a candidate the full evaluation finds.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "voice/coarse_minimum.h"

namespace {

// Uniform in [lo, hi) from a linear congruential stream.
double uniform(std::uint64_t& seed, double lo, double hi)
{
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return lo + (hi - lo) * static_cast<double>(seed >> 11) / 9007199254740992.0;
}

double up(double x, int ulps)
{
    for (int i = 0; i < ulps; ++i)
        x = std::nextafter(x, std::numeric_limits<double>::infinity());
    return x;
}

}  // namespace

TEST(CoarseMinimum, SkipsOnlyMinimaWhoseVertexIsShallow)
{
    std::uint64_t seed = 12345u;
    int skipped = 0;
    const auto check = [&](double a, double b, double c) {
        ASSERT_TRUE(a > b && c > b) << "not a strict minimum";
        if (!coarseMinimumIsShallow(a, b, c))
            return;
        ++skipped;
        const CoarseVertex v = coarseVertex(a, b, c);
        ASSERT_GE(v.depth, candidateDepth) << a << " " << b << " " << c;
    };
    for (int i = 0; i < 200000; ++i) {
        // Neighbours anywhere up to the bound, and with b near its smallest skippable value.
        const double b = uniform(seed, 0.0, 2.0);
        check(uniform(seed, b, 2.1), b, uniform(seed, b, 2.1));
        const double m = uniform(seed, 0.3, 2.0);
        const double edge = (m + 0.28) / 9.0 * (1.0 + uniform(seed, -1e-12, 1e-3));
        if (edge < m) {
            check(m, edge, uniform(seed, edge, m));
            check(uniform(seed, edge, m), edge, m);
        }
        // Neighbours a few units in the last place above b (the denominator near 0), and
        // one neighbour far above the other.
        const int pa = 1 + static_cast<int>(uniform(seed, 0.0, 4.0));
        const int pc = 1 + static_cast<int>(uniform(seed, 0.0, 4.0));
        check(up(b, pa), b, up(b, pc));
        check(up(b, pa), b, std::min(2.0, b + uniform(seed, 0.0, 2.0)));
    }
    // The corners: the largest neighbours allowed, and just past them.
    check(2.0, (2.0 + 0.28) / 9.0 + 1e-15, 2.0);
    check(2.0, (2.0 + 0.28) / 9.0 + 1e-15, up((2.0 + 0.28) / 9.0 + 1e-15, 1));
    EXPECT_FALSE(coarseMinimumIsShallow(up(2.0, 1), 1.0, 1.5));
    // It does skip the ordinary shallow minima of unvoiced input, and never a deep one.
    EXPECT_TRUE(coarseMinimumIsShallow(0.6, 0.4, 0.7));
    EXPECT_FALSE(coarseMinimumIsShallow(0.5, 0.02, 0.4));
    EXPECT_GT(skipped, 100000);
}
