#pragma once

// Controls: views with a value 0..1, a tag (the parameter index when bound to one)
// and a listener told of every change the user makes.
// Threads: the user-interface thread. setValue may be called from the thread that
// sets parameters; it stores a float and sets the dirty mark, nothing else.

#include <cstdint>

#include "platform/gui/cview.h"

namespace VSTGUI {

class CControl;

class CControlListener {
public:
    virtual ~CControlListener() = default;
    // The user changed the control's value. context: the frame's drawing context.
    virtual void valueChanged(CDrawContext* context, CControl* control) = 0;
    // A press with Shift, Ctrl, Alt or command is offered here first; a non-zero
    // answer takes it and the control does nothing more with it.
    virtual int32_t controlModifierClicked(CDrawContext* /*context*/, CControl* /*control*/,
                                           CButtonState /*buttons*/)
    {
        return 0;
    }
};

class CControl : public CView {
public:
    CControl(const CRect& size, CControlListener* listener = nullptr, int32_t tag = 0,
             CBitmap* background = nullptr);
    ~CControl() override = default;

    // Stores the value cut to 0..1 (NaN becomes 0) and marks the control dirty if it changed.
    virtual void setValue(float value);
    virtual float getValue() const { return value; }
    virtual void setDefaultValue(float value);
    virtual float getDefaultValue() const { return defaultValue; }
    float getMin() const { return 0.0f; }
    float getMax() const { return 1.0f; }

    virtual void setTag(int32_t newTag) { tag = newTag; }
    int32_t getTag() const { return tag; }
    virtual void setListener(CControlListener* newListener) { listener = newListener; }
    CControlListener* getListener() const { return listener; }

    // Gesture brackets around a user change: forwarded to the editor's beginEdit and
    // endEdit with the tag (the host's audioMasterBeginEdit / EndEdit).
    virtual void beginEdit();
    virtual void endEdit();
    // Runs the editor's doIdleStuff (its idle and the host's idle).
    virtual void doIdleStuff();

    // Tells the listener of a change (with the frame's context).
    void notifyValueChanged();
    // A left click with Ctrl and nothing else, or a left double click without
    // modifiers, sets the default value, told to the listener inside one begin/end
    // edit; true if that happened.
    bool checkDefaultValue(CButtonState buttons);
    // Offers a modifier click to the listener; true if the listener took it.
    bool offerModifierClick(CButtonState buttons);

    // Steps of the value the wheel moves by: 0 (the default) for a continuous value,
    // else the number of steps over the range (a parameter of 49 whole values has 48).
    void setStepCount(int32_t steps) { stepCount = steps > 0 ? steps : 0; }
    int32_t getStepCount() const { return stepCount; }

    // Wheel (only with a listener), each notch one edit gesture: one step per notch with a step count, else
    // 1/100 of the range per notch, 1/1000 with Shift. A notch goes on from where the
    // previous one aimed while the value is still the one that notch left, so a
    // listener that writes back a coarser value (a parameter in steps of its own)
    // cannot hold the control still. Fractions of a notch (fine wheels) add up.
    bool onWheel(const CPoint& where, float distance, const CButtonState& buttons) override;

protected:
    static float bounceValue(float v);

    // Knobs and sliders. The press that may start a drag: not handled when the control
    // takes no presses or it is not the left button; handled without moves or release
    // when it was a Ctrl click or a double click (the default value) or the listener
    // took a modifier click; kMouseEventHandled when the caller is to start its drag.
    CMouseEventResult checkDragPress(CButtonState buttons);
    // The release: closes the running drag's edit gesture; not handled without a drag.
    CMouseEventResult endDrag();

    CControlListener* listener;
    int32_t tag;
    float value = 0.0f;
    float defaultValue = 0.5f;
    bool dragging = false;   // from the press that started a drag to its release
    int32_t stepCount = 0;
    float wheelNotches = 0.0f;     // fraction of a notch not yet used (stepped values)
    float wheelAim = -1.0f;        // where the last notch aimed, 0..1 (-1: none)
    float wheelLeft = -1.0f;       // the value that notch left after the listener
};

}  // namespace VSTGUI
