#pragma once

#include <cstdint>

#include "platform/fourcc.h"

// One record of a control definition table. The builder (parmDef_editor) turns every
// record into one view of the editor frame; a record whose text is null ends the table.
struct parmDef {
    int16_t left;        // window pixels
    int16_t top;
    int16_t right;       // width = right - left
    int16_t bottom;      // height = bottom - top
    int32_t type;        // control type code (parmDefType)
    int32_t tag;         // four-character name tag (fourCC), kNoViewTag for an unnamed view
    int32_t paramIndex;  // bound parameter 0..11, or -1 for none
    int32_t bitmapId;    // first bitmap resource number, 0 = none; a label's horizontal alignment
    int32_t auxValue;    // second bitmap; a display's parameter index; a label's font number
    const char* text;    // label text; null ends the table
};

// The tag of an unnamed view: four spaces.
constexpr int32_t kNoViewTag = fourCC("    ");

// Control type codes handled by parmDef_editor itself. Every other code goes to the
// derived editor's createCustomControl.
enum parmDefType : int32_t {
    kTypePlainView = 1,
    kTypeAutoAnimation = 4,
    kTypeKickButton = 6,
    kTypeAnimKnob = 8,
    kTypeOnOffButton = 11,
    kTypeParamDisplay = 12,
    kTypeSmallParamDisplay = 13,
    kTypeHorizontalSlider = 17,
    kTypeVerticalSlider = 18,
    kTypeVuMeter = 22,
    kTypeLabel = 23,
    kTypeOutline = 24,
};
