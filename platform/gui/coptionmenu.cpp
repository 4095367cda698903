#include "platform/gui/coptionmenu.h"

#include <cmath>
#include <cstring>

#include "platform/gui/cbitmap.h"
#include "platform/gui/cdrawcontext.h"
#include "platform/gui/cframe.h"
#include "platform/gui/pixel_canvas.h"

namespace VSTGUI {

namespace {

constexpr CCoord kEntryPadding = 6;     // entry height = font height + this, pixels
constexpr CCoord kTextInset = 4;        // text starts this far from the list's left edge
constexpr CCoord kListBorder = 1;       // frame line around the list
constexpr CColor kListBack = {236, 236, 236, 255};
constexpr CColor kListText = {0, 0, 0, 255};
constexpr CColor kListFrame = {64, 64, 64, 255};
constexpr CColor kHighlightBack = {51, 102, 204, 255};
constexpr CColor kHighlightText = {255, 255, 255, 255};
constexpr CCoord kMarkSize = 4;         // square marking the selected entry

}  // namespace

// The open list of a COptionMenu, shown by the frame as its modal overlay. It opens with
// the current entry highlighted, so Up and Down start from the value shown (not from the
// entry that happens to lie under the opening press, which may be the current one's
// neighbour: Down would then land on the current entry and Return change nothing).
class COptionMenuList : public CView {
public:
    COptionMenuList(COptionMenu* menu, int32_t startEntry)
        : CView(menu->listRect()), menu(menu), startEntry(startEntry), hover(menu->getCurrent())
    {
        menu->remember();
        if (CFrame* f = menu->getFrame())
            lastPointer = f->getLastPointer();
    }
    ~COptionMenuList() override
    {
        menu->listClosed();
        menu->forget();
    }

    void draw(CDrawContext* context) override
    {
        context->setFillColor(kListBack);
        context->fillRect(size);
        context->setFrameColor(kListFrame);
        context->drawRect(size);
        CCoord h = menu->entryHeight();
        context->setFont(menu->getFont(), 0, menu->getTxtFace());
        for (int32_t i = 0; i < menu->getNbEntries(); ++i) {
            // With entries 16 pixels high, entry 2 covers pixels 32 to 48 below the top border
            // line. entryAt and openList divide by the same height, so the three must change
            // together.
            CRect row(size.left + kListBorder, size.top + kListBorder + i * h, size.right - kListBorder,
                      size.top + kListBorder + (i + 1) * h);
            if (i == hover) {
                context->setFillColor(kHighlightBack);
                context->fillRect(row);
            }
            // Selection and highlight are separate: the square stays on the menu's current entry
            // while the highlight follows the pointer or the keys. In a 16-pixel row it spans
            // pixels 6 to 10.
            if (i == menu->getCurrent()) {
                context->setFillColor(i == hover ? kHighlightText : kListText);
                CCoord my = (row.top + row.bottom - kMarkSize) / 2;
                context->fillRect(CRect(row.left + 2, my, row.left + 2 + kMarkSize, my + kMarkSize));
            }
            context->setFontColor(i == hover ? kHighlightText : kListText);
            CRect textRect = row;
            textRect.left += kTextInset;
            context->drawString(menu->getEntryText(i), textRect, false, kLeftText);
        }
        setDirty(false);
    }

    CMouseEventResult onMouseDown(CPoint& where, const CButtonState& buttons) override
    {
        if ((buttons & kDoubleClick) && !pointerMoved) {
            // The second press of a double click on the menu: part of opening the list,
            // not a choice of the entry that lies under the menu (nor its release).
            ignoreRelease = true;
            return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
        }
        int32_t entry = entryAt(where);
        if (entry >= 0 && (buttons & kLButton))
            pick(entry);
        else if (entry < 0)
            close();
        return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    }

    CMouseEventResult onMouseMoved(CPoint& where, const CButtonState& /*buttons*/) override
    {
        // Only a pointer that moved takes the highlight: Windows repeats the position
        // after a release, which must not undo the keyboard's start at the current entry.
        if (where != lastPointer) {
            lastPointer = where;
            pointerMoved = true;
            setHover(entryAt(where));
        }
        return kMouseEventHandled;
    }

    CMouseEventResult onMouseUp(CPoint& where, const CButtonState& /*buttons*/) override
    {
        // Releasing the opening press on another entry (press, drag, release) chooses it;
        // releasing where the list opened leaves it open for a click.
        if (ignoreRelease) {
            ignoreRelease = false;
            return kMouseEventHandled;
        }
        int32_t entry = entryAt(where);
        if (entry >= 0 && (entry != startEntry || visitedOther))
            pick(entry);
        startEntry = -2;  // the opening press is over
        visitedOther = true;
        return kMouseEventHandled;
    }

    bool onKeyDown(const CKeyCode& key) override
    {
        int32_t count = menu->getNbEntries();
        switch (key.virt) {
        case kKeyEscape:
            close();
            return true;
        case kKeyUp:
            // The highlight stops at both ends instead of wrapping, and from no highlight (-1)
            // either arrow key goes to the first entry.
            setHover(hover <= 0 ? 0 : hover - 1);
            return true;
        case kKeyDown:
            setHover(hover < 0 ? 0 : (hover + 1 >= count ? count - 1 : hover + 1));
            return true;
        case kKeyReturn:
            if (hover >= 0)
                pick(hover);
            else
                close();
            return true;
        default:
            return false;
        }
    }

    bool onWheel(const CPoint& /*where*/, float /*distance*/, const CButtonState& /*buttons*/) override
    {
        return true;  // the list takes the wheel so nothing below moves
    }

private:
    int32_t entryAt(const CPoint& where) const
    {
        if (!size.pointInside(where))
            return -1;
        CCoord h = menu->entryHeight();
        if (h <= 0)
            return -1;
        // Negative offsets are rejected before the division, which truncates toward zero and would
        // turn -1 / 16 into entry 0. With 16-pixel entries, an offset of 33 gives entry 2.
        CCoord y = where.v - size.top - kListBorder;
        if (y < 0)
            return -1;
        int32_t i = y / h;
        return i < menu->getNbEntries() ? i : -1;
    }

    void setHover(int32_t entry)
    {
        // Leaving the list (-1) does not count as a visit, so going outside and back to the
        // starting entry still does not choose it on release.
        if (entry >= 0 && entry != startEntry)
            visitedOther = true;
        if (entry != hover) {
            hover = entry;
            setDirty();
        }
    }

    void close()
    {
        if (CFrame* f = getFrame())
            f->setModalView(nullptr);  // deleted by the frame after this event
    }

    void pick(int32_t entry)
    {
        // The menu pointer is copied so that nothing is read from the list after it closes.
        // Closing comes first, so an overlay that the listener opens during the choice is not
        // closed by this pick.
        COptionMenu* chosenMenu = menu;
        close();
        chosenMenu->chooseEntry(entry);
    }

    COptionMenu* menu;
    int32_t startEntry;
    int32_t hover;
    CPoint lastPointer;   // where the pointer was at the last move (or the opening press)
    bool pointerMoved = false;    // it moved since the list opened
    bool ignoreRelease = false;   // the release of a press the list passed over
    bool visitedOther = false;
};

COptionMenu::COptionMenu(const CRect& size, CControlListener* listener, int32_t tag, CBitmap* background,
                         CBitmap* bgWhenClick, int32_t style)
    : CParamDisplay(size, background, style), bgWhenClick(bgWhenClick)
{
    // The base constructor passes on no listener and a zero tag, so both are set here.
    this->listener = listener;
    this->tag = tag;
    if (bgWhenClick)
        bgWhenClick->remember();
}

COptionMenu::~COptionMenu()
{
    if (bgWhenClick)
        bgWhenClick->forget();
}

bool COptionMenu::addEntry(const char* text, int32_t index)
{
    if (!text)
        return false;
    // The selection keeps its number, not its text: inserting at or before the current entry makes
    // current refer to a different text.
    if (index < 0 || index >= getNbEntries())
        entries.emplace_back(text);
    else
        entries.insert(entries.begin() + index, std::string(text));
    setDirty();
    return true;
}

bool COptionMenu::removeEntry(int32_t index)
{
    if (index < 0 || index >= getNbEntries())
        return false;
    entries.erase(entries.begin() + index);
    // Only a selection past the new end moves: with three entries and current 2, removing one
    // leaves current at 1. An empty list gives 0. The listener is not told.
    if (current >= getNbEntries())
        current = getNbEntries() > 0 ? getNbEntries() - 1 : 0;
    value = static_cast<float>(current);
    setDirty();
    return true;
}

bool COptionMenu::removeAllEntry()
{
    entries.clear();
    current = 0;
    value = 0.0f;
    setDirty();
    return true;
}

bool COptionMenu::getEntry(int32_t index, char* text) const
{
    if (!text || index < 0 || index >= getNbEntries())
        return false;
    std::strncpy(text, entries[static_cast<size_t>(index)].c_str(), kParamDisplayTextSize - 1);
    text[kParamDisplayTextSize - 1] = 0;
    return true;
}

const char* COptionMenu::getEntryText(int32_t index) const
{
    if (index < 0 || index >= getNbEntries())
        return "";
    return entries[static_cast<size_t>(index)].c_str();
}

void COptionMenu::setValue(float newValue)
{
    // The negated comparison is also true for NaN. With four entries, 2.7 selects entry 2, while
    // 4.0 and -0.5 are ignored.
    if (!(newValue >= 0.0f) || newValue >= static_cast<float>(getNbEntries()))
        return;  // outside the entries (or NaN): selection unchanged
    setCurrent(static_cast<int32_t>(newValue));
}

bool COptionMenu::setCurrent(int32_t index)
{
    if (index < 0 || index >= getNbEntries())
        return false;
    // The value is compared too, so one that has drifted from the index is brought back even when
    // the index stays the same.
    if (index != current || value != static_cast<float>(index)) {
        current = index;
        value = static_cast<float>(index);
        setDirty();
    }
    return true;
}

void COptionMenu::getText(float /*forValue*/, char* text) const
{
    // The value argument is ignored; the text is that of the current entry. Clearing the buffer
    // and copying one byte less than its size keeps it terminated when a long entry is cut.
    std::memset(text, 0, kParamDisplayTextSize);
    std::strncpy(text, getEntryText(current), kParamDisplayTextSize - 1);
}

void COptionMenu::draw(CDrawContext* context)
{
    char text[kParamDisplayTextSize];
    getText(value, text);
    drawText(context, text, listOpen && bgWhenClick ? bgWhenClick : background);
}

CCoord COptionMenu::entryHeight() const
{
    return standardFontHeight(font) + kEntryPadding;
}

CRect COptionMenu::listRect() const
{
    CCoord widest = 0;
    for (const std::string& entry : entries) {
        CCoord w = stringWidth(font, 0, txtFace, entry.c_str());
        widest = w > widest ? w : widest;
    }
    CCoord width = widest + 2 * kTextInset + 2 * kListBorder;
    width = width > size.width() ? width : size.width();
    CCoord height = getNbEntries() * entryHeight() + 2 * kListBorder;
    CCoord left = size.left;
    CCoord top = (style & kPopupStyle) ? size.top : size.bottom;
    if (frame) {
        CCoord frameWidth = frame->windowBounds().width();
        CCoord frameHeight = frame->windowBounds().height();
        if (left + width > frameWidth)
            left = frameWidth - width;
        if (top + height > frameHeight)
            top = frameHeight - height;
        left = left < 0 ? 0 : left;
        top = top < 0 ? 0 : top;
    }
    return CRect(left, top, left + width, top + height);
}

bool COptionMenu::openList()
{
    if (!frame || entries.empty())
        return false;
    CRect list = listRect();
    // The entry under the opening press, so that releasing it there does not choose.
    const CPoint& p = frame->getLastPointer();
    // Stays -1 when the pointer is outside the list, as when it opens below the control; a release
    // on any entry then chooses it.
    int32_t startEntry = -1;
    if (list.pointInside(p)) {
        CCoord y = p.v - list.top - kListBorder;
        if (y >= 0 && y / entryHeight() < getNbEntries())
            startEntry = y / entryHeight();
    }
    listOpen = true;
    // The frame owns the list from here on; the menu keeps no pointer to it and learns of its end
    // through listClosed.
    frame->setModalView(new COptionMenuList(this, startEntry));
    setDirty();
    return true;
}

void COptionMenu::chooseEntry(int32_t index)
{
    if (index < 0 || index >= getNbEntries())
        return;
    beginEdit();
    // The flag covers only setValue, so it is already false when the listener is told. Choosing
    // the current entry again still notifies.
    choosingEntry = true;
    setValue(static_cast<float>(index));
    choosingEntry = false;
    notifyValueChanged();
    endEdit();
}

bool COptionMenu::onWheel(const CPoint& /*where*/, float distance, const CButtonState& /*buttons*/)
{
    // The value is an entry index here, not 0..1: one entry a notch, not a share of a range.
    if (!mouseEnabled || !listener || !std::isfinite(distance) || entries.empty())
        return false;
    // Small wheel steps add up: three of 0.4 make 1.2, which moves one entry and keeps 0.2.
    // Truncation treats the other direction alike, keeping -0.2 of -1.2.
    wheelNotches += distance;
    const float whole = std::trunc(wheelNotches);
    wheelNotches -= whole;
    float target = static_cast<float>(current) + whole;
    const float last = static_cast<float>(getNbEntries() - 1);
    // Clamped while still a float, so a huge distance cannot overflow the conversion to an
    // integer. At either end the target equals current and no edit is started.
    target = target < 0.0f ? 0.0f : (target > last ? last : target);
    if (static_cast<int32_t>(target) != current)
        chooseEntry(static_cast<int32_t>(target));
    return true;
}

CMouseEventResult COptionMenu::onMouseDown(CPoint& /*where*/, const CButtonState& buttons)
{
    if (!mouseEnabled || !(buttons & kLButton))
        return kMouseEventNotHandled;
    // A modifier click that is taken here uses up the press, and the list does not open.
    if (offerModifierClick(buttons))
        return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    openList();
    return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
}

}  // namespace VSTGUI
