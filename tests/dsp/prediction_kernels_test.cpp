#include "dsp/prediction_kernels.h"

#include <cmath>

#include <gtest/gtest.h>

namespace {

TEST(LevinsonDurbin, Statuses)
{
    struct Case {
        const char* what;
        int order;
        double r[2];
        int status;
    };
    const Case cases[] = {
        {"order 1, r = {1, 0.5}", 1, {1.0, 0.5}, 0},
        {"unit correlation is unstable", 1, {1.0, 1.0}, 4},
        {"r[0] = 0", 1, {0.0, 0.5}, 2},
        {"r[0] < 0", 1, {-1.0, 0.5}, 2},
        {"order 0", 0, {1.0, 0.5}, 1},
        {"order 0 and r[0] = 0", 0, {0.0, 0.5}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const double untouched = -123.0;
        double a[1] = {untouched}, k[1] = {untouched};
        EXPECT_EQ(levinsonDurbin(c.order, c.r, a, k), c.status);
        if (c.status == 0) {
            EXPECT_DOUBLE_EQ(a[0], 0.5);
            EXPECT_DOUBLE_EQ(k[0], 0.5);
        } else if (c.status != 4) {
            // Bad input touches nothing.
            EXPECT_EQ(a[0], untouched);
            EXPECT_EQ(k[0], untouched);
        }
    }
}

TEST(LevinsonDurbin, SolvesYuleWalkerOfKnownProcess)
{
    // x[n] = 0.9 x[n-1] - 0.5 x[n-2] + e[n] with r[0] = 1 has, by the Yule-Walker
    // equations, r[1] = 0.9 / 1.5 = 0.6 and r[2] = 0.9 * 0.6 - 0.5 = 0.04. Order 2 must
    // return that predictor, k = {r[1], a2}; order 3 must add a zero coefficient once
    // r[3] = 0.9 r[2] - 0.5 r[1] follows the same process.
    const double r[4] = {1.0, 0.6, 0.04, 0.9 * 0.04 - 0.5 * 0.6};
    double a[3], k[3];
    ASSERT_EQ(levinsonDurbin(2, r, a, k), 0);
    EXPECT_NEAR(a[0], 0.9, 1e-14);
    EXPECT_NEAR(a[1], -0.5, 1e-14);
    EXPECT_NEAR(k[0], 0.6, 1e-14);
    EXPECT_NEAR(k[1], -0.5, 1e-14);
    ASSERT_EQ(levinsonDurbin(3, r, a, k), 0);
    EXPECT_NEAR(a[0], 0.9, 1e-14);
    EXPECT_NEAR(a[1], -0.5, 1e-14);
    EXPECT_NEAR(a[2], 0.0, 1e-14);

    // The step-up recursion alone rebuilds the same predictor from k.
    double rebuilt[3] = {99.0, 99.0, 99.0};
    reflectionToPredictor(3, k, rebuilt);
    for (int j = 0; j < 3; ++j)
        EXPECT_NEAR(rebuilt[j], a[j], 1e-15) << j;
}

TEST(TubeAreas, ReflectionAndAreasInvertEachOther)
{
    double areas[1];
    const double half[1] = {0.5};
    reflectionToAreas(1, half, areas);
    EXPECT_DOUBLE_EQ(areas[0], 1.0 / 3.0);   // (1 - 0.5) / (1 + 0.5)
    double k1[1];
    areasToReflection(1, k1, areas);
    EXPECT_DOUBLE_EQ(k1[0], 0.5);

    // A longer tube with both signs and a lossless joint (k = 0 keeps the area):
    // the round trip returns the reflections.
    const double k[6] = {0.3, -0.7, 0.95, -0.1, 0.0, 0.6};
    double tube[6], back[6];
    reflectionToAreas(6, k, tube);
    EXPECT_DOUBLE_EQ(tube[4], tube[3]);
    areasToReflection(6, back, tube);
    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR(back[i], k[i], 1e-14) << i;
}

}  // namespace
