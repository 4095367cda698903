// Frozen copy of the voice DSP before its vectorised rewrite, kept as the slow
// reference that the equivalence test compares the production objects against.
// Only the namespace (reference) and the include paths differ from that version.
#include "tests/voice/reference/morph_dsp_object.h"

#include <algorithm>
#include <cmath>

#include "tests/voice/reference/prediction_kernels.h"

namespace reference {

namespace {

constexpr int ringCount = 3;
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
    morphRingStorage = new double[ringCount * 2 * historyLength]();
    // Each ring pointer sits in the middle of its storage (see writeRing).
    sourceFilteredHistory = morphRingStorage + historyLength;
    sourceColouredHistory = morphRingStorage + 3 * historyLength;
    resynthesisHistory = morphRingStorage + 5 * historyLength;
    frameBuffer = new double[frameCapacity]();
    reverseHistory = new double[reverseRingLength]();
    autocorrelationSmoother = new smooth_functions(smootherFrames, maxOrder + 1);
    areaSmoother = new smooth_functions(smootherFrames, maxSections);

    for (int i = 0; i < maxSections; ++i) {
        sectionMap[i].store(i < defaultOrder ? static_cast<double>(i) : 0.0,
                            std::memory_order_relaxed);
        modifiedAreas[i] = i < defaultOrder ? 1.0 : 0.0;
        areas[i] = i < defaultOrder ? 1.0 : 0.0;
    }

    setProcessRate(44100.0);
}

Morph_DSPObject::~Morph_DSPObject()
{
    delete areaSmoother;
    delete autocorrelationSmoother;
    delete[] reverseHistory;
    delete[] frameBuffer;
    delete[] morphRingStorage;
}

void Morph_DSPObject::reset()
{
    Track_DSPObject::reset();

    std::fill(morphRingStorage, morphRingStorage + ringCount * 2 * historyLength, 0.0);
    currentSlot = 3;
    advanceSlotRing();
    advanceSlotRing();
    frameCounter = 0;
    lastSeenPeriod = 0.0;
    autocorrelationSmoother->restart();
    areaSmoother->restart();

    std::fill(reverseHistory, reverseHistory + reverseRingLength, 0.0);
    segmentPosition = 0;
    reverseWriteIndex = 0;
}

// ---- setters ----------------------------------------------------------------------

void Morph_DSPObject::setOrder(int p)
{
    order.store(clampOrder(p), std::memory_order_relaxed);
    rebuildSectionMap();
}

void Morph_DSPObject::storeSourceCoefficients(SourceFilter& filter, int16_t count,
                                              const double* coefficients)
{
    // Fill the set the audio thread is not reading, then publish it.
    const int next = 1 - filter.published.load(std::memory_order_relaxed);
    CoefficientSet& set = filter.sets[next];
    int n = coefficients ? std::min<int>(std::max<int>(count, 0), maxSourceCoefficients) : 0;
    for (int i = 0; i < maxSourceCoefficients; ++i) {
        const double v = i < n ? coefficients[i] : 0.0;
        set.values[i] = std::isfinite(v) ? v : 0.0;
    }
    set.count = n;
    filter.published.store(next, std::memory_order_release);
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
    return sourceAnalysis.sets[sourceAnalysis.published.load(std::memory_order_acquire)].count;
}

int Morph_DSPObject::getSourceSynthesisCount() const
{
    return sourceSynthesis.sets[sourceSynthesis.published.load(std::memory_order_acquire)].count;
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
    rebuildSectionMap();
}

void Morph_DSPObject::setReverse(bool on)
{
    reverseEnabled.store(on, std::memory_order_relaxed);
}

void Morph_DSPObject::setDialect(float dialect)
{
    if (!std::isfinite(dialect))
        return;
    // Evaluated in this order: 960 samples at 0, 19776 at 20, 95040 at 100.
    const double samples = (dialect * 0.98 * 0.01 + 0.01) * 0.5 * 192000;
    setSegmentLength(static_cast<int>(std::max(std::min(samples, 1e9), -1e9)));
}

void Morph_DSPObject::setSegmentLength(int samples)
{
    segmentLength.store(std::min(std::max(samples, 1), maxSegmentLength),
                        std::memory_order_relaxed);
}

// ---- section map ------------------------------------------------------------------

// Parameter or control thread. The map is a small seqlock: the sequence is odd while a
// rebuild runs; every entry is stored with release so that a frame which reads any new
// entry is bound to see the changed sequence afterwards and discards its copy.
void Morph_DSPObject::rebuildSectionMap()
{
    std::lock_guard<std::mutex> writer(mapWriter);
    const int p = clampOrder(order.load(std::memory_order_relaxed));
    const double length = throatLength.load(std::memory_order_relaxed);

    const unsigned sequence = mapSequence.load(std::memory_order_relaxed);
    mapSequence.store(sequence + 1, std::memory_order_relaxed);   // map busy

    const double raw = std::trunc(length * (p - 1) + 1.001);
    const int c = static_cast<int>(std::min(std::max(raw, 1.0), double(maxSections)));
    for (int i = 0; i < c - 1; ++i)
        sectionMap[i].store(double(i * (p - 1)) / (c - 1), std::memory_order_release);
    sectionMap[c - 1].store(double(p - 1), std::memory_order_release);
    sectionCount.store(c, std::memory_order_release);
    mapOrder.store(p, std::memory_order_release);

    mapSequence.store(sequence + 2, std::memory_order_release);   // map ready
}

// ---- per sample -------------------------------------------------------------------

double Morph_DSPObject::tractSample(const double* input, const double* heldPeriods, int index)
{
    const int n = index;
    if (heldPeriod != 0.0)
        lastSeenPeriod = heldPeriod;

    // Source correction: e[n] = x[n] - sum c[i] x[n-1-i].
    const CoefficientSet& correction =
        sourceAnalysis.sets[sourceAnalysis.published.load(std::memory_order_acquire)];
    const double* x = input + n - 1;
    double acc = 0.0;
    for (int i = 0; i < correction.count; ++i)
        acc += correction.values[i] * x[-i];
    writeRing(sourceFilteredHistory, n, input[n] - acc);

    if (frameCounter == 0) {
        frameCounter = 1 - frameInterval;
        analyseFrame(n, heldPeriods);
    } else {
        ++frameCounter;
    }

    return filterSample(n);
}

// Picks the coefficient set of this sample: during the ten change-over samples the
// previous set, moved one step towards the current one; afterwards the current set.
template <int Width>
const double* Morph_DSPObject::changeOver(double (*sets)[Width], const int* orders,
                                          const double* step, bool changingOver, int* count)
{
    if (!changingOver) {
        *count = orders[currentSlot];
        return sets[currentSlot];
    }
    const int m = std::max(orders[currentSlot], orders[previousSlot]);
    double* stepped = sets[previousSlot];
    for (int j = 0; j < m; ++j)
        stepped[j] += step[j];
    *count = m;
    return stepped;
}

// Whitens the corrected signal whiteningDelay samples back, colours the residual with
// the source-synthesis filter and resynthesises it through the modified tube.
double Morph_DSPObject::filterSample(int n)
{
    if (coefficientProgress < 1.0)
        coefficientProgress = std::min(coefficientProgress + changeOverIncrement, 1.0);
    const bool changingOver = coefficientProgress < 1.0;

    int m = 0, mb = 0;
    const double* a = changeOver(analysisSet, analysisOrder, analysisStep, changingOver, &m);
    const double* b = changeOver(synthesisSet, synthesisOrder, synthesisStep, changingOver, &mb);

    const int d = n >= whiteningDelay ? n - whiteningDelay : n - whiteningDelay + historyLength;
    const double* e = sourceFilteredHistory + d - 1;   // e[-i] = e[D-1-i]
    const double* y = resynthesisHistory + n - 1;      // y[-i] = y[n-1-i]

    // The whitening sum and the resynthesis feedback sum do not depend on each other:
    // run them side by side (each still adds in ascending i).
    double whiten = 0.0, feedback = 0.0;
    const int both = std::min(m, mb);
    int i = 0;
    for (; i < both; ++i) {
        whiten += a[i] * e[-i];
        feedback += b[i] * y[-i];
    }
    for (int j = i; j < m; ++j)
        whiten += a[j] * e[-j];
    for (int j = i; j < mb; ++j)
        feedback += b[j] * y[-j];
    const double r = e[1] - whiten;

    // Source colouring.
    const CoefficientSet& colour =
        sourceSynthesis.sets[sourceSynthesis.published.load(std::memory_order_acquire)];
    const double* s = sourceColouredHistory + n - 1;
    double acc = 0.0;
    for (int k = 0; k < colour.count; ++k)
        acc += colour.values[k] * s[-k];
    const double coloured = limitState(r + acc);
    writeRing(sourceColouredHistory, n, coloured);

    // Resynthesis through the modified tube.
    const double out = limitState(coloured + feedback);
    writeRing(resynthesisHistory, n, out);

    return out * throatWidth.load(std::memory_order_relaxed);
}

// ---- frame analysis ---------------------------------------------------------------

void Morph_DSPObject::advanceSlotRing()
{
    previousSlot = currentSlot;
    currentSlot = static_cast<int16_t>((currentSlot + 1) % 4);
    coefficientProgress = 0.0;
    std::fill(analysisSet[currentSlot], analysisSet[currentSlot] + maxSections, 0.0);
    std::fill(synthesisSet[currentSlot], synthesisSet[currentSlot] + maxSections, 0.0);
    std::fill(analysisStep, analysisStep + maxSections, 0.0);
    std::fill(synthesisStep, synthesisStep + maxSections, 0.0);
    analysisOrder[currentSlot] = 0;
    synthesisOrder[currentSlot] = 0;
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

    if (lastSeenPeriod == 0.0) {
        lastFrameKind = plainFrame;
        int length = static_cast<int>(processRate * plainFrameSeconds);
        length = std::min(std::max(length, 1), frameCapacity - p);
        for (int i = 0; i < length; ++i)
            f[i] = e[-i];
        std::fill(f + length, f + length + p, 0.0);
        return length;
    }

    const double held = heldPeriod;
    int length, crossfade;
    if (held == 0.0) {
        lastFrameKind = lastSeenFrame;
        length = static_cast<int>(std::min(4.0 * lastSeenPeriod + 0.5, double(frameCapacity)));
        crossfade = static_cast<int>(std::min(lastSeenPeriod * 0.25, double(frameCapacity)));
    } else {
        lastFrameKind = heldFrame;
        length = static_cast<int>(std::min(held + 0.5, double(frameCapacity)));
        crossfade = static_cast<int>(std::min(held * 0.25, double(frameCapacity)));
    }
    crossfade = std::min(crossfade, frameCapacity / 5);
    length = std::max(1, std::min(length, frameCapacity - std::max(crossfade, p)));
    const int total = length + crossfade;

    if (held == 0.0) {
        for (int i = 0; i < total; ++i)
            f[i] = e[-i];
    } else {
        // Average up to four samples one local period apart.
        for (int j = 0; j < total; ++j) {
            double t = n - j;
            double sum = 0.0;
            int count = 0;
            for (;;) {
                const double u = t + 0.5;
                int q = static_cast<int>(u);   // floor(u), without a library call
                if (q > u)
                    --q;
                while (q < 0)
                    q += historyLength;
                const double* here = sourceFilteredHistory + q;
                sum += here[0];
                ++count;
                const double step = heldPeriods[q];
                // A held period longer than the history cannot point at a sample of it.
                if (step == 0.0 || count == 4 || !(step > 0.0 && step < historyLength))
                    break;
                t -= step;
            }
            f[j] = sum / count;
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

// R[g] = sum_{i<N} f[i] f[i+g]. Four lags run side by side: each sum still adds its
// products in ascending i (the same result as one lag at a time), but the four
// independent chains keep the floating-point adder busy.
void Morph_DSPObject::correlateFrame(int length, int p)
{
    const double* f = frameBuffer;
    int g = 0;
    for (; g + 3 <= p; g += 4) {
        const double* l0 = f + g;
        double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
        for (int i = 0; i < length; ++i) {
            const double v = f[i];
            s0 += v * l0[i];
            s1 += v * l0[i + 1];
            s2 += v * l0[i + 2];
            s3 += v * l0[i + 3];
        }
        autocorrelation[g] = s0;
        autocorrelation[g + 1] = s1;
        autocorrelation[g + 2] = s2;
        autocorrelation[g + 3] = s3;
    }
    for (; g <= p; ++g) {
        const double* lagged = f + g;
        double sum = 0.0;
        for (int i = 0; i < length; ++i)
            sum += f[i] * lagged[i];
        autocorrelation[g] = sum;
    }
}

// (sin a / a)^2 with its first zero at one period: the prediction follows the spectral
// envelope rather than single harmonics.
void Morph_DSPObject::applyLagWindow(int length, int p)
{
    double t = heldPeriod;
    if (t == 0.0)
        t = lastSeenPeriod != 0.0 ? lastSeenPeriod : double(length);
    for (int g = 1; g <= p; ++g) {
        const double a = g * lagWindowPi / t;
        const double w = std::sin(a) / a;
        autocorrelation[g] *= w * w;
    }
}

void Morph_DSPObject::analyseFrame(int n, const double* heldPeriods)
{
    const int p = clampOrder(order.load(std::memory_order_relaxed));

    int fade = 0;
    const int length = assembleFrame(n, p, heldPeriods, &fade);
    lastFrameLength = length;
    lastFrameFade = fade;

    correlateFrame(length, p);
    applyLagWindow(length, p);
    autocorrelationSmoother->smooth(autocorrelation, p + 1);
    if (autocorrelation[0] < silenceEnergy)
        autocorrelation[0] = 1.0;
    autocorrelation[0] *= noiseFloorFactor;

    int status = levinsonDurbin(p, autocorrelation, predictor, reflection, scratch);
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

    commitAnalysisSet(p);
    commitSynthesisSet(kModified, sections);
}

// Interpolates the averaged areas at the section map's positions and scales them by
// the width squared. Returns false (and keeps the previous tube) when the result is
// not a stable tube. A map that is being rebuilt, or that belongs to another order,
// leaves the previous modified tube in use.
bool Morph_DSPObject::buildModifiedTube(int p, double widthSquared, double* kModified,
                                        int* sections)
{
    double candidate[maxSections];
    int q = 0;
    bool mapUsable = false;

    const unsigned before = mapSequence.load(std::memory_order_acquire);
    if ((before & 1u) == 0) {
        const int c = sectionCount.load(std::memory_order_acquire);
        const int mappedOrder = mapOrder.load(std::memory_order_acquire);
        double positions[maxSections];
        for (int i = 0; i < c; ++i)
            positions[i] = sectionMap[i].load(std::memory_order_acquire);
        const unsigned after = mapSequence.load(std::memory_order_relaxed);
        if (before == after && mappedOrder == p && c >= 1 && c <= maxSections) {
            mapUsable = true;
            q = c;
            for (int i = 0; i < c; ++i) {
                const double x = positions[i];
                const int j = std::min(static_cast<int>(x), p - 2);
                candidate[i] = widthSquared * (areas[j] * ((j + 1) - x) + areas[j + 1] * (x - j));
            }
        }
    }
    if (!mapUsable) {
        q = modifiedCount;
        std::copy(modifiedAreas, modifiedAreas + q, candidate);
    }

    areasToReflection(q, kModified, candidate);
    if (!insideUnitInterval(kModified, q))
        return false;
    if (mapUsable) {
        std::copy(candidate, candidate + q, modifiedAreas);
        modifiedCount = q;
    }
    *sections = q;
    return true;
}

void Morph_DSPObject::commitAnalysisSet(int p)
{
    double* current = analysisSet[currentSlot];
    double* previous = analysisSet[previousSlot];
    reflectionToPredictor(p, reflection, current, scratch);
    const int q = analysisOrder[previousSlot];
    if (q < p)
        std::fill(previous + q, previous + p, 0.0);
    if (p < q)
        std::fill(current + p, current + q, 0.0);
    const int m = std::max(p, q);
    for (int j = 0; j < m; ++j)
        analysisStep[j] = (current[j] - previous[j]) * changeOverIncrement;
    analysisOrder[currentSlot] = p;
}

void Morph_DSPObject::commitSynthesisSet(const double* kModified, int count)
{
    double* current = synthesisSet[currentSlot];
    double* previous = synthesisSet[previousSlot];
    reflectionToPredictor(count, kModified, current, scratch);
    const int q = synthesisOrder[previousSlot];
    if (q < count)
        std::fill(previous + q, previous + count, 0.0);
    if (count < q)
        std::fill(current + count, current + q, 0.0);
    const int m = std::max(count, q);
    for (int j = 0; j < m; ++j)
        synthesisStep[j] = (current[j] - previous[j]) * changeOverIncrement;
    synthesisOrder[currentSlot] = count;
}

// ---- segment reverse --------------------------------------------------------------

// Audio thread. Every sample is written to the ring and the segment grid advances
// whether or not the reverse is on.
double Morph_DSPObject::postSample(double x)
{
    const int length = segmentLength.load(std::memory_order_relaxed);
    int c = segmentPosition;
    if (c >= length)        // the length was shortened: end this segment now
        c = length - 1;
    const int w = reverseWriteIndex;

    reverseHistory[w] = x;
    double y = x;
    if (reverseEnabled.load(std::memory_order_relaxed)) {
        int r = w - 2 * c;
        if (r < 0)
            r += reverseRingLength;
        const int distance = c <= length / 2 ? c : length - c;
        y = reverseHistory[r];
        if (distance < reverseFadeLength)
            y *= distance / double(reverseFadeLength);
    }

    reverseWriteIndex = w + 1 == reverseRingLength ? 0 : w + 1;
    segmentPosition = c + 1 == length ? 0 : c + 1;
    return y;
}

}  // namespace reference
