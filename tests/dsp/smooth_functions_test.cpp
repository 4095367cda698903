#include "dsp/smooth_functions.h"

#include <gtest/gtest.h>

#include "dsp/verify.h"

namespace {

struct Step {
    double in;
    double mean;   // expected mean of the last five vectors
};

void feed(smooth_functions& s, const Step& step)
{
    double v[2] = {step.in, step.in};
    s.smooth(v, 2);
    EXPECT_EQ(v[0], step.mean) << "input " << step.in;
    EXPECT_EQ(v[1], step.mean) << "input " << step.in;
}

TEST(SmoothFunctions, MeanOfTheLastFiveVectors)
{
    smooth_functions s(5, 111);
    // Growing ring, then the oldest vector leaves: 3..11 for the sixth, 5..13 seventh.
    const Step steps[] = {{1, 1}, {3, 2}, {5, 3}, {7, 4}, {9, 5}, {11, 7}, {13, 9}};
    for (const Step& step : steps)
        feed(s, step);
    EXPECT_EQ(s.count(), 5);
    // The running sum must return exactly to a constant once the ring holds only it.
    for (int i = 0; i < 10; ++i) {
        double v[2] = {10, 10};
        s.smooth(v, 2);
        if (i >= 4) {
            EXPECT_EQ(v[0], 10.0) << i;
            EXPECT_EQ(v[1], 10.0) << i;
        }
    }
}

TEST(SmoothFunctions, RestartAndLengthChangeStartAfresh)
{
    smooth_functions s(5, 4);
    feed(s, {100, 100});
    feed(s, {200, 150});
    s.restart();
    feed(s, {4, 4});   // the mean of one vector is the vector
    feed(s, {6, 5});

    double three[3] = {1, 2, 3};
    s.smooth(three, 3);   // another length: a new average
    EXPECT_EQ(three[0], 1.0);
    EXPECT_EQ(three[1], 2.0);
    EXPECT_EQ(three[2], 3.0);
    EXPECT_EQ(s.count(), 1);
}

TEST(SmoothFunctions, CapacityCheck)
{
    smooth_functions s(5, 4);
    double v[5] = {1, 1, 1, 1, 1};
    s.smooth(v, 4);   // n = V is accepted
    double w[5] = {3, 3, 3, 3, 3};
    EXPECT_THROW(s.smooth(w, 5), VerifyFailed);
    EXPECT_EQ(w[0], 3.0);   // nothing touched
    s.smooth(w, 4);         // and the average goes on: (1 + 3) / 2
    EXPECT_EQ(w[0], 2.0);
    EXPECT_EQ(w[3], 2.0);

    EXPECT_THROW(smooth_functions(0, 4), VerifyFailed);
}

}  // namespace
