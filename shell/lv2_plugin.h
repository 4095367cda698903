#pragma once

#include <lv2/core/lv2.h>

// Names the LV2 bundle and its two modules share: the Turtle the bundle generator
// writes, the DSP module (shell/lv2_entry.cpp) and the UI module (shell/lv2_ui_entry.cpp).
constexpr const char* kLv2PluginUri = "urn:halvard:tractmorph";
constexpr const char* kLv2UiUri = "urn:halvard:tractmorph#ui";
constexpr const char* kLv2DspBinary = "tractmorph_dsp.so";
constexpr const char* kLv2UiBinary = "tractmorph_ui.so";

class EffectLink;

// Extension data of the DSP module: what the editor reads of a running instance, for a
// UI that has the instance's handle (instance access): the meter and the scope through
// the effect's own EffectLink, and the host tempo for the receiving-clock lamp. The
// parameter values stay with the host's control ports, which the UI writes and the
// instance reads. User-interface thread; never blocks the audio thread.
constexpr const char* kLv2EffectAccessUri = "urn:halvard:tractmorph#effect-access";
struct TractMorphLv2EffectAccess {
    // The effect's link (implemented in the DSP module; valid while the instance lives).
    EffectLink* (*editorLink)(LV2_Handle instance);
    // The host tempo the effect works with, bpm; 0 when the host gave none.
    float (*hostTempo)(LV2_Handle instance);
};
