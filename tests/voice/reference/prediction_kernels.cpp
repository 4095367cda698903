// The frozen copy of the prediction kernels the voice object first shipped with.
// Only the namespace (reference) and the include path differ from that version.
#include "tests/voice/reference/prediction_kernels.h"

#include <cmath>

namespace reference {
namespace {
// One step of the order recursion: extends a[0..i-1] to order i+1 with reflection ki.
void stepUp(int i, double ki, double* a, double* scratch)
{
    scratch[i] = ki;
    for (int j = 0; j < i; ++j)
        scratch[j] = a[j] - ki * a[i - 1 - j];
    for (int j = 0; j <= i; ++j)
        a[j] = scratch[j];
}
}  // namespace

int levinsonDurbin(int order, const double* r, double* a, double* k, double* scratch)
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
        stepUp(i, k[i], a, scratch);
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

void reflectionToPredictor(int n, const double* k, double* a, double* scratch)
{
    for (int i = 0; i < n; ++i)
        stepUp(i, k[i], a, scratch);
}

}  // namespace reference
