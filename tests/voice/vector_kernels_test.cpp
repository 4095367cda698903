// The voice kernels against their scalar definitions, for both kernel sets: the baseline
// and the one this processor selects (AVX2 where present). The tracker's kernels must
// agree bit for bit with the plain loops the acquisition used before; the frame
// correlation and the filter sums within rounding.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "dsp/prediction_kernels.h"
#include "voice/period_average.h"
#include "voice/vector_kernels.h"

namespace {

const VectorKernels* const kernelSets[] = {&baselineVectorKernels(), &selectVectorKernels()};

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

TEST(VectorKernels, LocalMinimaFlagExactlyTheStrictMinima)
{
    const std::vector<double> r = curve(200);
    // (first, count): word boundaries, tails that are no multiple of four, one lag.
    const int ranges[][2] = {{1, 198}, {3, 61}, {60, 70}, {127, 5}, {2, 1}, {1, 64}};
    for (const VectorKernels* k : kernelSets) {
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

TEST(VectorKernels, NormalisedDifferenceMatchesTheScalarQuotient)
{
    const int n = 199;   // not a multiple of four: the tail runs too
    std::vector<double> energy(n), cross(n), out(n);
    for (int i = 0; i < n; ++i) {
        energy[i] = (i % 17 == 0) ? 0.0 : 1e-3 * (1 + i % 29);
        cross[i] = energy[i] * std::sin(i * 0.7) * 0.5;
    }
    energy[5] = -1e-9;   // rounding can leave a tiny negative energy: counts as none
    for (const VectorKernels* k : kernelSets) {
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
TEST(VectorKernels, WindowSumsBatchMatchesOneUpdatePerSample)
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
    for (const VectorKernels* k : kernelSets) {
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

TEST(VectorKernels, FirstSmallestDifferenceIsTheScansChoice)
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
        {"everything NaN but lag 0", {{0, 4.0}}, nan},
    };
    for (const VectorKernels* k : kernelSets) {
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

namespace {

// The frame correlation and the filter sums against plain loops, for both kernel sets.
// They add in another order (and with fused multiply-adds in the AVX2 set), so they
// agree to within the rounding bound of an n-term sum, n u sum |products|; a missing,
// doubled or misplaced product is off by a whole product. Frame lengths with every
// remainder modulo four, lag counts that split into blocks of every width, and a
// sentinel past the last lag that must stay untouched.
TEST(VectorKernels, CorrelationAndFilterSumsMatchPlainSumsWithinRounding)
{
    std::vector<double> f(800);
    for (int i = 0; i < 800; ++i)
        f[i] = std::sin(i * 0.19) * std::exp(-i * 0.002) + 0.01 * (i % 5);
    const double u = std::numeric_limits<double>::epsilon() / 2.0;
    const int cases[][2] = {{1, 1}, {3, 7}, {37, 51}, {441, 51}, {250, 56}, {600, 15}, {602, 29}};   // (n, lags)
    for (const VectorKernels* k : kernelSets) {
        for (const auto& c : cases) {
            const int n = c[0], lags = c[1];
            std::vector<double> r(lags + 1, -7.0);
            k->autocorrelate(f.data(), n, lags, r.data());
            for (int g = 0; g < lags; ++g) {
                double want = 0.0, magnitude = 0.0;
                for (int i = 0; i < n; ++i) {
                    want += f[i] * f[i + g];
                    magnitude += std::fabs(f[i] * f[i + g]);
                }
                EXPECT_NEAR(r[g], want, 2.0 * n * u * magnitude) << "n " << n << " lag " << g;
            }
            EXPECT_EQ(r[lags], -7.0) << "n " << n << ": written past " << lags << " lags";
        }
        // A plain sum of n products of f with f `shift` later, and its rounding bound.
        auto plain = [&](int n, int shift, double* bound) {
            double want = 0.0, magnitude = 0.0;
            for (int i = 0; i < n; ++i) {
                want += f[i] * f[i + shift];
                magnitude += std::fabs(f[i] * f[i + shift]);
            }
            *bound = 2.0 * n * u * magnitude;
            return want;
        };
        for (const int n : {0, 4, 12, 52, 112}) {
            double bound = 0.0;
            const double want = plain(n, 3, &bound);
            EXPECT_NEAR(k->dot(f.data(), f.data() + 3, n), want, bound) << n << " taps";
        }
        // The four filter sums at once, spans as the voice uses them (the colouring and
        // the source correction may have no taps); each must be its own sum, not a
        // neighbour's.
        const int spanSets[][4] = {{52, 4, 52, 4}, {56, 0, 100, 8}, {4, 20, 112, 0}};
        for (const auto& spans : spanSets) {
            FilterSumsJob job;
            FilterSum* parts[4] = {&job.whitening, &job.colouring, &job.resynthesis, &job.correction};
            for (int s = 0; s < 4; ++s)
                *parts[s] = FilterSum{f.data() + s, f.data() + 5 + 4 * s, spans[s]};
            FilterSums sums{-7.0, -7.0, -7.0, -7.0};
            k->filterSums(job, &sums);
            const double got[4] = {sums.whitening, sums.colouring, sums.resynthesis, sums.correction};
            for (int s = 0; s < 4; ++s) {
                double want = 0.0, magnitude = 0.0;
                for (int i = 0; i < spans[s]; ++i) {
                    want += parts[s]->taps[i] * parts[s]->signal[i];
                    magnitude += std::fabs(parts[s]->taps[i] * parts[s]->signal[i]);
                }
                EXPECT_NEAR(got[s], want, 2.0 * spans[s] * u * magnitude + 1e-300)
                    << "sum " << s << " (whitening, colouring, resynthesis, correction) of spans " << spans[0] << "/" << spans[1] << "/" << spans[2]
                    << "/" << spans[3];
            }
        }
    }
}

}  // namespace

namespace {

// The averages along the held periods, four chains per vector in the AVX2 build: the
// same values as the scalar form bit for bit, and the same last long chain, on mirrored
// rings whose held periods mix none held, fractional periods (taps at rounding
// boundaries included), chains that wrap below the rings' start, periods past the
// history and NaN; runs from below index 0 to above it, of lengths around the width.
TEST(VectorKernels, PeriodAveragesMatchTheScalarChainExactly)
{
    const int ring = voiceHistoryLength;
    std::vector<double> sourceStorage(2 * ring), heldStorage(2 * ring);
    double* source = sourceStorage.data() + ring;
    double* held = heldStorage.data() + ring;
    const double periods[] = {0.0, 100.0, 100.37, 220.5, 371.25, 2400.0, 2999.5, 0.25,
                              double(ring), 1e9, std::nan("")};
    for (int i = 0; i < ring; ++i) {
        const double x = std::sin(i * 0.37) * std::cos(i * 0.0013) + (i % 7 == 0 ? -0.0 : 0.0);
        const double h = periods[(i / 13) % (sizeof periods / sizeof periods[0])];
        writeRing(source, i, x);
        writeRing(held, i, h);
    }
    const int longReach = ring - 5264;
    for (const VectorKernels* k : kernelSets) {
        for (const int first : {-ring, -ring + 37, -5, 0, 3001}) {
            for (const int count : {0, 1, 3, 4, 5, 37, 2000}) {
                std::vector<double> out(count + 1, -7.0);
                const int last = k->periodAverages(source, held, first, count, longReach, out.data());
                int want = -1;
                for (int i = 0; i < count; ++i) {
                    int reach = 0;
                    const double a = averageAlongPeriods(source, held, first + i, &reach);
                    if (reach >= longReach)
                        want = i;
                    ASSERT_EQ(std::memcmp(&out[i], &a, sizeof a), 0)
                        << "from " << first << ", sample " << i << ": " << out[i] << " against " << a;
                }
                EXPECT_EQ(last, want) << "from " << first << ", " << count << " samples";
                EXPECT_EQ(out[count], -7.0) << count << ": wrote past the count";
            }
        }
    }
}

// A ring run copied newest first: each sample at its place, nothing past the count
// written; counts around the vector width and a whole frame.
TEST(VectorKernels, ReverseCopyTakesTheRunNewestFirst)
{
    for (const VectorKernels* k : kernelSets) {
        for (const int count : {0, 1, 3, 4, 5, 17, 2229}) {
            std::vector<double> ring(count + 1), out(count + 1, -7.0);
            for (int i = 0; i <= count; ++i)
                ring[i] = std::sin(i * 0.37) + i;
            const double* newest = ring.data() + count;
            k->reverseCopy(out.data(), newest, count);
            for (int i = 0; i < count; ++i)
                ASSERT_EQ(out[i], newest[-i]) << count << " samples, " << i;
            EXPECT_EQ(out[count], -7.0) << count << ": wrote past the count";
        }
    }
}

// A change-over step: every tap moved by its step (one addition, so exact in both
// builds), nothing past the span touched; spans of one block to the largest tube.
TEST(VectorKernels, ChangeOverStepMovesEachTapByItsStep)
{
    for (const VectorKernels* k : kernelSets) {
        for (const int span : {0, 4, 8, 52, 112}) {
            std::vector<double> taps(span + 1, 9.0), steps(span + 1, 5.0);
            std::vector<double> want(span);
            for (int j = 0; j < span; ++j) {
                taps[j] = std::sin(j * 0.9) * 0.7;
                steps[j] = 0.1 * std::cos(j * 1.3) + 1e-17 * j;
                want[j] = taps[j] + steps[j];
            }
            k->addSteps(taps.data(), steps.data(), span);
            for (int j = 0; j < span; ++j)
                EXPECT_EQ(taps[j], want[j]) << span << " taps, " << j;
            EXPECT_EQ(taps[span], 9.0) << span << ": stepped past the span";
        }
    }
}

// The prediction recursions in the build this processor runs (fused multiply-adds in the
// AVX2 build) against the baseline build, at the orders the voice uses (odd and even, up
// to 110 sections): an autocorrelation of a decaying two-resonance signal, and the
// reflections it gives. The builds round differently, so they agree to a few units in
// the last place of the largest coefficient, amplified by the conditioning of the
// recursion (measured: below 1e-12 here); a coefficient from a wrong tap or a skipped
// pair is off by far more than 1e-9.
TEST(PredictionKernels, BothBuildsAgreeWithinRounding)
{
    std::vector<double> x(2000);
    for (int i = 0; i < 2000; ++i)
        x[i] = std::sin(i * 0.21) * 0.6 + std::sin(i * 1.37 + 0.3) * 0.3 + 1e-3 * ((i * 7) % 11);
    auto expectClose = [](const std::vector<double>& got, const std::vector<double>& want,
                          double tolerance, const std::string& what) {
        double scale = 0.0;
        for (const double v : want)
            scale = std::fmax(scale, std::fabs(v));
        for (std::size_t j = 0; j < want.size(); ++j)
            EXPECT_NEAR(got[j], want[j], tolerance * scale) << what << ", coefficient " << j;
    };
    for (const int order : {2, 7, 50, 55}) {
        std::vector<double> r(order + 1);
        for (int g = 0; g <= order; ++g)
            for (int i = 0; i + g < 2000; ++i)
                r[g] += x[i] * x[i + g];
        r[0] *= 1.001;   // a noise floor keeps the recursion well inside |k| < 1
        std::vector<double> a(order), k(order);
        std::vector<double> aBase(order), kBase(order);
        ASSERT_EQ(levinsonDurbin(order, r.data(), a.data(), k.data()), 0);
        ASSERT_EQ(levinsonDurbinBaseline(order, r.data(), aBase.data(), kBase.data()), 0);
        expectClose(a, aBase, 1e-9, "order " + std::to_string(order));
        expectClose(k, kBase, 1e-9, "order " + std::to_string(order));
    }
    for (const int n : {1, 9, 50, 110}) {
        std::vector<double> k(n), a(n), aBase(n);
        for (int i = 0; i < n; ++i)
            k[i] = 0.9 * std::sin(i * 0.7 + 0.2);
        reflectionToPredictor(n, k.data(), a.data());
        reflectionToPredictorBaseline(n, k.data(), aBase.data());
        expectClose(a, aBase, 1e-12, std::to_string(n) + " sections");
        EXPECT_EQ(a[n - 1], k[n - 1]);   // the last coefficient is k[n-1] itself
    }
}

}  // namespace
