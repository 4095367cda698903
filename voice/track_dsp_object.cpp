#include "voice/track_dsp_object.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <type_traits>

#include "dsp/sample_guard.h"
#include "dsp/verify.h"

namespace {

constexpr int H = Track_DSPObject::historyLength;

constexpr double minimumRatio = 0.25;          // -24 semitones
constexpr double maximumRatio = 4.0;           // +24 semitones
constexpr float maximumMutation = 24.0f;
// Largest hook delay the rings can carry: the dry voice is read dryLatency +
// readerStartGap samples back, with dryLatency up to the margin at +24 semitones plus it.
constexpr int maximumHookLatency =
    H - 1 - static_cast<int>(maximumRatio / 0.01 + 10.0) - Track_DSPObject::readerStartGap;

// The rings' storage: the mirrored input and the held periods in doubles, the tract
// results and the outputs in floats.
constexpr std::size_t ringDoubles = 2 * H + H;
constexpr std::size_t ringFloats = H + H;

}  // namespace

Track_DSPObject::Track_DSPObject()
    : ringStorage(zeroedDoubles(ringDoubles)),
      sampleStorage(zeroedFloats(ringFloats)),
      inputHistory(ringStorage.get() + H),
      tractHistory(sampleStorage.get()),
      heldPeriodHistory(ringStorage.get() + 2 * H),
      outputHistory(sampleStorage.get() + H),
      kernels(tractKernels()),
      tracker(trackerKernels(), &claimRelay),
      chainKernels(outputChainKernels())
{
    // A plain Track is usable straight away; a subclass sets its rate again once it is
    // fully constructed, so that its own extraLatency and reset take part.
    setProcessRate(44100.0);
}

Track_DSPObject::~Track_DSPObject() = default;

// ---------------------------------------------------------------- settings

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
    tracker.setVocalRange(range);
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
        verify(PitchTracker::designable(rate, tracker.vocalRange()));
    tracker.setRate(rate);
    processRate = rate;
    settleSamples = std::max(1, static_cast<int>(settleSeconds * rate));
    if (rate > 0.0)
        ring.design(rate);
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

void Track_DSPObject::touchMemory()
{
    touchPages(ringStorage.get(), ringDoubles);
    touchPages(sampleStorage.get(), ringFloats);
    tracker.touchMemory();
}

void Track_DSPObject::reset()
{
    if (historyWritten) {
        std::fill(ringStorage.get(), ringStorage.get() + ringDoubles, 0.0);
        std::fill(sampleStorage.get(), sampleStorage.get() + ringFloats, 0.0f);
    }
    historyWritten = false;
    refreshMarginCache();
    writeIndex = 0;
    reader.restart(-(cachedMargin + readerStartGap));
    scopeInputMark = scopeOutputMark = 0.0;
    samplesSincePublish = strobePublishInterval;
    ring.clear();
    heldPeriod = 0.0;
    tracker.reset();
}

// ---------------------------------------------------------------- hooks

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

// ---------------------------------------------------------------- per-sample chain

inline void Track_DSPObject::trackSample(int n)
{
    heldPeriod = tracker.trackSample(inputHistory + n, n);
    heldPeriodHistory[n] = heldPeriod;
}

inline void Track_DSPObject::updateScopeMarks(int n, double tSplice)
{
    if (tSplice == 0.0) {
        scopeOutputMark = n;
    } else {
        const double outPeriod = tSplice / ratioInUse;   // previous sample's ratio
        if (n - outPeriod > scopeOutputMark)
            scopeOutputMark += outPeriod;
    }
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
    const double wetShare = 1.0 - dryShare;
    const double gain = outputGain.load(std::memory_order_relaxed);
    const double mutation = mutationRatio.load(std::memory_order_relaxed);
    // Without mutation the ring modulator passes the voice: the block skips it.
    const bool ringOn = mutation != 0.0;
    if (!ringOn)
        ring.rest();
    const bool bypassOn = bypass.load(std::memory_order_relaxed);
    const SpliceReader::Speed shifted = SpliceReader::speed(cachedRatio);
    const SpliceReader::Speed unshifted = SpliceReader::speed(1.0);
    const bool shifting = cachedRatio != 1.0;
    // A restart asked for by takePeak begins with the first sample of this block. The
    // exchange only runs when a restart is pending.
    const bool restartPeak = peakRestart.load(std::memory_order_relaxed) &&
                       peakRestart.exchange(false, std::memory_order_relaxed);

    // The chain runs in runs of up to outputRun samples: per sample up to the gain, then
    // the clip, the meter, the bypass and the output over the whole run (nothing before
    // them reads what they produce).
    const bool plainOutput = !bypassOn && bypassFade.weight() == 0.0;
    if (restartPeak)
        peakValue = 0.0;   // magnitudes are >= 0: the block's first one starts the meter
    for (int runStart = 0; runStart < frames; runStart += outputRun) {
        const int runLength = std::min(frames - runStart, outputRun);
        const int firstIndex = writeIndex + 1 == H ? 0 : writeIndex + 1;
        // One channel, guarded against non-finite and absurd host samples, dithered.
        int ditherValues[outputRun];
        uint32_t ditherState = dither.current();
        chainKernels.ditherValues(&ditherState, runLength, ditherValues);
        dither.seed(ditherState);
        double xs[outputRun];
        chainKernels.guardInputs(in0 + runStart, in1 ? in1 + runStart : nullptr, ditherValues,
                                 runLength, xs);
        double zs[outputRun];
        double drys[outputRun];
        // The samples, in four builds, so that no sample tests what the block fixed:
        // with the ring modulator or without (a block without mutation skips it, see
        // ringOn), shifting or at ratio 1 (where the reader may have to settle).
        const auto runSamples = [&](auto ringTag, auto shiftTag) {
            for (int r = 0, n = writeIndex; r < runLength; ++r) {
                const double x = xs[r];

                // Append it to the input history; the positions behind the writer follow a
                // wrap.
                if (++n == H) {
                    n = 0;
                    reader.rebase();
                    scopeInputMark -= H;
                    scopeOutputMark -= H;
                }
                writeIndex = n;
                writeRing(inputHistory, n, x);

                // Track the pitch (and move the input's scope mark by the period held now),
                // then run the tract hook.
                trackSample(n);
                const double held = heldPeriod;
                if (held == 0.0)
                    scopeInputMark = n;
                else if (n - held > scopeInputMark)
                    scopeInputMark += held;
                tractHistory[n] =
                    static_cast<float>(tractSample(inputHistory, heldPeriodHistory, n));

                // The period at the delayed position, and the dry voice readerStartGap
                // further back, where the wet voice reads it.
                const int D = n - cachedDryLatency;
                const double dry = inputHistory[D - readerStartGap];
                const double tNow = heldPeriodHistory[plainSlot(D)];
                const double tSplice = tNow != 0.0 ? tNow : tracker.lastPeriod();

                // The output's scope mark, then the shifted read: no shift before any period
                // was tracked.
                updateScopeMarks(n, tSplice);
                ratioInUse = tSplice != 0.0 ? cachedRatio : 1.0;
                if (decltype(shiftTag)::value || reader.followsAt(n, cachedMargin + readerStartGap))
                    reader.advance(tSplice != 0.0 ? shifted : unshifted, tSplice, n, cachedMargin);
                else   // Shift 0 after a shift: back to the reported delay
                    reader.settle(tSplice, n, cachedMargin + readerStartGap, cachedMargin,
                                  settleSamples);
                double y = reader.read(tractHistory);

                // Ring modulator, mix, post hook and gain.
                if constexpr (decltype(ringTag)::value)
                    y = ring.process(y, tNow / ratioInUse, mutation);
                drys[r] = dry;
                zs[r] = postSample(y * wetShare + dry * dryShare) * gain;
            }
        };
        if (ringOn && shifting)
            runSamples(std::true_type{}, std::true_type{});
        else if (ringOn)
            runSamples(std::true_type{}, std::false_type{});
        else if (shifting)
            runSamples(std::false_type{}, std::true_type{});
        else
            runSamples(std::false_type{}, std::false_type{});

        float* const out = out0 + runStart;
        if (plainOutput) {
            // Clip, meter and output; the output history keeps what the host got. The
            // run's indices continue from firstIndex and may wrap once.
            const int before = std::min(runLength, H - firstIndex);
            peakValue = chainKernels.finishOutputs(zs, before, clipLevel, peakValue, out,
                                                   outputHistory + firstIndex);
            if (before < runLength)
                peakValue = chainKernels.finishOutputs(zs + before, runLength - before, clipLevel,
                                                       peakValue, out + before, outputHistory);
        } else {
            int n = firstIndex;
            for (int r = 0; r < runLength; ++r) {
                double z = zs[r];
                if (z > clipLevel)
                    z = clipLevel;
                else if (z < -clipLevel)
                    z = -clipLevel;
                else if (z != z)
                    z = 0.0;   // last line of defence: a NaN never reaches the host

                // Meter (it reads 0 while bypassed).
                const double magnitude = std::fabs(z);
                if (magnitude > peakValue)
                    peakValue = magnitude;
                if (bypassOn)
                    peakValue = 0.0;

                // Bypass crossfade and output; the output history keeps what the host got.
                const float o = toFloatSample(bypassFade.process(z, drys[r], bypassOn));
                out[r] = o;
                outputHistory[n] = o;
                if (++n == H)
                    n = 0;
            }
        }
        // (A host may hand the same buffer for both channels.)
        if (out1 && out1 != out0)
            std::copy(out, out + runLength, out1 + runStart);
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
    // The input: s - i >= 1 - strobeCapacity > -H, inside the mirrored range; the
    // outputs are stored once, and their trace wraps.
    strobe.publish(inputHistory + strobeStart(scopeInputMark), outputHistory,
                   strobeStart(scopeOutputMark), H);
}

void Track_DSPObject::strobeSnapshot(float* inputCopy, float* outputCopy, int count)
{
    strobe.snapshot(inputCopy, outputCopy, count);
}
