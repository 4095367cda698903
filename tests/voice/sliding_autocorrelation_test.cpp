// The sliding frame correlation against the plain kernel call over each whole frame, on
// runs of frames laid out as the voice object assembles those of a lost period: raw
// samples of the corrected signal newest first, the newest F crossfaded, the first p
// repeated after N.

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "voice/sliding_autocorrelation.h"

namespace {

constexpr int G = SlidingAutocorrelation::groupRows;
const TractKernels* const kernelSets[] = {&baselineTractKernels(), &tractKernels()};

// A voiced-like signal whose level swings by 60 dB, so that groups of very different
// weight are added together.
std::vector<double> signal(int n)
{
    std::vector<double> e(n);
    unsigned s = 12345u;
    for (int t = 0; t < n; ++t) {
        s = s * 1664525u + 1013904223u;
        const double level = std::pow(10.0, -1.5 + 1.5 * std::sin(t * 0.0011));
        e[t] = level * (std::sin(t * 0.071) + 0.3 * std::sin(t * 0.23) + 0.2 * ((s >> 8) / 16777216.0 - 0.5));
    }
    return e;
}

// The frame of newest sample T: f[i] = e[T - i], then as assembleFrame makes it periodic.
std::vector<double> frameAt(const std::vector<double>& e, int T, int N, int F, int lags)
{
    std::vector<double> f(N + F + lags, 0.0);
    for (int i = 0; i < N + F; ++i)
        f[i] = e[T - i];
    double w = 1.0;
    for (int j = 0; j < F; ++j) {
        f[j] = w * f[N + j] + (1.0 - w) * f[j];
        w -= 1.0 / F;
    }
    for (int m = 0; m < lags - 1; ++m)
        f[N + m] = f[m];
    return f;
}

bool sameBits(const double* a, const double* b, int n)
{
    return std::memcmp(a, b, sizeof(double) * n) == 0;
}

}  // namespace

// Over a run of frames every lag is the exact sum within the rounding of the frame's own
// sum (a missing, doubled or misplaced group of rows is off by far more), for groups
// noted from the ring ahead of the frames and for groups a frame has to sum from its own
// rows, which must be the same bits. Crossfades of none, less than a group and more than
// one, frames too short to slide, a change of the lag count in the middle of a run and
// a reset.
TEST(SlidingAutocorrelation, SlidFramesAreTheirExactSumsAndNotedGroupsTheFramesOwn)
{
    const std::vector<double> e = signal(40000);
    const double u = std::numeric_limits<double>::epsilon() / 2.0;
    struct Run {
        int N, F, lags;
    };
    const Run runs[] = {{1784, 111, 51}, {1784, 0, 51}, {2300, 250, 56}, {5000, 1000, 51},
                        {700, 30, 3}, {380, 95, 51}, {450, 10, 51}};
    for (const TractKernels* kernels : kernelSets) {
        for (const Run& run : runs) {
            SlidingAutocorrelation noted(*kernels), unnoted(*kernels);
            const int firstTime = 6000;
            for (int q = 0; q < 40; ++q) {
                const int T = firstTime + q * G;
                // The lag count changes after frame 20 (as an order change would).
                const int lags = q < 20 ? run.lags : std::max(2, run.lags - 7);
                if (q == 30) {
                    noted.reset();
                    unnoted.reset();
                }
                const std::vector<double> f = frameAt(e, T, run.N, run.F, lags);
                std::vector<double> r(lags), r2(lags), want(lags);
                noted.slid(q, f.data(), run.N, run.F, lags, r.data());
                unnoted.slid(q, f.data(), run.N, run.F, lags, r2.data());
                // Noted ahead, as the voice object does, a third of the way to the next one.
                noted.noteGroup(q, e.data() + T, lags);
                kernels->autocorrelate(f.data(), run.N, lags, want.data());
                ASSERT_TRUE(sameBits(r.data(), r2.data(), lags))
                    << "N " << run.N << " F " << run.F << " frame " << q << ": a group noted from the "
                    << "ring differs from the one the frame sums";
                for (int g = 0; g < lags; ++g) {
                    double magnitude = 0.0;
                    for (int i = 0; i < run.N; ++i)
                        magnitude += std::fabs(f[i] * f[i + g]);
                    ASSERT_NEAR(r[g], want[g], 4.0 * run.N * u * magnitude)
                        << "N " << run.N << " F " << run.F << " frame " << q << " lag " << g;
                }
            }
        }
    }
}
