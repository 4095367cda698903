#pragma once

// The small box of text a frame shows beside the pointer when it rests on a view that
// has something to say (a control's name and value): drawn by the frame over every view,
// inside the editor's window, and gone when the pointer leaves the view, presses a
// button or turns the wheel, or leaves the window.
// Threads: the user-interface thread.

#include <cstdint>

#include "platform/gui/gui_types.h"

namespace VSTGUI {

class CDrawContext;

class CTooltip {
public:
    // Longest text kept, terminator included; a longer one is cut.
    static constexpr int kTextCapacity = 128;
    // Milliseconds the pointer rests on a view before its tooltip shows.
    static constexpr uint32_t kDelayMs = 500;
    static constexpr CFont kFont = kNormalFontSmall;

    // Where the box for text goes with the pointer at `pointer`: below it and to its
    // right, else above it where the window has no room below, moved left as needed, and
    // always inside `window` (window pixels) as far as it fits.
    static CRect placeFor(const CPoint& pointer, const char* text, const CRect& window);
    // Draws a box with text in rect: opaque, so its pixels depend on nothing beneath.
    static void drawBox(CDrawContext* context, const CRect& rect, const char* text);

    bool isShown() const { return shown; }
    const char* getText() const { return text; }
    const CRect& getRect() const { return rect; }

    // Shows text for the pointer at `pointer` (or moves and refills a shown box); the
    // area to repaint, the old place and the new, is added to `changed`.
    void show(const char* newText, const CPoint& pointer, const CRect& window, CRect& changed);
    // Hides a shown box; its place is added to `changed`.
    void hide(CRect& changed);
    void draw(CDrawContext* context) const;

private:
    bool shown = false;
    char text[kTextCapacity] = {};
    CRect rect;
};

}  // namespace VSTGUI
