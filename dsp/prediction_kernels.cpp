#include "dsp/prediction_kernels.h"

#include <cmath>

namespace {
// One step of the order recursion: extends a[0..i-1] to order i+1 with reflection ki,
// a'[j] = a[j] - ki * a[i-1-j] for j < i and a'[i] = ki. The coefficients are updated
// in place as mirrored pairs (j, i-1-j), each pair read before either is written: the
// same products and differences as through a copy, so the same results bit for bit,
// with half the memory traffic and loops the compiler runs in vector registers.
void stepUp(int i, double ki, double* a)
{
    const int half = i / 2;
    for (int j = 0; j < half; ++j) {
        const double low = a[j];
        const double high = a[i - 1 - j];
        a[j] = low - ki * high;
        a[i - 1 - j] = high - ki * low;
    }
    if (i & 1)
        a[half] -= ki * a[half];
    a[i] = ki;
}
}  // namespace

int levinsonDurbin(int order, const double* r, double* a, double* k, double*)
{
    int status = 0;
    if (order < 1)
        status += 1;
    if (!(r[0] > 0.0))   // r[0] <= 0, and a NaN zero lag is no energy either
        status += 2;
    if (status != 0)
        return status;

    double error = r[0];
    for (int i = 0; i < order; ++i) {
        double acc = 0.0;
        for (int j = 0; j < i; ++j)
            acc += a[j] * r[i - j];
        k[i] = (r[i + 1] - acc) / error;
        if (!(std::fabs(k[i]) < 1.0))
            return 4;
        stepUp(i, k[i], a);
        error *= 1.0 - k[i] * k[i];
    }
    return 0;
}

void reflectionToAreas(int n, const double* k, double* areas)
{
    double product = 1.0;
    for (int i = 0; i < n; ++i) {
        product *= (1.0 - k[i]) / (1.0 + k[i]);
        areas[i] = product;
    }
}

void areasToReflection(int n, double* k, const double* areas)
{
    double previous = 1.0;
    for (int i = 0; i < n; ++i) {
        k[i] = (previous - areas[i]) / (previous + areas[i]);
        previous = areas[i];
    }
}

void reflectionToPredictor(int n, const double* k, double* a, double*)
{
    for (int i = 0; i < n; ++i)
        stepUp(i, k[i], a);
}
