// The VST 3 module's entry points: GetPluginFactory hands the host the factory of the one
// class, TractMorph (an audio effect, vendor Halvard), whose instances are Vst3Effect over
// the effect core; ModuleEntry / ModuleExit (Linux) and InitDll / ExitDll (Windows) only
// answer true, as the module needs no set-up beyond its static objects.
// Threads: the host's control thread.

#include "platform/vst3/tractmorph_vst3.h"
#include "platform/vst3/vst3_effect.h"
#include "platform/vst3/vst3_factory.h"

#if defined(_WIN32)
#define TM_VST3_EXPORT extern "C" __declspec(dllexport)
#else
#define TM_VST3_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

vst3::FUnknown* createEffect()
{
    try {
        vst3::Vst3Effect* effect = new vst3::Vst3Effect();
        return static_cast<vst3::IComponent*>(effect);
    } catch (...) {
        return nullptr;
    }
}

const vst3::ClassDescription classes[] = {
    {tractmorph_vst3::kEffectClassId, tractmorph_vst3::kCategory, tractmorph_vst3::kClassName,
     tractmorph_vst3::kSubCategories, tractmorph_vst3::kVersion, 0, createEffect},
};

const vst3::FactoryDescription factoryDescription{tractmorph_vst3::kVendor, tractmorph_vst3::kUrl,
                                                  tractmorph_vst3::kEmail, tractmorph_vst3::kSdkVersion, classes, 1};

vst3::PluginFactory& factory()
{
    static vst3::PluginFactory instance(factoryDescription);
    return instance;
}

}  // namespace

TM_VST3_EXPORT vst3::IPluginFactory* TM_VST3_CALL GetPluginFactory()
{
    return factory().handOut();
}

#if defined(_WIN32)
TM_VST3_EXPORT bool InitDll()
{
    return true;
}

TM_VST3_EXPORT bool ExitDll()
{
    return true;
}
#else
TM_VST3_EXPORT bool ModuleEntry(void* /*sharedLibraryHandle*/)
{
    return true;
}

TM_VST3_EXPORT bool ModuleExit()
{
    return true;
}
#endif
