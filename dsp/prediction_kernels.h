#pragma once

// Linear-prediction and lossless-tube kernels on caller-owned arrays; none allocates.
// Conventions: autocorrelation r[0..p]; predictor a[0..p-1] with the prediction
// x^[n] = sum_j a[j] * x[n-1-j]; reflection k[0..p-1] where k[i] is the last predictor
// coefficient of order i+1; areas A[0..p-1] relative to a unit area before section 0.

// Status: 0 success; 1 p < 1; 2 r[0] <= 0 (3 both, nothing touched); 4 a reflection
// coefficient of magnitude >= 1 or NaN (outputs unusable).
// a receives order coefficients (the order steps update it in place).
int levinsonDurbin(int order, const double* r, double* a, double* k);

void reflectionToAreas(int n, const double* k, double* areas);
void areasToReflection(int n, double* k, const double* areas);
void reflectionToPredictor(int n, const double* k, double* a);

// The recursions run in the fastest build this processor has (AVX2 with fused
// multiply-adds where present), chosen when the library loads. For tests that compare
// the builds: the baseline build's recursions (no argument checks), which agree with it
// within rounding.
int levinsonDurbinBaseline(int order, const double* r, double* a, double* k);
void reflectionToPredictorBaseline(int n, const double* k, double* a);
