#pragma once

// The effect's editor (editor/app_editor) as a VST 3 view in the host's window: 558 x 525
// pixels at a display scale of 1, 837 x 788 at 1.5, 1116 x 1050 at 2, not resizable by
// dragging. The scale is the host's content scale factor (IPlugViewContentScaleSupport)
// unless the user picks one from the editor's size menu; when the editor changes its size
// while attached, the view asks the host's frame for the new size (resizeView).
//
// Linux ("X11EmbedWindowID"): the host owns the event loop. At attached the view
// registers, with the IRunLoop its IPlugFrame answers, a timer (the editor's idle: meter,
// scope, pending refreshes, and the delay report of the effect) and the file descriptor
// of the editor's X connection (its input events); at removed it unregisters both. There
// is no thread and no event loop of the view's own.
// Windows ("HWND"): the host pumps the window's messages; a Win32 timer of the UI thread
// calls the editor's idle.
// The view can be attached and removed any number of times; each attach builds the
// window afresh from the effect's current state. The window is the effect's one editor:
// while one view shows it, another view of the same effect cannot be attached.
//
// Threads: the host's UI thread, for every method.

#include <cstdint>

#include "platform/vst3/vst3_gui.h"
#include "platform/vst3/vst3_unknown.h"

class app_editor;

namespace vst3 {

class Vst3Effect;

class Vst3EditorView final : public IPlugView,
                             public IPlugViewContentScaleSupport
#if !defined(_WIN32)
    ,
                             public IEventHandler,
                             public ITimerHandler
#endif
{
public:
    // Milliseconds between the editor's idle calls (the meter refreshes at most every 7).
    static constexpr uint32_t kIdleIntervalMs = 15;

    // With one reference (the caller's); holds one on the effect until destroyed.
    explicit Vst3EditorView(Vst3Effect& effect);
    virtual ~Vst3EditorView();

    tresult TM_VST3_CALL queryInterface(const TUID iid, void** obj) override;
    uint32 TM_VST3_CALL addRef() override { return refs.add(); }
    uint32 TM_VST3_CALL release() override;

    tresult TM_VST3_CALL isPlatformTypeSupported(FIDString type) override;
    tresult TM_VST3_CALL attached(void* parent, FIDString type) override;
    tresult TM_VST3_CALL removed() override;
    tresult TM_VST3_CALL onWheel(float distance) override;
    tresult TM_VST3_CALL onKeyDown(char16 key, int16 keyCode, int16 modifiers) override;
    tresult TM_VST3_CALL onKeyUp(char16 key, int16 keyCode, int16 modifiers) override;
    tresult TM_VST3_CALL getSize(ViewRect* size) override;
    tresult TM_VST3_CALL onSize(ViewRect* newSize) override;
    tresult TM_VST3_CALL onFocus(TBool state) override;
    tresult TM_VST3_CALL setFrame(IPlugFrame* frame) override;
    tresult TM_VST3_CALL canResize() override;
    tresult TM_VST3_CALL checkSizeConstraint(ViewRect* rect) override;

    tresult TM_VST3_CALL setContentScaleFactor(ScaleFactor factor) override;

#if !defined(_WIN32)
    void TM_VST3_CALL onFDIsSet(FileDescriptor fd) override;
    void TM_VST3_CALL onTimer() override;
#endif

    // The editor's idle and the effect's delay report; the timer's work.
    void tick();
    bool isAttached() const { return attachedNow; }

private:
    void detach();

    RefCount refs;
    Vst3Effect& effect;
    app_editor& editor;   // the effect's; shown by this view while attached
    IPlugFrame* frame = nullptr;
    bool attachedNow = false;
    bool resizeRequestSet = false;   // the editor's resize requests come to this view
#if defined(_WIN32)
    uintptr_t timerId = 0;
#else
    IRunLoop* runLoop = nullptr;
    bool fdRegistered = false;
    bool timerRegistered = false;
#endif
};

}  // namespace vst3
