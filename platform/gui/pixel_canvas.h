#pragma once

// The frame's drawing surface: a plain RGBA buffer (4 bytes a pixel, rows top down,
// no padding) and the union of the rectangles changed since the presenter last took
// them. Every platform shows exactly these pixels.

#include <cstdint>
#include <vector>

#include "platform/gui/gui_types.h"

namespace VSTGUI {

class PixelCanvas {
public:
    PixelCanvas(CCoord width, CCoord height);

    CCoord width() const { return canvasWidth; }
    CCoord height() const { return canvasHeight; }
    CRect bounds() const { return CRect(0, 0, canvasWidth, canvasHeight); }

    uint8_t* data() { return pixels.data(); }
    const uint8_t* data() const { return pixels.data(); }
    int32_t stride() const { return canvasWidth * 4; }

    // Colour of a pixel; (0, 0, 0, 0) outside the canvas.
    CColor getPixel(CCoord x, CCoord y) const;
    // Writes one pixel, opaque, ignoring the colour's alpha; nothing outside the canvas.
    void setPixel(CCoord x, CCoord y, const CColor& color);
    // Blends a colour over a pixel with coverage 0..255 (source over); alpha stays 255.
    void blendPixel(CCoord x, CCoord y, const CColor& color, int coverage);
    void fill(const CColor& color);

    // Changed area since takeDirtyRect(); empty when nothing changed.
    void addDirty(const CRect& rect);
    const CRect& dirtyRect() const { return dirty; }
    CRect takeDirtyRect();

    // Copies the pixels into a caller's RGBA buffer (rows of strideBytes bytes);
    // copies the overlapping part when the sizes differ.
    void copyTo(uint8_t* rgba, CCoord destWidth, CCoord destHeight, int32_t strideBytes) const;

private:
    CCoord canvasWidth;
    CCoord canvasHeight;
    std::vector<uint8_t> pixels;
    CRect dirty;
};

}  // namespace VSTGUI
