/*
 * Puts the effect's editor window into a window of the host and keeps it running from the host's
 * loop or a Win32 timer. attached claims the editor from the effect, routes its size requests to
 * the host's frame, opens it and starts the periodic calls; detach undoes as much of that as was
 * reached, so failed attaches, removed and the destructor share it. The wake-ups end in tick,
 * which does nothing unless a window is attached. On Linux setFrame must come before attached,
 * because the run loop is asked of the frame.
 */
#include "platform/vst3/vst3_editor_view.h"

#include <cstring>

#include "editor/app_editor.h"
#include "platform/gui/cframe.h"
#include "platform/gui/presenter.h"
#include "platform/vst3/vst3_effect.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace vst3 {

namespace {

#if defined(_WIN32)
// The views whose Win32 timer runs, by timer id: a thread timer's procedure gets only the
// id. UI thread only.
constexpr int kMaxTimedViews = 64;
struct TimedView {
    UINT_PTR id;
    Vst3EditorView* view;
};
TimedView timedViews[kMaxTimedViews] = {};

// KillTimer does not take back a timer message already queued, so a late call can arrive for a
// stopped timer; its id is no longer in the table and nothing happens. The loop is left right
// after the tick, which may itself have changed the table.
void CALLBACK timerProc(HWND, UINT, UINT_PTR id, DWORD)
{
    for (TimedView& t : timedViews) {
        if (t.id == id && t.view) {
            t.view->tick();
            return;
        }
    }
}

UINT_PTR startTimer(Vst3EditorView* view, uint32_t ms)
{
    for (TimedView& t : timedViews) {
        if (!t.view) {
            // With no window given, SetTimer ignores the id passed in and returns a new one, which
            // is the only key timerProc has to find the view.
            const UINT_PTR id = SetTimer(nullptr, 0, ms, timerProc);
            if (id)
                t = TimedView{id, view};
            return id;
        }
    }
    return 0;
}

void stopTimer(UINT_PTR id)
{
    // Zero means that no timer was started. detach passes it when an attach failed early or the
    // view was never attached.
    if (!id)
        return;
    KillTimer(nullptr, id);
    for (TimedView& t : timedViews)
        if (t.id == id)
            t = TimedView{0, nullptr};
}
#endif

bool sameText(FIDString a, const char* b)
{
    return a && std::strcmp(a, b) == 0;
}

}  // namespace

Vst3EditorView::Vst3EditorView(Vst3Effect& owner) : effect(owner), editor(owner.editorWindow())
{
    // The editor reference points into an object the effect owns, so the effect has to outlive
    // this view.
    effect.addRef();
}

Vst3EditorView::~Vst3EditorView()
{
    // The order matters: detach still uses the editor and the effect, and clears the callback that
    // uses the frame. The effect goes last, since this may be its final reference and the editor
    // goes with it.
    detach();
    if (frame)
        frame->release();
    effect.release();
}

tresult Vst3EditorView::queryInterface(const TUID iid, void** obj)
{
    // The class inherits FUnknown along several paths. FUnknown is answered through the IPlugView
    // path each time, so a host comparing FUnknown pointers sees one object.
    IPlugView* view = this;
    auto* scale = static_cast<IPlugViewContentScaleSupport*>(this);
#if defined(_WIN32)
    return answerQuery(iid, obj,
                       {{IPlugView::iid, view}, {FUnknown::iid, view}, {IPlugViewContentScaleSupport::iid, scale}});
#else
    return answerQuery(iid, obj,
                       {{IPlugView::iid, view},
                        {FUnknown::iid, view},
                        {IPlugViewContentScaleSupport::iid, scale},
                        {IEventHandler::iid, static_cast<IEventHandler*>(this)},
                        {ITimerHandler::iid, static_cast<ITimerHandler*>(this)}});
#endif
}

uint32 Vst3EditorView::release()
{
    const uint32 left = refs.drop();
    if (left == 0)
        delete this;
    return left;
}

tresult Vst3EditorView::isPlatformTypeSupported(FIDString type)
{
#if defined(_WIN32)
    return sameText(type, kPlatformTypeHWND) ? kResultTrue : kResultFalse;
#else
    return sameText(type, kPlatformTypeX11EmbedWindowID) ? kResultTrue : kResultFalse;
#endif
}

tresult Vst3EditorView::attached(void* parent, FIDString type)
{
    if (!parent || isPlatformTypeSupported(type) != kResultTrue)
        return kInvalidArgument;
    // Neither refusal calls detach: an attached view keeps its window, and a view that was denied
    // the editor has claimed nothing.
    if (attachedNow || !effect.takeEditor(this))
        return kResultFalse;
    try {
#if !defined(_WIN32)
        // Without the host's run loop nothing would ever drive the window.
        void* loop = nullptr;
        if (!frame || frame->queryInterface(IRunLoop::iid.data(), &loop) != kResultOk || !loop) {
            effect.giveBackEditor(this);
            return kResultFalse;
        }
        // The query handed over a reference on the run loop; it is kept until detach releases it.
        runLoop = static_cast<IRunLoop*>(loop);
#endif
        // A size the editor takes by itself (the user's pick, the screen's scale at open)
        // goes to the host's frame.
        editor.setResizeRequest([this](int32_t width, int32_t height) {
            if (!frame)
                return;
            ViewRect rect{0, 0, width, height};
            frame->resizeView(this, &rect);
        });
        // Noted before open, so that detach removes the callback, which captures this view, even
        // if the window never opens.
        resizeRequestSet = true;
        if (!editor.open(parent)) {
            detach();
            return kResultFalse;
        }
        attachedNow = true;
#if defined(_WIN32)
        timerId = startTimer(this, kIdleIntervalMs);
#else
        VSTGUI::CFrame* window = editor.getFrame();
        VSTGUI::Presenter* presenter = window ? window->getPresenter() : nullptr;
        // The descriptor is optional: with -1, or when the host refuses it, the timer alone drives
        // the window. A refused timer undoes the attach.
        const int fd = presenter ? presenter->eventFd() : -1;
        if (fd >= 0)
            fdRegistered = runLoop->registerEventHandler(this, fd) == kResultOk;
        timerRegistered = runLoop->registerTimer(this, kIdleIntervalMs) == kResultOk;
        if (!timerRegistered) {
            detach();
            return kResultFalse;
        }
#endif
        // The first picture at once, before the host's first timer.
        tick();
        return kResultOk;
    } catch (...) {
        detach();
        return kInternalError;
    }
}

// Each step is guarded by its own flag or pointer, so a second call, such as the destructor's
// after removed, finds nothing left to undo. Wake-ups stop before the window closes.
void Vst3EditorView::detach()
{
#if defined(_WIN32)
    stopTimer(timerId);
    timerId = 0;
#else
    if (runLoop) {
        if (fdRegistered)
            runLoop->unregisterEventHandler(this);
        if (timerRegistered)
            runLoop->unregisterTimer(this);
        runLoop->release();
    }
    runLoop = nullptr;
    fdRegistered = false;
    timerRegistered = false;
#endif
    if (attachedNow)
        editor.close();
    if (resizeRequestSet)
        editor.setResizeRequest(nullptr);
    resizeRequestSet = false;
    attachedNow = false;
    // Given back last: once another view can claim the editor, clearing the resize callback here
    // would wipe out that view's own.
    effect.giveBackEditor(this);
}

tresult Vst3EditorView::removed()
{
    if (!attachedNow)
        return kResultFalse;
    try {
        detach();
    } catch (...) {
        return kInternalError;
    }
    return kResultOk;
}

void Vst3EditorView::tick()
{
    if (!attachedNow)
        return;
    try {
        editor.idle();
        // Comes after idle, so a delay change that idle brings about is reported in the same tick.
        effect.publishLatency();
    } catch (...) {
        // Nothing crosses into the host's loop.
    }
}

#if !defined(_WIN32)
void Vst3EditorView::onFDIsSet(FileDescriptor /*fd*/)
{
    tick();
}

void Vst3EditorView::onTimer()
{
    tick();
}
#endif

tresult Vst3EditorView::onWheel(float distance)
{
    if (!attachedNow)
        return kResultFalse;
    return editor.onWheel(distance) ? kResultTrue : kResultFalse;
}

tresult Vst3EditorView::onKeyDown(char16, int16, int16)
{
    // Keys reach the editor's own window (its text fields take the focus while open).
    return kResultFalse;
}

tresult Vst3EditorView::onKeyUp(char16, int16, int16)
{
    return kResultFalse;
}

tresult Vst3EditorView::getSize(ViewRect* size)
{
    if (!size)
        return kInvalidArgument;
    ERect* rect = nullptr;
    editor.getRect(&rect);
    if (!rect)
        return kResultFalse;
    *size = ViewRect{0, 0, rect->right - rect->left, rect->bottom - rect->top};
    return kResultOk;
}

tresult Vst3EditorView::onSize(ViewRect* newSize)
{
    if (!newSize)
        return kInvalidArgument;
    // Only width and height are compared, not the position. At scale 1 a rectangle {10, 20, 568,
    // 545} gives 558 x 525 and is accepted.
    ViewRect own{};
    getSize(&own);
    // The window keeps its size; a host that tells us of another one is told so.
    return newSize->right - newSize->left == own.right && newSize->bottom - newSize->top == own.bottom ? kResultOk
                                                                                                      : kResultFalse;
}

// The test is written as a negated comparison so that NaN is refused along with zero and negative
// factors.
tresult Vst3EditorView::setContentScaleFactor(ScaleFactor factor)
{
    // The editor takes the nearest of its scales; an attached window is redrawn at it and
    // asks the host for its new size.
    if (!(factor > 0.0f))
        return kInvalidArgument;
    try {
        editor.setScale(factor);
    } catch (...) {
        return kInternalError;
    }
    return kResultOk;
}

tresult Vst3EditorView::onFocus(TBool)
{
    return kResultOk;
}

tresult Vst3EditorView::setFrame(IPlugFrame* newFrame)
{
    // The new frame is referenced before the old one is released; if both are the same object, the
    // other order could destroy it in between. Null just lets go of the old frame.
    if (newFrame)
        newFrame->addRef();
    if (frame)
        frame->release();
    frame = newFrame;
    return kResultOk;
}

tresult Vst3EditorView::canResize()
{
    return kResultFalse;
}

tresult Vst3EditorView::checkSizeConstraint(ViewRect* rect)
{
    if (!rect)
        return kInvalidArgument;
    // The top left corner stays and the far edges are moved: at scale 1, {0, 0, 700, 700} becomes
    // {0, 0, 558, 525}.
    ViewRect own{};
    getSize(&own);
    rect->right = rect->left + own.right;
    rect->bottom = rect->top + own.bottom;
    return kResultTrue;
}

}  // namespace vst3
