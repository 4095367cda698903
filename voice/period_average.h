#pragma once

#include "voice/mirrored_ring.h"

// The average along the held periods that the voice object's held-period frames read
// for each sample (see Morph_DSPObject::assembleFrame), on its rings: the
// scalar form here, a vector kernel in voice/tract_kernels.h (TractKernels::periodAverages) (the same operations per
// lane, so the same values bit for bit).
//
// Average of up to four samples one local period apart: from sample q back by the held
// period stored at each sample reached, rounded to the nearest sample; stops at a sample
// where no period was held. The source ring is mirrored (subscripts from
// -voiceHistoryLength on), the held periods are stored once (heldPeriods[0 ..
// voiceHistoryLength-1]): q itself (from -voiceHistoryLength on) is read at plainSlot(q)
// there, each older tap at its slot 0..voiceHistoryLength-1 in both rings. *reach gets
// how many samples before q the oldest tap lies. The three
// steps are written out; the averages of two and four taps are halving and quartering,
// exact like the division.
inline __attribute__((always_inline)) double averageAlongPeriods(const double* source,
                                                               const double* heldPeriods, int q,
                                                               int* reach)
{
    // A held period longer than the history cannot point at a sample of it (and 0 means
    // none held).
    auto usable = [](double step) { return step > 0.0 && step < voiceHistoryLength; };
    // t + 0.5 rounded down, without a library call.
    auto nearest = [](double t) {
        const double u = t + 0.5;
        int n = static_cast<int>(u);
        if (n > u)
            --n;
        return n;
    };
    // A tap's slot 0..voiceHistoryLength-1, where both rings hold it.
    auto wrapped = [](int n) {
        while (n < 0)
            n += voiceHistoryLength;
        return n;
    };
    const int start = q;
    double sum = 0.0 + source[q];   // 0.0 + : a -0.0 sample averages to +0.0
    double step = heldPeriods[plainSlot(q)];
    if (!usable(step)) {
        *reach = 0;
        return sum;
    }
    double t = q - step;
    int oldest = nearest(t);
    q = wrapped(oldest);
    sum += source[q];
    step = heldPeriods[q];
    if (!usable(step)) {
        *reach = start - oldest;
        return sum * 0.5;
    }
    t -= step;
    oldest = nearest(t);
    q = wrapped(oldest);
    sum += source[q];
    step = heldPeriods[q];
    if (!usable(step)) {
        *reach = start - oldest;
        return sum / 3;
    }
    t -= step;
    oldest = nearest(t);
    q = wrapped(oldest);
    sum += source[q];
    *reach = start - oldest;
    return sum * 0.25;
}
