#pragma once

// The frozen copy of the prediction kernels the voice object first shipped with, for the
// equivalence test. Only the namespace (reference) differs from that version.

namespace reference {

// Linear-prediction and lossless-tube kernels on caller-owned arrays; none allocates.
// Conventions: autocorrelation r[0..p]; predictor a[0..p-1] with the prediction
// x^[n] = sum_j a[j] * x[n-1-j]; reflection k[0..p-1] where k[i] is the last predictor
// coefficient of order i+1; areas A[0..p-1] relative to a unit area before section 0.

// Status: 0 success; 1 p < 1; 2 r[0] <= 0 (3 both, nothing touched); 4 a reflection
// coefficient of magnitude >= 1 or NaN (outputs unusable).
int levinsonDurbin(int order, const double* r, double* a, double* k, double* scratch);

void reflectionToAreas(int n, const double* k, double* areas);
void areasToReflection(int n, double* k, const double* areas);
void reflectionToPredictor(int n, const double* k, double* a, double* scratch);

}  // namespace reference
