#pragma once

// A small in-process LV2 host for tests: loads a plug-in module as an LV2 host does
// (dlopen, lv2_descriptor), maps URIs, offers the block-length option, forges
// time:Position events into the atom port, and runs blocks.

#include <dlfcn.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/time/time.h>
#include <lv2/urid/urid.h>

#include "editor/effect_link.h"
#include "shell/lv2_plugin.h"

class Lv2Module {
public:
    // RTLD_NOW resolves the module's symbols at load time, so an unresolved one gives a null
    // handle here instead of a failure in the middle of a test.
    explicit Lv2Module(const char* path) : handle(dlopen(path, RTLD_NOW | RTLD_LOCAL))
    {
        if (!handle)
            return;
        auto entry = reinterpret_cast<const LV2_Descriptor* (*)(uint32_t)>(dlsym(handle, "lv2_descriptor"));
        if (entry)
            descriptor = entry(0);
    }
    // Unloading leaves descriptor dangling, because it points into the module.
    ~Lv2Module()
    {
        if (handle)
            dlclose(handle);
    }
    Lv2Module(const Lv2Module&) = delete;
    Lv2Module& operator=(const Lv2Module&) = delete;

    void* handle = nullptr;
    const LV2_Descriptor* descriptor = nullptr;
};

class UridMap {
public:
    UridMap()
    {
        // The C callback gets back only this pointer, so the map has to stay at the same address
        // for as long as a plug-in or forge uses the feature.
        feature.handle = this;
        feature.map = [](LV2_URID_Map_Handle h, const char* uri) { return static_cast<UridMap*>(h)->map(uri); };
    }
    // URIDs are the position in uris plus one, because LV2 reserves 0 for "no URID". The first URI
    // gets 1, the second 2, and a repeated URI gets its earlier number.
    LV2_URID map(const char* uri)
    {
        for (size_t i = 0; i < uris.size(); ++i)
            if (uris[i] == uri)
                return static_cast<LV2_URID>(i + 1);
        uris.emplace_back(uri);
        return static_cast<LV2_URID>(uris.size());
    }
    LV2_URID_Map feature{};

private:
    std::vector<std::string> uris;
};

// The port layout of the TractMorph bundle.
namespace tmports {
constexpr uint32_t inLeft = 0, inRight = 1, outLeft = 2, outRight = 3, firstControl = 4;
constexpr int numParameters = 12;
// With 4 audio ports and 12 controls these come to 16, 17 and 18.
constexpr uint32_t latency = firstControl + numParameters, time = latency + 1, enabled = latency + 2;
// The plug-in's defaults in natural units, as its Turtle gives them.
constexpr float defaults[numParameters] = {0, 1, 1, 1, 0, 0, 0, 100, 10, 0, 0, 2};
}  // namespace tmports

class Lv2TestInstance {
public:
    // maxBlock 0: the host offers no options.
    Lv2TestInstance(const LV2_Descriptor* d, double rate, int32_t maxBlock, bool withMap = true) : descriptor(d)
    {
        blockOption = maxBlock;
        blockKey = map.map(LV2_BUF_SIZE__maxBlockLength);
        options[0] = {LV2_OPTIONS_INSTANCE, 0, blockKey, sizeof(int32_t), map.map(LV2_ATOM__Int), &blockOption};
        options[1] = {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr};
        mapFeature = {LV2_URID__map, &map.feature};
        optionsFeature = {LV2_OPTIONS__options, options};
        int n = 0;
        if (withMap)
            features[n++] = &mapFeature;
        if (maxBlock > 0)
            features[n++] = &optionsFeature;
        features[n] = nullptr;
        lv2_atom_forge_init(&forge, &map.feature);
        for (int i = 0; i < tmports::numParameters; ++i)
            controls[i] = tmports::defaults[i];
        handle = d ? d->instantiate(d, rate, "/nonexistent/", features) : nullptr;
        if (!handle)
            return;
        for (int i = 0; i < tmports::numParameters; ++i)
            d->connect_port(handle, tmports::firstControl + static_cast<uint32_t>(i), &controls[i]);
        d->connect_port(handle, tmports::latency, &latency);
        d->connect_port(handle, tmports::time, timeBuffer);
        d->connect_port(handle, tmports::enabled, &enabled);
        clearEvents();
    }
    ~Lv2TestInstance()
    {
        if (handle) {
            if (active)
                descriptor->deactivate(handle);
            descriptor->cleanup(handle);
        }
    }
    Lv2TestInstance(const Lv2TestInstance&) = delete;
    Lv2TestInstance& operator=(const Lv2TestInstance&) = delete;

    // Audio ports; null leaves a port unconnected.
    void connectAudio(float* inL, float* inR, float* outL, float* outR)
    {
        descriptor->connect_port(handle, tmports::inLeft, inL);
        descriptor->connect_port(handle, tmports::inRight, inR);
        descriptor->connect_port(handle, tmports::outLeft, outL);
        descriptor->connect_port(handle, tmports::outRight, outR);
    }
    void activate()
    {
        descriptor->activate(handle);
        active = true;
    }
    // Queues a time:Position with beatsPerMinute for the next run.
    void sendTempo(float bpm)
    {
        lv2_atom_forge_set_buffer(&forge, reinterpret_cast<uint8_t*>(timeBuffer), sizeof timeBuffer);
        LV2_Atom_Forge_Frame sequenceFrame, objectFrame;
        lv2_atom_forge_sequence_head(&forge, &sequenceFrame, 0);
        lv2_atom_forge_frame_time(&forge, 0);
        lv2_atom_forge_object(&forge, &objectFrame, 0, map.map(LV2_TIME__Position));
        lv2_atom_forge_key(&forge, map.map(LV2_TIME__speed));
        lv2_atom_forge_float(&forge, 1.0f);
        lv2_atom_forge_key(&forge, map.map(LV2_TIME__beatsPerMinute));
        lv2_atom_forge_float(&forge, bpm);
        lv2_atom_forge_pop(&forge, &objectFrame);
        lv2_atom_forge_pop(&forge, &sequenceFrame);
    }
    void run(uint32_t frames)
    {
        descriptor->run(handle, frames);
        clearEvents();
    }
    // The effect's editor link behind the instance, as the UI finds it through instance
    // and data access; null when the module offers none.
    EffectLink* link() const
    {
        const auto* access = descriptor->extension_data
                                 ? static_cast<const TractMorphLv2EffectAccess*>(descriptor->extension_data(kLv2EffectAccessUri))
                                 : nullptr;
        return access ? access->editorLink(handle) : nullptr;
    }
    // The display text of parameter index as the effect shows it, without the padding.
    std::string display(int index) const
    {
        char text[256] = {};
        if (EffectLink* l = link())
            l->getParameterDisplay(index, text, sizeof text);
        std::string s(text);
        while (!s.empty() && s.front() == ' ')
            s.erase(s.begin());
        while (!s.empty() && s.back() == ' ')
            s.pop_back();
        return s;
    }

    const LV2_Descriptor* descriptor;
    LV2_Handle handle = nullptr;
    float controls[tmports::numParameters];
    // Starts negative, so that a value of zero or more shows the plug-in has written the port.
    float latency = -1.0f;
    float enabled = 1.0f;

private:
    // An empty sequence, as a host leaves the port between events.
    void clearEvents()
    {
        auto* sequence = reinterpret_cast<LV2_Atom_Sequence*>(timeBuffer);
        sequence->atom.type = map.map(LV2_ATOM__Sequence);
        // An atom's size leaves out its own header, so an empty sequence still counts its unit and
        // pad fields.
        sequence->atom.size = sizeof(LV2_Atom_Sequence_Body);
        sequence->body.unit = 0;
        sequence->body.pad = 0;
    }

    UridMap map;
    LV2_URID blockKey = 0;
    int32_t blockOption = 0;   // the maxBlockLength the host offers
    LV2_Options_Option options[2];
    LV2_Feature mapFeature{}, optionsFeature{};
    const LV2_Feature* features[3] = {};
    LV2_Atom_Forge forge{};
    // Atoms are aligned to 64 bits; the 64 words give the forge 512 bytes.
    alignas(8) uint64_t timeBuffer[64] = {};
    bool active = false;
};
