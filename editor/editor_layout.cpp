/*
 * Holds the constant table from which the editor window is built. A record gives the rectangle as
 * left, top, right and bottom, then the view type, view tag, parameter index and bitmaps. Value
 * displays have parameter index -1 and name their parameter in the last number instead: "stre" has
 * 3, like the knob to its left. The editor finds the meter, the lamp and the two exchangeable
 * pairs by tag, so those tags must match the constants in app_editor.cpp. A record of zeros closes
 * the table, which is why the array is one longer than kEditorLayoutRecords.
 */
#include "editor/editor_layout.h"

namespace {
// The view records share this one-space text; the closing record has a null pointer in its place.
const char kSpace[] = " ";
}

// Records 13/20 and 14/21 share a rectangle: the editor keeps either the Dialect pair or
// the Note Length pair in the window and moves the other one out (Tempo Sync layout).
const parmDef editorLayout[kEditorLayoutRecords + 1] = {
    {27, 107, 132, 126, kTypeVocalRangePopup, fourCC("vrpu"), 1, kBitmapPopup, 0, kSpace},
    {468, 172, 490, 194, kTypeReleaseOnOffButton, kNoViewTag, 5, kBitmapButtonRed, 0, kSpace},
    {321, 86, 371, 136, kTypeAnimKnob, kNoViewTag, 3, kBitmapKnobThroatLength, 0, kSpace},
    {378, 103, 407, 118, kTypeParamDisplay, fourCC("stre"), -1, kBitmapDisplaySmall, 3, kSpace},
    {455, 86, 505, 136, kTypeAnimKnob, kNoViewTag, 2, kBitmapKnobThroatWidth, 0, kSpace},
    {512, 103, 541, 118, kTypeParamDisplay, fourCC("area"), -1, kBitmapDisplaySmall, 2, kSpace},
    {184, 86, 234, 136, kTypeAnimKnob, kNoViewTag, 0, kBitmapKnobShiftPitch, 0, kSpace},
    {241, 103, 270, 118, kTypeParamDisplay, fourCC("detu"), -1, kBitmapDisplaySmall, 0, kSpace},
    {54, 442, 104, 492, kTypeAnimKnob, kNoViewTag, 6, kBitmapKnobMutation, 0, kSpace},
    {111, 459, 140, 474, kTypeParamDisplay, fourCC("prm2"), -1, kBitmapDisplaySmall, 6, kSpace},
    {184, 442, 234, 492, kTypeAnimKnob, kNoViewTag, 7, kBitmapKnobMutantMix, 0, kSpace},
    {241, 459, 270, 474, kTypeParamDisplay, fourCC("prm3"), -1, kBitmapDisplaySmall, 7, kSpace},
    {310, 456, 332, 478, kTypeReleaseOnOffButton, kNoViewTag, 9, kBitmapButtonBlue, 0, kSpace},
    {419, 442, 469, 492, kTypeAnimKnob, fourCC("dlct"), 8, kBitmapKnobDialect, 0, kSpace},
    {474, 457, 545, 476, kTypeParamDisplay, fourCC("prm4"), -1, kBitmapDisplayWide, 8, kSpace},
    {77, 205, 107, 374, kTypeVerticalSlider, kNoViewTag, 4, kBitmapSliderTrack, kBitmapSliderHandle, kSpace},
    {66, 173, 113, 192, kTypeParamDisplay, fourCC("gain"), -1, kBitmapDisplayVolume, 4, kSpace},
    {465, 217, 493, 377, kTypeVuMeter, fourCC("redx"), 1, kBitmapMeterUnlit, kBitmapMeterLit, kSpace},
    {122, 201, 446, 362, kTypeStrobeScope, kNoViewTag, -1, kBitmapScope, 0, kSpace},
    {359, 456, 381, 478, kTypeReleaseOnOffButton, kNoViewTag, 10, kBitmapButtonBlue, 0, kSpace},
    {419, 442, 469, 492, kTypeAnimKnob, fourCC("tmpD"), 11, kBitmapKnobDialect, 0, kSpace},
    {474, 457, 545, 476, kTypeParamDisplay, fourCC("tmpT"), -1, kBitmapDisplayWide, 11, kSpace},
    {362, 438, 380, 456, kTypePlainView, fourCC("clk1"), -1, kBitmapClockLamp, 0, kSpace},
    {0, 0, 0, 0, 0, kNoViewTag, -1, 0, 0, nullptr},
};
