// The LV2 DSP module's entry point: hands the LV2 host the descriptor of TractMorph,
// whose instances run the effect's core behind the LV2 wrapper in platform/lv2, and the
// effect access the UI module reads through instance access.
// Threads: lv2_descriptor and instantiation on the host's control thread; the effect
// access on its user-interface thread.

#include <cstring>

#include <lv2/core/lv2.h>

#include "platform/lv2/lv2_effect.h"
#include "shell/lv2_plugin.h"

namespace {

EffectCore& coreOf(LV2_Handle instance)
{
    return static_cast<Lv2EffectInstance*>(instance)->core();
}

const TractMorphLv2EffectAccess effectAccess{
    [](LV2_Handle instance) -> EffectLink* { return &coreOf(instance).editorLink(); },
    [](LV2_Handle instance) { return coreOf(instance).tempo(); },
};

const void* extensionData(const char* uri)
{
    return uri && std::strcmp(uri, kLv2EffectAccessUri) == 0 ? &effectAccess : nullptr;
}

const LV2_Descriptor tractMorphDescriptor = Lv2EffectInstance::makeDescriptor(kLv2PluginUri, extensionData);

}  // namespace

extern "C" __attribute__((visibility("default"))) const LV2_Descriptor* lv2_descriptor(uint32_t index)
{
    return index == 0 ? &tractMorphDescriptor : nullptr;
}
