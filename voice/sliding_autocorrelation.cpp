/*
 * Builds a frame's autocorrelation from cached group sums plus fresh kernel sums at both ends.
 * noteGroup and slid share the cache through group, which sums on a miss, so either may come
 * first.
 */
#include "voice/sliding_autocorrelation.h"

void SlidingAutocorrelation::reset()
{
    for (Group& g : groups) {
        g.frame = -1;
        g.lags = 0;
    }
}

const double* SlidingAutocorrelation::group(long long frame, const double* rows, int lags)
{
    Group& g = groups[slotOf(frame)];
    // Frames 32 apart share a slot, so both keys must match before the sums are reused.
    if (g.lags != lags || g.frame != frame) {
        kernels.autocorrelate(rows, groupRows, lags, g.sums);
        g.frame = frame;
        g.lags = lags;
    }
    return g.sums;
}

void SlidingAutocorrelation::noteGroup(long long frame, const double* newest, int lags)
{
    const Group& g = groups[slotOf(frame)];
    if (lags < 1 || lags > maxLags || (g.lags == lags && g.frame == frame))
        return;
    kernels.reverseCopy(scratch, newest, groupRows + lags - 1);
    group(frame, scratch, lags);
}

void SlidingAutocorrelation::slid(long long frame, const double* f, int length, int fade, int lags,
                                  double* r)
{
    const int rawEnd = length - (lags - 1);
    // The first whole group: the rows of an older frame's samples that lie beyond the
    // crossfade.
    const int first = fade > 0 ? (fade + groupRows - 1) / groupRows * groupRows : 0;
    if (lags < 1 || lags > maxLags || fade < 0 || first + groupRows > rawEnd) {
        exact(f, length, lags, r);
        return;
    }
    // With first 0 this must still zero r, since the groups add to it.
    exact(f, first, lags, r);
    int d = first;
    // Length 1000, lags 56, fade 250: rawEnd 945, first 402; groups frame - 2 and frame - 3 cover
    // rows 402..803, leaving 196 rows for the tail.
    for (; d + groupRows <= rawEnd; d += groupRows) {
        const double* g = group(frame - d / groupRows, f + d, lags);
        for (int k = 0; k < lags; ++k)
            r[k] += g[k];
    }
    double rest[maxLags];
    exact(f + d, length - d, lags, rest);
    for (int k = 0; k < lags; ++k)
        r[k] += rest[k];
}
