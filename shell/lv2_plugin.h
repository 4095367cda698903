#pragma once

// Names the LV2 bundle and its binaries share: the Turtle the bundle generator writes,
// the DSP module and the UI module.
constexpr const char* kLv2PluginUri = "urn:halvard:tractmorph";
constexpr const char* kLv2UiUri = "urn:halvard:tractmorph#ui";
constexpr const char* kLv2DspBinary = "tractmorph_dsp.so";
constexpr const char* kLv2UiBinary = "tractmorph_ui.so";
