#pragma once

// The window tree as the X server holds it, for tests that look for the windows a
// plug-in or the host made.

#include <vector>

#include <X11/Xlib.h>

// The direct children of `window`, bottom of the stacking order first; empty when the
// server does not know the window.
inline std::vector<Window> childWindows(Display* display, Window window)
{
    Window root = 0, parent = 0;
    Window* list = nullptr;
    unsigned int count = 0;
    std::vector<Window> result;
    if (XQueryTree(display, window, &root, &parent, &list, &count)) {
        result.assign(list, list + count);
        if (list)
            XFree(list);
    }
    return result;
}

// Asks a top-level window to close as a window manager does (WM_DELETE_WINDOW), and waits
// until the server has the request.
inline void requestWindowClose(Display* display, Window window)
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XSync(display, False);
}
