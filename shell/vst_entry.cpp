// The module's entry point: the host calls VSTPluginMain (or, older hosts, main) once
// per instance with its callback and receives the instance's descriptor, or null. The
// effect gets the editor through the factory of shell/plugin_editor.h.
// Threads: the host's control thread.


#include "dsp/downsample_dsp.h"
#include "platform/vst/aeffect.h"
#include "shell/app_effect.h"
#include "shell/plugin_editor.h"

#if defined(_WIN32)
#define TM_EXPORT extern "C" __declspec(dllexport)
#else
#define TM_EXPORT extern "C" __attribute__((visibility("default")))
#endif

TM_EXPORT AEffect* VSTCALLBACK VSTPluginMain(audioMasterCallback audioMaster)
{
    if (!audioMaster)
        return nullptr;
    try {
        // A host that does not answer the version request gets no instance.
        if (audioMaster(nullptr, audioMasterVersion, 0, 0, nullptr, 0.0f) == 0)
            return nullptr;
        app_effect* effect = new app_effect(audioMaster, &createPluginEditor);
        return effect->getAeffect();
    } catch (...) {
        // Out of memory, or a part that could not be built: no instance.
        return nullptr;
    }
}

#if defined(__ELF__)
// "main" under the old entry name. C++ does not allow a function called main that
// returns a pointer, so the alias is a differently named function whose assembler
// symbol is "main". (The Windows DLL gets its alias from the module definition file.)
TM_EXPORT AEffect* vstMainAlias(audioMasterCallback audioMaster) __asm__("main");
TM_EXPORT AEffect* vstMainAlias(audioMasterCallback audioMaster)
{
    return VSTPluginMain(audioMaster);
}
#endif

// DownsampleWorkaround lives in the DSP library; this reference makes the linker keep
// it in the module so that it can be exported.
__attribute__((used)) static void (*const keepDownsampleWorkaround)() = DownsampleWorkaround;
