#include "voice/track_dsp_object.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dsp/sample_guard.h"
#include "dsp/verify.h"

namespace {

constexpr int H = Track_DSPObject::historyLength;
constexpr int W = Track_DSPObject::lockWindow;

// The design's own values of pi and two pi (they differ from M_PI in the tenth digit).
constexpr double designPi = 3.141592654;
constexpr double designTwoPi = 6.28318530852;

constexpr double ditherScale = 1e-12;          // full scale; far below any signal
constexpr double analysisQ = 0.707;
constexpr double highpassCutoff = 30.0;        // Hz
constexpr double secondLowpassFactor = 1.5;    // second low-pass at 1.5 * fc

// Acquisition: a decimated lag is a period candidate when the normalised difference
// has a strict local minimum deeper than this; the search starts after the difference
// has once risen above startLevel.
constexpr double startLevel = 0.6;
constexpr double candidateDepth = 0.034;
constexpr double candidateTolerance = 0.1;     // relative spacing agreement
constexpr int coarseDecimation = 8;            // input samples per acquisition step
constexpr int minimumCoarseCount = 11;         // decimated samples before a decision
constexpr int windowCentre = 30;               // the estimate sits at k = 30
// Energies (sum of squares of full-scale samples) below which the signal counts as
// silence: on acquiring and at each decision while locked.
constexpr double acquireEnergyFloor = 1.65e-5;
constexpr double lockEnergyFloor = 1.5e-5;
constexpr int decisionInterval = 5;            // samples between decisions
constexpr int holdPeriods = 8;                 // hold after a loss, in periods

// Largest smallest-lag of the window for which every tap x[n - 2(lag+59)] of the lock
// update is still inside the history: 2 * (lag + 59) + 1 <= 8048.
constexpr int maxLag = (H - 1) / 2 - (W - 1);

constexpr double spliceFadeStep = 0.01;        // 100-sample splice crossfade
constexpr double bypassFadeStep = 0.001;       // 1000-sample bypass crossfade
constexpr double ringDecay = 0.999;            // phase decay while no period is known
constexpr double minimumRatio = 0.25;          // -24 semitones
constexpr double maximumRatio = 4.0;           // +24 semitones
constexpr float maximumMutation = 24.0f;
// Largest hook delay the rings can carry: the dry voice is read dryLatency +
// readerStartGap samples back, with dryLatency up to the margin at +24 semitones plus it.
constexpr int maximumHookLatency =
    H - 1 - static_cast<int>(maximumRatio / 0.01 + 10.0) - Track_DSPObject::readerStartGap;

inline double square(double v) { return v * v; }

}  // namespace

Track_DSPObject::Track_DSPObject()
    : ringStorage(zeroedDoubles(4 * 2 * H)),
      inputHistory(ringStorage.get() + H),
      tractHistory(ringStorage.get() + 3 * H),
      heldPeriodHistory(ringStorage.get() + 5 * H),
      outputHistory(ringStorage.get() + 7 * H),
      kernels(selectVectorKernels()),
      tapStorage(zeroedDoubles(3 * 2 * (lockRingLength + coarseRingLength))),
      strobeSlots(new StrobeFrame[3]())
{
    lockTaps.storage = tapStorage.get();
    lockTaps.length = lockRingLength;
    coarseTaps.storage = tapStorage.get() + 3 * 2 * lockRingLength;
    coarseTaps.length = coarseRingLength;
    // A plain Track is usable straight away; a subclass sets its rate again once it is
    // fully constructed, so that its own extraLatency and reset take part.
    setProcessRate(44100.0);
}

Track_DSPObject::~Track_DSPObject() = default;

// ---------------------------------------------------------------- settings

double Track_DSPObject::rangeCutoff(int range)
{
    static constexpr double cutoff[4] = {600.0, 400.0, 300.0, 1000.0};   // Hz
    return cutoff[std::clamp(range, 0, 3)];
}

int Track_DSPObject::marginFor(double ratio)
{
    return static_cast<int>(ratio / 0.01 + 10.0);
}

void Track_DSPObject::setPitchRatio(double ratio)
{
    if (!std::isfinite(ratio))
        ratio = 1.0;
    ratio = std::clamp(ratio, minimumRatio, maximumRatio);
    const int margin = marginFor(ratio);
    const int extra = std::clamp(extraLatency(), 0, maximumHookLatency);
    pitchRatio.store(ratio, std::memory_order_relaxed);
    readMargin.store(margin, std::memory_order_relaxed);
    dryLatency.store(margin + extra, std::memory_order_relaxed);
}

void Track_DSPObject::setVocalRange(int range)
{
    range = std::clamp(range, 0, 3);
    vocalRange.store(range);   // ordered before the design request (see there)
    designAnalysisFilters();
}

void Track_DSPObject::setGain(double linearGain)
{
    if (std::isfinite(linearGain))
        outputGain.store(linearGain, std::memory_order_relaxed);
}

void Track_DSPObject::setBypass(bool on)
{
    bypass.store(on, std::memory_order_relaxed);
}

void Track_DSPObject::setMutation(float mutation)
{
    if (!(mutation >= 0.0f))   // also NaN
        mutation = 0.0f;
    mutation = std::min(mutation, maximumMutation);
    mutationRatio.store(static_cast<double>(mutation) * 0.125, std::memory_order_relaxed);
}

void Track_DSPObject::setDryPercent(float percent)
{
    if (std::isnan(percent))
        return;
    percent = std::clamp(percent, 0.0f, 100.0f);
    dryFraction.store(static_cast<double>(percent) / 100.0, std::memory_order_relaxed);
}

double Track_DSPObject::takePeak()
{
    const double value = peak.load(std::memory_order_relaxed);
    peakRestart.store(true, std::memory_order_relaxed);
    return value;
}

// ---------------------------------------------------------------- lifecycle

void Track_DSPObject::setProcessRate(double rate)
{
    // Checked first: a rate the designs reject leaves the object as it was.
    if (rate != 0.0)
        verify(designable(rate, vocalRange.load(std::memory_order_relaxed)));
    designRate.store(rate);   // ordered before the design request
    designAnalysisFilters();
    processRate = rate;
    if (rate > 0.0) {
        ringHighpass.setRate(rate);
        ringHighpass.setHighpass(ringHighpassCutoff, analysisQ);
    }
    hookLatency.store(std::clamp(extraLatency(), 0, maximumHookLatency),
                      std::memory_order_relaxed);
    setPitchRatio(pitchRatio.load(std::memory_order_relaxed));
    reset();
}

void Track_DSPObject::setProcessBlockSize(int) {}

void Track_DSPObject::refreshMarginCache()
{
    cachedRatio = pitchRatio.load(std::memory_order_relaxed);
    cachedMargin = marginFor(cachedRatio);
    cachedDryLatency = cachedMargin + hookLatency.load(std::memory_order_relaxed);
}

void Track_DSPObject::reset()
{
    if (historyWritten) {
        std::fill(ringStorage.get(), ringStorage.get() + 4 * 2 * H, 0.0);
        lockTaps.clear();
    }
    historyWritten = false;
    refreshMarginCache();
    readFraction = fadeFraction = 0.0;
    spliceFade = 1.0;
    writeIndex = 0;
    readIndex = fadeIndex = -(cachedMargin + readerStartGap);
    scopeInputMark = scopeOutputMark = 0.0;
    samplesSincePublish = strobePublishInterval;
    ringHighpass.clear();

    // Tracker: filter memories, held period, then back to acquisition.
    for (biQuad_Filter& f : analysis)
        f.clear();
    heldPeriod = 0.0;
    holdCount = 0;
    loseLock();
}

// ---------------------------------------------------------------- analysis filters

bool Track_DSPObject::designable(double rate, int range)
{
    // The precondition of biQuad_Filter's designs, for the three stages of a range.
    const double fc = rangeCutoff(range);
    const auto fits = [rate](double f) { return f > 0.0 && f < rate * 0.5; };
    return rate > 0.0 && analysisQ > 0.0 && fits(fc) && fits(secondLowpassFactor * fc) &&
           fits(highpassCutoff);
}

void Track_DSPObject::designAnalysisFilters()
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
        const int range = vocalRange.load();
        designClaimed();
        if (designable(rate, range)) {
            // The back slot belongs to the claim's holder alone.
            const double fc = rangeCutoff(range);
            AnalysisDesign& set = designSlots[designBack];
            for (biQuad_Filter& f : set.stage)
                f.setRate(rate);
            set.stage[0].setLowpass(fc, analysisQ);
            set.stage[1].setLowpass(secondLowpassFactor * fc, analysisQ);
            set.stage[2].setHighpass(highpassCutoff, analysisQ);
            designBack = designMiddle.exchange(designBack | designFresh, std::memory_order_acq_rel) &
                         ~designFresh;
        }
        designing.store(false);
    }
}

void Track_DSPObject::pickUpAnalysisDesign()
{
    if (!(designMiddle.load(std::memory_order_relaxed) & designFresh))
        return;
    designFront = designMiddle.exchange(designFront, std::memory_order_acq_rel) & ~designFresh;
    const AnalysisDesign& set = designSlots[designFront];
    for (int s = 0; s < 3; ++s)
        analysis[s].copyCoefficients(set.stage[s]);
}

// ---------------------------------------------------------------- tracker

void Track_DSPObject::loseLock()
{
    period = 0.0;
    acquiring = true;
    acquisitionResetPending = true;
    pendingLockSamples = 0;
}

void Track_DSPObject::trackSample()
{
    pickUpAnalysisDesign();
    const double x = inputHistory[writeIndex];
    lockTaps.record(x);
    const double y = analysis[2].tick(analysis[1].tick(analysis[0].tick(x)));

    if (acquiring) {
        if ((writeIndex & (coarseDecimation - 1)) == 0)
            acquisitionStep(y);
    } else {
        lockUpdate();
        if (++decisionCount == decisionInterval) {
            decisionCount = 0;
            decide();
        }
    }

    if (period != 0.0) {
        heldPeriod = period;
        holdCount = static_cast<int>(holdPeriods * period);
    } else {
        if (holdCount == 0)
            heldPeriod = 0.0;
        // Only the step through 0 matters; stopping at -1 keeps the count from
        // overflowing during hours of unvoiced input.
        if (holdCount > -1)
            holdCount -= 1;
    }
    writeRing(heldPeriodHistory, writeIndex, heldPeriod);
}

void Track_DSPObject::acquisitionStep(double y)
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
    // y^2 - y^2 and y*y - y*y, i.e. stays 0.
    coarseTaps.record(y);
    const double* strided = coarseTaps.strided(0);
    kernels.windowSumsBatch(coarseTaps.recent(), &strided, 1, 0, coarseLags, coarseEnergy,
                            coarseCross);

    coarseCount += 1;
    if (coarseCount < minimumCoarseCount)
        return;

    const int M = std::min((coarseCount - 6) / 2, coarseLags - 1);
    double r[coarseLags];
    r[0] = 0.0;
    // r[i] = (E/2 - C) / E for lags 1..M-1, 1 where the energy is 0.
    if (M > 1)
        kernels.normalisedDifference(coarseEnergy + 1, coarseCross + 1, M - 1, r + 1);

    int start = M - 2;
    for (int i = 2; i < M - 2; ++i) {
        if (r[i] > startLevel) {
            start = i;
            break;
        }
    }

    // Strict local minima of r over k = start+1 .. M-2, flagged for the whole range by
    // vector compares into bit words, then visited in ascending k: most lags are none.
    const int first = start + 1, last = M - 2;
    std::uint64_t minima[(coarseLags + 63) / 64] = {};
    if (first <= last)
        kernels.localMinima(r, first, last - first + 1, minima);

    double candidate[3];
    int found = 0;
    for (int w = 0; w * 64 <= last - first && found < 3; ++w) {
        for (std::uint64_t bits = minima[w]; bits != 0 && found < 3; bits &= bits - 1) {
            const int k = first + w * 64 + __builtin_ctzll(bits);
            const double a = r[k - 1], b = r[k], cc = r[k + 1];
            const double delta = 0.5 * (a - cc) / (a - 2.0 * b + cc);
            const double depth = a * delta * (delta - 1.0) / 2.0 + b * (1.0 - delta * delta) +
                                 cc * delta * (delta + 1.0) / 2.0;
            if (depth < candidateDepth)
                candidate[found++] = coarseDecimation * (k + delta);
        }
    }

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
    lag = I - windowCentre;

    // The whole window must fit in the history (never reached by acquisition, whose
    // estimates stay below 8 * 199 samples, but cheap to keep true).
    if (lag > maxLag)
        return;

    const double* x = inputHistory + writeIndex;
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
    for (int k = 0; k < W; ++k)
        cross[k] = crossSum(lag + k);

    decisionCount = decisionInterval - 1;
    acquiring = false;
}

double Track_DSPObject::crossSum(int lagLength) const
{
    const double* x = inputHistory + writeIndex;
    double s = 0.0;
    for (int i = 0; i < lagLength; ++i)
        s += x[-i] * x[-lagLength - i];
    return s;
}

void Track_DSPObject::lockUpdate()
{
    // The sums are only read at decisions: the samples wait for the next one.
    pendingLockSamples += 1;
}

void Track_DSPObject::flushLockSums()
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
    kernels.windowSumsBatch(lockTaps.recent(), strided, count, lag, W, energy, cross);
}

void Track_DSPObject::decide()
{
    flushLockSums();
    // The lag of the smallest difference energy / 2 - cross (the first of equal ones).
    int j = kernels.firstSmallestDifference(energy, cross, W);

    if (j == 0 || j == W - 1 || energy[j] < lockEnergyFloor) {
        loseLock();
        return;
    }

    const double* x = inputHistory + writeIndex;
    if (j <= windowCentre - 2) {
        // A move below lag 1 has no meaning: the voice left the trackable range.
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
        cross[0] = crossSum(lag);
        j += 1;
    } else if (j >= windowCentre + 1) {
        // A window reaching past the history cannot be summed: treat as a loss.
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
        cross[W - 1] = crossSum(lag + W - 1);
        j -= 1;
    }

    const double dm = energy[j - 1] / 2.0 - cross[j - 1];
    const double d0 = energy[j] / 2.0 - cross[j];
    const double dp = energy[j + 1] / 2.0 - cross[j + 1];
    const double curvature = dm - 2.0 * d0 + dp;
    // A flat minimum (all three equal) has no vertex: take the lag itself rather than
    // dividing 0 by 0.
    period = curvature > 0.0 ? (lag + j) + 0.5 * (dm - dp) / curvature
                             : static_cast<double>(lag + j);
    lastPeriod = period;
}

// ---------------------------------------------------------------- output chain

int Track_DSPObject::extraLatency()
{
    return 0;
}

double Track_DSPObject::tractSample(const double* input, const double*, int index)
{
    return input[index];
}

double Track_DSPObject::postSample(double x)
{
    return x;
}

double Track_DSPObject::interpolate3(int k, double f) const
{
    // The mirrored ring covers k-1 .. k+1 for k in 1-H .. H-2; wrap anything else.
    if (k < 1 - H || k > H - 2) {
        k = wrapIndex(k);
        if (k == H - 1)
            k = -1;
    }
    const double a = tractHistory[k - 1];
    const double b = tractHistory[k];
    const double c = tractHistory[k + 1];
    return b + f * (f * ((a + c) / 2.0 - b) + (c - a) / 2.0);
}

void Track_DSPObject::updateScopeMarks(int n, double tSplice)
{
    if (heldPeriod == 0.0)
        scopeInputMark = n;
    else if (n - heldPeriod > scopeInputMark)
        scopeInputMark += heldPeriod;

    if (tSplice == 0.0) {
        scopeOutputMark = n;
    } else {
        const double outPeriod = tSplice / ratioInUse;   // previous sample's ratio
        if (n - outPeriod > scopeOutputMark)
            scopeOutputMark += outPeriod;
    }
}

void Track_DSPObject::advanceReader(double g, double tSplice, int n, int margin)
{
    if (g >= 1.0) {
        const int h = static_cast<int>(g);
        const double step = g - h;
        readIndex += h;
        fadeIndex += h;
        readFraction += step;
        fadeFraction += step;
        if (readFraction >= 0.5) {
            readFraction -= 1.0;
            readIndex += 1;
        }
        if (fadeFraction >= 0.5) {
            fadeFraction -= 1.0;
            fadeIndex += 1;
        }
        // Too close to the writer: jump back by one period. Without any period (0) the
        // jump would be to the same place and changes nothing, so it is skipped.
        if (readIndex >= n - margin && tSplice > 0.0) {
            fadeIndex = readIndex;
            fadeFraction = readFraction;
            spliceFade = 0.0;
            ++spliceCount;
            const double p = readIndex + readFraction - tSplice;
            readIndex = static_cast<int>(std::floor(p + 0.5));
            readFraction = p - readIndex;
        }
    } else {
        const double step = g - 1.0;
        readIndex += 1;
        fadeIndex += 1;
        readFraction += step;
        fadeFraction += step;
        if (fadeFraction < -0.5) {
            fadeFraction += 1.0;
            fadeIndex -= 1;
        }
        if (readFraction < -0.5) {
            readFraction += 1.0;
            readIndex -= 1;
            if (readIndex <= n - tSplice - margin) {
                // Too far behind: jump forward by one period.
                fadeIndex = readIndex;
                fadeFraction = readFraction;
                spliceFade = 0.0;
                ++spliceCount;
                const double p = readIndex + readFraction + tSplice;
                readIndex = static_cast<int>(std::floor(p + 0.5));
                readFraction = p - readIndex;
            }
        }
    }
}

double Track_DSPObject::ringModulate(double y, double tOut, double ratio)
{
    if (ratio == 0.0) {
        ringRunning = false;
        return y;
    }
    if (!ringRunning) {
        // Switched on: the blocker starts from rest, not from the last modulated sample.
        ringHighpass.clear();
        ringRunning = true;
    }
    if (tOut != 0.0) {
        ringPhase += 2.0 * ratio * designPi / tOut;
        if (ringPhase > designTwoPi)
            ringPhase -= designTwoPi;
    } else {
        ringPhase *= ringDecay;   // drift back towards cos 0 = 1
    }
    return ringHighpass.tick(y * std::cos(ringPhase));
}

double Track_DSPObject::applyBypass(double z, double dry, bool on)
{
    if (on) {
        peakValue = 0.0;
        if (bypassFade != 1.0)
            bypassFade = std::min(bypassFade + bypassFadeStep, 1.0);
        return z * (1.0 - bypassFade) + dry * bypassFade;
    }
    if (bypassFade != 0.0) {
        bypassFade = std::max(bypassFade - bypassFadeStep, 0.0);
        return dry * bypassFade + z * (1.0 - bypassFade);
    }
    return z;
}

void Track_DSPObject::processBlock(float** inputs, float** outputs, int frames)
{
    if (frames <= 0 || !inputs || !outputs || !inputs[0] || !outputs[0])
        return;
    const float* in0 = inputs[0];
    const float* in1 = isStereoInput() ? inputs[1] : nullptr;
    float* out0 = outputs[0];
    float* out1 = isStereoOutput() ? outputs[1] : nullptr;
    historyWritten = true;

    // The settings of this block: the setters may store at any time, a block uses one
    // value of each (loaded here rather than per sample).
    if (pitchRatio.load(std::memory_order_relaxed) != cachedRatio)
        refreshMarginCache();
    const double dryShare = dryFraction.load(std::memory_order_relaxed);
    const double gain = outputGain.load(std::memory_order_relaxed);
    const double mutation = mutationRatio.load(std::memory_order_relaxed);
    const bool bypassOn = bypass.load(std::memory_order_relaxed);
    // A restart asked for by takePeak begins with the first sample of this block. The
    // exchange only runs when a restart is pending.
    bool restartPeak = peakRestart.load(std::memory_order_relaxed) &&
                       peakRestart.exchange(false, std::memory_order_relaxed);

    for (int i = 0; i < frames; ++i) {
        // 1-2: one channel, guarded against non-finite and absurd host samples, dithered.
        double x = guardInputSample(in0[i]);
        if (in1)
            x = (x + guardInputSample(in1[i])) * 0.5;
        x += (dither.next() / static_cast<double>(DitherRandom::maxValue) - 0.5) * ditherScale;

        // 3-4
        if (++writeIndex == H) {
            writeIndex = 0;
            readIndex -= H;
            fadeIndex -= H;
            scopeInputMark -= H;
            scopeOutputMark -= H;
        }
        const int n = writeIndex;
        writeRing(inputHistory, n, x);

        // 5-6
        trackSample();
        writeRing(tractHistory, n, tractSample(inputHistory, heldPeriodHistory, n));

        // 7: the period at the delayed position, and the dry voice readerStartGap
        // further back, where the wet voice reads it.
        const int D = n - cachedDryLatency;
        const double dry = inputHistory[D - readerStartGap];
        const double tNow = heldPeriodHistory[D];
        const double tSplice = tNow != 0.0 ? tNow : lastPeriod;

        // 8-10
        updateScopeMarks(n, tSplice);
        ratioInUse = tSplice != 0.0 ? cachedRatio : 1.0;
        const double tOut = tNow / ratioInUse;
        advanceReader(ratioInUse, tSplice, n, cachedMargin);

        // 11: read, crossfading from the pre-splice position after a splice.
        double y = interpolate3(readIndex, readFraction);
        if (spliceFade < 1.0) {
            const double y2 = interpolate3(fadeIndex, fadeFraction);
            y = y2 * (1.0 - spliceFade) + spliceFade * y;
            spliceFade += spliceFadeStep;
        }

        // 12-15
        y = ringModulate(y, tOut, mutation);
        const double m = y * (1.0 - dryShare) + dry * dryShare;
        double z = postSample(m) * gain;
        if (z > clipLevel)
            z = clipLevel;
        else if (z < -clipLevel)
            z = -clipLevel;
        else if (z != z)
            z = 0.0;   // last line of defence: a NaN never reaches the host

        // 16: meter.
        const double magnitude = std::fabs(z);
        if (restartPeak) {
            peakValue = magnitude;
            restartPeak = false;
        } else if (magnitude > peakValue) {
            peakValue = magnitude;
        }

        // 17-18
        const double out = applyBypass(z, dry, bypassOn);
        const float o = toFloatSample(out);
        out0[i] = o;
        if (out1)
            out1[i] = o;
        writeRing(outputHistory, n, static_cast<double>(o));
    }
    peak.store(peakValue, std::memory_order_relaxed);

    samplesSincePublish += frames;
    if (samplesSincePublish >= strobePublishInterval) {
        samplesSincePublish = 0;
        publishStrobe();
    }
}

// ---------------------------------------------------------------- scope

namespace {
// Start index of a scope trace: the mark in single precision rounded to the nearest
// integer, halves away from zero, reduced to 0..H-1.
int strobeStart(double mark)
{
    long s = std::lround(static_cast<float>(mark));
    if (s < 0)
        s += H;
    s %= H;
    return static_cast<int>(s < 0 ? s + H : s);
}
}  // namespace

void Track_DSPObject::publishStrobe()
{
    StrobeFrame& frame = strobeSlots[strobeBack];
    const int si = strobeStart(scopeInputMark);
    const int so = strobeStart(scopeOutputMark);
    // s - i >= 1 - strobeCapacity > -H: inside the mirrored range.
    for (int i = 0; i < strobeCapacity; ++i) {
        frame.input[i] = static_cast<float>(inputHistory[si - i]);
        frame.output[i] = static_cast<float>(outputHistory[so - i]);
    }
    strobeBack = strobeMiddle.exchange(strobeBack | strobeFresh, std::memory_order_acq_rel) &
                 ~strobeFresh;
}

void Track_DSPObject::strobeSnapshot(float* inputCopy, float* outputCopy, int count)
{
    if (count <= 0)
        return;
    std::lock_guard<std::mutex> lock(strobeMutex);
    if (strobeMiddle.load(std::memory_order_relaxed) & strobeFresh)
        strobeFront = strobeMiddle.exchange(strobeFront, std::memory_order_acq_rel) & ~strobeFresh;
    const StrobeFrame& frame = strobeSlots[strobeFront];
    const int copied = std::min(count, strobeCapacity);
    if (inputCopy) {
        std::copy(frame.input, frame.input + copied, inputCopy);
        std::fill(inputCopy + copied, inputCopy + count, 0.0f);
    }
    if (outputCopy) {
        std::copy(frame.output, frame.output + copied, outputCopy);
        std::fill(outputCopy + copied, outputCopy + count, 0.0f);
    }
}
