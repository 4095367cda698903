#include "platform/clap/clap_gui.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "core/effect_core.h"
#include "editor/app_editor.h"
#include "platform/fourcc.h"
#include "platform/gui/cframe.h"
#include "platform/gui/presenter.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

#ifdef _WIN32
// Our own Win32 timers (for hosts without timer support): the timer id Windows gave
// each and the editor it drives. Main thread only, as are the timers' calls (the host's
// message loop runs them).
std::vector<std::pair<UINT_PTR, ClapGui*>>& win32Timers()
{
    static std::vector<std::pair<UINT_PTR, ClapGui*>> timers;
    return timers;
}

void CALLBACK win32TimerProc(HWND, UINT, UINT_PTR id, DWORD)
{
    for (const auto& t : win32Timers())
        if (t.first == id) {
            t.second->onTimer(static_cast<clap::Id>(id));
            return;
        }
}
#endif

}  // namespace

namespace {
constexpr int32_t kReceivingClockTag = fourCC("clk1");
}

ClapGui::ClapGui(EffectCore& core, ClapHostLink& host) : core(core), hostLink(host)
{
    for (auto& p : parameterPending)
        p.store(false);
}

ClapGui::~ClapGui()
{
    destroy();
}

const char* ClapGui::windowApi()
{
#ifdef _WIN32
    return clap::kWindowApiWin32;
#else
    return clap::kWindowApiX11;
#endif
}

bool ClapGui::isApiSupported(const char* api, bool floating) const
{
    // By the window system alone: hosts ask this while scanning, often of an instance
    // whose host offers none of its services yet, and keep the answer.
    return api && !floating && std::strcmp(api, windowApi()) == 0;
}

bool ClapGui::create(const char* api, bool floating)
{
    if (created || !isApiSupported(api, floating))
        return false;
#ifndef _WIN32
    // The editor's loop is the host's: its timer for the idle, its watch of our X
    // connection for the input. Without them there is no editor (no loop of ours).
    if (!hostLink.hasTimerSupport() || !hostLink.hasPosixFdSupport())
        return false;
#endif
    editor.reset(new app_editor(core.editorLink()));
    if (hostScale > 0.0f)
        editor->setScale(hostScale);
    // Called from the editor's idle (inside our fd or timer callback), after the frame
    // has its new size; the host may answer with set_size, which only compares.
    editor->setResizeRequest([this](int32_t width, int32_t height) {
        if (width > 0 && height > 0)
            hostLink.requestGuiResize(static_cast<uint32_t>(width), static_cast<uint32_t>(height));
    });
    created = true;
    return true;
}

bool ClapGui::setScale(double scale)
{
    if (!(scale > 0.0) || !std::isfinite(scale))
        return false;
    hostScale = static_cast<float>(scale);
    if (editor)
        editor->setScale(hostScale);
    return true;
}

void ClapGui::size(uint32_t& width, uint32_t& height) const
{
    int32_t w = 0, h = 0;
    if (editor) {
        ERect* rect = nullptr;
        editor->getRect(&rect);
        if (rect) {
            w = rect->right - rect->left;
            h = rect->bottom - rect->top;
        }
    }
    if (w <= 0 || h <= 0)
        app_editor::sizeAtScale(hostScale > 0.0f ? hostScale : 1.0f, w, h);
    width = static_cast<uint32_t>(w);
    height = static_cast<uint32_t>(h);
}

void ClapGui::destroy()
{
    if (!created)
        return;
    closeWindow();
    editor.reset();
    parentWindow = nullptr;
    created = false;
}

bool ClapGui::setParent(const clap::Window& window)
{
    if (!created || !window.api || std::strcmp(window.api, windowApi()) != 0)
        return false;
#ifdef _WIN32
    void* parent = window.win32;
#else
    void* parent = reinterpret_cast<void*>(static_cast<uintptr_t>(window.x11));
#endif
    if (!parent)
        return false;
    closeWindow();
    parentWindow = parent;
    return openWindow();
}

bool ClapGui::show()
{
    if (!created || !parentWindow)
        return false;
    return windowOpen || openWindow();
}

bool ClapGui::hide()
{
    if (!created)
        return false;
    closeWindow();
    return true;
}

bool ClapGui::openWindow()
{
    // Knobs drag linearly, as in every host (a CLAP host has no knob-mode request).
    editor->setKnobMode(0);
    if (!editor->open(parentWindow))
        return false;
    windowOpen = true;
    // The window was built from the core's current state; of what was recorded before,
    // only the lamp is not part of that state.
    for (auto& p : parameterPending)
        p.store(false, std::memory_order_relaxed);
    layoutPending.store(-1, std::memory_order_relaxed);
    lampPending.store(true, std::memory_order_relaxed);
#ifndef _WIN32
    VSTGUI::CFrame* frame = editor->getFrame();
    VSTGUI::Presenter* presenter = frame ? frame->getPresenter() : nullptr;
    const int fd = presenter ? presenter->eventFd() : -1;
    if (fd < 0 || !hostLink.registerFd(fd, clap::kPosixFdRead | clap::kPosixFdError)) {
        closeWindow();
        return false;
    }
    connectionFd = fd;
#endif
    if (!startIdleTimer()) {
        closeWindow();
        return false;
    }
    // The first picture at once, not a timer period later.
    idle();
    return true;
}

void ClapGui::closeWindow()
{
    stopIdleTimer();
    if (connectionFd >= 0) {
        hostLink.unregisterFd(connectionFd);
        connectionFd = -1;
    }
    if (windowOpen && editor)
        editor->close();
    windowOpen = false;
}

bool ClapGui::startIdleTimer()
{
    if (hostLink.registerTimer(kIdlePeriodMs, &timerId))
        return true;
    timerId = clap::kInvalidId;
#ifdef _WIN32
    // A host without timers: a Win32 timer of ours, run by the host's message loop.
    const UINT_PTR id = SetTimer(nullptr, 0, kIdlePeriodMs, win32TimerProc);
    if (!id)
        return false;
    win32Timers().emplace_back(id, this);
    timerId = static_cast<clap::Id>(id);
    win32Timer = true;
    return true;
#else
    return false;
#endif
}

void ClapGui::stopIdleTimer()
{
    if (timerId == clap::kInvalidId)
        return;
#ifdef _WIN32
    if (win32Timer) {
        KillTimer(nullptr, timerId);
        auto& timers = win32Timers();
        for (auto it = timers.begin(); it != timers.end(); ++it)
            if (it->second == this) {
                timers.erase(it);
                break;
            }
        win32Timer = false;
        timerId = clap::kInvalidId;
        return;
    }
#endif
    hostLink.unregisterTimer(timerId);
    timerId = clap::kInvalidId;
}

void ClapGui::onTimer(clap::Id id)
{
    if (id == timerId)
        idle();
}

void ClapGui::onFd(int fd, clap::PosixFdFlags /*flags*/)
{
    if (fd == connectionFd)
        idle();
}

void ClapGui::idle()
{
    if (!windowOpen || !editor)
        return;
    applyNotifications();
    editor->idle();
}

void ClapGui::applyNotifications()
{
    for (int32_t i = 0; i < kNumParameters; ++i)
        if (parameterPending[i].exchange(false, std::memory_order_relaxed))
            editor->setParameter(i, 0.0f);   // the editor reads the value back itself
    const int32_t layout = layoutPending.exchange(-1, std::memory_order_relaxed);
    if (layout >= 0)
        editor->setTempoSyncLayout(layout != 0);
    if (lampPending.exchange(false, std::memory_order_relaxed)) {
        if (lampLit.load(std::memory_order_relaxed))
            editor->showView(kReceivingClockTag);
        else
            editor->hideView(kReceivingClockTag);
    }
}

void ClapGui::parameterChanged(int32_t index, float /*normalized*/)
{
    if (index >= 0 && index < kNumParameters)
        parameterPending[index].store(true, std::memory_order_relaxed);
}

void ClapGui::tempoSyncLayoutChanged(bool noteLengthShown)
{
    layoutPending.store(noteLengthShown ? 1 : 0, std::memory_order_relaxed);
}

void ClapGui::clockLampChanged(bool lit)
{
    lampLit.store(lit ? 1 : 0, std::memory_order_relaxed);
    lampPending.store(true, std::memory_order_relaxed);
}
