// The LV2 UI module's entry point: our editor (editor/app_editor) in the host's window.
// The editor sees the effect through an EffectLink over the control ports: a gesture
// writes the port (the DSP instance then takes the value as it takes any port value),
// a host change arrives as a port event. Meter and scope read the running instance
// through the effect's own EffectLink, and the clock lamp its host tempo, when the host
// offers instance access (the DSP module's effect access); they stay still when it does
// not. With the DSP entry point, the one place that knows both
// the effect's parameters and the editor. Threads: the host's user-interface thread.

#include <cmath>
#include <cstring>
#include <memory>

#include <lv2/ui/ui.h>

#include "editor/app_editor.h"
#include "editor/effect_link.h"
#include "parameters/parameter_table.h"
#include "platform/gui/x11_presenter.h"
#include "platform/lv2/lv2_ports.h"
#include "platform/lv2/lv2_ui.h"
#include "platform/vst/aeffect.h"
#include "shell/lv2_plugin.h"

namespace {

constexpr int32_t receivingClockTag = fourCC("clk1");

// The internal value the effect stores for port value v: the effect takes a port value
// as a typed number (clamped to the parameter's range, then through its mapping).
float storedValue(int32_t index, float v)
{
    float x = internalToHost(index, clampToRange(index, v));
    x = x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x);
    return hostToInternal(index, x);
}

class PortView;

// The editor's effect: the ports' values as the UI last saw them, the host for writes.
class PortLink : public EffectLink {
public:
    PortLink(const Lv2UiHost& host, PortView& view);

    float getParameter(int32_t index) override
    {
        return valid(index) ? internalToHost(index, storedValue(index, values[index])) : 0.0f;
    }
    void setParameterAutomated(int32_t index, float value) override;
    void beginEdit(int32_t index) override
    {
        if (valid(index))
            host.touch(lv2ports::parameter(index), true);
    }
    void endEdit(int32_t index) override
    {
        if (valid(index))
            host.touch(lv2ports::parameter(index), false);
    }
    float getParameterDefault(int32_t index) override { return parameterDefault(index); }
    void getParameterDisplay(int32_t index, char* text, int capacity) override
    {
        if (!text || capacity <= 0)
            return;
        if (!valid(index)) {
            text[0] = '\0';
            return;
        }
        formatParameterDisplay(index, storedValue(index, values[index]), text, capacity);
    }
    bool setParameterFromText(int32_t index, const char* text) override;
    double takeOutputPeak() override { return effect ? effect->takeOutputPeak() : 0.0; }
    bool isTempoSync() override { return storedValue(kTempoSync, values[kTempoSync]) != 0.0f; }
    void scopeSnapshot(float* inputCopy, float* outputCopy, int count) override
    {
        if (effect) {
            effect->scopeSnapshot(inputCopy, outputCopy, count);
            return;
        }
        if (count > 0) {
            std::memset(inputCopy, 0, sizeof(float) * static_cast<size_t>(count));
            std::memset(outputCopy, 0, sizeof(float) * static_cast<size_t>(count));
        }
    }

    // The size the user picked lives with the running instance when the host gives
    // access to it (the instance outlives this UI), else with this UI.
    float getEditorScale() override { return effect ? effect->getEditorScale() : chosenScale; }
    void setEditorScale(float scale) override
    {
        if (effect)
            effect->setEditorScale(scale);
        else
            chosenScale = scale;
    }

    float hostTempo() const { return access ? access->hostTempo(host.instance()) : 0.0f; }

    // Port values in natural units, in parameter order.
    float values[kNumParameters];

private:
    static bool valid(int32_t index) { return isParameterIndex(index); }

    const Lv2UiHost& host;
    PortView& view;
    const TractMorphLv2EffectAccess* access;
    EffectLink* effect;   // the running instance's link, null without instance access
    float chosenScale = 0.0f;
};

class PortView : public Lv2UiView {
public:
    explicit PortView(const Lv2UiHost& host) : link(host, *this), editor(link)
    {
        // The host's scale (ui:scaleFactor) over the screen's; a size the user then
        // picks from the editor's menu goes to the host through ui:resize. The pick
        // lasts as long as this UI instance.
        editor.setScale(host.scaleFactor());
        editor.setResizeRequest([&host](int32_t width, int32_t height) { host.resize(width, height); });
    }

    unsigned long open(unsigned long parent) override
    {
        // LV2 hosts have no knob-mode request: the editor's knobs drag linearly, as a VST
        // host asking for any mode gets them.
        editor.setKnobMode(0);
        if (!editor.open(reinterpret_cast<void*>(static_cast<uintptr_t>(parent))))
            return 0;
        auto* frame = editor.getFrame();
        auto* presenter = frame ? dynamic_cast<VSTGUI::X11Presenter*>(frame->getPresenter()) : nullptr;
        if (!presenter) {
            editor.close();
            return 0;
        }
        opened = true;
        return presenter->getWindow();
    }

    void portEvent(uint32_t port, float value) override
    {
        if (port < lv2ports::firstParameter || port >= lv2ports::latency(kNumParameters) || std::isnan(value))
            return;
        store(static_cast<int32_t>(port - lv2ports::firstParameter), value);
    }

    // A port's new value, from the host or from the editor's own gesture: the editor
    // re-reads it, and a Tempo Sync that changes swaps Dialect for Note Length (or back),
    // as the VST2 effect tells its editor for either kind of change.
    void store(int32_t index, float value)
    {
        const bool wasSync = link.isTempoSync();
        link.values[index] = value;
        notify(index);
        if (index == kTempoSync && link.isTempoSync() != wasSync)
            editor.setTempoSyncLayout(link.isTempoSync());
    }

    void idle() override
    {
        // The receiving-clock lamp: lit while Tempo Sync runs on the host's tempo.
        const bool lamp = link.isTempoSync() && link.hostTempo() != 0.0f;
        if (link.isTempoSync() && lamp != lampShown) {
            if (lamp)
                editor.showView(receivingClockTag);
            else
                editor.hideView(receivingClockTag);
            lampShown = lamp;
        }
        editor.idle();
    }

    void close() override
    {
        if (opened)
            editor.close();
        opened = false;
    }

    void size(int& width, int& height) const override
    {
        ERect* rect = nullptr;
        const_cast<app_editor&>(editor).getRect(&rect);
        width = rect ? rect->right - rect->left : 0;
        height = rect ? rect->bottom - rect->top : 0;
    }

    // The host's new scale: an open window is redrawn at it and the host told its size.
    void setScale(float scale) override { editor.setScale(scale); }

    // The editor re-reads the value of index through the link at its next idle.
    void notify(int32_t index) { editor.setParameter(index, link.getParameter(index)); }

private:
    PortLink link;
    app_editor editor;
    bool opened = false;
    bool lampShown = false;
};

PortLink::PortLink(const Lv2UiHost& h, PortView& v)
    : host(h),
      view(v),
      access(static_cast<const TractMorphLv2EffectAccess*>(h.instanceExtension(kLv2EffectAccessUri))),
      effect(access && host.instance() ? access->editorLink(host.instance()) : nullptr)
{
    for (int32_t i = 0; i < kNumParameters; ++i)
        values[i] = hostToInternal(i, parameterDefault(i));
}

void PortLink::setParameterAutomated(int32_t index, float value)
{
    if (!valid(index) || std::isnan(value))
        return;
    value = value < 0.0f ? 0.0f : (value > 1.0f ? 1.0f : value);
    const float port = hostToInternal(index, value);
    host.writeControl(lv2ports::parameter(index), port);
    view.store(index, port);
}

bool PortLink::setParameterFromText(int32_t index, const char* text)
{
    float port = 0.0f;
    if (!valid(index) || !typedValue(index, text, &port))
        return false;
    host.writeControl(lv2ports::parameter(index), port);
    view.store(index, port);
    return true;
}

Lv2UiView* createView(const Lv2UiHost& host)
{
    return new PortView(host);
}

const Lv2UiType tractMorphUi{kLv2UiUri, createView};
const Lv2UiDescriptor tractMorphUiDescriptor = makeLv2UiDescriptor(&tractMorphUi);

}  // namespace

extern "C" __attribute__((visibility("default"))) const LV2UI_Descriptor* lv2ui_descriptor(uint32_t index)
{
    return index == 0 ? &tractMorphUiDescriptor.lv2 : nullptr;
}
