// The built plug-in's editor in a real X11 window (a private Xvfb server), driven the
// way a Linux host drives it: effEditOpen with the host's Window, effEditIdle from the
// host's loop, pointer events from the X server (XTest), effEditClose.

#include <gtest/gtest.h>

#include <dirent.h>
#include <dlfcn.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/gui/cframe.h"
#include "platform/gui/ctooltip.h"
#include "platform/gui/pixel_canvas.h"
#include "tests/window/window_manager.h"
#include "tests/window/x11_tree.h"
#include "tests/window/x11_window_fixture.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

void* pluginModule()
{
    static void* handle = dlopen(TM_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
    return handle;
}

int openFileDescriptors()
{
    int count = 0;
    if (DIR* dir = opendir("/proc/self/fd")) {
        while (readdir(dir))
            ++count;
        closedir(dir);
    }
    return count;
}

class X11EditorTest : public X11WindowFixture {
protected:
    void SetUp() override
    {
        ASSERT_NE(pluginModule(), nullptr) << dlerror();
        auto entry = reinterpret_cast<PluginEntry>(dlsym(pluginModule(), "VSTPluginMain"));
        ASSERT_NE(entry, nullptr);
        ASSERT_NO_FATAL_FAILURE(openHostWindow());
        effect = entry(FakeHost::callback);
        ASSERT_NE(effect, nullptr);
        call(effOpen);
    }
    void TearDown() override
    {
        if (effect)
            call(effClose);
        closeHostWindow();
    }
    void idleOnce() override { call(effEditIdle); }

    bool openEditor() { return call(effEditOpen, 0, 0, reinterpret_cast<void*>(static_cast<uintptr_t>(parent))) == 1; }

    std::vector<Window> children() { return childWindows(display, parent); }
};

TEST_F(X11EditorTest, WindowShowsTheOffscreenRenderPixelForPixel)
{
    ASSERT_TRUE(openEditor());
    const std::vector<Window> windows = children();
    ASSERT_EQ(windows.size(), 1u);
    XWindowAttributes attributes;
    ASSERT_TRUE(XGetWindowAttributes(display, windows[0], &attributes));
    EXPECT_EQ(attributes.width, kEditorWidth);
    EXPECT_EQ(attributes.height, kEditorHeight);
    EXPECT_EQ(attributes.map_state, IsViewable);

    idleFor(3);
    const Image reference = render();
    ASSERT_FALSE(reference.empty());
    int differing = -1;
    // The render redrew the canvas; the next idles send it to the window.
    EXPECT_TRUE(idleUntil([&] { return (differing = differingPixels(grab(windows[0]), reference)) == 0; }))
        << differing << " pixels differ";

    // An area covered and uncovered again is painted from the canvas (Expose).
    Window cover = XCreateSimpleWindow(display, parent, 100, 100, 200, 150, 0, WhitePixel(display, 0),
                                       WhitePixel(display, 0));
    XMapRaised(display, cover);
    XSync(display, False);
    XDestroyWindow(display, cover);
    XSync(display, False);
    EXPECT_TRUE(idleUntil([&] { return (differing = differingPixels(grab(windows[0]), reference)) == 0; }))
        << differing << " pixels differ after an exposure";
    call(effEditClose);
}

// The size menu in a real window: a right click on the background, a click on "Size
// 200 %" (the third entry of the list that opens under the pointer, 17-pixel rows of the
// 11-pixel font). The host is asked for 1116 x 1050 and resizes its window; the editor's
// window takes that size and shows the render at 200 %; a click lands on the control
// that lies under it at the new size (pointer positions become window pixels).
TEST_F(X11EditorTest, SizeMenuResizesTheWindowAndItsInput)
{
    host.sizeWindow = [this](int width, int height) {
        XResizeWindow(display, parent, static_cast<unsigned>(width), static_cast<unsigned>(height));
        XSync(display, False);
        return true;
    };
    ASSERT_TRUE(openEditor());
    idleFor(3);
    pointerTo(3, 300);
    idleFor(1);
    button(3, true);
    button(3, false);
    idleFor(2);
    pointerTo(13, 301 + 1 + 2 * 17 + 8);
    idleFor(1);
    button(1, true);
    button(1, false);
    ASSERT_TRUE(idleUntil([&] { return !host.sizeRequests.empty(); })) << "the host was not asked to resize";
    EXPECT_EQ(host.sizeRequests.back(), std::make_pair(1116, 1050));
    ERect* rect = nullptr;
    ASSERT_EQ(call(effEditGetRect, 0, 0, &rect), 1);
    EXPECT_EQ(rect->right - rect->left, 1116);
    EXPECT_EQ(rect->bottom - rect->top, 1050);
    const std::vector<Window> windows = children();
    ASSERT_EQ(windows.size(), 1u);
    XWindowAttributes attributes;
    ASSERT_TRUE(XGetWindowAttributes(display, windows[0], &attributes));
    EXPECT_EQ(attributes.width, 1116);
    EXPECT_EQ(attributes.height, 1050);
    const Image reference = render(1116, 1050);
    ASSERT_FALSE(reference.empty());
    int differing = -1;
    EXPECT_TRUE(idleUntil([&] { return (differing = differingPixels(grab(windows[0], 1116, 1050), reference)) == 0; }))
        << differing << " pixels differ at 200 %";

    // The Alienize button (parameter 9, at 310,456 - 332,478 in window pixels).
    const float before = effect->getParameter(effect, 9);
    pointerTo(2 * 321, 2 * 467);
    idleFor(1);
    button(1, true);
    button(1, false);
    ASSERT_TRUE(idleUntil([&] { return automatedWith(9); })) << "the click at 200 % reached no button";
    EXPECT_FLOAT_EQ(effect->getParameter(effect, 9), before > 0.5f ? 0.0f : 1.0f);
    call(effEditClose);
}

// The desktop's font scale (Xft.dpi 192: twice 96) opens the editor at 200 %: its window
// has that size and the host, told 558 x 525 before the open, is asked for 1116 x 1050.
TEST_F(X11EditorTest, XftDpiOfTheDesktopOpensTheEditorAtItsScale)
{
    host.sizeWindow = [this](int width, int height) {
        XResizeWindow(display, parent, static_cast<unsigned>(width), static_cast<unsigned>(height));
        XSync(display, False);
        return true;
    };
    const Window root = DefaultRootWindow(display);
    const char resources[] = "Xft.antialias:\t1\nXft.dpi:\t192\n";
    XChangeProperty(display, root, XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(resources), static_cast<int>(sizeof resources - 1));
    XSync(display, False);
    const bool opened = openEditor();
    XDeleteProperty(display, root, XA_RESOURCE_MANAGER);   // the other tests' desktop has none
    XSync(display, False);
    ASSERT_TRUE(opened);
    ASSERT_FALSE(host.sizeRequests.empty()) << "the host was not asked to resize";
    EXPECT_EQ(host.sizeRequests.back(), std::make_pair(1116, 1050));
    const std::vector<Window> windows = children();
    ASSERT_EQ(windows.size(), 1u);
    XWindowAttributes attributes;
    ASSERT_TRUE(XGetWindowAttributes(display, windows[0], &attributes));
    EXPECT_EQ(attributes.width, 1116);
    EXPECT_EQ(attributes.height, 1050);
    call(effEditClose);
}

// A host that refuses audioMasterSizeWindow keeps its window at the size it was told, and
// so does the editor, rather than show a part of itself: neither the desktop's scale
// found at open nor a pick from the size menu changes it.
TEST_F(X11EditorTest, AHostThatCannotResizeKeepsTheEditorAtItsSize)
{
    const Window root = DefaultRootWindow(display);
    const char resources[] = "Xft.dpi:\t192\n";
    XChangeProperty(display, root, XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(resources), static_cast<int>(sizeof resources - 1));
    XSync(display, False);
    const bool opened = openEditor();
    XDeleteProperty(display, root, XA_RESOURCE_MANAGER);
    XSync(display, False);
    ASSERT_TRUE(opened);
    ASSERT_EQ(host.sizeRequests.size(), 1u) << "asked once, refused";
    const auto editorSize = [this]() {
        ERect* rect = nullptr;
        call(effEditGetRect, 0, 0, &rect);
        XWindowAttributes attributes{};
        const std::vector<Window> windows = children();
        if (windows.size() == 1)
            XGetWindowAttributes(display, windows[0], &attributes);
        return std::vector<int>{rect ? rect->right - rect->left : 0, rect ? rect->bottom - rect->top : 0,
                                attributes.width, attributes.height};
    };
    EXPECT_EQ(editorSize(), (std::vector<int>{kEditorWidth, kEditorHeight, kEditorWidth, kEditorHeight}));

    idleFor(3);
    pointerTo(3, 300);
    idleFor(1);
    button(3, true);
    button(3, false);
    idleFor(2);
    pointerTo(13, 301 + 1 + 2 * 17 + 8);
    idleFor(1);
    button(1, true);
    button(1, false);
    ASSERT_TRUE(idleUntil([&] { return host.sizeRequests.size() == 2; })) << "the pick asked nothing";
    idleFor(2);
    EXPECT_EQ(editorSize(), (std::vector<int>{kEditorWidth, kEditorHeight, kEditorWidth, kEditorHeight}));
    const Image reference = render();
    int differing = -1;
    EXPECT_TRUE(idleUntil([&] { return (differing = differingPixels(grab(children()[0]), reference)) == 0; }))
        << differing << " pixels differ";
    call(effEditClose);
}

TEST_F(X11EditorTest, PointerDragsAKnobClicksAButtonAndTurnsTheWheel)
{
    ASSERT_TRUE(openEditor());
    idleFor(3);

    // Shift Pitch (parameter 0): knob at 184,86 - 234,136. A host asking for any knob mode
    // gets linear knobs: 200 pixels of vertical travel for the whole range, up increases.
    call(effSetEditKnobMode, 0, kCircularMode);
    const float pitchBefore = effect->getParameter(effect, 0);
    dragVertically(209, 120, 80);
    ASSERT_TRUE(idleUntil([&] { return !host.endEdits.empty(); })) << "the drag never ended";
    ASSERT_TRUE(automatedWith(0));
    const float pitchAfter = effect->getParameter(effect, 0);
    // 40 pixels up: 0.2 of the range; the effect keeps whole semitones (steps of 1/48),
    // so the stored value is within a step of the drag and of the last automated value.
    constexpr float kSemitoneStep = 1.0f / 48.0f;
    EXPECT_NEAR(pitchAfter - pitchBefore, 0.2f, kSemitoneStep);
    EXPECT_NEAR(lastAutomated(0), pitchAfter, kSemitoneStep / 2.0f);

    // A release-toggling button (parameter 9, at 310,456 - 332,478) flips on release.
    const float buttonBefore = effect->getParameter(effect, 9);
    pointerTo(321, 467);
    button(1, true);
    idleFor(2);
    EXPECT_FALSE(automatedWith(9)) << "the button changed before the release";
    button(1, false);
    ASSERT_TRUE(idleUntil([&] { return automatedWith(9); }));
    EXPECT_FLOAT_EQ(effect->getParameter(effect, 9), buttonBefore > 0.5f ? 0.0f : 1.0f);

    // One wheel notch down over Throat Width (parameter 2, at 455,86 - 505,136).
    const float widthBefore = effect->getParameter(effect, 2);
    pointerTo(480, 111);
    button(5, true);
    button(5, false);
    ASSERT_TRUE(idleUntil([&] { return automatedWith(2); }));
    EXPECT_LT(effect->getParameter(effect, 2), widthBefore);
    call(effEditClose);
}

TEST_F(X11EditorTest, KnobsDragLinearlyInAHostThatNeverSetsAKnobMode)
{
    // No effSetEditKnobMode, as in most Linux hosts. Shift Pitch (parameter 0): knob at
    // 184,86 - 234,136, 0 semitones (normalised 0.5) to start with.
    ASSERT_TRUE(openEditor());
    idleFor(3);
    constexpr float kSemitoneStep = 1.0f / 48.0f;
    const float start = effect->getParameter(effect, 0);
    ASSERT_FLOAT_EQ(start, 0.5f);

    // A press at the knob's left edge, where a circular knob would jump towards its
    // minimum, does not move it.
    pointerTo(186, 111);
    idleFor(1);
    button(1, true);
    idleFor(2);
    EXPECT_FLOAT_EQ(effect->getParameter(effect, 0), start) << "the press moved the knob";
    // 30 pixels up: +0.15 of the range, about +7 semitones.
    for (int y = 109; y >= 81; y -= 2)
        pointerTo(186, y);
    button(1, false);
    ASSERT_TRUE(idleUntil([&] { return host.endEdits.size() == 1; })) << "the drag never ended";
    const float raised = effect->getParameter(effect, 0);
    EXPECT_NEAR(raised - start, 0.15f, kSemitoneStep);

    // 60 pixels down from there: -0.3 of the range.
    dragVertically(209, 100, 160);
    ASSERT_TRUE(idleUntil([&] { return host.endEdits.size() == 2; })) << "the second drag never ended";
    EXPECT_NEAR(effect->getParameter(effect, 0) - raised, -0.3f, kSemitoneStep);
    call(effEditClose);
}

TEST_F(X11EditorTest, OneWheelNotchIsOneSemitoneAndTypingIntoTheBoxSetsTheValue)
{
    ASSERT_TRUE(openEditor());
    idleFor(3);
    const std::vector<Window> windows = children();
    ASSERT_EQ(windows.size(), 1u);
    constexpr float kSemitone = 1.0f / 48.0f;   // of the normalised range
    ASSERT_FLOAT_EQ(effect->getParameter(effect, 0), 0.5f);

    // One notch up over the Shift Pitch knob (184,86 - 234,136): +1 semitone.
    pointerTo(209, 111);
    idleFor(1);
    button(4, true);
    button(4, false);
    ASSERT_TRUE(idleUntil([&] { return automatedWith(0); }));
    EXPECT_FLOAT_EQ(effect->getParameter(effect, 0), 0.5f + kSemitone);
    EXPECT_FLOAT_EQ(lastAutomated(0), 0.5f + kSemitone);

    // A click on its box (241,103 - 270,118) opens a text field that takes the keyboard;
    // "7" and Return set +7 semitones as one gesture for the host.
    host.automated.clear();
    host.beginEdits.clear();
    host.endEdits.clear();
    pointerTo(255, 110);
    idleFor(1);
    button(1, true);
    button(1, false);
    Window focused = 0;
    int revert = 0;
    ASSERT_TRUE(idleUntil([&] {
        XGetInputFocus(display, &focused, &revert);
        return focused == windows[0];
    })) << "the click on the box did not take the keyboard";
    auto key = [&](KeySym sym) {
        const KeyCode code = XKeysymToKeycode(display, sym);
        XTestFakeKeyEvent(display, code, True, CurrentTime);
        XTestFakeKeyEvent(display, code, False, CurrentTime);
        XSync(display, False);
    };
    key(XK_7);
    key(XK_Return);
    ASSERT_TRUE(idleUntil([&] { return automatedWith(0); })) << "Return did not set the value";
    EXPECT_FLOAT_EQ(effect->getParameter(effect, 0), 31.0f / 48.0f);
    EXPECT_FLOAT_EQ(lastAutomated(0), 31.0f / 48.0f);
    EXPECT_EQ(host.beginEdits, std::vector<VstInt32>{0});
    EXPECT_EQ(host.endEdits, std::vector<VstInt32>{0});
    char text[kVstMaxParamStrLen + 1] = {};
    call(effGetParamDisplay, 0, 0, text);
    EXPECT_STREQ(text, "  7");
    // The field closed: the keyboard goes back to where it was.
    EXPECT_TRUE(idleUntil([&] {
        XGetInputFocus(display, &focused, &revert);
        return focused != windows[0];
    })) << "the editor kept the keyboard after the field closed";

    // Escape closes a field without a change.
    host.automated.clear();
    button(1, true);
    button(1, false);
    ASSERT_TRUE(idleUntil([&] {
        XGetInputFocus(display, &focused, &revert);
        return focused == windows[0];
    }));
    key(XK_1);
    key(XK_Escape);
    ASSERT_TRUE(idleUntil([&] {
        XGetInputFocus(display, &focused, &revert);
        return focused != windows[0];
    })) << "Escape did not close the field";
    EXPECT_FALSE(automatedWith(0));
    EXPECT_FLOAT_EQ(effect->getParameter(effect, 0), 31.0f / 48.0f);

    // The keyboard taken away by the host (a click into its own window) closes an open
    // field: the window shows the box as it was before the click. The picture to come back
    // to is the editor's own render once the window shows it: a window read back right
    // after the idles may predate the plug-in's last drawing, which its connection only
    // flushed.
    const Image closed = render();
    ASSERT_TRUE(idleUntil([&] { return differingPixels(grab(windows[0]), closed) == 0; }))
        << "the window never showed the closed field";
    button(1, true);
    button(1, false);
    ASSERT_TRUE(idleUntil([&] { return differingPixels(grab(windows[0]), closed) > 0; })) << "no field drawn";
    XSetInputFocus(display, parent, RevertToParent, CurrentTime);
    XSync(display, False);
    int differing = -1;
    EXPECT_TRUE(idleUntil([&] { return (differing = differingPixels(grab(windows[0]), closed)) == 0; }))
        << differing << " pixels still differ: the field stayed open";
    call(effEditClose);
}

TEST_F(X11EditorTest, ADoubleClickReturnsAKnobAndTheSliderToTheirDefaults)
{
    ASSERT_TRUE(openEditor());
    idleFor(3);
    struct Case {
        const char* name;
        VstInt32 index;
        int x, y;   // the control's middle (the slider's handle at about its default)
    } cases[] = {
        {"Shift Pitch knob", 0, 209, 111},
        {"Volume slider", 4, 92, 289},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const float defaultValue = effect->getParameter(effect, c.index);
        // Two wheel notches up move it away from its default.
        pointerTo(c.x, c.y);
        idleFor(1);
        for (int notch = 0; notch < 2; ++notch) {
            button(4, true);
            button(4, false);
        }
        ASSERT_TRUE(idleUntil([&] { return effect->getParameter(effect, c.index) > defaultValue; }));
        host.automated.clear();
        host.beginEdits.clear();
        host.endEdits.clear();
        // Two clicks in quick succession, where the pointer is.
        for (int click = 0; click < 2; ++click) {
            button(1, true);
            button(1, false);
        }
        ASSERT_TRUE(idleUntil([&] { return effect->getParameter(effect, c.index) == defaultValue; }))
            << "the double click did not return to the default";
        idleFor(2);
        // One automation, to the default; the first click of the two moved nothing. Each
        // click is a begin/end pair of its own.
        ASSERT_EQ(host.automated.size(), 1u);
        EXPECT_EQ(host.automated[0].index, c.index);
        EXPECT_FLOAT_EQ(host.automated[0].value, defaultValue);
        EXPECT_EQ(host.beginEdits, (std::vector<VstInt32>{c.index, c.index}));
        EXPECT_EQ(host.endEdits, (std::vector<VstInt32>{c.index, c.index}));
    }
    // Two clicks far apart in time are two clicks: a knob moved away stays where it is.
    pointerTo(209, 111);
    button(4, true);
    button(4, false);
    ASSERT_TRUE(idleUntil([&] { return effect->getParameter(effect, 0) > 0.5f; }));
    const float moved = effect->getParameter(effect, 0);
    button(1, true);
    button(1, false);
    idleFor(50);   // 500 ms, beyond a double click
    button(1, true);
    button(1, false);
    idleFor(5);
    EXPECT_FLOAT_EQ(effect->getParameter(effect, 0), moved);
    call(effEditClose);
}

TEST_F(X11EditorTest, ThePointerRestingOnAKnobShowsItsNameAndValueUntilItLeaves)
{
    ASSERT_TRUE(openEditor());
    const std::vector<Window> windows = children();
    ASSERT_EQ(windows.size(), 1u);
    pointerTo(5, 5);   // the background
    pointerTo(6, 5);
    idleFor(3);
    const Image plain = render();
    ASSERT_TRUE(idleUntil([&] { return differingPixels(grab(windows[0]), plain) == 0; }));

    // Throat Width's knob (455,86 - 505,136) at its default.
    const char* const text = "Throat Width: 1.00";
    pointerTo(480, 111);
    const VSTGUI::CRect box = VSTGUI::CTooltip::placeFor(VSTGUI::CPoint(480, 111), text,
                                                         VSTGUI::CRect(0, 0, kEditorWidth, kEditorHeight));
    // The box as the toolkit draws it with that text, opaque: its pixels depend on
    // nothing else.
    VSTGUI::CFrame expected(VSTGUI::CRect(0, 0, kEditorWidth, kEditorHeight), nullptr, nullptr);
    VSTGUI::CTooltip::drawBox(expected.getDrawContext(), box, text);
    const auto boxDiffers = [&](const Image& shown) {
        if (shown.empty())
            return -1;
        int count = 0;
        for (int y = box.top; y < box.bottom; ++y)
            for (int x = box.left; x < box.right; ++x) {
                const uint8_t* p = &shown[(static_cast<size_t>(y) * kEditorWidth + x) * 4];
                const VSTGUI::CColor want = expected.getCanvas().getPixel(x, y);
                count += p[0] != want.red || p[1] != want.green || p[2] != want.blue;
            }
        return count;
    };
    int differing = -1;
    EXPECT_TRUE(idleUntil([&] { return (differing = boxDiffers(grab(windows[0]))) == 0; }))
        << differing << " pixels of the tooltip \"" << text << "\" differ";
    // Leaving the knob takes it away: the window is the plain render again.
    pointerTo(5, 5);
    EXPECT_TRUE(idleUntil([&] { return (differing = differingPixels(grab(windows[0]), plain)) == 0; }))
        << differing << " pixels still differ after the pointer left";
    call(effEditClose);
}

TEST_F(X11EditorTest, OpenAndCloseFiftyTimesLeavesNoWindowAndNoConnection)
{
    ASSERT_TRUE(openEditor());
    call(effEditClose);
    const int descriptors = openFileDescriptors();
    for (int i = 0; i < 50; ++i) {
        ASSERT_TRUE(openEditor()) << "cycle " << i;
        ASSERT_EQ(children().size(), 1u) << "cycle " << i;
        call(effEditIdle);
        call(effEditClose);
        ASSERT_TRUE(children().empty()) << "a window was left behind in cycle " << i;
    }
    // Each editor's display connection is a socket: none may stay open.
    EXPECT_EQ(openFileDescriptors(), descriptors);
    // A host that reopens without closing gets one window, not two.
    ASSERT_TRUE(openEditor());
    ASSERT_TRUE(openEditor());
    EXPECT_EQ(children().size(), 1u);
    call(effEditClose);
    EXPECT_TRUE(children().empty());
}

TEST_F(X11EditorTest, HostDestroyingTheParentFirstIsSurvived)
{
    ASSERT_TRUE(openEditor());
    idleFor(2);
    XDestroyWindow(display, parent);
    XSync(display, False);
    // Drawing into the vanished window raises X errors on the plug-in's connection; they
    // must not end the process, and the editor must stay usable.
    EXPECT_FALSE(render().empty());
    idleFor(5);
    call(effEditClose);
    parent = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, kEditorWidth, kEditorHeight, 0,
                                 BlackPixel(display, 0), BlackPixel(display, 0));
    XMapWindow(display, parent);
    XSync(display, False);
    ASSERT_TRUE(openEditor());
    EXPECT_EQ(children().size(), 1u);
    call(effEditClose);
}

TEST_F(X11EditorTest, OpenFailsCleanlyWithoutADisplayOrAParent)
{
    struct Case {
        const char* name;
        bool breakDisplay;
        bool bogusParent;
    };
    const Case cases[] = {
        {"no X server at DISPLAY", true, false},
        {"a parent window that does not exist", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string saved = XvfbEnvironment::server()->display();
        if (c.breakDisplay)
            setenv("DISPLAY", ":65000", 1);   // no server listens there
        const Window realParent = parent;
        if (c.bogusParent)
            parent = realParent + 0x100000;   // an id the server never handed out
        const int descriptors = openFileDescriptors();
        EXPECT_FALSE(openEditor());
        parent = realParent;
        setenv("DISPLAY", saved.c_str(), 1);
        EXPECT_TRUE(children().empty());
        EXPECT_EQ(openFileDescriptors(), descriptors) << "a connection was left open";
        // The failed open leaves the editor as it was: idle and close are harmless, the
        // offscreen render and a later open work.
        call(effEditIdle);
        call(effEditClose);
        EXPECT_FALSE(render().empty());
        EXPECT_TRUE(openEditor());
        call(effEditClose);
    }
}

// The same editor on a desktop: openbox manages the host's window, places it where it
// likes and focuses it at every press into it (click to focus), before the press reaches
// the editor.
class X11EditorUnderWindowManagerTest : public X11EditorTest {
protected:
    void SetUp() override
    {
        XvfbServer* server = XvfbEnvironment::server();
        ASSERT_TRUE(server && server->running()) << "Xvfb did not start";
        manager.reset(new WindowManager(server->display()));
        ASSERT_TRUE(manager->running()) << "openbox did not start (Debian package openbox)";
        X11EditorTest::SetUp();
    }
    void TearDown() override
    {
        X11EditorTest::TearDown();
        manager.reset();
    }

    // Opens the editor and waits until the manager shows the host's window; the editor's
    // window then, and its place on the screen.
    Window openManagedEditor()
    {
        if (!openEditor())
            return 0;
        const std::vector<Window> windows = children();
        if (windows.size() != 1)
            return 0;
        const bool shown = idleUntil([&] {
            XWindowAttributes a;
            return XGetWindowAttributes(display, windows[0], &a) && a.map_state == IsViewable;
        });
        Window child = 0;
        if (!shown || !XTranslateCoordinates(display, windows[0], DefaultRootWindow(display), 0, 0, &originX,
                                             &originY, &child))
            return 0;
        return windows[0];
    }
    // A left click at editor coordinates, pressed and released a host idle apart.
    void clickAt(int x, int y)
    {
        pointerTo(originX + x, originY + y);
        idleFor(1);
        button(1, true);
        idleFor(1);
        button(1, false);
    }
    void key(KeySym sym)
    {
        const KeyCode code = XKeysymToKeycode(display, sym);
        XTestFakeKeyEvent(display, code, True, CurrentTime);
        XTestFakeKeyEvent(display, code, False, CurrentTime);
        XSync(display, False);
    }
    std::string displayText(VstInt32 index)
    {
        char text[kVstMaxParamStrLen + 1] = {};
        call(effGetParamDisplay, index, 0, text);
        return text;
    }

    std::unique_ptr<WindowManager> manager;
    int originX = 0, originY = 0;   // the editor's top left on the screen
};

TEST_F(X11EditorUnderWindowManagerTest, MenuEntriesAreChosenByClickAndByKeys)
{
    const Window editor = openManagedEditor();
    ASSERT_NE(editor, 0u);
    idleFor(3);
    ASSERT_EQ(displayText(1), "alto");
    // Vocal Range's menu (27,107 - 132,126) opens its list over itself: entries of 18
    // pixels (12-pixel font + 6) from y 108, "soprano", "alto/tenor", "baritone/bass",
    // "instrument".
    const Image closed = render();
    clickAt(80, 116);
    ASSERT_TRUE(idleUntil([&] { return differingPixels(grab(editor), closed) > 0; })) << "the list did not open";
    idleFor(5);
    clickAt(80, 108 + 3 * 18 + 9);
    ASSERT_TRUE(idleUntil([&] { return automatedWith(1); })) << "the click on \"instrument\" chose nothing";
    EXPECT_EQ(displayText(1), "inst");
    EXPECT_EQ(host.beginEdits, std::vector<VstInt32>{1});
    EXPECT_EQ(host.endEdits, std::vector<VstInt32>{1});

    // Opened again, the list highlights the entry shown ("instrument"); Up moves to
    // "baritone/bass" and Return chooses it.
    host.automated.clear();
    clickAt(80, 116);
    Window focused = 0;
    int revert = 0;
    ASSERT_TRUE(idleUntil([&] {
        XGetInputFocus(display, &focused, &revert);
        return focused == editor;
    })) << "the open list did not take the keyboard";
    idleFor(5);
    key(XK_Up);
    key(XK_Return);
    ASSERT_TRUE(idleUntil([&] { return automatedWith(1); })) << "Up and Return chose nothing";
    EXPECT_EQ(displayText(1), "bass");

    // The keyboard taken by another window with no press into ours still closes the list.
    host.automated.clear();
    idleFor(2);
    const Image atBass = render();
    clickAt(80, 116);
    ASSERT_TRUE(idleUntil([&] {
        XGetInputFocus(display, &focused, &revert);
        return focused == editor;
    }));
    XSetInputFocus(display, parent, RevertToParent, CurrentTime);
    XSync(display, False);
    EXPECT_TRUE(idleUntil([&] { return !render().empty() && differingPixels(render(), atBass) == 0; }))
        << "the list stayed open";
    EXPECT_FALSE(automatedWith(1));
    call(effEditClose);
}

}  // namespace
