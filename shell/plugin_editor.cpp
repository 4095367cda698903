#include "shell/plugin_editor.h"

#include "editor/app_editor.h"

namespace {

// app_editor over the core's editor link: the VST2 effect owns it (setEditor) and
// notifies it through EffectEditor; each notification goes to the editor's recorder.
class PluginEditor final : public app_editor, public EffectEditor {
public:
    explicit PluginEditor(app_effect& effect) : app_editor(effect.core().editorLink(), &effect) {}

    void setParameter(VstInt32 index, float value) override { app_editor::setParameter(index, value); }
    void setTempoSyncLayout(bool on) override { app_editor::setTempoSyncLayout(on); }
    void showView(int32_t tag) override { app_editor::showView(tag); }
    void hideView(int32_t tag) override { app_editor::hideView(tag); }
    bool renderOffscreen(EditorRenderTarget& target) override { return app_editor::renderOffscreen(target); }
    bool setEditorScale(float scale) override
    {
        app_editor::setScale(scale);
        return true;
    }
};

}  // namespace

EffectEditor* createPluginEditor(app_effect& effect)
{
    return new PluginEditor(effect);
}
