#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "core/effect_core.h"
#include "platform/clap/clap_abi.h"
#include "platform/clap/clap_host_link.h"

class app_editor;

// The gui extension of one instance: our editor (558 x 525 pixels at scale 1; the
// host's set_scale or the editor's size menu gives 1.5 or 2; not resizable by dragging)
// embedded in the host's window, "x11" on Linux and "win32" on Windows, never floating.
// On X11 the host's loop drives it: a host timer for the editor's idle (meter, scope,
// redraws) and the host's watch of the editor's X connection for its input; no thread
// or loop of ours. On Win32 the host's message loop delivers the window's input, and a
// host timer (or, without one, a Win32 timer on our window, run by that same loop)
// drives the idle.
//
// The window exists from set_parent (or a show after a hide) to hide or destroy; show
// after hide builds it again from the effect's current state. Any number of create /
// destroy cycles, each with any number of show / hide.
//
// The core tells the editor of changes through this object's EditorNotifier side, from
// whatever thread made them: it only records them in atomics, and the next idle hands
// them to the editor on the main thread. It lives as long as the plug-in instance, so
// the core never calls into an editor that is being destroyed.
//
// Threads: the main thread (the user-interface thread), for every call but the
// notifications.
class ClapGui : public EditorNotifier {
public:
    static constexpr uint32_t kWidth = 558;    // pixels at scale 1
    static constexpr uint32_t kHeight = 525;
    // Period of the idle timer asked of the host (ms): the meter refreshes at most every
    // 7 ms, and hosts run their timers at 60 Hz or slower anyway.
    static constexpr uint32_t kIdlePeriodMs = 15;

    ClapGui(EffectCore& core, ClapHostLink& host);
    ~ClapGui() override;
    ClapGui(const ClapGui&) = delete;
    ClapGui& operator=(const ClapGui&) = delete;

    // The window system of this build ("x11" or "win32"), embedded.
    static const char* windowApi();
    bool isApiSupported(const char* api, bool floating) const;

    // False, too, on X11 when the host offers no timer or fd support to run it.
    bool create(const char* api, bool floating);
    void destroy();
    bool isCreated() const { return created; }
    bool setParent(const clap::Window& window);
    // The host's display scale (any positive factor; the editor draws at the nearest of
    // 1, 1.5 and 2 unless the user chose a size from its menu). True.
    bool setScale(double scale);
    // The window's size in pixels: 558 x 525 at scale 1, 837 x 788 at 1.5, 1116 x 1050
    // at 2. The editor asks the host's gui extension for a new size itself when it
    // changes (a pick from its size menu, a new host scale).
    void size(uint32_t& width, uint32_t& height) const;
    bool show();
    bool hide();

    void onTimer(clap::Id id);
    void onFd(int fd, clap::PosixFdFlags flags);

    // EditorNotifier: any thread; recorded for the next idle.
    void parameterChanged(int32_t index, float normalized) override;
    void tempoSyncLayoutChanged(bool noteLengthShown) override;
    void clockLampChanged(bool lit) override;

private:
    void applyNotifications();
    bool openWindow();
    void closeWindow();
    void idle();
    bool startIdleTimer();
    void stopIdleTimer();

    EffectCore& core;
    ClapHostLink& hostLink;
    std::unique_ptr<app_editor> editor;
    bool created = false;
    bool windowOpen = false;
    void* parentWindow = nullptr;   // the host's window (X11 Window id in the pointer, or HWND)
    float hostScale = 0.0f;   // 0: the host gave none
    clap::Id timerId = clap::kInvalidId;
    bool win32Timer = false;   // our own Win32 timer runs instead of the host's
    int connectionFd = -1;               // the X connection registered with the host

    std::atomic<bool> parameterPending[kNumParameters];
    std::atomic<int32_t> layoutPending{-1};   // -1: none, else whether Note Length shows
    std::atomic<int32_t> lampLit{0};             // the lamp as last notified: 1 lit
    std::atomic<bool> lampPending{false};
};
