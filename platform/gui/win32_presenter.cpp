/*
 * Shows a frame's canvas in a child window of the host and turns that window's messages into calls
 * on the frame. Changed areas gather in pending until idle() copies them from the canvas into
 * bgra, and painting reads bgra alone. Input goes the other way: the window procedure finds the
 * presenter in the window's user data, and handle() converts positions to window pixels before it
 * calls the frame. Presenters of one module share a window class, counted under a mutex. While the
 * frame has a modal view the window borrows the keyboard focus, and gives it back afterwards.
 */
#include "platform/gui/win32_presenter.h"

#include <windows.h>

#include <mutex>

#include "platform/gui/cframe.h"
#include "platform/gui/pixel_canvas.h"
#include "platform/module_handle.h"

namespace VSTGUI {

namespace {

// Windows registered under the class in this module; the class lives while any does.
std::mutex classMutex;
// Guarded by classMutex; a presenter's classHeld tells whether it is counted here, so close() can
// run twice without counting down twice.
int classUsers = 0;

// Falls back to the executable's handle while tmModuleHandle is null. Registering, creating and
// unregistering must agree on the instance, since Windows looks the class up by name and instance.
HINSTANCE moduleInstance()
{
    return tmModuleHandle ? static_cast<HINSTANCE>(tmModuleHandle) : GetModuleHandleW(nullptr);
}

CButtonState modifiersOf(WPARAM keys)
{
    CButtonState buttons = 0;
    if (keys & MK_SHIFT)
        buttons |= kShift;
    if (keys & MK_CONTROL)
        buttons |= kControl;
    // Mouse messages carry no flag for Alt, so it is read from the key state, which is negative
    // while the key is down.
    if (GetKeyState(VK_MENU) < 0)
        buttons |= kAlt;
    return buttons;
}

CButtonState mouseStateOf(WPARAM keys)
{
    CButtonState buttons = modifiersOf(keys);
    if (keys & MK_LBUTTON)
        buttons |= kLButton;
    if (keys & MK_MBUTTON)
        buttons |= kMButton;
    if (keys & MK_RBUTTON)
        buttons |= kRButton;
    return buttons;
}

CPoint pointOf(LPARAM lParam)
{
    // Signed: a captured drag reports positions left of and above the window.
    return CPoint(static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam)));
}

}  // namespace

struct Win32WindowProc {
    static LRESULT CALLBACK proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
    {
        if (message == WM_NCCREATE) {
            auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        }
        auto* presenter = reinterpret_cast<Win32Presenter*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        // The window member is null while CreateWindowExW runs and again once close() has cleared
        // it, so messages sent during creation and destruction get the default handling.
        if (presenter && presenter->window == hwnd) {
            // No exception may leave through the system's message dispatch.
            try {
                return static_cast<LRESULT>(presenter->handle(message, wParam, lParam));
            } catch (...) {
                return 0;
            }
        }
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
};

const wchar_t* Win32Presenter::windowClassName()
{
    return L"TractMorphEditorFrame";
}

Win32Presenter::Win32Presenter(CFrame* frame) : Presenter(frame) {}

Win32Presenter::~Win32Presenter()
{
    close();
}

// Closes first, so opening again replaces the old window. The order is class, pixels, window: a
// failed creation can then undo the earlier steps through close().
bool Win32Presenter::open(void* parentWindow)
{
    close();
    if (!parentWindow || !frame || !IsWindow(static_cast<HWND>(parentWindow)))
        return false;
    const PixelCanvas& canvas = frame->getCanvas();
    {
        std::lock_guard<std::mutex> lock(classMutex);
        if (classUsers == 0) {
            WNDCLASSEXW wc{};
            wc.cbSize = sizeof wc;
            wc.style = CS_DBLCLKS;
            wc.lpfnWndProc = &Win32WindowProc::proc;
            wc.hInstance = moduleInstance();
            wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
            wc.lpszClassName = windowClassName();
            // A class already registered under this name and instance is used as it is.
            if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
                return false;
        }
        ++classUsers;
        classHeld = true;
    }
    // Sized and filled before the window exists, so the first WM_PAINT already finds the whole
    // canvas.
    bgra.assign(static_cast<size_t>(canvas.width()) * static_cast<size_t>(canvas.height()) * 4, 0);
    copyToBgra(canvas.bounds());
    // The window procedure recognises its presenter by the handle: set it before
    // CreateWindowExW returns, from WM_NCCREATE on, through the creation parameter.
    HWND created = nullptr;
    window = nullptr;
    created = CreateWindowExW(0, windowClassName(), L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0,
                              canvas.width(), canvas.height(), static_cast<HWND>(parentWindow), nullptr,
                              moduleInstance(), this);
    if (!created) {
        close();
        return false;
    }
    window = created;
    pending = CRect();
    InvalidateRect(created, nullptr, FALSE);
    return true;
}

void Win32Presenter::close()
{
    if (window) {
        HWND hwnd = static_cast<HWND>(window);
        // Done while window is still set: ReleaseCapture sends WM_CAPTURECHANGED at once, and
        // handle() then ends a running drag through the frame's onMouseUp. The frame must
        // therefore still be alive when a presenter with a captured mouse closes.
        if (GetCapture() == hwnd)
            ReleaseCapture();
        window = nullptr;   // messages sent while it is destroyed go to DefWindowProc
        HWND before = static_cast<HWND>(focusBefore);
        // The focus goes back only if this window still has it; otherwise the user has moved on.
        // The WM_KILLFOCUS this sends no longer reaches handle(), as window is already null.
        if (focusTaken && GetFocus() == hwnd && before && IsWindow(before))
            SetFocus(before);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        DestroyWindow(hwnd);
    }
    // Comes after DestroyWindow, because Windows refuses to unregister a class that still has a
    // window.
    if (classHeld) {
        std::lock_guard<std::mutex> lock(classMutex);
        classHeld = false;
        if (--classUsers == 0)
            UnregisterClassW(windowClassName(), moduleInstance());
    }
    bgra.clear();
    pending = CRect();
    focusTaken = false;
    trackingLeave = false;
    focusBefore = nullptr;
}

// Gathers canvas pixels without drawing. Two far corners become one bounding rectangle: (0, 0, 10,
// 10) and (90, 90, 100, 100) give (0, 0, 100, 100).
void Win32Presenter::invalidate(const CRect& rect)
{
    pending.unite(rect);
}

void Win32Presenter::canvasResized()
{
    const PixelCanvas& canvas = frame->getCanvas();
    // The buffer must match the new canvas before any paint, since paintInto() takes its
    // dimensions from the canvas. It holds zeros until the next idle() copies the whole area
    // marked pending below.
    bgra.assign(static_cast<size_t>(canvas.width()) * static_cast<size_t>(canvas.height()) * 4, 0);
    pending = canvas.bounds();
    if (window)
        SetWindowPos(static_cast<HWND>(window), nullptr, 0, 0, canvas.width(), canvas.height(),
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

double win32ScreenScale(void* parentWindow)
{
    HWND hwnd = static_cast<HWND>(parentWindow);
    if (!hwnd || !IsWindow(hwnd))
        return 1.0;
    // GetDpiForWindow (Windows 10, 1607 on): the DPI of the window's monitor for a
    // per-monitor aware host, the system DPI otherwise. Looked up at run time, so the
    // plug-in still loads on systems without it; there the screen's DPI of the window's
    // device context.
    using DpiForWindow = UINT(WINAPI*)(HWND);
    UINT dpi = 0;
    if (HMODULE user32 = GetModuleHandleW(L"user32.dll"))
        if (auto dpiForWindow = reinterpret_cast<DpiForWindow>(
                reinterpret_cast<void*>(GetProcAddress(user32, "GetDpiForWindow"))))
            dpi = dpiForWindow(hwnd);
    // Also taken when GetDpiForWindow itself answers 0.
    if (dpi == 0) {
        if (HDC dc = GetDC(hwnd)) {
            dpi = static_cast<UINT>(GetDeviceCaps(dc, LOGPIXELSX));
            ReleaseDC(hwnd, dc);
        }
    }
    // 96 dpi is scale 1, so 144 gives 1.5 and 120 gives 1.25; rounding to an offered scale is left
    // to the caller.
    return dpi > 0 ? dpi / 96.0 : 1.0;
}

// Copies the part of rect inside the canvas, swapping red and blue: a 32-bit BI_RGB bitmap stores
// blue, green, red and an unused byte.
void Win32Presenter::copyToBgra(const CRect& rect)
{
    const PixelCanvas& canvas = frame->getCanvas();
    CRect area = rect;
    area.bound(canvas.bounds());
    if (area.isEmpty() || bgra.empty())
        return;
    const int stride = canvas.stride();
    for (CCoord y = area.top; y < area.bottom; ++y) {
        // One offset serves both buffers, as they have the same size and no row padding. On a
        // canvas 100 pixels wide, row 2 from column 3 starts at 2 x 400 + 12 = 812.
        const size_t row = static_cast<size_t>(y) * static_cast<size_t>(stride) + static_cast<size_t>(area.left) * 4;
        const uint8_t* in = canvas.data() + row;
        uint8_t* out = bgra.data() + row;
        for (CCoord x = area.left; x < area.right; ++x, in += 4, out += 4) {
            out[0] = in[2];
            out[1] = in[1];
            out[2] = in[0];
            out[3] = 0;
        }
    }
}

void Win32Presenter::idle()
{
    followOverlayFocus();   // an overlay closed between messages (the editor, a timer)
    if (!window || pending.isEmpty())
        return;
    // Taken and cleared before painting, so an area invalidated from here on waits for the next
    // idle() instead of being lost.
    CRect area = pending;
    pending = CRect();
    area.bound(frame->getCanvas().bounds());
    if (area.isEmpty())
        return;
    copyToBgra(area);
    RECT r{area.left, area.top, area.right, area.bottom};
    InvalidateRect(static_cast<HWND>(window), &r, FALSE);
    // Sends WM_PAINT directly instead of leaving it to the message queue, so the change shows
    // before idle() returns, even inside a long drag.
    UpdateWindow(static_cast<HWND>(window));
}

void Win32Presenter::paint()
{
    HWND hwnd = static_cast<HWND>(window);
    PAINTSTRUCT ps;
    // BeginPaint clips drawing to the invalid region, which lets paintInto() offer the whole
    // buffer, and marks that region valid; without that, WM_PAINT would keep coming.
    HDC dc = BeginPaint(hwnd, &ps);
    if (!dc)
        return;
    paintInto(dc);
    EndPaint(hwnd, &ps);
}

// Draws from bgra, unscaled, so canvas changes that idle() has not copied yet do not appear.
void Win32Presenter::paintInto(void* deviceContext)
{
    HDC dc = static_cast<HDC>(deviceContext);
    const PixelCanvas& canvas = frame->getCanvas();
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = canvas.width();
    info.bmiHeader.biHeight = -canvas.height();   // negative: rows top down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    if (!bgra.empty())
        SetDIBitsToDevice(dc, 0, 0, static_cast<DWORD>(canvas.width()), static_cast<DWORD>(canvas.height()), 0, 0, 0,
                          static_cast<UINT>(canvas.height()), bgra.data(), &info, DIB_RGB_COLORS);
}

// Matches the keyboard focus to the frame's modal view: taken when one is open, returned when it
// is gone. It runs after presses and keys, which may open or close one, and at idle for other
// causes.
void Win32Presenter::followOverlayFocus()
{
    HWND hwnd = static_cast<HWND>(window);
    if (!hwnd)
        return;
    if (frame->getModalView()) {
        if (GetFocus() != hwnd) {
            // SetFocus returns the window that had the focus, or null if there was none to report;
            // with null nothing is given back later.
            focusBefore = SetFocus(hwnd);
            focusTaken = true;
        }
    } else if (focusTaken) {
        // Cleared before SetFocus below, which sends WM_KILLFOCUS at once; handle() would
        // otherwise take the return of the focus for the user leaving.
        focusTaken = false;
        HWND before = static_cast<HWND>(focusBefore);
        focusBefore = nullptr;
        if (GetFocus() == hwnd && before && IsWindow(before))
            SetFocus(before);
    }
}

intptr_t Win32Presenter::handle(unsigned int message, uintptr_t wParam, intptr_t lParam)
{
    HWND hwnd = static_cast<HWND>(window);
    switch (message) {
    case WM_PAINT:
        paint();
        return 0;
    case WM_PRINTCLIENT:   // PrintWindow, thumbnails: the same pixels into the caller's DC
        paintInto(reinterpret_cast<void*>(wParam));
        return 0;
    case WM_ERASEBKGND:
        return 1;   // WM_PAINT covers every pixel
    case WM_LBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_MBUTTONDBLCLK:
    case WM_RBUTTONDBLCLK: {
        // With the capture, moves and the release still arrive when the pointer is dragged outside
        // the window.
        SetCapture(hwnd);
        CPoint where = frame->canvasToWindow(pointOf(lParam));
        // The class asks for double clicks (CS_DBLCLKS): Windows judges them with the
        // user's settings and sends the second press as a ...DBLCLK message.
        const bool doubleClick =
            message == WM_LBUTTONDBLCLK || message == WM_MBUTTONDBLCLK || message == WM_RBUTTONDBLCLK;
        frame->onMouseDown(where, mouseStateOf(wParam) | (doubleClick ? kDoubleClick : 0));
        followOverlayFocus();
        return 0;
    }
    case WM_LBUTTONUP:
    case WM_MBUTTONUP:
    case WM_RBUTTONUP: {
        CPoint where = frame->canvasToWindow(pointOf(lParam));
        // The flags of a release list the buttons still down, so the released one has to come from
        // the message.
        CButtonState released = message == WM_LBUTTONUP ? kLButton : (message == WM_MBUTTONUP ? kMButton : kRButton);
        frame->onMouseUp(where, released | modifiersOf(wParam));
        // The capture stays until the last button is up: releasing the right one with the left
        // still held keeps it. The member is tested again because it is null if onMouseUp led to
        // close().
        if (window && !(wParam & (MK_LBUTTON | MK_MBUTTON | MK_RBUTTON)) && GetCapture() == hwnd)
            ReleaseCapture();
        return 0;
    }
    case WM_MOUSEMOVE: {
        if (!trackingLeave) {
            // One WM_MOUSELEAVE when the pointer leaves the window, asked for again at
            // the next move after it.
            TRACKMOUSEEVENT track{};
            track.cbSize = sizeof track;
            track.dwFlags = TME_LEAVE;
            track.hwndTrack = hwnd;
            // A failed request leaves this false, so the next move tries again.
            trackingLeave = TrackMouseEvent(&track) != FALSE;
        }
        CPoint where = frame->canvasToWindow(pointOf(lParam));
        frame->onMouseMoved(where, mouseStateOf(wParam));
        return 0;
    }
    case WM_MOUSELEAVE:
        trackingLeave = false;
        frame->onMouseExited();
        return 0;
    case WM_CAPTURECHANGED:
        // Another window took the mouse mid-drag: end the gesture where the pointer was.
        if (frame->getMouseCaptureView() && reinterpret_cast<HWND>(lParam) != hwnd) {
            CPoint where = frame->getLastPointer();
            frame->onMouseUp(where, kLButton);
        }
        return 0;
    case WM_MOUSEWHEEL: {
        POINT p{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
        ScreenToClient(hwnd, &p);   // wheel positions are in screen coordinates
        // Finer wheels send parts of a notch: a delta of 60 over WHEEL_DELTA (120) is 0.5.
        const float notches = static_cast<float>(GET_WHEEL_DELTA_WPARAM(wParam)) / WHEEL_DELTA;
        frame->onWheel(frame->canvasToWindow(CPoint(p.x, p.y)), notches, modifiersOf(GET_KEYSTATE_WPARAM(wParam)));
        return 0;
    }
    case WM_KEYDOWN: {
        CKeyCode key;
        switch (wParam) {
        case VK_ESCAPE:
            key.virt = kKeyEscape;
            break;
        case VK_RETURN:
            key.virt = kKeyReturn;
            break;
        case VK_UP:
            key.virt = kKeyUp;
            break;
        case VK_DOWN:
            key.virt = kKeyDown;
            break;
        case VK_LEFT:
            key.virt = kKeyLeft;
            break;
        case VK_RIGHT:
            key.virt = kKeyRight;
            break;
        case VK_BACK:
            key.virt = kKeyBack;
            break;
        case VK_DELETE:
            key.virt = kKeyDelete;
            break;
        case VK_HOME:
            key.virt = kKeyHome;
            break;
        case VK_END:
            key.virt = kKeyEnd;
            break;
        default:
            // Other keys get the default handling; the text they type arrives separately as
            // WM_CHAR.
            return DefWindowProcW(hwnd, message, wParam, lParam);
        }
        if (GetKeyState(VK_SHIFT) < 0)
            key.modifiers |= kShift;
        if (GetKeyState(VK_CONTROL) < 0)
            key.modifiers |= kControl;
        frame->onKeyDown(key);
        followOverlayFocus();
        return 0;
    }
    case WM_CHAR: {
        // Return, Escape and Backspace arrive as WM_KEYDOWN; only printable characters here.
        if (wParam < 0x20)
            return 0;
        CKeyCode key;
        key.character = static_cast<int32_t>(wParam);
        // AltGr reports as Control and Alt together, so Control counts only with Alt up; a
        // character typed with AltGr is then plain text and not a shortcut.
        if (GetKeyState(VK_CONTROL) < 0 && GetKeyState(VK_MENU) >= 0)
            key.modifiers |= kControl;
        frame->onKeyDown(key);
        followOverlayFocus();
        return 0;
    }
    case WM_KILLFOCUS:
        // The keyboard went elsewhere (the user clicked into the host): an open
        // overlay closes without a choice, and the focus is not ours to give back.
        if (focusTaken) {
            // With the flag down, later followOverlayFocus() calls leave the focus where the user
            // put it.
            focusTaken = false;
            frame->setModalView(nullptr);
        }
        return 0;
    default:
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

}  // namespace VSTGUI
