/*
 * Opens a fixed-size top-level X11 window on a display connection of its own and wraps both in an
 * object that owns them. The factory sets title, class, size hints and close protocol before it
 * maps the window, so the window manager finds them in place when the window appears. From then on
 * the caller has to keep calling pump(), which drains the queued events without blocking and
 * answers false once the window is closed.
 */
#include "host/edit_window.h"

#include <cstdint>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace tmhost {

namespace {

class X11EditWindow : public EditWindow {
public:
    X11EditWindow(Display* display, Window window, Atom deleteAtom)
        : display(display), window(window), deleteAtom(deleteAtom)
    {
    }
    ~X11EditWindow() override
    {
        // The window goes first: this request travels over the connection that the next call
        // closes.
        XDestroyWindow(display, window);
        XCloseDisplay(display);
    }

    void setTitle(const std::string& title) override
    {
        storeTitle(display, window, title);
        // Xlib buffers requests on the client side; without the flush the new title could wait
        // there until some later call sends it.
        XFlush(display);
    }

    // WM_NAME for every window manager, _NET_WM_NAME as UTF-8 for those that show more
    // than Latin-1.
    static void storeTitle(Display* display, Window window, const std::string& title)
    {
        XStoreName(display, window, title.c_str());
        // Format 8 makes the length a count of bytes, which is what size() gives for UTF-8 text;
        // the terminating zero is not part of the property.
        XChangeProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False),
                        XInternAtom(display, "UTF8_STRING", False), 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
    }

    // An X window is an integer id, not an address. The receiver must cast the pointer back to a
    // number and never dereference it.
    void* parentHandle() const override { return reinterpret_cast<void*>(static_cast<uintptr_t>(window)); }

    bool pump() override
    {
        // XNextEvent blocks on an empty queue, so XPending is asked before each call.
        while (!closed && XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == ClientMessage && event.xclient.window == window &&
                static_cast<Atom>(event.xclient.data.l[0]) == deleteAtom)
                closed = true;
            else if (event.type == DestroyNotify && event.xdestroywindow.window == window)
                closed = true;
        }
        return !closed;
    }

    bool resize(int width, int height) override
    {
        // The limits move before the size does: the old hints have minimum and maximum equal, and
        // a window manager that honours them could refuse the new size.
        setFixedSize(display, window, width, height);
        XResizeWindow(display, window, static_cast<unsigned>(width), static_cast<unsigned>(height));
        XFlush(display);
        return true;
    }

    // The editor has one size at a time: ask the window manager not to resize it.
    static void setFixedSize(Display* display, Window window, int width, int height)
    {
        XSizeHints* hints = XAllocSizeHints();
        // Without memory for the hints the window merely stays resizable.
        if (!hints)
            return;
        hints->flags = PMinSize | PMaxSize;
        hints->min_width = hints->max_width = width;
        hints->min_height = hints->max_height = height;
        XSetWMNormalHints(display, window, hints);
        // The hints were copied into a window property, so the structure is ours to free.
        XFree(hints);
    }

private:
    Display* display;
    Window window;
    Atom deleteAtom;
    bool closed = false;
};

}  // namespace

std::unique_ptr<EditWindow> EditWindow::create(const std::string& title, int width, int height, std::string& error)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        error = "cannot open the X display (is DISPLAY set?)";
        return nullptr;
    }
    const int screen = DefaultScreen(display);
    Window window = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, static_cast<unsigned>(width),
                                        static_cast<unsigned>(height), 0, BlackPixel(display, screen),
                                        BlackPixel(display, screen));
    X11EditWindow::storeTitle(display, window, title);
    // The class by which desktops (and the window tests) know the host's window.
    XClassHint classHint{const_cast<char*>("tractmorph-host"), const_cast<char*>("TractMorph-host")};
    XSetClassHint(display, window, &classHint);
    X11EditWindow::setFixedSize(display, window, width, height);
    // Closing through the window manager arrives as a message instead of killing us.
    Atom deleteAtom = XInternAtom(display, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(display, window, &deleteAtom, 1);
    // Brings the DestroyNotify that pump() looks for; the close message arrives without being
    // selected.
    XSelectInput(display, window, StructureNotifyMask);
    XMapWindow(display, window);
    // Waits until the server has handled the requests, so the window id is already valid if
    // another connection uses it.
    XSync(display, False);
    return std::unique_ptr<EditWindow>(new X11EditWindow(display, window, deleteAtom));
}

}  // namespace tmhost
