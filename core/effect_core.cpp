#include "core/effect_core.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/tempo_sync.h"
#include "dsp/curve_helpers.h"
#include "dsp/downsample_dsp.h"
#include "dsp/glottal.h"
#include "voice/morph_dsp_object.h"

namespace {

constexpr int16_t sourceFilterStyle = 2;   // the speaking style the source filters fit

// The state chunk's magic and field tags.
constexpr uint8_t stateMagic[4] = {'T', 'M', 's', 't'};
constexpr size_t stateHeaderSize = 12;   // magic, version, byte count of the fields
constexpr uint32_t tagOf(const char (&t)[5])
{
    return static_cast<uint32_t>(static_cast<uint8_t>(t[0])) | static_cast<uint32_t>(static_cast<uint8_t>(t[1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(t[2])) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(t[3])) << 24;
}
// A parameter: its index (u32) and its plain value (IEEE double).
constexpr uint32_t parameterTag = tagOf("parm");
constexpr uint32_t parameterFieldSize = 12;
// The editor scale (IEEE single).
constexpr uint32_t editorScaleTag = tagOf("escl");
constexpr uint32_t editorScaleFieldSize = 4;

constexpr float editorScales[] = {1.0f, 1.5f, 2.0f};

// What the voice still gives after the reversed segments end, processing-rate samples:
// its own decay and the oversampling frame's ringing. Measured under -100 dB within 150
// (44.1 kHz) to 770 (384 kHz, factor 4) processing samples; 1024 leaves room.
constexpr int32_t voiceDecaySamples = 1024;

float clampNormalised(float x)
{
    return x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x);
}

// Style values quantised to hundredths before the source filters are designed.
double quantiseHundredths(double v)
{
    return std::trunc(v * 100.0 + 0.01) / 100.0;
}

void putU32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void putU64(std::vector<uint8_t>& out, uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

uint32_t getU32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

uint64_t getU64(const uint8_t* p)
{
    return static_cast<uint64_t>(getU32(p)) | static_cast<uint64_t>(getU32(p + 4)) << 32;
}

float nearestEditorScale(float s)
{
    float best = editorScales[0];
    for (float candidate : editorScales)
        if (std::fabs(candidate - s) < std::fabs(best - s))
            best = candidate;
    return best;
}

}  // namespace

// ---------------------------------------------------------------- the editor's link

// The editor's view of the core. User-interface thread.
class EffectCore::Link : public EffectLink {
public:
    explicit Link(EffectCore& core) : core(core) {}

    float getParameter(int32_t index) override { return core.normalized(index); }
    void setParameterAutomated(int32_t index, float value) override
    {
        if (!isParameterIndex(index) || std::isnan(value))
            return;
        value = clampNormalised(value);
        core.setNormalized(index, value);
        if (HostEditSink* s = sink.load(std::memory_order_acquire))
            s->performEdit(index, value);
    }
    void beginEdit(int32_t index) override
    {
        if (HostEditSink* s = sink.load(std::memory_order_acquire); s && isParameterIndex(index))
            s->beginEdit(index);
    }
    void endEdit(int32_t index) override
    {
        if (HostEditSink* s = sink.load(std::memory_order_acquire); s && isParameterIndex(index))
            s->endEdit(index);
    }
    float getParameterDefault(int32_t index) override { return parameterDefault(index); }
    void getParameterDisplay(int32_t index, char* text, int capacity) override
    {
        if (!text || capacity <= 0)
            return;
        formatParameterDisplay(index, isParameterIndex(index) ? core.setting(index) : 0.0f, text, capacity);
    }
    bool setParameterFromText(int32_t index, const char* text) override
    {
        float v = 0.0f;
        if (!typedValue(index, text, &v))
            return false;
        core.setParameter(index, v);
        return true;
    }
    double takeOutputPeak() override { return core.takeOutputPeak(); }
    bool isTempoSync() override { return core.isTempoSync(); }
    void scopeSnapshot(float* inputCopy, float* outputCopy, int count) override
    {
        core.scopeSnapshot(inputCopy, outputCopy, count);
    }
    // The user's choice of size lives in the core, hence in its state chunk.
    float getEditorScale() override { return core.editorScaleChosen() ? core.editorScale() : 0.0f; }
    void setEditorScale(float scale) override { core.setEditorScale(scale); }

    std::atomic<HostEditSink*> sink{nullptr};

private:
    EffectCore& core;
};

// ---------------------------------------------------------------- lifecycle

EffectCore::EffectCore()
    : glottalModel(new glottal()), dsp(new Morph_DSPObject()), link(new Link(*this))
{
    for (int32_t i = 0; i < kNumParameters; ++i)
        settings[i].store(hostToInternal(i, parameterDefault(i)), std::memory_order_relaxed);
    applyAllSettings();
}

EffectCore::~EffectCore() = default;

bool EffectCore::prepare(double rate, int32_t frames)
{
    if (rate != givenRate || !rateValid.load(std::memory_order_relaxed))
        setSampleRate(rate);
    if (frames > 0 && frames != givenBlock)
        setMaxBlock(frames);
    touchMemory();
    // A rate of 0 is ignored by setSampleRate; it is still no rate to run at.
    return rate != 0.0 && rate == givenRate && isPrepared();
}

bool EffectCore::isPrepared() const
{
    return rateValid.load(std::memory_order_relaxed);
}

void EffectCore::setSampleRate(double hz)
{
    // Whatever the rate does (accepted, ignored or pass-through), the delay is looked at
    // again.
    noteLatencyChange();
    if (hz == 0.0)
        return;
    givenRate = hz;
    rateValid.store(false, std::memory_order_relaxed);
    if (!std::isfinite(hz) || hz < minSampleRate || hz > maxSampleRate)
        return;   // audio passes through unprocessed until an accepted rate arrives

    try {
        dsp->setHostRate(hz);
    } catch (...) {
        // A rate the tracker's designs reject: stay in pass-through.
        return;
    }
    segmentHostRate.store(hz, std::memory_order_relaxed);
    segmentFactor.store(dsp->getOversamplingFactor(), std::memory_order_relaxed);

    glottalModel->setRate(hz);
    try {
        loadGlottalTables(*glottalModel, *dsp);
    } catch (...) {
        // The glottal model cannot build the style-2 filters at this rate: the voice
        // keeps the source filters it had, which only colour it.
    }
    dsp->setOrder(tractOrderForRate(hz));
    frameDelay.store(measureCascadeDelay(hz), std::memory_order_relaxed);
    // The synchronised length is counted in processing-rate samples, so it follows the
    // new rate at once rather than at the next tempo change.
    updateSegmentLength();
    rateValid.store(true, std::memory_order_relaxed);
    noteLatencyChange();
}

bool EffectCore::setMaxBlock(int32_t frames)
{
    givenBlock = frames;
    if (!dsp->setHostBlockSize(frames))
        return false;
    try {
        if (silence.size() < static_cast<size_t>(frames)) {
            silence.assign(static_cast<size_t>(frames), 0.0f);
            discard.assign(static_cast<size_t>(frames), 0.0f);
        }
    } catch (...) {
        return false;
    }
    return true;
}

void EffectCore::touchMemory()
{
    // The spare channels: written once over their whole length, so no page of them is
    // first met while processing; the voice object's rings, frame buffer and tap stores
    // likewise, each page written with what it holds.
    std::fill(silence.begin(), silence.end(), 0.0f);
    std::fill(discard.begin(), discard.end(), 0.0f);
    dsp->touchMemory();
}

void EffectCore::reset()
{
    dsp->reset();
}

void EffectCore::setChannels(ChannelCounts c)
{
    dsp->setStereoInput(c.inputs > 1);
    dsp->setStereoOutput(c.outputs > 1);
}

ChannelCounts EffectCore::channels() const
{
    return ChannelCounts{dsp->isStereoInput() ? 2 : 1, dsp->isStereoOutput() ? 2 : 1};
}

double EffectCore::sampleRate() const
{
    return givenRate;
}

int32_t EffectCore::maxBlock() const
{
    return givenBlock;
}

int32_t EffectCore::tractOrderForRate(double rate)
{
    // The rate divided by 882: 50 at 44100 Hz, 54 at 48000 Hz.
    const double n = std::trunc(rate * 0.0011337868480725624 + 0.01);
    if (!(n >= 2.0))
        return 2;
    if (n > 55.0)
        return 55;
    return static_cast<int32_t>(n);
}

void EffectCore::loadGlottalTables(glottal& model, Morph_DSPObject& voice)
{
    const double lengthRatio = quantiseHundredths(model.pulseLengthRatio(sourceFilterStyle));
    const double rise = quantiseHundredths(model.riseExponent(sourceFilterStyle));
    const double fall = quantiseHundredths(model.fallExponent(sourceFilterStyle));
    // Both designs write the model's one coefficient area: each table is handed over
    // before the next build.
    int16_t count = 0;
    const double* analysis = model.sourceAnalysisFilter(sourceFilterStyle, lengthRatio, rise, fall, &count);
    voice.setSourceAnalysisCoefficients(count, analysis);
    count = 0;
    const double* synthesis = model.sourceSynthesisFilter(sourceFilterStyle, lengthRatio, rise, fall, &count);
    voice.setSourceSynthesisCoefficients(count, synthesis);
}

// ---------------------------------------------------------------- audio

void EffectCore::process(const float* const* inputs, float* const* outputs, ChannelCounts channelCounts,
                         int32_t frames, const ProcessTransport& transport)
{
    applyTempo(sanitiseTempo(transport.tempo));
    if (frames < 0)
        frames = 0;
    const bool processing = inputs && outputs && frames > 0;
    if (processing) {
        const bool stereoIn = channelCounts.inputs > 1, stereoOut = channelCounts.outputs > 1;
        if (dsp->isStereoInput() != stereoIn)
            dsp->setStereoInput(stereoIn);
        if (dsp->isStereoOutput() != stereoOut)
            dsp->setStereoOutput(stereoOut);
    }

    int32_t done = 0;
    for (int32_t c = 0; c < transport.changeCount && transport.changes; ++c) {
        const ParameterChange& change = transport.changes[c];
        const int32_t at = std::min(std::max(change.offset, done), std::max(frames - 1, 0));
        if (processing && at > done) {
            runVoice(inputs, outputs, done, at - done);
            done = at;
        }
        setParameter(change.index, change.value);
    }
    if (processing && done < frames)
        runVoice(inputs, outputs, done, frames - done);
}

// Host frames from..from+frames of the block through the voice, or copied through when
// the voice cannot run them.
void EffectCore::runVoice(const float* const* inputs, float* const* outputs, int32_t from, int32_t frames)
{
    if (!rateValid.load(std::memory_order_relaxed) || frames > dsp->getBlockCapacity()) {
        passThrough(inputs, outputs, from, frames);
        return;
    }
    const bool stereoIn = dsp->isStereoInput(), stereoOut = dsp->isStereoOutput();
    const bool spareFits = frames <= static_cast<int32_t>(silence.size());
    float* in[2] = {const_cast<float*>(inputs[0]), stereoIn ? const_cast<float*>(inputs[1]) : nullptr};
    float* out[2] = {outputs[0], stereoOut ? outputs[1] : nullptr};
    for (int c = 0; c < 2; ++c) {
        const bool used = c == 0;
        if (in[c]) {
            in[c] += from;
        } else if (used || stereoIn) {
            if (!spareFits) {
                passThrough(inputs, outputs, from, frames);
                return;
            }
            in[c] = silence.data();
        }
        if (out[c]) {
            out[c] += from;
        } else if (used || stereoOut) {
            if (!spareFits) {
                passThrough(inputs, outputs, from, frames);
                return;
            }
            out[c] = discard.data();
        }
    }
    dsp->processHostBlock(in, out, frames);
}

void EffectCore::passThrough(const float* const* inputs, float* const* outputs, int32_t from, int32_t frames) const
{
    const size_t bytes = sizeof(float) * static_cast<size_t>(frames);
    for (int c = 0; c < 2; ++c) {
        float* out = outputs[c] ? outputs[c] + from : nullptr;
        if (!out)
            continue;
        const float* in = inputs[c] ? inputs[c] : inputs[0];
        if (!in)
            std::memset(out, 0, bytes);
        else if (in + from != out)
            std::memmove(out, in + from, bytes);   // a host may hand overlapping buffers
    }
}

double EffectCore::takeOutputPeak()
{
    return dsp->takePeak();
}

void EffectCore::scopeSnapshot(float* inputCopy, float* outputCopy, int count)
{
    dsp->strobeSnapshot(inputCopy, outputCopy, count);
}

// ---------------------------------------------------------------- tempo sync

float EffectCore::tempo() const
{
    return hostTempo.load(std::memory_order_relaxed);
}

void EffectCore::applyTempo(float t)
{
    if (hostTempo.exchange(t, std::memory_order_relaxed) != t)
        updateSegmentLength();
}

void EffectCore::updateSegmentLength()
{
    const float t = hostTempo.load(std::memory_order_relaxed);
    const bool sync = setting(kTempoSync) != 0.0f;
    EditorNotifier* editor = notifier.load(std::memory_order_acquire);
    if (sync && t != 0.0f) {
        if (editor)
            editor->clockLampChanged(true);
        dsp->setSegmentLength(syncSegmentLength(segmentHostRate.load(std::memory_order_relaxed),
                                                segmentFactor.load(std::memory_order_relaxed), t,
                                                wholeSetting(kNoteLength)));
        return;
    }
    if (sync && editor)
        editor->clockLampChanged(false);
    dsp->setDialect(static_cast<float>(wholeSetting(kDialect)));
}

// ---------------------------------------------------------------- parameters

void EffectCore::setParameter(int32_t index, double plain)
{
    if (!isParameterIndex(index) || std::isnan(plain))
        return;
    // As a typed number: clamped to the range in single precision, then through the
    // normalised mapping, so that every value lands where the same number typed into a
    // host lands.
    const double low = hostToInternal(index, 0.0f), high = hostToInternal(index, 1.0f);
    const float v = static_cast<float>(plain < low ? low : (plain > high ? high : plain));
    const float x = clampNormalised(internalToHost(index, v));
    store(index, hostToInternal(index, x), x);
}

double EffectCore::parameter(int32_t index) const
{
    return isParameterIndex(index) ? static_cast<double>(setting(index)) : 0.0;
}

void EffectCore::setNormalized(int32_t index, float x)
{
    if (!isParameterIndex(index) || std::isnan(x))
        return;
    x = clampNormalised(x);
    store(index, hostToInternal(index, x), x);
}

float EffectCore::normalized(int32_t index) const
{
    return isParameterIndex(index) ? internalToHost(index, setting(index)) : 0.0f;
}

void EffectCore::store(int32_t index, float v, float x)
{
    settings[index].store(v, std::memory_order_relaxed);
    sendToDsp(index);
    if (EditorNotifier* editor = notifier.load(std::memory_order_acquire))
        editor->parameterChanged(index, x);
}

// The one place where the parameters differ in behaviour: what each setting does to the
// voice processor.
void EffectCore::sendToDsp(int32_t index)
{
    switch (index) {
    case kShiftPitch: {
        const float ratio = static_cast<float>(std::pow(2.0, wholeSetting(kShiftPitch) / 12.0));
        dsp->setPitchRatio(static_cast<double>(ratio));
        noteLatencyChange();   // the read margin follows the ratio
        break;
    }
    case kVocalRange:
        dsp->setVocalRange(wholeSetting(kVocalRange));
        break;
    case kThroatWidth:
        dsp->setThroatWidth(static_cast<double>(setting(kThroatWidth)));
        break;
    case kThroatLength:
        dsp->setThroatLength(setting(kThroatLength));
        break;
    case kVolume: {
        const float gain = static_cast<float>(dbToLinear(setting(kVolume)));
        dsp->setGain(static_cast<double>(gain));
        break;
    }
    case kBypass:
        dsp->setBypass(setting(kBypass) != 0.0f);
        break;
    case kMutation:
        dsp->setMutation(static_cast<float>(wholeSetting(kMutation)));
        break;
    case kMutantMix:
        dsp->setDryPercent(static_cast<float>(100 - wholeSetting(kMutantMix)));
        break;
    case kDialect:
    case kNoteLength:
        updateSegmentLength();
        break;
    case kAlienize:
        dsp->setReverse(setting(kAlienize) != 0.0f);
        break;
    case kTempoSync:
        updateSegmentLength();
        if (EditorNotifier* editor = notifier.load(std::memory_order_acquire))
            editor->tempoSyncLayoutChanged(setting(kTempoSync) != 0.0f);
        break;
    default:
        break;
    }
}

void EffectCore::applyAllSettings()
{
    sendToDsp(kShiftPitch);
    sendToDsp(kVolume);
    sendToDsp(kThroatLength);
    sendToDsp(kThroatWidth);
    sendToDsp(kVocalRange);
    sendToDsp(kMutation);
    sendToDsp(kMutantMix);
    updateSegmentLength();
    sendToDsp(kBypass);
    sendToDsp(kAlienize);
}

// ---------------------------------------------------------------- latency and tail

double EffectCore::outputLatency() const
{
    if (!rateValid.load(std::memory_order_relaxed))
        return 0.0;   // passing through unprocessed
    return static_cast<double>(dsp->getOutputDelay()) * segmentFactor.load(std::memory_order_relaxed) +
           frameDelay.load(std::memory_order_relaxed);
}

int32_t EffectCore::latencySamples() const
{
    return static_cast<int32_t>(std::lround(outputLatency()));
}

void EffectCore::noteLatencyChange()
{
    // Always marked, never compared here: a taker on another thread may be between
    // reading the delay and storing it as taken, and a comparison against the old
    // figure would then drop this change for good. takeLatencyChanged compares.
    latencyPending.store(true, std::memory_order_release);
}

bool EffectCore::latencyChangePending() const
{
    return latencyPending.load(std::memory_order_acquire);
}

bool EffectCore::takeLatencyChanged(int32_t* latency)
{
    // One taker at a time; a change that arrives meanwhile stays pending for the next.
    if (taking.test_and_set(std::memory_order_acquire))
        return false;
    bool changed = false;
    if (latencyPending.exchange(false, std::memory_order_acq_rel)) {
        const int32_t now = latencySamples();
        if (now != takenLatency.load(std::memory_order_relaxed)) {
            takenLatency.store(now, std::memory_order_relaxed);
            changed = true;
            if (latency)
                *latency = now;
        }
    }
    taking.clear(std::memory_order_release);
    return changed;
}

int32_t EffectCore::tailSamples() const
{
    if (!rateValid.load(std::memory_order_relaxed) || setting(kAlienize) == 0.0f)
        return 0;
    return (2 * dsp->getSegmentLength() + voiceDecaySamples) * segmentFactor.load(std::memory_order_relaxed);
}

// ---------------------------------------------------------------- state

std::vector<uint8_t> EffectCore::saveState() const
{
    std::vector<uint8_t> out(stateMagic, stateMagic + 4);
    putU32(out, stateVersion);
    const bool withScale = editorScaleChosen();
    const uint32_t fieldBytes = kNumParameters * (8 + parameterFieldSize) + (withScale ? 8 + editorScaleFieldSize : 0);
    putU32(out, fieldBytes);
    for (int32_t i = 0; i < kNumParameters; ++i) {
        putU32(out, parameterTag);
        putU32(out, parameterFieldSize);
        putU32(out, static_cast<uint32_t>(i));
        uint64_t bits = 0;
        const double v = parameter(i);
        std::memcpy(&bits, &v, sizeof bits);
        putU64(out, bits);
    }
    if (withScale) {
        putU32(out, editorScaleTag);
        putU32(out, editorScaleFieldSize);
        uint32_t scaleBits = 0;
        const float s = editorScale();
        std::memcpy(&scaleBits, &s, sizeof scaleBits);
        putU32(out, scaleBits);
    }
    return out;
}

bool EffectCore::loadState(const void* data, size_t size)
{
    if (!data || size < stateHeaderSize)
        return false;
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (std::memcmp(bytes, stateMagic, 4) != 0 || getU32(bytes + 4) == 0)
        return false;
    const uint32_t fieldBytes = getU32(bytes + 8);
    if (fieldBytes > size - stateHeaderSize)
        return false;   // truncated
    const uint8_t* p = bytes + stateHeaderSize;
    const uint8_t* end = p + fieldBytes;

    // Read everything first: nothing changes unless the whole chunk reads.
    float values[kNumParameters];
    for (int32_t i = 0; i < kNumParameters; ++i)
        values[i] = parameterRow(i).defaultInternal;
    float newScale = 1.0f;
    bool scaleHeld = false;
    while (p < end) {
        if (end - p < 8)
            return false;
        const uint32_t tag = getU32(p), length = getU32(p + 4);
        p += 8;
        if (length > static_cast<size_t>(end - p))
            return false;
        if (tag == parameterTag) {
            if (length != parameterFieldSize)
                return false;
            const uint32_t index = getU32(p);
            const uint64_t bits = getU64(p + 4);
            double v = 0.0;
            std::memcpy(&v, &bits, sizeof v);
            if (!std::isfinite(v))
                return false;
            // A parameter a later version added is not one of ours: skipped.
            if (index < static_cast<uint32_t>(kNumParameters)) {
                // Clamped, and a stepped value put on its step as the parameter stores it;
                // a continuous value is kept as saved, so a chunk reloads exactly.
                const int32_t i = static_cast<int32_t>(index);
                const double low = hostToInternal(i, 0.0f), high = hostToInternal(i, 1.0f);
                float stored = static_cast<float>(v < low ? low : (v > high ? high : v));
                if (parameterRow(i).kind != ParameterKind::Continuous)
                    stored = hostToInternal(i, clampNormalised(internalToHost(i, stored)));
                values[i] = stored;
            }
        } else if (tag == editorScaleTag) {
            if (length != editorScaleFieldSize)
                return false;
            uint32_t scaleBits = getU32(p);
            float s = 0.0f;
            std::memcpy(&s, &scaleBits, sizeof s);
            if (!std::isfinite(s))
                return false;
            newScale = nearestEditorScale(s);
            scaleHeld = true;
        }
        p += length;
    }

    for (int32_t i = 0; i < kNumParameters; ++i)
        store(i, values[i], internalToHost(i, values[i]));
    scale.store(newScale, std::memory_order_relaxed);
    scaleChosen.store(scaleHeld, std::memory_order_relaxed);
    return true;
}

float EffectCore::editorScale() const
{
    return scale.load(std::memory_order_relaxed);
}

void EffectCore::setEditorScale(float s)
{
    if (std::isnan(s))
        return;
    scale.store(nearestEditorScale(s), std::memory_order_relaxed);
    scaleChosen.store(true, std::memory_order_relaxed);
}

bool EffectCore::editorScaleChosen() const
{
    return scaleChosen.load(std::memory_order_relaxed);
}

// ---------------------------------------------------------------- editor

EffectLink& EffectCore::editorLink()
{
    return *link;
}

void EffectCore::setHostEditSink(HostEditSink* sink)
{
    link->sink.store(sink, std::memory_order_release);
}

void EffectCore::setEditorNotifier(EditorNotifier* n)
{
    notifier.store(n, std::memory_order_release);
}
