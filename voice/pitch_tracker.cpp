#include "voice/pitch_tracker.h"

#include <cmath>

#include "voice/coarse_minimum.h"

namespace {

constexpr int H = voiceHistoryLength;
constexpr int W = PitchTracker::lockWindow;

constexpr double analysisQ = 0.707;
constexpr double highpassCutoff = 30.0;        // Hz
constexpr double secondLowpassFactor = 1.5;    // second low-pass at 1.5 * fc

// Acquisition: a decimated lag is a period candidate when the normalised difference
// has a strict local minimum deeper than candidateDepth (voice/coarse_minimum.h); the
// search starts after the difference has once risen above startLevel.
constexpr double startLevel = 0.6;
constexpr double candidateTolerance = 0.1;     // relative spacing agreement
constexpr int coarseDecimation = PitchTracker::coarseDecimation;
constexpr int minimumCoarseCount = 11;         // decimated samples before a decision
constexpr int windowCentre = 30;               // the estimate sits at k = 30
// Energies (sum of squares of full-scale samples) below which the signal counts as
// silence: on acquiring and at each decision while locked.
constexpr double acquireEnergyFloor = 1.65e-5;
constexpr double lockEnergyFloor = 1.5e-5;
constexpr int decisionInterval = PitchTracker::decisionInterval;
constexpr int holdPeriods = 8;                 // hold after a loss, in periods

// Largest smallest-lag of the window for which every tap x[n - 2(lag+59)] of the lock
// update is still inside the history: 2 * (lag + 59) + 1 <= 8048.
constexpr int maxLag = (H - 1) / 2 - (W - 1);

inline double square(double v) { return v * v; }

}  // namespace

PitchTracker::PitchTracker(const TrackerKernels& kernels, DesignWatcher* watcher)
    : kernels(kernels),
      watcher(watcher),
      tapStorage(zeroedDoubles(3 * 2 * (lockRingLength + coarseRingLength)))
{
    lockTaps.storage = tapStorage.get();
    coarseTaps.storage = tapStorage.get() + 3 * 2 * lockRingLength;
}

// ---------------------------------------------------------------- analysis filters

double PitchTracker::rangeCutoff(int range)
{
    static constexpr double cutoff[4] = {600.0, 400.0, 300.0, 1000.0};   // Hz
    return cutoff[std::clamp(range, 0, 3)];
}

bool PitchTracker::designable(double rate, int range)
{
    // The precondition of biQuad_Filter's designs, for the three stages of a range.
    const double fc = rangeCutoff(range);
    const auto fits = [rate](double f) { return f > 0.0 && f < rate * 0.5; };
    return rate > 0.0 && analysisQ > 0.0 && fits(fc) && fits(secondLowpassFactor * fc) &&
           fits(highpassCutoff);
}

void PitchTracker::setRate(double rate)
{
    designRate.store(rate);   // ordered before the design request (see there)
    designAnalysisFilters();
}

void PitchTracker::setVocalRange(int newRange)
{
    range.store(std::clamp(newRange, 0, 3));   // ordered before the design request
    designAnalysisFilters();
}

void PitchTracker::designAnalysisFilters()
{
    // The request is stored before the claim is tried, and the holder looks for requests
    // after it let go (both sequentially consistent): either this thread wins the claim,
    // or the holder sees the request and designs it.
    redesignPending.store(true);
    while (redesignPending.load() && !designing.exchange(true)) {
        // Taken before the settings are read, reading the latest request: the settings
        // stored before it are seen, and a request stored after it makes another round.
        redesignPending.exchange(false);
        const double rate = designRate.load();
        const int r = range.load();
        if (watcher)
            watcher->designClaimed();
        if (designable(rate, r)) {
            // The writer's slot belongs to the claim's holder alone.
            const double fc = rangeCutoff(r);
            AnalysisDesign& set = designs.writeSlot();
            for (biQuad_Filter& f : set.stage)
                f.setRate(rate);
            set.stage[0].setLowpass(fc, analysisQ);
            set.stage[1].setLowpass(secondLowpassFactor * fc, analysisQ);
            set.stage[2].setHighpass(highpassCutoff, analysisQ);
            designs.publish();
        }
        designing.store(false);
    }
}

void PitchTracker::pickUpAnalysisDesign()
{
    if (!designs.hasNew())
        return;
    // The samples recorded so far are filtered with the design they arrived under, all
    // the way through the cascade.
    runAnalysis();
    kernels.analysisSettle(cascade);
    const AnalysisDesign& set = designs.read();
    for (int s = 0; s < 3; ++s) {
        analysis[s].copyCoefficients(set.stage[s]);
        const biQuad_Filter::Coefficients c = analysis[s].coefficients();
        cascade[0][s] = c.b0;
        cascade[1][s] = c.b1;
        cascade[2][s] = c.b2;
        cascade[3][s] = c.a1;
        cascade[4][s] = c.a2;
    }
}

void PitchTracker::runAnalysis()
{
    const int count = analysisPending;
    if (count == 0)
        return;
    analysisPending = 0;
    // x[j]: the sample j steps back; the kernel runs the batch oldest first.
    analysisOutput = kernels.analysisSections(cascade, lockTaps.recent(), count);
}

// ---------------------------------------------------------------- per sample

void PitchTracker::reset()
{
    if (lockTapsWritten)
        lockTaps.clear();
    lockTapsWritten = false;
    for (int i = 5; i < 10; ++i)
        std::fill(cascade[i], cascade[i] + 4, 0.0);
    analysisPending = 0;
    held = 0.0;
    holdLeft = 0;
    loseLock();
}

void PitchTracker::touchMemory()
{
    touchPages(tapStorage.get(), 3 * 2 * (lockRingLength + coarseRingLength));
}

void PitchTracker::loseLock()
{
    currentPeriod = 0.0;
    acquiring = true;
    acquisitionResetPending = true;
    pendingLockSamples = 0;
}


// ---------------------------------------------------------------- acquisition

void PitchTracker::acquisitionStep(const double* x, double y)
{
    static_assert(coarseLags <= coarseRingLength, "every decimated lag lies in the rings");
    if (acquisitionResetPending) {
        coarseTaps.clear();
        std::fill(coarseEnergy, coarseEnergy + coarseLags, 0.0);
        std::fill(coarseCross, coarseCross + coarseLags, 0.0);
        coarseCount = 0;
        acquisitionResetPending = false;
    }

    // Lags 0..coarseLags-1 of the newest decimated sample (a batch of one); lag 0 adds
    // y^2 - y^2 and y*y - y*y, i.e. stays 0. In the same pass, once a decision can be
    // made, r[i] = (E/2 - C) / E for lags up to M - 1, 1 where the energy is 0.
    coarseTaps.record(y);
    coarseCount += 1;
    const bool decides = coarseCount >= minimumCoarseCount;
    const int M = std::min((coarseCount - 6) / 2, coarseLags - 1);
    double r[coarseLags];
    kernels.coarseStep(coarseTaps.recent(), coarseTaps.strided(0), coarseLags, coarseEnergy, coarseCross,
                       decides ? M : 0, r);
    if (!decides)
        return;
    r[0] = 0.0;   // lag 0 is no candidate

    // The first i from 2 on with r[i] > startLevel, M - 2 when none is below M - 2; two
    // lags a round (one loop test for both).
    int start = M - 2;
    int from = 2;
    for (; from + 1 < M - 2; from += 2) {
        if (r[from] > startLevel || r[from + 1] > startLevel) {
            start = r[from] > startLevel ? from : from + 1;
            break;
        }
    }
    if (start == M - 2 && from < M - 2 && r[from] > startLevel)
        start = from;

    // Strict local minima of r over k = start+1 .. M-2, flagged for the whole range by
    // vector compares into bit words, then visited in ascending k: most lags are none.
    const int first = start + 1, last = M - 2;
    std::uint64_t minima[(coarseLags + 63) / 64] = {};
    if (first <= last)
        kernels.localMinima(r, first, last - first + 1, minima);

    double candidate[3];
    int found = 0;
    for (int w = 0; w * 64 <= last - first && found < 3; ++w) {
        const int wordFirst = first + w * 64;
        const double* const word = r + wordFirst;
        for (std::uint64_t bits = minima[w]; bits != 0 && found < 3; bits &= bits - 1) {
            const unsigned at = static_cast<unsigned>(__builtin_ctzll(bits));
            const double* const p = word + at;
            const double a = p[-1], b = p[0], cc = p[1];
            if (coarseMinimumIsShallow(a, b, cc))
                continue;   // most minima: no vertex to form
            const CoarseVertex v = coarseVertex(a, b, cc);
            if (v.depth < candidateDepth)
                candidate[found++] = coarseDecimation * ((wordFirst + static_cast<int>(at)) + v.delta);
        }
    }

    // The candidates must be spaced as one fundamental: the first one and the spacings
    // agree within a tenth of a period.
    double estimate = 0.0;
    bool have = false;
    if (found == 3) {
        const double c0 = candidate[0];
        const double d1 = candidate[1] - candidate[0];
        const double d2 = candidate[2] - candidate[1];
        if (std::fabs(c0 - d1) < candidateTolerance * c0 &&
            std::fabs(d1 - d2) < candidateTolerance * c0) {
            estimate = (c0 + d1 + d2) / 3.0;
            have = true;
        } else if (std::fabs(d1 - d2) < candidateTolerance * d1) {
            estimate = (d1 + d2) / 2.0;
            have = true;
        }
    } else if (found == 2) {
        const double c0 = candidate[0];
        const double d1 = candidate[1] - candidate[0];
        if (std::fabs(c0 - d1) < candidateTolerance * c0) {
            estimate = (c0 + d1) / 2.0;
            have = true;
        }
    }
    if (!have)
        return;

    const int I = static_cast<int>(estimate + 0.5);
    if (I == 0)
        return;
    smallestLag = I - windowCentre;
    const int lag = smallestLag;

    // The whole window must fit in the history (never reached by acquisition, whose
    // estimates stay below 8 * 199 samples, but cheap to keep true).
    if (lag > maxLag)
        return;

    // Lock: fill the window sums from the full-rate history.
    double e = 0.0;
    for (int i = 0; i < 2 * lag; ++i)
        e += square(x[-i]);
    energy[0] = e;
    if (energy[0] < acquireEnergyFloor)
        return;
    for (int k = 1; k < W; ++k) {
        const int back = 2 * (lag + k - 1);
        energy[k] = energy[k - 1] + square(x[-back]) + square(x[-back - 1]);
    }
    crossSums(x, lag, W, cross);

    decisionCount = decisionInterval - 1;
    acquiring = false;
}

void PitchTracker::crossSums(const double* x, int first, int count, double* out) const
{
    // Sum for lag L: x[0] x[-L] + x[-1] x[-L-1] + ... + x[-(L-1)] x[-(2L-1)], in that order.
    // The lock rings hold the same samples time-reversed, where the kernel's runs are
    // ascending, for every lag the voice range reaches; longer ones sum from the history.
    if (2 * (first + count) - 3 < lockRingLength) {
        kernels.crossSums(lockTaps.recent(), first, count, out);
        return;
    }
    for (int k = 0; k < count; ++k) {
        const int L = first + k;
        double s = 0.0;
        for (int i = 0; i < L; ++i)
            s += x[-i] * x[-L - i];
        out[k] = s;
    }
}

// ---------------------------------------------------------------- lock

void PitchTracker::flushLockSums()
{
    // Constant work per lag and sample: add the newest product, drop the one leaving the
    // window, for the pending samples oldest first (the order of one update per sample).
    // A decision follows every decisionInterval-th lock update, so count never exceeds it.
    const int count = pendingLockSamples;
    if (count == 0)
        return;
    pendingLockSamples = 0;
    // Every tap of a batch lies within the rings: the oldest sample of a batch is
    // decisionInterval - 1 steps back and its farthest tap maxLag + W - 1 before it.
    static_assert(decisionInterval - 1 + maxLag + W - 1 <= lockRingLength,
                  "the lock rings hold every tap of a batch");
    const double* strided[decisionInterval];
    for (int s = 0; s < count; ++s)
        strided[s] = lockTaps.strided(s);
    kernels.windowSumsBatch(lockTaps.recent(), strided, count, smallestLag, W, energy, cross);
}

void PitchTracker::decide(const double* x)
{
    flushLockSums();
    // The lag of the smallest difference energy / 2 - cross (the first of equal ones).
    int j = kernels.firstSmallestDifference(energy, cross, W);

    if (j == 0 || j == W - 1 || energy[j] < lockEnergyFloor) {
        loseLock();
        return;
    }

    int& lag = smallestLag;
    if (j <= windowCentre - 2) {
        // Move the window one lag down. A move below lag 1 has no meaning: the voice
        // left the trackable range.
        if (lag - 1 < 1) {
            loseLock();
            return;
        }
        lag -= 1;
        for (int k = W - 1; k > 0; --k) {
            energy[k] = energy[k - 1];
            cross[k] = cross[k - 1];
        }
        energy[0] = energy[1] - square(x[-2 * lag]) - square(x[-2 * lag - 1]);
        crossSums(x, lag, 1, cross);
        j += 1;
    } else if (j >= windowCentre + 1) {
        // Move the window one lag up. A window reaching past the history cannot be
        // summed: treat as a loss.
        if (lag + 1 > maxLag) {
            loseLock();
            return;
        }
        lag += 1;
        for (int k = 0; k < W - 1; ++k) {
            energy[k] = energy[k + 1];
            cross[k] = cross[k + 1];
        }
        const int back = 2 * (lag + W - 2);
        energy[W - 1] = energy[W - 2] + square(x[-back]) + square(x[-back - 1]);
        crossSums(x, lag + W - 1, 1, cross + W - 1);
        j -= 1;
    }

    const double dm = energy[j - 1] / 2.0 - cross[j - 1];
    const double d0 = energy[j] / 2.0 - cross[j];
    const double dp = energy[j + 1] / 2.0 - cross[j + 1];
    const double curvature = dm - 2.0 * d0 + dp;
    // A flat minimum (all three equal) has no vertex: take the lag itself rather than
    // dividing 0 by 0.
    currentPeriod = curvature > 0.0 ? (lag + j) + 0.5 * (dm - dp) / curvature
                                    : static_cast<double>(lag + j);
    latestPeriod = currentPeriod;
    // Held while locked; after a loss for trunc(8 * period) samples (see trackSample).
    held = currentPeriod;
    holdLeft = static_cast<int>(holdPeriods * currentPeriod);
}
