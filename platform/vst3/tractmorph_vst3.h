#pragma once

// What TractMorph's VST 3 module tells hosts of itself. The class id is fixed forever:
// stored projects and presets name the effect by it. CMake reads the four words from the
// line below for moduleinfo.json and the presets (keep it on one line).

#include "platform/vst3/vst3_base.h"

namespace tractmorph_vst3 {

// TM_VST3_CLASS_ID 0xAB22B3D3 0xB9504388 0x909922FD 0x9FC9AF4E
constexpr vst3::Uid kEffectClassId = vst3::makeUid(0xAB22B3D3, 0xB9504388, 0x909922FD, 0x9FC9AF4E);

constexpr const char* kVendor = "Halvard";
constexpr const char* kUrl = "";
constexpr const char* kEmail = "";
constexpr const char* kClassName = "TractMorph";
constexpr const char* kCategory = "Audio Module Class";
constexpr const char* kSubCategories = "Fx|Pitch Shift";
constexpr const char* kVersion = "1.0.0";
// The version of the interface our declarations follow.
constexpr const char* kSdkVersion = "VST 3.7.14";

}  // namespace tractmorph_vst3
