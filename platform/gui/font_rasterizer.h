#pragma once

// Anti-aliased glyphs of the embedded faces, cached per face, pixel height,
// code point and quarter-pixel horizontal position.
// Threads: any; the cache is guarded by a mutex (drawing happens on UI threads only).

#include <cstdint>
#include <vector>

#include "platform/gui/embedded_fonts.h"

namespace VSTGUI {

struct GlyphImage {
    int32_t width = 0;
    int32_t height = 0;
    int32_t xOffset = 0;  // from the pen position to the image's left column, pixels
    int32_t yOffset = 0;  // from the baseline to the image's top row (negative is up)
    std::vector<uint8_t> coverage;  // width x height, 0..255
};

struct FontMetrics {
    float ascent = 0;   // pixels above the baseline
    float descent = 0;  // pixels below the baseline (positive)
};

// Line metrics of a face at a pixel height (ascent + descent = the height).
FontMetrics fontMetrics(EmbeddedFace face, int32_t pixelHeight);
// Advance of a code point including the kerning towards the next one (0: none), pixels.
float glyphAdvance(EmbeddedFace face, int32_t pixelHeight, uint32_t codepoint, uint32_t next);
// The glyph drawn with its pen at a fractional x position (only the fraction matters).
const GlyphImage& glyphImage(EmbeddedFace face, int32_t pixelHeight, uint32_t codepoint, float penX);
// Width of a UTF-8 text, pixels (the sum of the advances).
float textWidth(EmbeddedFace face, int32_t pixelHeight, const char* text);
// Next code point of a UTF-8 text; advances p. Malformed bytes read as themselves.
uint32_t nextCodepoint(const char*& p);

}  // namespace VSTGUI
