#pragma once

// Shows a frame in a child window of the host's X11 window and feeds the pointer,
// wheel and key events of that window to the frame.
//
// Each presenter opens its own Display connection (XOpenDisplay(NULL), the DISPLAY of
// the process) and uses it only from the thread that calls open, idle and close: the
// host's user-interface thread, which on Linux drives the editor through effEditIdle.
// Nothing waits for the X server except the round trips of open and close; idle reads
// only the events already queued. X errors on the connection (for example a parent the
// host destroyed before closing the editor) are trapped, never fatal: the window is then
// treated as gone and nothing more is drawn into it.
//
// The canvas (RGBA) is copied into an XImage in the format of the parent's visual
// (TrueColor, 15 to 32 bits a pixel) and sent with XPutImage for the changed area.

#include <memory>

#include "platform/gui/presenter.h"

namespace VSTGUI {

class X11Presenter : public Presenter {
public:
    explicit X11Presenter(CFrame* frame);
    ~X11Presenter() override;

    // parentWindow: the host's X11 Window id, carried in the pointer. False, with
    // nothing left open, when it is null, there is no display, the parent does not
    // exist or its visual is not TrueColor.
    bool open(void* parentWindow) override;
    // Destroys the window and closes the connection; safe to call again.
    void close() override;
    bool isOpen() const override;
    void invalidate(const CRect& rect) override;
    // Handles the queued events (at most a bounded number per call), then sends what
    // changed to the window.
    void idle() override;
    // The connection's socket (ConnectionNumber) while open, -1 otherwise.
    int eventFd() const override;

    // The child window's id (0 when closed); for tests and diagnostics.
    unsigned long getWindow() const;
    // Resizes the child window and its image to the frame's new canvas.
    void canvasResized() override;

private:
    struct Native;
    static bool makeImage(Native& n, int width, int height);
    std::unique_ptr<Native> native;
};

// The Xft.dpi resource of the display (the desktop's font scale) over 96; 1 without a
// parent window, a display or the resource.
double x11ScreenScale(void* parentWindow);
// The scale of a resource manager string's "Xft.dpi:" line over 96 dpi, 0 when it has
// none or an unreadable one.
double xftDpiScale(const char* resources);

}  // namespace VSTGUI
