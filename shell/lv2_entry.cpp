// The LV2 module's entry point: hands the LV2 host the descriptor of TractMorph, whose
// instances are the same app_effect the VST module makes, driven through the LV2
// wrapper in platform/lv2. Threads: the host's control thread.

#include <lv2/core/lv2.h>

#include "platform/lv2/lv2_effect.h"
#include "shell/app_effect.h"
#include "shell/lv2_plugin.h"

namespace {

AEffect* createEffect(audioMasterCallback host)
{
    app_effect* effect = new app_effect(host);
    return effect->getAeffect();
}

const Lv2EffectType tractMorphType{kLv2PluginUri, kNumParameters, kBypass, createEffect};
const Lv2EffectInstance::Descriptor tractMorphDescriptor = Lv2EffectInstance::makeDescriptor(&tractMorphType);

}  // namespace

extern "C" __attribute__((visibility("default"))) const LV2_Descriptor* lv2_descriptor(uint32_t index)
{
    return index == 0 ? &tractMorphDescriptor.lv2 : nullptr;
}
