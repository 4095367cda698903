#pragma once

// What shows a frame's canvas to the user and feeds the user's input to the frame.
// The frame draws into its PixelCanvas and calls invalidate() with each changed
// rectangle; a presenter copies those pixels to its window (or nowhere) and turns
// native mouse, wheel and key events into CFrame::onMouseDown / onMouseMoved /
// onMouseUp / onWheel / onKeyDown calls, in window pixels, with kLButton... bits.
// Threads: the UI thread.

#include <memory>

#include "platform/gui/gui_types.h"

namespace VSTGUI {

class CFrame;

class Presenter {
public:
    explicit Presenter(CFrame* frame) : frame(frame) {}
    virtual ~Presenter() = default;
    Presenter(const Presenter&) = delete;
    Presenter& operator=(const Presenter&) = delete;

    // Shows the frame inside the host's parent window (native handle; null offscreen).
    virtual bool open(void* parentWindow) = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    // Pixels inside rect changed in the canvas.
    virtual void invalidate(const CRect& rect) = 0;
    // Pumps native events and presents what changed; called at each editor idle.
    virtual void idle() = 0;
    // The file descriptor a host's event loop watches for this presenter: readable means
    // idle() has input to handle. With it and a timer for the editor's idle, a host that
    // owns the loop drives the editor with no thread or loop of ours. -1 when there is
    // nothing to watch (closed, offscreen, or a window whose messages reach it through
    // the host's own message loop, as on Win32).
    virtual int eventFd() const { return -1; }
    // The frame's canvas was replaced by one of another size (a new display scale):
    // the native window takes the canvas's size and shows all of it.
    virtual void canvasResized() {}

    CFrame* getFrame() const { return frame; }

protected:
    CFrame* frame;
};

// Shows nothing: the canvas is the result (tests, offscreen rendering). Keeps the
// union of the rectangles invalidated since the last takeInvalidRect().
class OffscreenPresenter : public Presenter {
public:
    explicit OffscreenPresenter(CFrame* frame) : Presenter(frame) {}

    bool open(void* /*parentWindow*/) override
    {
        opened = true;
        return true;
    }
    void close() override { opened = false; }
    bool isOpen() const override { return opened; }
    void invalidate(const CRect& rect) override { invalidated.unite(rect); }
    void idle() override {}

    const CRect& getInvalidRect() const { return invalidated; }
    CRect takeInvalidRect()
    {
        CRect r = invalidated;
        invalidated = CRect();
        return r;
    }

private:
    bool opened = false;
    CRect invalidated;
};

// The presenter a new frame gets for its parent window: with a host window, the
// platform's window presenter (X11Presenter on Linux, Win32Presenter on Windows);
// without one (null), an OffscreenPresenter.
std::unique_ptr<Presenter> createPresenter(CFrame* frame, void* parentWindow);

// The display scale the screen of a host window asks for, from the desktop's setting:
// on X11 the Xft.dpi resource (96 dpi is 1), on Windows the window's monitor DPI (96
// is 1); 1 offscreen, without a setting, or when it cannot be read. Not rounded to the
// editor's scales. UI thread.
double screenScaleFactor(void* parentWindow);

}  // namespace VSTGUI
