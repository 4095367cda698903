/*
 * Presents the effect core to a VST 3 host as one object that is component, audio processor and
 * edit controller together, and that owns the editor. process gathers the host's parameter points
 * in time order, cuts overlong blocks into parts and hands these to the core. Edits made in the
 * editor reach the host's handler through beginEdit, performEdit and endEdit, while the forwarder
 * carries the core's notices to the editor. setupProcessing must have been accepted before
 * setActive can succeed, and setup and bus arrangements are refused while active.
 */
#include "platform/vst3/vst3_effect.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "editor/app_editor.h"
#include "parameters/parameter_table.h"
#include "platform/fourcc.h"
#include "platform/vst3/vst3_editor_view.h"
#include "platform/vst3/vst3_parameters.h"

namespace vst3 {

namespace {

constexpr int32_t receivingClockTag = fourCC("clk1");

bool isMonoOrStereo(SpeakerArrangement a)
{
    return a == speaker::kMono || a == speaker::kStereo;
}

// Anything but mono counts as two channels, which holds because setBusArrangements stores nothing
// other than mono or stereo.
int32 channelsOf(SpeakerArrangement a)
{
    return a == speaker::kMono ? 1 : 2;
}

}  // namespace

Vst3Effect::Vst3Effect() : editor(new app_editor(core.editorLink())), forwarder(new EditorForwarder(*editor))
{
    // The core gets plain pointers to this object and the forwarder, so the destructor has to take
    // both back before either goes away.
    core.setHostEditSink(this);
    core.setEditorNotifier(forwarder.get());
}

Vst3Effect::~Vst3Effect()
{
    // Both links are cut before the editor closes, so nothing the close sets off can come back
    // through the core into an object being destroyed.
    core.setEditorNotifier(nullptr);
    core.setHostEditSink(nullptr);
    if (editor->isOpen())
        editor->close();
    // The exchange leaves null behind, so a handler that terminate already released is not
    // released again.
    if (IComponentHandler* h = handler.exchange(nullptr))
        h->release();
}

void Vst3Effect::EditorForwarder::parameterChanged(int32_t index, float normalized)
{
    editor.setParameter(index, normalized);
}

void Vst3Effect::EditorForwarder::tempoSyncLayoutChanged(bool noteLengthShown)
{
    editor.setTempoSyncLayout(noteLengthShown);
}

void Vst3Effect::EditorForwarder::clockLampChanged(bool lit)
{
    if (lit)
        editor.showView(receivingClockTag);
    else
        editor.hideView(receivingClockTag);
}

tresult Vst3Effect::queryInterface(const TUID iid, void** obj)
{
    // Component and controller each bring their own IPluginBase and FUnknown, so a path has to be
    // named. Both of those identifiers are answered with the component's pointer, which keeps the
    // object's identity the same whichever interface the host asks through.
    IComponent* component = static_cast<ComponentStateBridge*>(this);
    IEditController* controller = static_cast<ControllerStateBridge*>(this);
    return answerQuery(iid, obj,
                       {{IComponent::iid, component},
                        {IPluginBase::iid, component},
                        {FUnknown::iid, component},
                        {IAudioProcessor::iid, static_cast<IAudioProcessor*>(this)},
                        {IEditController::iid, controller},
                        {IProcessContextRequirements::iid, static_cast<IProcessContextRequirements*>(this)}});
}

uint32 Vst3Effect::release()
{
    // The count is kept in a local because no member may be read once the object has deleted
    // itself.
    const uint32 left = refs.drop();
    if (left == 0)
        delete this;
    return left;
}

// ---------------------------------------------------------------- IPluginBase

tresult Vst3Effect::initialize(FUnknown* /*context*/)
{
    return kResultOk;
}

tresult Vst3Effect::terminate()
{
    // From here on the edit calls and publishLatency find no handler and tell the host nothing,
    // until setComponentHandler brings a new one.
    if (IComponentHandler* h = handler.exchange(nullptr))
        h->release();
    return kResultOk;
}

// ---------------------------------------------------------------- IComponent

tresult Vst3Effect::getControllerClassId(TUID classId)
{
    // No controller class of its own: this object is the controller.
    if (classId)
        std::memset(classId, 0, sizeof(TUID));
    return kResultFalse;
}

tresult Vst3Effect::setIoMode(IoMode /*mode*/)
{
    return kResultOk;
}

int32 Vst3Effect::getBusCount(MediaType type, BusDirection dir)
{
    // One audio input and one audio output; other media types, such as events, have no bus.
    return type == kAudio && (dir == kInput || dir == kOutput) ? 1 : 0;
}

tresult Vst3Effect::getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& bus)
{
    if (type != kAudio || index != 0 || (dir != kInput && dir != kOutput))
        return kInvalidArgument;
    std::memset(&bus, 0, sizeof(bus));
    bus.mediaType = kAudio;
    bus.direction = dir;
    // Follows the arrangement accepted last, so a host that changed it has to ask again.
    bus.channelCount = channelsOf(dir == kInput ? inputArrangement : outputArrangement);
    copyText(bus.name, dir == kInput ? "Input" : "Output");
    bus.busType = kMain;
    bus.flags = kDefaultActive;
    return kResultOk;
}

tresult Vst3Effect::getRoutingInfo(RoutingInfo& /*inInfo*/, RoutingInfo& /*outInfo*/)
{
    return kNotImplemented;
}

tresult Vst3Effect::activateBus(MediaType type, BusDirection dir, int32 index, TBool /*state*/)
{
    // The two buses always take part; the host's wish is acknowledged.
    return type == kAudio && index == 0 && (dir == kInput || dir == kOutput) ? kResultOk : kInvalidArgument;
}

tresult Vst3Effect::setActive(TBool state)
{
    if (!state) {
        active = false;
        return kResultOk;
    }
    // lastSetup means nothing until setupProcessing has accepted one, so the core cannot be
    // prepared before that.
    if (!setupAccepted)
        return kResultFalse;
    if (!core.prepare(lastSetup.sampleRate, lastSetup.maxSamplesPerBlock))
        return kResultFalse;
    // Each activation starts from silence (prepare keeps the history at an unchanged
    // rate): hosts deactivate and reactivate around a new arrangement or delay.
    core.reset();
    // A host reads the delay of an effect it activates; nothing older waits to be told.
    core.takeLatencyChanged();
    // Set only after the core has been prepared. While it is set, setupProcessing and
    // setBusArrangements refuse, so the rate and block size the core was prepared with stay those
    // in lastSetup.
    active = true;
    return kResultOk;
}

// Reads the stream to its end before the core sees any of it, so a failed read or an oversized
// state leaves the core as it was. Serves both loadComponentState and setComponentState, whose try
// blocks catch what the growing vector may throw.
tresult Vst3Effect::loadStateFrom(IBStream* stream)
{
    if (!stream)
        return kInvalidArgument;
    std::vector<uint8_t> bytes;
    uint8_t chunk[4096];
    for (;;) {
        int32 got = 0;
        const tresult r = stream->read(chunk, static_cast<int32>(sizeof(chunk)), &got);
        // The count comes from the host's stream and is used as an end pointer into chunk, so it
        // is checked before the copy.
        if (got < 0 || got > static_cast<int32>(sizeof(chunk)))
            return kResultFalse;
        bytes.insert(bytes.end(), chunk, chunk + got);
        // Bounds the memory an endless stream can take: at most one chunk beyond the limit is held
        // before giving up.
        if (static_cast<int64_t>(bytes.size()) > kMaxStateBytes)
            return kResultFalse;
        // A short read marks the end. A state of 5000 bytes arrives as 4096 and 904; one of 8192
        // takes two full reads and a third that brings nothing. Bytes that came with a failing
        // result have already been kept.
        if (r != kResultOk || got < static_cast<int32>(sizeof(chunk)))
            break;
    }
    // A delay change that comes with the state waits for the next UI-thread call that may
    // tell the host (a parameter set, the editor's timer): hosts hold their own locks
    // around setState, which restartComponent may wait for (Ardour 7's preset loading
    // hangs there).
    return core.loadState(bytes.data(), bytes.size()) ? kResultOk : kResultFalse;
}

tresult Vst3Effect::loadComponentState(IBStream* state)
{
    try {
        return loadStateFrom(state);
    } catch (...) {
        return kInternalError;
    }
}

tresult Vst3Effect::saveComponentState(IBStream* state)
{
    if (!state)
        return kInvalidArgument;
    try {
        std::vector<uint8_t> bytes = core.saveState();
        int32 written = 0;
        const tresult r = state->write(bytes.data(), static_cast<int32>(bytes.size()), &written);
        // A partial write counts as a failure even if the stream reports success, since a
        // truncated state could not be relied on to load.
        return r == kResultOk && written == static_cast<int32>(bytes.size()) ? kResultOk : kResultFalse;
    } catch (...) {
        return kInternalError;
    }
}

// ---------------------------------------------------------------- IAudioProcessor

tresult Vst3Effect::setBusArrangements(SpeakerArrangement* inputs, int32 numIns, SpeakerArrangement* outputs,
                                       int32 numOuts)
{
    // The channel counts must not change under a running process call, hence the refusal while
    // active. A refused request leaves the former arrangement in place. Input and output are
    // judged separately, so mono in with stereo out is accepted.
    if (active || numIns != 1 || numOuts != 1 || !inputs || !outputs)
        return kResultFalse;
    if (!isMonoOrStereo(inputs[0]) || !isMonoOrStereo(outputs[0]))
        return kResultFalse;
    inputArrangement = inputs[0];
    outputArrangement = outputs[0];
    return kResultTrue;
}

tresult Vst3Effect::getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr)
{
    if (index != 0 || (dir != kInput && dir != kOutput))
        return kInvalidArgument;
    arr = dir == kInput ? inputArrangement : outputArrangement;
    return kResultOk;
}

tresult Vst3Effect::canProcessSampleSize(int32 symbolicSampleSize)
{
    // 32-bit samples only: the core works on floats, and a host that offers 64-bit
    // processing falls back to 32 when it is refused.
    return symbolicSampleSize == kSample32 ? kResultTrue : kResultFalse;
}

uint32 Vst3Effect::getLatencySamples()
{
    const int32_t samples = core.latencySamples();
    // A negative count must not reach the unsigned result: -1 would turn into 4294967295 samples.
    return samples > 0 ? static_cast<uint32>(samples) : 0;
}

tresult Vst3Effect::setupProcessing(ProcessSetup& setup)
{
    const bool rateOk = std::isfinite(setup.sampleRate) && setup.sampleRate >= EffectCore::minSampleRate &&
                        setup.sampleRate <= EffectCore::maxSampleRate;
    if (active || setup.symbolicSampleSize != kSample32 || !rateOk || setup.maxSamplesPerBlock <= 0) {
        return kResultFalse;
    }
    // Only remembered here; the core is prepared with it in setActive. A refused setup leaves the
    // previous one valid.
    lastSetup = setup;
    setupAccepted = true;
    return kResultOk;
}

tresult Vst3Effect::setProcessing(TBool /*state*/)
{
    return kResultOk;
}

// Clears each output bus in the sample width the host announced, since filling 64-bit buffers as
// floats would clear only half of each.
void Vst3Effect::silenceOutputs(ProcessData& data)
{
    if (data.numSamples <= 0 || !data.outputs)
        return;
    const size_t frames = static_cast<size_t>(data.numSamples);
    for (int32 b = 0; b < data.numOutputs; ++b) {
        AudioBusBuffers& bus = data.outputs[b];
        // In VST 3 the 32-bit and 64-bit buffer pointers share a union, so this test covers both
        // widths.
        if (!bus.channelBuffers32)
            continue;
        for (int32 c = 0; c < bus.numChannels; ++c) {
            if (data.symbolicSampleSize == kSample64) {
                if (bus.channelBuffers64[c])
                    std::fill(bus.channelBuffers64[c], bus.channelBuffers64[c] + frames, 0.0);
            } else if (bus.channelBuffers32[c]) {
                std::fill(bus.channelBuffers32[c], bus.channelBuffers32[c] + frames, 0.0f);
            }
        }
        // One bit per channel: two channels give (1 << 2) - 1 = 3. Shifting a 64-bit value by 64
        // is undefined, so from 64 channels on all bits are set directly.
        bus.silenceFlags = bus.numChannels >= 64 ? ~uint64(0) : ((uint64(1) << bus.numChannels) - 1);
    }
}

// Flattens the host's queues, one per parameter, into the changes array sorted by offset, and
// returns how many are in it, at most kMaxChanges. processPart and the splitting in process depend
// on that order. Nothing is allocated, as this runs within the audio call.
int32 Vst3Effect::collectChanges(IParameterChanges* queues, int32 frames)
{
    if (!queues)
        return 0;
    // In a block of zero frames all points land on offset 0, so parameter changes sent without
    // audio still reach the core.
    const int32 lastOffset = frames > 0 ? frames - 1 : 0;
    int32 count = 0;
    const int32 queueCount = queues->getParameterCount();
    for (int32 q = 0; q < queueCount; ++q) {
        IParamValueQueue* queue = queues->getParameterData(q);
        if (!queue)
            continue;
        const ParamID id = queue->getParameterId();
        if (!vst3params::isParameter(id))
            continue;
        const int32 points = queue->getPointCount();
        for (int32 p = 0; p < points; ++p) {
            int32 offset = 0;
            ParamValue value = 0.0;
            // A NaN would pass through the conversion into the core's parameter, so such a point
            // is skipped like an unreadable one.
            if (queue->getPoint(p, offset, value) != kResultOk || std::isnan(value))
                continue;
            // Keeps the offset inside the block: with 64 frames, 70 becomes 63 and -3 becomes 0.
            // The splitting in process needs this, or a change past the end would belong to no
            // part.
            offset = offset < 0 ? 0 : (offset > lastOffset ? lastOffset : offset);
            ParameterChange change{offset, static_cast<int32_t>(id), vst3params::toPlain(id, value)};
            if (count == kMaxChanges) {
                // Full: the parameter's latest point replaces its previous one, if any.
                if (p + 1 < points)
                    continue;
                // Searching from the back finds this parameter's entry with the latest offset.
                // Closing its gap keeps the order and frees one place for the insertion below. A
                // parameter with no entry in the full array is passed over.
                int32 i = count - 1;
                while (i >= 0 && changes[i].index != change.index)
                    --i;
                if (i < 0)
                    continue;
                std::memmove(&changes[i], &changes[i + 1], sizeof(ParameterChange) * static_cast<size_t>(count - 1 - i));
                --count;
            }
            // Insertion in offset order, after the changes of the same offset (stable:
            // the order the host gave them in stays).
            int32 at = count;
            // With offsets 0, 10, 10, 20 stored, a new change at 10 goes to index 3, behind the
            // equal ones and before the 20.
            while (at > 0 && changes[at - 1].offset > change.offset)
                --at;
            // The ranges overlap, which memmove allows. There is room for one more, because count
            // is below kMaxChanges whenever this line is reached.
            std::memmove(&changes[at + 1], &changes[at], sizeof(ParameterChange) * static_cast<size_t>(count - at));
            changes[at] = change;
            ++count;
        }
    }
    return count;
}

tresult Vst3Effect::process(ProcessData& data)
{
    if (data.numSamples < 0)
        return kInvalidArgument;
    if (data.symbolicSampleSize != kSample32) {
        // Refused in canProcessSampleSize; a host that sends such a block anyway hears
        // silence.
        silenceOutputs(data);
        return kResultFalse;
    }
    // The tempo is kept between blocks in hostTempo. A tempo marked valid but not positive and
    // finite sets it to 0, as does a block without any context.
    if (data.processContext) {
        // Without kTempoValid the host says nothing of the tempo: the last one stays.
        if (data.processContext->state & kTempoValid)
            hostTempo = data.processContext->tempo > 0.0 && std::isfinite(data.processContext->tempo)
                            ? data.processContext->tempo
                            : 0.0;
    } else {
        hostTempo = 0.0;
    }

    // Collected once for the whole block, with offsets counted from its start; the loop below
    // makes them relative to each part.
    const int32 count = collectChanges(data.inputParameterChanges, data.numSamples);
    // The core passes a block longer than the announced maximum through unprocessed; a
    // host that sends one anyway gets it processed in parts of the maximum.
    const int32 part = setupAccepted && lastSetup.maxSamplesPerBlock > 0 ? lastSetup.maxSamplesPerBlock : data.numSamples;
    if (data.numSamples <= part) {
        processPart(data, 0, data.numSamples, changes, count);
        return kResultOk;
    }
    int32 first = 0;   // the first change not yet handed on
    // With a maximum of 512, a block of 1200 runs as 512, 512 and 176 frames. A change at offset
    // 600 goes to the second part as offset 88. Because the changes are sorted, one forward pass
    // hands each to exactly one part.
    for (int32 from = 0; from < data.numSamples; from += part) {
        const int32 frames = std::min(part, data.numSamples - from);
        int32 last = first;
        while (last < count && changes[last].offset < from + frames) {
            changes[last].offset -= from;
            ++last;
        }
        processPart(data, from, frames, changes + first, last - first);
        first = last;
    }
    return kResultOk;
}

// Builds the core's view of one stretch of the block, with the channel pointers moved on by from.
// The offsets in partChanges must already count from there.
void Vst3Effect::processPart(ProcessData& data, int32 from, int32 frames, const ParameterChange* partChanges,
                             int32 partCount)
{
    ProcessTransport transport;
    transport.tempo = hostTempo;
    // Borrowed, not copied: this points into the changes array, which the next process call
    // overwrites.
    transport.changes = partChanges;
    transport.changeCount = partCount;

    // The host's channels, at most the arrangement's; a bus with one channel fewer than
    // its arrangement is taken as mono (a missing input is silence, a missing output
    // skipped).
    const float* inputs[2] = {nullptr, nullptr};
    float* outputs[2] = {nullptr, nullptr};
    // These counts stand when the host gives no usable bus; the channel pointers then stay null.
    ChannelCounts counts{channelsOf(inputArrangement), channelsOf(outputArrangement)};
    if (data.numInputs > 0 && data.inputs && data.inputs[0].channelBuffers32 && data.inputs[0].numChannels > 0) {
        counts.inputs = std::min(data.inputs[0].numChannels, counts.inputs);
        for (int32 c = 0; c < counts.inputs; ++c)
            inputs[c] = data.inputs[0].channelBuffers32[c] ? data.inputs[0].channelBuffers32[c] + from : nullptr;
    }
    if (data.numOutputs > 0 && data.outputs && data.outputs[0].channelBuffers32 && data.outputs[0].numChannels > 0) {
        AudioBusBuffers& bus = data.outputs[0];
        counts.outputs = std::min(bus.numChannels, counts.outputs);
        for (int32 c = 0; c < counts.outputs; ++c)
            outputs[c] = bus.channelBuffers32[c] ? bus.channelBuffers32[c] + from : nullptr;
        // Channels beyond the arrangement (a host that gave more anyway) are silent, not
        // left holding whatever the buffers held.
        for (int32 c = counts.outputs; c < bus.numChannels; ++c)
            if (bus.channelBuffers32[c])
                std::fill(bus.channelBuffers32[c] + from, bus.channelBuffers32[c] + from + frames, 0.0f);
        // The host may have left bits set from earlier, and a set bit says that a channel is
        // silent. Clearing them makes the host read what the core writes.
        bus.silenceFlags = 0;
    }
    core.process(inputs, outputs, counts, frames, transport);
}

uint32 Vst3Effect::getTailSamples()
{
    const int32_t samples = core.tailSamples();
    return samples > 0 ? static_cast<uint32>(samples) : 0;
}

// ---------------------------------------------------------------- IEditController

tresult Vst3Effect::setComponentState(IBStream* state)
{
    try {
        // Component and controller are the same object here, so a host that passes the component's
        // state to both sides simply loads the same bytes into the core again.
        return loadStateFrom(state);
    } catch (...) {
        return kInternalError;
    }
}

tresult Vst3Effect::loadControllerState(IBStream* /*state*/)
{
    // The controller side keeps no state of its own: saveControllerState writes nothing, and there
    // is nothing to read back here.
    return kResultOk;
}

tresult Vst3Effect::saveControllerState(IBStream* state)
{
    return state ? kResultOk : kInvalidArgument;
}

int32 Vst3Effect::getParameterCount()
{
    return kNumParameters;
}

tresult Vst3Effect::getParameterInfo(int32 paramIndex, ParameterInfo& info)
{
    // The index doubles as the parameter's identifier. A negative one is caught before the cast,
    // which would turn it into a large unsigned number.
    return paramIndex >= 0 && vst3params::describe(static_cast<ParamID>(paramIndex), info) ? kResultOk
                                                                                          : kInvalidArgument;
}

tresult Vst3Effect::getParamStringByValue(ParamID id, ParamValue valueNormalized, String128 string)
{
    if (!string || !vst3params::isParameter(id))
        return kInvalidArgument;
    char text[128];
    vst3params::displayText(id, valueNormalized, text, static_cast<int>(sizeof(text)));
    copyText(string, 128, text);
    return kResultOk;
}

tresult Vst3Effect::getParamValueByString(ParamID id, TChar* string, ParamValue& valueNormalized)
{
    if (!string || !vst3params::isParameter(id))
        return kInvalidArgument;
    char text[128];
    narrowText(text, sizeof(text), string, 128);
    ParamValue x = 0.0;
    // Parsed into a local first, so the caller's value is untouched when the text cannot be read.
    if (!vst3params::parseText(id, text, &x))
        return kResultFalse;
    valueNormalized = x;
    return kResultOk;
}

ParamValue Vst3Effect::normalizedParamToPlain(ParamID id, ParamValue valueNormalized)
{
    return vst3params::toPlain(id, valueNormalized);
}

ParamValue Vst3Effect::plainParamToNormalized(ParamID id, ParamValue plainValue)
{
    return vst3params::toNormalized(id, plainValue);
}

ParamValue Vst3Effect::getParamNormalized(ParamID id)
{
    if (!vst3params::isParameter(id))
        return 0.0;
    // The core stores plain values, so conversions to and from the host's 0..1 range happen at
    // this border, here and in setParamNormalized.
    return vst3params::toNormalized(id, core.parameter(static_cast<int32_t>(id)));
}

tresult Vst3Effect::setParamNormalized(ParamID id, ParamValue value)
{
    if (!vst3params::isParameter(id) || std::isnan(value))
        return kInvalidArgument;
    core.setParameter(static_cast<int32_t>(id), vst3params::toPlain(id, value));
    // The new value may have changed the delay; this also reports a change still pending from a
    // loaded state.
    publishLatency();
    return kResultOk;
}

tresult Vst3Effect::setComponentHandler(IComponentHandler* newHandler)
{
    // Referenced before the swap, so that setting the same handler again cannot drop its last
    // reference. The exchange means other callers see either the old pointer or the new one.
    if (newHandler)
        newHandler->addRef();
    if (IComponentHandler* old = handler.exchange(newHandler))
        old->release();
    return kResultOk;
}

IPlugView* Vst3Effect::createView(FIDString name)
{
    if (!name || std::strcmp(name, kViewTypeEditor) != 0)
        return nullptr;
    try {
        // The caller receives the view's first reference. Several views may exist at a time; which
        // one may show the editor is settled by takeEditor when it is attached.
        return new Vst3EditorView(*this);
    } catch (...) {
        return nullptr;
    }
}

// ---------------------------------------------------------------- editor side

void Vst3Effect::publishLatency()
{
    IComponentHandler* h = handler.load();
    // The handler is tested first because taking the change also clears it: with no handler, the
    // change stays pending for a later call.
    if (h && core.takeLatencyChanged())
        h->restartComponent(kLatencyChanged);
}

bool Vst3Effect::takeEditor(Vst3EditorView* view)
{
    // The current holder may ask again and still gets it; only a different view is refused.
    if (editorHolder && editorHolder != view)
        return false;
    editorHolder = view;
    return true;
}

void Vst3Effect::giveBackEditor(Vst3EditorView* view)
{
    // A view that never held the editor also gets here from its destructor, and must not end
    // another view's claim.
    if (editorHolder == view)
        editorHolder = nullptr;
}

void Vst3Effect::beginEdit(int32_t index)
{
    if (IComponentHandler* h = handler.load())
        h->beginEdit(static_cast<ParamID>(index));
}

void Vst3Effect::performEdit(int32_t index, float /*normalized*/)
{
    // The format's normalised value of what the core stored (the table's 0..1 value
    // differs for Vocal Range).
    const ParamID id = static_cast<ParamID>(index);
    // Reads the value back from the core, so the core must have stored the edit before it calls
    // this.
    if (IComponentHandler* h = handler.load())
        h->performEdit(id, vst3params::toNormalized(id, core.parameter(index)));
    publishLatency();
}

void Vst3Effect::endEdit(int32_t index)
{
    if (IComponentHandler* h = handler.load())
        h->endEdit(static_cast<ParamID>(index));
}

}  // namespace vst3
