#pragma once

#include <atomic>
#include <cstdint>

#include "editor/editor_layout.h"
#include "editor/parmdef_editor.h"
#include "editor/strobe_graph_view.h"
#include "platform/vst/vendor_requests.h"
#include "shell/effect_editor.h"
#include "shell/parameter_table.h"

class app_effect;
class StrobeGraphView;

// The plug-in's editor window: 558 x 525 pixels built from editorLayout over bitmap
// 2000. Keeps the controls and the twelve parameters in step both ways, refreshes the
// level meter and the scope from idle at most every 7 ms, swaps the Dialect pair for
// the Note Length pair with Tempo Sync, and shows the receiving-clock lamp on request.
//
// Threads. open, close, idle, valueChanged and renderOffscreen run on the host's
// user-interface thread. The effect calls setParameter, setTempoSyncLayout, showView
// and hideView from whatever thread sets parameters, including the audio thread: they
// only record the request in atomics (a flag per parameter, the requested layout, a
// requested state per movable tag) and return; idle applies the records on the
// user-interface thread. Records are dropped at close and at open, which builds from
// the effect's current state, so a call before open or after close changes nothing.
class app_editor : public parmDef_editor, public EffectEditor {
public:
    // Milliseconds between refreshes of meter and scope: more than this must pass.
    static constexpr uint32_t meterRefreshMs = 6;
    // Pixels a hidden view is moved down, far outside the window.
    static constexpr VSTGUI::CCoord hideOffset = 10000;

    // Creates the editor for the effect and attaches it (effFlagsHasEditor).
    explicit app_editor(app_effect* effect);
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
    void setTempoSyncLayout(bool on) override;
    // Any thread, for the tags the editor moves (clk1, dlct, prm4, tmpD, tmpT):
    // records the request; idle moves the view. Other tags are ignored.
    void showView(int32_t tag) override;
    void hideView(int32_t tag) override;

    // User-interface thread, inside open's build: types 100 to 103 (Vocal Range
    // pop-up, scope, Note Length pop-up, release-toggling on/off button), else null.
    VSTGUI::CView* createCustomControl(int32_t type, const VSTGUI::CRect& rect, int32_t paramIndex,
                                       int32_t bitmapId, int32_t auxValue) override;
    // User-interface thread: the effect's normalised default of the parameter.
    float getParameterDefault(VstInt32 index) override;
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
    // The effVendorSpecific render request (user-interface thread): renders the window
    // into the caller's RGBA buffer, opening it offscreen for the time of the call if
    // it is not open. Meter and scope show the effect's current state. False if the
    // buffer is null or smaller than the window (the size is written back either way).
    bool renderOffscreen(EditorRenderTarget& target);

    // Meter position for an output peak: 0 dB full, -24 dB empty, linear in dB.
    static float meterLevel(double peak);

    // Replaces the scope's source (null: the effect's voice processor again). For a
    // fixed picture in tests and offscreen rendering. User-interface thread.
    void setScopeSource(StrobeSource* source);

    bool isReady() const { return editorReady.load(std::memory_order_relaxed); }
    uint32_t getLastMeterTicks() const { return lastMeterTicks; }
    VSTGUI::CView* getMeterView() const { return meterView; }
    StrobeGraphView* getStrobeView() const { return strobeView; }

private:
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

    app_effect* appEffect;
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

    TrackStrobeSource voiceSource;
    StrobeSource* scopeOverride = nullptr;
};
