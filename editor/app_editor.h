#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "editor/editor_layout.h"
#include "editor/effect_link.h"
#include "editor/parmdef_editor.h"
#include "editor/strobe_graph_view.h"
#include "parameters/parameter_table.h"
#include "platform/gui/cparamdisplay.h"
#include "platform/vst/vendor_requests.h"

class StrobeGraphView;
class ScaleMenuView;

// The plug-in's editor window: 558 x 525 pixels built from editorLayout over bitmap
// 2000. Keeps the controls and the twelve parameters in step both ways, refreshes the
// level meter and the scope from idle at most every 7 ms, swaps the Dialect pair for
// the Note Length pair with Tempo Sync, and shows the receiving-clock lamp on request.
// Knobs drag linearly whatever knob mode a host asks for; a wheel notch moves a
// parameter in whole steps by one step (a semitone of Shift Pitch), any other by 1 %;
// a click on a value display opens a text field there for typing the value.
//
// Size: the window is drawn at a display scale of 1, 1.5 or 2 (558 x 525, 837 x 788 or
// 1116 x 1050 pixels), from bitmaps drawn at that scale and text rasterised at it. The
// scale is, first, the one the user chose from the right-press menu on the background
// ("Size 100 %" ...), which the instance remembers through its link; else the one the
// host gives (setScale); else the screen's (Xft.dpi, the monitor's DPI), read at open;
// else 1. Each is taken as the nearest of the three.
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
    // User-interface thread, at the frame's idle: the tooltip of a knob, the slider or a
    // button, "<parameter name>: <display text>[ <unit>]" ("Shift Pitch: 7 semitones");
    // false for every other view (the meter, the menus, the displays). Allocates nothing.
    bool getTooltipText(const VSTGUI::CView* view, char* text, int capacity) override;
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

    // The window's size in pixels at a display scale (the nearest of 1, 1.5 and 2).
    static void sizeAtScale(float scale, int32_t& width, int32_t& height);
    // The host's display scale (LV2 ui:scaleFactor, a VST 3 content scale factor, CLAP
    // set_scale, our host's scale request): any positive factor, 0 (or not finite) to
    // forget it. User-interface thread. The editor's rectangle (getRect) follows at
    // once; an open window is redrawn at the new size and the resize request made.
    void setScale(float scale);
    // The scale the window is drawn at, or will open at when closed.
    float getScale() const { return static_cast<float>(scaleInUse); }
    // The user's choice, as a pick from the size menu makes it: remembered by the link
    // and used from then on over the host's and the screen's. A VST 2 host that refuses
    // the new window size keeps the editor at the size it had (remembered instead).
    // User-interface thread.
    void chooseScale(float scale);
    // What the editor calls when it changed its window's size by itself (the user's
    // choice, a scale found at open that differs from the rectangle the host was
    // given), with the new size in pixels: the format asks its host to resize the
    // window (VST 3 resizeView, CLAP request_resize, LV2 ui:resize). Without one, an
    // editor attached to a VST 2 effect asks through audioMasterSizeWindow, and a host
    // that refuses keeps the editor at the size the host window has (a screen's scale
    // found at open is then not taken).
    void setResizeRequest(std::function<void(int32_t width, int32_t height)> request)
    {
        resizeRequest = std::move(request);
    }
    // A right press on the background opens the size menu there.
    bool onBackgroundMouseDown(const VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) override;
    ScaleMenuView* getScaleMenu() const { return scaleMenu; }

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
    // The scale the editor should be drawn at now (the user's, the host's, the screen's).
    double wantedScale();
    // Takes the wanted scale: the rectangle, an open frame and, with askHost, the host's
    // window. False when the host refused the new size.
    bool applyScale(bool askHost = true);
    // Asks the host to give the window this size (the format's request, which cannot
    // refuse, else VST 2's audioMasterSizeWindow); false when the host refused.
    bool requestHostResize(int32_t width, int32_t height);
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

    double hostScale = 0.0;    // 0: the host gave none
    double screenScale = 0.0;  // 0: not read (closed, offscreen)
    double scaleInUse = 1.0;
    bool userScalePending = false;  // a menu pick, applied at the next idle
    ScaleMenuView* scaleMenu = nullptr;  // in the frame while open
    std::function<void(int32_t, int32_t)> resizeRequest;
};
