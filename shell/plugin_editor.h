#pragma once

#include "shell/app_effect.h"
#include "shell/effect_editor.h"

// The plug-in module's editor factory: builds the editor window (editor/app_editor)
// over a link to the effect, attaches it to the effect and returns the side the effect
// notifies. With the entry point, this is the one place that knows both the effect and
// the editor. Control thread, inside app_effect's constructor.
EffectEditor* createPluginEditor(app_effect& effect);
