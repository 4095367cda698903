/*
 * Draws lines, fills, outlines and text into a PixelCanvas, turning window coordinates into canvas
 * pixels on the way. The drawing operations add the drawing offset, scale the result, cut it to
 * effectiveClip and report the area they touched with addDirty, so a presenter can tell what
 * changed. Clip and update rectangles stay stored in window pixels and are scaled when
 * effectiveClip combines them. The colours, font, pen, offset and clip are state that persists
 * between calls, so a caller sets them before it draws.
 */
#include "platform/gui/cdrawcontext.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "platform/gui/font_rasterizer.h"
#include "platform/gui/pixel_canvas.h"

namespace VSTGUI {

namespace {

constexpr CCoord kStandardFontHeights[kNumStandardFonts] = {12, 18, 14, 12, 11, 10, 9, 13};

// The symbol font is tested first, so it ignores the bold bit; the system font is bold whatever
// the face bits say.
EmbeddedFace faceFor(CFont font, int32_t face)
{
    if (font == kSymbolFont)
        return kFaceSymbol;
    if (font == kSystemFont || (face & kBoldFace))
        return kFaceBold;
    return kFaceRegular;
}

}  // namespace

CCoord standardFontHeight(int32_t fontID)
{
    if (fontID < 0 || fontID >= kNumStandardFonts)
        fontID = kSystemFont;
    return kStandardFontHeights[fontID];
}

// Measures at the unscaled height, so the result is in window pixels and layout does not depend on
// the display scale. drawString measures again at the scaled height for its own alignment.
CCoord stringWidth(CFont fontID, CCoord size, int32_t face, const char* text)
{
    if (fontID < 0 || fontID >= kNumStandardFonts)
        fontID = kSystemFont;
    CCoord height = size > 0 ? size : standardFontHeight(fontID);
    return static_cast<CCoord>(std::lround(textWidth(faceFor(fontID, face), height, text)));
}

CDrawContext::CDrawContext(PixelCanvas* canvas, CFrame* frame) : canvas(canvas), frame(frame)
{
    if (canvas) {
        window = canvas->bounds();
        clipRect = window;
        updateRect = window;
    }
    // Replaces the initial font size of 0 with the real height of the system font, which text
    // drawing needs.
    setFont(kSystemFont);
}

// Resets the clip and update rectangles to the whole new window, so a clip set earlier is lost.
void CDrawContext::setScale(double newScale, const CRect& windowBounds)
{
    scale = newScale > 0.0 ? newScale : 1.0;
    // Halves round away from zero: scale 1.5 gives a pen of 2 canvas pixels, as scale 2 does. The
    // minimum of 1 keeps lines visible at small scales.
    penWidth = std::max<CCoord>(1, static_cast<CCoord>(std::lround(scale)));
    window = windowBounds;
    clipRect = window;
    updateRect = window;
}

// The offset is in window pixels, so it has to be added before scaling: at scale 2, left 5 with
// offset 3 becomes 16, not 13.
CRect CDrawContext::toCanvas(const CRect& rect) const
{
    CRect r = rect;
    r.offset(drawOffset.h, drawOffset.v);
    return scaledRect(r, scale);
}

void CDrawContext::setFont(CFont fontID, CCoord size, int32_t face)
{
    if (fontID < 0 || fontID >= kNumStandardFonts)
        fontID = kSystemFont;
    font = fontID;
    fontSize = size > 0 ? size : standardFontHeight(fontID);
    fontFace = face;
}

CCoord CDrawContext::getStringWidth(const char* text)
{
    return stringWidth(font, fontSize, fontFace, text);
}

void CDrawContext::setClipRect(const CRect& clip)
{
    clipRect = clip;
}

CRect& CDrawContext::getClipRect(CRect& clip) const
{
    clip = clipRect;
    return clip;
}

void CDrawContext::resetClipRect()
{
    // Without a canvas the clip becomes empty.
    clipRect = canvas ? window : CRect();
}

void CDrawContext::setUpdateRect(const CRect& update)
{
    updateRect = update;
}

// Starts from the canvas bounds, which are already in canvas pixels; the other two rectangles are
// scaled first. The pixel loops rely on this result to stay inside the canvas.
CRect CDrawContext::effectiveClip() const
{
    if (!canvas)
        return CRect();
    CRect r = canvas->bounds();
    r.bound(scaledRect(clipRect, scale));
    r.bound(scaledRect(updateRect, scale));
    return r;
}

void CDrawContext::plot(CCoord x, CCoord y, const CColor& color, const CRect& clip)
{
    if (penWidth == 1) {
        if (clip.pointInside(CPoint(x, y)))
            canvas->setPixel(x, y, color);
        return;
    }
    // A wider pen is a square growing right and down from the point, not centred on it. Cutting
    // the square once saves a test for each pixel.
    CRect dot(x, y, x + penWidth, y + penWidth);
    dot.bound(clip);
    for (CCoord py = dot.top; py < dot.bottom; ++py)
        for (CCoord px = dot.left; px < dot.right; ++px)
            canvas->setPixel(px, py, color);
}

void CDrawContext::fillCanvasRect(CRect r, const CColor& color)
{
    r.bound(effectiveClip());
    for (CCoord y = r.top; y < r.bottom; ++y)
        for (CCoord x = r.left; x < r.right; ++x)
            canvas->setPixel(x, y, color);
    canvas->addDirty(r);
}

void CDrawContext::moveTo(const CPoint& point)
{
    pen = point;
}

// The pen moves before the early returns, so a polyline continues from the right point even when a
// segment is clipped away or there is no canvas.
void CDrawContext::lineTo(const CPoint& point)
{
    CPoint from = pen;
    pen = point;
    if (!canvas || from == point)
        return;
    CRect clip = effectiveClip();
    if (clip.isEmpty())
        return;
    // Bresenham from the start pixel up to the pixel before the end point.
    CCoord x0 = scaledCoord(from.h + drawOffset.h, scale), y0 = scaledCoord(from.v + drawOffset.v, scale);
    CCoord x1 = scaledCoord(point.h + drawOffset.h, scale), y1 = scaledCoord(point.v + drawOffset.v, scale);
    // dy is kept negative, so one error term serves both axes. From (0, 0) to (3, 1) at scale 1:
    // dx = 3, dy = -1, err = 2, and the loop plots (0, 0), (1, 0) and (2, 1), then stops at (3, 1)
    // without drawing it.
    CCoord dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
    CCoord sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    CCoord err = dx + dy;
    // Taken before the loop because the loop moves x0 and y0. The pen width is added since each
    // dot extends right and down.
    CRect touched(std::min(x0, x1), std::min(y0, y1), std::max(x0, x1) + penWidth, std::max(y0, y1) + penWidth);
    while (x0 != x1 || y0 != y1) {
        plot(x0, y0, frameColor, clip);
        CCoord e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x0 += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y0 += sy;
        }
    }
    touched.bound(clip);
    canvas->addDirty(touched);
}

void CDrawContext::fillRect(const CRect& rect)
{
    if (!canvas)
        return;
    fillCanvasRect(toCanvas(rect), fillColor);
}

// Draws four strips one window pixel thick through fillRect, which applies offset, scale and clip.
// For (0, 0, 10, 5) they are rows 0 and 4 and columns 0 and 9. fillRect reads fillColor, so the
// frame colour is lent to it and the caller's fill colour put back at the end.
void CDrawContext::drawRect(const CRect& rect)
{
    if (rect.isEmpty())
        return;
    CCoord r = rect.right - 1, b = rect.bottom - 1;
    CColor keep = fillColor;
    fillColor = frameColor;
    fillRect(CRect(rect.left, rect.top, rect.right, rect.top + 1));
    fillRect(CRect(rect.left, b, rect.right, rect.bottom));
    fillRect(CRect(rect.left, rect.top, rect.left + 1, rect.bottom));
    fillRect(CRect(r, rect.top, rect.right, rect.bottom));
    fillColor = keep;
}

void CDrawContext::drawString(const char* text, const CRect& rect, bool opaque, CHoriTxtAlign align)
{
    if (!canvas)
        return;
    // Filled before the check for empty text, so drawing an empty string still clears the old
    // contents.
    if (opaque)
        fillRect(rect);
    if (!text || !*text)
        return;
    EmbeddedFace face = faceFor(font, fontFace);
    // The glyphs are rasterised at the canvas's pixel height, not enlarged.
    const int32_t pixelHeight = scale == 1.0 ? fontSize : static_cast<int32_t>(std::lround(fontSize * scale));
    FontMetrics metrics = fontMetrics(face, pixelHeight);
    float width = textWidth(face, pixelHeight, text);
    CRect box = toCanvas(rect);
    float penX = static_cast<float>(box.left);
    // Text wider than the box gets a start left of it and is cut at both sides. With box left 10,
    // box width 100 and text width 60, the start is 30.
    if (align == kCenterText)
        penX += (box.width() - width) * 0.5f;
    else if (align == kRightText)
        penX = box.right - width;
    float lineHeight = metrics.ascent + metrics.descent;
    // Centres the line height, then goes down by the ascent. For a box 20 high, ascent 9 and
    // descent 3, the baseline is 4 + 9 = 13 below the top.
    CCoord baseline = box.top + static_cast<CCoord>(std::lround((box.height() - lineHeight) * 0.5f + metrics.ascent));
    CRect clip = effectiveClip();
    clip.bound(box);
    if (clip.isEmpty())
        return;
    float startX = penX;
    const char* p = text;
    while (*p) {
        uint32_t c = nextCodepoint(p);
        // Looks one character ahead through a copy of the pointer, so p still stands at the next
        // character. The advance depends on the pair; 0 stands for the end of the text.
        const char* q = p;
        uint32_t next = *q ? nextCodepoint(q) : 0;
        const GlyphImage& glyph = glyphImage(face, pixelHeight, c, penX);
        // penX stays fractional across the string, so rounding errors do not add up; the whole
        // part alone places the glyph image.
        CCoord gx = static_cast<CCoord>(std::floor(penX)) + glyph.xOffset;
        CCoord gy = baseline + glyph.yOffset;
        for (int32_t y = 0; y < glyph.height; ++y) {
            CCoord cy = gy + y;
            if (cy < clip.top || cy >= clip.bottom)
                continue;
            for (int32_t x = 0; x < glyph.width; ++x) {
                CCoord cx = gx + x;
                if (cx < clip.left || cx >= clip.right)
                    continue;
                canvas->blendPixel(cx, cy, fontColor, glyph.coverage[static_cast<size_t>(y) * glyph.width + x]);
            }
        }
        penX += glyphAdvance(face, pixelHeight, c, next);
    }
    // The line is penWidth thick and starts penWidth below the baseline: at scale 1 it is the
    // single row baseline + 1.
    if (fontFace & kUnderlineFace) {
        for (CCoord uy = baseline + penWidth; uy < baseline + 2 * penWidth; ++uy)
            if (uy >= clip.top && uy < clip.bottom)
                for (CCoord x = std::max(clip.left, static_cast<CCoord>(startX));
                     x < std::min<CCoord>(clip.right, static_cast<CCoord>(penX)); ++x)
                    canvas->setPixel(x, uy, fontColor);
    }
    canvas->addDirty(clip);
}

}  // namespace VSTGUI
