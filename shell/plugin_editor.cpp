#include "shell/plugin_editor.h"

#include "editor/app_editor.h"
#include "editor/effect_link.h"

namespace {

// The editor's view of app_effect. User-interface thread (the editor calls it).
class AppEffectLink : public EffectLink {
public:
    explicit AppEffectLink(app_effect& effect) : effect(effect) {}

    float getParameter(int32_t index) override { return effect.getParameter(index); }
    void setParameterAutomated(int32_t index, float value) override { effect.setParameterAutomated(index, value); }
    void beginEdit(int32_t index) override { effect.beginEdit(index); }
    void endEdit(int32_t index) override { effect.endEdit(index); }
    float getParameterDefault(int32_t index) override { return effect.getParameterDefault(index); }
    void getParameterDisplay(int32_t index, char* text, int capacity) override
    {
        if (!text || capacity <= 0)
            return;
        char display[AEffectWrapper::maxHostText] = {};
        effect.getParameterDisplay(index, display);
        AEffectWrapper::writeText(text, display, static_cast<std::size_t>(capacity));
    }
    bool setParameterFromText(int32_t index, const char* text) override
    {
        return effect.setParameterFromText(index, text);
    }
    double takeOutputPeak() override { return effect.readOutputPeak(); }
    bool isTempoSync() override { return effect.isTempoSync(); }
    void scopeSnapshot(float* inputCopy, float* outputCopy, int count) override
    {
        effect.scopeSnapshot(inputCopy, outputCopy, count);
    }

private:
    app_effect& effect;
};

// The link lives before the editor that refers to it and dies after it.
struct LinkHolder {
    explicit LinkHolder(app_effect& effect) : effectLink(effect) {}
    AppEffectLink effectLink;
};

// app_editor bound to app_effect: the effect owns it (setEditor) and notifies it
// through EffectEditor; each notification goes to the editor's recorder.
class PluginEditor final : private LinkHolder, public app_editor, public EffectEditor {
public:
    explicit PluginEditor(app_effect& effect) : LinkHolder(effect), app_editor(effectLink, &effect) {}

    void setParameter(VstInt32 index, float value) override { app_editor::setParameter(index, value); }
    void setTempoSyncLayout(bool on) override { app_editor::setTempoSyncLayout(on); }
    void showView(int32_t tag) override { app_editor::showView(tag); }
    void hideView(int32_t tag) override { app_editor::hideView(tag); }
    bool renderOffscreen(EditorRenderTarget& target) override { return app_editor::renderOffscreen(target); }
};

}  // namespace

EffectEditor* createPluginEditor(app_effect& effect)
{
    return new PluginEditor(effect);
}
