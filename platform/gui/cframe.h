#pragma once

// The editor window's content: owns the canvas, the drawing context, the views and
// the presenter that shows the canvas (a native window, or offscreen). Views are drawn in the
// order they were added, a later one over an earlier one; a menu list that is open
// is drawn over everything and takes every mouse event until it closes. A view the
// pointer rests on (no button held) gets the tooltip its owner gives it after
// CTooltip::kDelayMs; a press, the wheel, the pointer leaving the view or the window
// take it away, and after a press the view shows none until the pointer comes back to it.
// Threads: every operation runs on the host's user-interface thread.

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/gui/ctooltip.h"
#include "platform/gui/cview.h"
#include "platform/gui/frame_owner.h"

namespace VSTGUI {

class CDrawContext;
class PixelCanvas;
class Presenter;

class CFrame : public CView {
public:
    // size: the window in pixels (its left/top are normally 0); parentWindow: the
    // host's native window (HWND, X11 Window) or null for offscreen use; editor: the
    // editor that owns the frame (may be null in tests); scale: the display scale the
    // frame starts with (setScale), so a native window opens at its final size.
    CFrame(const CRect& size, void* parentWindow, FrameOwner* editor, double scale = 1.0);
    ~CFrame() override;

    FrameOwner* getEditor() const { return editor; }
    void* getSystemWindow() const { return parentWindow; }

    // The frame takes over the creator's reference and forgets it when the view is
    // removed or the frame is deleted. False (nothing taken) for a null view or one
    // already in a frame.
    bool addView(CView* view);
    // Removes the view; with forget the frame releases its reference.
    bool removeView(CView* view, bool forget = true);
    void removeAll(bool forget = true);
    bool isChild(const CView* view) const;
    int32_t getNbViews() const { return static_cast<int32_t>(views.size()); }
    CView* getView(int32_t index) const;

    // Marks an area for repainting at the next idle.
    void invalidRect(const CRect& rect);
    // Marks the whole window.
    void invalid() { invalidRect(size); }

    // Redraws the marked areas and the dirty views into the canvas and tells the
    // presenter what changed; runs every view's onIdle first.
    void idle();
    // Draws the whole window now (the same pixels idle would produce).
    void redrawAll();
    // Draws the whole window and copies it into a caller's RGBA buffer (canvas pixels:
    // the window at the frame's scale); false if the buffer is smaller or null.
    bool renderInto(uint8_t* rgba, CCoord width, CCoord height, int32_t strideBytes);

    // Display scale: the canvas holds scale x as many pixels each way as the window,
    // and every view draws at that resolution (its coordinates stay window pixels).
    // The nearest of 1, 1.5 and 2 is taken; a change repaints everything and tells the
    // presenter, which resizes its native window to the canvas.
    void setScale(double scale);
    double getScale() const { return scale; }
    // The window in window pixels (origin 0, 0).
    CRect windowBounds() const { return CRect(0, 0, size.width(), size.height()); }
    // A point in canvas pixels (a native window's mouse position) as window pixels.
    CPoint canvasToWindow(const CPoint& canvasPoint) const;

    // Events from the presenter, in window pixels. Keys go to the open overlay, else
    // to the view holding the mouse, else to the view under the last pointer position.
    CMouseEventResult onMouseDown(CPoint& where, const CButtonState& buttons) override;
    CMouseEventResult onMouseUp(CPoint& where, const CButtonState& buttons) override;
    CMouseEventResult onMouseMoved(CPoint& where, const CButtonState& buttons) override;
    bool onWheel(const CPoint& where, float distance, const CButtonState& buttons) override;
    bool onKeyDown(const CKeyCode& key) override;
    // The pointer left the window (the presenter's leave event).
    void onMouseExited();
    // The tooltip as shown now (isShown false when none is).
    const CTooltip& getTooltip() const { return tooltip; }
    // The view that holds the mouse between a press and its release, or null.
    CView* getMouseCaptureView() const { return captureView; }
    // Last known button and modifier state (from the latest event).
    CButtonState getCurrentButtons() const { return currentButtons; }
    // Last pointer position seen (window pixels).
    const CPoint& getLastPointer() const { return lastPointer; }
    // Topmost view whose mouseable area holds the point and which takes mouse input.
    CView* getViewAt(const CPoint& where) const;

    // An overlay (the open list of an option menu, a text field) drawn over every view
    // and given every event first. The frame owns it from here on (deletes it when
    // replaced, closed or at the end); null closes the current one. An overlay that
    // closes itself on a press and answers kMouseEventNotHandled passes the press on
    // to the views (a click beside a text field ends it and takes effect).
    void setModalView(CView* view);
    CView* getModalView() const { return modalView; }

    // The knob mode of the editor (kCircularMode, kRelativCircularMode, kLinearMode);
    // linear without an editor.
    int32_t getKnobMode() const;

    CDrawContext* getDrawContext() { return context.get(); }
    PixelCanvas& getCanvas() { return *canvas; }
    Presenter* getPresenter() const { return presenter.get(); }
    // Replaces the presenter (e.g. by a native window presenter).
    void setPresenter(std::unique_ptr<Presenter> newPresenter);

    void setDirty(bool state = true) override;
    void setViewSize(const CRect& rect, bool invalid = true) override;
    void draw(CDrawContext* context) override;

private:
    class EventScope;

    void redraw(const CRect& area);
    void collectDirty();
    void deleteRetired();
    // The view under the pointer changed, or the pointer moved on it.
    void followHover(const CPoint& where, CButtonState buttons);
    void hideTooltip();
    // At idle: shows, refreshes or hides the tooltip of the view under the pointer.
    void updateTooltip();
    uint32_t ticks() const;

    FrameOwner* editor;
    void* parentWindow;
    std::vector<CView*> views;
    std::unique_ptr<PixelCanvas> canvas;
    std::unique_ptr<CDrawContext> context;
    std::unique_ptr<Presenter> presenter;
    std::vector<CRect> invalidAreas;
    std::vector<CRect> drawingAreas;  // the areas idle is redrawing (swapped with invalidAreas)
    CView* captureView = nullptr;
    CView* modalView = nullptr;
    std::vector<CView*> retiredViews;
    CButtonState currentButtons = 0;
    CPoint lastPointer;
    bool inIdle = false;
    int eventDepth = 0;
    double scale = 1.0;
    CTooltip tooltip;
    CView* hoverView = nullptr;   // the view under the resting pointer (not owned)
    uint32_t hoverSince = 0;      // ticks of the pointer's last move on it
    bool hoverQuiet = false;      // a press or the wheel on hoverView: no tooltip there
    CPoint tooltipAnchor;         // the pointer where the shown tooltip appeared
};

}  // namespace VSTGUI
