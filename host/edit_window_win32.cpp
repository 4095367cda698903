/*
 * Makes a Win32 top-level window for a plug-in editor to live in and reports when the user closes
 * it. create() stores the object's address in the window's user data, which is how the static
 * proc() finds it again. A close request only sets a flag there; pump() reports it after emptying
 * the queue, and the destructor destroys the window.
 */
#include "host/edit_window.h"
#include "host/native_path.h"

#include <windows.h>

#include <string>

namespace tmhost {

namespace {

const wchar_t kClassName[] = L"TractMorphHostEditWindow";

class Win32EditWindow : public EditWindow {
public:
    ~Win32EditWindow() override
    {
        // The window goes first, because a class cannot be unregistered while a window of it
        // exists.
        if (window)
            DestroyWindow(window);
        UnregisterClassW(kClassName, GetModuleHandleW(nullptr));
    }

    void setTitle(const std::string& title) override { SetWindowTextW(window, wideText(title).c_str()); }

    void* parentHandle() const override { return window; }

    bool pump() override
    {
        MSG msg;
        // The null window handle takes messages for every window of this thread, including child
        // windows the editor creates on it.
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        return !closed;
    }

    bool resize(int width, int height) override
    {
        RECT r{0, 0, width, height};
        // The frame pushes left and top below zero, so the outer size is a difference: edges at -3
        // and 403 around a 400 pixel client width give 406.
        AdjustWindowRect(&r, static_cast<DWORD>(GetWindowLongW(window, GWL_STYLE)), FALSE);
        return SetWindowPos(window, nullptr, 0, 0, r.right - r.left, r.bottom - r.top,
                            SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE) != 0;
    }

    static LRESULT CALLBACK proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
    {
        auto* self = reinterpret_cast<Win32EditWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        if (message == WM_CLOSE && self) {
            self->closed = true;   // destroyed after effEditClose, by the destructor
            return 0;
        }
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }

    HWND window = nullptr;
    bool closed = false;
};

}  // namespace

std::unique_ptr<EditWindow> EditWindow::create(const std::string& title, int width, int height, std::string& error)
{
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &Win32EditWindow::proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    wc.lpszClassName = kClassName;
    RegisterClassExW(&wc);
    // There is no sizing border, so the user cannot drag the window away from the editor's size.
    const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
    RECT r{0, 0, width, height};
    AdjustWindowRect(&r, style, FALSE);
    const std::wstring wideTitle = wideText(title);
    HWND hwnd = CreateWindowExW(0, kClassName, wideTitle.c_str(), style, CW_USEDEFAULT, CW_USEDEFAULT,
                                r.right - r.left, r.bottom - r.top, nullptr, nullptr, GetModuleHandleW(nullptr),
                                nullptr);
    if (!hwnd) {
        error = "cannot create the editor window";
        UnregisterClassW(kClassName, GetModuleHandleW(nullptr));
        return nullptr;
    }
    std::unique_ptr<Win32EditWindow> w(new Win32EditWindow);
    w->window = hwnd;
    // CreateWindowExW sends messages before it returns; until this is set, proc() reads null and
    // passes everything to DefWindowProcW.
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(w.get()));
    ShowWindow(hwnd, SW_SHOW);
    UpdateWindow(hwnd);
    return w;
}

}  // namespace tmhost
