#pragma once

#include <atomic>
#include <cstdint>

#include "platform/clap/clap_abi.h"

// The host as one plug-in instance sees it: the host object and the extensions it
// offers, each optional. Every method answers sensibly when the host lacks the
// extension (a missing thread check counts as the right thread, a missing log drops the
// message, a missing service fails the request). The extensions are looked up in the
// plug-in's init, the first moment the interface allows it.
class ClapHostLink {
public:
    explicit ClapHostLink(const clap::Host* host) : clapHost(host) {}

    // Main thread, in the plug-in's init.
    void queryExtensions();

    const clap::Host* host() const { return clapHost; }

    // Any thread. True when the host offers no thread check.
    bool isMainThread() const;
    bool isAudioThread() const;
    // Any thread but the audio thread: logs, once per instance for each kind of call,
    // that the host made a main-thread call (named by `call`) on another thread. The
    // call still proceeds: refusing it would only leave the host stuck.
    void checkMainThread(const char* call);

    // Any thread but the audio thread (hosts may allocate when they log).
    void log(clap::LogSeverity severity, const char* message) const;

    // Any thread.
    void requestRestart() const;
    void requestCallback() const;
    // Any thread but the audio thread.
    void requestParamsFlush() const;
    // Main thread.
    void rescanParamValues() const;
    // Main thread, while the plug-in is being activated.
    void latencyChanged() const;

    bool hasTimerSupport() const { return timerSupport && timerSupport->register_timer && timerSupport->unregister_timer; }
    bool hasPosixFdSupport() const { return fdSupport && fdSupport->register_fd && fdSupport->unregister_fd; }
    // Main thread. False when the host has no such service or refuses.
    bool registerTimer(uint32_t periodMs, clap::Id* id) const;
    bool unregisterTimer(clap::Id id) const;
    bool registerFd(int fd, clap::PosixFdFlags flags) const;
    bool unregisterFd(int fd) const;
    // Main thread: asks the host to give the editor's window this size (pixels); false
    // when it has no gui extension or refuses.
    bool requestGuiResize(uint32_t width, uint32_t height) const;

private:
    const void* extension(const char* id) const;

    const clap::Host* clapHost;
    const clap::HostThreadCheck* threadCheck = nullptr;
    const clap::HostLog* hostLog = nullptr;
    const clap::HostParams* hostParams = nullptr;
    const clap::HostLatency* hostLatency = nullptr;
    const clap::HostTimerSupport* timerSupport = nullptr;
    const clap::HostPosixFdSupport* fdSupport = nullptr;
    const clap::HostGui* hostGui = nullptr;
    std::atomic<bool> misbehaviourLogged{false};
};
