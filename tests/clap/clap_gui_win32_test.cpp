// TractMorph.clap's editor in a real Win32 window under Wine (the driver
// tests/window/run-in-xvfb.sh gives Wine an X display): gui.create "win32", set_parent
// with the host's HWND, the host's message loop and timer, show / hide / destroy. A knob
// dragged with real mouse input reaches the host as a gesture with values.

#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "parameters/parameter_table.h"
#include "tests/clap/clap_test_host.h"

using namespace clap_test;

namespace {

// Plays the host's part by hand: the fixture owns a parent window, one plug-in instance and a
// message loop that runs in rounds of idleOnce. Mouse input goes in through SendInput and comes
// back as parameter events, which a flush collects in fromEditor; changes from the host's side are
// looked for in the window's pixels. The order of setting up and taking down matters: the module
// is initialised before the instance exists, and the instance goes before its parent window and
// before deinit.
const wchar_t kEditorClass[] = L"TractMorphEditorFrame";
const wchar_t kHostClass[] = L"TractMorphClapTestHostWindow";
constexpr int kWidth = 558, kHeight = 525;

// The instance is not made in SetUp but by each test through makeInstance, so a test can first
// change what clapHost offers.
class ClapWin32GuiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(module().entry, nullptr) << "cannot load clap_entry from " << TM_CLAP_PATH;
        ASSERT_TRUE(module().entry->init(TM_CLAP_PATH));
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = kHostClass;
        // Runs before each test, but a window class stays registered for the whole process: a
        // repeated registration fails and leaves the first one in place. The result is therefore
        // not checked; the window made from the class is.
        RegisterClassExW(&wc);
        // Borderless at the screen origin: client and screen coordinates agree.
        parent = CreateWindowExW(0, kHostClass, L"host", WS_POPUP | WS_VISIBLE, 0, 0, kWidth, kHeight, nullptr,
                                 nullptr, GetModuleHandleW(nullptr), nullptr);
        ASSERT_NE(parent, nullptr);
        SetForegroundWindow(parent);
        pump();
    }
    void TearDown() override
    {
        // The instance goes first, while the window its editor lives in still exists;
        // DestroyWindow on the parent would otherwise take the child windows along with it.
        instance.reset();
        if (parent)
            DestroyWindow(parent);
        pump();
        module().entry->deinit();
        for (const std::string& v : clapHost.violations())
            ADD_FAILURE() << "thread rule: " << v;
        EXPECT_TRUE(clapHost.timers.empty()) << "a timer outlived the instance";
    }

    void makeInstance()
    {
        instance = std::make_unique<Instance>(clapHost);
        ASSERT_NE(instance->plugin, nullptr);
        gui = instance->ext<clap::PluginGui>(clap::kExtGui);
        ASSERT_NE(gui, nullptr);
    }
    // Keeps the order create, set_parent, show. The chain stops at the first call that fails, so
    // show is not tried on an editor without a parent.
    bool openEditor()
    {
        if (!gui->create(instance->plugin, "win32", false))
            return false;
        clap::Window w{};
        w.api = "win32";
        w.win32 = parent;
        return gui->set_parent(instance->plugin, &w) && gui->show(instance->plugin);
    }
    // Searches the direct children of the parent by class name and also finds invisible ones, so
    // null means the editor window is gone and not merely hidden.
    HWND editorWindow() const { return FindWindowExW(parent, nullptr, kEditorClass, nullptr); }

    // The window's pixels as shown (B, G, R, x), read back from its device context.
    static std::vector<uint8_t> grab(HWND window)
    {
        // Stays empty when a step below fails, which differingPixels turns into -1.
        std::vector<uint8_t> pixels;
        HDC source = GetDC(window);
        if (!source)
            return pixels;
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = kWidth;
        // A negative height makes the bitmap top-down, so the first bytes are the top left pixel.
        info.bmiHeader.biHeight = -kHeight;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        void* bits = nullptr;
        HDC memory = CreateCompatibleDC(source);
        HBITMAP bitmap = CreateDIBSection(source, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        if (memory && bitmap && bits) {
            HGDIOBJ old = SelectObject(memory, bitmap);
            if (BitBlt(memory, 0, 0, kWidth, kHeight, source, 0, 0, SRCCOPY)) {
                // GDI may batch drawing calls; the flush makes sure the copy is finished before
                // the bitmap's memory is read directly.
                GdiFlush();
                const auto* p = static_cast<const uint8_t*>(bits);
                pixels.assign(p, p + static_cast<size_t>(kWidth) * kHeight * 4);
            }
            // A bitmap cannot be deleted while it is selected into a device context, so the old
            // object goes back in first.
            SelectObject(memory, old);
        }
        if (bitmap)
            DeleteObject(bitmap);
        if (memory)
            DeleteDC(memory);
        ReleaseDC(window, source);
        return pixels;
    }
    static int differingPixels(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
    {
        // Pictures that cannot be compared give -1, which fails a test for more than 20 changed
        // pixels just as too few changes do.
        if (a.size() != b.size() || a.empty())
            return -1;
        int count = 0;
        // Compares blue, green and red; the fourth byte of a 32-bit BI_RGB pixel carries no
        // colour.
        for (size_t i = 0; i < a.size(); i += 4)
            if (a[i] != b[i] || a[i + 1] != b[i + 1] || a[i + 2] != b[i + 2])
                ++count;
        return count;
    }

    static void pump()
    {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    // One round of the host's loop: its messages, its timers, a flush when asked.
    void idleOnce()
    {
        pump();
        // A copy, so that a timer callback which registers or removes timers cannot disturb the
        // loop over them.
        const auto timers = clapHost.timers;
        const auto* timerSupport = instance->ext<clap::PluginTimerSupport>(clap::kExtTimerSupport);
        for (const auto& t : timers)
            timerSupport->on_timer(instance->plugin, t.first);
        // The exchange takes all waiting requests at once, so several of them lead to one flush.
        // There are no input events: the call only fetches what the editor has to report.
        if (clapHost.flushRequests.exchange(0) > 0)
            instance->params()->flush(instance->plugin, nullptr, fromEditor.get());
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    bool idleUntil(const std::function<bool()>& done)
    {
        // A steady clock bounds the wait to about five seconds. The condition is asked once more
        // at the end, so a success in the last round still counts.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!done() && std::chrono::steady_clock::now() < end)
            idleOnce();
        return done();
    }
    void mouse(DWORD flags, int x, int y)
    {
        SetCursorPos(x, y);
        INPUT input{};
        input.type = INPUT_MOUSE;
        input.mi.dwFlags = flags;
        // Only moves carry coordinates; button events act where SetCursorPos has just put the
        // pointer.
        if (flags == MOUSEEVENTF_MOVE) {
            input.mi.dwFlags |= MOUSEEVENTF_ABSOLUTE;
            // Absolute moves run from 0 to 65535 across the screen, and the added 32768 aims at
            // the pixel's middle. On a screen 1280 wide, x = 209 gives 10726, which maps back to
            // 209.49 and so to pixel 209.
            input.mi.dx = static_cast<LONG>((x * 65536 + 32768) / GetSystemMetrics(SM_CXSCREEN));
            input.mi.dy = static_cast<LONG>((y * 65536 + 32768) / GetSystemMetrics(SM_CYSCREEN));
        }
        SendInput(1, &input, sizeof input);
        idleOnce();
    }

    // Declared before the instance, so it is destroyed after it and the plug-in's host pointer
    // stays valid to the end.
    Host clapHost;
    std::unique_ptr<Instance> instance;
    const clap::PluginGui* gui = nullptr;
    OutputList fromEditor;
    HWND parent = nullptr;
};

TEST_F(ClapWin32GuiTest, AKnobDragReachesTheHostAsAGestureWithValues)
{
    ASSERT_NO_FATAL_FAILURE(makeInstance());
    ASSERT_TRUE(openEditor());
    HWND editor = editorWindow();
    ASSERT_NE(editor, nullptr);
    RECT client{};
    GetClientRect(editor, &client);
    EXPECT_EQ(client.right - client.left, kWidth);
    EXPECT_EQ(client.bottom - client.top, kHeight);
    EXPECT_EQ(clapHost.timers.size(), 1u) << "the host's timer drives the idle";
    for (int i = 0; i < 3; ++i)
        idleOnce();

    // Shift Pitch's knob (184,86 - 234,136): 40 pixels up is about +10 semitones.
    mouse(MOUSEEVENTF_MOVE, 209, 120);
    mouse(MOUSEEVENTF_LEFTDOWN, 209, 120);
    // Twenty moves of two pixels each, with a round of the host's loop after every one, so the
    // editor sees a drag and not a single jump.
    for (int y = 118; y >= 80; y -= 2)
        mouse(MOUSEEVENTF_MOVE, 209, y);
    mouse(MOUSEEVENTF_LEFTUP, 209, 80);
    // The gesture's end is the last event of a drag, so once it is there the whole list can be
    // checked.
    ASSERT_TRUE(idleUntil([&] {
        return !fromEditor.events.empty() && fromEditor.events.back().type == clap::kEventParamGestureEnd;
    })) << "the drag never reached the host";
    const auto& e = fromEditor.events;
    ASSERT_GE(e.size(), 3u);
    EXPECT_EQ(e.front().type, clap::kEventParamGestureBegin);
    EXPECT_EQ(e[e.size() - 2].type, clap::kEventParamValue);
    // The last value sits just before the gesture's end. 40 pixels of a 200-pixel travel over 48
    // semitones are 9.6; the tolerance admits the whole steps 9 and 10, but not 8 or 11.
    EXPECT_NEAR(e[e.size() - 2].value, 9.6, 1.01);
    EXPECT_EQ(e[e.size() - 2].value, instance->value(kShiftPitch));
    for (const auto& ev : e)
        EXPECT_EQ(ev.id, clap::Id(kShiftPitch));
}

TEST_F(ClapWin32GuiTest, CreatedShownHiddenAndDestroyedAnyNumberOfTimes)
{
    ASSERT_NO_FATAL_FAILURE(makeInstance());
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(openEditor());
        idleOnce();
        ASSERT_NE(editorWindow(), nullptr);
        ASSERT_TRUE(gui->hide(instance->plugin));
        // FindWindowExW would still find an invisible child, so hide has to remove the window, and
        // show has to make it again without a new set_parent.
        EXPECT_EQ(editorWindow(), nullptr);
        EXPECT_TRUE(clapHost.timers.empty());
        ASSERT_TRUE(gui->show(instance->plugin));
        EXPECT_NE(editorWindow(), nullptr);
        idleOnce();
        gui->destroy(instance->plugin);
        EXPECT_EQ(editorWindow(), nullptr);
        EXPECT_TRUE(clapHost.timers.empty());
    }
}

TEST_F(ClapWin32GuiTest, WithoutHostTimersAWin32TimerOfOursRunsTheEditorInTheHostsLoop)
{
    // Set before the instance is made, so the plug-in never meets a timer extension. With no timer
    // registered, idleOnce makes no on_timer call and only its message pump can drive the editor.
    clapHost.offerTimers = false;
    ASSERT_NO_FATAL_FAILURE(makeInstance());
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(openEditor());
        HWND editor = editorWindow();
        ASSERT_NE(editor, nullptr);
        for (int i = 0; i < 5; ++i)
            idleOnce();
        // A host change reaches the picture with nothing but the host's message loop.
        const std::vector<uint8_t> before = grab(editor);
        // The rounds set -20, 20 and -20 on the same instance, starting from 0, so each one really
        // changes the knob's picture.
        instance->set(kShiftPitch, round % 2 ? 20.0 : -20.0);
        int differing = 0;
        // The assignment inside the condition keeps the last count for the failure message.
        EXPECT_TRUE(idleUntil([&] { return (differing = differingPixels(grab(editor), before)) > 20; }))
            << differing << " pixels changed";
        gui->destroy(instance->plugin);
        pump();
        EXPECT_EQ(editorWindow(), nullptr);
    }
}

}  // namespace
