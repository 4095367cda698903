#pragma once

// Reference counting and interface queries for our objects. An object that implements
// several interfaces derives from each (every base keeps its own table pointer) and
// answers queryInterface with the base sub-object of the identifier asked for, always
// the same one for FUnknown (the object's identity).
//
// Threads: any; the count is atomic.

#include <atomic>
#include <initializer_list>

#include "platform/vst3/vst3_base.h"

namespace vst3 {

// The count of an object created with one reference (the creator's).
class RefCount {
public:
    uint32 add() { return count.fetch_add(1, std::memory_order_relaxed) + 1; }
    // The count after the release; 0 means the caller deletes the object.
    uint32 drop() { return count.fetch_sub(1, std::memory_order_acq_rel) - 1; }
    uint32 current() const { return count.load(std::memory_order_relaxed); }

private:
    std::atomic<uint32> count{1};
};

// One interface an object offers: its identifier and the object as that interface.
struct Offer {
    const Uid& iid;
    FUnknown* as;
};

// queryInterface's work: the offer whose identifier iid names gets one more reference
// (through itself) and goes to *obj; otherwise *obj is null and the answer kNoInterface.
// A null obj is an invalid argument.
inline tresult answerQuery(const TUID iid, void** obj, std::initializer_list<Offer> offers)
{
    if (!obj)
        return kInvalidArgument;
    *obj = nullptr;
    if (!iid)
        return kInvalidArgument;
    for (const Offer& offer : offers) {
        if (offer.iid.matches(iid)) {
            offer.as->addRef();
            *obj = offer.as;
            return kResultOk;
        }
    }
    return kNoInterface;
}

}  // namespace vst3
