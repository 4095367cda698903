#pragma once

// The base of everything in the editor window. A view has a rectangle (window
// pixels), a mouseable area (where the frame delivers its mouse presses; the
// rectangle at construction), an optional background bitmap and a dirty mark that
// makes the frame redraw it at its next idle.
// Threads: the user-interface thread; setDirty may also be called from other
// threads (the mark is atomic) but the view's state itself is not guarded.

#include <atomic>

#include "platform/gui/creference_counter.h"
#include "platform/gui/gui_types.h"

namespace VSTGUI {

class CBitmap;
class CDrawContext;
class CFrame;

class CView : public CReferenceCounter {
public:
    explicit CView(const CRect& size);
    ~CView() override;

    // Paints the background bitmap, if any, at the view's rectangle and clears the
    // dirty mark. Views draw in window pixels; the context's clip is the frame's area
    // being repainted.
    virtual void draw(CDrawContext* context);

    // Mouse events in window pixels with the button and modifier state. A press that
    // answers kMouseEventHandled captures the mouse: moved and up events go to this
    // view until the release, even outside its rectangle.
    virtual CMouseEventResult onMouseDown(CPoint& where, const CButtonState& buttons);
    virtual CMouseEventResult onMouseUp(CPoint& where, const CButtonState& buttons);
    virtual CMouseEventResult onMouseMoved(CPoint& where, const CButtonState& buttons);
    // Wheel turned by distance notches (positive away from the user); true if used.
    virtual bool onWheel(const CPoint& where, float distance, const CButtonState& buttons);
    // Key pressed while the view is the frame's focus; true if used.
    virtual bool onKeyDown(const CKeyCode& key);
    // Called by the frame at every idle, before it redraws what is dirty.
    virtual void onIdle() {}

    virtual void setDirty(bool state = true) { dirty.store(state, std::memory_order_relaxed); }
    virtual bool isDirty() const { return dirty.load(std::memory_order_relaxed); }

    virtual void setBackground(CBitmap* background);
    CBitmap* getBackground() const { return background; }

    const CRect& getViewSize() const { return size; }
    CRect& getViewSize(CRect& rect) const
    {
        rect = size;
        return rect;
    }
    // Moves or resizes the view; with invalid the old and new places are repainted.
    virtual void setViewSize(const CRect& rect, bool invalid = true);
    const CRect& getMouseableArea() const { return mouseableArea; }
    CRect& getMouseableArea(CRect& rect) const
    {
        rect = mouseableArea;
        return rect;
    }
    virtual void setMouseableArea(const CRect& rect) { mouseableArea = rect; }

    virtual void setMouseEnabled(bool enabled = true) { mouseEnabled = enabled; }
    bool getMouseEnabled() const { return mouseEnabled; }

    // The frame the view was added to; null before and after.
    CFrame* getFrame() const { return frame; }
    // Called by the frame when the view is added and removed.
    virtual void attached(CFrame* parent) { frame = parent; }
    virtual void removed() { frame = nullptr; }

protected:
    CRect size;
    CRect mouseableArea;
    CBitmap* background = nullptr;
    CFrame* frame = nullptr;
    bool mouseEnabled = true;

private:
    std::atomic<bool> dirty{true};
};

}  // namespace VSTGUI
