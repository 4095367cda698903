#include "platform/gui/x11_presenter.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/gui/cframe.h"
#include "platform/gui/pixel_canvas.h"

// Xlib last: its macros (None, Bool, Status ...) must not meet the toolkit's headers.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

namespace VSTGUI {

namespace {

// Events handled per idle call: a flood of motion events cannot hold the host's
// user-interface thread for long; what is left waits for the next idle.
constexpr int kMaxEventsPerIdle = 512;

// A window manager that focuses on click moves the keyboard to the top-level window at
// each press into it, just before it lets the press reach us. A loss of the focus that a
// press into our window follows this soon is such a click, not the user leaving: the
// overlay stays open, gets the press and takes the focus back.
constexpr auto kClickFocusWindow = std::chrono::milliseconds(250);

// The second press of the same button this soon (ms, of the server's clock) and this
// close (pixels each way) to the first is a double click. X has no desktop-wide setting;
// these are the usual toolkits' defaults.
constexpr unsigned long kDoubleClickMs = 400;
constexpr int kDoubleClickDistance = 4;

// X button numbers of the wheel (vertical; 6 and 7, the horizontal wheel, are ignored).
constexpr unsigned int kWheelUpButton = 4;
constexpr unsigned int kWheelDownButton = 5;

// Traps the X errors of one connection for the time of a sequence of Xlib calls.
// The error handler is process-wide, so errors of other connections (the host's) are
// passed on to the handler that was installed before.
class ErrorTrap {
public:
    explicit ErrorTrap(Display* display) : display(display), outer(current)
    {
        current = this;
        if (!outer) {
            XErrorHandler previous = XSetErrorHandler(&ErrorTrap::handler);
            if (previous != &ErrorTrap::handler)
                chained.store(previous);
        }
    }
    ~ErrorTrap()
    {
        current = outer;
        if (!outer) {
            XErrorHandler previous = chained.load();
            XSetErrorHandler(previous);
        }
    }
    ErrorTrap(const ErrorTrap&) = delete;
    ErrorTrap& operator=(const ErrorTrap&) = delete;

    bool failed() const { return errorCount > 0; }
    // True when an error said that this window (or drawable) no longer exists.
    bool lost(Window window) const { return lostResource != 0 && lostResource == window; }

private:
    static int handler(Display* d, XErrorEvent* event)
    {
        for (ErrorTrap* trap = current; trap; trap = trap->outer) {
            if (trap->display == d) {
                ++trap->errorCount;
                if (event->error_code == BadWindow || event->error_code == BadDrawable)
                    trap->lostResource = event->resourceid;
                return 0;
            }
        }
        XErrorHandler next = chained.load();
        return next ? next(d, event) : 0;
    }

    Display* display;
    ErrorTrap* outer;
    int errorCount = 0;
    XID lostResource = 0;

    // The traps active on this thread (Xlib reports an error on the thread whose call
    // read it from the connection), innermost first.
    static thread_local ErrorTrap* current;
    static std::atomic<XErrorHandler> chained;
};

thread_local ErrorTrap* ErrorTrap::current = nullptr;
std::atomic<XErrorHandler> ErrorTrap::chained{nullptr};

// Position and width of a colour channel in a pixel value of the visual.
struct Channel {
    int shift = 0;
    int bits = 0;

    explicit Channel(unsigned long mask = 0)
    {
        if (mask == 0)
            return;
        while (!(mask & 1UL)) {
            mask >>= 1;
            ++shift;
        }
        while (mask & 1UL) {
            mask >>= 1;
            ++bits;
        }
    }
    unsigned long place(uint8_t value) const
    {
        unsigned long v = bits >= 8 ? static_cast<unsigned long>(value) << (bits - 8)
                                    : static_cast<unsigned long>(value) >> (8 - bits);
        return v << shift;
    }
};

CButtonState modifiersOf(unsigned int state)
{
    CButtonState buttons = 0;
    if (state & ShiftMask)
        buttons |= kShift;
    if (state & ControlMask)
        buttons |= kControl;
    if (state & Mod1Mask)
        buttons |= kAlt;
    return buttons;
}

CButtonState heldButtonsOf(unsigned int state)
{
    CButtonState buttons = 0;
    if (state & Button1Mask)
        buttons |= kLButton;
    if (state & Button2Mask)
        buttons |= kMButton;
    if (state & Button3Mask)
        buttons |= kRButton;
    return buttons;
}

CButtonState buttonOf(unsigned int button)
{
    switch (button) {
    case Button1:
        return kLButton;
    case Button2:
        return kMButton;
    case Button3:
        return kRButton;
    default:
        return 0;
    }
}

// The previous press, for telling a double click.
class PressHistory {
public:
    // Whether `press` is the second of a double click; remembers it for the next one. A
    // double click's second press starts no new one: a third press is a single click.
    bool isDoubleClick(const XButtonEvent& press)
    {
        const bool isDouble = press.button == button && !lastWasDouble &&
                              static_cast<uint32_t>(press.time - time) <= kDoubleClickMs &&
                              std::abs(press.x - x) <= kDoubleClickDistance &&
                              std::abs(press.y - y) <= kDoubleClickDistance;
        button = press.button;
        time = press.time;
        x = press.x;
        y = press.y;
        lastWasDouble = isDouble;
        return isDouble;
    }

private:
    unsigned int button = 0;
    Time time = 0;
    int x = 0, y = 0;
    bool lastWasDouble = false;
};

}  // namespace

struct X11Presenter::Native {
    Display* display = nullptr;
    Window window = 0;
    GC gc = nullptr;
    XImage* image = nullptr;
    std::vector<char> imageData;
    Channel red, green, blue;
    bool fast32 = false;   // 32 bits a pixel, 8-bit channels: written as whole words
    bool lost = false;     // the window was destroyed behind our back
    CRect pending;         // canvas area not yet sent to the window
    Visual* visual = nullptr;  // the parent's, for the image
    int depth = 0;
    // Keyboard focus taken for an overlay (a menu list, a text field) and where it was.
    bool focusTaken = false;
    Window focusBefore = 0;
    int revertBefore = RevertToParent;
    // The focus went away while an overlay holds it; the overlay closes unless a press
    // into the window follows within kClickFocusWindow.
    bool focusLossPending = false;
    std::chrono::steady_clock::time_point focusLostAt;
    PressHistory presses;
};

namespace {

// Words in this machine's order; Xlib swaps them if the server differs.
int nativeByteOrder()
{
    const uint32_t probe = 1;
    unsigned char first;
    std::memcpy(&first, &probe, 1);
    return first ? LSBFirst : MSBFirst;
}

}  // namespace

// (Re)creates the image the canvas is copied into, width x height pixels in the
// parent's visual; false when Xlib cannot make one of a pixel size we write.
bool X11Presenter::makeImage(Native& n, int width, int height)
{
    const bool fast32 = n.image && n.fast32;
    if (n.image) {
        n.image->data = nullptr;  // the pixels belong to imageData
        XDestroyImage(n.image);
    }
    n.image = XCreateImage(n.display, n.visual, static_cast<unsigned>(n.depth), ZPixmap, 0, nullptr,
                           static_cast<unsigned>(width), static_cast<unsigned>(height), 32, 0);
    if (!n.image || !(n.image->bits_per_pixel == 16 || n.image->bits_per_pixel == 24 || n.image->bits_per_pixel == 32))
        return false;
    n.imageData.assign(static_cast<size_t>(n.image->bytes_per_line) * static_cast<size_t>(height), 0);
    n.image->data = n.imageData.data();
    if (fast32)
        n.image->byte_order = nativeByteOrder();
    return true;
}

void X11Presenter::canvasResized()
{
    if (!isOpen())
        return;
    const PixelCanvas& canvas = frame->getCanvas();
    ErrorTrap trap(native->display);
    XResizeWindow(native->display, native->window, static_cast<unsigned>(canvas.width()),
                  static_cast<unsigned>(canvas.height()));
    if (!makeImage(*native, canvas.width(), canvas.height())) {
        native->lost = true;  // nothing more is drawn; the window stays as it is
        return;
    }
    native->pending = canvas.bounds();
    XFlush(native->display);
}

X11Presenter::X11Presenter(CFrame* frame) : Presenter(frame) {}

X11Presenter::~X11Presenter()
{
    close();
}

bool X11Presenter::isOpen() const
{
    return native && native->display && native->window && !native->lost;
}

unsigned long X11Presenter::getWindow() const
{
    return native ? native->window : 0;
}

int X11Presenter::eventFd() const
{
    return native && native->display ? ConnectionNumber(native->display) : -1;
}

bool X11Presenter::open(void* parentWindow)
{
    close();
    if (!parentWindow || !frame)
        return false;
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    native.reset(new Native);
    native->display = display;
    const Window parent = static_cast<Window>(reinterpret_cast<uintptr_t>(parentWindow));
    const PixelCanvas& canvas = frame->getCanvas();
    const int width = canvas.width();
    const int height = canvas.height();
    bool ok = width > 0 && height > 0;
    {
        ErrorTrap trap(display);
        XWindowAttributes parentAttributes;
        std::memset(&parentAttributes, 0, sizeof parentAttributes);
        ok = ok && XGetWindowAttributes(display, parent, &parentAttributes) != 0 && !trap.failed();
        Visual* visual = ok ? parentAttributes.visual : nullptr;
        ok = ok && visual && visual->c_class == TrueColor && parentAttributes.depth >= 15;
        if (ok) {
            XSetWindowAttributes attributes;
            std::memset(&attributes, 0, sizeof attributes);
            // No background: the server does not clear exposed areas before we paint them.
            attributes.background_pixmap = None;
            attributes.border_pixel = 0;
            attributes.colormap = parentAttributes.colormap;
            attributes.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                                    LeaveWindowMask | KeyPressMask | FocusChangeMask | StructureNotifyMask;
            native->window = XCreateWindow(display, parent, 0, 0, static_cast<unsigned>(width),
                                           static_cast<unsigned>(height), 0, parentAttributes.depth, InputOutput,
                                           visual, CWBackPixmap | CWBorderPixel | CWColormap | CWEventMask,
                                           &attributes);
            native->gc = XCreateGC(display, native->window, 0, nullptr);
            native->visual = visual;
            native->depth = parentAttributes.depth;
            ok = makeImage(*native, width, height);
        }
        if (ok) {
            XImage* image = native->image;
            native->red = Channel(visual->red_mask);
            native->green = Channel(visual->green_mask);
            native->blue = Channel(visual->blue_mask);
            native->fast32 = image->bits_per_pixel == 32 && native->red.bits == 8 && native->green.bits == 8 &&
                             native->blue.bits == 8;
            if (native->fast32)
                image->byte_order = nativeByteOrder();
            XMapWindow(display, native->window);
            XSync(display, False);
            ok = !trap.failed();
        }
    }
    if (!ok) {
        close();
        return false;
    }
    native->pending = canvas.bounds();
    return true;
}

void X11Presenter::close()
{
    if (!native)
        return;
    std::unique_ptr<Native> n(native.release());
    if (!n->display)
        return;
    {
        ErrorTrap trap(n->display);
        if (n->image) {
            n->image->data = nullptr;  // the pixels belong to imageData
            XDestroyImage(n->image);
        }
        if (n->gc)
            XFreeGC(n->display, n->gc);
        if (n->window && !n->lost)
            XDestroyWindow(n->display, n->window);
        XSync(n->display, True);
    }
    XCloseDisplay(n->display);
}

void X11Presenter::invalidate(const CRect& rect)
{
    if (native)
        native->pending.unite(rect);
}

void X11Presenter::idle()
{
    if (!native || !native->display)
        return;
    Display* display = native->display;
    ErrorTrap trap(display);
    for (int handled = 0; handled < kMaxEventsPerIdle && native && XPending(display) > 0; ++handled) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.xany.window != native->window)
            continue;
        switch (event.type) {
        case Expose:
            native->pending.unite(CRect(event.xexpose.x, event.xexpose.y, event.xexpose.x + event.xexpose.width,
                                        event.xexpose.y + event.xexpose.height));
            break;
        case ButtonPress: {
            CPoint where = frame->canvasToWindow(CPoint(event.xbutton.x, event.xbutton.y));
            const unsigned int button = event.xbutton.button;
            const CButtonState modifiers = modifiersOf(event.xbutton.state);
            if (button == kWheelUpButton || button == kWheelDownButton) {
                frame->onWheel(where, button == kWheelUpButton ? 1.0f : -1.0f, modifiers);
            } else if (CButtonState pressed = buttonOf(button)) {
                // The press that made the window manager move the focus: it goes to the
                // overlay as it would without one, and the overlay keeps the keyboard.
                native->focusLossPending = false;
                const bool doubleClick = native->presses.isDoubleClick(event.xbutton);
                frame->onMouseDown(where, pressed | heldButtonsOf(event.xbutton.state) | modifiers |
                                              (doubleClick ? kDoubleClick : 0));
                // Keys matter only to an overlay (a menu list, a text field): take the
                // focus while one is open, even inside a host that never gives its
                // child windows the keyboard, and give it back when the overlay closes.
                if (native && frame->getModalView()) {
                    if (!native->focusTaken) {
                        XGetInputFocus(display, &native->focusBefore, &native->revertBefore);
                        native->focusTaken = true;
                    }
                    XSetInputFocus(display, native->window, RevertToParent, CurrentTime);
                }
            }
            break;
        }
        case FocusOut:
            // The keyboard went elsewhere: the user clicked into the host, or the window
            // manager focused the top-level window for a click into ours (kClickFocusWindow).
            // Not when it only moved into a child, nor the pointer-root focus we left
            // when we took it (detail NotifyPointer).
            if (native->focusTaken && event.xfocus.mode == NotifyNormal && event.xfocus.detail != NotifyInferior &&
                event.xfocus.detail != NotifyPointer) {
                if (!native->focusLossPending) {
                    native->focusLossPending = true;
                    native->focusLostAt = std::chrono::steady_clock::now();
                }
            }
            break;
        case FocusIn:
            if (event.xfocus.mode == NotifyNormal && event.xfocus.detail != NotifyInferior)
                native->focusLossPending = false;
            break;
        case ButtonRelease: {
            CPoint where = frame->canvasToWindow(CPoint(event.xbutton.x, event.xbutton.y));
            if (CButtonState released = buttonOf(event.xbutton.button))
                frame->onMouseUp(where, released | modifiersOf(event.xbutton.state));
            break;
        }
        case MotionNotify: {
            CPoint where = frame->canvasToWindow(CPoint(event.xmotion.x, event.xmotion.y));
            frame->onMouseMoved(where, heldButtonsOf(event.xmotion.state) | modifiersOf(event.xmotion.state));
            break;
        }
        case KeyPress: {
            char text[8] = {};
            KeySym sym = 0;
            const int length = XLookupString(&event.xkey, text, sizeof text, &sym, nullptr);
            CKeyCode key;
            key.modifiers = modifiersOf(event.xkey.state);
            switch (sym) {
            case XK_Escape:
                key.virt = kKeyEscape;
                break;
            case XK_Return:
            case XK_KP_Enter:
                key.virt = kKeyReturn;
                break;
            case XK_Up:
                key.virt = kKeyUp;
                break;
            case XK_Down:
                key.virt = kKeyDown;
                break;
            case XK_Left:
                key.virt = kKeyLeft;
                break;
            case XK_Right:
                key.virt = kKeyRight;
                break;
            case XK_BackSpace:
                key.virt = kKeyBack;
                break;
            case XK_Delete:
            case XK_KP_Delete:
                key.virt = kKeyDelete;
                break;
            case XK_Home:
            case XK_KP_Home:
                key.virt = kKeyHome;
                break;
            case XK_End:
            case XK_KP_End:
                key.virt = kKeyEnd;
                break;
            default:
                if (length == 1 && static_cast<unsigned char>(text[0]) >= 0x20)
                    key.character = static_cast<unsigned char>(text[0]);
                break;
            }
            if (key.virt != kKeyNone || key.character != 0)
                frame->onKeyDown(key);
            break;
        }
        case LeaveNotify:
            // Not when the pointer only went into a child window.
            if (event.xcrossing.detail != NotifyInferior)
                frame->onMouseExited();
            break;
        case DestroyNotify:
            if (event.xdestroywindow.window == native->window)
                native->lost = true;
            break;
        default:
            break;
        }
    }
    if (!native)
        return;  // the frame's owner closed the window from an event handler
    if (native->focusLossPending &&
        std::chrono::steady_clock::now() - native->focusLostAt >= kClickFocusWindow) {
        // No press followed: the keyboard really went elsewhere. An open overlay closes
        // without a choice, and the focus is not ours to give back.
        native->focusLossPending = false;
        if (native->focusTaken) {
            native->focusTaken = false;
            frame->setModalView(nullptr);
        }
    }
    if (!frame->getModalView())
        native->focusLossPending = false;
    if (native->focusTaken && !frame->getModalView()) {
        // The overlay closed: the keyboard goes back where it was, if it is still ours.
        native->focusTaken = false;
        Window focused = 0;
        int revert = 0;
        XGetInputFocus(display, &focused, &revert);
        if (focused == native->window)
            XSetInputFocus(display, native->focusBefore, native->revertBefore, CurrentTime);
    }
    if (trap.lost(native->window))
        native->lost = true;
    if (native->lost || native->pending.isEmpty())
        return;

    CRect area = native->pending;
    native->pending = CRect();
    const PixelCanvas& canvas = frame->getCanvas();
    area.bound(canvas.bounds());
    if (area.isEmpty())
        return;
    XImage* image = native->image;
    const uint8_t* source = canvas.data();
    const int sourceStride = canvas.stride();
    for (CCoord y = area.top; y < area.bottom; ++y) {
        const uint8_t* in = source + static_cast<size_t>(y) * sourceStride + static_cast<size_t>(area.left) * 4;
        if (native->fast32) {
            char* out = image->data + static_cast<size_t>(y) * image->bytes_per_line + static_cast<size_t>(area.left) * 4;
            for (CCoord x = area.left; x < area.right; ++x, in += 4, out += 4) {
                const uint32_t pixel = static_cast<uint32_t>(native->red.place(in[0]) | native->green.place(in[1]) |
                                                             native->blue.place(in[2]));
                std::memcpy(out, &pixel, 4);
            }
        } else {
            for (CCoord x = area.left; x < area.right; ++x, in += 4)
                XPutPixel(image, x, y, native->red.place(in[0]) | native->green.place(in[1]) | native->blue.place(in[2]));
        }
    }
    XPutImage(display, native->window, native->gc, image, area.left, area.top, area.left, area.top,
              static_cast<unsigned>(area.width()), static_cast<unsigned>(area.height()));
    XFlush(display);
}

double xftDpiScale(const char* resources)
{
    if (!resources)
        return 0.0;
    // Lines "name:\tvalue"; the name may carry a leading '*' or '.'.
    const char* line = resources;
    while (*line) {
        const char* end = std::strchr(line, '\n');
        const size_t length = end ? static_cast<size_t>(end - line) : std::strlen(line);
        const char* p = line;
        while (p < line + length && (*p == '*' || *p == '.'))
            ++p;
        static const char kName[] = "Xft.dpi:";
        if (static_cast<size_t>(line + length - p) > sizeof kName - 1 && std::strncmp(p, kName, sizeof kName - 1) == 0) {
            const std::string value(p + sizeof kName - 1, line + length);
            char* parsedEnd = nullptr;
            const double dpi = std::strtod(value.c_str(), &parsedEnd);
            if (parsedEnd != value.c_str() && std::isfinite(dpi) && dpi > 0.0)
                return dpi / 96.0;
            return 0.0;
        }
        if (!end)
            break;
        line = end + 1;
    }
    return 0.0;
}

double x11ScreenScale(void* parentWindow)
{
    if (!parentWindow)
        return 1.0;
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return 1.0;
    const double scale = xftDpiScale(XResourceManagerString(display));
    XCloseDisplay(display);
    return scale > 0.0 ? scale : 1.0;
}

}  // namespace VSTGUI
