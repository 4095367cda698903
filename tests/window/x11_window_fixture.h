#pragma once

// What the tests of an editor in a real X11 window share, whichever interface the host
// drives it through: the test program's private Xvfb server, the host's window, the
// window's pixels read back, pointer input through the X server (XTest).

#include <gtest/gtest.h>

#include <cstdint>

#include "tests/window/editor_window_fixture.h"
#include "tests/window/xvfb_server.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

// The server of the test program: started before its first test, stopped after its last.
class XvfbEnvironment : public ::testing::Environment {
public:
    static XvfbServer* server() { return instance; }
    void SetUp() override { instance = new XvfbServer; }
    void TearDown() override
    {
        delete instance;
        instance = nullptr;
    }

private:
    static inline XvfbServer* instance = nullptr;
};
inline ::testing::Environment* const xvfbEnvironment = ::testing::AddGlobalTestEnvironment(new XvfbEnvironment);

class X11WindowFixture : public EditorWindowFixture {
protected:
    // The connection and the host's window: at the origin of a screen without a window
    // manager, so window and root coordinates agree. Call with ASSERT_NO_FATAL_FAILURE.
    void openHostWindow()
    {
        XvfbServer* server = XvfbEnvironment::server();
        ASSERT_TRUE(server && server->running()) << "Xvfb did not start";
        display = XOpenDisplay(server->display().c_str());
        ASSERT_NE(display, nullptr);
        parent = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, kEditorWidth, kEditorHeight, 0,
                                     BlackPixel(display, 0), BlackPixel(display, 0));
        XMapWindow(display, parent);
        XSync(display, False);
    }
    void closeHostWindow()
    {
        if (display) {
            if (parent)
                XDestroyWindow(display, parent);
            XCloseDisplay(display);
        }
        display = nullptr;
        parent = 0;
    }

    // The width x height (by default editor-sized) top left of `window` as the server
    // shows it; empty when it cannot.
    Image grab(Window window, int width = kEditorWidth, int height = kEditorHeight)
    {
        Image rgba;
        XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height),
                                  AllPlanes, ZPixmap);
        if (!image)
            return rgba;
        rgba.resize(static_cast<size_t>(width) * height * 4);
        // The server's default visual here is 24-bit TrueColor with 8-bit channels.
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const unsigned long pixel = XGetPixel(image, x, y);
                uint8_t* out = &rgba[(static_cast<size_t>(y) * width + x) * 4];
                out[0] = static_cast<uint8_t>((pixel & image->red_mask) >> 16);
                out[1] = static_cast<uint8_t>((pixel & image->green_mask) >> 8);
                out[2] = static_cast<uint8_t>(pixel & image->blue_mask);
                out[3] = 255;
            }
        XDestroyImage(image);
        return rgba;
    }

    // Real pointer input through the X server, at window (= root) coordinates.
    void pointerTo(int x, int y)
    {
        XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
        XSync(display, False);
    }
    void button(unsigned int number, bool press)
    {
        XTestFakeButtonEvent(display, number, press ? True : False, CurrentTime);
        XSync(display, False);
    }

    // A left-button drag: press at (x, fromY) after one idle, moves in 2-pixel steps
    // straight to (x, toY), release there.
    void dragVertically(int x, int fromY, int toY)
    {
        pointerTo(x, fromY);
        idleFor(1);
        button(1, true);
        const int step = toY < fromY ? -2 : 2;
        for (int y = fromY + step; step < 0 ? y >= toY : y <= toY; y += step)
            pointerTo(x, y);
        button(1, false);
    }

    Display* display = nullptr;
    Window parent = 0;
};
