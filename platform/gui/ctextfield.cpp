/*
 * Edits one line of text in an overlay and reports the outcome to a listener. Keys and presses
 * change text, caret and allSelected and mark the view dirty; draw then adjusts scroll to the
 * caret and paints. Return ends in commit, Escape or a press outside in cancel. Both clear the
 * listener member before they close the field, so the destructor does not report the closing a
 * second time. Since text holds only what isTypable accepts, one byte is one character and caret
 * serves as an index into the string.
 */
#include "platform/gui/ctextfield.h"

#include "platform/gui/cdrawcontext.h"
#include "platform/gui/cframe.h"

namespace VSTGUI {

namespace {

constexpr CCoord kTextInset = 2;  // pixels between the frame line and the text
constexpr CColor kFieldBack = {255, 255, 255, 255};
constexpr CColor kFieldFrame = {64, 64, 64, 255};
constexpr CColor kFieldText = {0, 0, 0, 255};
constexpr CColor kSelectionBack = {51, 102, 204, 255};
constexpr CColor kSelectionText = {255, 255, 255, 255};

bool isTypable(int32_t character)
{
    return character >= 0x20 && character < 0x7f;
}

}  // namespace

CTextField::CTextField(const CRect& size, const char* initial, CFont font, CTextFieldListener* listener,
                       CReferenceCounter* owner)
    : CView(size), font(font), listener(listener), owner(owner)
{
    if (owner)
        owner->remember();
    // The opening text passes the same filter as typed keys: other bytes are skipped without
    // counting towards kMaxLength, and a null pointer gives an empty field.
    for (const char* p = initial; p && *p && static_cast<int>(text.size()) < kMaxLength; ++p)
        if (isTypable(static_cast<unsigned char>(*p)))
            text.push_back(*p);
    caret = static_cast<int>(text.size());
}

CTextField::~CTextField()
{
    // The listener is still set only when neither cancel nor commit has run. It is told before the
    // owner is released, because the owner may be the listener and forget() may delete it.
    if (listener)
        listener->textFieldClosed(this);
    if (owner)
        owner->forget();
}

CCoord CTextField::textLeft() const
{
    // The 1 is the frame line. With size.left 100 and no scroll the text starts at 103.
    return size.left + 1 + kTextInset - scroll;
}

int CTextField::caretForX(CCoord x) const
{
    // The boundary nearest to x.
    const CCoord left = textLeft();
    int best = 0;
    CCoord bestDistance = x > left ? x - left : left - x;
    for (int i = 1; i <= static_cast<int>(text.size()); ++i) {
        // Measures the whole prefix, as draw does for the caret, so a press and the drawn caret
        // agree. With boundaries 0, 8 and 16 pixels from the left, a press at 11 picks index 1; a
        // tie keeps the left one.
        const CCoord at = left + stringWidth(font, 0, kNormalFace, text.substr(0, static_cast<size_t>(i)).c_str());
        const CCoord distance = x > at ? x - at : at - x;
        if (distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    return best;
}

void CTextField::draw(CDrawContext* context)
{
    setDirty(false);
    if (!context)
        return;
    context->setFillColor(kFieldBack);
    context->fillRect(size);
    context->setFrameColor(kFieldFrame);
    context->drawRect(size);

    CRect inner = size;
    inner.inset(1, 1);
    // Scroll so that the caret stays inside the box.
    const CCoord visible = inner.width() - 2 * kTextInset - 1;
    const CCoord caretOffset = stringWidth(font, 0, kNormalFace, text.substr(0, static_cast<size_t>(caret)).c_str());
    // With 53 visible pixels and the caret at 70, scroll becomes 17 and the caret lands on the
    // last visible pixel. While the caret is in sight neither test applies and the text stays
    // still.
    if (caretOffset - scroll > visible)
        scroll = caretOffset - visible;
    if (caretOffset < scroll)
        scroll = caretOffset;

    CRect saved;
    // The frame's clip is saved here and put back at the end, since the context is shared with
    // whatever is drawn next.
    context->getClipRect(saved);
    CRect clip = inner;
    clip.bound(saved);
    context->setClipRect(clip);
    context->setFont(font, 0, kNormalFace);
    // Read only now, because textLeft() depends on the scroll just adjusted.
    const CCoord left = textLeft();
    const CRect textRect(left, inner.top, inner.right + scroll + size.width(), inner.bottom);
    if (allSelected && !text.empty()) {
        const CCoord width = stringWidth(font, 0, kNormalFace, text.c_str());
        context->setFillColor(kSelectionBack);
        context->fillRect(CRect(left, inner.top, left + width, inner.bottom));
        context->setFontColor(kSelectionText);
    } else {
        context->setFontColor(kFieldText);
    }
    context->drawString(text.c_str(), textRect, false, kLeftText);
    // An empty text has nothing to highlight, so it shows the caret even while allSelected is set.
    if (!allSelected || text.empty()) {
        context->setFrameColor(kFieldText);
        const CCoord x = left + caretOffset;
        context->moveTo(CPoint(x, inner.top + 1));
        context->lineTo(CPoint(x, inner.bottom - 1));
    }
    context->setClipRect(saved);
}

CMouseEventResult CTextField::onMouseDown(CPoint& where, const CButtonState& /*buttons*/)
{
    if (!size.pointInside(where)) {
        cancel();
        return kMouseEventNotHandled;  // the frame gives the press to the view there
    }
    caret = caretForX(where.h);
    allSelected = false;
    setDirty();
    // Placing the caret needs no drag, so the mouse is not captured.
    return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
}

CMouseEventResult CTextField::onMouseMoved(CPoint& /*where*/, const CButtonState& /*buttons*/)
{
    return kMouseEventHandled;
}

CMouseEventResult CTextField::onMouseUp(CPoint& /*where*/, const CButtonState& /*buttons*/)
{
    return kMouseEventHandled;
}

bool CTextField::onWheel(const CPoint& /*where*/, float /*distance*/, const CButtonState& /*buttons*/)
{
    return true;  // nothing below turns while the field is open
}

void CTextField::replaceSelection()
{
    if (allSelected) {
        text.clear();
        // The caret must go back with the text: inserting at the old index would lie past the end,
        // and std::string would throw.
        caret = 0;
        allSelected = false;
    }
}

bool CTextField::onKeyDown(const CKeyCode& key)
{
    const int length = static_cast<int>(text.size());
    switch (key.virt) {
    case kKeyReturn:
        commit();
        return true;
    case kKeyEscape:
        cancel();
        return true;
    case kKeyLeft:
        // From a full selection, Left goes to the start and Right to the end, instead of one step
        // from the old caret.
        caret = allSelected ? 0 : (caret > 0 ? caret - 1 : 0);
        allSelected = false;
        break;
    case kKeyRight:
        caret = allSelected ? length : (caret < length ? caret + 1 : length);
        allSelected = false;
        break;
    case kKeyHome:
        caret = 0;
        allSelected = false;
        break;
    case kKeyEnd:
        caret = length;
        allSelected = false;
        break;
    case kKeyBack:
        // Without a selection the caret steps back first: at 3 in "abcd" it becomes 2 and "c"
        // goes. Delete removes the character after the caret and leaves the caret in place.
        if (allSelected)
            replaceSelection();
        else if (caret > 0)
            text.erase(static_cast<size_t>(--caret), 1);
        break;
    case kKeyDelete:
        if (allSelected)
            replaceSelection();
        else if (caret < length)
            text.erase(static_cast<size_t>(caret), 1);
        break;
    default:
        // Virtual keys without a case above, unprintable characters and Control or Apple
        // combinations are reported as unused.
        if (key.virt != kKeyNone || !isTypable(key.character) || (key.modifiers & (kControl | kApple)))
            return false;
        // Comes before the length test, so a full field that is all selected still accepts a
        // character.
        replaceSelection();
        if (static_cast<int>(text.size()) >= kMaxLength)
            return true;  // full: the character is taken and dropped
        text.insert(static_cast<size_t>(caret), 1, static_cast<char>(key.character));
        ++caret;
        break;
    }
    setDirty();
    return true;
}

void CTextField::close()
{
    if (CFrame* f = getFrame())
        if (f->getModalView() == this)
            f->setModalView(nullptr);  // deleted by the frame once the event is over
}

void CTextField::cancel()
{
    CTextFieldListener* told = listener;
    listener = nullptr;  // nothing is entered any more
    close();
    if (told)
        told->textFieldClosed(this);
}

void CTextField::commit()
{
    CTextFieldListener* told = listener;
    listener = nullptr;
    // Copied before closing, so the text handed to the listener does not depend on the field's own
    // string.
    const std::string entered = text;
    close();
    if (told) {
        told->textEntered(this, entered.c_str());
        told->textFieldClosed(this);
    }
}

}  // namespace VSTGUI
