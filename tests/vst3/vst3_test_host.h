/*
 * Plays the host side of a VST 3 session, so that a test can drive an effect and then inspect what
 * it did. Module resolves the factory, and query fetches further interfaces from the objects
 * obtained through it. The test fills stream bytes and queue points directly, hands the objects
 * over through their interfaces, and reads the results back from the same public members, or from
 * taken() for handler calls. ComponentHandler alone guards its data with a mutex; the streams,
 * queues and run loop lists expect one thread at a time. PlugFrame owns a RunLoop, in which
 * nothing fires until the test calls runOnce or one of its two halves.
 */
#pragma once

// A VST 3 host of our own for the tests: loads a bundle's module through its entry
// points, and gives the effect what a host gives it (streams, parameter change queues, a
// component handler that records what it is told and on which thread, a frame whose run
// loop the test drives by hand). Built for Linux and for Windows (run under Wine).
// The host's objects live on the test's stack: their reference counts are kept (and
// checked) but never delete them.

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <poll.h>
#endif

#include "platform/vst3/vst3_audio.h"
#include "platform/vst3/vst3_base.h"
#include "platform/vst3/vst3_gui.h"

namespace vst3test {

using namespace vst3;

// ---------------------------------------------------------------- module

class Module {
public:
    using FactoryEntry = IPluginFactory*(TM_VST3_CALL*)();
    using BoolEntry = bool (*)();
    using ModuleEntryProc = bool (*)(void*);

    // Failure is not thrown but left in the members: if the library does not load, loaded() is
    // false, and if an entry point is absent or refuses, entryPointsAnswered() is false. A test
    // should check both before it uses factory().
    explicit Module(const char* path)
    {
#if defined(_WIN32)
        handle = LoadLibraryA(path);
        if (!handle)
            return;
        // The detour through void* keeps compilers from warning about a cast between unrelated
        // function types.
        getFactory = reinterpret_cast<FactoryEntry>(reinterpret_cast<void*>(GetProcAddress(handle, "GetPluginFactory")));
        auto init = reinterpret_cast<BoolEntry>(reinterpret_cast<void*>(GetProcAddress(handle, "InitDll")));
        exitProc = reinterpret_cast<BoolEntry>(reinterpret_cast<void*>(GetProcAddress(handle, "ExitDll")));
        entered = init && init();
#else
        // RTLD_NOW resolves every function at load time, so an undefined symbol fails here rather
        // than in the middle of a test. RTLD_LOCAL keeps the module's symbols out of the lookup of
        // libraries loaded later.
        handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
        if (!handle)
            return;
        getFactory = reinterpret_cast<FactoryEntry>(dlsym(handle, "GetPluginFactory"));
        auto entry = reinterpret_cast<ModuleEntryProc>(dlsym(handle, "ModuleEntry"));
        exitProc = reinterpret_cast<BoolEntry>(dlsym(handle, "ModuleExit"));
        // ModuleEntry receives the handle from dlopen. A module without this entry counts as not
        // entered, just like one whose entry returns false.
        entered = entry && entry(handle);
#endif
    }
    ~Module()
    {
        // The exit entry is called only to balance an entry that succeeded; a module that refused
        // to start is not told to stop.
        if (entered && exitProc)
            exitProc();
        // The module stays mapped: static objects of other tests' instances may outlive us.
    }
    // A copy would hold the same handle and run the module's exit entry a second time.
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    bool loaded() const { return handle != nullptr; }
    bool entryPointsAnswered() const { return entered && exitProc && getFactory; }
    // Asks the module afresh on each call and passes its answer through unchanged. Null means that
    // the entry point was not found or that the module itself returned null.
    IPluginFactory* factory() const { return getFactory ? getFactory() : nullptr; }

private:
#if defined(_WIN32)
    HMODULE handle = nullptr;
#else
    void* handle = nullptr;
#endif
    FactoryEntry getFactory = nullptr;
    BoolEntry exitProc = nullptr;
    bool entered = false;
};

// Reference counting of the host's own objects: counted, never deleted.
class HostObject {
public:
    uint32 add() { return ++count; }
    uint32 drop() { return --count; }
    uint32 references() const { return count.load(); }

private:
    // Starts at 1 for the test that owns the object, so when the effect has given back everything
    // it took, references() reads 1 again. A higher value at the end points to a reference still
    // held.
    std::atomic<uint32> count{1};
};

// Supplies the three FUnknown methods for a host class with a single interface. The reference is
// counted before the pointer is handed out, so the caller owes one release. An unknown iid sets
// *obj to null, so a caller that ignores the result does not go on with a stale pointer. The macro
// also declares refs, which lands in the public part of each class here so that tests can read the
// count.
#define TM_HOST_UNKNOWN(Interface)                                                      \
    tresult TM_VST3_CALL queryInterface(const TUID iid, void** obj) override           \
    {                                                                                   \
        if (!obj)                                                                       \
            return kInvalidArgument;                                                    \
        if (Interface::iid.matches(iid) || FUnknown::iid.matches(iid)) {                \
            refs.add();                                                                 \
            *obj = static_cast<Interface*>(this);                                       \
            return kResultOk;                                                           \
        }                                                                               \
        *obj = nullptr;                                                                 \
        return kNoInterface;                                                            \
    }                                                                                   \
    uint32 TM_VST3_CALL addRef() override { return refs.add(); }                        \
    uint32 TM_VST3_CALL release() override { return refs.drop(); }                      \
    HostObject refs;

// ---------------------------------------------------------------- stream

class MemoryStream : public IBStream {
public:
    MemoryStream() = default;
    explicit MemoryStream(std::vector<uint8_t> bytes) : data(std::move(bytes)) {}
    virtual ~MemoryStream() = default;
    TM_HOST_UNKNOWN(IBStream)

    tresult TM_VST3_CALL read(void* buffer, int32 numBytes, int32* numBytesRead) override
    {
        // A null buffer is refused even for zero bytes, whereas write accepts null when there is
        // nothing to copy.
        if (numBytes < 0 || !buffer)
            return kInvalidArgument;
        // Relies on pos never exceeding data.size(); the subtraction is unsigned and would wrap.
        // seek and write keep this rule, but a test that shortens data directly must call rewind()
        // too.
        const size_t left = data.size() - pos;
        // A short read is a success, not an error. With 10 bytes stored and pos at 8, a request
        // for 4 copies 2, reports 2 and leaves pos at 10; the next read reports 0, still with
        // kResultOk. The effect has to look at the count to notice the end.
        const size_t n = std::min(left, static_cast<size_t>(numBytes));
        if (n)
            std::memcpy(buffer, data.data() + pos, n);
        pos += n;
        if (numBytesRead)
            *numBytesRead = static_cast<int32>(n);
        return kResultOk;
    }
    tresult TM_VST3_CALL write(void* buffer, int32 numBytes, int32* numBytesWritten) override
    {
        if (numBytes < 0 || (!buffer && numBytes))
            return kInvalidArgument;
        // Writing overwrites from pos and grows the data only by what sticks out past the end:
        // with 10 bytes and pos at 8, writing 4 replaces two bytes and extends the size to 12.
        if (data.size() < pos + static_cast<size_t>(numBytes))
            data.resize(pos + static_cast<size_t>(numBytes));
        if (numBytes)
            std::memcpy(data.data() + pos, buffer, static_cast<size_t>(numBytes));
        pos += static_cast<size_t>(numBytes);
        if (numBytesWritten)
            *numBytesWritten = numBytes;
        return kResultOk;
    }
    tresult TM_VST3_CALL seek(int64 to, int32 mode, int64* result) override
    {
        // Any mode other than set or current is measured from the end, so to is then zero or
        // negative for a valid target.
        int64 base = mode == kIBSeekSet ? 0 : (mode == kIBSeekCur ? static_cast<int64>(pos) : static_cast<int64>(data.size()));
        const int64 p = base + to;
        // The position just past the last byte is allowed, as it is where appending starts. Going
        // further is refused and leaves pos as it was, so a write can never leave a gap.
        if (p < 0 || p > static_cast<int64>(data.size()))
            return kInvalidArgument;
        pos = static_cast<size_t>(p);
        if (result)
            *result = p;
        return kResultOk;
    }
    tresult TM_VST3_CALL tell(int64* at) override
    {
        if (!at)
            return kInvalidArgument;
        *at = static_cast<int64>(pos);
        return kResultOk;
    }

    void rewind() { pos = 0; }
    std::vector<uint8_t> data;
    size_t pos = 0;
};

// ---------------------------------------------------------------- parameter changes

class ParamQueue : public IParamValueQueue {
public:
    explicit ParamQueue(ParamID id = 0) : id(id) {}
    virtual ~ParamQueue() = default;
    // Written out because HostObject holds an atomic and cannot be copied, while the vector in
    // ParamChanges must be able to relocate its queues. The copy takes the id and points but
    // starts with its own fresh count of 1.
    ParamQueue(const ParamQueue& other) : IParamValueQueue(), id(other.id), points(other.points) {}
    TM_HOST_UNKNOWN(IParamValueQueue)

    ParamID TM_VST3_CALL getParameterId() override { return id; }
    int32 TM_VST3_CALL getPointCount() override { return static_cast<int32>(points.size()); }
    tresult TM_VST3_CALL getPoint(int32 index, int32& sampleOffset, ParamValue& value) override
    {
        if (index < 0 || index >= getPointCount())
            return kInvalidArgument;
        sampleOffset = points[static_cast<size_t>(index)].offset;
        value = points[static_cast<size_t>(index)].value;
        return kResultOk;
    }
    tresult TM_VST3_CALL addPoint(int32 sampleOffset, ParamValue value, int32& index) override
    {
        // Points stay in the order they were added and are not sorted or merged by offset, so two
        // points at the same offset are both kept. A test that wants ascending offsets must add
        // them that way.
        index = static_cast<int32>(points.size());
        points.push_back({sampleOffset, value});
        return kResultOk;
    }

    struct Point {
        int32 offset;
        ParamValue value;
    };
    ParamID id;
    std::vector<Point> points;
};

class ParamChanges : public IParameterChanges {
public:
    // getParameterData and addParameterData hand out pointers into the vector. Reserving room
    // keeps those pointers valid while up to 32 queues are added; one more makes the vector move
    // its elements.
    ParamChanges() { queues.reserve(32); }
    virtual ~ParamChanges() = default;
    TM_HOST_UNKNOWN(IParameterChanges)

    int32 TM_VST3_CALL getParameterCount() override { return static_cast<int32>(queues.size()); }
    IParamValueQueue* TM_VST3_CALL getParameterData(int32 index) override
    {
        return index >= 0 && index < getParameterCount() ? &queues[static_cast<size_t>(index)] : nullptr;
    }
    IParamValueQueue* TM_VST3_CALL addParameterData(const ParamID& pid, int32& index) override
    {
        // A parameter has at most one queue when added through here: asking again for a known id
        // returns the existing queue and its index, and the new points join it.
        for (size_t i = 0; i < queues.size(); ++i) {
            if (queues[i].id == pid) {
                index = static_cast<int32>(i);
                return &queues[i];
            }
        }
        index = static_cast<int32>(queues.size());
        queues.emplace_back(pid);
        return &queues.back();
    }

    // Test side: one more point of parameter id.
    void add(ParamID pid, int32 offset, ParamValue value)
    {
        int32 index = 0;
        int32 point = 0;
        addParameterData(pid, index)->addPoint(offset, value, point);
    }
    // Destroys the queues, so pointers handed out earlier must no longer be used. The reserved
    // capacity remains for the next block.
    void clear() { queues.clear(); }

    std::vector<ParamQueue> queues;
};

// ---------------------------------------------------------------- component handler

class ComponentHandler : public IComponentHandler {
public:
    virtual ~ComponentHandler() = default;
    TM_HOST_UNKNOWN(IComponentHandler)

    enum Kind { Begin, Perform, End, Restart };
    // One recorded call. Fields that do not apply to its kind are zero: value is meaningful for
    // Perform, flags for Restart, and id for all but Restart.
    struct Call {
        Kind kind;
        ParamID id;
        ParamValue value;
        int32 flags;
        std::thread::id thread;
    };

    tresult TM_VST3_CALL beginEdit(ParamID id) override { return record({Begin, id, 0.0, 0, std::this_thread::get_id()}); }
    tresult TM_VST3_CALL performEdit(ParamID id, ParamValue v) override
    {
        return record({Perform, id, v, 0, std::this_thread::get_id()});
    }
    tresult TM_VST3_CALL endEdit(ParamID id) override { return record({End, id, 0.0, 0, std::this_thread::get_id()}); }
    tresult TM_VST3_CALL restartComponent(int32 flags) override
    {
        return record({Restart, 0, 0.0, flags, std::this_thread::get_id()});
    }

    std::vector<Call> taken()
    {
        // Swapping under the lock empties the record in the same step, so each call is returned
        // once and a test sees just what has happened since it last asked.
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<Call> c;
        c.swap(calls);
        return c;
    }

private:
    tresult record(const Call& c)
    {
        // The effect may call from its GUI thread and from others at once; the lock keeps the list
        // intact and gives the calls one definite order.
        std::lock_guard<std::mutex> lock(mutex);
        calls.push_back(c);
        return kResultOk;
    }
    std::mutex mutex;
    std::vector<Call> calls;
};

// ---------------------------------------------------------------- run loop and frame

class RunLoop : public IRunLoop {
public:
    virtual ~RunLoop() = default;
    TM_HOST_UNKNOWN(IRunLoop)

    tresult TM_VST3_CALL registerEventHandler(IEventHandler* handler, FileDescriptor fd) override
    {
        if (!handler)
            return kInvalidArgument;
        // The loop holds a reference for as long as the entry is listed, and unregistering gives
        // it back. A handler that is never unregistered keeps that reference, since RunLoop does
        // not release it on destruction.
        handler->addRef();
        fds.push_back({handler, fd});
        return kResultOk;
    }
    tresult TM_VST3_CALL unregisterEventHandler(IEventHandler* handler) override
    {
        // Removes the first matching entry only. A handler registered for two descriptors needs
        // two calls, each returning one reference; a handler that is not listed gets
        // kInvalidArgument.
        for (size_t i = 0; i < fds.size(); ++i) {
            if (fds[i].handler == handler) {
                handler->release();
                fds.erase(fds.begin() + static_cast<long>(i));
                return kResultOk;
            }
        }
        return kInvalidArgument;
    }
    tresult TM_VST3_CALL registerTimer(ITimerHandler* handler, TimerInterval ms) override
    {
        if (!handler)
            return kInvalidArgument;
        handler->addRef();
        // The interval is merely recorded for the test to read. runTimers ignores it and fires
        // every timer once per call, which keeps tests independent of real time.
        timers.push_back({handler, ms});
        return kResultOk;
    }
    tresult TM_VST3_CALL unregisterTimer(ITimerHandler* handler) override
    {
        for (size_t i = 0; i < timers.size(); ++i) {
            if (timers[i].handler == handler) {
                handler->release();
                timers.erase(timers.begin() + static_cast<long>(i));
                return kResultOk;
            }
        }
        return kInvalidArgument;
    }

    // The loop's work, once: every timer fires, and the handler of every descriptor with
    // input waiting is told (as a host's loop does after poll).
    void runOnce()
    {
        runTimers();
        runReadyDescriptors();
    }
    void runTimers()
    {
        // Walks by index and reads the size again each round, because a handler may register or
        // unregister timers from inside onTimer, which would invalidate iterators.
        for (size_t i = 0; i < timers.size(); ++i)
            timers[i].handler->onTimer();
    }
    // How many handlers were told.
    int runReadyDescriptors()
    {
        int told = 0;
#if !defined(_WIN32)
        for (size_t i = 0; i < fds.size(); ++i) {
            pollfd p{fds[i].fd, POLLIN, 0};
            // The zero timeout makes poll return at once, so the test never blocks on an idle
            // descriptor. Checking POLLIN is needed because poll also returns a positive count for
            // an error or hang-up alone.
            if (poll(&p, 1, 0) > 0 && (p.revents & POLLIN)) {
                fds[i].handler->onFDIsSet(fds[i].fd);
                ++told;
            }
        }
#endif
        return told;
    }

    struct Fd {
        IEventHandler* handler;
        FileDescriptor fd;
    };
    struct Timer {
        ITimerHandler* handler;
        TimerInterval ms;
    };
    std::vector<Fd> fds;
    std::vector<Timer> timers;
};

class PlugFrame : public IPlugFrame {
public:
    virtual ~PlugFrame() = default;
    tresult TM_VST3_CALL queryInterface(const TUID iid, void** obj) override
    {
        if (!obj)
            return kInvalidArgument;
        *obj = nullptr;
        if (IPlugFrame::iid.matches(iid) || FUnknown::iid.matches(iid)) {
            refs.add();
            *obj = static_cast<IPlugFrame*>(this);
            return kResultOk;
        }
        // The run loop is reached by querying the frame, and the reference is counted on the loop,
        // not on the frame. Clearing offerRunLoop lets a test play a host that has none.
        if (offerRunLoop && IRunLoop::iid.matches(iid)) {
            runLoop.addRef();
            *obj = static_cast<IRunLoop*>(&runLoop);
            return kResultOk;
        }
        return kNoInterface;
    }
    uint32 TM_VST3_CALL addRef() override { return refs.add(); }
    uint32 TM_VST3_CALL release() override { return refs.drop(); }
    // As a host does: the window takes the size, and the view is told of it.
    tresult TM_VST3_CALL resizeView(IPlugView* view, ViewRect* size) override
    {
        if (!view || !size)
            return kInvalidArgument;
        ++resizeRequests;
        lastSize = *size;
        // onSize runs before resizeView returns, so the view is re-entered from within its own
        // request and must be ready for that.
        view->onSize(size);
        return kResultOk;
    }

    HostObject refs;
    RunLoop runLoop;
    bool offerRunLoop = true;
    int resizeRequests = 0;
    ViewRect lastSize{};
};

// ---------------------------------------------------------------- helpers

// The interface iid of object, or null (with the reference the query gave).
template <class Interface>
Interface* query(FUnknown* object)
{
    void* p = nullptr;
    // The caller must release what it gets. The cast back from void* is sound because
    // queryInterface stores a pointer of exactly the requested interface type.
    if (!object || object->queryInterface(Interface::iid.data(), &p) != kResultOk)
        return nullptr;
    return static_cast<Interface*>(p);
}

inline std::string narrow(const char16* text, size_t units)
{
    std::string s;
    // Stops at the first zero or after units elements, so a full array without a terminator is not
    // overrun. Anything outside ASCII becomes a question mark per unit; a character stored as a
    // surrogate pair therefore gives two.
    for (size_t i = 0; i < units && text[i]; ++i)
        s += text[i] < 0x80 ? static_cast<char>(text[i]) : '?';
    return s;
}

inline std::vector<char16> widen(const std::string& s)
{
    // Each byte becomes one unit without UTF-8 decoding, so this suits ASCII text. The closing
    // zero lets data() serve as a terminated string: "ab" gives three units.
    std::vector<char16> w(s.begin(), s.end());
    w.push_back(0);
    return w;
}

}  // namespace vst3test
