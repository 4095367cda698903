#pragma once

// A pop-up menu: closed it shows its current entry like a CParamDisplay; a left press
// opens its list as an overlay inside the frame, below the control (or, with
// kPopupStyle, starting at the control's top edge), moved up or left as needed to stay
// inside the window. In the list: moving highlights an entry; a press on an entry, or
// a release on one after dragging from the opening press, chooses it; a press outside
// the list, or Escape, closes it without a choice; Up / Down / Return choose by key,
// starting from the current entry, which the list opens highlighted. A double click on
// the menu opens the list as one click does.
// A choice runs beginEdit, setValue(entry index), the listener's valueChanged, endEdit.
// A wheel notch over the closed menu chooses the next entry (away from the user) or
// the previous one, held at the first and the last.

#include <string>
#include <vector>

#include "platform/gui/cparamdisplay.h"

namespace VSTGUI {

class COptionMenu : public CParamDisplay {
public:
    COptionMenu(const CRect& size, CControlListener* listener, int32_t tag, CBitmap* background = nullptr,
                CBitmap* bgWhenClick = nullptr, int32_t style = 0);
    ~COptionMenu() override;

    // Appends (index -1 or >= count) or inserts an entry; false for a null text.
    virtual bool addEntry(const char* text, int32_t index = -1);
    virtual bool removeEntry(int32_t index);
    virtual bool removeAllEntry();
    int32_t getNbEntries() const { return static_cast<int32_t>(entries.size()); }
    // Copies entry index into text (at most kParamDisplayTextSize bytes); false if none.
    bool getEntry(int32_t index, char* text) const;
    const char* getEntryText(int32_t index) const;

    // Selects the entry whose number is the integer part of the value; a value outside
    // the entries (below 0, at or above the count, NaN) leaves the selection unchanged.
    void setValue(float value) override;
    // The selected entry's number.
    int32_t getCurrent() const { return current; }
    bool setCurrent(int32_t index);

    void draw(CDrawContext* context) override;
    void getText(float forValue, char* text) const override;
    CMouseEventResult onMouseDown(CPoint& where, const CButtonState& buttons) override;
    bool onWheel(const CPoint& where, float distance, const CButtonState& buttons) override;

    // Opens the list now (as a left press does); false if the menu has no entries or
    // is not in a frame.
    bool openList();
    bool isListOpen() const { return listOpen; }
    // Where the list appears, in window pixels, and the height of one entry.
    CRect listRect() const;
    CCoord entryHeight() const;
    // Applies a choice as the list does when the user picks entry index.
    void chooseEntry(int32_t index);

    // True while chooseEntry is running, so an override of setValue can tell the
    // user's pick (an entry index) from a value set by its owner.
    bool isChoosingEntry() const { return choosingEntry; }

protected:
    friend class COptionMenuList;
    void listClosed() { listOpen = false; setDirty(); }

    std::vector<std::string> entries;
    int32_t current = 0;
    CBitmap* bgWhenClick;
    bool listOpen = false;
    bool choosingEntry = false;
    float wheelNotches = 0.0f;  // fraction of a notch not yet used
};

}  // namespace VSTGUI
