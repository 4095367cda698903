#pragma once

#include <atomic>
#include <cstdint>

#include "editor/editor_layout.h"
#include "editor/effect_link.h"
#include "editor/parmdef_editor.h"
#include "editor/strobe_graph_view.h"
#include "parameters/parameter_table.h"
#include "platform/gui/cparamdisplay.h"
#include "platform/vst/vendor_requests.h"

class StrobeGraphView;

// The plug-in's editor window: 558 x 525 pixels built from editorLayout over bitmap
// 2000. Keeps the controls and the twelve parameters in step both ways, refreshes the
// level meter and the scope from idle at most every 7 ms, swaps the Dialect pair for
// the Note Length pair with Tempo Sync, and shows the receiving-clock lamp on request.
// Knobs drag linearly whatever knob mode a host asks for; a wheel notch moves a
// parameter in whole steps by one step (a semitone of Shift Pitch), any other by 1 %;
// a click on a value display opens a text field there for typing the value.
//
// It knows the effect only through an EffectLink (editor/effect_link.h); the entry
// point of a plug-in format constructs it over its link and forwards the effect's
// notifications (setParameter, setTempoSyncLayout, showView, hideView) to it.
//
// Threads. open, close, idle, valueChanged and renderOffscreen run on the
// user-interface thread. The effect calls setParameter, setTempoSyncLayout, showView
// and hideView from whatever thread sets parameters (the control, automation or audio
// thread): they only record the request in atomics (a flag per parameter, the
// requested layout, a requested state per movable tag) and return; idle applies the
// records on the user-interface thread. Records are dropped at close and at open,
// which builds from the effect's current state, so a call before open or after close
// changes nothing.
class app_editor : public parmDef_editor, public VSTGUI::CTextEditListener {
public:
    // Milliseconds between refreshes of meter and scope: more than this must pass.
    static constexpr uint32_t meterRefreshMs = 6;
    // Pixels a hidden view is moved down, far outside the window.
    static constexpr VSTGUI::CCoord hideOffset = 10000;

    // Creates the editor over link, which must outlive it. attachTo: the VST effect
    // that owns the editor (it is attached there, effFlagsHasEditor), or null when the
    // caller owns it.
    explicit app_editor(EffectLink& link, AudioEffect* attachTo = nullptr);
    ~app_editor() override;

    // User-interface thread. parent: the host's window, null for offscreen use.
    // False (nothing left open) if the window cannot be built.
    bool open(void* parent) override;
    void close() override;
    void idle() override;
    // Always the linear knob mode, whatever the host asks; true.
    bool setKnobMode(VstInt32 mode) override;

    // Any thread: records the change; idle sets the control and its display from the
    // effect's stored value (the value passed is not used).
    void setParameter(VstInt32 index, float value) override;
    // Any thread: records the layout; idle moves the pairs.
    void setTempoSyncLayout(bool on);
    // Any thread, for the tags the editor moves (clk1, dlct, prm4, tmpD, tmpT):
    // records the request; idle moves the view. Other tags are ignored.
    void showView(int32_t tag);
    void hideView(int32_t tag);

    // User-interface thread, inside open's build: types 100 to 103 (Vocal Range
    // pop-up, scope, Note Length pop-up, release-toggling on/off button), else null.
    VSTGUI::CView* createCustomControl(int32_t type, const VSTGUI::CRect& rect, int32_t paramIndex,
                                       int32_t bitmapId, int32_t auxValue) override;
    // User-interface thread: the effect's normalised value and default of the parameter.
    float getParameterValue(int32_t index) override { return link.getParameter(index); }
    float getParameterDefault(VstInt32 index) override;
    // User-interface thread: the effect's display text of the parameter.
    void getParameterDisplay(int32_t index, char* text, int capacity) override;
    // User-interface thread: the gesture brackets of a control go to the link.
    bool beginEdit(VstInt32 index) override;
    bool endEdit(VstInt32 index) override;
    // User-interface thread: whether idle copies new traces into the scope.
    virtual void strobeOn() { strobeActive = true; }
    virtual void strobeOff() { strobeActive = false; }

    // Listener of every bound control (user-interface thread): the change goes to the
    // effect as automation, and the control then shows the value the effect keeps, so
    // a control of a parameter in steps moves from step to step while it is dragged.
    void valueChanged(VSTGUI::CDrawContext* context, VSTGUI::CControl* control) override;
    int32_t controlModifierClicked(VSTGUI::CDrawContext*, VSTGUI::CControl*, VSTGUI::CButtonState) override
    {
        return 0;
    }
    // A value display's typed text (user-interface thread): set through the effect's
    // text request inside one begin edit / automate / end edit gesture for the host.
    // One of the names a parameter shows ("1/8" of Note Length) stands for its number.
    // A text that names no value changes nothing.
    void textEdited(VSTGUI::CParamDisplay* display, const char* text) override;
    // The offscreen render request (user-interface thread): renders the window
    // into the caller's RGBA buffer, opening it offscreen for the time of the call if
    // it is not open. Meter and scope show the effect's current state. False if the
    // buffer is null or smaller than the window (the size is written back either way).
    bool renderOffscreen(EditorRenderTarget& target);

    // Meter position for an output peak: 0 dB full, -24 dB empty, linear in dB.
    static float meterLevel(double peak);

    // Replaces the scope's source (null: the link's scope snapshot again). For a fixed
    // picture in tests and offscreen rendering. User-interface thread.
    void setScopeSource(StrobeSource* source);

    bool isReady() const { return editorReady.load(std::memory_order_relaxed); }
    uint32_t getLastMeterTicks() const { return lastMeterTicks; }
    VSTGUI::CView* getMeterView() const { return meterView; }
    StrobeGraphView* getStrobeView() const { return strobeView; }

private:
    // After the build: the wheel steps of the bound controls, and typing into the
    // value displays.
    void connectWheelAndTyping();
    void applyPending();
    void applyParameter(int32_t index);
    void applyLayout(bool tempoSyncOn);
    void moveView(int32_t tag, bool show);
    void refreshMeterAndScope(uint32_t now);
    void clearPending();
    static int movableTagSlot(int32_t tag);
    StrobeSource* currentScopeSource();

    // Requested state of a movable view, recorded by showView / hideView.
    enum ViewRequest : int32_t { kNoRequest = 0, kShowRequest = 1, kHideRequest = 2 };
    // Requested layout, recorded by setTempoSyncLayout.
    enum LayoutRequest : int32_t { kNoLayout = -1, kDialectLayout = 0, kNoteLengthLayout = 1 };
    static constexpr int kMovableTags = 5;

    // The link as the scope's source.
    class LinkScopeSource : public StrobeSource {
    public:
        explicit LinkScopeSource(EffectLink& link) : link(link) {}
        void strobeSnapshot(float* inputCopy, float* outputCopy, int count) override
        {
            link.scopeSnapshot(inputCopy, outputCopy, count);
        }

    private:
        EffectLink& link;
    };

    EffectLink& link;
    VSTGUI::CView* meterView = nullptr;
    StrobeGraphView* strobeView = nullptr;
    uint32_t lastMeterTicks;  // ms
    bool strobeActive = true;
    std::atomic<bool> editorReady{false};
    // Requests are recorded from the start of open (so none made while the window is
    // being built is lost) until close.
    std::atomic<bool> recording{false};

    std::atomic<bool> parameterPending[kNumParameters];
    std::atomic<int32_t> layoutPending{kNoLayout};
    std::atomic<int32_t> viewPending[kMovableTags];

    LinkScopeSource linkSource;
    StrobeSource* scopeOverride = nullptr;
};
