// Frozen copy of the voice DSP before its vectorised rewrite, kept as the slow
// reference that the equivalence test compares the production objects against.
// Only the namespace (reference) and the include paths differ from that version, plus
// the two mends marked "Mended:" (aligned dry voice, the ring modulator's high-pass).
#include "tests/voice/reference/track_dsp_object.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "tests/voice/reference/sample_guard.h"
#include "tests/voice/reference/verify.h"

namespace reference {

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

inline double square(double v) { return v * v; }

}  // namespace

// GCC 12 for 32-bit Windows (mingw-w64 i686, -O1 and above) deletes the call to the
// lock update from trackSample, as if its stores to the window sums were dead, and the
// tracker then freezes at its first decision. Keeping that one function out of GCC's
// interprocedural analysis restores the call; the results are unchanged.
#if defined(__GNUC__) && !defined(__clang__)
#define TM_OUTSIDE_IPA __attribute__((noipa))
#else
#define TM_OUTSIDE_IPA
#endif

Track_DSPObject::Track_DSPObject()
    : ringStorage(new double[4 * 2 * H]()),
      inputHistory(ringStorage.get() + H),
      tractHistory(ringStorage.get() + 3 * H),
      heldPeriodHistory(ringStorage.get() + 5 * H),
      outputHistory(ringStorage.get() + 7 * H),
      coarseStorage(new double[2 * coarseLength]()),
      coarseHistory(coarseStorage.get() + coarseLength),
      strobeSlots(new StrobeFrame[3]())
{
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
    const int extra = std::clamp(extraLatency(), 0, H - 1 - marginFor(maximumRatio));
    pitchRatio.store(ratio, std::memory_order_relaxed);
    readMargin.store(margin, std::memory_order_relaxed);
    dryLatency.store(margin + extra, std::memory_order_relaxed);
}

void Track_DSPObject::setVocalRange(int range)
{
    range = std::clamp(range, 0, 3);
    vocalRange.store(range, std::memory_order_relaxed);
    try {
        designAnalysisFilters();
    } catch (const VerifyFailed&) {
        // The rate cannot carry this range's cutoffs: the running set stays in use.
    }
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
    // Designing first: a rate the designs reject leaves the object as it was.
    if (rate != 0.0)
        designAndPublish(rate, vocalRange.load(std::memory_order_relaxed));
    processRate = rate;
    // Mended: the ring modulator's DC blocker, 30 Hz high-pass at the processing rate.
    if (rate > 0.0) {
        ringHighpass.setRate(rate);
        ringHighpass.setHighpass(30.0, analysisQ);
    }
    hookLatency.store(std::clamp(extraLatency(), 0, H - 1 - marginFor(maximumRatio)),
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
    std::fill(ringStorage.get(), ringStorage.get() + 4 * 2 * H, 0.0);
    refreshMarginCache();
    readFraction = fadeFraction = 0.0;
    spliceFade = 1.0;
    writeIndex = 0;
    readIndex = fadeIndex = -(cachedMargin + 10);
    ringHighpass.clear();   // Mended
    scopeInputMark = scopeOutputMark = 0.0;
    samplesSincePublish = strobePublishInterval;

    // Tracker: filter memories, held period, then back to acquisition.
    for (biQuad_Filter& f : analysis)
        f.clear();
    heldPeriod = 0.0;
    holdCount = 0;
    loseLock();
}

// ---------------------------------------------------------------- analysis filters

void Track_DSPObject::designAnalysisFilters()
{
    if (processRate == 0.0)
        return;
    designAndPublish(processRate, vocalRange.load(std::memory_order_relaxed));
}

void Track_DSPObject::designAndPublish(double rate, int range)
{
    const double fc = rangeCutoff(range);
    std::lock_guard<std::mutex> lock(designMutex);
    // The back slot belongs to the designing thread alone: a design that fails half
    // way leaves it unpublished and the next design overwrites it whole.
    AnalysisDesign& set = designSlots[designBack];
    for (biQuad_Filter& f : set.stage)
        f.setRate(rate);
    set.stage[0].setLowpass(fc, analysisQ);
    set.stage[1].setLowpass(secondLowpassFactor * fc, analysisQ);
    set.stage[2].setHighpass(highpassCutoff, analysisQ);
    designBack = designMiddle.exchange(designBack | designFresh, std::memory_order_acq_rel) &
                 ~designFresh;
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
}

void Track_DSPObject::trackSample()
{
    pickUpAnalysisDesign();
    const double x = inputHistory[writeIndex];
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
    if (acquisitionResetPending) {
        std::fill(coarseStorage.get(), coarseStorage.get() + 2 * coarseLength, 0.0);
        std::fill(coarseEnergy, coarseEnergy + coarseLags, 0.0);
        std::fill(coarseCross, coarseCross + coarseLags, 0.0);
        coarseCount = 0;
        coarseIndex = 0;
        acquisitionResetPending = false;
    }

    const int m = coarseIndex;
    coarseHistory[m] = y;
    coarseHistory[m - coarseLength] = y;
    coarseIndex = m + 1 == coarseLength ? 0 : m + 1;

    // c[-k] is the decimated sample k steps back (mirrored ring, no modulo).
    const double* c = coarseHistory + m;
    const double yy = y * y;
    for (int k = 0; k < coarseLags; ++k) {
        const double a = c[-k];
        const double b = c[-2 * k];
        coarseCross[k] += y * a - a * b;
        coarseEnergy[k] += yy - b * b;
    }

    coarseCount += 1;
    if (coarseCount < minimumCoarseCount)
        return;

    const int M = std::min((coarseCount - 6) / 2, coarseLags - 1);
    double r[coarseLags];
    r[0] = 0.0;
    for (int i = 1; i < M; ++i)
        r[i] = coarseEnergy[i] > 0.0 ? (coarseEnergy[i] / 2.0 - coarseCross[i]) / coarseEnergy[i]
                                     : 1.0;

    int start = M - 2;
    for (int i = 2; i < M - 2; ++i) {
        if (r[i] > startLevel) {
            start = i;
            break;
        }
    }

    double candidate[3];
    int found = 0;
    for (int k = start + 1; k <= M - 2 && found < 3; ++k) {
        if (!(r[k - 1] > r[k] && r[k + 1] > r[k]))
            continue;
        const double a = r[k - 1], b = r[k], cc = r[k + 1];
        const double delta = 0.5 * (a - cc) / (a - 2.0 * b + cc);
        const double depth = a * delta * (delta - 1.0) / 2.0 + b * (1.0 - delta * delta) +
                             cc * delta * (delta + 1.0) / 2.0;
        if (depth < candidateDepth)
            candidate[found++] = coarseDecimation * (k + delta);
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

TM_OUTSIDE_IPA void Track_DSPObject::lockUpdate()
{
    // Constant work per lag: add the newest product, drop the one leaving the window.
    // With the mirrored ring both tap runs are contiguous (a at stride 1, b at stride 2),
    // all subscripts n - L and n - 2L lying in -historyLength..n.
    const int n = writeIndex;
    const double x0 = inputHistory[n];
    const double xx = x0 * x0;
    for (int k = 0; k < W; ++k) {
        const int L = lag + k;
        const double a = inputHistory[n - L];
        const double b = inputHistory[n - 2 * L];
        energy[k] += xx - b * b;
        cross[k] += x0 * a - a * b;
    }
}

void Track_DSPObject::decide()
{
    int j = 0;
    double best = energy[0] / 2.0 - cross[0];
    for (int k = 1; k < W; ++k) {
        const double d = energy[k] / 2.0 - cross[k];
        if (d < best) {
            best = d;
            j = k;
        }
    }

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

double Track_DSPObject::ringModulate(double y, double tOut)
{
    const double ratio = mutationRatio.load(std::memory_order_relaxed);
    // Mended: the modulated sample passes the high-pass, which starts from rest on the
    // first sample after the modulator was off.
    if (ratio == 0.0) {
        ringRunning = false;
        return y;
    }
    if (!ringRunning) {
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

double Track_DSPObject::applyBypass(double z, double dry)
{
    if (bypass.load(std::memory_order_relaxed)) {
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

        // 7: the dry path and the period at the delayed position.
        if (pitchRatio.load(std::memory_order_relaxed) != cachedRatio)
            refreshMarginCache();
        const int D = n - cachedDryLatency;
        const double dry = inputHistory[D - 10];   // Mended: aligned with the wet voice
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
        y = ringModulate(y, tOut);
        const double dryShare = dryFraction.load(std::memory_order_relaxed);
        const double m = y * (1.0 - dryShare) + dry * dryShare;
        double z = postSample(m) * outputGain.load(std::memory_order_relaxed);
        if (z > clipLevel)
            z = clipLevel;
        else if (z < -clipLevel)
            z = -clipLevel;
        else if (z != z)
            z = 0.0;   // last line of defence: a NaN never reaches the host

        // 16: meter. The exchange only runs when a restart is pending.
        const double magnitude = std::fabs(z);
        if (peakRestart.load(std::memory_order_relaxed) &&
            peakRestart.exchange(false, std::memory_order_relaxed))
            peakValue = magnitude;
        else if (magnitude > peakValue)
            peakValue = magnitude;

        // 17-18
        const double out = applyBypass(z, dry);
        peak.store(peakValue, std::memory_order_relaxed);
        const float o = static_cast<float>(out);
        out0[i] = o;
        if (out1)
            out1[i] = o;
        writeRing(outputHistory, n, static_cast<double>(o));
    }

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

}  // namespace reference
