#include "platform/gui/cbitmap.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/gui/cdrawcontext.h"
#include "platform/gui/pixel_canvas.h"
#if defined(_WIN32)
#include <windows.h>

#include "platform/module_handle.h"
#else
#include "resources/bitmap_resources.h"
#endif
#include "resources/bitmap_compression.h"
#include "resources/bitmap_numbers.h"

namespace VSTGUI {

namespace {

// Largest side accepted when decoding, pixels: far above any editor bitmap, small
// enough that width x height x 4 cannot overflow.
constexpr int32_t kMaxBitmapSide = 16384;

constexpr size_t kFileHeaderSize = 14;
constexpr uint32_t kBiRgb = 0;
constexpr uint32_t kBiBitfields = 3;

uint32_t readU32(const unsigned char* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}
uint16_t readU16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

#if defined(_WIN32)
// Resource numbers are 16-bit (MAKEINTRESOURCE); anything larger would be taken for a
// pointer to a resource name.
constexpr int32_t kLargestResourceNumber = 0xFFFF;

// The bytes of BITMAP resource `number` of the module that holds the toolkit: the plug-in
// DLL through tmModuleHandle, or the program itself while the handle is null (a test
// program that links the toolkit statically). The resource is a DIB that starts at its
// BITMAPINFOHEADER (the resource compiler drops the file header); it lives in the mapped
// image, so there is nothing to free. Null, size 0, when the module has no such bitmap.
const unsigned char* findBitmapResource(int32_t number, size_t& size)
{
    size = 0;
    if (number <= 0 || number > kLargestResourceNumber)
        return nullptr;
    HMODULE module = static_cast<HMODULE>(tmModuleHandle);
    // A bitmap at 100 % is a BITMAP resource, one of the larger scales compressed RCDATA.
    HRSRC info = FindResourceA(module, MAKEINTRESOURCEA(number), MAKEINTRESOURCEA(2) /* RT_BITMAP */);
    if (!info)
        info = FindResourceA(module, MAKEINTRESOURCEA(number), MAKEINTRESOURCEA(10) /* RT_RCDATA */);
    if (!info)
        return nullptr;
    HGLOBAL loaded = LoadResource(module, info);
    const void* bytes = loaded ? LockResource(loaded) : nullptr;
    const DWORD length = SizeofResource(module, info);
    if (!bytes || length == 0)
        return nullptr;
    size = length;
    return static_cast<const unsigned char*>(bytes);
}
#endif

}  // namespace

bool CBitmap::decode(const unsigned char* data, size_t size, CCoord& width, CCoord& height,
                     std::vector<uint8_t>& rgba, bool& alpha)
{
    if (!data || size < 40)
        return false;
    size_t infoOffset = 0;
    size_t pixelOffset = 0;
    bool haveFileHeader = data[0] == 'B' && data[1] == 'M';
    if (haveFileHeader) {
        if (size < kFileHeaderSize + 40)
            return false;
        infoOffset = kFileHeaderSize;
        pixelOffset = readU32(data + 10);
    }
    const unsigned char* info = data + infoOffset;
    uint32_t infoSize = readU32(info);
    if (infoSize < 40 || infoSize > size - infoOffset)
        return false;
    int32_t w = static_cast<int32_t>(readU32(info + 4));
    int32_t h = static_cast<int32_t>(readU32(info + 8));
    uint16_t planes = readU16(info + 12);
    uint16_t bits = readU16(info + 14);
    uint32_t compression = readU32(info + 16);
    uint32_t colorsUsed = readU32(info + 32);
    if (planes != 1 || (bits != 24 && bits != 32))
        return false;
    if (!(compression == kBiRgb || (compression == kBiBitfields && bits == 32)))
        return false;
    bool topDown = h < 0;
    if (h == INT32_MIN)
        return false;
    h = topDown ? -h : h;
    if (w <= 0 || h <= 0 || w > kMaxBitmapSide || h > kMaxBitmapSide)
        return false;

    // Channel masks of a 32-bit bitfield bitmap: must be the usual B, G, R(, A) bytes.
    if (compression == kBiBitfields) {
        size_t maskAt = infoOffset + 40;
        if (maskAt + 12 > size)
            return false;
        if (readU32(data + maskAt) != 0x00ff0000u || readU32(data + maskAt + 4) != 0x0000ff00u ||
            readU32(data + maskAt + 8) != 0x000000ffu)
            return false;
    }
    if (!haveFileHeader) {
        // A bare DIB: the pixels follow the header, the bitfield masks (when they are
        // not part of a longer header) and any colour table.
        pixelOffset = infoSize;
        if (compression == kBiBitfields && infoSize == 40)
            pixelOffset += 12;
        pixelOffset += static_cast<size_t>(colorsUsed) * 4;
    }
    size_t bytesPerPixel = bits / 8;
    size_t rowBytes = (static_cast<size_t>(w) * bytesPerPixel + 3) & ~static_cast<size_t>(3);
    if (pixelOffset > size || rowBytes * static_cast<size_t>(h) > size - pixelOffset)
        return false;

    std::vector<uint8_t> out(static_cast<size_t>(w) * h * 4);
    bool anyAlpha = false;
    for (int32_t row = 0; row < h; ++row) {
        int32_t y = topDown ? row : h - 1 - row;
        const unsigned char* src = data + pixelOffset + rowBytes * row;
        uint8_t* dst = &out[static_cast<size_t>(y) * w * 4];
        for (int32_t x = 0; x < w; ++x, src += bytesPerPixel, dst += 4) {
            dst[0] = src[2];
            dst[1] = src[1];
            dst[2] = src[0];
            dst[3] = bits == 32 ? src[3] : 255;
            if (bits == 32 && src[3] != 0)
                anyAlpha = true;
        }
    }
    // A 32-bit bitmap whose alpha is zero everywhere was written without alpha: opaque.
    if (bits == 32 && !anyAlpha)
        for (size_t i = 3; i < out.size(); i += 4)
            out[i] = 255;
    width = w;
    height = h;
    rgba.swap(out);
    alpha = bits == 32 && anyAlpha;
    return true;
}

namespace {

// Decodes the program's bitmap resource `number`; false when there is none.
bool decodeResource(int32_t number, CCoord& width, CCoord& height, std::vector<uint8_t>& rgba, bool& alpha)
{
#if defined(_WIN32)
    // Windows: the module's numbered resource (from the resource script that
    // resources/CMakeLists.txt writes). The embedded copy is not referenced, so it stays
    // out of the DLL.
    size_t size = 0;
    const unsigned char* bytes = findBitmapResource(number, size);
#else
    const EmbeddedBitmap* embedded = findEmbeddedBitmap(number);
    const unsigned char* bytes = embedded ? embedded->data : nullptr;
    const size_t size = embedded ? embedded->size : 0;
#endif
    if (!bytes)
        return false;
    if (!isCompressedBitmap(bytes, size))
        return CBitmap::decode(bytes, size, width, height, rgba, alpha);
    std::vector<unsigned char> file;
    return expandBitmap(bytes, size, file) && CBitmap::decode(file.data(), file.size(), width, height, rgba, alpha);
}

}  // namespace

CBitmap::CBitmap(int32_t resourceNumber) : resourceID(resourceNumber)
{
    decodeResource(resourceNumber, bitmapWidth, bitmapHeight, pixels, alphaChannel);
}

const CBitmap::ScaledPixels& CBitmap::scaledPixels(double scale)
{
    const int32_t percent = static_cast<int32_t>(std::lround(scale * 100.0));
    if (scaled.percent != percent) {
        scaled = ScaledPixels();
        scaled.percent = percent;
        const int32_t number = resourceID > 0 ? scaledBitmapNumber(resourceID, percent) : 0;
        scaled.found = number > 0 && decodeResource(number, scaled.width, scaled.height, scaled.rgba, scaled.alpha);
    }
    return scaled;
}

bool CBitmap::hasScaledDrawing(double scale)
{
    return scale == 1.0 || scaledPixels(scale).found;
}

CBitmap::CBitmap(const unsigned char* data, size_t size)
{
    decode(data, size, bitmapWidth, bitmapHeight, pixels, alphaChannel);
}

CBitmap::CBitmap(CCoord width, CCoord height)
{
    if (width > 0 && height > 0 && width <= kMaxBitmapSide && height <= kMaxBitmapSide) {
        bitmapWidth = width;
        bitmapHeight = height;
        pixels.assign(static_cast<size_t>(width) * height * 4, 0);
        alphaChannel = true;
    }
}

CColor CBitmap::getPixel(CCoord x, CCoord y) const
{
    if (x < 0 || y < 0 || x >= bitmapWidth || y >= bitmapHeight)
        return CColor{0, 0, 0, 0};
    const uint8_t* p = &pixels[(static_cast<size_t>(y) * bitmapWidth + x) * 4];
    return CColor{p[0], p[1], p[2], p[3]};
}

void CBitmap::draw(CDrawContext* context, const CRect& dest, const CPoint& offset)
{
    if (!context || !context->getCanvas() || !isLoaded())
        return;
    PixelCanvas& canvas = *context->getCanvas();
    const double scale = context->getScale();
    if (scale != 1.0) {
        drawScaled(context, canvas, dest, offset, scale);
        return;
    }
    const CPoint& drawOffset = context->getOffset();
    CRect target = dest;
    target.offset(drawOffset.h, drawOffset.v);
    // Source origin in canvas coordinates: bitmap pixel (sx, sy) lands at
    // (target.left + sx - offset.h, target.top + sy - offset.v).
    CCoord originX = target.left - offset.h;
    CCoord originY = target.top - offset.v;
    CRect area = target;
    area.bound(CRect(originX, originY, originX + bitmapWidth, originY + bitmapHeight));
    area.bound(context->effectiveClip());
    if (area.isEmpty())
        return;
    for (CCoord y = area.top; y < area.bottom; ++y) {
        const uint8_t* src = &pixels[(static_cast<size_t>(y - originY) * bitmapWidth + (area.left - originX)) * 4];
        for (CCoord x = area.left; x < area.right; ++x, src += 4) {
            CColor c{src[0], src[1], src[2], 255};
            if (alphaChannel)
                canvas.blendPixel(x, y, c, src[3]);
            else
                canvas.setPixel(x, y, c);
        }
    }
    canvas.addDirty(area);
}

void CBitmap::drawScaled(CDrawContext* context, PixelCanvas& canvas, const CRect& dest, const CPoint& offset,
                         double scale)
{
    const ScaledPixels& own = scaledPixels(scale);
    const CRect target = context->toCanvas(dest);
    // Bitmap pixel `offset` lands at the target's top-left corner: the whole bitmap lies
    // at window point dest - offset, mapped as one point, so the parts of a bitmap drawn
    // into neighbouring rectangles (a meter's lit and unlit parts) still meet.
    const CPoint& drawOffset = context->getOffset();
    const CCoord originX = scaledCoord(dest.left + drawOffset.h - offset.h, scale);
    const CCoord originY = scaledCoord(dest.top + drawOffset.v - offset.v, scale);
    const CCoord width = own.found ? own.width : scaledExtent(bitmapWidth, scale);
    const CCoord height = own.found ? own.height : scaledExtent(bitmapHeight, scale);
    CRect area = target;
    area.bound(CRect(originX, originY, originX + width, originY + height));
    area.bound(context->effectiveClip());
    if (area.isEmpty())
        return;
    const bool blend = own.found ? own.alpha : alphaChannel;
    for (CCoord y = area.top; y < area.bottom; ++y) {
        for (CCoord x = area.left; x < area.right; ++x) {
            const uint8_t* src;
            if (own.found) {
                src = &own.rgba[(static_cast<size_t>(y - originY) * own.width + (x - originX)) * 4];
            } else {
                // No drawing at this scale: the nearest pixel of the bitmap.
                const CCoord sx = std::min(bitmapWidth - 1, unscaledCoord(x - originX, scale));
                const CCoord sy = std::min(bitmapHeight - 1, unscaledCoord(y - originY, scale));
                src = &pixels[(static_cast<size_t>(sy) * bitmapWidth + sx) * 4];
            }
            CColor c{src[0], src[1], src[2], 255};
            if (blend)
                canvas.blendPixel(x, y, c, src[3]);
            else
                canvas.setPixel(x, y, c);
        }
    }
    canvas.addDirty(area);
}

}  // namespace VSTGUI
