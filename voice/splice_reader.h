#pragma once

#include <cmath>

#include "voice/mirrored_ring.h"

// The pitch shifter's reader: reads the tract history at the pitch ratio times the
// writing speed and splices its read position by exactly one tracked period whenever it
// runs too close to the writer (ratio above 1) or too far behind it (below 1), with a
// 100-sample crossfade from the pre-splice position. Because every splice moves it by a
// period, the waveform stays continuous in phase across the splice.
//
// Positions count in samples relative to the writer's current pass through the ring
// (they may be negative) and are reduced modulo the ring when read. Audio thread only.
class SpliceReader {
public:
    static constexpr double fadeStep = 0.01;   // 100-sample splice crossfade

    // Both positions at index (fraction 0), no crossfade running.
    void restart(int index)
    {
        readIndex = fadeIndex = index;
        readFraction = fadeFraction = 0.0;
        spliceFade = 1.0;
        settleLeft = 0;
    }
    // The writer wrapped to index 0: both positions move back by the ring length.
    void rebase()
    {
        readIndex -= voiceHistoryLength;
        fadeIndex -= voiceHistoryLength;
    }

    // A reading speed, split once for the per-sample moves: ratio g, and for g >= 1 its
    // whole samples and the fraction beyond them, for g < 1 the fraction lost per sample.
    struct Speed {
        double ratio;
        int whole;
        double fraction;
    };
    static Speed speed(double g)
    {
        if (g >= 1.0) {
            const int h = static_cast<int>(g);
            return {g, h, g - h};
        }
        return {g, 1, g - 1.0};
    }

    // Moves the reader at speed v for the writer at n; tSplice is the splice length (the
    // tracked period at the delayed position, 0 when none was ever tracked) and margin
    // the least distance to keep from the writer. The read position always rounds to
    // the nearest sample: readFraction stays in [-0.5, 0.5). The fade position only
    // moves while a crossfade reads it (a splice sets it afresh).
    void advance(const Speed& v, double tSplice, int n, int margin)
    {
        settleLeft = 0;
        const bool fading = spliceFade < 1.0;
        readIndex += v.whole;
        readFraction += v.fraction;
        if (fading) {
            fadeIndex += v.whole;
            fadeFraction += v.fraction;
        }
        if (v.ratio >= 1.0) {
            if (readFraction >= 0.5) {
                readFraction -= 1.0;
                readIndex += 1;
            }
            if (fading && fadeFraction >= 0.5) {
                fadeFraction -= 1.0;
                fadeIndex += 1;
            }
            // Too close to the writer: jump back by one period. Without any period (0)
            // the jump would be to the same place and changes nothing, so it is skipped.
            if (readIndex >= n - margin && tSplice > 0.0)
                splice(-tSplice);
        } else {
            if (fading && fadeFraction < -0.5) {
                fadeFraction += 1.0;
                fadeIndex -= 1;
            }
            if (readFraction < -0.5) {
                readFraction += 1.0;
                readIndex -= 1;
                // Too far behind: jump forward by one period.
                if (readIndex <= n - tSplice - margin)
                    splice(tSplice);
            }
        }
    }

    // At ratio 1 the reader moves one sample per sample and so keeps its distance from
    // the writer: after a shift, whatever distance the shift left it, not the one the
    // delay is reported for. True when the next sample read at ratio 1 (writer at n) is
    // exactly `rest` samples behind the writer, where advance keeps it.
    bool followsAt(int n, int rest) const
    {
        return readIndex == n - 1 - rest && readFraction == 0.0;
    }

    // Ratio 1, for the writer at n, while !followsAt(n, rest): moves the reader with the
    // writer and brings it back to `rest` samples behind it within `budget` samples
    // (counted from the first call of a settling), without a sound of its own:
    //  - a whole period at a time by regular splices (forward, each after the previous
    //    crossfade), continuous in phase like every splice; the last one by the distance
    //    left, once that is within half a sample of the period;
    //  - the part of a period left over by reading a little faster or slower than the
    //    writer, towards the nearer whole period (at most half of one), spread over the
    //    rest of the budget: a period of 400 samples costs 200 samples over most of a
    //    second, a drift under 0.6 % (10 cents), right after the shift changed;
    //  - what rounding leaves of it (far below a sample) dropped at the end.
    // Too close to the writer (nearer than margin), it splices back first, as advance
    // does. With no period ever tracked (tSplice 0), one splice takes the whole samples
    // of the distance and the drift only what is left of a sample.
    void settle(double tSplice, int n, int rest, int margin, int budget)
    {
        if (settleLeft <= 0)
            settleLeft = budget;   // a settling begins
        const int left = settleLeft--;
        const bool fading = spliceFade < 1.0;
        readIndex += 1;
        if (fading)
            fadeIndex += 1;
        // Samples further behind the writer than at rest (negative: closer).
        const double excess = (n - rest) - (readIndex + readFraction);
        const double t = tSplice;
        if (t > 0.0 && readIndex >= n - margin) {
            splice(-t);
            return;
        }
        if (!fading) {
            // The last period lands on rest: the splice takes the distance itself, which
            // the drift has brought within half a sample of the period (the period may
            // have moved a little since).
            if (t > 0.0 && std::fabs(excess - t) <= 0.5) {
                splice(excess);
                return;
            }
            if (t > 0.0 && excess > t) {
                splice(t);
                return;
            }
            if (t <= 0.0 && std::fabs(excess) >= 1.0) {
                splice(std::trunc(excess));
                return;
            }
        }
        if (t > 0.0 && excess >= t - 0.5)
            return;   // a crossfade runs: the next period's splice waits for its end
        // Drift towards the nearer whole period: 0, or one period (then spliced).
        const double goal = (t > 0.0 && excess > 0.5 * t) ? t : 0.0;
        const double drift = (excess - goal) / left;
        readFraction += drift;
        if (readFraction >= 0.5) {
            readFraction -= 1.0;
            readIndex += 1;
        } else if (readFraction < -0.5) {
            readFraction += 1.0;
            readIndex -= 1;
        }
        if (goal == 0.0 && std::fabs(excess - drift) < settleTolerance) {
            readIndex = n - rest;   // at rest: drop the rounding's remainder
            readFraction = 0.0;
            settleLeft = 0;
        }
    }

    // The sample at the read position of a ring of voiceHistoryLength samples stored
    // once (ring[0 .. voiceHistoryLength-1]), crossfaded from the fade position while a
    // crossfade runs (which this call advances).
    template <typename T>
    double read(const T* ring)
    {
        const double y1 = interpolate3(ring, readIndex, readFraction);
        if (spliceFade >= 1.0)
            return y1;
        const double y2 = interpolate3(ring, fadeIndex, fadeFraction);
        const double y = y2 * (1.0 - spliceFade) + spliceFade * y1;
        spliceFade += fadeStep;
        return y;
    }

    int index() const { return readIndex; }
    double fraction() const { return readFraction; }
    double fade() const { return spliceFade; }   // 1 when no crossfade runs
    long long splices() const { return spliceCount; }

private:
    // Starts a crossfade from the current position and moves the reader by `by` samples.
    // A splice during a running crossfade drops the older fade position.
    void splice(double by)
    {
        fadeIndex = readIndex;
        fadeFraction = readFraction;
        spliceFade = 0.0;
        ++spliceCount;
        const double p = readIndex + readFraction + by;
        readIndex = static_cast<int>(std::floor(p + 0.5));
        readFraction = p - readIndex;
    }

    // The parabola through the samples at k-1, k and k+1, at fraction f from k.
    template <typename T>
    static double interpolate3(const T* ring, int k, double f)
    {
        // Positions behind the writer's pass (k from -H on) lie one ring length on; the
        // three taps are one run for k in 1 .. H-2, and wrap one by one at the ends.
        k = plainSlot(k);
        double a, b, c;
        if (static_cast<unsigned>(k - 1) <= voiceHistoryLength - 3u) {
            const T* const p = ring + k;
            a = static_cast<double>(p[-1]);
            b = static_cast<double>(p[0]);
            c = static_cast<double>(p[1]);
        } else {
            k = wrapIndex(k);
            a = static_cast<double>(ring[wrapIndex(k - 1)]);
            b = static_cast<double>(ring[k]);
            c = static_cast<double>(ring[wrapIndex(k + 1)]);
        }
        return b + f * (f * ((a + c) / 2.0 - b) + (c - a) / 2.0);
    }

    int readIndex = 0;
    double readFraction = 0.0;
    int fadeIndex = 0;
    double fadeFraction = 0.0;
    double spliceFade = 1.0;
    long long spliceCount = 0;   // splices since construction (for tests)
    // Samples left of the settling's budget (0: none runs).
    int settleLeft = 0;
    // Distance to the goal below which a settling counts as arrived, in samples: far
    // below anything audible, far above the rounding of the drift's additions.
    static constexpr double settleTolerance = 1e-6;
};
