#pragma once

#include <lv2/core/lv2.h>

// Names the LV2 bundle and its two modules share: the Turtle the bundle generator
// writes, the DSP module (shell/lv2_entry.cpp) and the UI module (shell/lv2_ui_entry.cpp).
constexpr const char* kLv2PluginUri = "urn:halvard:tractmorph";
constexpr const char* kLv2UiUri = "urn:halvard:tractmorph#ui";
constexpr const char* kLv2DspBinary = "tractmorph_dsp.so";
constexpr const char* kLv2UiBinary = "tractmorph_ui.so";

// Extension data of the DSP module: what the editor's meter, scope and clock lamp read
// of a running instance, for a UI that has the instance's handle (instance access).
// User-interface thread; never blocks the audio thread.
constexpr const char* kLv2MetersUri = "urn:halvard:tractmorph#meters";
struct TractMorphLv2Meters {
    // Largest |output sample| since the previous call.
    double (*takeOutputPeak)(LV2_Handle instance);
    // The scope's traces, count samples each, newest first.
    void (*scopeSnapshot)(LV2_Handle instance, float* inputCopy, float* outputCopy, int count);
    // The host tempo the effect works with, bpm; 0 when the host gave none.
    float (*hostTempo)(LV2_Handle instance);
};
