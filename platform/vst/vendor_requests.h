#pragma once

// Our own effVendorSpecific requests. The index carries a four-character code that no
// other plug-in is expected to use; a plug-in that does not know it answers 0.

#include <cstdint>

#include "platform/vst/aeffect.h"

// effVendorSpecific, index = kTractMorphLatencyRequest, value 0, ptr null:
// answers the delay of the output behind the input, in host samples, rounded to the
// nearest whole sample: the figure initialDelay holds once the plug-in has reported
// its latest change (this request answers the present one at once, from any thread).
constexpr VstInt32 kTractMorphLatencyRequest = fourCC("TMdl");

// effVendorSpecific, index = kTractMorphHostRateRangeRequest, ptr = double[2]:
// the plug-in writes the lowest and the highest host sample rate it processes, in Hz, and
// answers 1 (outside that range it passes audio through untouched). A host asks before it
// starts a file, so that it can refuse a rate instead of delivering unprocessed audio.
constexpr VstInt32 kTractMorphHostRateRangeRequest = fourCC("TMrt");

// effVendorSpecific, index = kTractMorphRenderEditorRequest, ptr = EditorRenderTarget*:
// renders the editor window offscreen into the caller's RGBA buffer; answers 1 on
// success, 0 when the buffer is too small or there is no editor.
constexpr VstInt32 kTractMorphRenderEditorRequest = fourCC("TMed");

// effVendorSpecific, index = kTractMorphEditorScaleRequest, opt = a display scale, value 0,
// ptr null: the editor is drawn at that scale from now on (1, 1.5 or 2, the nearest taken;
// a window size the user chose from the editor's own menu still comes first): its
// rectangle (effEditGetRect), the offscreen render and an open window follow. Answers 1,
// 0 when there is no editor.
constexpr VstInt32 kTractMorphEditorScaleRequest = fourCC("TMsc");

struct EditorRenderTarget {
    int32_t width;          // in: buffer width in pixels; out: the editor's width
    int32_t height;         // in: buffer height in pixels; out: the editor's height
    int32_t stride;         // in: bytes per row of the buffer
    uint8_t* rgba;          // in: width*height pixels, 4 bytes each (R, G, B, A)
};

// effVendorSpecific, index = kTractMorphEditorTextRequest, value = parameter index,
// opt = normalised value, ptr = char[kEditorTextCapacity]: where the editor shows a text
// of its own for that value in place of the display text (the "Vocal Range" menu's
// "baritone/bass" for "bass"), the plug-in writes it, terminated, and answers 1; else it
// answers 0 and writes nothing. A host offers these texts to its users beside the
// display texts.
constexpr VstInt32 kTractMorphEditorTextRequest = fourCC("TMtx");
constexpr int kEditorTextCapacity = 64;
