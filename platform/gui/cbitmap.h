#pragma once

// A bitmap decoded once into RGBA pixels. Sources: a bitmap resource number of the
// program (looked up in the embedded resources), or the bytes of a Windows BMP file
// or of a bare DIB (starting at its BITMAPINFOHEADER), 24 or 32 bits per pixel,
// uncompressed, rows bottom-up or top-down. Anything that cannot be decoded gives a
// 0 x 0 bitmap, which draws nothing.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/gui/creference_counter.h"
#include "platform/gui/gui_types.h"

namespace VSTGUI {

class CDrawContext;
class PixelCanvas;

class CBitmap : public CReferenceCounter {
public:
    // Bitmap resource number (e.g. 2000 for the window background).
    explicit CBitmap(int32_t resourceNumber);
    // BMP file or bare DIB bytes.
    CBitmap(const unsigned char* data, size_t size);
    // Blank bitmap of the given size, transparent black.
    CBitmap(CCoord width, CCoord height);
    ~CBitmap() override = default;

    CCoord getWidth() const { return bitmapWidth; }
    CCoord getHeight() const { return bitmapHeight; }
    int32_t getResourceID() const { return resourceID; }
    bool isLoaded() const { return bitmapWidth > 0 && bitmapHeight > 0; }
    // True when the pixels carry an alpha channel that is blended when drawing
    // (a 32-bit source whose alpha is not zero everywhere).
    bool hasAlpha() const { return alphaChannel; }

    // RGBA pixels, rows top down.
    const uint8_t* getPixels() const { return pixels.data(); }
    uint8_t* getPixels() { return pixels.data(); }
    CColor getPixel(CCoord x, CCoord y) const;

    // Draws the part of the bitmap that starts at offset (bitmap pixels) into dest
    // (window pixels, moved by the context's drawing offset), cut to both sizes and to
    // the context's clip. 24-bit pixels are copied; 32-bit pixels are blended.
    // At a context scale other than 1 a resource bitmap draws its own drawing at that
    // scale (resource scaledBitmapNumber(number, percent), drawn for it, decoded on the
    // first such draw); a bitmap without one is enlarged pixel by pixel.
    void draw(CDrawContext* context, const CRect& dest, const CPoint& offset = CPoint(0, 0));
    // Whether the program holds this bitmap drawn at the scale (1: always).
    bool hasScaledDrawing(double scale);

    // Decodes BMP or DIB bytes into RGBA; false (and nothing changed) if they are not
    // an uncompressed 24/32-bit bitmap or are truncated.
    static bool decode(const unsigned char* data, size_t size, CCoord& width, CCoord& height,
                       std::vector<uint8_t>& rgba, bool& alpha);

private:
    struct ScaledPixels {
        int32_t percent = 0;  // 0: not looked up yet
        bool found = false;
        CCoord width = 0;
        CCoord height = 0;
        bool alpha = false;
        std::vector<uint8_t> rgba;
    };
    const ScaledPixels& scaledPixels(double scale);
    void drawScaled(CDrawContext* context, PixelCanvas& canvas, const CRect& dest, const CPoint& offset,
                    double scale);

    int32_t resourceID = 0;
    ScaledPixels scaled;
    CCoord bitmapWidth = 0;
    CCoord bitmapHeight = 0;
    bool alphaChannel = false;
    std::vector<uint8_t> pixels;
};

}  // namespace VSTGUI
