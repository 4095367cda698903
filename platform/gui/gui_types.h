#pragma once

// Geometry, colours and the constant sets of the toolkit. All coordinates are window
// pixels of the editor (origin at the top-left corner of the frame, y down); a
// rectangle includes its left and top edges and excludes its right and bottom edges.

#include <cstdint>

namespace VSTGUI {

typedef int32_t CCoord;

struct CPoint {
    CPoint() = default;
    CPoint(CCoord h, CCoord v) : h(h), v(v) {}

    CPoint& offset(CCoord dh, CCoord dv)
    {
        h += dh;
        v += dv;
        return *this;
    }
    bool operator==(const CPoint& other) const { return h == other.h && v == other.v; }
    bool operator!=(const CPoint& other) const { return !(*this == other); }

    CCoord h = 0;  // horizontal, pixels
    CCoord v = 0;  // vertical, pixels
};

struct CRect {
    CRect() = default;
    CRect(CCoord left, CCoord top, CCoord right, CCoord bottom)
        : left(left), top(top), right(right), bottom(bottom)
    {
    }

    CCoord width() const { return right - left; }
    CCoord height() const { return bottom - top; }
    CCoord getWidth() const { return width(); }
    CCoord getHeight() const { return height(); }
    bool isEmpty() const { return right <= left || bottom <= top; }

    CRect& offset(CCoord dx, CCoord dy)
    {
        left += dx;
        right += dx;
        top += dy;
        bottom += dy;
        return *this;
    }
    // Moves the top-left corner to (x, y), keeping the size.
    CRect& moveTo(CCoord x, CCoord y) { return offset(x - left, y - top); }
    CRect& inset(CCoord dx, CCoord dy)
    {
        left += dx;
        right -= dx;
        top += dy;
        bottom -= dy;
        return *this;
    }
    bool pointInside(const CPoint& p) const { return p.h >= left && p.h < right && p.v >= top && p.v < bottom; }
    bool rectOverlap(const CRect& r) const
    {
        return !isEmpty() && !r.isEmpty() && r.left < right && r.right > left && r.top < bottom && r.bottom > top;
    }
    // Intersection with r; an empty result is (0, 0, 0, 0).
    CRect& bound(const CRect& r);
    // Smallest rectangle holding both; an empty rectangle takes no part.
    CRect& unite(const CRect& r);

    bool operator==(const CRect& o) const
    {
        return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
    }
    bool operator!=(const CRect& o) const { return !(*this == o); }

    CCoord left = 0;
    CCoord top = 0;
    CCoord right = 0;
    CCoord bottom = 0;
};

// Display scale of a frame: its window pixels (the views' coordinates, the layout's
// rectangles) are drawn on a canvas of scale x as many device pixels each way. The
// editor offers 1, 1.5 and 2; anything else is taken as the nearest of them.
constexpr double kScaleFactors[] = {1.0, 1.5, 2.0};
double nearestScaleFactor(double scale);
// Device pixel of the window coordinate v: edges map to round(v x scale), so rectangles
// that share an edge still share it on the canvas.
CCoord scaledCoord(CCoord v, double scale);
CRect scaledRect(const CRect& rect, double scale);
// The window pixel that holds device pixel v (floor of v / scale).
CCoord unscaledCoord(CCoord v, double scale);
// Device size of a window extent at a scale (the rounded-up product).
CCoord scaledExtent(CCoord extent, double scale);

struct CColor {
    uint8_t red;
    uint8_t green;
    uint8_t blue;
    uint8_t alpha;

    bool operator==(const CColor& o) const
    {
        return red == o.red && green == o.green && blue == o.blue && alpha == o.alpha;
    }
    bool operator!=(const CColor& o) const { return !(*this == o); }
};

inline CColor MakeCColor(uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha = 255)
{
    return CColor{red, green, blue, alpha};
}

constexpr CColor kBlackCColor = {0, 0, 0, 255};
constexpr CColor kWhiteCColor = {255, 255, 255, 255};
constexpr CColor kGreyCColor = {127, 127, 127, 255};
constexpr CColor kRedCColor = {255, 0, 0, 255};

// The standard fonts; their pixel heights are 12, 18, 14, 12, 11, 10, 9, 13.
enum CFont : int32_t {
    kSystemFont = 0,  // bold
    kNormalFontVeryBig = 1,
    kNormalFontBig = 2,
    kNormalFont = 3,
    kNormalFontSmall = 4,
    kNormalFontSmaller = 5,
    kNormalFontVerySmall = 6,
    kSymbolFont = 7,
    kNumStandardFonts = 8
};

// Text face bits.
enum CTxtFace : int32_t { kNormalFace = 0, kBoldFace = 1, kItalicFace = 2, kUnderlineFace = 4 };

enum CHoriTxtAlign : int32_t { kLeftText = 0, kCenterText = 1, kRightText = 2 };

// Control style bits (sliders, meters, menus, displays).
enum : int32_t {
    kHorizontal = 1,            // 1
    kVertical = 1 << 1,         // 2
    kLeft = 1 << 3,             // 8
    kRight = 1 << 4,            // 16
    kTop = 1 << 5,              // 32
    kBottom = 1 << 6,           // 64
    kPopupStyle = 1 << 9,       // 512: an option menu opens its list at its top edge
    kNoTextStyle = 1 << 11,     // parameter display: no text
    kNoDrawStyle = 1 << 12,     // parameter display: draws nothing at all
    kNoFrame = 1 << 13          // parameter display without background bitmap: no frame line
};

// How a knob follows a drag (the frame owner's getKnobMode). The numbers are the ones a
// host sends with its knob-mode request, so an editor stores the host's value as it is.
enum CKnobMode : int32_t {
    kCircularMode = 0,
    kRelativCircularMode = 1,
    kLinearMode = 2,
};

// Mouse button and modifier state passed with every mouse event.
typedef int32_t CButtonState;
enum : int32_t {
    kLButton = 1,
    kRButton = 2,
    kMButton = 4,
    kShift = 8,
    kControl = 16,
    kAlt = 32,
    kApple = 64,  // the command key
    // With a press: the second press of a double click (the same button again, soon and
    // close to the first; the presenter judges it with the system's measures).
    kDoubleClick = 128
};
constexpr int32_t kButtonMask = kLButton | kRButton | kMButton;
constexpr int32_t kModifierMask = kShift | kControl | kAlt | kApple;

// What a view answers to a mouse press.
enum CMouseEventResult : int32_t {
    kMouseEventNotHandled = 0,
    kMouseEventHandled = 1,  // the view captures the mouse: moved and up events follow until release
    kMouseDownEventHandledButDontNeedMovedOrUpEvents = 2
};

// A key event: the character (0 if none) and a virtual key for the keys that have none.
enum CVirtualKey : int32_t {
    kKeyNone = 0,
    kKeyEscape = 1,
    kKeyReturn = 2,
    kKeyUp = 3,
    kKeyDown = 4,
    kKeyLeft = 5,
    kKeyRight = 6,
    kKeyBack = 7,     // backspace
    kKeyDelete = 8,
    kKeyHome = 9,
    kKeyEnd = 10
};
struct CKeyCode {
    int32_t character = 0;
    int32_t virt = kKeyNone;
    CButtonState modifiers = 0;  // kShift, kControl, kAlt, kApple
};

}  // namespace VSTGUI
