/*
 * Carries a test's calls into the plug-in and the plug-in's calls back to the test's host.
 * Instance creates, activates and runs the plug-in, handing it events through InputList and
 * OutputList, while the plug-in calls back through the C tables in Host. Host records a broken
 * rule in a list instead of failing the test, so a test has to read violations() itself. The flags
 * creating, activating and insideLoopCall, set around a call into the plug-in, tell those
 * callbacks which call they are running inside. The module entry's own init must be called by the
 * test before an Instance is made, and the Host must outlive that Instance.
 */
#pragma once

// A CLAP host of our own for the tests: loads the built module as a host does
// (dlopen / LoadLibrary, clap_entry), offers the host extensions the plug-in may use
// (thread-check, log, params, latency, state, tail, audio-ports, gui, timer-support,
// posix-fd-support), records what the plug-in asked of it, and checks every such call
// against the interface's thread rules. The test's own thread is the main thread; audio
// runs on a thread the host marks as its audio thread (onAudioThread).

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include "platform/clap/clap_abi.h"

namespace clap_test {

// The module, loaded once for the whole test program.
class Module {
public:
    // A failed load or a missing symbol is not reported here: entry just stays null, and the test
    // has to check it before use.
    explicit Module(const char* path)
    {
#if defined(_WIN32)
        handle = LoadLibraryA(path);
        if (handle)
            entry = reinterpret_cast<const clap::PluginEntry*>(GetProcAddress(static_cast<HMODULE>(handle), "clap_entry"));
#else
        handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
        if (handle)
            entry = static_cast<const clap::PluginEntry*>(dlsym(handle, "clap_entry"));
#endif
    }
    // Never unloaded: gtest may still print values that point into it.
    void* handle = nullptr;
    const clap::PluginEntry* entry = nullptr;
};

// The local static is built on the first call and shared by every later one, so the module is
// loaded only when a test first needs it.
inline Module& module()
{
    static Module m(TM_CLAP_PATH);
    return m;
}

// Gives null when the module did not load. The interface allows get_factory only after the entry's
// init has succeeded, so the fixture must have run that first.
inline const clap::PluginFactory* factory()
{
    const clap::PluginEntry* e = module().entry;
    return e ? static_cast<const clap::PluginFactory*>(e->get_factory(clap::kPluginFactoryId)) : nullptr;
}

// ---------------------------------------------------------------- events and streams

// An input event list the test fills (events are copied in, in the order pushed).
class InputList {
public:
    InputList()
    {
        // The callbacks are lambdas without captures, because only those convert to plain C
        // function pointers. They find their object through ctx, which is also why copying is
        // deleted: a copied list would still point at the old object.
        list.ctx = this;
        list.size = [](const clap::InputEvents* l) -> uint32_t {
            return static_cast<uint32_t>(static_cast<const InputList*>(l->ctx)->offsets.size());
        };
        list.get = [](const clap::InputEvents* l, uint32_t i) -> const clap::EventHeader* {
            const auto* self = static_cast<const InputList*>(l->ctx);
            return i < self->offsets.size()
                       ? reinterpret_cast<const clap::EventHeader*>(self->storage.data() + self->offsets[i])
                       : nullptr;
        };
        // Room for 65536 words (512 KiB) up front, so that filling the list up to that size
        // neither allocates on the audio thread nor moves events whose pointers get has already
        // handed out.
        storage.reserve(1 << 16);
    }
    InputList(const InputList&) = delete;
    InputList& operator=(const InputList&) = delete;

    // In CLAP, -1 for note, port, channel and key is a wildcard, so the value addresses the
    // parameter as a whole and not one voice.
    void value(uint32_t time, clap::Id id, double v)
    {
        clap::EventParamValue e{};
        e.header = {sizeof e, time, clap::kCoreEventSpace, clap::kEventParamValue, 0};
        e.param_id = id;
        e.note_id = -1;
        e.port_index = -1;
        e.channel = -1;
        e.key = -1;
        e.value = v;
        add(&e, sizeof e);
    }
    void add(const void* event, size_t size)
    {
        // Slots of 8-byte multiples keep every event aligned for its doubles.
        const size_t slot = (size + 7) & ~size_t(7);
        // Taken before the resize, so it is the index of the new slot's first word. With 6 words
        // stored, a 20-byte event gets a 24-byte slot: offset 6, new size 9.
        offsets.push_back(storage.size());
        storage.resize(storage.size() + slot / sizeof(uint64_t));
        std::memcpy(storage.data() + offsets.back(), event, size);
    }
    // Clearing a vector keeps its capacity, so the list can be refilled for each block without
    // allocating again. Pointers got from the list before this must no longer be used.
    void clear()
    {
        storage.clear();
        offsets.clear();
    }
    const clap::InputEvents* get() const { return &list; }

private:
    clap::InputEvents list;
    std::vector<uint64_t> storage;
    std::vector<size_t> offsets;   // in 8-byte words
};

// An output event list that records what the plug-in pushes (up to `room` events).
struct OutputList {
    // A flat copy of what matters in an event, since the pushed header belongs to the plug-in and
    // need not outlive the call. Types other than parameter values and gestures keep kInvalidId
    // and 0.0.
    struct Event {
        uint16_t type;
        uint32_t time;
        clap::Id id;
        double value;
    };
    OutputList()
    {
        list.ctx = this;
        list.try_push = [](const clap::OutputEvents* l, const clap::EventHeader* h) -> bool {
            auto* self = static_cast<OutputList*>(l->ctx);
            // A full list refuses the event, as a real host's may. A test can lower room to see
            // how the plug-in copes; 0 refuses everything.
            if (self->events.size() >= self->room || !h)
                return false;
            Event e{h->type, h->time, clap::kInvalidId, 0.0};
            // The size is checked along with the type before the cast, so a header that claims
            // less than the full struct is never read past its end.
            if (h->type == clap::kEventParamValue && h->size >= sizeof(clap::EventParamValue)) {
                const auto* v = reinterpret_cast<const clap::EventParamValue*>(h);
                e.id = v->param_id;
                e.value = v->value;
            } else if ((h->type == clap::kEventParamGestureBegin || h->type == clap::kEventParamGestureEnd) &&
                       h->size >= sizeof(clap::EventParamGesture)) {
                e.id = reinterpret_cast<const clap::EventParamGesture*>(h)->param_id;
            }
            self->events.push_back(e);
            return true;
        };
        events.reserve(4096);
    }
    OutputList(const OutputList&) = delete;
    OutputList& operator=(const OutputList&) = delete;
    const clap::OutputEvents* get() const { return &list; }

    clap::OutputEvents list;
    std::vector<Event> events;
    // Equal to the capacity reserved in the constructor, so that recording on the audio thread
    // does not allocate. A larger value gives up that guarantee.
    size_t room = 4096;
};

// A stream over a byte vector that moves at most `step` bytes a call, and fails (-1)
// once `failAfter` bytes have moved.
struct MemoryStream {
    MemoryStream()
    {
        out.ctx = this;
        out.write = [](const clap::OStream* s, const void* buffer, uint64_t size) -> int64_t {
            auto* self = static_cast<MemoryStream*>(s->ctx);
            ++self->calls;
            // The limit is tested before the move, so a call that begins below it completes. With
            // step 8 and failAfter 10, two writes succeed and leave 16 bytes, and the third
            // returns -1.
            if (self->bytes.size() >= self->failAfter)
                return -1;
            const size_t n = static_cast<size_t>(std::min<uint64_t>(size, self->step));
            const auto* b = static_cast<const uint8_t*>(buffer);
            self->bytes.insert(self->bytes.end(), b, b + n);
            return static_cast<int64_t>(n);
        };
        in.ctx = this;
        in.read = [](const clap::IStream* s, void* buffer, uint64_t size) -> int64_t {
            auto* self = static_cast<MemoryStream*>(s->ctx);
            ++self->calls;
            if (self->position >= self->failAfter)
                return -1;
            // Ten stored bytes read with step 4 come back as 4, 4, 2 and then 0, which is CLAP's
            // sign for the end of the stream. A short count is legal, so the reader has to loop.
            const size_t n =
                static_cast<size_t>(std::min<uint64_t>({size, self->step, self->bytes.size() - self->position}));
            if (n > 0)   // an empty stream has no data pointer to copy from
                std::memcpy(buffer, self->bytes.data() + self->position, n);
            self->position += n;
            return static_cast<int64_t>(n);
        };
    }
    MemoryStream(const MemoryStream&) = delete;
    MemoryStream& operator=(const MemoryStream&) = delete;

    clap::OStream out;
    clap::IStream in;
    std::vector<uint8_t> bytes;
    // Moved by reads only. Writes append to bytes, so what was saved through out can be loaded
    // from the start through in without a rewind.
    size_t position = 0;
    uint64_t step = UINT64_MAX;
    size_t failAfter = SIZE_MAX;
    int calls = 0;
};

// ---------------------------------------------------------------- the host

class Host {
public:
    // Which extensions the host offers.
    bool offerThreadCheck = true;
    bool offerTimers = true;
    bool offerFds = true;
    bool offerLog = true;
    bool offerParams = true;
    bool offerLatency = true;

    // The constructing thread becomes the main thread for all later checks, so build the Host on
    // the thread that will make the main-thread calls.
    Host() : mainThread(std::this_thread::get_id())
    {
        host.clap_version = clap::kVersion;
        host.host_data = this;
        host.name = "TractMorph test host";
        host.vendor = "Halvard";
        host.url = "";
        host.version = "1";
        host.get_extension = getExtension;
        host.request_restart = [](const clap::Host* h) {
            Host* s = self(h);
            // A host may act on the request at once (Qtractor rebuilds the instance), so
            // a plug-in must not ask from inside a main-thread call of the host's loop.
            if (s->insideLoopCall)
                s->breach("request_restart", "called inside a main-thread call of the host's loop (fd, timer, flush)");
            s->restarts.fetch_add(1);
        };
        // This request and the next are only counted. Nothing is called back by itself; the test
        // decides when to answer, for example with onMainThread().
        host.request_process = [](const clap::Host* h) { self(h)->processRequests.fetch_add(1); };
        host.request_callback = [](const clap::Host* h) { self(h)->callbacks.fetch_add(1); };
    }
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    const clap::Host* get() const { return &host; }

    // Runs f on a thread this host calls its audio thread, and waits for it.
    template <typename F>
    void onAudioThread(F&& f)
    {
        // Each call makes a new thread, whose id is published before f runs and reset to the empty
        // id afterwards, so between calls isAudio() is false everywhere. The join lets f capture
        // locals by reference and makes its writes visible to the caller.
        std::thread t([&] {
            audioThread.store(std::this_thread::get_id());
            f();
            audioThread.store(std::thread::id());
        });
        t.join();
    }
    bool isMain() const { return std::this_thread::get_id() == mainThread; }
    bool isAudio() const { return std::this_thread::get_id() == audioThread.load(); }

    // Thread-rule breaches seen so far, and log lines (both any thread).
    std::vector<std::string> violations() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return violationList;
    }
    std::vector<std::pair<clap::LogSeverity, std::string>> logs() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return logList;
    }
    // Matches the severity exactly, not "at least this severe". logs() returns a copy, so the lock
    // is not held during the search.
    bool logged(clap::LogSeverity severity) const
    {
        for (const auto& l : logs())
            if (l.first == severity)
                return true;
        return false;
    }

    // Set by the test around plugin->activate (latency.changed is legal only then), and
    // around create_plugin (no host call is legal then).
    bool activating = false;
    bool creating = false;
    // Set by the test around the main-thread calls of its loop into the plug-in
    // (on_fd, on_timer, params.flush).
    bool insideLoopCall = false;

    // Atomic because the plug-in may make these requests from a thread other than the main one.
    // The plain counters and containers below belong to calls that are main-thread only by rule,
    // and they are updated even when a breach was recorded.
    std::atomic<int> restarts{0}, processRequests{0}, callbacks{0}, flushRequests{0};
    int rescans = 0, latencyChanges = 0, dirtyMarks = 0;
    std::map<clap::Id, uint32_t> timers;   // id -> period, ms
    std::map<int, clap::PosixFdFlags> fds;
    std::vector<std::pair<uint32_t, uint32_t>> resizeRequests;   // gui.request_resize
    clap::Id nextTimer = 100;

private:
    static Host* self(const clap::Host* h) { return static_cast<Host*>(h->host_data); }

    clap::Host host;
    const std::thread::id mainThread;
    std::atomic<std::thread::id> audioThread{};
    // Guards violationList and logList. Mutable so that the const getters can lock it.
    mutable std::mutex mutex;
    std::vector<std::string> violationList;
    std::vector<std::pair<clap::LogSeverity, std::string>> logList;

    void breach(const char* call, const char* rule)
    {
        std::lock_guard<std::mutex> lock(mutex);
        violationList.push_back(std::string(call) + ": " + rule);
    }
    // Records and returns, so the callback that asked still does its work. The two checks are
    // independent: one call can add two entries.
    void mainOnly(const char* call)
    {
        if (!isMain())
            breach(call, "called outside the main thread");
        if (creating)
            breach(call, "called inside create_plugin");
    }

    static const void* TM_CLAP_CALL getExtension(const clap::Host* h, const char* id)
    {
        Host* s = self(h);
        if (s->creating)
            s->breach("get_extension", "called inside create_plugin, before init");
        // Has to come before the std::string below, which must not be built from a null pointer.
        if (!id)
            return nullptr;
        const std::string name = id;
        if (name == clap::kExtThreadCheck && s->offerThreadCheck)
            return &threadCheck;
        if (name == clap::kExtLog && s->offerLog)
            return &log;
        if (name == clap::kExtParams && s->offerParams)
            return &params;
        if (name == clap::kExtLatency && s->offerLatency)
            return &latency;
        if (name == clap::kExtState)
            return &state;
        if (name == clap::kExtTail)
            return &tail;
        if (name == clap::kExtTimerSupport && s->offerTimers)
            return &timerSupport;
        if (name == clap::kExtPosixFdSupport && s->offerFds)
            return &fdSupport;
        if (name == clap::kExtGui)
            return &gui;
        return nullptr;
    }

    // These tables are shared by all Hosts and hold no state, so each callback finds its Host
    // through h. They last as long as the program, so the plug-in may keep the pointers. The
    // entries are matched to the struct's fields by position, so their order matters.
    static inline const clap::HostThreadCheck threadCheck{
        [](const clap::Host* h) { return self(h)->isMain(); },
        [](const clap::Host* h) { return self(h)->isAudio(); },
    };
    static inline const clap::HostLog log{[](const clap::Host* h, clap::LogSeverity severity, const char* msg) {
        Host* s = self(h);
        // breach() takes the same non-recursive mutex, so this check must stay ahead of the lock
        // below; the other way round, the thread would deadlock on itself.
        if (s->isAudio())
            s->breach("log", "called on the audio thread (a host may allocate there)");
        std::lock_guard<std::mutex> lock(s->mutex);
        s->logList.emplace_back(severity, msg ? msg : "");
    }};
    static inline const clap::HostParams params{
        [](const clap::Host* h, clap::ParamRescanFlags) {
            self(h)->mainOnly("params.rescan");
            ++self(h)->rescans;
        },
        [](const clap::Host* h, clap::Id, clap::ParamClearFlags) { self(h)->mainOnly("params.clear"); },
        [](const clap::Host* h) {
            // The interface allows this request from any thread but the audio thread, hence the
            // narrower check in place of mainOnly.
            if (self(h)->isAudio())
                self(h)->breach("params.request_flush", "called on the audio thread");
            self(h)->flushRequests.fetch_add(1);
        },
    };
    static inline const clap::HostLatency latency{[](const clap::Host* h) {
        Host* s = self(h);
        s->mainOnly("latency.changed");
        if (!s->activating)
            s->breach("latency.changed", "called outside activate");
        ++s->latencyChanges;
    }};
    static inline const clap::HostState state{[](const clap::Host* h) {
        self(h)->mainOnly("state.mark_dirty");
        ++self(h)->dirtyMarks;
    }};
    static inline const clap::HostTail tail{[](const clap::Host* h) { self(h)->mainOnly("tail.changed"); }};
    // A resize is granted and noted, but the window is not changed here. Show and hide requests
    // are refused, and the closed notice is ignored.
    static inline const clap::HostGui gui{
        [](const clap::Host* h) { self(h)->mainOnly("gui.resize_hints_changed"); },
        [](const clap::Host* h, uint32_t width, uint32_t height) {
            self(h)->mainOnly("gui.request_resize");
            self(h)->resizeRequests.emplace_back(width, height);
            return true;
        },
        [](const clap::Host* h) {
            self(h)->mainOnly("gui.request_show");
            return false;
        },
        [](const clap::Host* h) {
            self(h)->mainOnly("gui.request_hide");
            return false;
        },
        [](const clap::Host*, bool) {},
    };
    // Host only keeps the register: it neither fires timers nor polls descriptors. A test reads
    // timers and fds and makes the on_timer and on_fd calls itself.
    static inline const clap::HostTimerSupport timerSupport{
        [](const clap::Host* h, uint32_t period, clap::Id* id) {
            Host* s = self(h);
            s->mainOnly("timer-support.register_timer");
            if (!id)
                return false;
            *id = s->nextTimer++;
            s->timers[*id] = period;
            return true;
        },
        [](const clap::Host* h, clap::Id id) {
            Host* s = self(h);
            s->mainOnly("timer-support.unregister_timer");
            // erase returns the number of entries removed, so an unknown or already removed id is
            // answered with false.
            return s->timers.erase(id) == 1;
        },
    };
    static inline const clap::HostPosixFdSupport fdSupport{
        [](const clap::Host* h, int fd, clap::PosixFdFlags flags) {
            Host* s = self(h);
            s->mainOnly("posix-fd-support.register_fd");
            // A descriptor can be registered once; a second attempt is refused and leaves the
            // first flags in place. Changing them goes through modify_fd, which in turn refuses an
            // unregistered one.
            if (fd < 0 || s->fds.count(fd))
                return false;
            s->fds[fd] = flags;
            return true;
        },
        [](const clap::Host* h, int fd, clap::PosixFdFlags flags) {
            Host* s = self(h);
            s->mainOnly("posix-fd-support.modify_fd");
            auto it = s->fds.find(fd);
            if (it == s->fds.end())
                return false;
            it->second = flags;
            return true;
        },
        [](const clap::Host* h, int fd) {
            Host* s = self(h);
            s->mainOnly("posix-fd-support.unregister_fd");
            return s->fds.erase(fd) == 1;
        },
    };

};

// ---------------------------------------------------------------- one instance

// A plug-in instance made and initialised through the factory, destroyed at the end.
class Instance {
public:
    // When the factory, the creation or init fails, plugin is left null, and the test must check
    // it before calling the other methods.
    explicit Instance(Host& host) : host(host)
    {
        const clap::PluginFactory* f = factory();
        if (!f)
            return;
        host.creating = true;
        plugin = f->create_plugin(f, host.get(), "halvard.tractmorph");
        // Cleared before init, because from init on the plug-in may query the host's extensions.
        host.creating = false;
        if (plugin && !plugin->init(plugin)) {
            // CLAP still requires destroy after a failed init; the null that follows keeps the
            // destructor from destroying it again.
            plugin->destroy(plugin);
            plugin = nullptr;
        }
    }
    // Undoes the states in the order the interface demands: stop processing on the audio thread,
    // then deactivate and destroy on the main thread.
    ~Instance()
    {
        if (!plugin)
            return;
        if (processing)
            host.onAudioThread([&] { plugin->stop_processing(plugin); });
        if (active)
            plugin->deactivate(plugin);
        plugin->destroy(plugin);
    }
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    // The result is null if the plug-in lacks the extension; the helpers that use it here do not
    // test for that.
    template <typename T>
    const T* ext(const char* id) const
    {
        return static_cast<const T*>(plugin->get_extension(plugin, id));
    }
    const clap::PluginParams* params() const { return ext<clap::PluginParams>(clap::kExtParams); }
    const clap::PluginLatency* latency() const { return ext<clap::PluginLatency>(clap::kExtLatency); }
    const clap::PluginState* state() const { return ext<clap::PluginState>(clap::kExtState); }

    // Returns only the result of the plug-in's activate; whether start_processing succeeded is
    // kept in processing. CLAP limits a process call to maxFrames, so a block given to run()
    // should normally not exceed it.
    bool activate(double rate, uint32_t maxFrames = 1024)
    {
        host.activating = true;
        active = plugin->activate(plugin, rate, 1, maxFrames);
        host.activating = false;
        if (active)
            host.onAudioThread([&] { processing = plugin->start_processing(plugin); });
        return active;
    }
    // Both flags are cleared, so a second call or the destructor does not repeat the steps, and
    // activate() may follow with another rate.
    void deactivate()
    {
        if (processing)
            host.onAudioThread([&] { plugin->stop_processing(plugin); });
        processing = false;
        if (active)
            plugin->deactivate(plugin);
        active = false;
    }

    double value(clap::Id id) const
    {
        double v = -1e9;
        EXPECT_TRUE(params()->get_value(plugin, id, &v));
        return v;
    }
    // Sets parameters through params.flush (outside processing, on the main thread).
    void set(clap::Id id, double v)
    {
        InputList in;
        in.value(0, id, v);
        OutputList out;
        // While this is set, a request_restart made from within flush is recorded as a breach.
        host.insideLoopCall = true;
        params()->flush(plugin, in.get(), out.get());
        host.insideLoopCall = false;
    }
    // The host's answer to request_callback.
    void onMainThread() { plugin->on_main_thread(plugin); }
    // Active, but the host stopped calling process (as a host does for a quiet track).
    void stopProcessing()
    {
        if (processing)
            host.onAudioThread([&] { plugin->stop_processing(plugin); });
        // active stays true, so deactivate() or the destructor will still deactivate the plug-in
        // later.
        processing = false;
    }

    // Runs `frames` frames of stereo (or mono, channels = 1) audio through process on the
    // audio thread, in blocks of `block`, with `events` (times relative to the start of
    // the whole run) and a transport at `tempo` bpm (0: no transport).
    struct Event {
        uint32_t time;
        clap::Id id;
        double value;
    };
    // Needs one or two channels of equal length and a block above 0, since the loop advances by
    // it. The plug-in must have been activated first. The result has as many channels as the
    // input.
    std::vector<std::vector<float>> run(const std::vector<std::vector<float>>& input, uint32_t block,
                                        const std::vector<Event>& events = {}, double tempo = 0.0,
                                        OutputList* out = nullptr)
    {
        const uint32_t channels = static_cast<uint32_t>(input.size());
        const uint32_t frames = static_cast<uint32_t>(input[0].size());
        std::vector<std::vector<float>> output(channels, std::vector<float>(frames, 0.0f));
        OutputList localOut;
        host.onAudioThread([&] {
            InputList in;
            for (uint32_t start = 0; start < frames; start += block) {
                const uint32_t n = std::min(block, frames - start);
                in.clear();
                // Picks the events of this block and makes their times relative to it: time 5000
                // arrives as 392 in the block from 4608 when block is 512, but as 0 when block is
                // 8. The order given is kept and CLAP wants events sorted by time, so the caller
                // must pass them sorted. Events at or past the end of the input are not sent.
                for (const Event& e : events)
                    if (e.time >= start && e.time < start + n)
                        in.value(e.time - start, e.id, e.value);
                float* inPtr[2];
                float* outPtr[2];
                for (uint32_t c = 0; c < channels; ++c) {
                    // The interface's buffer struct has non-const pointers for inputs too, hence
                    // the cast. Input and output are separate memory, so this never exercises
                    // in-place processing.
                    inPtr[c] = const_cast<float*>(input[c].data()) + start;
                    outPtr[c] = output[c].data() + start;
                }
                clap::AudioBuffer inBuf{inPtr, nullptr, channels, 0, 0};
                clap::AudioBuffer outBuf{outPtr, nullptr, channels, 0, 0};
                clap::EventTransport transport{};
                transport.header = {sizeof transport, 0, clap::kCoreEventSpace, clap::kEventTransport, 0};
                transport.flags = clap::kTransportHasTempo | clap::kTransportIsPlaying;
                transport.tempo = tempo;
                clap::Process p{};
                // Starts from 0 in every run, even when the same instance is run again.
                p.steady_time = start;
                p.frames_count = n;
                p.transport = tempo > 0.0 ? &transport : nullptr;
                p.audio_inputs = &inBuf;
                p.audio_outputs = &outBuf;
                p.audio_inputs_count = 1;
                p.audio_outputs_count = 1;
                p.in_events = in.get();
                // A caller's list collects the events of all blocks, each with the time the
                // plug-in gave it, which CLAP counts from the start of its block and not of the
                // run.
                p.out_events = out ? out->get() : localOut.get();
                EXPECT_EQ(plugin->process(plugin, &p), clap::kProcessContinue);
            }
        });
        return output;
    }

    const clap::Plugin* plugin = nullptr;
    // These two mirror the plug-in's state and decide which steps the destructor still has to
    // undo, so a test that calls activate or stop_processing on plugin directly must keep them in
    // step.
    bool active = false;
    bool processing = false;

private:
    Host& host;
};

}  // namespace clap_test
