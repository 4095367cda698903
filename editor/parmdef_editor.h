#pragma once

#include <cstdint>

#include "editor/parm_def.h"
#include "platform/gui/cbitmap.h"
#include "platform/gui/ccontrol.h"
#include "platform/vst/aeffguieditor.h"

// A bitmap an editor loads for a view it creates; the loader's own reference is
// released when this goes out of scope, after the view took its reference. Resource
// number 0 gives none.
class ViewBitmap {
public:
    explicit ViewBitmap(int32_t number) : bitmap(number != 0 ? new VSTGUI::CBitmap(number) : nullptr) {}
    ~ViewBitmap()
    {
        if (bitmap)
            bitmap->forget();
    }
    ViewBitmap(const ViewBitmap&) = delete;
    ViewBitmap& operator=(const ViewBitmap&) = delete;
    VSTGUI::CBitmap* get() const { return bitmap; }
    VSTGUI::CCoord width() const { return bitmap ? bitmap->getWidth() : 0; }
    VSTGUI::CCoord height() const { return bitmap ? bitmap->getHeight() : 0; }

private:
    VSTGUI::CBitmap* bitmap;
};

// Editor base that turns a control definition table into a frame full of views: one
// view per record, added to the frame in table order and recorded in a registry under
// the record's name tag and parameter index. A control bound to a parameter carries
// the parameter index as its tag and has this editor as its listener.
// Threads: buildControls, close and the lookups run on the host's user-interface thread.
class parmDef_editor : public AEffGUIEditor, public VSTGUI::CControlListener {
public:
    // Registry entries; a table can describe at most maxViews - 1 views.
    static constexpr int32_t maxViews = 200;

    // effect: the VST effect the editor attaches to (it owns the editor then), or null
    // for an editor another format's entry point owns.
    explicit parmDef_editor(AudioEffect* effect);
    ~parmDef_editor() override;

    // Forgets the host window and empties the registry. The frame is the derived
    // editor's to delete.
    void close() override;

    // Builds the frame over the background bitmap and one view per record, up to the
    // first record whose text is null. False when the background bitmap does not load,
    // a record's type yields no view, or the registry fills up; the frame built so far
    // stays in `frame` for the caller to delete. Throws nothing.
    virtual bool buildControls(const parmDef* table, int32_t backgroundBitmapId);
    // A view for a type code the builder does not handle itself, or null.
    virtual VSTGUI::CView* createCustomControl(int32_t type, const VSTGUI::CRect& rect, int32_t paramIndex,
                                               int32_t bitmapId, int32_t auxValue) = 0;
    // The normalised stored value and default (0..1) of a parameter.
    virtual float getParameterValue(int32_t index) = 0;
    virtual float getParameterDefault(VstInt32 index) = 0;
    // What a parameter display shows: the text of the parameter's stored value, at most
    // capacity - 1 characters and a terminator.
    virtual void getParameterDisplay(int32_t index, char* text, int capacity) = 0;

    // First registry entry with that name tag / parameter index, or null.
    VSTGUI::CView* findViewByTag(int32_t tag) const;
    VSTGUI::CView* findViewByParameter(int32_t index) const;
    int32_t getViewCount() const { return viewCount; }

protected:
    // The display scale the next buildControls gives its frame (1, 1.5 or 2).
    double buildScale = 1.0;
    int32_t viewTags[maxViews] = {};
    int32_t viewParams[maxViews] = {};
    VSTGUI::CView* views[maxViews] = {};
    int32_t viewCount = 0;

private:
    // What a parameter display shows: the editor's text of one parameter. The records
    // live in the editor, which outlives every frame it builds, and are reused by the
    // next build.
    struct DisplayLink {
        parmDef_editor* editor;
        int32_t paramIndex;
    };
    static void displayText(float value, char* text, void* userData);

    VSTGUI::CView* createView(const parmDef& record);
    VSTGUI::CView* createDisplay(const parmDef& record, const VSTGUI::CRect& rect);
    VSTGUI::CView* createSlider(const parmDef& record, const VSTGUI::CRect& rect, bool vertical);

    DisplayLink displayLinks[maxViews] = {};
    int32_t displayLinkCount = 0;
};
