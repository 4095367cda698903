/*
 * Stores, blends and copies out opaque RGBA pixels and gathers changed areas into one bounding
 * rectangle. Access to single pixels is clipped to the canvas, so callers may pass coordinates
 * outside it. Drawing does not record changes by itself: addDirty() has to be called for them, and
 * takeDirtyRect() hands over the gathered area and starts a new one.
 */
#include "platform/gui/pixel_canvas.h"

#include <algorithm>
#include <cstring>

namespace VSTGUI {

// Negative sizes become 0. The buffer size uses the clamped members, so they must stay declared
// before the buffer.
PixelCanvas::PixelCanvas(CCoord width, CCoord height)
    : canvasWidth(std::max<CCoord>(width, 0)), canvasHeight(std::max<CCoord>(height, 0)),
      pixels(static_cast<size_t>(canvasWidth) * static_cast<size_t>(canvasHeight) * 4, 0)
{
    fill(kBlackCColor);
}

CColor PixelCanvas::getPixel(CCoord x, CCoord y) const
{
    if (x < 0 || y < 0 || x >= canvasWidth || y >= canvasHeight)
        return CColor{0, 0, 0, 0};
    const uint8_t* p = &pixels[(static_cast<size_t>(y) * canvasWidth + x) * 4];
    return CColor{p[0], p[1], p[2], p[3]};
}

void PixelCanvas::setPixel(CCoord x, CCoord y, const CColor& color)
{
    if (x < 0 || y < 0 || x >= canvasWidth || y >= canvasHeight)
        return;
    uint8_t* p = &pixels[(static_cast<size_t>(y) * canvasWidth + x) * 4];
    p[0] = color.red;
    p[1] = color.green;
    p[2] = color.blue;
    p[3] = 255;
}

void PixelCanvas::blendPixel(CCoord x, CCoord y, const CColor& color, int coverage)
{
    if (x < 0 || y < 0 || x >= canvasWidth || y >= canvasHeight || coverage <= 0)
        return;
    if (coverage >= 255) {
        setPixel(x, y, color);
        return;
    }
    uint8_t* p = &pixels[(static_cast<size_t>(y) * canvasWidth + x) * 4];
    // Rounded integer blend: dst + (src - dst) * coverage / 255.
    auto mix = [coverage](int dst, int src) {
        int v = dst * (255 - coverage) + src * coverage;
        // Adding 127 rounds to nearest: dst 0, src 200, coverage 127 gives 25400, and 25527 / 255
        // is 100 instead of 99.
        return static_cast<uint8_t>((v + 127) / 255);
    };
    p[0] = mix(p[0], color.red);
    p[1] = mix(p[1], color.green);
    p[2] = mix(p[2], color.blue);
    p[3] = 255;
}

void PixelCanvas::fill(const CColor& color)
{
    for (size_t i = 0; i < pixels.size(); i += 4) {
        pixels[i] = color.red;
        pixels[i + 1] = color.green;
        pixels[i + 2] = color.blue;
        pixels[i + 3] = 255;
    }
}

void PixelCanvas::addDirty(const CRect& rect)
{
    CRect r = rect;
    // Clipped first, so an area wholly outside becomes empty and does not stretch the union.
    r.bound(bounds());
    dirty.unite(r);
}

CRect PixelCanvas::takeDirtyRect()
{
    CRect r = dirty;
    dirty = CRect();
    return r;
}

void PixelCanvas::copyTo(uint8_t* rgba, CCoord destWidth, CCoord destHeight, int32_t strideBytes) const
{
    if (!rgba || strideBytes < destWidth * 4)
        return;
    CCoord w = std::min(destWidth, canvasWidth);
    CCoord h = std::min(destHeight, canvasHeight);
    if (w <= 0 || h <= 0)
        return;
    for (CCoord y = 0; y < h; ++y)
        std::memcpy(rgba + static_cast<size_t>(y) * strideBytes,
                    &pixels[static_cast<size_t>(y) * canvasWidth * 4], static_cast<size_t>(w) * 4);
}

}  // namespace VSTGUI
