#pragma once

// A one-line text field shown as the frame's overlay (CFrame::setModalView) over a
// rectangle, for typing a value. It opens with a text, all of it selected, so the
// first character typed replaces it. Printable characters (ASCII) are typed at the
// caret; Left, Right, Home and End move the caret; Backspace and Delete erase. Return
// closes the field and hands its text to the listener; Escape, or a press outside the
// field, closes it without (the press then goes on to the view under the pointer). A
// press inside puts the caret there. Drawn as a white box with a dark frame, the text
// in black left-aligned (scrolled so that the caret stays in sight), the caret a
// one-pixel line, a selection in white on blue.
// Threads: the user-interface thread.

#include <string>

#include "platform/gui/cview.h"

namespace VSTGUI {

class CTextField;

class CTextFieldListener {
public:
    virtual ~CTextFieldListener() = default;
    // Return was pressed: the text typed. The field is already closing.
    virtual void textEntered(CTextField* field, const char* text) = 0;
    // The field is gone (after textEntered, or without it); called once.
    virtual void textFieldClosed(CTextField* /*field*/) {}
};

class CTextField : public CView {
public:
    // Characters the field holds at most.
    static constexpr int kMaxLength = 63;

    // owner, if given, is remembered for the field's life (the view whose listener
    // this is, so it cannot go before the field).
    CTextField(const CRect& size, const char* text, CFont font, CTextFieldListener* listener,
               CReferenceCounter* owner = nullptr);
    ~CTextField() override;

    void draw(CDrawContext* context) override;
    CMouseEventResult onMouseDown(CPoint& where, const CButtonState& buttons) override;
    CMouseEventResult onMouseMoved(CPoint& where, const CButtonState& buttons) override;
    CMouseEventResult onMouseUp(CPoint& where, const CButtonState& buttons) override;
    bool onWheel(const CPoint& where, float distance, const CButtonState& buttons) override;
    bool onKeyDown(const CKeyCode& key) override;

    const std::string& getText() const { return text; }
    // Caret position: the number of characters before it.
    int getCaret() const { return caret; }
    bool isAllSelected() const { return allSelected; }

    // Closes the field without handing its text on (as Escape does).
    void cancel();

private:
    void commit();
    void close();
    void replaceSelection();
    int caretForX(CCoord x) const;
    CCoord textLeft() const;  // where the text starts, pixels, after scrolling

    std::string text;
    CFont font;
    CTextFieldListener* listener;
    CReferenceCounter* owner;
    int caret;
    bool allSelected = true;
    CCoord scroll = 0;  // pixels of text scrolled out at the left
};

}  // namespace VSTGUI
