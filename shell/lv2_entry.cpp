// The LV2 DSP module's entry point: hands the LV2 host the descriptor of TractMorph,
// whose instances are the same app_effect the VST module makes, driven through the LV2
// wrapper in platform/lv2, and the meters the UI module reads through instance access.
// Threads: lv2_descriptor and instantiation on the host's control thread; the meters on
// its user-interface thread.

#include <cmath>
#include <cstring>

#include <lv2/core/lv2.h>

#include "platform/lv2/lv2_effect.h"
#include "shell/app_effect.h"
#include "shell/lv2_plugin.h"

namespace {

AEffect* createEffect(audioMasterCallback host)
{
    app_effect* effect = new app_effect(host);   // no editor: the UI module has it
    return effect->getAeffect();
}

// The effect of an instance handle: the wrapper keeps its AEffect first, and the
// AEffect's object is the app_effect this module made.
app_effect& effectOf(LV2_Handle instance)
{
    AEffect* e = static_cast<Lv2EffectInstance*>(instance)->effect;
    return *static_cast<app_effect*>(static_cast<AudioEffect*>(e->object));
}

const TractMorphLv2Meters meters{
    [](LV2_Handle instance) { return effectOf(instance).readOutputPeak(); },
    [](LV2_Handle instance, float* in, float* out, int count) { effectOf(instance).scopeSnapshot(in, out, count); },
    [](LV2_Handle instance) { return effectOf(instance).getHostTempo(); },
};

const void* extensionData(const char* uri)
{
    return uri && std::strcmp(uri, kLv2MetersUri) == 0 ? &meters : nullptr;
}

// The delay initialDelay reports once published, rounded alike; read in the same run
// that changed Shift Pitch (atomics only).
int32_t currentLatency(AEffect* e)
{
    return static_cast<int32_t>(std::lround(static_cast<app_effect*>(static_cast<AudioEffect*>(e->object))->outputLatency()));
}

const Lv2EffectType tractMorphType{kLv2PluginUri, kNumParameters, kBypass, createEffect, currentLatency};

Lv2EffectInstance::Descriptor makeDescriptor()
{
    Lv2EffectInstance::Descriptor d = Lv2EffectInstance::makeDescriptor(&tractMorphType);
    d.lv2.extension_data = extensionData;
    return d;
}

const Lv2EffectInstance::Descriptor tractMorphDescriptor = makeDescriptor();

}  // namespace

extern "C" __attribute__((visibility("default"))) const LV2_Descriptor* lv2_descriptor(uint32_t index)
{
    return index == 0 ? &tractMorphDescriptor.lv2 : nullptr;
}
