/*
 * Puts null-tolerant calls in front of the host's C function tables. queryExtensions stores the
 * table pointers, and the later methods test the table and its function pointer before calling
 * through them, so until that lookup has run the link behaves as if the host offered no
 * extensions. Restart and callback requests go through the host object itself and don't depend on
 * the lookup.
 */
#include "platform/clap/clap_host_link.h"

#include <cstdio>

const void* ClapHostLink::extension(const char* id) const
{
    return clapHost && clapHost->get_extension ? clapHost->get_extension(clapHost, id) : nullptr;
}

void ClapHostLink::queryExtensions()
{
    // Each cast trusts the CLAP rule that an extension id names one table type, so the id and the
    // type on a line have to change together.
    threadCheck = static_cast<const clap::HostThreadCheck*>(extension(clap::kExtThreadCheck));
    hostLog = static_cast<const clap::HostLog*>(extension(clap::kExtLog));
    hostParams = static_cast<const clap::HostParams*>(extension(clap::kExtParams));
    hostLatency = static_cast<const clap::HostLatency*>(extension(clap::kExtLatency));
    timerSupport = static_cast<const clap::HostTimerSupport*>(extension(clap::kExtTimerSupport));
    fdSupport = static_cast<const clap::HostPosixFdSupport*>(extension(clap::kExtPosixFdSupport));
    hostGui = static_cast<const clap::HostGui*>(extension(clap::kExtGui));
}

bool ClapHostLink::isMainThread() const
{
    return !threadCheck || !threadCheck->is_main_thread || threadCheck->is_main_thread(clapHost);
}

bool ClapHostLink::isAudioThread() const
{
    return !threadCheck || !threadCheck->is_audio_thread || threadCheck->is_audio_thread(clapHost);
}

void ClapHostLink::checkMainThread(const char* call)
{
    // The thread test comes first so that a correct call doesn't use up the flag; exchange then
    // lets just one of several racing threads go on to log.
    if (isMainThread() || misbehaviourLogged.exchange(true))
        return;
    char message[160];
    std::snprintf(message, sizeof message, "TractMorph: %s was called outside the main thread", call);
    log(clap::kLogHostMisbehaving, message);
}

void ClapHostLink::log(clap::LogSeverity severity, const char* message) const
{
    if (hostLog && hostLog->log)
        hostLog->log(clapHost, severity, message);
}

void ClapHostLink::requestRestart() const
{
    if (clapHost && clapHost->request_restart)
        clapHost->request_restart(clapHost);
}

void ClapHostLink::requestCallback() const
{
    if (clapHost && clapHost->request_callback)
        clapHost->request_callback(clapHost);
}

void ClapHostLink::requestParamsFlush() const
{
    if (hostParams && hostParams->request_flush)
        hostParams->request_flush(clapHost);
}

void ClapHostLink::rescanParamValues() const
{
    if (hostParams && hostParams->rescan)
        hostParams->rescan(clapHost, clap::kParamRescanValues | clap::kParamRescanText);
}

void ClapHostLink::latencyChanged() const
{
    if (hostLatency && hostLatency->changed)
        hostLatency->changed(clapHost);
}

bool ClapHostLink::registerTimer(uint32_t periodMs, clap::Id* id) const
{
    // hasTimerSupport asks for both functions, so no timer is started on a host that gives no way
    // to stop it.
    return hasTimerSupport() && timerSupport->register_timer(clapHost, periodMs, id);
}

bool ClapHostLink::unregisterTimer(clap::Id id) const
{
    return hasTimerSupport() && timerSupport->unregister_timer(clapHost, id);
}

bool ClapHostLink::registerFd(int fd, clap::PosixFdFlags flags) const
{
    return hasPosixFdSupport() && fdSupport->register_fd(clapHost, fd, flags);
}

bool ClapHostLink::unregisterFd(int fd) const
{
    return hasPosixFdSupport() && fdSupport->unregister_fd(clapHost, fd);
}

bool ClapHostLink::requestGuiResize(uint32_t width, uint32_t height) const
{
    return hostGui && hostGui->request_resize && hostGui->request_resize(clapHost, width, height);
}
