#pragma once

// Shows a frame in a child window of the host's HWND and feeds that window's mouse,
// wheel and key messages to the frame.
//
// The window class is registered with the plug-in module's handle (tmModuleHandle; the
// program's own handle where there is none, as in a statically linked test) at the
// first open and unregistered at the last close. WM_PAINT copies the canvas, kept as a
// top-down 32-bit BGRA copy, with SetDIBitsToDevice. The mouse is captured from a
// button press to the release of the last button, so a drag that leaves the window
// still reaches the control. While the frame shows an overlay (a menu list, a text
// field) the window holds the keyboard focus, taken at the press that opened it and
// given back to the window that had it when the overlay closes; losing the focus
// closes the overlay. Double clicks are Windows' own (CS_DBLCLKS); the pointer leaving
// the window (WM_MOUSELEAVE) takes a tooltip away.
//
// Threads: open, close, idle and the window procedure run on the host's user-interface
// thread, the thread that created the window and pumps its messages.

#include <cstdint>
#include <vector>

#include "platform/gui/presenter.h"

namespace VSTGUI {

class Win32Presenter : public Presenter {
public:
    explicit Win32Presenter(CFrame* frame);
    ~Win32Presenter() override;

    // parentWindow: the host's HWND. False, with nothing left open, when it is null or
    // the window cannot be created.
    bool open(void* parentWindow) override;
    // Destroys the window (and unregisters the class after the last one); safe to call again.
    void close() override;
    bool isOpen() const override { return window != nullptr; }
    void invalidate(const CRect& rect) override;
    // Asks Windows to repaint what changed and paints it at once (the host pumps the
    // window's input messages in its own loop).
    void idle() override;

    // Resizes the child window and its pixel copy to the frame's new canvas.
    void canvasResized() override;

    // The child window (HWND), null when closed; for tests and diagnostics.
    void* getWindow() const { return window; }

    // The class name the windows are registered under.
    static const wchar_t* windowClassName();

private:
    friend struct Win32WindowProc;
    intptr_t handle(unsigned int message, uintptr_t wParam, intptr_t lParam);
    void copyToBgra(const CRect& area);
    void paint();
    void paintInto(void* deviceContext);   // HDC
    // Takes the focus for an open overlay, or gives it back once none is open.
    void followOverlayFocus();

    void* window = nullptr;      // HWND
    std::vector<uint8_t> bgra;   // the canvas, top down, 4 bytes a pixel (B, G, R, 0)
    CRect pending;               // canvas area not yet copied and repainted
    bool classHeld = false;      // this presenter counts in the class registrations
    bool focusTaken = false;     // the focus was taken for an overlay
    void* focusBefore = nullptr; // HWND that had the focus then
    bool trackingLeave = false;  // a WM_MOUSELEAVE is asked for
};

// The DPI of the monitor that shows the host window over 96; 1 without a window.
double win32ScreenScale(void* parentWindow);

}  // namespace VSTGUI
