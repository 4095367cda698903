#include "editor/app_editor.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "editor/c_my_on_off_button.h"
#include "editor/scale_menu_view.h"
#include "editor/strobe_graph_view.h"
#include "editor/tempo_sync_popup_view.h"
#include "editor/vocal_range_popup_view.h"
#include "platform/gui/presenter.h"
#include "platform/gui/vstgui.h"
#include "platform/vst/audioeffectx.h"

using namespace VSTGUI;

namespace {

constexpr int32_t kTagMeter = fourCC("redx");
constexpr int32_t kTagLamp = fourCC("clk1");
constexpr int32_t kTagDialectKnob = fourCC("dlct");
constexpr int32_t kTagDialectDisplay = fourCC("prm4");
constexpr int32_t kTagNoteLengthKnob = fourCC("tmpD");
constexpr int32_t kTagNoteLengthDisplay = fourCC("tmpT");

// The views the editor moves in and out of sight; one request slot each.
constexpr int32_t kMovableTagList[] = {kTagLamp, kTagDialectKnob, kTagDialectDisplay, kTagNoteLengthKnob,
                                       kTagNoteLengthDisplay};

constexpr double kMeterRangeDb = 24.0;  // the meter spans -24 dB (empty) to 0 dB (full)

// Wheel steps of a parameter's control: one notch is one whole value of a parameter in
// whole steps (a semitone of Shift Pitch, a unit of Mutation, a note length); 0, 1 % of
// the range a notch, for a continuous one.
int32_t wheelStepsFor(int32_t index)
{
    // The step count is the distance between the limits, not the number of values: limits of -12
    // and 12 would give 24 steps, so one notch moves by 1.
    const ParameterRow& row = parameterRow(index);
    return row.kind == ParameterKind::Stepped ? row.maxInteger - row.minInteger : 0;
}

// A parameter shown by names (Note Length's "1/8"): the typed text, without the spaces
// around it and whatever its case, is one of them. Writes the name's internal value as
// a number into number; false when the text names none.
bool numberForName(int32_t index, const char* text, char* number, int capacity)
{
    const ParameterRow& row = parameterRow(index);
    if (!row.names)
        return false;
    while (*text == ' ')
        ++text;
    size_t length = 0;
    while (text[length])
        ++length;
    // Text made of spaces alone ends with length 0, which the match below refuses.
    while (length > 0 && text[length - 1] == ' ')
        --length;
    for (int32_t k = 0; k < row.nameCount; ++k) {
        const char* name = row.names[k];
        size_t i = 0;
        while (i < length && name[i] &&
               std::tolower(static_cast<unsigned char>(name[i])) == std::tolower(static_cast<unsigned char>(text[i])))
            ++i;
        // Both strings must end together, so a mere beginning is no match: "1/" against "1/8"
        // stops at i = 2 with '8' still left in the name.
        if (i == length && name[i] == 0 && length > 0) {
            std::snprintf(number, static_cast<size_t>(capacity), "%d", static_cast<int>(k));
            return true;
        }
    }
    return false;
}

}  // namespace

// kMovableTags is private and cannot be named here, hence the literal. The list, this number and
// kMovableTags must change together, since a position in the list also indexes viewPending.
static_assert(sizeof(kMovableTagList) / sizeof(kMovableTagList[0]) == 5, "one request slot per movable tag");

app_editor::app_editor(EffectLink& link, AudioEffect* attachTo)
    : parmDef_editor(attachTo), link(link), linkSource(link)
{
    rect.top = 0;
    rect.left = 0;
    scaleInUse = wantedScale();
    int32_t width = 0, height = 0;
    sizeAtScale(static_cast<float>(scaleInUse), width, height);
    rect.bottom = static_cast<VstInt16>(height);
    rect.right = static_cast<VstInt16>(width);
    lastMeterTicks = getTicks();
    for (auto& flag : parameterPending)
        flag.store(false, std::memory_order_relaxed);
    for (auto& request : viewPending)
        request.store(kNoRequest, std::memory_order_relaxed);
}

app_editor::~app_editor()
{
    // A host that destroys the instance with the window open.
    if (frame)
        close();
}

// Returns the position shared by kMovableTagList and viewPending. The -1 for another tag makes
// showView and hideView drop the request.
int app_editor::movableTagSlot(int32_t tag)
{
    for (int i = 0; i < kMovableTags; ++i)
        if (kMovableTagList[i] == tag)
            return i;
    return -1;
}

void app_editor::clearPending()
{
    for (auto& flag : parameterPending)
        flag.store(false, std::memory_order_relaxed);
    for (auto& request : viewPending)
        request.store(kNoRequest, std::memory_order_relaxed);
    layoutPending.store(kNoLayout, std::memory_order_relaxed);
}

bool app_editor::open(void* parent)
{
    if (frame)
        close();  // a host that reopens without closing
    clearPending();
    recording.store(true, std::memory_order_relaxed);
    AEffGUIEditor::open(parent);  // remembers the host window for the frame
    // With a host window, the frame's native window must have opened (no X display, a bad parent).
    auto windowShown = [this, parent]() {
        return !parent || (frame && frame->getPresenter() && frame->getPresenter()->isOpen());
    };
    // The screen's scale counts only for a window on a screen.
    screenScale = parent ? screenScaleFactor(parent) : 0.0;
    const ERect given = rect;
    scaleInUse = wantedScale();
    buildScale = scaleInUse;
    int32_t width = 0, height = 0;
    sizeAtScale(static_cast<float>(scaleInUse), width, height);
    rect.bottom = static_cast<VstInt16>(height);
    rect.right = static_cast<VstInt16>(width);
    if (!buildControls(editorLayout, kBitmapBackground) || !windowShown()) {
        delete frame;
        frame = nullptr;
        strobeView = nullptr;
        scaleMenu = nullptr;
        recording.store(false, std::memory_order_relaxed);
        clearPending();
        parmDef_editor::close();
        return false;
    }
    meterView = findViewByTag(kTagMeter);
    connectWheelAndTyping();
    moveView(kTagLamp, false);
    applyLayout(link.isTempoSync());
    // Last in the frame but never under the mouse: it only carries the size list.
    scaleMenu = new ScaleMenuView(this);
    frame->addView(scaleMenu);
    editorReady.store(true, std::memory_order_relaxed);
    // The screen asked for another size than the host was told before open.
    if (parent && (given.right != rect.right || given.bottom != rect.bottom) && !requestHostResize(width, height)) {
        // The host keeps its window at the size it was told: so does the editor, rather
        // than show a part of itself.
        screenScale = 0.0;
        applyScale(false);
    }
    return true;
}

void app_editor::close()
{
    editorReady.store(false, std::memory_order_relaxed);
    recording.store(false, std::memory_order_relaxed);
    delete frame;
    frame = nullptr;
    meterView = nullptr;
    strobeView = nullptr;
    scaleMenu = nullptr;
    userScalePending = false;
    screenScale = 0.0;
    clearPending();
    parmDef_editor::close();
    // Closed, the rectangle is the size the next open starts from.
    applyScale();
}

// --- display scale ---------------------------------------------------------------------

void app_editor::sizeAtScale(float scale, int32_t& width, int32_t& height)
{
    const double s = nearestScaleFactor(scale);
    width = scaledExtent(kEditorWidth, s);
    height = scaledExtent(kEditorHeight, s);
}

double app_editor::wantedScale()
{
    const float chosen = link.getEditorScale();
    if (chosen > 0.0f && std::isfinite(chosen))
        return nearestScaleFactor(chosen);
    if (hostScale > 0.0)
        return nearestScaleFactor(hostScale);
    if (screenScale > 0.0)
        return nearestScaleFactor(screenScale);
    return 1.0;
}

bool app_editor::applyScale(bool askHost)
{
    scaleInUse = wantedScale();
    int32_t width = 0, height = 0;
    sizeAtScale(static_cast<float>(scaleInUse), width, height);
    const bool resized = rect.right != width || rect.bottom != height;
    rect.right = static_cast<VstInt16>(width);
    rect.bottom = static_cast<VstInt16>(height);
    if (!frame)
        return true;
    frame->setScale(scaleInUse);
    if (!askHost || !resized || !frame->getSystemWindow())
        return true;
    return requestHostResize(width, height);
}

bool app_editor::requestHostResize(int32_t width, int32_t height)
{
    if (resizeRequest) {
        resizeRequest(width, height);
        return true;
    }
    if (AudioEffectX* vst = dynamic_cast<AudioEffectX*>(effect))
        return vst->sizeWindow(width, height);
    return true;
}

void app_editor::setScale(float scale)
{
    hostScale = scale > 0.0f && std::isfinite(scale) ? static_cast<double>(scale) : 0.0;
    applyScale();
}

void app_editor::chooseScale(float scale)
{
    if (!(scale > 0.0f) || !std::isfinite(scale))
        return;
    const float before = static_cast<float>(scaleInUse);
    link.setEditorScale(static_cast<float>(nearestScaleFactor(scale)));
    if (!applyScale()) {
        // The host keeps its window: the editor stays at the size that fits it.
        link.setEditorScale(before);
        applyScale(false);
    }
}

bool app_editor::onBackgroundMouseDown(const CPoint& where, const CButtonState& buttons)
{
    if (!(buttons & kRButton) || !scaleMenu)
        return false;
    return scaleMenu->openAt(where, scaleInUse);
}

bool app_editor::setKnobMode(VstInt32 /*mode*/)
{
    AEffGUIEditor::setKnobMode(VSTGUI::kLinearMode);
    return true;
}

float app_editor::getParameterDefault(VstInt32 index)
{
    return link.getParameterDefault(index);
}

void app_editor::getParameterDisplay(int32_t index, char* text, int capacity)
{
    link.getParameterDisplay(index, text, capacity);
}

namespace {

// text without its leading and trailing blanks, copied into out (capacity bytes).
void copyTrimmed(const char* text, char* out, size_t capacity)
{
    while (*text == ' ')
        ++text;
    size_t length = std::strlen(text);
    while (length > 0 && text[length - 1] == ' ')
        --length;
    length = length < capacity - 1 ? length : capacity - 1;
    std::memcpy(out, text, length);
    out[length] = 0;
}

}  // namespace

bool app_editor::getTooltipText(const CView* view, char* text, int capacity)
{
    if (!view || !text || capacity <= 0)
        return false;
    // Controls the hand moves; the meter shares Vocal Range's index and says nothing.
    if (!dynamic_cast<const CAnimKnob*>(view) && !dynamic_cast<const CSlider*>(view) &&
        !dynamic_cast<const COnOffButton*>(view))
        return false;
    int32_t index = -1;
    for (int32_t i = 0; i < viewCount && index < 0; ++i)
        if (views[i] == view)
            index = viewParams[i];
    if (!isParameterIndex(index))
        return false;
    char display[kVstMaxParamStrLen + 16];
    getParameterDisplay(index, display, static_cast<int>(sizeof display));
    char value[sizeof display];
    copyTrimmed(display, value, sizeof value);
    char unit[32];
    copyTrimmed(parameterLabel(index), unit, sizeof unit);
    std::snprintf(text, static_cast<size_t>(capacity), "%s: %s%s%s", parameterName(index), value, unit[0] ? " " : "",
                  unit);
    return true;
}

bool app_editor::beginEdit(VstInt32 index)
{
    link.beginEdit(index);
    return true;
}

bool app_editor::endEdit(VstInt32 index)
{
    link.endEdit(index);
    return true;
}

// --- calls from the effect: record only --------------------------------------------

void app_editor::setParameter(VstInt32 index, float /*value*/)
{
    if (index < 0 || index >= kNumParameters || !recording.load(std::memory_order_relaxed))
        return;
    // Several changes between two idles collapse into one flag. The release store pairs with the
    // acquire exchange in applyPending, so what the effect's thread wrote before this call is
    // visible when the value is read.
    parameterPending[index].store(true, std::memory_order_release);
}

void app_editor::setTempoSyncLayout(bool on)
{
    if (!recording.load(std::memory_order_relaxed))
        return;
    // One slot holds the latest request: on followed by off before the next idle applies just the
    // off layout.
    layoutPending.store(on ? kNoteLengthLayout : kDialectLayout, std::memory_order_release);
}

void app_editor::showView(int32_t tag)
{
    int slot = movableTagSlot(tag);
    if (slot >= 0 && recording.load(std::memory_order_relaxed))
        viewPending[slot].store(kShowRequest, std::memory_order_release);
}

void app_editor::hideView(int32_t tag)
{
    int slot = movableTagSlot(tag);
    if (slot >= 0 && recording.load(std::memory_order_relaxed))
        viewPending[slot].store(kHideRequest, std::memory_order_release);
}

// --- applied on the user-interface thread -------------------------------------------

void app_editor::applyPending()
{
    if (!frame)
        return;
    // Each exchange reads and clears in one step, so a request arriving just afterwards stays for
    // the next pass. The layout goes first, which lets a separate show or hide request for one of
    // the same views decide its final place.
    int32_t layout = layoutPending.exchange(kNoLayout, std::memory_order_acquire);
    if (layout != kNoLayout)
        applyLayout(layout == kNoteLengthLayout);
    for (int i = 0; i < kMovableTags; ++i) {
        int32_t request = viewPending[i].exchange(kNoRequest, std::memory_order_acquire);
        if (request != kNoRequest)
            moveView(kMovableTagList[i], request == kShowRequest);
    }
    for (int32_t index = 0; index < kNumParameters; ++index)
        if (parameterPending[index].exchange(false, std::memory_order_acquire))
            applyParameter(index);
}

void app_editor::applyParameter(int32_t index)
{
    float value = link.getParameter(index);
    if (CControl* control = dynamic_cast<CControl*>(findViewByParameter(index)))
        control->setValue(value);
    // A value display is found through its own tag, since its layout record has parameter index
    // -1. Tag 0 means the parameter has no display.
    int32_t displayTag = parameterRow(index).displayTag;
    if (displayTag == 0)
        return;
    if (CControl* display = dynamic_cast<CControl*>(findViewByTag(displayTag))) {
        display->setValue(value);
        display->setDirty();
    }
}

void app_editor::applyLayout(bool tempoSyncOn)
{
    // The leaving pair moves out before the arriving pair moves into the shared place.
    const int32_t leaving[] = {tempoSyncOn ? kTagDialectKnob : kTagNoteLengthKnob,
                               tempoSyncOn ? kTagDialectDisplay : kTagNoteLengthDisplay};
    const int32_t arriving[] = {tempoSyncOn ? kTagNoteLengthKnob : kTagDialectKnob,
                                tempoSyncOn ? kTagNoteLengthDisplay : kTagDialectDisplay};
    for (int32_t tag : leaving)
        moveView(tag, false);
    for (int32_t tag : arriving)
        moveView(tag, true);
}

// The top edge itself tells whether a view is hidden, so repeated requests do not add up. The
// Dialect knob goes from 442 to 10442, a second hide leaves it there, and a show brings it back to
// 442. This needs window positions above 0 and below hideOffset; the movable views start at 438 to
// 457. The mouse area shifts by the same amount, or clicks would still land at the old place.
void app_editor::moveView(int32_t tag, bool show)
{
    CView* view = findViewByTag(tag);
    if (!view)
        return;
    CRect size = view->getViewSize();
    CRect mouse = view->getMouseableArea();
    if (show) {
        if (size.top > hideOffset) {
            size.offset(0, -hideOffset);
            mouse.offset(0, -hideOffset);
        }
    } else if (size.top < hideOffset) {
        size.offset(0, hideOffset);
        mouse.offset(0, hideOffset);
    }
    view->setViewSize(size, true);
    view->setMouseableArea(mouse);
}

void app_editor::connectWheelAndTyping()
{
    for (int32_t index = 0; index < kNumParameters; ++index) {
        if (CControl* control = dynamic_cast<CControl*>(findViewByParameter(index)))
            control->setStepCount(wheelStepsFor(index));
        // Typed text reaches textEdited through this listener. A missing view, or one of another
        // class, gives null from the cast and is skipped.
        if (const int32_t tag = parameterRow(index).displayTag)
            if (CParamDisplay* display = dynamic_cast<CParamDisplay*>(findViewByTag(tag)))
                display->setTextEditListener(this);
    }
}

void app_editor::textEdited(CParamDisplay* display, const char* text)
{
    if (!display || !text)
        return;
    for (int32_t index = 0; index < kNumParameters; ++index) {
        const int32_t tag = parameterRow(index).displayTag;
        // The display does not know its parameter, so the index is recovered by comparing views.
        if (tag == 0 || findViewByTag(tag) != display)
            continue;
        // The effect reads numbers only; a name it shows stands for its number.
        char number[16];
        if (numberForName(index, text, number, sizeof number))
            text = number;
        // One gesture for the host: the typed value, then its automation record.
        link.beginEdit(index);
        // Refused text leaves the value alone and is not automated, yet endEdit below still runs,
        // so each beginEdit has its partner.
        if (link.setParameterFromText(index, text))
            link.setParameterAutomated(index, link.getParameter(index));
        link.endEdit(index);
        // Shows the stored value at once instead of at the next idle.
        applyPending();
        return;
    }
}

void app_editor::valueChanged(CDrawContext* /*context*/, CControl* control)
{
    if (!control)
        return;
    if (control == scaleMenu) {
        // Inside the list's own event: the frame is rebuilt at the next idle.
        userScalePending = true;
        return;
    }
    link.setParameterAutomated(control->getTag(), control->getValue());
    // The effect called setParameter back: show its stored value now.
    applyPending();
}

float app_editor::meterLevel(double peak)
{
    // Written as a negated comparison so that NaN is caught together with zero and negative peaks,
    // before the logarithm.
    if (!(peak > 0.0))
        return 0.0f;
    // A peak of 0.5 is about -6.02 dB and gives 1 - 6.02 / 24, about 0.75. A peak of 1/16, about
    // -24.08 dB, falls just below 0 and is raised to 0. There is no upper limit here: a peak of 2
    // gives about 1.25.
    float level = static_cast<float>(20.0 * std::log10(peak) / kMeterRangeDb + 1.0);
    return level < 0.0f ? 0.0f : level;
}

void app_editor::refreshMeterAndScope(uint32_t now)
{
    if (meterView) {
        if (CControl* meter = dynamic_cast<CControl*>(meterView))
            meter->setValue(meterLevel(link.takeOutputPeak()));
        if (strobeView)
            strobeView->refresh(strobeActive);
    }
    lastMeterTicks = now;
}

void app_editor::idle()
{
    if (frame && userScalePending && scaleMenu) {
        userScalePending = false;
        chooseScale(static_cast<float>(scaleMenu->chosenScale()));
    }
    if (frame)
        applyPending();
    AEffGUIEditor::idle();
    uint32_t now = getTicks();
    if (static_cast<uint32_t>(now - lastMeterTicks) > meterRefreshMs && meterView)
        refreshMeterAndScope(now);
}

// --- custom controls ------------------------------------------------------------------

StrobeSource* app_editor::currentScopeSource()
{
    if (scopeOverride)
        return scopeOverride;
    return &linkSource;
}

void app_editor::setScopeSource(StrobeSource* source)
{
    // With the window closed the choice is just remembered; createCustomControl gives it to the
    // scope at the next build.
    scopeOverride = source;
    if (strobeView)
        strobeView->setSource(currentScopeSource());
}

CView* app_editor::createCustomControl(int32_t type, const CRect& size, int32_t paramIndex, int32_t bitmapId,
                                       int32_t /*auxValue*/)
{
    ViewBitmap bitmap(bitmapId);
    switch (type) {
    case kTypeVocalRangePopup:
        return new VocalRangePopupView(size, this, paramIndex, bitmap.get(), nullptr, kPopupStyle);
    case kTypeTempoSyncPopup:
        return new TempoSyncPopupView(size, this, paramIndex, bitmap.get(), nullptr, kPopupStyle);
    case kTypeStrobeScope: {
        StrobeGraphView* scope = new StrobeGraphView(size);
        if (bitmap.get())
            scope->setBackground(bitmap.get());
        scope->setSource(currentScopeSource());
        strobeView = scope;
        return scope;
    }
    case kTypeReleaseOnOffButton:
        return new CMyOnOffButton(size, this, paramIndex, bitmap.get());
    default:
        return nullptr;
    }
}

// --- offscreen rendering ----------------------------------------------------------------

bool app_editor::renderOffscreen(EditorRenderTarget& target)
{
    const int32_t width = target.width;
    const int32_t height = target.height;
    const int32_t stride = target.stride;
    uint8_t* pixels = target.rgba;
    int32_t editorWidth = 0, editorHeight = 0;
    sizeAtScale(getScale(), editorWidth, editorHeight);
    target.width = editorWidth;
    target.height = editorHeight;
    if (!pixels || width < editorWidth || height < editorHeight || stride < editorWidth * 4)
        return false;
    const bool openedHere = !frame;
    if (openedHere && !open(nullptr))
        return false;
    applyPending();
    refreshMeterAndScope(getTicks());
    if (frame)
        frame->idle();  // the meter's shown value follows its new value at a frame idle
    bool rendered = frame && frame->renderInto(pixels, editorWidth, editorHeight, stride);
    if (openedHere)
        close();
    return rendered;
}
