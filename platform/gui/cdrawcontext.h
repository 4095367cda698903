#pragma once

// Drawing onto the frame's PixelCanvas. Coordinates are window pixels plus the
// drawing offset; everything is cut to the clip rectangle (and to the area the frame
// is repainting). Lines are one pixel wide, drawn in the frame colour with its alpha
// ignored; fills ignore alpha too; text is anti-aliased in the font colour.
// At a scale other than 1 the canvas has scale x as many pixels each way: every
// rectangle is mapped edge by edge (scaledRect), lines are drawn between the mapped
// points with a pen of round(scale) pixels, and text is rasterised at the font's
// height x scale, so it stays sharp instead of being enlarged.

#include <cstdint>

#include "platform/gui/gui_types.h"

namespace VSTGUI {

class PixelCanvas;
class CFrame;

class CDrawContext {
public:
    explicit CDrawContext(PixelCanvas* canvas, CFrame* frame = nullptr);
    ~CDrawContext() = default;
    CDrawContext(const CDrawContext&) = delete;
    CDrawContext& operator=(const CDrawContext&) = delete;

    PixelCanvas* getCanvas() { return canvas; }
    CFrame* getFrame() { return frame; }

    void setFrameColor(const CColor& color) { frameColor = color; }
    CColor getFrameColor() const { return frameColor; }
    void setFontColor(const CColor& color) { fontColor = color; }
    CColor getFontColor() const { return fontColor; }
    void setFillColor(const CColor& color) { fillColor = color; }
    CColor getFillColor() const { return fillColor; }

    // Standard font number 0..7 (out of range: font 0); size 0 = the font's own pixel
    // height, else the pixel height; face bits kBoldFace... (font 0 is always bold).
    void setFont(CFont fontID, CCoord size = 0, int32_t face = kNormalFace);
    CFont getFont() const { return font; }
    CCoord getFontSize() const { return fontSize; }
    int32_t getFontFace() const { return fontFace; }
    // Advance width of the text in the current font, pixels.
    CCoord getStringWidth(const char* text);

    // Pen: moveTo sets the pen; lineTo draws from the pen to the point, the start
    // pixel included and the end pixel excluded (so a polyline sets each pixel once),
    // and leaves the pen at the point.
    void moveTo(const CPoint& point);
    void lineTo(const CPoint& point);
    CPoint getPenPos() const { return pen; }
    // Fills the rectangle (right and bottom edges excluded) in the fill colour.
    void fillRect(const CRect& rect);
    // Outlines the pixels of the rectangle (its outermost rows and columns inside it)
    // in the frame colour.
    void drawRect(const CRect& rect);
    // Draws text in the rectangle, centred vertically, aligned horizontally; opaque
    // fills the rectangle with the fill colour first. Cut to the rectangle.
    void drawString(const char* text, const CRect& rect, bool opaque = false,
                    CHoriTxtAlign align = kCenterText);

    // Clip rectangle in window pixels (not moved by the offset).
    void setClipRect(const CRect& clip);
    CRect& getClipRect(CRect& clip) const;
    void resetClipRect();

    // Drawing offset added to every coordinate given to the drawing operations.
    void setOffset(const CPoint& offset) { drawOffset = offset; }
    const CPoint& getOffset() const { return drawOffset; }

    // The area being repainted; the frame sets it around each redraw. Drawing never
    // leaves it, whatever the clip rectangle says.
    void setUpdateRect(const CRect& update);
    const CRect& getUpdateRect() const { return updateRect; }

    // Effective clip in canvas (device) pixels: clip rectangle, update rectangle and
    // canvas together.
    CRect effectiveClip() const;

    // Canvas pixels per window pixel (1, 1.5 or 2) and the window's size in window
    // pixels; the frame sets both with its canvas.
    void setScale(double newScale, const CRect& windowBounds);
    double getScale() const { return scale; }
    // A rectangle in window pixels (moved by the drawing offset) as canvas pixels.
    CRect toCanvas(const CRect& rect) const;

private:
    void plot(CCoord x, CCoord y, const CColor& color, const CRect& clip);
    void fillCanvasRect(CRect r, const CColor& color);

    PixelCanvas* canvas;
    CFrame* frame;
    CColor frameColor = kBlackCColor;
    CColor fontColor = kBlackCColor;
    CColor fillColor = kWhiteCColor;
    CFont font = kSystemFont;
    CCoord fontSize = 0;
    int32_t fontFace = kNormalFace;
    CPoint pen;
    CPoint drawOffset;
    CRect clipRect;
    CRect updateRect;
    CRect window;  // the frame in window pixels
    double scale = 1.0;
    CCoord penWidth = 1;  // canvas pixels
};

// Pixel height of a standard font (font numbers out of range: that of font 0).
CCoord standardFontHeight(int32_t fontID);
// Advance width of a text in a standard font (size 0: the font's height), pixels.
CCoord stringWidth(CFont fontID, CCoord size, int32_t face, const char* text);

}  // namespace VSTGUI
