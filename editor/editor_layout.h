#pragma once

#include "editor/parm_def.h"
#include "resources/bitmap_numbers.h"

// Control types that app_editor creates itself (createCustomControl).
enum appEditorType : int32_t {
    kTypeVocalRangePopup = 100,
    kTypeStrobeScope = 101,
    kTypeTempoSyncPopup = 102,
    kTypeReleaseOnOffButton = 103,
};

// The bitmap resource numbers (kBitmapBackground ...) are those of resources/bitmap_numbers.h.

// Window size in pixels: the size of the background bitmap.
constexpr int kEditorWidth = 558;
constexpr int kEditorHeight = 525;

// The editor's 23 control records followed by the end record.
constexpr int kEditorLayoutRecords = 23;
extern const parmDef editorLayout[kEditorLayoutRecords + 1];
