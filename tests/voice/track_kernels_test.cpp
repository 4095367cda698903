// The tracker's inner loops (voice/tracker_kernels.h), both builds: the baseline and the
// one this processor selects. The tracker's decisions hang on their sums, so each must
// equal the plain loop it replaces (or its scalar form) bit for bit, not just closely.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "dsp/biquad_filter.h"
#include "voice/tracker_kernels.h"
#include "voice/window_sums.h"

namespace {

const TrackerKernels* const kernelSets[] = {&baselineTrackerKernels(), &trackerKernels()};

// A deterministic stream of full-scale values with no structure.
std::vector<double> noise(std::size_t length, std::uint32_t seed)
{
    std::vector<double> v(length);
    for (double& x : v) {
        seed = seed * 1664525u + 1013904223u;
        x = static_cast<double>(seed >> 8) / 8388608.0 - 1.0;
    }
    return v;
}

bool sameBits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

}  // namespace

// Every lag of a run, whatever its lane among four or the scalar tail, is the sum of its
// products in ascending order from 0, exactly as a plain loop adds them.
TEST(TrackerKernels, CrossSumsAreThePlainLoopsSums)
{
    const std::vector<double> r = noise(4096, 7u);
    struct Run {
        int first, count;
    };
    const Run runs[] = {{1, 60}, {170, 60}, {41, 1}, {300, 7}, {2, 3}, {950, 61}};
    for (const TrackerKernels* kernels : kernelSets) {
        for (const Run& run : runs) {
            std::vector<double> out(static_cast<std::size_t>(run.count));
            kernels->crossSums(r.data(), run.first, run.count, out.data());
            for (int k = 0; k < run.count; ++k) {
                const int L = run.first + k;
                double s = 0.0;
                for (int i = 0; i < L; ++i)
                    s += r[static_cast<std::size_t>(i)] * r[static_cast<std::size_t>(L + i)];
                ASSERT_TRUE(sameBits(out[static_cast<std::size_t>(k)], s))
                    << "lag " << L << " of run " << run.first << "+" << run.count << ": "
                    << out[static_cast<std::size_t>(k)] << " vs " << s;
            }
        }
    }
}

namespace {

// The coefficients of three sections into the cascade's lanes (memories untouched).
void installCascade(double (*cascade)[4], const biQuad_Filter* sections)
{
    for (int s = 0; s < 3; ++s) {
        const biQuad_Filter::Coefficients c = sections[s].coefficients();
        const double values[5] = {c.b0, c.b1, c.b2, c.a1, c.a2};
        for (int i = 0; i < 5; ++i)
            cascade[i][s] = values[i];
    }
}

// A batch of input from `at` through the kernel's cascade (time-reversed, as the
// tracker's rings hold it) and through the three ticking filters: whether the newest
// outputs agree bit for bit. Moves at past the batch.
bool batchMatchesTicks(const TrackerKernels& kernels, double (*cascade)[4], biQuad_Filter* ticking,
                       const std::vector<double>& input, std::size_t& at, int batch)
{
    std::vector<double> reversed(input.rend() - static_cast<long>(at + batch),
                                 input.rend() - static_cast<long>(at));
    const double newest = kernels.analysisSections(cascade, reversed.data(), batch);
    double want = 0.0;
    for (int t = 0; t < batch; ++t, ++at)
        want = ticking[2].tick(ticking[1].tick(ticking[0].tick(input[at])));
    return sameBits(newest, want);
}

}  // namespace

// The analysis cascade (low-pass 300 Hz, low-pass 450 Hz, high-pass 30 Hz at 44.1 kHz) in
// batches of odd sizes is the per-sample cascade of biQuad_Filter::tick, bit for bit:
// the newest sample's output of every batch, and the memories carried from batch to
// batch (which every later output depends on).
TEST(TrackerKernels, AnalysisSectionsAreTheCascadeOfTicks)
{
    biQuad_Filter filters[3];
    for (biQuad_Filter& f : filters)
        f.setRate(44100.0);
    filters[0].setLowpass(300.0, 0.707);
    filters[1].setLowpass(450.0, 0.707);
    filters[2].setHighpass(30.0, 0.707);

    const std::vector<double> input = noise(400, 11u);
    const int batches[] = {1, 2, 7, 64, 3, 100, 64, 1, 1, 157};
    for (const TrackerKernels* kernels : kernelSets) {
        biQuad_Filter ticking[3] = {filters[0], filters[1], filters[2]};
        for (biQuad_Filter& f : ticking)
            f.clear();
        double cascade[10][4] = {};
        installCascade(cascade, filters);
        std::size_t at = 0;
        for (int batch : batches) {
            ASSERT_TRUE(batchMatchesTicks(*kernels, cascade, ticking, input, at, batch))
                << "sample " << at - 1;
        }
        ASSERT_EQ(at, input.size());
    }
}

// A change of design between two samples: once the cascade is brought to rest, new
// coefficients take over from the next sample in every section (the samples before went
// through the old ones all the way), as when the filters are ticked and then redesigned.
// Bringing a settled cascade to rest changes nothing.
TEST(TrackerKernels, AnalysisSettleHandsOverToNewCoefficientsAtASample)
{
    biQuad_Filter before[3], after[3];
    for (int s = 0; s < 3; ++s) {
        before[s].setRate(44100.0);
        after[s].setRate(44100.0);
    }
    before[0].setLowpass(300.0, 0.707);
    before[1].setLowpass(450.0, 0.707);
    before[2].setHighpass(30.0, 0.707);
    after[0].setLowpass(1000.0, 0.707);
    after[1].setLowpass(1500.0, 0.707);
    after[2].setHighpass(30.0, 0.707);

    const std::vector<double> input = noise(300, 5u);
    // Batches between hand-overs (0: settle and switch to the other design), a settle
    // right after another, and a switch after a batch of one.
    const int batches[] = {8, 8, 0, 0, 5, 64, 0, 1, 0, 2, 3, 0, 40, 100};
    for (const TrackerKernels* kernels : kernelSets) {
        biQuad_Filter ticking[3] = {before[0], before[1], before[2]};
        for (biQuad_Filter& f : ticking)
            f.clear();
        double cascade[10][4] = {};
        installCascade(cascade, before);
        bool second = false;
        std::size_t at = 0;
        for (int batch : batches) {
            if (batch == 0) {
                kernels->analysisSettle(cascade);
                second = !second;
                installCascade(cascade, second ? after : before);
                for (int s = 0; s < 3; ++s)
                    ticking[s].copyCoefficients(second ? after[s] : before[s]);
                continue;
            }
            ASSERT_TRUE(batchMatchesTicks(*kernels, cascade, ticking, input, at, batch))
                << "sample " << at - 1;
        }
        ASSERT_EQ(at, 231u);
    }
}

namespace {

// Normalised differences with plateaus (equal neighbours are no strict minimum),
// isolated dips, a NaN and runs long enough to cross 64-bit mask words.
std::vector<double> curve(int n)
{
    std::vector<double> r(n);
    for (int i = 0; i < n; ++i)
        r[i] = 0.5 + 0.4 * std::cos(i * 0.37) + 0.05 * std::sin(i * 2.9);
    r[20] = r[21] = 0.01;           // a two-sample plateau: neither lag is a minimum
    r[63] = 0.0;                    // a dip on the first word boundary
    r[64] = -0.2;
    r[65] = 0.3;
    r[100] = std::numeric_limits<double>::quiet_NaN();   // compares false either way
    r[128] = -1.0;                  // the first lag of the third word
    return r;
}

TEST(TrackerKernels, LocalMinimaFlagExactlyTheStrictMinima)
{
    const std::vector<double> r = curve(200);
    // (first, count): word boundaries, tails that are no multiple of four, one lag.
    const int ranges[][2] = {{1, 198}, {3, 61}, {60, 70}, {127, 5}, {2, 1}, {1, 64}};
    for (const TrackerKernels* k : kernelSets) {
        for (const auto& range : ranges) {
            const int first = range[0], count = range[1];
            std::uint64_t mask[4] = {~0ull, ~0ull, ~0ull, ~0ull};   // must be overwritten
            k->localMinima(r.data(), first, count, mask);
            int flagged = 0;
            for (int i = 0; i < (count + 63) / 64 * 64; ++i) {
                const int lag = first + i;
                const bool expected =
                    i < count && r[lag - 1] > r[lag] && r[lag + 1] > r[lag];
                const bool got = (mask[i / 64] >> (i % 64)) & 1u;
                EXPECT_EQ(got, expected) << "first " << first << " lag " << lag;
                flagged += got;
            }
            if (count > 100) {
                EXPECT_GT(flagged, 5);   // the curve has many dips: the test saw some
            }
        }
    }
}

// The acquisition's step over a run of samples: its sums are the scalar update's bit for
// bit, and its quotients those of the updated sums, for every lag asked for (in blocks of
// four) and no other; asked for none, it only updates.
TEST(TrackerKernels, CoarseStepIsTheWindowUpdateThenTheQuotient)
{
    const int lags = 200, steps = 40, history = 2 * lags + steps;
    const std::vector<double> x = noise(history, 23u);
    const int asked[] = {0, 1, 6, 8, 133, 199, 200};
    for (const TrackerKernels* k : kernelSets) {
        std::vector<double> energy(lags, 0.0), cross(lags, 0.0), wantEnergy(lags, 0.0), wantCross(lags, 0.0);
        for (int step = 0; step < steps; ++step) {
            // The newest sample is x[2 lags + step]; the runs as the tracker's rings hold them.
            const int newest = 2 * lags + step;
            std::vector<double> recent(lags + 4), strided(lags + 4);
            for (int j = 0; j < lags + 4 && newest - 2 * j >= 0; ++j) {
                recent[j] = x[newest - j];
                strided[j] = x[newest - 2 * j];
            }
            updateWindowSums(recent.data(), strided.data(), 0, lags, wantEnergy.data(), wantCross.data());
            const int differenceLags = asked[step % 7];
            std::vector<double> out(lags, -5.0);
            k->coarseStep(recent.data(), strided.data(), lags, energy.data(), cross.data(), differenceLags,
                          out.data());
            for (int lag = 0; lag < lags; ++lag) {
                ASSERT_TRUE(sameBits(energy[lag], wantEnergy[lag])) << "step " << step << " lag " << lag;
                ASSERT_TRUE(sameBits(cross[lag], wantCross[lag])) << "step " << step << " lag " << lag;
                const double e = wantEnergy[lag];
                const double want = e > 0.0 ? (e / 2.0 - wantCross[lag]) / e : 1.0;
                if (lag < (differenceLags + 3) / 4 * 4)
                    ASSERT_TRUE(sameBits(out[lag], want)) << "step " << step << " lag " << lag;
                else
                    ASSERT_EQ(out[lag], -5.0) << "step " << step << " lag " << lag << " written";
            }
        }
    }
}

TEST(TrackerKernels, NormalisedDifferenceMatchesTheScalarQuotient)
{
    const int n = 199;   // not a multiple of four: the tail runs too
    std::vector<double> energy(n), cross(n), out(n);
    for (int i = 0; i < n; ++i) {
        energy[i] = (i % 17 == 0) ? 0.0 : 1e-3 * (1 + i % 29);
        cross[i] = energy[i] * std::sin(i * 0.7) * 0.5;
    }
    energy[5] = -1e-9;   // rounding can leave a tiny negative energy: counts as none
    for (const TrackerKernels* k : kernelSets) {
        k->normalisedDifference(energy.data(), cross.data(), n, out.data());
        for (int i = 0; i < n; ++i) {
            const double expected =
                energy[i] > 0.0 ? (energy[i] / 2.0 - cross[i]) / energy[i] : 1.0;
            EXPECT_EQ(out[i], expected) << "lag " << i;
        }
    }
}

}  // namespace

namespace {

// The lock-window batch against one scalar update per sample, oldest first, straight
// from the definition on a plain forward signal: energy[k] += x^2 - b^2 and
// cross[k] += x * a - a * b with a and b the samples L and 2L before x, L = first + k.
TEST(TrackerKernels, WindowSumsBatchMatchesOneUpdatePerSample)
{
    const int lags = 60, length = 600;
    std::vector<double> x(length);
    for (int i = 0; i < length; ++i)
        x[i] = std::sin(i * 0.113) * 0.7 + 0.2 * std::cos(i * 1.9) + 1e-3 * (i % 7);
    const int newest = length - 1;

    // Time-reversed copies as the kernel reads them: recent[j] = x[newest - j], and for
    // the sample s steps back, strided[s][j] = x[newest - s - 2j].
    std::vector<double> recent(length);
    for (int j = 0; j < length; ++j)
        recent[j] = x[newest - j];
    std::vector<std::vector<double>> stridedRuns(5);
    for (int s = 0; s < 5; ++s)
        for (int j = 0; newest - s - 2 * j >= 0; ++j)
            stridedRuns[s].push_back(x[newest - s - 2 * j]);

    // (count, first): a single sample, a full batch of five, odd counts, lag 1.
    const int cases[][2] = {{1, 30}, {5, 100}, {3, 1}, {4, 200}, {2, 7}};
    for (const TrackerKernels* k : kernelSets) {
        for (const auto& c : cases) {
            const int count = c[0], first = c[1];
            std::vector<double> e(lags), cr(lags), eWant(lags), crWant(lags);
            for (int l = 0; l < lags; ++l)
                e[l] = eWant[l] = 0.5 + l * 1e-3, cr[l] = crWant[l] = 0.1 - l * 1e-3;
            for (int s = count - 1; s >= 0; --s) {
                const int n = newest - s;
                for (int l = 0; l < lags; ++l) {
                    const int L = first + l;
                    const double a = x[n - L], b = x[n - 2 * L];
                    eWant[l] += x[n] * x[n] - b * b;
                    crWant[l] += x[n] * a - a * b;
                }
            }
            const double* strided[5];
            for (int s = 0; s < 5; ++s)
                strided[s] = stridedRuns[s].data();
            // The scalar form, which the kernel's comment names as its definition.
            std::vector<double> eScalar(e), crScalar(cr);
            updateWindowSumsBatch(recent.data(), strided, count, first, lags, eScalar.data(),
                                  crScalar.data());
            for (int l = 0; l < lags; ++l) {
                ASSERT_EQ(eScalar[l], eWant[l]) << "scalar form, count " << count << " lag " << first + l;
                ASSERT_EQ(crScalar[l], crWant[l]) << "scalar form, count " << count << " lag " << first + l;
            }
            k->windowSumsBatch(recent.data(), strided, count, first, lags, e.data(), cr.data());
            for (int l = 0; l < lags; ++l) {
                EXPECT_EQ(e[l], eWant[l]) << "count " << count << " lag " << first + l;
                EXPECT_EQ(cr[l], crWant[l]) << "count " << count << " lag " << first + l;
            }
        }
    }
}

}  // namespace

namespace {

// The tracker's scan: the first k whose energy / 2 - cross is strictly below all before.
int scanSmallest(const std::vector<double>& e, const std::vector<double>& c)
{
    int j = 0;
    double best = e[0] / 2.0 - c[0];
    for (int k = 1; k < static_cast<int>(e.size()); ++k) {
        const double d = e[k] / 2.0 - c[k];
        if (d < best) {
            best = d;
            j = k;
        }
    }
    return j;
}

TEST(TrackerKernels, FirstSmallestDifferenceIsTheScansChoice)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        std::vector<std::pair<int, double>> set;   // (k, d[k]) over a rising baseline
        double baseline;                            // every other d[k]
    };
    const Case cases[] = {
        {"dip in the middle", {{31, -0.5}}, 1.0},
        {"equal dips in two lanes: the earlier", {{29, -0.5}, {34, -0.5}}, 1.0},
        {"equal dips, later lane first", {{33, -0.5}, {38, -0.5}, {36, -0.5}}, 1.0},
        {"minimum at the last lag", {{59, -2.0}}, 1.0},
        {"minimum at lag 0", {{0, -3.0}, {40, -2.0}}, 1.0},
        {"all equal: lag 0", {}, 0.25},
        {"NaN at lag 0 wins by default", {{0, nan}, {10, -9.0}}, 1.0},
        {"NaN elsewhere is skipped", {{5, nan}, {9, nan}, {22, -1.0}}, 1.0},
        {"signed zeros are equal: the first", {{7, -1.0}, {3, -1.0}}, 1.0},
        {"everything infinite but one", {{44, 5.0}}, inf},
        {"everything infinite: lag 0", {}, inf},
        {"one minus infinity", {{17, -inf}}, 1.0},
        {"everything NaN but lag 0", {{0, 4.0}}, nan},
    };
    for (const TrackerKernels* k : kernelSets) {
        for (const Case& c : cases) {
            // d[k] = e[k] / 2 - cross[k] with e = 2 and cross = 1 - d: d itself for the
            // set values (halves and small integers round-trip exactly; NaN and inf
            // carry through), so the ties are real ties.
            std::vector<double> e(60, 2.0), cr(60);
            std::vector<double> d(60, c.baseline);
            if (c.baseline == 1.0)
                for (int i = 0; i < 60; ++i)
                    d[i] = 1.0 + i * 0.01;   // rising: no accidental ties
            for (const auto& [at, v] : c.set)
                d[at] = v;
            for (int i = 0; i < 60; ++i)
                cr[i] = 1.0 - d[i];
            if (std::string(c.name).rfind("signed zeros", 0) == 0) {
                e[7] = -0.0, cr[7] = 0.0;   // -0.0 / 2 - 0 = -0.0
                e[3] = 0.0, cr[3] = 0.0;    // +0.0, earlier and equal to it
            }
            EXPECT_EQ(k->firstSmallestDifference(e.data(), cr.data(), 60), scanSmallest(e, cr))
                << c.name;
        }
    }
}

}  // namespace
