#pragma once

#include <algorithm>

// A strict local minimum b of the acquisition's normalised difference, between its
// neighbours a and c (a > b, c > b), is a period candidate when the vertex of the parabola
// through the three lies below candidateDepth. The tracker meets several such minima per
// decimated sample and almost all of them are shallow.
constexpr double candidateDepth = 0.034;

struct CoarseVertex {
    double delta;   // where the vertex sits, in lags from b
    double depth;   // its value
};

// The vertex exactly as the tracker forms it (these operations, in this order).
inline CoarseVertex coarseVertex(double a, double b, double c)
{
    const double delta = 0.5 * (a - c) / (a - 2.0 * b + c);
    const double depth =
        a * delta * (delta - 1.0) / 2.0 + b * (1.0 - delta * delta) + c * delta * (delta + 1.0) / 2.0;
    return {delta, depth};
}

// True when the vertex of a strict minimum cannot lie below candidateDepth, decided
// without forming it. With p = a - b > 0 and q = c - b > 0 the vertex is
// b - (p - q)^2 / (8 (p + q)), and (p - q)^2 <= (p + q) max(p, q), so it is at least
// (9 b - max(a, c)) / 8: above 0.035 when 9 b - max(a, c) > 0.28. With every value at most
// 2 (and then above 0.03) the rounding of the vertex's few operations stays far below
// 1e-13: the denominator a - 2b + c is formed without cancellation (exactly where the
// terms are close, by Sterbenz's lemma), so delta stays within rounding of [-1/2, 1/2].
inline bool coarseMinimumIsShallow(double a, double b, double c)
{
    const double m = std::max(a, c);
    return m <= 2.0 && 9.0 * b - m > 0.28;
}
