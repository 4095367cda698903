#include "platform/clap/clap_host_link.h"

#include <cstdio>

const void* ClapHostLink::extension(const char* id) const
{
    return host_ && host_->get_extension ? host_->get_extension(host_, id) : nullptr;
}

void ClapHostLink::queryExtensions()
{
    threadCheck_ = static_cast<const clap::HostThreadCheck*>(extension(clap::kExtThreadCheck));
    log_ = static_cast<const clap::HostLog*>(extension(clap::kExtLog));
    params_ = static_cast<const clap::HostParams*>(extension(clap::kExtParams));
    latency_ = static_cast<const clap::HostLatency*>(extension(clap::kExtLatency));
    timers_ = static_cast<const clap::HostTimerSupport*>(extension(clap::kExtTimerSupport));
    fds_ = static_cast<const clap::HostPosixFdSupport*>(extension(clap::kExtPosixFdSupport));
    gui_ = static_cast<const clap::HostGui*>(extension(clap::kExtGui));
}

bool ClapHostLink::isMainThread() const
{
    return !threadCheck_ || !threadCheck_->is_main_thread || threadCheck_->is_main_thread(host_);
}

bool ClapHostLink::isAudioThread() const
{
    return !threadCheck_ || !threadCheck_->is_audio_thread || threadCheck_->is_audio_thread(host_);
}

void ClapHostLink::checkMainThread(const char* call)
{
    if (isMainThread() || misbehaviourLogged_.exchange(true))
        return;
    char message[160];
    std::snprintf(message, sizeof message, "TractMorph: %s was called outside the main thread", call);
    log(clap::kLogHostMisbehaving, message);
}

void ClapHostLink::log(clap::LogSeverity severity, const char* message) const
{
    if (log_ && log_->log)
        log_->log(host_, severity, message);
}

void ClapHostLink::requestRestart() const
{
    if (host_ && host_->request_restart)
        host_->request_restart(host_);
}

void ClapHostLink::requestCallback() const
{
    if (host_ && host_->request_callback)
        host_->request_callback(host_);
}

void ClapHostLink::requestParamsFlush() const
{
    if (params_ && params_->request_flush)
        params_->request_flush(host_);
}

void ClapHostLink::rescanParamValues() const
{
    if (params_ && params_->rescan)
        params_->rescan(host_, clap::kParamRescanValues | clap::kParamRescanText);
}

void ClapHostLink::latencyChanged() const
{
    if (latency_ && latency_->changed)
        latency_->changed(host_);
}

bool ClapHostLink::registerTimer(uint32_t periodMs, clap::Id* id) const
{
    return hasTimerSupport() && timers_->register_timer(host_, periodMs, id);
}

bool ClapHostLink::unregisterTimer(clap::Id id) const
{
    return hasTimerSupport() && timers_->unregister_timer(host_, id);
}

bool ClapHostLink::registerFd(int fd, clap::PosixFdFlags flags) const
{
    return hasPosixFdSupport() && fds_->register_fd(host_, fd, flags);
}

bool ClapHostLink::unregisterFd(int fd) const
{
    return hasPosixFdSupport() && fds_->unregister_fd(host_, fd);
}

bool ClapHostLink::requestGuiResize(uint32_t width, uint32_t height) const
{
    return gui_ && gui_->request_resize && gui_->request_resize(host_, width, height);
}
