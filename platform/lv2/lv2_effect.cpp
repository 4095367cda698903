#include "platform/lv2/lv2_effect.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cmath>
#include <cstring>
#include <new>

#include <lv2/atom/atom.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/time/time.h>

namespace {

constexpr VstInt32 hostVstVersion = 2400;
// audioMasterGetCurrentProcessLevel answers.
constexpr VstIntPtr processLevelUser = 1;
constexpr VstIntPtr processLevelRealtime = 2;

// The instance whose effect is being made: the effect may call its host from its
// constructor, before the host has its AEffect to look the instance up by.
thread_local Lv2EffectInstance* constructing = nullptr;

const void* feature(const LV2_Feature* const* features, const char* uri)
{
    for (const LV2_Feature* const* f = features; f && *f; ++f)
        if (std::strcmp((*f)->URI, uri) == 0)
            return (*f)->data;
    return nullptr;
}

void copyText(void* ptr, const char* text, size_t capacity)
{
    if (ptr)
        std::snprintf(static_cast<char*>(ptr), capacity, "%s", text);
}

}  // namespace

// ---------------------------------------------------------------- lifecycle

Lv2EffectInstance::Lv2EffectInstance(const Lv2EffectType& type, double rate, const LV2_Feature* const* features)
    : effect(createEffect(type, this)), type_(type), rate_(rate)
{
    if (!effect)
        return;
    effect->user = this;

    const auto* map = static_cast<const LV2_URID_Map*>(feature(features, LV2_URID__map));
    if (map) {
        atomObject_ = map->map(map->handle, LV2_ATOM__Object);
        atomBlank_ = map->map(map->handle, LV2_ATOM__Blank);
        atomFloat_ = map->map(map->handle, LV2_ATOM__Float);
        atomDouble_ = map->map(map->handle, LV2_ATOM__Double);
        atomInt_ = map->map(map->handle, LV2_ATOM__Int);
        atomLong_ = map->map(map->handle, LV2_ATOM__Long);
        timePosition_ = map->map(map->handle, LV2_TIME__Position);
        timeBpm_ = map->map(map->handle, LV2_TIME__beatsPerMinute);

        // The largest block the host will run, when it says: the effect is told it, and
        // longer runs (a host that did not say) are cut into pieces of this size.
        const LV2_URID maxBlock = map->map(map->handle, LV2_BUF_SIZE__maxBlockLength);
        const LV2_URID intType = atomInt_;
        const auto* options = static_cast<const LV2_Options_Option*>(feature(features, LV2_OPTIONS__options));
        for (const LV2_Options_Option* o = options; o && o->key; ++o)
            if (o->key == maxBlock && o->type == intType && o->size == sizeof(int32_t) && o->value) {
                const int32_t frames = *static_cast<const int32_t*>(o->value);
                if (frames > 0 && frames <= (1 << 20))
                    blockSize_ = frames;
            }
    }

    timeInfo_.sampleRate = rate;
    timeInfo_.timeSigNumerator = 4;
    timeInfo_.timeSigDenominator = 4;

    dispatch(effOpen);
    dispatch(effSetSampleRate, 0, 0, nullptr, static_cast<float>(rate));
    dispatch(effSetBlockSize, 0, blockSize_);
}

AEffect* Lv2EffectInstance::createEffect(const Lv2EffectType& type, Lv2EffectInstance* self)
{
    if (!type.create || type.numParameters < 0 || type.numParameters > kMaxParameters)
        return nullptr;
    constructing = self;
    AEffect* made = nullptr;
    try {
        made = type.create(&Lv2EffectInstance::hostCallback);
    } catch (...) {
        made = nullptr;
    }
    constructing = nullptr;
    if (made && (made->magic != kEffectMagic || made->numParams < type.numParameters || made->numInputs < 1 ||
                 made->numOutputs < 1 || !made->processReplacing)) {
        made->dispatcher(made, effClose, 0, 0, nullptr, 0.0f);
        return nullptr;
    }
    return made;
}

Lv2EffectInstance::~Lv2EffectInstance()
{
    if (!effect)
        return;
    if (active_)
        deactivate();
    dispatch(effClose);   // the effect deletes itself
}

void Lv2EffectInstance::connect(uint32_t port, void* data)
{
    const int32_t n = type_.numParameters;
    if (port <= lv2ports::audioOutRight)
        audio_[port] = static_cast<float*>(data);
    else if (port < lv2ports::latency(n))
        controls_[port - lv2ports::firstParameter] = static_cast<const float*>(data);
    else if (port == lv2ports::latency(n))
        latency_ = static_cast<float*>(data);
    else if (port == lv2ports::time(n))
        timeEvents_ = data;
    else if (port == lv2ports::enabled(n))
        enabled_ = static_cast<const float*>(data);
}

void Lv2EffectInstance::activate()
{
    if (active_)
        return;
    applyChannelLayout();
    dispatch(effMainsChanged, 0, 1);
    dispatch(effStartProcess);
    active_ = true;
}

void Lv2EffectInstance::deactivate()
{
    if (!active_)
        return;
    dispatch(effStopProcess);
    dispatch(effMainsChanged, 0, 0);
    active_ = false;
}

// Mono input when the right input is not connected, mono output likewise: the effect's
// own channel rules then apply as for a VST host with that speaker arrangement.
void Lv2EffectInstance::applyChannelLayout()
{
    const int layout = (audio_[lv2ports::audioInRight] ? 1 : 0) | (audio_[lv2ports::audioOutRight] ? 2 : 0);
    if (layout == layout_)
        return;
    VstSpeakerArrangement in{}, out{};
    in.type = (layout & 1) ? kSpeakerArrStereo : kSpeakerArrMono;
    in.numChannels = (layout & 1) ? 2 : 1;
    out.type = (layout & 2) ? kSpeakerArrStereo : kSpeakerArrMono;
    out.numChannels = (layout & 2) ? 2 : 1;
    dispatch(effSetSpeakerArrangement, 0, reinterpret_cast<VstIntPtr>(&in), &out);
    layout_ = layout;
}

// ---------------------------------------------------------------- audio

void Lv2EffectInstance::run(uint32_t frames)
{
    if (!effect)
        return;
    inRun_.store(true, std::memory_order_relaxed);
    readTime();
    sendControls();

    float* inL = audio_[lv2ports::audioInLeft];
    float* outL = audio_[lv2ports::audioOutLeft];
    if (inL && outL && frames > 0) {
        // A host that connects or disconnects the right channels between runs (a rare
        // event) gets the layout changed here rather than a null channel read.
        applyChannelLayout();
        float* inR = audio_[lv2ports::audioInRight];
        float* outR = audio_[lv2ports::audioOutRight];
        for (uint32_t done = 0; done < frames;) {
            const uint32_t chunk = std::min<uint32_t>(frames - done, static_cast<uint32_t>(blockSize_));
            float* inputs[2] = {inL + done, inR ? inR + done : nullptr};
            float* outputs[2] = {outL + done, outR ? outR + done : nullptr};
            effect->processReplacing(effect, inputs, outputs, static_cast<VstInt32>(chunk));
            done += chunk;
        }
    }
    if (latency_)
        *latency_ = static_cast<float>(type_.currentLatency ? type_.currentLatency(effect) : effect->initialDelay);
    inRun_.store(false, std::memory_order_relaxed);
}

// The tempo of the last time:Position in this run that has one; it holds until another
// arrives, as a host's transport tempo does.
void Lv2EffectInstance::readTime()
{
    const auto* sequence = static_cast<const LV2_Atom_Sequence*>(timeEvents_);
    if (!sequence || !timePosition_ || sequence->atom.size < sizeof(LV2_Atom_Sequence_Body))
        return;
    LV2_ATOM_SEQUENCE_FOREACH(sequence, event)
    {
        const LV2_Atom* body = &event->body;
        if ((body->type != atomObject_ && body->type != atomBlank_) || body->size < sizeof(LV2_Atom_Object_Body))
            continue;
        const auto* object = reinterpret_cast<const LV2_Atom_Object*>(body);
        if (object->body.otype != timePosition_)
            continue;
        const LV2_Atom* bpm = nullptr;
        lv2_atom_object_get(object, timeBpm_, &bpm, 0);
        if (!bpm)
            continue;
        double value = NAN;
        if (bpm->type == atomFloat_ && bpm->size >= sizeof(float))
            value = reinterpret_cast<const LV2_Atom_Float*>(bpm)->body;
        else if (bpm->type == atomDouble_ && bpm->size >= sizeof(double))
            value = reinterpret_cast<const LV2_Atom_Double*>(bpm)->body;
        else if (bpm->type == atomInt_ && bpm->size >= sizeof(int32_t))
            value = reinterpret_cast<const LV2_Atom_Int*>(bpm)->body;
        else if (bpm->type == atomLong_ && bpm->size >= sizeof(int64_t))
            value = static_cast<double>(reinterpret_cast<const LV2_Atom_Long*>(bpm)->body);
        // The effect judges the value (it treats a tempo that is no positive number as
        // none); only a missing number is dropped here.
        if (!std::isnan(value))
            tempo_ = value;
    }
}

// Each control whose value changed since it was last handed over goes to the effect as
// the shortest text that reads back as the same float ("7", "1.4", "-0.5"), the way a
// VST host hands over a typed number. NaN names no value and is not sent.
void Lv2EffectInstance::sendControls()
{
    const bool hostBypass = enabled_ && !std::isnan(*enabled_) && *enabled_ <= 0.0f;
    for (int32_t i = 0; i < type_.numParameters; ++i) {
        if (!controls_[i])
            continue;
        float v = *controls_[i];
        if (i == type_.bypassParameter && hostBypass)
            v = 1.0f;
        if (std::isnan(v) || (sentOnce_[i] && std::memcmp(&v, &sent_[i], sizeof v) == 0))
            continue;
        char text[48];
        const auto written = std::to_chars(text, text + sizeof text - 1, v);
        *written.ptr = '\0';
        dispatch(effString2Parameter, i, 0, text);
        sent_[i] = v;
        sentOnce_[i] = true;
    }
}

// ---------------------------------------------------------------- the effect's host

VstIntPtr Lv2EffectInstance::dispatch(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt)
{
    return effect->dispatcher(effect, opcode, index, value, ptr, opt);
}

VstIntPtr VSTCALLBACK Lv2EffectInstance::hostCallback(AEffect* effect, VstInt32 opcode, VstInt32 index,
                                                      VstIntPtr value, void* ptr, float /*opt*/)
{
    Lv2EffectInstance* self = effect && effect->user ? static_cast<Lv2EffectInstance*>(effect->user) : constructing;
    if (opcode == audioMasterVersion)
        return hostVstVersion;
    if (!self)
        return 0;
    return self->answer(opcode, index, value, ptr);
}

VstIntPtr Lv2EffectInstance::answer(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr)
{
    switch (opcode) {
    case audioMasterGetTime:
        // Called from processReplacing, i.e. inside run on the audio thread. Before any
        // tempo arrived, no time information, as from a VST host without a transport.
        if (tempo_ == 0.0)
            return 0;
        timeInfo_.tempo = tempo_;
        timeInfo_.flags = kVstTempoValid;
        return reinterpret_cast<VstIntPtr>(&timeInfo_);
    case audioMasterGetSampleRate:
        return static_cast<VstIntPtr>(rate_);
    case audioMasterGetBlockSize:
        return blockSize_;
    case audioMasterPinConnected: {
        // 0 means connected; value 0 asks about input pin index, otherwise output pin index.
        if (index < 0 || index > 1)
            return 1;
        const uint32_t port = (value == 0 ? lv2ports::audioInLeft : lv2ports::audioOutLeft) + static_cast<uint32_t>(index);
        return audio_[port] ? 0 : 1;
    }
    case audioMasterGetCurrentProcessLevel:
        return inRun_.load(std::memory_order_relaxed) ? processLevelRealtime : processLevelUser;
    case audioMasterCanDo:
        return ptr && std::strcmp(static_cast<const char*>(ptr), "sendVstTimeInfo") == 0 ? 1 : 0;
    case audioMasterGetVendorString:
        copyText(ptr, "Halvard", kVstMaxVendorStrLen);
        return 1;
    case audioMasterGetProductString:
        copyText(ptr, "LV2 wrapper", kVstMaxProductStrLen);
        return 1;
    case audioMasterIOChanged:
        // The latency output is refreshed from initialDelay after every run.
        return 1;
    default:
        // Automation and edit gestures: on the DSP side the ports are the parameters, so
        // the effect's reports of them are not wanted.
        return 0;
    }
}

// ---------------------------------------------------------------- descriptor

namespace {

const Lv2EffectType* typeOf(const LV2_Descriptor* d)
{
    return reinterpret_cast<const Lv2EffectInstance::Descriptor*>(d)->type;
}

LV2_Handle instantiate(const LV2_Descriptor* d, double rate, const char* /*bundle*/, const LV2_Feature* const* features)
{
    try {
        auto* instance = new (std::nothrow) Lv2EffectInstance(*typeOf(d), rate, features);
        if (instance && !instance->effect) {
            delete instance;
            return nullptr;
        }
        return instance;
    } catch (...) {
        return nullptr;
    }
}

void connectPort(LV2_Handle h, uint32_t port, void* data)
{
    static_cast<Lv2EffectInstance*>(h)->connect(port, data);
}

void activatePlugin(LV2_Handle h)
{
    try {
        static_cast<Lv2EffectInstance*>(h)->activate();
    } catch (...) {
    }
}

void runPlugin(LV2_Handle h, uint32_t frames)
{
    try {
        static_cast<Lv2EffectInstance*>(h)->run(frames);
    } catch (...) {
    }
}

void deactivatePlugin(LV2_Handle h)
{
    try {
        static_cast<Lv2EffectInstance*>(h)->deactivate();
    } catch (...) {
    }
}

void cleanup(LV2_Handle h)
{
    try {
        delete static_cast<Lv2EffectInstance*>(h);
    } catch (...) {
    }
}

const void* extensionData(const char*)
{
    return nullptr;
}

}  // namespace

Lv2EffectInstance::Descriptor Lv2EffectInstance::makeDescriptor(const Lv2EffectType* type)
{
    Descriptor d{};
    d.lv2.URI = type->uri;
    d.lv2.instantiate = instantiate;
    d.lv2.connect_port = connectPort;
    d.lv2.activate = activatePlugin;
    d.lv2.run = runPlugin;
    d.lv2.deactivate = deactivatePlugin;
    d.lv2.cleanup = cleanup;
    d.lv2.extension_data = extensionData;
    d.type = type;
    return d;
}
