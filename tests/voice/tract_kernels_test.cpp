// The tract kernels against their scalar definitions, for both builds: the baseline and
// the one this processor selects (AVX2 with FMA where present). The frame correlation
// and the filter sums within rounding, the copies, steps and period averages exactly.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "dsp/prediction_kernels.h"
#include "voice/period_average.h"
#include "voice/tract_kernels.h"

namespace {

const TractKernels* const kernelSets[] = {&baselineTractKernels(), &tractKernels()};

}  // namespace

namespace {

// The frame correlation and the filter sums against plain loops, for both kernel sets.
// They add in another order (and with fused multiply-adds in the AVX2 set), so they
// agree to within the rounding bound of an n-term sum, n u sum |products|; a missing,
// doubled or misplaced product is off by a whole product. Frame lengths with every
// remainder modulo four, lag counts that split into blocks of every width, and a
// sentinel past the last lag that must stay untouched.
TEST(TractKernels, CorrelationAndFilterSumsMatchPlainSumsWithinRounding)
{
    std::vector<double> f(800);
    for (int i = 0; i < 800; ++i)
        f[i] = std::sin(i * 0.19) * std::exp(-i * 0.002) + 0.01 * (i % 5);
    const double u = std::numeric_limits<double>::epsilon() / 2.0;
    const int cases[][2] = {{1, 1}, {3, 7}, {37, 51}, {441, 51}, {250, 56}, {600, 15}, {602, 29}};   // (n, lags)
    for (const TractKernels* k : kernelSets) {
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

// The filter sums enter their blocks of four by the block count, so each count is its
// own path: every span from none to past the voice's longest sum (112 taps, and beyond,
// where a loop adds the blocks the entered run does not have), the two long sums equal,
// one shorter and one longer by blocks of either parity, the short sums at every span up
// to the source filters' 20. A skipped, doubled or misplaced block is off by a whole
// product; the rounding bound is that of a plain sum.
TEST(TractKernels, FilterSumsMatchPlainSumsAtEverySpan)
{
    std::vector<double> taps(200), signal(260);
    for (int i = 0; i < 200; ++i)
        taps[i] = std::cos(i * 0.31) * 0.8 + 0.02 * (i % 3);
    for (int i = 0; i < 260; ++i)
        signal[i] = std::sin(i * 0.23 + 0.4) + 0.01 * (i % 7);
    const double u = std::numeric_limits<double>::epsilon() / 2.0;
    auto check = [&](const FilterSum& sum, double got, const std::string& what) {
        double want = 0.0, magnitude = 0.0;
        for (int i = 0; i < sum.span; ++i) {
            want += sum.taps[i] * sum.signal[i];
            magnitude += std::fabs(sum.taps[i] * sum.signal[i]);
        }
        EXPECT_NEAR(got, want, 2.0 * sum.span * u * magnitude + 1e-300) << what;
    };
    for (const TractKernels* k : kernelSets) {
        for (int blocks = 0; blocks <= 31; ++blocks) {
            const int span = 4 * blocks;
            for (const int otherBlocks : {blocks, blocks - 1, blocks + 2, blocks - 3}) {
                if (otherBlocks < 0)
                    continue;
                const int shortSpan = 4 * (blocks % 6);   // 0 .. 20
                FilterSumsJob job;
                job.whitening = FilterSum{taps.data(), signal.data() + 1, span};
                job.resynthesis = FilterSum{taps.data() + 60, signal.data() + 9, 4 * otherBlocks};
                job.colouring = FilterSum{taps.data() + 3, signal.data() + 130, shortSpan};
                job.correction = FilterSum{taps.data() + 7, signal.data() + 200, 20 - shortSpan};
                FilterSums sums{-7.0, -7.0, -7.0, -7.0};
                k->filterSums(job, &sums);
                const std::string what = "spans " + std::to_string(span) + "/" +
                                         std::to_string(4 * otherBlocks) + "/" +
                                         std::to_string(shortSpan);
                check(job.whitening, sums.whitening, "whitening, " + what);
                check(job.resynthesis, sums.resynthesis, "resynthesis, " + what);
                check(job.colouring, sums.colouring, "colouring, " + what);
                check(job.correction, sums.correction, "correction, " + what);
            }
        }
    }
}

}  // namespace

namespace {

// The averages along the held periods, four chains per vector in the AVX2 build: the
// same values as the scalar form bit for bit, and the same last long chain, on a
// mirrored source ring and held periods stored once, whose held periods mix none held,
// fractional periods (taps at rounding boundaries included), chains that wrap below the
// rings' start, periods past the history and NaN; runs from below index 0 to above it,
// of lengths around the width. The slots below the held ring's start hold a period
// that would change every chain reaching them, so a read there, not one ring length on,
// shows against the scalar form on a mirrored held ring.
TEST(TractKernels, PeriodAveragesMatchTheScalarChainExactly)
{
    const int ring = voiceHistoryLength;
    std::vector<double> sourceStorage(2 * ring), heldStorage(2 * ring, 50.0), mirroredStorage(2 * ring);
    double* source = sourceStorage.data() + ring;
    double* held = heldStorage.data() + ring;
    double* mirrored = mirroredStorage.data() + ring;
    const double periods[] = {0.0, 100.0, 100.37, 220.5, 371.25, 2400.0, 2999.5, 0.25,
                              double(ring), 1e9, std::nan("")};
    for (int i = 0; i < ring; ++i) {
        const double x = std::sin(i * 0.37) * std::cos(i * 0.0013) + (i % 7 == 0 ? -0.0 : 0.0);
        const double h = periods[(i / 13) % (sizeof periods / sizeof periods[0])];
        writeRing(source, i, x);
        held[i] = h;
        writeRing(mirrored, i, h);
    }
    const int longReach = ring - 5264;
    for (const TractKernels* k : kernelSets) {
        for (const int first : {-ring, -ring + 37, -5, 0, 3001}) {
            for (const int count : {0, 1, 3, 4, 5, 37, 2000}) {
                std::vector<double> out(count + 1, -7.0);
                const int last = k->periodAverages(source, held, first, count, longReach, out.data());
                int want = -1;
                for (int i = 0; i < count; ++i) {
                    int reach = 0;
                    const double a = averageAlongPeriods(source, held, first + i, &reach);
                    int mirroredReach = 0;
                    const double m = averageAlongPeriods(source, mirrored, first + i, &mirroredReach);
                    ASSERT_EQ(std::memcmp(&m, &a, sizeof a), 0) << "from " << first << ", sample " << i;
                    ASSERT_EQ(mirroredReach, reach) << "from " << first << ", sample " << i;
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
TEST(TractKernels, ReverseCopyTakesTheRunNewestFirst)
{
    for (const TractKernels* k : kernelSets) {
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

// A change-over sample's sums move the long sums' taps on the way: in each build the
// moved taps and the four sums equal addSteps on both and then filterSums bit for bit;
// spans at every block count, equal (one pass) and unequal (a changed throat length),
// and nothing past a span moved.
TEST(TractKernels, SteppedFilterSumsEqualAddStepsThenFilterSums)
{
    std::vector<double> signal(260);
    for (int i = 0; i < 260; ++i)
        signal[i] = std::sin(i * 0.23 + 0.4) + 0.01 * (i % 7);
    for (const TractKernels* k : kernelSets) {
        for (int blocks = 0; blocks <= 30; ++blocks) {
            for (const int otherBlocks : {blocks, blocks + 1}) {
                const int spans[2] = {4 * blocks, 4 * otherBlocks};
                std::vector<double> taps[2], steps[2], want[2];
                for (int s = 0; s < 2; ++s) {
                    taps[s].assign(spans[s] + 1, 9.0);
                    steps[s].assign(spans[s] + 1, 5.0);
                    for (int j = 0; j < spans[s]; ++j) {
                        taps[s][j] = std::cos(j * 0.31 + s) * 0.8;
                        steps[s][j] = 0.01 * std::sin(j * 1.7 - s) + 1e-17 * j;
                    }
                    want[s] = taps[s];
                }
                const double shortTaps[4] = {0.3, -0.2, 0.1, 0.05};
                FilterSumsJob job;
                job.colouring = FilterSum{shortTaps, signal.data() + 130, 4};
                job.correction = FilterSum{shortTaps, signal.data() + 200, 4};
                job.whitening = FilterSum{want[0].data(), signal.data() + 1, spans[0]};
                job.resynthesis = FilterSum{want[1].data(), signal.data() + 9, spans[1]};
                k->addSteps(want[0].data(), steps[0].data(), spans[0]);
                k->addSteps(want[1].data(), steps[1].data(), spans[1]);
                FilterSums expected{};
                k->filterSums(job, &expected);

                job.whitening.taps = taps[0].data();
                job.resynthesis.taps = taps[1].data();
                job.steps = TapSteps{taps[0].data(), steps[0].data(), taps[1].data(), steps[1].data()};
                FilterSums got{-7.0, -7.0, -7.0, -7.0};
                k->steppedFilterSums(job, &got);
                const std::string what = "spans " + std::to_string(spans[0]) + "/" + std::to_string(spans[1]);
                EXPECT_EQ(got.whitening, expected.whitening) << what;
                EXPECT_EQ(got.colouring, expected.colouring) << what;
                EXPECT_EQ(got.resynthesis, expected.resynthesis) << what;
                EXPECT_EQ(got.correction, expected.correction) << what;
                for (int s = 0; s < 2; ++s) {
                    for (int j = 0; j < spans[s]; ++j)
                        ASSERT_EQ(taps[s][j], want[s][j]) << what << ", sum " << s << ", tap " << j;
                    EXPECT_EQ(taps[s][spans[s]], 9.0) << what << ": moved past the span";
                }
            }
        }
    }
}

// A change-over step: every tap moved by its step (one addition, so exact in both
// builds), nothing past the span touched; spans of one block to the largest tube.
TEST(TractKernels, ChangeOverStepMovesEachTapByItsStep)
{
    for (const TractKernels* k : kernelSets) {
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
