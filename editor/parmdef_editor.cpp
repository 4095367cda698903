/*
 * Turns a table of control records into a frame full of views and keeps a registry for finding
 * them again. buildControls walks the table, createView picks the view class from the record's
 * type, and createDisplay and createSlider do the longer setups. Accepted views go into three
 * parallel arrays, valid up to viewCount, which the two find methods search. Stored parameter
 * values pass from the derived editor into the controls during the build, while displays fetch
 * their text later through displayText.
 */
#include "editor/parmdef_editor.h"

#include <new>

#include "editor/outline_view.h"
#include "editor/simple_label.h"
#include "platform/gui/vstgui.h"

using namespace VSTGUI;

namespace {

constexpr int32_t kMeterLeds = 14;
constexpr float kMeterDecreaseStep = 1.1f;  // more than the whole range: the meter falls at once
constexpr CCoord kKickImageHeight = 16;     // pixels per kick-button image

}  // namespace

parmDef_editor::parmDef_editor(AudioEffect* effect) : AEffGUIEditor(effect) {}

parmDef_editor::~parmDef_editor() = default;

void parmDef_editor::close()
{
    AEffGUIEditor::close();  // forgets the host window
    // With the counts at zero the lookups answer null, although the old pointers stay in the
    // arrays.
    viewCount = 0;
    displayLinkCount = 0;
}

// Ignores the value the display holds and asks the editor for the text of the linked parameter, so
// the text does not depend on the display's own value.
void parmDef_editor::displayText(float /*value*/, char* text, void* userData)
{
    const DisplayLink* link = static_cast<const DisplayLink*>(userData);
    if (link && link->editor)
        link->editor->getParameterDisplay(link->paramIndex, text, kParamDisplayTextSize);
}

CView* parmDef_editor::createDisplay(const parmDef& record, const CRect& rect)
{
    if (displayLinkCount >= maxViews)
        return nullptr;
    ViewBitmap background(record.bitmapId);
    CParamDisplay* display = new CParamDisplay(rect, background.get(), 0);
    display->setFont(kNormalFontSmall);
    display->setFontColor(kWhiteCColor);
    display->setBackColor(kBlackCColor);
    // The display is handed a pointer to this record, so the record must live in the editor and
    // not on the stack. The parameter shown comes from auxValue, whereas the registry files the
    // view under paramIndex.
    DisplayLink& link = displayLinks[displayLinkCount++];
    link.editor = this;
    link.paramIndex = record.auxValue;
    display->setStringConvert(&parmDef_editor::displayText, &link);
    if (record.type == kTypeSmallParamDisplay)
        display->setFont(kNormalFont);
    return display;
}

CView* parmDef_editor::createSlider(const parmDef& record, const CRect& rect, bool vertical)
{
    ViewBitmap background(record.bitmapId);
    ViewBitmap handle(record.auxValue);
    CSlider* slider;
    if (vertical) {
        // Integer halving toward zero, as the handle and track sizes are whole pixels.
        CPoint offsetHandle((background.width() - handle.width()) / 2, 0);
        // The vertical offset is 0, so the range is the full height. Sideways the handle is
        // centred: a background 20 wide and a handle 13 wide give (20 - 13) / 2 = 3.
        CCoord range = rect.height() - 2 * offsetHandle.v;
        slider = new CVerticalSlider(rect, this, record.paramIndex, offsetHandle, range, handle.get(),
                                     background.get(), CPoint(0, 0), kBottom);
    } else {
        CPoint offsetHandle(0, (background.height() - handle.height()) / 2);
        CCoord range = rect.width() - 2 * offsetHandle.h;
        slider = new CHorizontalSlider(rect, this, record.paramIndex, offsetHandle, range, handle.get(),
                                       background.get(), CPoint(0, 0), kLeft);
    }
    slider->setFreeClick(false);
    slider->setValue(getParameterValue(record.paramIndex));
    return slider;
}

CView* parmDef_editor::createView(const parmDef& record)
{
    CRect rect(record.left, record.top, record.right, record.bottom);
    const int32_t tag = record.paramIndex;
    switch (record.type) {
    case kTypePlainView: {
        CView* view = new CView(rect);
        ViewBitmap background(record.bitmapId);
        if (background.get())
            view->setBackground(background.get());
        return view;
    }
    case kTypeAutoAnimation: {
        ViewBitmap bitmap(record.bitmapId);
        return new CAutoAnimation(rect, this, tag, bitmap.get(), CPoint(0, 0));
    }
    case kTypeKickButton: {
        ViewBitmap bitmap(record.bitmapId);
        return new CKickButton(rect, this, tag, kKickImageHeight, bitmap.get(), CPoint(0, 0));
    }
    case kTypeAnimKnob: {
        ViewBitmap bitmap(record.bitmapId);
        CAnimKnob* knob = new CAnimKnob(rect, this, tag, bitmap.get(), CPoint(0, 0));
        knob->setValue(getParameterValue(tag));
        return knob;
    }
    case kTypeOnOffButton: {
        ViewBitmap bitmap(record.bitmapId);
        return new COnOffButton(rect, this, tag, bitmap.get(), 0);
    }
    case kTypeParamDisplay:
    case kTypeSmallParamDisplay:
        return createDisplay(record, rect);
    case kTypeHorizontalSlider:
        return createSlider(record, rect, false);
    case kTypeVerticalSlider:
        return createSlider(record, rect, true);
    case kTypeVuMeter: {
        // The record's bitmapId is the unlit picture and auxValue the lit one, while the
        // constructor takes the lit one first.
        ViewBitmap off(record.bitmapId);
        ViewBitmap on(record.auxValue);
        CVuMeter* meter = new CVuMeter(rect, on.get(), off.get(), kMeterLeds, kVertical);
        meter->setDecreaseStepValue(kMeterDecreaseStep);
        meter->setValue(1.0f);
        return meter;
    }
    case kTypeLabel: {
        // A label has no bitmap, so bitmapId carries the alignment and auxValue the font.
        SimpleLabel* label = new SimpleLabel(rect, record.text);
        label->setHoriAlign(static_cast<CHoriTxtAlign>(record.bitmapId));
        label->setFont(static_cast<CFont>(record.auxValue));
        label->setTxtFace(kNormalFace);
        label->setFontColor(kBlackCColor);
        label->setBackColor(kGreyCColor);
        label->setStyle(0);
        return label;
    }
    case kTypeOutline:
        return new OutlineView(rect);
    default:
        return createCustomControl(record.type, rect, record.paramIndex, record.bitmapId, record.auxValue);
    }
}

bool parmDef_editor::buildControls(const parmDef* table, int32_t backgroundBitmapId)
{
    viewCount = 0;
    displayLinkCount = 0;
    try {
        CBitmap* background = new CBitmap(backgroundBitmapId);
        if (!background->isLoaded()) {
            background->forget();
            return false;
        }
        CRect frameSize(0, 0, background->getWidth(), background->getHeight());
        frame = new CFrame(frameSize, systemWindow, this, buildScale);
        frame->setBackground(background);
        background->forget();

        // A null text ends the table, so even a slider record needs a non-null text. A null table
        // gives a frame with only the background.
        for (const parmDef* record = table; record && record->text; ++record) {
            CView* view = createView(*record);
            if (!view)
                return false;
            if (!frame->addView(view))
                return false;
            // Registered only after the frame has accepted the view, so a rejected view never
            // shows up in a lookup.
            viewTags[viewCount] = record->tag;
            viewParams[viewCount] = record->paramIndex;
            views[viewCount] = view;
            ++viewCount;
            if (record->paramIndex >= 0) {
                if (CControl* control = dynamic_cast<CControl*>(view)) {
                    control->setValue(getParameterValue(record->paramIndex));
                    control->setDefaultValue(getParameterDefault(record->paramIndex));
                }
            }
            // Tested after the increment: the 200th view fails the build even if it is the last
            // record, so 199 is the most that succeeds. This also keeps the next write inside the
            // arrays.
            if (viewCount >= maxViews)
                return false;
        }
        return true;
    } catch (...) {
        // Out of memory while building: report it like a table error.
        return false;
    }
}

CView* parmDef_editor::findViewByTag(int32_t tag) const
{
    // Entries are in table order, so the earliest record wins when a tag occurs twice.
    for (int32_t i = 0; i < viewCount; ++i)
        if (viewTags[i] == tag)
            return views[i];
    return nullptr;
}

CView* parmDef_editor::findViewByParameter(int32_t index) const
{
    // Records with a negative paramIndex are registered too, so searching for -1 finds the first
    // record carrying -1.
    for (int32_t i = 0; i < viewCount; ++i)
        if (viewParams[i] == index)
            return views[i];
    return nullptr;
}
