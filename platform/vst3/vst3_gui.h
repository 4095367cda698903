#pragma once

// The VST 3 binary interface, part 3: the editor's view, the host's frame around it and,
// on Linux, the host's run loop through which the view gets its timer and the events of
// its X connection. See vst3_base.h for the conventions.

#include "platform/vst3/vst3_base.h"

namespace vst3 {

using FileDescriptor = int;
using TimerInterval = uint64;   // milliseconds

// Platform types of IPlugView::attached.
constexpr const char* kPlatformTypeX11EmbedWindowID = "X11EmbedWindowID";
constexpr const char* kPlatformTypeHWND = "HWND";
// The view type createView is asked for.
constexpr const char* kViewTypeEditor = "editor";

struct ViewRect {
    int32 left;
    int32 top;
    int32 right;
    int32 bottom;
};

class IPlugFrame;

class IPlugView : public FUnknown {
public:
    virtual tresult TM_VST3_CALL isPlatformTypeSupported(FIDString type) = 0;
    virtual tresult TM_VST3_CALL attached(void* parent, FIDString type) = 0;
    virtual tresult TM_VST3_CALL removed() = 0;
    virtual tresult TM_VST3_CALL onWheel(float distance) = 0;
    virtual tresult TM_VST3_CALL onKeyDown(char16 key, int16 keyCode, int16 modifiers) = 0;
    virtual tresult TM_VST3_CALL onKeyUp(char16 key, int16 keyCode, int16 modifiers) = 0;
    virtual tresult TM_VST3_CALL getSize(ViewRect* size) = 0;
    virtual tresult TM_VST3_CALL onSize(ViewRect* newSize) = 0;
    virtual tresult TM_VST3_CALL onFocus(TBool state) = 0;
    virtual tresult TM_VST3_CALL setFrame(IPlugFrame* frame) = 0;
    virtual tresult TM_VST3_CALL canResize() = 0;
    virtual tresult TM_VST3_CALL checkSizeConstraint(ViewRect* rect) = 0;

    static constexpr Uid iid = makeUid(0x5BC32507, 0xD06049EA, 0xA6151B52, 0x2B755B29);

protected:
    ~IPlugView() = default;
};

class IPlugFrame : public FUnknown {
public:
    virtual tresult TM_VST3_CALL resizeView(IPlugView* view, ViewRect* newSize) = 0;

    static constexpr Uid iid = makeUid(0x367FAF01, 0xAFA94693, 0x8D4DA2A0, 0xED0882A3);

protected:
    ~IPlugFrame() = default;
};

class IEventHandler : public FUnknown {
public:
    virtual void TM_VST3_CALL onFDIsSet(FileDescriptor fd) = 0;

    static constexpr Uid iid = makeUid(0x561E65C9, 0x13A0496F, 0x813A2C35, 0x654D7983);

protected:
    ~IEventHandler() = default;
};

class ITimerHandler : public FUnknown {
public:
    virtual void TM_VST3_CALL onTimer() = 0;

    static constexpr Uid iid = makeUid(0x10BDD94F, 0x41424774, 0x821FAD8F, 0xECA72CA9);

protected:
    ~ITimerHandler() = default;
};

class IRunLoop : public FUnknown {
public:
    virtual tresult TM_VST3_CALL registerEventHandler(IEventHandler* handler, FileDescriptor fd) = 0;
    virtual tresult TM_VST3_CALL unregisterEventHandler(IEventHandler* handler) = 0;
    virtual tresult TM_VST3_CALL registerTimer(ITimerHandler* handler, TimerInterval milliseconds) = 0;
    virtual tresult TM_VST3_CALL unregisterTimer(ITimerHandler* handler) = 0;

    static constexpr Uid iid = makeUid(0x18C35366, 0x97764F1A, 0x9C5B8385, 0x7A871389);

protected:
    ~IRunLoop() = default;
};

// The host's display scale for the view's content (1 = 96 dpi; 1.5, 2 on dense screens).
class IPlugViewContentScaleSupport : public FUnknown {
public:
    using ScaleFactor = float;
    virtual tresult TM_VST3_CALL setContentScaleFactor(ScaleFactor factor) = 0;

    static constexpr Uid iid = makeUid(0x65ED9690, 0x8AC44525, 0x8AADEF7A, 0x72EA703F);

protected:
    ~IPlugViewContentScaleSupport() = default;
};

static_assert(sizeof(ViewRect) == 16, "ViewRect size");

}  // namespace vst3
