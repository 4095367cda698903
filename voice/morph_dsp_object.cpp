#include "voice/morph_dsp_object.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dsp/prediction_kernels.h"
#include "voice/period_average.h"

namespace {

constexpr int smootherFrames = 5;             // frames averaged by both smoothers
constexpr double lagWindowPi = 3.14159265426; // the lag window's own value of pi
constexpr double silenceEnergy = 1e-12;       // R[0] below this is treated as silence
constexpr double changeOverIncrement = 0.1;   // progress per sample after a frame
constexpr double plainFrameSeconds = 0.01;    // frame length before any period is seen

// The resynthesis runs recursive filters. Their coefficients come from stable tubes
// and their input is limited (inputSampleLimit = 1000 full scale, a few times that
// after source correction), so a real voice keeps their state many orders of magnitude
// below this bound; a value beyond it (or a non-finite one) can only come from a
// runaway, and is replaced by 0 so that the state drains instead of feeding on itself.
constexpr double filterStateLimit = 1e9;

// Frame status beyond those of levinsonDurbin: the averaged or the modified tube came
// out unstable (an area that under- or overflowed).
constexpr int unstableTube = 5;

bool insideUnitInterval(const double* k, int n)
{
    for (int i = 0; i < n; ++i) {
        if (!(std::fabs(k[i]) < 1.0))   // also rejects NaN
            return false;
    }
    return true;
}

double limitState(double v)
{
    return (std::fabs(v) <= filterStateLimit) ? v : 0.0;
}

int clampOrder(int p)
{
    return std::min(std::max(p, Morph_DSPObject::minOrder), Morph_DSPObject::maxOrder);
}

}  // namespace

Morph_DSPObject::Morph_DSPObject()
    : noiseFloorFactor(1.0 + std::pow(10.0, -30.0 / 20.0))
{
    morphRingStorage = zeroedDoubles(morphRingDoubles);
    // The mirrored ring's pointer sits in the middle of its storage (see writeRing).
    sourceFilteredHistory = morphRingStorage.get() + historyLength;
    averagedRing = morphRingStorage.get() + 2 * historyLength;
    frameStorage = zeroedDoubles(frameCapacity + maxOrder);
    frameBuffer = frameStorage.get();
    filterJob.whitening.taps = whiteningTaps;
    filterJob.resynthesis.taps = resynthesisTaps;
    filterJob.steps = TapSteps{whiteningTaps, whiteningStepTaps, resynthesisTaps, resynthesisStepTaps};
    // The sets the audio thread holds before it takes any (no taps).
    filterJob.colouring.taps = sourceSynthesis.sets.current().taps;
    filterJob.correction.taps = sourceAnalysis.sets.current().taps;
    autocorrelationSmoother = new smooth_functions(smootherFrames, maxOrder + 1);
    areaSmoother = new smooth_functions(smootherFrames, maxSections);

    for (int i = 0; i < maxSections; ++i) {
        modifiedAreas[i] = i < defaultOrder ? 1.0 : 0.0;
        areas[i] = i < defaultOrder ? 1.0 : 0.0;
    }

    setProcessRate(44100.0);
}

Morph_DSPObject::~Morph_DSPObject()
{
    delete areaSmoother;
    delete autocorrelationSmoother;
}

void Morph_DSPObject::touchMemory()
{
    Track_DSPObject::touchMemory();
    touchPages(morphRingStorage.get(), morphRingDoubles);
    touchPages(frameStorage.get(), frameCapacity + maxOrder);
    reverse.touchMemory();
}

void Morph_DSPObject::reset()
{
    Track_DSPObject::reset();

    if (sampleTime != 0) {   // the tract hook wrote to the rings since the last reset
        std::fill(morphRingStorage.get(), morphRingStorage.get() + morphRingDoubles, 0.0);
        feedback.clear();
    }
    aimedIndex = -1;
    sumsKernel = kernels.filterSums;
    currentSlot = 3;
    advanceSlotRing();
    advanceSlotRing();
    frameCounter = 0;
    aheadAt = 1;
    correlation.reset();
    longReachSeen = false;
    sampleTime = 0;
    averagedFrom = 0;
    averagedThrough = -1;
    lastSeenPeriod = 0.0;
    autocorrelationSmoother->restart();
    areaSmoother->restart();
    reverse.reset();
}

// ---- setters ----------------------------------------------------------------------

void Morph_DSPObject::setOrder(int p)
{
    order.store(clampOrder(p), std::memory_order_relaxed);
}

void Morph_DSPObject::storeSourceCoefficients(SourceFilter& filter, int16_t count,
                                              const double* coefficients)
{
    CoefficientSet& set = filter.sets.writeSlot();
    int n = coefficients ? std::min<int>(std::max<int>(count, 0), maxSourceCoefficients) : 0;
    for (int i = 0; i < maxSourceCoefficients; ++i) {
        const double v = i < n ? coefficients[i] : 0.0;
        set.values[i] = std::isfinite(v) ? v : 0.0;
    }
    set.count = n;
    set.span = loadTaps(set.values, n, set.taps);
    filter.sets.publish();
    filter.count.store(n, std::memory_order_relaxed);
    sourceSetsPublished.fetch_add(1, std::memory_order_release);
}

void Morph_DSPObject::setSourceAnalysisCoefficients(int16_t count, const double* coefficients)
{
    storeSourceCoefficients(sourceAnalysis, count, coefficients);
}

void Morph_DSPObject::setSourceSynthesisCoefficients(int16_t count, const double* coefficients)
{
    storeSourceCoefficients(sourceSynthesis, count, coefficients);
}

int Morph_DSPObject::getSourceAnalysisCount() const
{
    return sourceAnalysis.count.load(std::memory_order_relaxed);
}

int Morph_DSPObject::getSourceSynthesisCount() const
{
    return sourceSynthesis.count.load(std::memory_order_relaxed);
}

void Morph_DSPObject::setThroatWidth(double w)
{
    if (!std::isfinite(w) || w <= 0.0)
        return;
    throatWidth.store(w, std::memory_order_relaxed);
}

void Morph_DSPObject::setThroatLength(float length)
{
    if (!std::isfinite(length))
        return;
    throatLength.store(length, std::memory_order_relaxed);
}

// ---- section map ------------------------------------------------------------------

int Morph_DSPObject::sectionCountFor(int p, double length)
{
    const double raw = std::trunc(length * (p - 1) + 1.001);
    return static_cast<int>(std::min(std::max(raw, 1.0), double(maxSections)));
}

int Morph_DSPObject::getSectionCount() const
{
    return sectionCountFor(clampOrder(order.load(std::memory_order_relaxed)),
                           throatLength.load(std::memory_order_relaxed));
}

double Morph_DSPObject::getSectionPosition(int i) const
{
    const int p = clampOrder(order.load(std::memory_order_relaxed));
    const int c = sectionCountFor(p, throatLength.load(std::memory_order_relaxed));
    return sectionPosition(i, c, p);
}

// ---- per sample -------------------------------------------------------------------

// Sets the filter sums' taps for this sample: during the ten change-over samples the
// previous sets, moved one step towards the current ones; afterwards the current sets.
// The steps are laid out like the taps (stepTaps), so each change-over sample adds them
// to the taps in place, in the sums' own pass (sumsKernel is steppedFilterSums for them);
// the previous sets themselves take the stepped values when the change-over ends (what
// they would hold had each step been added to them: the same additions).
inline __attribute__((always_inline)) void Morph_DSPObject::prepareFilterTaps()
{
    if (tapsFromCurrent)   // (set only once the change-over is complete)
        return;
    if (coefficientProgress < 1.0)
        coefficientProgress = std::min(coefficientProgress + changeOverIncrement, 1.0);
    if (coefficientProgress < 1.0) {
        if (!changeOverLoaded) {
            loadChangeOver();
            aimedIndex = -1;   // new spans
            sumsKernel = kernels.steppedFilterSums;
        }
        return;
    }
    if (changeOverLoaded)
        finishChangeOver();
    filterJob.whitening.span =
        loadFilterTaps(analysisSet[currentSlot], analysisOrder[currentSlot], whiteningTaps);
    filterJob.resynthesis.span =
        loadFilterTaps(synthesisSet[currentSlot], synthesisOrder[currentSlot], resynthesisTaps);
    tapsFromCurrent = true;
    aimedIndex = -1;
    sumsKernel = kernels.filterSums;
}

// The filter sums' windows for sample index n, each over the span samples before its
// newest input (all taps are padded to their spans): whitening at D = n - whiteningDelay,
// sum a[i] e[D-1-i]; the source colouring's feedback sum c[k] s[n-1-k]; the resynthesis
// feedback sum b[i] y[n-1-i]; the source correction's sum c[i] x[n-1-i]. D and the
// whitening's oldest tap are read through the ring's mirror below index 0, so D needs
// no wrap.
void Morph_DSPObject::aimFilterSums(const double* input, int n)
{
    static_assert(whiteningDelay + maxSections + dotBlock <= historyLength, "taps within the mirror");
    filterJob.whitening.signal = sourceFilteredHistory + (n - whiteningDelay) - filterJob.whitening.span;
    filterJob.colouring.signal = feedback.newest(colouredLine) + 1 - filterJob.colouring.span;
    filterJob.resynthesis.signal = feedback.newest(resynthesisLine) + 1 - filterJob.resynthesis.span;
    filterJob.correction.signal = input + n - correctionSpan;
    aimedInput = input;
}

// Audio thread: the source filters' newest sets, taken over when one is waiting; their
// taps and spans stay in the job until the next.
void Morph_DSPObject::takeSourceSets()
{
    if (sourceAnalysis.sets.hasNew()) {
        const CoefficientSet& set = sourceAnalysis.sets.read();
        filterJob.correction.taps = set.taps;
        filterJob.correction.span = set.span;
        correctionSpan = set.span;
        aimedIndex = -1;
    }
    if (sourceSynthesis.sets.hasNew()) {
        const CoefficientSet& set = sourceSynthesis.sets.read();
        filterJob.colouring.taps = set.taps;
        filterJob.colouring.span = set.span;
        aimedIndex = -1;
    }
}

// Per sample: source correction, e[n] = x[n] - sum c[i] x[n-1-i]; a frame every
// frameInterval samples; then the corrected signal whiteningDelay samples back is
// whitened with the analysed tract, the residual coloured by the source-synthesis
// filter and resynthesised through the modified tube. The four sums run in one kernel
// call, the correction's with them but on a frame's sample: the frame reads e[n] and
// may change the filter taps, so there the correction runs first, alone.
double Morph_DSPObject::tractSample(const double* input, const double* heldPeriods, int index)
{
    const int n = index;
    double* const e = sourceFilteredHistory;
    ++sampleTime;
    if (heldPeriod != 0.0)
        lastSeenPeriod = heldPeriod;

    // The source filters' newest sets, when any was published since the last look
    // (acquire: the sets published before the count moved are seen then).
    const unsigned published = sourceSetsPublished.load(std::memory_order_acquire);
    if (published != sourceSetsTaken) {
        sourceSetsTaken = published;
        takeSourceSets();
    }

    const bool frameNow = frameCounter == 0;
    if (frameNow) {
        frameCounter = 1 - frameInterval;
        aheadAt = 1 - aheadSteps[0];
        const double x = input[n] - kernels.dot(filterJob.correction.taps, input + n - correctionSpan, correctionSpan);
        writeRing(e, n, x);
        analyseFrame(n, heldPeriods);
        filterJob.correction.span = 0;   // (back to correctionSpan after this sample's sums)
    } else {
        ++frameCounter;
    }

    prepareFilterTaps();
    // The four windows move on by one sample from one sample to the next, unless a span
    // changed, the lines moved or the index wrapped since.
    if (n == aimedIndex && input == aimedInput) {
        ++filterJob.whitening.signal;
        ++filterJob.colouring.signal;
        ++filterJob.resynthesis.signal;
        ++filterJob.correction.signal;
    } else {
        aimFilterSums(input, n);
    }
    aimedIndex = n + 1;
    const int d = n - whiteningDelay;   // the whitening's newest input (see aimFilterSums)
    FilterSums sums;
    sumsKernel(filterJob, &sums);
    if (frameNow) {
        filterJob.correction.span = correctionSpan;
    } else {
        writeRing(e, n, input[n] - sums.correction);
        // The next frame comes 1 - frameCounter samples after this one.
        if (frameCounter == aheadAt) {
            const int toFrame = 1 - frameCounter;
            aheadAt = toFrame == aheadSteps[0] ? 1 - aheadSteps[1] : 1;   // 1: none before the frame
            prepareNextFrame(n, heldPeriods, toFrame);
        }
    }

    // Whitening, source colouring, resynthesis through the modified tube.
    const double residual = e[d] - sums.whitening;
    const double coloured = limitState(residual + sums.colouring);
    const double out = limitState(coloured + sums.resynthesis);
    if (feedback.push({coloured, out}))
        aimedIndex = -1;   // the lines moved: aim the feedback sums afresh

    return out * throatWidth.load(std::memory_order_relaxed);
}

// Copies count coefficients c[0..count-1] reversed into taps, behind zeros up to the
// next multiple of dotBlock, and returns that padded length.
int Morph_DSPObject::loadTaps(const double* c, int count, double* taps)
{
    const int span = (count + dotBlock - 1) / dotBlock * dotBlock;
    const int zeros = span - count;
    for (int j = 0; j < zeros; ++j)
        taps[j] = 0.0;
    for (int j = zeros; j < span; ++j)
        taps[j] = c[span - 1 - j];
    return span;
}

// loadTaps on the audio thread, the reversed run copied by the vector kernel.
inline int Morph_DSPObject::loadFilterTaps(const double* c, int count, double* taps) const
{
    const int span = (count + dotBlock - 1) / dotBlock * dotBlock;
    const int zeros = span - count;
    for (int j = 0; j < zeros; ++j)
        taps[j] = 0.0;
    if (count > 0)
        kernels.reverseCopy(taps + zeros, c + count - 1, count);
    return span;
}

// The first change-over sample after a frame: the previous sets and their steps
// towards the current ones into the taps, for the larger of the two orders of each
// filter (commitSet made both sets valid that far).
void Morph_DSPObject::loadChangeOver()
{
    const int m = std::max(analysisOrder[currentSlot], analysisOrder[previousSlot]);
    const int mb = std::max(synthesisOrder[currentSlot], synthesisOrder[previousSlot]);
    filterJob.whitening.span = loadFilterTaps(analysisSet[previousSlot], m, whiteningTaps);
    loadFilterTaps(analysisStep, m, whiteningStepTaps);
    filterJob.resynthesis.span = loadFilterTaps(synthesisSet[previousSlot], mb, resynthesisTaps);
    loadFilterTaps(synthesisStep, mb, resynthesisStepTaps);
    changeOverOrders[0] = m;
    changeOverOrders[1] = mb;
    changeOverLoaded = true;
    tapsFromCurrent = false;
}

// The last change-over sample is done: the previous sets take the stepped taps back.
void Morph_DSPObject::finishChangeOver()
{
    // set[j] = taps[span - 1 - j] for j < the order: the taps' run, newest first.
    if (changeOverOrders[0] > 0)
        kernels.reverseCopy(analysisSet[previousSlot], whiteningTaps + filterJob.whitening.span - 1,
                            changeOverOrders[0]);
    if (changeOverOrders[1] > 0)
        kernels.reverseCopy(synthesisSet[previousSlot], resynthesisTaps + filterJob.resynthesis.span - 1,
                            changeOverOrders[1]);
    changeOverLoaded = false;
}

// ---- frame analysis ---------------------------------------------------------------

void Morph_DSPObject::advanceSlotRing()
{
    if (changeOverLoaded)   // a change-over cut short (reset): keep the sets as stepped so far
        finishChangeOver();
    previousSlot = currentSlot;
    currentSlot = static_cast<int16_t>((currentSlot + 1) % 4);
    coefficientProgress = 0.0;
    std::fill(analysisSet[currentSlot], analysisSet[currentSlot] + maxSections, 0.0);
    std::fill(synthesisSet[currentSlot], synthesisSet[currentSlot] + maxSections, 0.0);
    std::fill(analysisStep, analysisStep + maxSections, 0.0);
    std::fill(synthesisStep, synthesisStep + maxSections, 0.0);
    analysisOrder[currentSlot] = 0;
    synthesisOrder[currentSlot] = 0;
    tapsFromCurrent = false;
}

// N and F of a frame of span N = span + 0.5 and crossfade F = period / 4 (rounded
// down), bounded so that N + max(F, p) samples fit in frameBuffer: F is kept to a fifth
// of it, then N is cut to the room left.
int Morph_DSPObject::periodicFrameLength(double span, double period, int p, int* fade)
{
    int length = static_cast<int>(std::min(span + 0.5, double(frameCapacity)));
    int crossfade = static_cast<int>(std::min(period * 0.25, double(frameCapacity)));
    crossfade = std::min(crossfade, frameCapacity / 5);
    length = std::max(1, std::min(length, frameCapacity - std::max(crossfade, p)));
    *fade = crossfade;
    return length;
}

// The slot of averagedRing that holds the average of time t (any t, also before the
// reset: 0 .. averagedCapacity - 1).
int Morph_DSPObject::averagedSlot(long long t)
{
    const int r = static_cast<int>(t % averagedCapacity);
    return r < 0 ? r + averagedCapacity : r;
}

// The averages along the held periods of the samples from time `first` through the
// newest (time sampleTime, ring index n), in averagedRing: those not averaged yet are
// averaged now. The averaged samples are one run of times, averagedFrom ..
// averagedThrough; a first before that run, or after a gap behind it, starts a new run.
// A frame spans at most frameCapacity = averagedCapacity samples, so the samples of a
// frame's span are never written again before that frame reads them.
void Morph_DSPObject::updateAverages(int n, const double* heldPeriods, long long first)
{
    long long from = averagedThrough + 1;
    if (averagedFrom > first || averagedThrough < first - 1) {
        from = first;   // the older part of the span was not averaged (or not all)
        averagedFrom = first;
    }
    if (from <= sampleTime) {
        // (never more than a frame's span: first lies within one of the newest sample)
        const int count = static_cast<int>(std::min<long long>(sampleTime - from + 1, averagedCapacity));
        const int oldest = n - count + 1;   // from -historyLength on
        // Into the slots of their times, in two runs where the ring wraps.
        const int slot = averagedSlot(sampleTime - count + 1);
        const int firstRun = std::min(count, averagedCapacity - slot);
        const int longReach = historyLength - frameCapacity;
        int longest = kernels.periodAverages(sourceFilteredHistory, heldPeriods, oldest, firstRun,
                                             longReach, averagedRing + slot);
        if (firstRun < count) {
            const int more = kernels.periodAverages(sourceFilteredHistory, heldPeriods, oldest + firstRun,
                                                    count - firstRun, longReach, averagedRing);
            if (more >= 0)
                longest = firstRun + more;
        }
        if (longest >= 0) {
            longReachSeen = true;
            longReachIndex = wrapIndex(oldest + longest);
        }
    }
    averagedThrough = sampleTime;
}

// Work of the next frame done ahead of it, on two samples between frames, so that the
// frame's own sample carries less: the averages along the held periods of the samples
// that have arrived and that the next frame will span (judged by the period held now;
// the frame averages whatever is still missing then), and the previous frame's group of
// correlation rows (see correlateFrame). Both give the values the frame would have
// computed itself: every sample and tap they read is final when they run (and a chain
// long enough to reach a ring slot written again before the frame is noted, so the frame
// then averages all its samples again).
void Morph_DSPObject::prepareNextFrame(int n, const double* heldPeriods, int samplesToFrame)
{
    const int p = clampOrder(order.load(std::memory_order_relaxed));
    if (samplesToFrame == aheadSteps[0] && lastSeenPeriod != 0.0 && getPeriod() == 0.0) {
        const int since = frameInterval - samplesToFrame;   // samples since the last frame
        correlation.noteGroup((sampleTime - since - 1) / frameInterval,
                              sourceFilteredHistory + n - since, p + 1);
    }
    if (heldPeriod != 0.0) {
        int crossfade = 0;
        const int length = periodicFrameLength(heldPeriod, heldPeriod, p, &crossfade);
        const long long first = sampleTime + samplesToFrame - (length + crossfade) + 1;
        if (first <= sampleTime)
            updateAverages(n, heldPeriods, first);
    }
}

// Fills frameBuffer newest sample first and returns the period length N; *fade gets
// the crossfade length F. Long periods are bounded so that N + max(F, p) samples fit
// in frameBuffer: F is kept to a fifth of it, then N is cut to the room left (the
// crossfade still makes the shortened frame periodic over N).
int Morph_DSPObject::assembleFrame(int n, int p, const double* heldPeriods, int* fade)
{
    const double* e = sourceFilteredHistory + n;   // e[-i] is the sample i steps back
    double* f = frameBuffer;
    *fade = 0;
    // A long chain's sample beyond the reach of any frame is forgotten (frames come
    // every frameInterval samples, long before the index could wrap round to it).
    if (longReachSeen && wrapIndex(n - longReachIndex) >= frameCapacity)
        longReachSeen = false;

    if (lastSeenPeriod == 0.0) {
        lastFrameKind = plainFrame;
        int length = static_cast<int>(processRate * plainFrameSeconds);
        length = std::min(std::max(length, 1), frameCapacity - p);
        kernels.reverseCopy(f, e, length);
        std::fill(f + length, f + length + p, 0.0);
        return length;
    }

    const double held = heldPeriod;
    lastFrameKind = held == 0.0 ? lastSeenFrame : heldFrame;
    int crossfade = 0;
    const int length = periodicFrameLength(held == 0.0 ? 4.0 * lastSeenPeriod : held,
                                           held == 0.0 ? lastSeenPeriod : held, p, &crossfade);
    const int total = length + crossfade;

    if (held == 0.0) {
        kernels.reverseCopy(f, e, total);
    } else {
        // Each sample is the average along the held periods as this frame finds the
        // rings. The averages are stored in their own ring, each computed by the first
        // frame that spans its sample and read again by the frames after it that span
        // it too (a frame of a held period spans 1.25 periods, frames come every
        // frameInterval samples); samples no such frame spans are never averaged.
        static_assert(frameCapacity < historyLength, "frame samples need no wrap");
        updateAverages(n, heldPeriods, sampleTime - total + 1);   // from the time of f[total - 1]
        // A chain whose oldest tap lies historyLength or more before this frame's newest
        // sample read a ring slot that has been written again since; only a chain longer
        // than historyLength - frameCapacity can reach that far from within a frame,
        // and the averaging notes the last sample whose chain is. While such a sample
        // lies in the frame, the frame averages all its samples again from the rings as
        // they are now.
        if (longReachSeen && wrapIndex(n - longReachIndex) < total) {
            for (int j = 0; j < total; ++j) {
                int reach = 0;
                f[j] = averageAlongPeriods(sourceFilteredHistory, heldPeriods, n - j, &reach);
            }
        } else {
            // Newest first: from the newest sample's slot down to slot 0, then on from the
            // ring's last slot.
            const int newest = averagedSlot(sampleTime);
            const int newer = std::min(total, newest + 1);
            kernels.reverseCopy(f, averagedRing + newest, newer);
            if (newer < total)
                kernels.reverseCopy(f + newer, averagedRing + averagedCapacity - 1, total - newer);
        }
    }

    // Make the frame periodic over N: blend the newest F samples into those one period
    // older, then repeat the first p samples after the period.
    if (crossfade > 0) {
        double w = 1.0;
        const double step = 1.0 / crossfade;
        for (int j = 0; j < crossfade; ++j) {
            f[j] = w * f[length + j] + (1.0 - w) * f[j];
            w -= step;
        }
    }
    for (int m = 0; m < p; ++m)   // element by element: N may be shorter than p
        f[length + m] = f[m];

    *fade = crossfade;
    return length;
}

// R[g] = sum_{i<N} f[i] f[i+g] for g = 0..p, from the frame just assembled, of period
// length N and crossfade F.
//
// The frames assembled while no period is held (four periods of the last one seen) hold
// the corrected signal as it arrived beyond their crossfade, and slide over it from
// frame to frame (see SlidingAutocorrelation); the others are summed in full. The groups
// a run of slid frames reads are noted for every frame while the tracker holds no lock
// (a held period lasts eight periods after the lock is lost, a slid frame spans four),
// a third of the way to the next frame (prepareNextFrame): the run's first frame finds
// them ready, so no frame of the run sums all its rows.
void Morph_DSPObject::correlateFrame(int length, int fade, int p)
{
    static_assert(SlidingAutocorrelation::groupRows == frameInterval, "a group per frame");
    static_assert(SlidingAutocorrelation::maxLags >= maxOrder + 1, "every lag");
    static_assert((SlidingAutocorrelation::groupSlots - 1) * frameInterval >= frameCapacity,
                  "a frame's groups and the newest one are held at once");
    const int lags = p + 1;
    // Frames come at sample times 1, 1 + frameInterval, ... after a reset.
    const long long frame = (sampleTime - 1) / frameInterval;
    if (lastFrameKind == lastSeenFrame)
        correlation.slid(frame, frameBuffer, length, fade, lags, autocorrelation);
    else
        correlation.exact(frameBuffer, length, lags, autocorrelation);
}

// (sin a / a)^2 with its first zero at one period: the prediction follows the spectral
// envelope rather than single harmonics.
void Morph_DSPObject::applyLagWindow(int length, int p)
{
    double t = heldPeriod;
    if (t == 0.0)
        t = lastSeenPeriod != 0.0 ? lastSeenPeriod : double(length);
    // sin(g theta) by rotating (cos, sin) of g theta by theta: one sine and one cosine per
    // frame instead of one sine per lag; the rounding grows by about one unit in the last
    // place per lag.
    // The argument g theta itself grows by theta per lag (a rounding of a few units in
    // the last place as well).
    const double theta = lagWindowPi / t;
    const double c1 = std::cos(theta), s1 = std::sin(theta);
    double c = c1, s = s1;
    double a = theta;
    for (int g = 1; g <= p; ++g, a += theta) {
        const double w = s / a;
        autocorrelation[g] *= w * w;
        const double next = c * c1 - s * s1;
        s = s * c1 + c * s1;
        c = next;
    }
}

void Morph_DSPObject::analyseFrame(int n, const double* heldPeriods)
{
    const int p = clampOrder(order.load(std::memory_order_relaxed));

    int fade = 0;
    const int length = assembleFrame(n, p, heldPeriods, &fade);
    lastFrameLength = length;
    lastFrameFade = fade;

    correlateFrame(length, fade, p);
    applyLagWindow(length, p);
    autocorrelationSmoother->smooth(autocorrelation, p + 1);
    if (autocorrelation[0] < silenceEnergy)
        autocorrelation[0] = 1.0;
    autocorrelation[0] *= noiseFloorFactor;

    int status = levinsonDurbin(p, autocorrelation, predictor, reflection);
    advanceSlotRing();

    double kModified[maxSections];
    int sections = 0;
    if (status == 0) {
        reflectionToAreas(p, reflection, areas);
        areaSmoother->smooth(areas, p);
        areasToReflection(p, reflection, areas);
        // Areas that under- or overflowed give |k| >= 1: an unstable tube is a failed
        // frame, never a filter.
        const double width = throatWidth.load(std::memory_order_relaxed);
        if (!insideUnitInterval(reflection, p) ||
            !buildModifiedTube(p, width * width, kModified, &sections))
            status = unstableTube;
    }
    lastFrameStatus = status;

    if (status != 0) {
        // The new slot stays empty: both filters pass the signal after the change-over.
        autocorrelationSmoother->restart();
        areaSmoother->restart();
        return;
    }

    commitSet(analysisSet[currentSlot], analysisSet[previousSlot], analysisOrder[previousSlot],
              analysisStep, reflection, p, nullptr);
    analysisOrder[currentSlot] = p;
    // An unmodified throat (length and width 1) gives the analysed tube itself, whose
    // predictor the analysis set already holds.
    const bool sameTube =
        sections == p && std::memcmp(kModified, reflection, sizeof(double) * p) == 0;
    commitSet(synthesisSet[currentSlot], synthesisSet[previousSlot], synthesisOrder[previousSlot],
              synthesisStep, kModified, sections, sameTube ? analysisSet[currentSlot] : nullptr);
    synthesisOrder[currentSlot] = sections;
}

// Interpolates the averaged areas at the positions of the section map for order p and
// the stored throat length, and scales them by the width squared. Returns false (and
// keeps the previous tube) when the result is not a stable tube.
bool Morph_DSPObject::buildModifiedTube(int p, double widthSquared, double* kModified,
                                        int* sections)
{
    const int c = sectionCountFor(p, throatLength.load(std::memory_order_relaxed));
    if (c == p && widthSquared == 1.0) {
        // p sections sit at the analysed tube's own sections (weights 1 and 0) and a
        // width of 1 scales nothing: the modified tube is the analysed one bit for bit,
        // whose reflections the frame has just computed from these areas and checked.
        std::copy(areas, areas + p, modifiedAreas);
        std::copy(reflection, reflection + p, kModified);
        modifiedCount = c;
        *sections = c;
        return true;
    }
    double candidate[maxSections] = {};   // zeroed for the compiler: c >= 1 entries are written before use
    for (int i = 0; i < c; ++i) {
        const double x = sectionPosition(i, c, p);
        const int j = std::min(static_cast<int>(x), p - 2);
        candidate[i] = widthSquared * (areas[j] * ((j + 1) - x) + areas[j + 1] * (x - j));
    }

    areasToReflection(c, kModified, candidate);
    if (!insideUnitInterval(kModified, c))
        return false;
    std::copy(candidate, candidate + c, modifiedAreas);
    modifiedCount = c;
    *sections = c;
    return true;
}

// One filter's coefficients for the new slot: current gets the predictor of k[0..count-1]
// by the step-up recursion, or a copy of `known` when that already is the predictor of
// the same k. The tail that only one of the two slots has is cleared in the other, so
// both hold max(count, previousCount) valid entries, and step gets a tenth of their
// difference.
void Morph_DSPObject::commitSet(double* current, double* previous, int previousCount, double* step,
                                const double* k, int count, const double* known)
{
    if (known)
        std::copy(known, known + count, current);
    else
        reflectionToPredictor(count, k, current);
    const int q = previousCount;
    if (q < count)
        std::fill(previous + q, previous + count, 0.0);
    if (count < q)
        std::fill(current + count, current + q, 0.0);
    const int m = std::max(count, q);
    for (int j = 0; j < m; ++j)
        step[j] = (current[j] - previous[j]) * changeOverIncrement;
}
