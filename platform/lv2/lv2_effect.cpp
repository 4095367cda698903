#include "platform/lv2/lv2_effect.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include <lv2/atom/atom.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/time/time.h>

namespace {

// Largest maxBlockLength taken from the host; a larger figure is no figure.
constexpr int32_t largestBlockOption = 1 << 20;

const void* feature(const LV2_Feature* const* features, const char* uri)
{
    for (const LV2_Feature* const* f = features; f && *f; ++f)
        if ((*f)->URI && std::strcmp((*f)->URI, uri) == 0)
            return (*f)->data;
    return nullptr;
}

}  // namespace

// ---------------------------------------------------------------- lifecycle

Lv2EffectInstance::Lv2EffectInstance(double sampleRate, const LV2_Feature* const* features) : rate(sampleRate)
{
    const auto* map = static_cast<const LV2_URID_Map*>(feature(features, LV2_URID__map));
    if (!map)
        return;
    atomObject = map->map(map->handle, LV2_ATOM__Object);
    atomBlank = map->map(map->handle, LV2_ATOM__Blank);
    atomFloat = map->map(map->handle, LV2_ATOM__Float);
    atomDouble = map->map(map->handle, LV2_ATOM__Double);
    atomInt = map->map(map->handle, LV2_ATOM__Int);
    atomLong = map->map(map->handle, LV2_ATOM__Long);
    timePosition = map->map(map->handle, LV2_TIME__Position);
    timeBpm = map->map(map->handle, LV2_TIME__beatsPerMinute);

    // The largest block the host will run, when it says: the core makes room for it, and
    // longer runs (a host that did not say) are cut into pieces of this size.
    const LV2_URID maxBlockKey = map->map(map->handle, LV2_BUF_SIZE__maxBlockLength);
    const auto* options = static_cast<const LV2_Options_Option*>(feature(features, LV2_OPTIONS__options));
    for (const LV2_Options_Option* o = options; o && o->key; ++o)
        if (o->key == maxBlockKey && o->type == atomInt && o->size == sizeof(int32_t) && o->value) {
            const int32_t frames = *static_cast<const int32_t*>(o->value);
            if (frames > 0 && frames <= largestBlockOption)
                maxBlock = frames;
        }
}

bool Lv2EffectInstance::prepare()
{
    // A rate outside the core's range, or no number, is refused here rather than run
    // unprocessed: the host then reports the instance as one it cannot make.
    return effect.prepare(rate, maxBlock);
}

void Lv2EffectInstance::connect(uint32_t port, void* data)
{
    if (port <= lv2ports::audioOutRight)
        audio[port] = static_cast<float*>(data);
    else if (port < lv2ports::latency(numParameters))
        controls[port - lv2ports::firstParameter] = static_cast<const float*>(data);
    else if (port == lv2ports::latency(numParameters))
        latencyPort = static_cast<float*>(data);
    else if (port == lv2ports::time(numParameters))
        timeEvents = data;
    else if (port == lv2ports::enabled(numParameters))
        enabledPort = static_cast<const float*>(data);
}

void Lv2EffectInstance::activate()
{
    if (active)
        return;
    applyChannelLayout();
    rightInputHeard = false;
    // The rate and block length stay; every buffer the audio thread uses is touched.
    effect.prepare(rate, maxBlock);
    active = true;
}

void Lv2EffectInstance::deactivate()
{
    active = false;
}

// Mono input when the right input is not connected, mono output likewise; a new layout
// starts the voice from a clear history.
void Lv2EffectInstance::applyChannelLayout()
{
    const int now = (audio[lv2ports::audioInRight] ? 1 : 0) | (audio[lv2ports::audioOutRight] ? 2 : 0);
    if (now == layout)
        return;
    effect.setChannels(ChannelCounts{(now & 1) ? 2 : 1, (now & 2) ? 2 : 1});
    effect.reset();
    layout = now;
}

// ---------------------------------------------------------------- audio

void Lv2EffectInstance::run(uint32_t frames)
{
    readTime();
    sendControls();
    ProcessTransport transport;
    transport.tempo = hostTempo;

    float* outL = audio[lv2ports::audioOutLeft];
    float* outR = audio[lv2ports::audioOutRight];
    if ((outL || outR) && frames > 0) {
        // A host that connects or disconnects the right channels between runs (a rare
        // event) gets the layout changed here rather than a null channel read.
        applyChannelLayout();
        const float* inL = audio[lv2ports::audioInLeft];
        const float* inR = audio[lv2ports::audioInRight];
        // Where the right input is first heard in this run, if it is: the frames before it
        // are the mono voice, the frames from it on stereo.
        uint32_t stereoFrom = inR && rightInputHeard ? 0 : frames;
        if (inR && !rightInputHeard) {
            stereoFrom = static_cast<uint32_t>(
                std::find_if(inR, inR + frames, [](float x) { return x != 0.0f; }) - inR);
            rightInputHeard = stereoFrom < frames;
        }
        // An unconnected left input reads as silence, so the outputs are still written.
        for (uint32_t done = 0; done < frames;) {
            const uint32_t end = std::min({frames, done + static_cast<uint32_t>(maxBlock),
                                           done < stereoFrom ? stereoFrom : frames});
            const ChannelCounts channels{done >= stereoFrom ? 2 : 1, outR ? 2 : 1};
            const float* inputs[2] = {inL ? inL + done : nullptr, inR ? inR + done : nullptr};
            float* outputs[2] = {outL ? outL + done : nullptr, outR ? outR + done : nullptr};
            effect.process(inputs, outputs, channels, static_cast<int32_t>(end - done), transport);
            done = end;
        }
    } else {
        effect.process(nullptr, nullptr, ChannelCounts{}, 0, transport);   // the tempo still counts
    }
    if (latencyPort)
        *latencyPort = static_cast<float>(effect.latencySamples());
}

// The tempo of the last time:Position in this run that has one; it holds until another
// arrives, as a host's transport tempo does.
void Lv2EffectInstance::readTime()
{
    const auto* sequence = static_cast<const LV2_Atom_Sequence*>(timeEvents);
    if (!sequence || !timePosition || sequence->atom.size < sizeof(LV2_Atom_Sequence_Body))
        return;
    LV2_ATOM_SEQUENCE_FOREACH(sequence, event)
    {
        const LV2_Atom* body = &event->body;
        if ((body->type != atomObject && body->type != atomBlank) || body->size < sizeof(LV2_Atom_Object_Body))
            continue;
        const auto* object = reinterpret_cast<const LV2_Atom_Object*>(body);
        if (object->body.otype != timePosition)
            continue;
        const LV2_Atom* bpm = nullptr;
        lv2_atom_object_get(object, timeBpm, &bpm, 0);
        if (!bpm)
            continue;
        double value = NAN;
        if (bpm->type == atomFloat && bpm->size >= sizeof(float))
            value = reinterpret_cast<const LV2_Atom_Float*>(bpm)->body;
        else if (bpm->type == atomDouble && bpm->size >= sizeof(double))
            value = reinterpret_cast<const LV2_Atom_Double*>(bpm)->body;
        else if (bpm->type == atomInt && bpm->size >= sizeof(int32_t))
            value = reinterpret_cast<const LV2_Atom_Int*>(bpm)->body;
        else if (bpm->type == atomLong && bpm->size >= sizeof(int64_t))
            value = static_cast<double>(reinterpret_cast<const LV2_Atom_Long*>(bpm)->body);
        // The core judges the value (it treats a tempo that is no positive number as
        // none); only a missing number is dropped here.
        if (!std::isnan(value))
            hostTempo = value;
    }
}

// Each control whose value changed since it was last handed over goes to the core as
// the parameter's plain value (the core clamps it and puts a stepped value on its step
// as a typed number lands). NaN names no value and is not sent. While the host's
// "enabled" is 0 the effect's Bypass is on, whatever its port says.
void Lv2EffectInstance::sendControls()
{
    const bool hostBypass = enabledPort && !std::isnan(*enabledPort) && *enabledPort <= 0.0f;
    for (int32_t i = 0; i < numParameters; ++i) {
        if (!controls[i])
            continue;
        float v = *controls[i];
        if (i == kBypass && hostBypass)
            v = 1.0f;
        if (std::isnan(v) || (sentOnce[i] && std::memcmp(&v, &sent[i], sizeof v) == 0))
            continue;
        effect.setParameter(i, v);
        sent[i] = v;
        sentOnce[i] = true;
    }
}

// ---------------------------------------------------------------- descriptor

namespace {

LV2_Handle instantiate(const LV2_Descriptor*, double rate, const char* /*bundle*/, const LV2_Feature* const* features)
{
    try {
        auto* instance = new (std::nothrow) Lv2EffectInstance(rate, features);
        if (instance && !instance->prepare()) {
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

}  // namespace

LV2_Descriptor Lv2EffectInstance::makeDescriptor(const char* uri, const void* (*extensionData)(const char* uri))
{
    LV2_Descriptor d{};
    d.URI = uri;
    d.instantiate = instantiate;
    d.connect_port = connectPort;
    d.activate = activatePlugin;
    d.run = runPlugin;
    d.deactivate = deactivatePlugin;
    d.cleanup = cleanup;
    d.extension_data = extensionData;
    return d;
}
