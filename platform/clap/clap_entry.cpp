// The CLAP module's entry: the exported clap_entry, its plug-in factory and the one
// descriptor, TractMorph. The factory makes a ClapPlugin (platform/clap/clap_plugin.h)
// for each instance the host asks for.

#include <atomic>
#include <cstring>
#include <new>

#include "platform/clap/clap_abi.h"
#include "platform/clap/clap_plugin.h"

#ifndef TM_CLAP_VERSION
#error "TM_CLAP_VERSION (the build's version text) must be defined"
#endif

#if defined(_WIN32)
#define TM_CLAP_EXPORT __declspec(dllexport)
#else
#define TM_CLAP_EXPORT __attribute__((visibility("default")))
#endif

namespace {

// The id is fixed forever: hosts store it in their projects.
constexpr const char* kPluginId = "halvard.tractmorph";

const char* const kFeatures[] = {"audio-effect", "pitch-shifter", "stereo", "mono", nullptr};

const clap::PluginDescriptor kDescriptor{
    clap::kVersion,
    kPluginId,
    "TractMorph",
    "Halvard",
    "",   // url
    "",   // manual url
    "",   // support url
    TM_CLAP_VERSION,
    "Real-time voice transformer: throat length and width, pitch shift, mutation and reversed segments",
    kFeatures,
};

// Main thread. init may be called again before deinit; each init counts.
std::atomic<int> initCount{0};

bool TM_CLAP_CALL entryInit(const char* /*pluginPath*/)
{
    initCount.fetch_add(1);
    return true;
}

void TM_CLAP_CALL entryDeinit()
{
    int count = initCount.load();
    while (count > 0 && !initCount.compare_exchange_weak(count, count - 1)) {
    }
}

uint32_t TM_CLAP_CALL factoryCount(const clap::PluginFactory*)
{
    return 1;
}

const clap::PluginDescriptor* TM_CLAP_CALL factoryDescriptor(const clap::PluginFactory*, uint32_t index)
{
    return index == 0 ? &kDescriptor : nullptr;
}

// Main thread.
const clap::Plugin* TM_CLAP_CALL factoryCreate(const clap::PluginFactory*, const clap::Host* host, const char* id)
{
    if (!host || !id || std::strcmp(id, kPluginId) != 0 || !clap::versionIsCompatible(host->clap_version) ||
        initCount.load() <= 0)
        return nullptr;
    try {
        return (new ClapPlugin(host, &kDescriptor))->plugin();
    } catch (...) {
        return nullptr;
    }
}

const clap::PluginFactory kFactory{factoryCount, factoryDescriptor, factoryCreate};

// Any thread.
const void* TM_CLAP_CALL entryFactory(const char* id)
{
    return id && std::strcmp(id, clap::kPluginFactoryId) == 0 ? &kFactory : nullptr;
}

}  // namespace

extern "C" TM_CLAP_EXPORT const clap::PluginEntry clap_entry;
const clap::PluginEntry clap_entry{clap::kVersion, entryInit, entryDeinit, entryFactory};
