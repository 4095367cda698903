/*
 * Answers a host's questions about the module's classes and makes their instances, all from the
 * constant description the factory was constructed with. A host reads the class descriptions by
 * index, takes a class id from one and passes it to createInstance, which searches the same table
 * by id. The description calls copy into structures the host owns, so the host has nothing to
 * free. The only state written here is the host context pointer.
 */
#include "platform/vst3/vst3_factory.h"

#include <cstring>

namespace vst3 {

tresult PluginFactory::queryInterface(const TUID iid, void** obj)
{
    return answerQuery(iid, obj,
                       {{IPluginFactory3::iid, this},
                        {IPluginFactory2::iid, this},
                        {IPluginFactory::iid, this},
                        {FUnknown::iid, this}});
}

const ClassDescription* PluginFactory::classAt(int32 index) const
{
    // Null for a negative index or one at or past classCount; with one class only index 0 passes.
    // The callers turn null into kInvalidArgument.
    return index >= 0 && index < description.classCount ? &description.classes[index] : nullptr;
}

tresult PluginFactory::getFactoryInfo(PFactoryInfo* info)
{
    if (!info)
        return kInvalidArgument;
    // Clearing first leaves no stale host bytes in what the copies below do not write.
    std::memset(info, 0, sizeof(*info));
    copyText(info->vendor, description.vendor);
    copyText(info->url, description.url);
    copyText(info->email, description.email);
    info->flags = PFactoryInfo::kUnicode;
    return kResultOk;
}

tresult PluginFactory::getClassInfo(int32 index, PClassInfo* info)
{
    const ClassDescription* c = classAt(index);
    if (!info)
        return kInvalidArgument;
    if (!c)
        return kInvalidArgument;
    std::memset(info, 0, sizeof(*info));
    std::memcpy(info->cid, c->cid.bytes, sizeof(info->cid));
    info->cardinality = PClassInfo::kManyInstances;
    copyText(info->category, c->category);
    copyText(info->name, c->name);
    return kResultOk;
}

namespace {

// The second and third class descriptions differ only in their text type (char8 or char16):
// one filling serves both.
template <typename Info>
void fillClassInfo(Info* info, const ClassDescription& c, const FactoryDescription& factory)
{
    std::memset(info, 0, sizeof(*info));
    std::memcpy(info->cid, c.cid.bytes, sizeof(info->cid));
    info->cardinality = PClassInfo::kManyInstances;
    copyText(info->category, c.category);
    copyText(info->name, c.name);
    info->classFlags = c.classFlags;
    copyText(info->subCategories, c.subCategories);
    // Vendor and SDK version come from the factory's description, so its classes all report the
    // same ones.
    copyText(info->vendor, factory.vendor);
    copyText(info->version, c.version);
    copyText(info->sdkVersion, factory.sdkVersion);
}

}  // namespace

tresult PluginFactory::getClassInfo2(int32 index, PClassInfo2* info)
{
    const ClassDescription* c = classAt(index);
    if (!info || !c)
        return kInvalidArgument;
    fillClassInfo(info, *c, description);
    return kResultOk;
}

tresult PluginFactory::getClassInfoUnicode(int32 index, PClassInfoW* info)
{
    const ClassDescription* c = classAt(index);
    if (!info || !c)
        return kInvalidArgument;
    fillClassInfo(info, *c, description);
    return kResultOk;
}

tresult PluginFactory::createInstance(FIDString cid, FIDString iid, void** obj)
{
    if (!obj)
        return kInvalidArgument;
    *obj = nullptr;
    if (!cid || !iid)
        return kInvalidArgument;
    for (int32 i = 0; i < description.classCount; ++i) {
        const ClassDescription& c = description.classes[i];
        if (!c.cid.matches(cid))
            continue;
        // A missing create function and a failed creation look alike to the host: both give
        // kOutOfMemory.
        FUnknown* object = c.create ? c.create() : nullptr;
        if (!object)
            return kOutOfMemory;
        // The caller's reference comes from the query; the creation's one goes.
        const tresult result = object->queryInterface(iid, obj);
        // If the query failed, this drops the last reference of the new object; if it succeeded,
        // the caller's reference remains.
        object->release();
        return result;
    }
    return kNoInterface;
}

tresult PluginFactory::setHostContext(FUnknown* hostContext)
{
    // Stores the bare pointer without addRef; a later call replaces it, also with null.
    context.store(hostContext);
    return kResultOk;
}

}  // namespace vst3
