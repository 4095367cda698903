#pragma once

// The module's plug-in factory: one object per module, handed out by GetPluginFactory,
// describing the module's classes (IPluginFactory, 2 and 3) and creating their instances.
// It knows nothing of what it creates but a function that makes an object with one
// reference.
//
// Threads: any thread the host calls from; the descriptions are constant and the host
// context is an atomic pointer.

#include <atomic>

#include "platform/vst3/vst3_base.h"
#include "platform/vst3/vst3_unknown.h"

namespace vst3 {

struct ClassDescription {
    Uid cid;
    const char* category;        // "Audio Module Class"
    const char* name;
    const char* subCategories;   // "Fx|Pitch Shift"
    const char* version;         // "1.0.0"
    uint32 classFlags;
    // A new object with one reference (the caller's), or null; throws nothing.
    FUnknown* (*create)();
};

struct FactoryDescription {
    const char* vendor;
    const char* url;
    const char* email;
    const char* sdkVersion;      // the interface version we answer, "VST 3.7.x"
    const ClassDescription* classes;
    int32 classCount;
};

class PluginFactory final : public IPluginFactory3 {
public:
    explicit PluginFactory(const FactoryDescription& description) : description(description) {}
    virtual ~PluginFactory() = default;

    tresult TM_VST3_CALL queryInterface(const TUID iid, void** obj) override;
    // The factory is a static object of the module: the count is kept for the host's
    // sake (and the tests), and no release deletes it.
    uint32 TM_VST3_CALL addRef() override { return refs.add(); }
    uint32 TM_VST3_CALL release() override { return refs.drop(); }

    tresult TM_VST3_CALL getFactoryInfo(PFactoryInfo* info) override;
    int32 TM_VST3_CALL countClasses() override { return description.classCount; }
    tresult TM_VST3_CALL getClassInfo(int32 index, PClassInfo* info) override;
    tresult TM_VST3_CALL createInstance(FIDString cid, FIDString iid, void** obj) override;
    tresult TM_VST3_CALL getClassInfo2(int32 index, PClassInfo2* info) override;
    tresult TM_VST3_CALL getClassInfoUnicode(int32 index, PClassInfoW* info) override;
    tresult TM_VST3_CALL setHostContext(FUnknown* context) override;

    // GetPluginFactory's work: one more reference for the caller, and the factory.
    IPluginFactory* handOut()
    {
        refs.add();
        return this;
    }
    // References held by hosts (the module's own one excluded).
    uint32 hostReferences() const { return refs.current() - 1; }
    FUnknown* hostContext() const { return context.load(); }

private:
    const ClassDescription* classAt(int32 index) const;

    const FactoryDescription& description;
    RefCount refs;   // starts at 1: the module's own reference
    std::atomic<FUnknown*> context{nullptr};
};

}  // namespace vst3
