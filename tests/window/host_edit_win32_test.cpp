// tractmorph-host.exe --edit under Wine: the window's title names the effect from its file
// name and, once the user changes a parameter in the editor, that parameter and its value.
// Real input through the system's queue (SendInput), as in the editor's own Win32 tests.

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

namespace {

const wchar_t kHostWindowClass[] = L"TractMorphHostEditWindow";

std::wstring windowText(HWND window)
{
    wchar_t text[256] = {};
    GetWindowTextW(window, text, 255);
    return text;
}

// Polls `ready` every 20 ms for up to 10 s.
template <class F>
bool waitUntil(F ready)
{
    for (int i = 0; i < 500; ++i) {
        if (ready())
            return true;
        Sleep(20);
    }
    return false;
}

void click(int x, int y, DWORD down = MOUSEEVENTF_LEFTDOWN, DWORD up = MOUSEEVENTF_LEFTUP)
{
    SetCursorPos(x, y);
    INPUT input[2] = {};
    input[0].type = input[1].type = INPUT_MOUSE;
    input[0].mi.dwFlags = down;
    input[1].mi.dwFlags = up;
    SendInput(2, input, sizeof input[0]);
}

SIZE clientSize(HWND window)
{
    RECT r{};
    GetClientRect(window, &r);
    return SIZE{r.right - r.left, r.bottom - r.top};
}

}  // namespace

TEST(HostEditWin32, TheTitleNamesTheEffectAndTheParameterBeingChanged)
{
    std::wstring command = L"\"" TM_HOST_EXE_W L"\" \"" TM_PLUGIN_PATH_W L"\" --edit --quiet";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    ASSERT_TRUE(CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process));
    HWND window = nullptr;
    EXPECT_TRUE(waitUntil([&] { return (window = FindWindowW(kHostWindowClass, nullptr)) != nullptr; }))
        << "no editor window appeared";
    HWND editor = nullptr;
    if (window) {
        EXPECT_EQ(windowText(window), L"TractMorph");
        EXPECT_TRUE(waitUntil([&] { return (editor = GetWindow(window, GW_CHILD)) != nullptr; }));
    }
    if (editor) {
        Sleep(300);   // drawn and taking input
        // The Alienize button (parameter 9) at 310,456 - 332,478 of the editor.
        POINT at{321, 467};
        ClientToScreen(editor, &at);
        click(at.x, at.y);
        std::wstring now;
        waitUntil([&] { return (now = windowText(window)) != L"TractMorph"; });
        EXPECT_EQ(now, L"TractMorph - Alienize Btn: On");
    }
    if (window)
        PostMessageW(window, WM_CLOSE, 0, 0);
    DWORD code = 1;
    if (WaitForSingleObject(process.hProcess, 10000) != WAIT_OBJECT_0)
        TerminateProcess(process.hProcess, 1);
    GetExitCodeProcess(process.hProcess, &code);
    EXPECT_EQ(code, 0u);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
}

// --editor-scale 1.5 opens the editor at 837 x 788 in a client area of that size; the
// editor's size menu (a right click on the background, "Size 200 %", the third 17-pixel
// row of the list under the pointer, in window pixels times 1.5) makes the host's window
// follow to 1116 x 1050.
TEST(HostEditWin32, EditorScaleAndTheSizeMenuSizeTheHostsWindow)
{
    std::wstring command = L"\"" TM_HOST_EXE_W L"\" \"" TM_PLUGIN_PATH_W L"\" --edit --editor-scale 1.5 --quiet";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    ASSERT_TRUE(CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process));
    HWND window = nullptr;
    EXPECT_TRUE(waitUntil([&] { return (window = FindWindowW(kHostWindowClass, nullptr)) != nullptr; }))
        << "no editor window appeared";
    HWND editor = nullptr;
    if (window) {
        EXPECT_TRUE(waitUntil([&] { return (editor = GetWindow(window, GW_CHILD)) != nullptr; }));
    }
    if (editor) {
        EXPECT_EQ(clientSize(window).cx, 837);
        EXPECT_EQ(clientSize(window).cy, 788);
        EXPECT_EQ(clientSize(editor).cx, 837);
        Sleep(300);   // drawn and taking input
        POINT background{3 * 3 / 2, 300 * 3 / 2};
        ClientToScreen(editor, &background);
        click(background.x, background.y, MOUSEEVENTF_RIGHTDOWN, MOUSEEVENTF_RIGHTUP);
        Sleep(200);
        POINT entry{13 * 3 / 2, (301 + 1 + 2 * 17 + 8) * 3 / 2};
        ClientToScreen(editor, &entry);
        click(entry.x, entry.y);
        EXPECT_TRUE(waitUntil([&] { return clientSize(window).cx == 1116 && clientSize(window).cy == 1050; }))
            << clientSize(window).cx << " x " << clientSize(window).cy;
        EXPECT_EQ(clientSize(editor).cx, 1116);
        EXPECT_EQ(clientSize(editor).cy, 1050);
    }
    if (window)
        PostMessageW(window, WM_CLOSE, 0, 0);
    DWORD code = 1;
    if (WaitForSingleObject(process.hProcess, 10000) != WAIT_OBJECT_0)
        TerminateProcess(process.hProcess, 1);
    GetExitCodeProcess(process.hProcess, &code);
    EXPECT_EQ(code, 0u);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
}
