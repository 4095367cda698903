/*
 * Runs the editor window: it routes input to views, gathers areas that need repainting and redraws
 * them into the canvas for the presenter. Changes are marked through invalidRect or a view's dirty
 * flag, and idle turns them into redraws. Input goes to the open overlay first, then to the
 * capturing view or the one under the pointer, depending on the event. Handlers may close overlays
 * or remove views while they run, so replaced overlays wait in retiredViews until the outermost
 * event returns. The scale reaches only the canvas, the context and the presenter; views and
 * events keep window pixels.
 */
#include "platform/gui/cframe.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "platform/gui/cbitmap.h"
#include "platform/gui/cdrawcontext.h"
#include "platform/gui/pixel_canvas.h"
#include "platform/gui/presenter.h"

namespace VSTGUI {

namespace {

// Separate repaint areas kept before they are merged into one.
constexpr size_t kMaxInvalidAreas = 16;

}  // namespace

// One event handler running (events may nest through idle calls). When the outermost
// one returns, the views retired during it are deleted.
class CFrame::EventScope {
public:
    explicit EventScope(CFrame& frame) : frame(frame) { ++frame.eventDepth; }
    ~EventScope()
    {
        // The depth has to drop first, because deleteRetired does nothing while it is above zero.
        --frame.eventDepth;
        frame.deleteRetired();
    }
    EventScope(const EventScope&) = delete;
    EventScope& operator=(const EventScope&) = delete;

private:
    CFrame& frame;
};

CFrame::CFrame(const CRect& frameSize, void* parentWindow, FrameOwner* editor, double startScale)
    : CView(frameSize), editor(editor), parentWindow(parentWindow)
{
    // The frame is a view too and counts as being in itself, so addView on another frame refuses
    // it.
    frame = this;
    scale = nearestScaleFactor(startScale);
    canvas.reset(new PixelCanvas(scaledExtent(frameSize.width(), scale), scaledExtent(frameSize.height(), scale)));
    context.reset(new CDrawContext(canvas.get(), this));
    context->setScale(scale, windowBounds());
    presenter = createPresenter(this, parentWindow);
    // Both lists keep their capacity, so idle allocates nothing once the window is open.
    invalidAreas.reserve(kMaxInvalidAreas + 1);
    // One place more than the limit, because invalidRect appends the 17th area before it merges
    // them.
    drawingAreas.reserve(kMaxInvalidAreas + 1);
    if (presenter)
        presenter->open(parentWindow);
    // Marks everything, so the first idle paints the whole window.
    invalid();
}

// Closing the overlay only moves it to the retired list, so deleteRetired has to follow to release
// it. The views go next, while canvas, context and presenter still exist, and the presenter is
// closed last.
CFrame::~CFrame()
{
    setModalView(nullptr);
    deleteRetired();
    removeAll(true);
    if (presenter)
        presenter->close();
}

bool CFrame::addView(CView* view)
{
    // The refusals come before any change, so on false the caller still holds its reference.
    if (!view || view == this || view->getFrame() || isChild(view))
        return false;
    views.push_back(view);
    view->attached(this);
    view->setDirty();
    return true;
}

// Capture and hover pointers are cleared before the view is forgotten, since that may destroy it
// and neither pointer owns it. Its rectangle is marked beforehand for the same reason. An unknown
// view changes nothing and gives false.
bool CFrame::removeView(CView* view, bool forget)
{
    auto it = std::find(views.begin(), views.end(), view);
    if (it == views.end())
        return false;
    views.erase(it);
    if (captureView == view)
        captureView = nullptr;
    if (hoverView == view) {
        hideTooltip();
        hoverView = nullptr;
    }
    invalidRect(view->getViewSize());
    view->removed();
    if (forget)
        view->forget();
    return true;
}

void CFrame::removeAll(bool forget)
{
    captureView = nullptr;
    hideTooltip();
    hoverView = nullptr;
    std::vector<CView*> old;
    // The list is emptied before the views are told, so code run from removed() sees a frame
    // without views and cannot disturb this loop.
    old.swap(views);
    for (CView* view : old) {
        view->removed();
        if (forget)
            view->forget();
    }
    invalid();
}

bool CFrame::isChild(const CView* view) const
{
    return std::find(views.begin(), views.end(), view) != views.end();
}

CView* CFrame::getView(int32_t index) const
{
    if (index < 0 || index >= getNbViews())
        return nullptr;
    return views[static_cast<size_t>(index)];
}

// Cuts the area to the window and joins it to the first marked area it overlaps; otherwise it gets
// its own entry. A joined area may then overlap another entry, which costs some repeated drawing
// but leaves no gap. The 17th separate area collapses the list into one enclosing rectangle.
void CFrame::invalidRect(const CRect& rect)
{
    CRect r = rect;
    r.bound(windowBounds());
    if (r.isEmpty())
        return;
    for (CRect& area : invalidAreas) {
        if (area.rectOverlap(r)) {
            area.unite(r);
            return;
        }
    }
    invalidAreas.push_back(r);
    if (invalidAreas.size() > kMaxInvalidAreas) {
        CRect all;
        for (const CRect& area : invalidAreas)
            all.unite(area);
        invalidAreas.assign(1, all);
    }
}

void CFrame::setDirty(bool state)
{
    CView::setDirty(state);
    if (state)
        invalid();
}

// Repaints whatever the flag says. With a frame built 400 x 300, a rectangle at (10, 20) gives
// (10, 20, 410, 320), whatever its own width and height.
void CFrame::setViewSize(const CRect& rect, bool /*invalid*/)
{
    // The window keeps the size the frame was built with; only the position may change.
    size = CRect(rect.left, rect.top, rect.left + size.width(), rect.top + size.height());
    invalid();
}

void CFrame::draw(CDrawContext* drawContext)
{
    // Black first, so a background with alpha gives the same pixels whatever was
    // drawn in the area before.
    drawContext->setFillColor(kBlackCColor);
    drawContext->fillRect(windowBounds());
    if (background)
        background->draw(drawContext, windowBounds());
    // Clears the flag that collectDirty has already turned into a marked area; otherwise each idle
    // would repaint the whole window.
    CView::setDirty(false);
}

// Reads the flags without clearing them. The frame clears its own in draw.
void CFrame::collectDirty()
{
    if (isDirty())
        invalid();
    for (CView* view : views)
        if (view->isDirty())
            invalidRect(view->getViewSize());
    if (modalView && modalView->isDirty())
        invalidRect(modalView->getViewSize());
}

// Paints from back to front: background, views in list order, tooltip, overlay. Whatever touches
// the area is drawn again, because the background fill has wiped it. Clip and offset are reset
// before each one, so settings left by one view do not reach the next.
void CFrame::redraw(const CRect& area)
{
    CRect update = area;
    update.bound(windowBounds());
    if (update.isEmpty())
        return;
    context->setUpdateRect(update);
    context->resetClipRect();
    context->setOffset(CPoint(0, 0));
    draw(context.get());
    for (size_t i = 0; i < views.size(); ++i) {
        CView* view = views[i];
        if (!view->getViewSize().rectOverlap(update))
            continue;
        context->resetClipRect();
        context->setOffset(CPoint(0, 0));
        view->draw(context.get());
    }
    if (tooltip.isShown() && tooltip.getRect().rectOverlap(update)) {
        context->resetClipRect();
        context->setOffset(CPoint(0, 0));
        tooltip.draw(context.get());
    }
    if (modalView && modalView->getViewSize().rectOverlap(update)) {
        context->resetClipRect();
        context->setOffset(CPoint(0, 0));
        modalView->draw(context.get());
    }
    context->resetClipRect();
    context->setOffset(CPoint(0, 0));
    // Lifts the limit again, so drawing done outside a redraw can reach the whole window.
    context->setUpdateRect(windowBounds());
    // The canvas and presenter count in canvas pixels, while the update area is in window pixels.
    const CRect changed = scaledRect(update, scale);
    canvas->addDirty(changed);
    if (presenter)
        presenter->invalidate(changed);
}

void CFrame::idle()
{
    // A nested call, for example from a view's onIdle, returns at once; otherwise it would swap
    // the area list that the outer call is walking through.
    if (inIdle)
        return;
    inIdle = true;
    deleteRetired();
    // Indexed, with the size read each time, so the loop survives views being added or removed by
    // onIdle.
    for (size_t i = 0; i < views.size(); ++i)
        views[i]->onIdle();
    if (modalView)
        modalView->onIdle();
    // Comes before the areas are taken, so a tooltip that appears or goes is painted in this same
    // pass.
    updateTooltip();
    collectDirty();
    drawingAreas.clear();
    // Areas marked while drawing land in the other list and wait for the next idle, so the loop
    // below always ends. Swapping also keeps the memory of both lists.
    drawingAreas.swap(invalidAreas);
    for (const CRect& area : drawingAreas)
        redraw(area);
    if (presenter)
        presenter->idle();
    inIdle = false;
}

void CFrame::redrawAll()
{
    // The full redraw covers the pending areas, so they need no second pass.
    invalidAreas.clear();
    redraw(windowBounds());
}

void CFrame::setScale(double newScale)
{
    newScale = nearestScaleFactor(newScale);
    // Exact comparison works here because both values come from nearestScaleFactor.
    if (newScale == scale)
        return;
    scale = newScale;
    const CRect window = windowBounds();
    // The context holds a plain pointer to the canvas, so both are replaced together. Pointers
    // obtained earlier from getCanvas or getDrawContext are invalid afterwards. The presenter is
    // told last, when it can already read the new canvas.
    canvas.reset(new PixelCanvas(scaledExtent(window.width(), scale), scaledExtent(window.height(), scale)));
    context.reset(new CDrawContext(canvas.get(), this));
    context->setScale(scale, window);
    invalid();
    if (presenter)
        presenter->canvasResized();
}

CPoint CFrame::canvasToWindow(const CPoint& canvasPoint) const
{
    return CPoint(unscaledCoord(canvasPoint.h, scale), unscaledCoord(canvasPoint.v, scale));
}

bool CFrame::renderInto(uint8_t* rgba, CCoord width, CCoord height, int32_t strideBytes)
{
    // Sizes are canvas pixels: a 400 x 300 window at scale 1.5 needs at least 600 x 450, and for a
    // width of 600 a stride of at least 2400 bytes. A refused call draws nothing.
    if (!rgba || width < canvas->width() || height < canvas->height() || strideBytes < width * 4)
        return false;
    redrawAll();
    canvas->copyTo(rgba, width, height, strideBytes);
    return true;
}

CView* CFrame::getViewAt(const CPoint& where) const
{
    // Goes from the last view to the first, so the one drawn on top wins. The index is tested
    // before it is lowered, so the unsigned counter is never used below zero and an empty list is
    // skipped.
    for (size_t i = views.size(); i-- > 0;) {
        CView* view = views[i];
        if (view->getMouseEnabled() && view->getMouseableArea().pointInside(where))
            return view;
    }
    return nullptr;
}

CMouseEventResult CFrame::onMouseDown(CPoint& where, const CButtonState& buttons)
{
    EventScope scope(*this);
    currentButtons = buttons;
    lastPointer = where;
    hideTooltip();
    hoverQuiet = true;
    if (modalView) {
        const CMouseEventResult result = modalView->onMouseDown(where, buttons);
        // The press goes on to the views only if the overlay declined it and also closed itself;
        // an overlay still open keeps it.
        if (result != kMouseEventNotHandled || modalView)
            return result;
    }
    // Another button pressed while one is held: the holder keeps the mouse.
    if (captureView)
        return kMouseEventHandled;
    CView* view = getViewAt(where);
    if (!view) {
        if (editor && editor->onBackgroundMouseDown(where, buttons))
            return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
        return kMouseEventNotHandled;
    }
    const CMouseEventResult result = view->onMouseDown(where, buttons);
    // The handler may have removed the view or opened an overlay, and then a capture would send
    // moves to the wrong place. A view that answers that it needs no moved or up events is not
    // captured either.
    if (result == kMouseEventHandled && isChild(view) && !modalView)
        captureView = view;
    return result;
}

CMouseEventResult CFrame::onMouseMoved(CPoint& where, const CButtonState& buttons)
{
    EventScope scope(*this);
    currentButtons = buttons;
    lastPointer = where;
    // Runs before the move is passed on, so hover follows the pointer even when no view receives
    // the move.
    followHover(where, buttons);
    if (modalView)
        return modalView->onMouseMoved(where, buttons);
    if (captureView)
        return captureView->onMouseMoved(where, buttons);
    return kMouseEventNotHandled;
}

CMouseEventResult CFrame::onMouseUp(CPoint& where, const CButtonState& buttons)
{
    EventScope scope(*this);
    currentButtons = buttons;
    lastPointer = where;
    if (modalView)
        return modalView->onMouseUp(where, buttons);
    if (!captureView)
        return kMouseEventNotHandled;
    CView* view = captureView;
    // Released before the handler runs, so the handler finds the mouse free and may remove the
    // view or open an overlay.
    captureView = nullptr;
    return view->onMouseUp(where, buttons);
}

bool CFrame::onWheel(const CPoint& where, float distance, const CButtonState& buttons)
{
    EventScope scope(*this);
    lastPointer = where;
    hideTooltip();
    hoverQuiet = true;
    if (modalView)
        return modalView->onWheel(where, distance, buttons);
    // The wheel goes to the view under the pointer, even while another view holds the mouse.
    CView* view = getViewAt(where);
    return view && view->onWheel(where, distance, buttons);
}

bool CFrame::onKeyDown(const CKeyCode& key)
{
    EventScope scope(*this);
    if (modalView)
        return modalView->onKeyDown(key);
    CView* view = captureView ? captureView : getViewAt(lastPointer);
    return view && view->onKeyDown(key);
}

// The old overlay's area is marked so that what lay beneath it is painted again. The new one takes
// over the mouse: any capture ends, and the view that had it gets no release event.
void CFrame::setModalView(CView* view)
{
    if (view == modalView)
        return;
    if (modalView) {
        invalidRect(modalView->getViewSize());
        modalView->removed();
        // The overlay may be closing itself from one of its own handlers: delete it
        // once the event has been handled.
        retiredViews.push_back(modalView);
    }
    modalView = view;
    if (modalView) {
        captureView = nullptr;
        hideTooltip();
        modalView->attached(this);
        modalView->setDirty();
        invalidRect(modalView->getViewSize());
    }
}

void CFrame::deleteRetired()
{
    // A handler further up the stack may belong to a retired view (an idle run from
    // inside an event): delete only once every event has returned.
    if (eventDepth > 0)
        return;
    std::vector<CView*> retired;
    // Works on a local list, so a view retired while these are being released waits for the next
    // call instead of changing the loop.
    retired.swap(retiredViews);
    for (CView* view : retired)
        view->forget();
}

void CFrame::onMouseExited()
{
    hideTooltip();
    // With no hover view, coming back over the same view counts as a change, which lifts the
    // silence after a press.
    hoverView = nullptr;
}

void CFrame::followHover(const CPoint& where, CButtonState buttons)
{
    if ((buttons & kButtonMask) || modalView || captureView) {
        hideTooltip();   // a drag, or an overlay: the view under the pointer stays as it was
        return;
    }
    CView* view = getViewAt(where);
    if (view != hoverView) {
        hideTooltip();
        hoverView = view;
        // Reset only when the view changes, so moving about on a pressed view does not bring its
        // tooltip back.
        hoverQuiet = false;
    }
    // Each move restarts the delay. A tooltip already shown stays while the pointer moves within
    // its view.
    if (!tooltip.isShown())
        hoverSince = ticks();   // the delay runs while the pointer rests
}

void CFrame::hideTooltip()
{
    CRect changed;
    tooltip.hide(changed);
    // An empty rectangle is dropped by invalidRect, so hiding when nothing is shown costs no
    // repaint.
    invalidRect(changed);
}

void CFrame::updateTooltip()
{
    // The view may have moved away from under the pointer (a view the editor hides).
    if (hoverView && getViewAt(lastPointer) != hoverView)
        hoverView = nullptr;
    if (!hoverView || hoverQuiet || modalView || captureView || !editor) {
        hideTooltip();
        return;
    }
    // The unsigned difference stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10 is
    // 32. Once the tooltip is shown the delay is skipped and its text is asked for at every idle.
    if (!tooltip.isShown() && ticks() - hoverSince < CTooltip::kDelayMs)
        return;
    char text[CTooltip::kTextCapacity];
    if (!editor->getTooltipText(hoverView, text, CTooltip::kTextCapacity)) {
        hideTooltip();
        return;
    }
    // Ensures the text ends inside the buffer, which strcmp below depends on.
    text[CTooltip::kTextCapacity - 1] = 0;
    // Unchanged text causes no repaint.
    if (tooltip.isShown() && std::strcmp(text, tooltip.getText()) == 0)
        return;
    // Shown where the pointer rests when it appears; a new text keeps its corner.
    const CPoint anchor = tooltip.isShown() ? tooltipAnchor : lastPointer;
    tooltipAnchor = anchor;
    CRect changed;
    tooltip.show(text, anchor, windowBounds(), changed);
    invalidRect(changed);
}

// The value is cut to 32 bits and has no fixed starting point, so only differences between two
// readings mean anything.
uint32_t CFrame::ticks() const
{
    if (editor)
        return editor->getTicks();
    return static_cast<uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

int32_t CFrame::getKnobMode() const
{
    return editor ? editor->getKnobMode() : kLinearMode;
}

// The old presenter is closed before the new one opens on the same parent window. The new one has
// seen none of the earlier changes, so the whole canvas is reported to it. Null leaves the frame
// without a presenter, which the other methods allow for.
void CFrame::setPresenter(std::unique_ptr<Presenter> newPresenter)
{
    if (presenter)
        presenter->close();
    presenter = std::move(newPresenter);
    if (presenter) {
        presenter->open(parentWindow);
        presenter->invalidate(canvas->bounds());
    }
}

}  // namespace VSTGUI
