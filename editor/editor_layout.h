#pragma once

#include "editor/parm_def.h"

// Control types that app_editor creates itself (createCustomControl).
enum appEditorType : int32_t {
    kTypeVocalRangePopup = 100,
    kTypeStrobeScope = 101,
    kTypeTempoSyncPopup = 102,
    kTypeReleaseOnOffButton = 103,
};

// Bitmap resource numbers of the editor window.
enum editorBitmap : int32_t {
    kBitmapBackground = 2000,       // 558 x 525, 32 bits with alpha
    kBitmapKnobDialect = 2500,      // knob strips 2500..2505: 128 frames of 50 x 50
    kBitmapKnobMutantMix = 2501,
    kBitmapKnobMutation = 2502,
    kBitmapKnobShiftPitch = 2503,
    kBitmapKnobThroatLength = 2504,
    kBitmapKnobThroatWidth = 2505,
    kBitmapButtonBlue = 3000,       // 22 x 44, off above on
    kBitmapButtonRed = 3002,
    kBitmapPopup = 3006,            // 106 x 19
    kBitmapDisplayWide = 3012,      // 71 x 19
    kBitmapDisplayVolume = 3013,    // 47 x 19
    kBitmapDisplaySmall = 3014,     // 29 x 15
    kBitmapScope = 3015,            // 324 x 161
    kBitmapSliderTrack = 3500,      // 30 x 169
    kBitmapSliderHandle = 3501,     // 30 x 43
    kBitmapClockLamp = 3601,        // 18 x 18
    kBitmapMeterUnlit = 10013,      // 28 x 160
    kBitmapMeterLit = 10014,
};

// Window size in pixels: the size of the background bitmap.
constexpr int kEditorWidth = 558;
constexpr int kEditorHeight = 525;

// The editor's 23 control records followed by the end record.
constexpr int kEditorLayoutRecords = 23;
extern const parmDef editorLayout[kEditorLayoutRecords + 1];
