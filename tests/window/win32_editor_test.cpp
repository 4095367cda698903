// The built plug-in DLL's editor in a real Win32 window, driven the way a Windows host
// drives it: effEditOpen with the host's HWND, the host's message loop with effEditIdle,
// mouse input through SendInput, effEditClose. Runs under Wine with an X display
// (tests/window/run-in-xvfb.sh starts one).

#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tests/window/editor_window_fixture.h"

namespace {

const wchar_t kEditorClass[] = L"TractMorphEditorFrame";
const wchar_t kHostClass[] = L"TractMorphTestHostWindow";

HMODULE pluginModule()
{
    static HMODULE handle = LoadLibraryA(TM_PLUGIN_PATH);
    return handle;
}

class Win32EditorTest : public EditorWindowFixture {
protected:
    void SetUp() override
    {
        ASSERT_NE(pluginModule(), nullptr) << "cannot load " << TM_PLUGIN_PATH;
        auto entry = reinterpret_cast<PluginEntry>(reinterpret_cast<void*>(GetProcAddress(pluginModule(), "VSTPluginMain")));
        ASSERT_NE(entry, nullptr);
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = kHostClass;
        RegisterClassExW(&wc);
        // The host's window: a borderless window at the screen origin, so client and
        // screen coordinates agree.
        parent = CreateWindowExW(0, kHostClass, L"host", WS_POPUP | WS_VISIBLE, 0, 0, kEditorWidth, kEditorHeight,
                                 nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        ASSERT_NE(parent, nullptr);
        SetForegroundWindow(parent);
        pump();
        effect = entry(FakeHost::callback);
        ASSERT_NE(effect, nullptr);
        call(effOpen);
    }
    void TearDown() override
    {
        if (effect)
            call(effClose);
        if (parent)
            DestroyWindow(parent);
        pump();
    }

    bool openEditor() { return call(effEditOpen, 0, 0, parent) == 1; }
    HWND editorWindow() const { return FindWindowExW(parent, nullptr, kEditorClass, nullptr); }

    static BOOL CALLBACK countWindow(HWND, LPARAM counter)
    {
        ++*reinterpret_cast<int*>(counter);
        return TRUE;
    }
    static int childWindows(HWND window)
    {
        int count = 0;
        EnumChildWindows(window, &Win32EditorTest::countWindow, reinterpret_cast<LPARAM>(&count));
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
    // The host's loop: messages (Wine passes them on to the X server), then the editor's idle.
    void idleOnce() override
    {
        pump();
        call(effEditIdle);
    }

    // The window's pixels as shown (the editor-sized top left by default), read back
    // from its device context.
    static Image grab(HWND window, int width = kEditorWidth, int height = kEditorHeight)
    {
        Image rgba;
        HDC source = GetDC(window);
        if (!source)
            return rgba;
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = -height;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        void* bits = nullptr;
        HDC memory = CreateCompatibleDC(source);
        HBITMAP bitmap = CreateDIBSection(source, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        if (memory && bitmap && bits) {
            HGDIOBJ old = SelectObject(memory, bitmap);
            if (BitBlt(memory, 0, 0, width, height, source, 0, 0, SRCCOPY)) {
                GdiFlush();
                const auto* bgra = static_cast<const uint8_t*>(bits);
                rgba.resize(static_cast<size_t>(width) * height * 4);
                for (size_t i = 0; i < rgba.size(); i += 4) {
                    rgba[i] = bgra[i + 2];
                    rgba[i + 1] = bgra[i + 1];
                    rgba[i + 2] = bgra[i];
                    rgba[i + 3] = 255;
                }
            }
            SelectObject(memory, old);
        }
        if (bitmap)
            DeleteObject(bitmap);
        if (memory)
            DeleteDC(memory);
        ReleaseDC(window, source);
        return rgba;
    }

    // Real input through the system's queue, at client (= screen) coordinates.
    void mouse(DWORD flags, int x, int y, DWORD data = 0)
    {
        SetCursorPos(x, y);
        INPUT input{};
        input.type = INPUT_MOUSE;
        input.mi.dwFlags = flags;
        input.mi.mouseData = data;
        if (flags == MOUSEEVENTF_MOVE) {
            // Absolute coordinates run 0..65535 over the primary screen.
            input.mi.dwFlags |= MOUSEEVENTF_ABSOLUTE;
            input.mi.dx = static_cast<LONG>((x * 65536 + 32768) / GetSystemMetrics(SM_CXSCREEN));
            input.mi.dy = static_cast<LONG>((y * 65536 + 32768) / GetSystemMetrics(SM_CYSCREEN));
        }
        SendInput(1, &input, sizeof input);
        idleFor(1);
    }

    HWND parent = nullptr;
};

TEST_F(Win32EditorTest, WindowShowsTheOffscreenRenderPixelForPixel)
{
    ASSERT_TRUE(openEditor());
    HWND editor = editorWindow();
    ASSERT_NE(editor, nullptr);
    RECT client{};
    GetClientRect(editor, &client);
    EXPECT_EQ(client.right - client.left, kEditorWidth);
    EXPECT_EQ(client.bottom - client.top, kEditorHeight);
    EXPECT_TRUE(IsWindowVisible(editor));

    idleFor(3);
    const Image reference = render();
    ASSERT_FALSE(reference.empty());
    int differing = -1;
    EXPECT_TRUE(idleUntil([&] { return (differing = differingPixels(grab(editor), reference)) == 0; }))
        << differing << " pixels differ";
    call(effEditClose);
}

// The size menu in the Win32 window: a right click on the background, a click on "Size
// 200 %" (the third 17-pixel row of the list under the pointer). The host is asked for
// 1116 x 1050 and resizes its window; the editor's window takes that size and shows the
// render at 200 %; a click lands on the control under it at the new size.
TEST_F(Win32EditorTest, SizeMenuResizesTheWindowAndItsInput)
{
    host.sizeWindow = [this](int width, int height) {
        return SetWindowPos(parent, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE) != 0;
    };
    ASSERT_TRUE(openEditor());
    idleFor(3);
    mouse(MOUSEEVENTF_MOVE, 3, 300);
    mouse(MOUSEEVENTF_RIGHTDOWN, 3, 300);
    mouse(MOUSEEVENTF_RIGHTUP, 3, 300);
    mouse(MOUSEEVENTF_MOVE, 13, 301 + 1 + 2 * 17 + 8);
    mouse(MOUSEEVENTF_LEFTDOWN, 13, 301 + 1 + 2 * 17 + 8);
    mouse(MOUSEEVENTF_LEFTUP, 13, 301 + 1 + 2 * 17 + 8);
    ASSERT_TRUE(idleUntil([&] { return !host.sizeRequests.empty(); })) << "the host was not asked to resize";
    EXPECT_EQ(host.sizeRequests.back(), std::make_pair(1116, 1050));
    HWND editor = editorWindow();
    ASSERT_NE(editor, nullptr);
    RECT client{};
    GetClientRect(editor, &client);
    EXPECT_EQ(client.right - client.left, 1116);
    EXPECT_EQ(client.bottom - client.top, 1050);
    const Image reference = render(1116, 1050);
    ASSERT_FALSE(reference.empty());
    int differing = -1;
    EXPECT_TRUE(idleUntil([&] { return (differing = differingPixels(grab(editor, 1116, 1050), reference)) == 0; }))
        << differing << " pixels differ at 200 %";

    // The Alienize button (parameter 9, at 310,456 - 332,478 in window pixels).
    const float before = effect->getParameter(effect, 9);
    mouse(MOUSEEVENTF_MOVE, 2 * 321, 2 * 467);
    mouse(MOUSEEVENTF_LEFTDOWN, 2 * 321, 2 * 467);
    mouse(MOUSEEVENTF_LEFTUP, 2 * 321, 2 * 467);
    ASSERT_TRUE(idleUntil([&] { return automatedWith(9); })) << "the click at 200 % reached no button";
    EXPECT_FLOAT_EQ(effect->getParameter(effect, 9), before > 0.5f ? 0.0f : 1.0f);
    call(effEditClose);
}

TEST_F(Win32EditorTest, MouseDragsAKnobClicksAButtonAndTurnsTheWheel)
{
    ASSERT_TRUE(openEditor());
    idleFor(3);
    // Shift Pitch (parameter 0): knob at 184,86 - 234,136; a host asking for any knob
    // mode gets linear knobs: 200 pixels of vertical travel for the whole range.
    call(effSetEditKnobMode, 0, kCircularMode);
    const float pitchBefore = effect->getParameter(effect, 0);
    mouse(MOUSEEVENTF_MOVE, 209, 120);
    mouse(MOUSEEVENTF_LEFTDOWN, 209, 120);
    for (int y = 118; y >= 80; y -= 2)
        mouse(MOUSEEVENTF_MOVE, 209, y);
    mouse(MOUSEEVENTF_LEFTUP, 209, 80);
    ASSERT_TRUE(idleUntil([&] { return !host.endEdits.empty(); })) << "the drag never ended";
    ASSERT_TRUE(automatedWith(0));
    // 40 pixels up: 0.2 of the range; the effect keeps whole semitones (steps of 1/48).
    constexpr float kSemitoneStep = 1.0f / 48.0f;
    const float pitchAfter = effect->getParameter(effect, 0);
    EXPECT_NEAR(pitchAfter - pitchBefore, 0.2f, kSemitoneStep);
    EXPECT_NEAR(lastAutomated(0), pitchAfter, kSemitoneStep / 2.0f);
    EXPECT_NE(GetCapture(), editorWindow()) << "the mouse stayed captured after the release";

    // A release-toggling button (parameter 9, at 310,456 - 332,478) flips on release.
    const float buttonBefore = effect->getParameter(effect, 9);
    mouse(MOUSEEVENTF_MOVE, 321, 467);
    mouse(MOUSEEVENTF_LEFTDOWN, 321, 467);
    EXPECT_EQ(GetCapture(), editorWindow()) << "no capture during the press";
    EXPECT_FALSE(automatedWith(9)) << "the button changed before the release";
    mouse(MOUSEEVENTF_LEFTUP, 321, 467);
    ASSERT_TRUE(idleUntil([&] { return automatedWith(9); }));
    EXPECT_FLOAT_EQ(effect->getParameter(effect, 9), buttonBefore > 0.5f ? 0.0f : 1.0f);

    // One wheel notch down (WHEEL_DELTA) over Throat Width (parameter 2, at 455,86 - 505,136).
    const float widthBefore = effect->getParameter(effect, 2);
    mouse(MOUSEEVENTF_MOVE, 480, 111);
    mouse(MOUSEEVENTF_WHEEL, 480, 111, static_cast<DWORD>(-WHEEL_DELTA));
    ASSERT_TRUE(idleUntil([&] { return automatedWith(2); }));
    EXPECT_LT(effect->getParameter(effect, 2), widthBefore);
    call(effEditClose);
}

TEST_F(Win32EditorTest, OneWheelNotchIsOneSemitoneAndTypingIntoTheBoxSetsTheValue)
{
    // No knob mode request, as from most hosts.
    ASSERT_TRUE(openEditor());
    idleFor(3);
    constexpr float kSemitone = 1.0f / 48.0f;   // of the normalised range
    ASSERT_FLOAT_EQ(effect->getParameter(effect, 0), 0.5f);

    // A vertical drag on Shift Pitch (184,86 - 234,136) from its left edge: 20 pixels
    // up raise it by 0.1 of the range; the press alone does not move it.
    mouse(MOUSEEVENTF_MOVE, 186, 111);
    mouse(MOUSEEVENTF_LEFTDOWN, 186, 111);
    EXPECT_FLOAT_EQ(effect->getParameter(effect, 0), 0.5f) << "the press moved the knob";
    for (int y = 109; y >= 91; y -= 2)
        mouse(MOUSEEVENTF_MOVE, 186, y);
    mouse(MOUSEEVENTF_LEFTUP, 186, 91);
    ASSERT_TRUE(idleUntil([&] { return host.endEdits.size() == 1; })) << "the drag never ended";
    EXPECT_NEAR(effect->getParameter(effect, 0), 0.6f, kSemitone);

    // One notch (WHEEL_DELTA) down: one semitone less.
    const float dragged = effect->getParameter(effect, 0);
    host.automated.clear();
    mouse(MOUSEEVENTF_MOVE, 209, 111);
    mouse(MOUSEEVENTF_WHEEL, 209, 111, static_cast<DWORD>(-WHEEL_DELTA));
    ASSERT_TRUE(idleUntil([&] { return automatedWith(0); }));
    EXPECT_FLOAT_EQ(effect->getParameter(effect, 0), dragged - kSemitone);

    // A click on its box (241,103 - 270,118) takes the keyboard; "7" and Return set +7.
    host.automated.clear();
    mouse(MOUSEEVENTF_MOVE, 255, 110);
    mouse(MOUSEEVENTF_LEFTDOWN, 255, 110);
    mouse(MOUSEEVENTF_LEFTUP, 255, 110);
    ASSERT_TRUE(idleUntil([&] { return GetFocus() == editorWindow(); })) << "the box did not take the keyboard";
    for (WORD vk : {static_cast<WORD>('7'), static_cast<WORD>(VK_RETURN)}) {
        INPUT keys[2]{};
        keys[0].type = keys[1].type = INPUT_KEYBOARD;
        keys[0].ki.wVk = keys[1].ki.wVk = vk;
        keys[1].ki.dwFlags = KEYEVENTF_KEYUP;
        SendInput(2, keys, sizeof keys[0]);
        idleFor(2);
    }
    ASSERT_TRUE(idleUntil([&] { return automatedWith(0); })) << "Return did not set the value";
    EXPECT_FLOAT_EQ(effect->getParameter(effect, 0), 31.0f / 48.0f);
    EXPECT_FLOAT_EQ(lastAutomated(0), 31.0f / 48.0f);
    EXPECT_TRUE(idleUntil([&] { return GetFocus() != editorWindow(); })) << "the editor kept the keyboard";
    call(effEditClose);
}

TEST_F(Win32EditorTest, ADoubleClickResetsAKnobAndARestingPointerShowsATooltip)
{
    ASSERT_TRUE(openEditor());
    HWND editor = editorWindow();
    idleFor(3);
    // One wheel notch up over Shift Pitch (184,86 - 234,136), then a double click there:
    // back to its default, 0 semitones.
    mouse(MOUSEEVENTF_MOVE, 209, 111);
    mouse(MOUSEEVENTF_WHEEL, 209, 111, static_cast<DWORD>(WHEEL_DELTA));
    ASSERT_TRUE(idleUntil([&] { return effect->getParameter(effect, 0) > 0.5f; }));
    host.automated.clear();
    for (int click = 0; click < 2; ++click) {
        mouse(MOUSEEVENTF_LEFTDOWN, 209, 111);
        mouse(MOUSEEVENTF_LEFTUP, 209, 111);
    }
    ASSERT_TRUE(idleUntil([&] { return effect->getParameter(effect, 0) == 0.5f; }))
        << "the double click did not return to the default";
    ASSERT_EQ(host.automated.size(), 1u);
    EXPECT_FLOAT_EQ(host.automated[0].value, 0.5f);

    // Resting on the Bypass button (468,172 - 490,194) shows a tooltip below it; leaving
    // the window takes it away.
    mouse(MOUSEEVENTF_MOVE, 5, 5);
    idleFor(3);
    const Image plain = render();
    ASSERT_TRUE(idleUntil([&] { return differingPixels(grab(editor), plain) == 0; }));
    mouse(MOUSEEVENTF_MOVE, 479, 183);
    mouse(MOUSEEVENTF_MOVE, 480, 183);
    ASSERT_TRUE(idleUntil([&] { return differingPixels(grab(editor), plain) > 0; })) << "no tooltip";
    EXPECT_EQ(differingPixels(grab(editor), render()), 0) << "the window is not the editor's render";
    mouse(MOUSEEVENTF_MOVE, kEditorWidth + 100, 183);
    int differing = -1;
    EXPECT_TRUE(idleUntil([&] { return (differing = differingPixels(grab(editor), plain)) == 0; }))
        << differing << " pixels differ after the pointer left the window";
    call(effEditClose);
}

TEST_F(Win32EditorTest, OpenAndCloseFiftyTimesLeavesNoWindowAndNoClass)
{
    WNDCLASSEXW info{};
    info.cbSize = sizeof info;
    for (int i = 0; i < 50; ++i) {
        ASSERT_TRUE(openEditor()) << "cycle " << i;
        ASSERT_EQ(childWindows(parent), 1) << "cycle " << i;
        EXPECT_TRUE(GetClassInfoExW(pluginModule(), kEditorClass, &info)) << "cycle " << i;
        idleFor(1);
        call(effEditClose);
        ASSERT_EQ(childWindows(parent), 0) << "a window was left behind in cycle " << i;
        ASSERT_FALSE(GetClassInfoExW(pluginModule(), kEditorClass, &info))
            << "the class stayed registered after the last close, cycle " << i;
    }
    // A host that reopens without closing gets one window, not two.
    ASSERT_TRUE(openEditor());
    ASSERT_TRUE(openEditor());
    EXPECT_EQ(childWindows(parent), 1);
    call(effEditClose);
    EXPECT_EQ(childWindows(parent), 0);
}

TEST_F(Win32EditorTest, OpenFailsCleanlyWithAStaleParent)
{
    HWND gone = CreateWindowExW(0, kHostClass, L"gone", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(gone, nullptr);
    DestroyWindow(gone);
    const HWND cases[] = {gone, reinterpret_cast<HWND>(static_cast<uintptr_t>(0x7ff0))};
    for (HWND stale : cases) {
        SCOPED_TRACE(reinterpret_cast<uintptr_t>(stale));
        EXPECT_EQ(call(effEditOpen, 0, 0, stale), 0);
        // The failed open leaves the editor as it was: idle and close are harmless, the
        // offscreen render and a later open work.
        call(effEditIdle);
        call(effEditClose);
        EXPECT_FALSE(render().empty());
        EXPECT_TRUE(openEditor());
        EXPECT_EQ(childWindows(parent), 1);
        call(effEditClose);
    }
}

// Runs a program of the machine Wine runs on (Wine starts Unix programs too) and waits
// for it; false if it could not be started.
bool runUnixProgram(const std::string& commandLine)
{
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    std::string command = commandLine;
    if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return false;
    WaitForSingleObject(process.hProcess, 10000);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}

// The editor in a window with a caption, as a desktop shows a host's window. Under a
// window manager (window_win32_wm_tests runs this under openbox with TM_X11_INPUT set)
// the clicks and keys come through the X server (xdotool), so the manager sees them and
// focuses the window on click as on a user's desktop; else through SendInput.
TEST_F(Win32EditorTest, MenuEntriesAreChosenByClickAndByKeys)
{
    const bool xInput = std::getenv("TM_X11_INPUT") != nullptr;
    RECT frameRect{0, 0, kEditorWidth, kEditorHeight};
    AdjustWindowRect(&frameRect, WS_OVERLAPPEDWINDOW, FALSE);
    HWND desktop = CreateWindowExW(0, kHostClass, L"host with a caption", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 60, 40,
                                   frameRect.right - frameRect.left, frameRect.bottom - frameRect.top, nullptr,
                                   nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(desktop, nullptr);
    SetForegroundWindow(desktop);
    idleFor(5);
    ASSERT_EQ(call(effEditOpen, 0, 0, desktop), 1);
    HWND editor = FindWindowExW(desktop, nullptr, kEditorClass, nullptr);
    ASSERT_NE(editor, nullptr);
    idleFor(5);
    POINT origin{0, 0};
    ClientToScreen(editor, &origin);
    auto clickAt = [&](int x, int y) {
        const int screenX = origin.x + x, screenY = origin.y + y;
        if (xInput) {
            ASSERT_TRUE(runUnixProgram("/usr/bin/xdotool mousemove " + std::to_string(screenX) + " " +
                                       std::to_string(screenY) + " click 1"))
                << "xdotool not found (Debian package xdotool)";
            idleFor(2);
            return;
        }
        mouse(MOUSEEVENTF_MOVE, screenX, screenY);
        mouse(MOUSEEVENTF_LEFTDOWN, screenX, screenY);
        mouse(MOUSEEVENTF_LEFTUP, screenX, screenY);
    };
    auto shownText = [&](VstInt32 index) {
        char text[kVstMaxParamStrLen + 1] = {};
        call(effGetParamDisplay, index, 0, text);
        return std::string(text);
    };
    auto key = [&](WORD vk, const char* name) {
        if (xInput) {
            ASSERT_TRUE(runUnixProgram(std::string("/usr/bin/xdotool key ") + name));
        } else {
            INPUT keys[2]{};
            keys[0].type = keys[1].type = INPUT_KEYBOARD;
            keys[0].ki.wVk = keys[1].ki.wVk = vk;
            keys[1].ki.dwFlags = KEYEVENTF_KEYUP;
            SendInput(2, keys, sizeof keys[0]);
        }
        idleFor(2);
    };
    ASSERT_EQ(shownText(1), "alto");

    // Vocal Range's menu (27,107 - 132,126) opens its list over itself: entries of 18
    // pixels from y 108, "soprano", "alto/tenor", "baritone/bass", "instrument".
    const Image closed = render();
    ASSERT_NO_FATAL_FAILURE(clickAt(80, 116));
    ASSERT_TRUE(idleUntil([&] { return differingPixels(grab(editor), closed) > 0; })) << "the list did not open";
    idleFor(5);
    clickAt(80, 108 + 3 * 18 + 9);
    ASSERT_TRUE(idleUntil([&] { return automatedWith(1); })) << "the click on \"instrument\" chose nothing";
    EXPECT_EQ(shownText(1), "inst");
    EXPECT_EQ(host.beginEdits, std::vector<VstInt32>{1});
    EXPECT_EQ(host.endEdits, std::vector<VstInt32>{1});

    // Opened again, the list highlights the entry shown ("instrument"); Up moves to
    // "baritone/bass" and Return chooses it.
    host.automated.clear();
    clickAt(80, 116);
    ASSERT_TRUE(idleUntil([&] { return GetFocus() == editor; })) << "the open list did not take the keyboard";
    idleFor(5);
    ASSERT_NO_FATAL_FAILURE(key(VK_UP, "Up"));
    ASSERT_NO_FATAL_FAILURE(key(VK_RETURN, "Return"));
    ASSERT_TRUE(idleUntil([&] { return automatedWith(1); })) << "Up and Return chose nothing";
    EXPECT_EQ(shownText(1), "bass");
    call(effEditClose);
    DestroyWindow(desktop);
    pump();
}

}  // namespace
