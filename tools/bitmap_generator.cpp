// tm-bitmap-generator: draws every bitmap of the editor skin and writes them as Windows BMP
// files (resources/bitmap_<number>.bmp). The output is a pure function of this source and of
// the two Liberation Sans font files: no clock, no unseeded randomness, so running it again
// gives the same bytes and the committed files can be checked against it.
//
// Usage: tm-bitmap-generator OUTPUT_DIR [PREVIEW_DIR]
//   OUTPUT_DIR   receives bitmap_<number>.bmp for every resource number of
//                resources/bitmap_numbers.h (the generator stops if it would draw another set),
//                and bitmap_<number>_<percent>.tmz, the same drawn at each larger scale of
//                kScaledBitmapPercents (150 %, 200 %) for the editor's larger window sizes,
//                BMP files compressed (resources/bitmap_compression.h: 52 MB would be 3)
//   PREVIEW_DIR  (optional) receives a PNG of every bitmap and window_preview.png, the whole
//                window with every control at its default frame, for judging the look.
//
// Coordinates are window pixels of the editor at 100 % (the layout's unit); shapes are drawn
// from signed distances (pixel centres at +0.5) so edges are anti-aliased without
// supersampling. At a larger scale every drawing is made again on scale x as many pixels each
// way: shapes are evaluated at each of those pixels' centres, text is rasterised at the larger
// size, a one-pixel line covers the pixels of its window pixel, so each scale is drawn sharp
// rather than enlarged. At 100 % the operations reduce exactly to the plain ones. Colours are
// 0..255 per channel, held as double until the final rounding.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "editor/editor_layout.h"
#include "parameters/parameter_table.h"
#include "resources/bitmap_compression.h"
#include "resources/bitmap_numbers.h"

#define STB_TRUETYPE_IMPLEMENTATION
#include "stb_truetype.h"
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include "stb_image_write.h"

#ifndef TM_FONT_DIR
#define TM_FONT_DIR "/usr/share/fonts/truetype/liberation"
#endif

namespace {

const double kPi = 3.14159265358979323846;

// ---------------------------------------------------------------------------------------------
// Colours and images

struct Colour {
    double r, g, b;
};

Colour mix(Colour a, Colour b, double t)
{
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

Colour scaled(Colour c, double k) { return {c.r * k, c.g * k, c.b * k}; }
Colour offset(Colour c, double d) { return {c.r + d, c.g + d, c.b + d}; }

double clamp01(double v) { return v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v); }

double smoothstep(double e0, double e1, double x)
{
    const double t = clamp01((x - e0) / (e1 - e0));
    return t * t * (3.0 - 2.0 * t);
}

// Coverage of a pixel whose centre lies at signed distance d (negative inside) from an edge.
double coverage(double d) { return clamp01(0.5 - d); }

// The scale the bitmaps are being drawn at (1, 1.5 or 2); main sets it before each set.
double drawingScale = 1.0;

// The drawing's pixel of window coordinate v: edges map to round(v x scale), as the editor's
// toolkit maps them (platform/gui scaledCoord), so a bitmap cut from the background at a
// control's place matches what the editor draws there.
int deviceCoord(int v) { return drawingScale == 1.0 ? v : int(std::floor(v * drawingScale + 0.5)); }
// Pixels of a window extent at the scale, rounded up.
int deviceExtent(int n) { return drawingScale == 1.0 ? n : int(std::ceil(n * drawingScale - 1e-9)); }

struct Rect {
    int left, top, right, bottom;
    int width() const { return right - left; }
    int height() const { return bottom - top; }
    double centreX() const { return 0.5 * (left + right); }
    double centreY() const { return 0.5 * (top + bottom); }
};

// An image of w x h window pixels, held as dw x dh pixels of the drawing scale s.
struct Image {
    int w = 0;
    int h = 0;
    double s = 1.0;
    int dw = 0;
    int dh = 0;
    std::vector<Colour> px;  // dw x dh

    Image() = default;
    Image(int width, int height, Colour fill)
        : w(width), h(height), s(drawingScale), dw(deviceExtent(width)), dh(deviceExtent(height)),
          px(size_t(dw) * size_t(dh), fill)
    {
    }

    // A pixel of the drawing (not a window pixel).
    Colour& at(int x, int y) { return px[size_t(y) * size_t(dw) + size_t(x)]; }
    const Colour& at(int x, int y) const { return px[size_t(y) * size_t(dw) + size_t(x)]; }

    // Paints colour c over pixel (x, y) of the drawing with opacity a (0..1); outside the
    // image does nothing.
    void blendDevice(int x, int y, Colour c, double a)
    {
        if (x < 0 || y < 0 || x >= dw || y >= dh || a <= 0.0)
            return;
        Colour& p = at(x, y);
        p = mix(p, c, a > 1.0 ? 1.0 : a);
    }

    // Paints colour c over window pixel (x, y) with opacity a: over the drawing's pixels it
    // covers, each in proportion to the part it covers.
    void blend(int x, int y, Colour c, double a)
    {
        if (s == 1.0) {
            blendDevice(x, y, c, a);
            return;
        }
        const double x0 = x * s, x1 = (x + 1) * s, y0 = y * s, y1 = (y + 1) * s;
        for (int py = int(std::floor(y0)); py < int(std::ceil(y1)); ++py) {
            const double cy = std::min(double(py + 1), y1) - std::max(double(py), y0);
            for (int pxl = int(std::floor(x0)); pxl < int(std::ceil(x1)); ++pxl) {
                const double cx = std::min(double(pxl + 1), x1) - std::max(double(pxl), x0);
                blendDevice(pxl, py, c, a * cx * cy);
            }
        }
    }

    // Sets every pixel of the drawing inside window rectangle r from f(x, y, X, Y): x, y the
    // window coordinates of the pixel's top-left corner, X, Y the pixel of the drawing.
    template <class F>
    void paint(Rect r, F f)
    {
        const int X0 = std::max(0, deviceCoord(r.left)), X1 = std::min(dw, deviceCoord(r.right));
        const int Y0 = std::max(0, deviceCoord(r.top)), Y1 = std::min(dh, deviceCoord(r.bottom));
        for (int Y = Y0; Y < Y1; ++Y)
            for (int X = X0; X < X1; ++X)
                at(X, Y) = f(X / s, Y / s, X, Y);
    }
    template <class F>
    void paint(F f)
    {
        for (int Y = 0; Y < dh; ++Y)
            for (int X = 0; X < dw; ++X)
                at(X, Y) = f(X / s, Y / s, X, Y);
    }

    // The part of cw x ch window pixels at (x0, y0).
    Image crop(int x0, int y0, int cw, int ch) const
    {
        Image out(cw, ch, {0, 0, 0});
        const int X0 = deviceCoord(x0), Y0 = deviceCoord(y0);
        for (int y = 0; y < out.dh; ++y)
            for (int x = 0; x < out.dw; ++x)
                if (X0 + x >= 0 && Y0 + y >= 0 && X0 + x < dw && Y0 + y < dh)
                    out.at(x, y) = at(X0 + x, Y0 + y);
        return out;
    }

    // Copies src with its top-left corner at window pixel (x0, y0).
    void paste(const Image& src, int x0, int y0)
    {
        const int X0 = deviceCoord(x0), Y0 = deviceCoord(y0);
        for (int y = 0; y < src.dh; ++y)
            for (int x = 0; x < src.dw; ++x)
                if (X0 + x >= 0 && Y0 + y >= 0 && X0 + x < dw && Y0 + y < dh)
                    at(X0 + x, Y0 + y) = src.at(x, y);
    }
};

// A single-channel coverage mask, used for soft shadows and glows.
struct Mask {
    int w, h;
    std::vector<double> v;
    Mask(int width, int height) : w(width), h(height), v(size_t(width) * size_t(height), 0.0) {}
    double& at(int x, int y) { return v[size_t(y) * size_t(w) + size_t(x)]; }
    double at(int x, int y) const { return v[size_t(y) * size_t(w) + size_t(x)]; }
};

// Three passes of a box blur of the given radius approximate a Gaussian.
void blur(Mask& m, int radius)
{
    if (radius <= 0)
        return;
    std::vector<double> tmp(m.v.size());
    for (int pass = 0; pass < 3; ++pass) {
        for (int y = 0; y < m.h; ++y)
            for (int x = 0; x < m.w; ++x) {
                double s = 0.0;
                for (int k = -radius; k <= radius; ++k) {
                    const int xx = std::clamp(x + k, 0, m.w - 1);
                    s += m.at(xx, y);
                }
                tmp[size_t(y) * size_t(m.w) + size_t(x)] = s / (2 * radius + 1);
            }
        for (int y = 0; y < m.h; ++y)
            for (int x = 0; x < m.w; ++x) {
                double s = 0.0;
                for (int k = -radius; k <= radius; ++k) {
                    const int yy = std::clamp(y + k, 0, m.h - 1);
                    s += tmp[size_t(yy) * size_t(m.w) + size_t(x)];
                }
                m.at(x, y) = s / (2 * radius + 1);
            }
    }
}

using Distance = std::function<double(double, double)>;

// Fills the shape given by a signed distance function, within the pixel box [x0, x1) x [y0, y1).
// The box and the distance are in window pixels; the coverage is that of each pixel of the
// drawing (the distance in its pixels is s times as large).
void fillShape(Image& img, int x0, int y0, int x1, int y1, const Distance& d,
               const std::function<Colour(double, double)>& colour, double opacity = 1.0)
{
    const double s = img.s;
    const int X0 = int(std::floor(x0 * s)), X1 = int(std::ceil(x1 * s));
    const int Y0 = int(std::floor(y0 * s)), Y1 = int(std::ceil(y1 * s));
    for (int y = std::max(0, Y0); y < std::min(img.dh, Y1); ++y)
        for (int x = std::max(0, X0); x < std::min(img.dw, X1); ++x) {
            const double px = (x + 0.5) / s;
            const double py = (y + 0.5) / s;
            const double a = coverage(d(px, py) * s) * opacity;
            if (a > 0.0)
                img.blendDevice(x, y, colour(px, py), a);
        }
}

void fillShape(Image& img, int x0, int y0, int x1, int y1, const Distance& d, Colour c, double opacity = 1.0)
{
    fillShape(img, x0, y0, x1, y1, d, [c](double, double) { return c; }, opacity);
}

// Paints a blurred copy of a shape (shadow or glow) in colour c at the given strength.
// The radius is in window pixels (the blur's in the drawing's pixels is s times it, rounded).
void softShape(Image& img, int x0, int y0, int x1, int y1, const Distance& d, Colour c, double strength,
               int radius)
{
    const double s = img.s;
    const int r = s == 1.0 ? radius : int(std::lround(radius * s));
    const int pad = 3 * r + 1;
    const int X0 = int(std::floor(x0 * s)), X1 = int(std::ceil(x1 * s));
    const int Y0 = int(std::floor(y0 * s)), Y1 = int(std::ceil(y1 * s));
    Mask m(X1 - X0 + 2 * pad, Y1 - Y0 + 2 * pad);
    for (int y = 0; y < m.h; ++y)
        for (int x = 0; x < m.w; ++x)
            m.at(x, y) = coverage(d((X0 - pad + x + 0.5) / s, (Y0 - pad + y + 0.5) / s) * s);
    blur(m, r);
    for (int y = 0; y < m.h; ++y)
        for (int x = 0; x < m.w; ++x)
            img.blendDevice(X0 - pad + x, Y0 - pad + y, c, m.at(x, y) * strength);
}

void fillRect(Image& img, Rect r, Colour c)
{
    img.paint(r, [c](double, double, int, int) { return c; });
}

// ---------------------------------------------------------------------------------------------
// Signed distance functions

double circleDistance(double px, double py, double cx, double cy, double radius)
{
    return std::hypot(px - cx, py - cy) - radius;
}

double roundedRectDistance(double px, double py, double x0, double y0, double x1, double y1, double radius)
{
    const double cx = 0.5 * (x0 + x1);
    const double cy = 0.5 * (y0 + y1);
    const double hx = 0.5 * (x1 - x0) - radius;
    const double hy = 0.5 * (y1 - y0) - radius;
    const double qx = std::fabs(px - cx) - hx;
    const double qy = std::fabs(py - cy) - hy;
    const double outside = std::hypot(std::max(qx, 0.0), std::max(qy, 0.0));
    return outside + std::min(std::max(qx, qy), 0.0) - radius;
}

double segmentDistance(double px, double py, double ax, double ay, double bx, double by, double halfWidth)
{
    const double dx = bx - ax;
    const double dy = by - ay;
    const double len2 = dx * dx + dy * dy;
    const double t = len2 > 0.0 ? clamp01(((px - ax) * dx + (py - ay) * dy) / len2) : 0.0;
    return std::hypot(px - (ax + t * dx), py - (ay + t * dy)) - halfWidth;
}

// Knob angle convention: degrees, 0 = straight up, positive clockwise.
double pointAngle(double px, double py, double cx, double cy)
{
    return std::atan2(px - cx, -(py - cy)) * 180.0 / kPi;
}

void anglePoint(double cx, double cy, double radius, double degrees, double& x, double& y)
{
    const double a = degrees * kPi / 180.0;
    x = cx + radius * std::sin(a);
    y = cy - radius * std::cos(a);
}

// A ring arc of centre radius r and half width hw from angle a0 to a1 (a0 <= a1), round caps.
double arcDistance(double px, double py, double cx, double cy, double r, double hw, double a0, double a1)
{
    const double theta = pointAngle(px, py, cx, cy);
    if (theta >= a0 && theta <= a1)
        return std::fabs(std::hypot(px - cx, py - cy) - r) - hw;
    double ex0, ey0, ex1, ey1;
    anglePoint(cx, cy, r, a0, ex0, ey0);
    anglePoint(cx, cy, r, a1, ex1, ey1);
    return std::min(std::hypot(px - ex0, py - ey0), std::hypot(px - ex1, py - ey1)) - hw;
}

// ---------------------------------------------------------------------------------------------
// Deterministic noise (integer hash, fixed seeds)

uint32_t hash3(uint32_t x, uint32_t y, uint32_t seed)
{
    uint32_t h = x * 0x8da6b343u ^ y * 0xd8163841u ^ seed * 0xcb1ab31fu;
    h ^= h >> 16;
    h *= 0x7feb352du;
    h ^= h >> 15;
    h *= 0x846ca68bu;
    h ^= h >> 16;
    return h;
}

// Uniform in [-1, 1).
double noise(int x, int y, uint32_t seed)
{
    return double(hash3(uint32_t(x), uint32_t(y), seed) >> 8) / double(1u << 23) - 1.0;
}

// Value noise along x with the given period, one independent line per row: long horizontal
// streaks, the look of brushed metal.
double streak(int x, int y, int period, uint32_t seed)
{
    const int i = x / period;
    const double f = double(x % period) / period;
    const double s = f * f * (3.0 - 2.0 * f);
    return noise(i, y, seed) * (1.0 - s) + noise(i + 1, y, seed) * s;
}

double brushed(int x, int y)
{
    return 0.55 * streak(x, y, 37, 11) + 0.30 * streak(x, y, 9, 23) + 0.15 * noise(x, y, 5);
}

// ---------------------------------------------------------------------------------------------
// Text (stb_truetype)

struct Font {
    std::vector<unsigned char> data;
    stbtt_fontinfo info{};

    bool load(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        if (!in)
            return false;
        data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        return !data.empty() && stbtt_InitFont(&info, data.data(), stbtt_GetFontOffsetForIndex(data.data(), 0)) != 0;
    }
};

enum class Align { left, centre, right };

double textWidth(const Font& font, double pixels, const std::string& text, double tracking = 0.0)
{
    const float scale = stbtt_ScaleForPixelHeight(&font.info, float(pixels));
    double width = 0.0;
    for (size_t i = 0; i < text.size(); ++i) {
        int advance = 0, bearing = 0;
        stbtt_GetCodepointHMetrics(&font.info, text[i], &advance, &bearing);
        width += advance * scale;
        if (i + 1 < text.size())
            width += stbtt_GetCodepointKernAdvance(&font.info, text[i], text[i + 1]) * scale + tracking;
    }
    return width;
}

// Draws ASCII text with its baseline at row `baseline`; x is the left edge, centre or right
// edge according to align. Glyphs are placed at sub-pixel positions.
// Sizes and positions are in window pixels; the glyphs are rasterised at the drawing's scale.
void drawText(Image& img, const Font& font, double pixels, double x, int baseline, const std::string& text,
              Colour colour, Align align = Align::left, double tracking = 0.0, double opacity = 1.0)
{
    pixels *= img.s;
    x *= img.s;
    tracking *= img.s;
    baseline = deviceCoord(baseline);
    const float scale = stbtt_ScaleForPixelHeight(&font.info, float(pixels));
    const double width = textWidth(font, pixels, text, tracking);
    double pen = align == Align::left ? x : (align == Align::centre ? x - 0.5 * width : x - width);
    std::vector<unsigned char> glyph;
    for (size_t i = 0; i < text.size(); ++i) {
        const int cp = static_cast<unsigned char>(text[i]);
        const int ix = int(std::floor(pen));
        const float shift = float(pen - ix);
        int x0, y0, x1, y1;
        stbtt_GetCodepointBitmapBoxSubpixel(&font.info, cp, scale, scale, shift, 0.0f, &x0, &y0, &x1, &y1);
        const int gw = x1 - x0;
        const int gh = y1 - y0;
        if (gw > 0 && gh > 0) {
            glyph.assign(size_t(gw) * size_t(gh), 0);
            stbtt_MakeCodepointBitmapSubpixel(&font.info, glyph.data(), gw, gh, gw, scale, scale, shift, 0.0f, cp);
            for (int gy = 0; gy < gh; ++gy)
                for (int gx = 0; gx < gw; ++gx)
                    img.blendDevice(ix + x0 + gx, baseline + y0 + gy, colour,
                              opacity * glyph[size_t(gy) * size_t(gw) + size_t(gx)] / 255.0);
        }
        int advance = 0, bearing = 0;
        stbtt_GetCodepointHMetrics(&font.info, cp, &advance, &bearing);
        pen += advance * scale;
        if (i + 1 < text.size())
            pen += stbtt_GetCodepointKernAdvance(&font.info, cp, text[i + 1]) * scale + tracking;
    }
}

// ---------------------------------------------------------------------------------------------
// The window layout: the control rectangles of the editor's own table
// (editor/editor_layout.cpp, linked into this tool), found by control type and bound
// parameter, so the skin is drawn exactly where the editor places its views. A control the
// table does not hold exactly once stops the generator.

constexpr int32_t kAnyParameter = -2;

Rect layoutRect(int32_t type, int32_t parameter)
{
    const parmDef* found = nullptr;
    int matches = 0;
    for (const parmDef* r = editorLayout; r->text; ++r) {
        // A display names the parameter it shows in auxValue.
        const int32_t bound = r->type == kTypeParamDisplay ? r->auxValue : r->paramIndex;
        if (r->type == type && (parameter == kAnyParameter || bound == parameter)) {
            found = r;
            ++matches;
        }
    }
    if (matches != 1) {
        std::fprintf(stderr, "tm-bitmap-generator: the editor layout holds %d controls of type %d for parameter %d, not one\n",
                     matches, int(type), int(parameter));
        std::exit(1);
    }
    return {found->left, found->top, found->right, found->bottom};
}

const Rect kWindow{0, 0, kEditorWidth, kEditorHeight};
const Rect kVocalRangeMenu = layoutRect(kTypeVocalRangePopup, kVocalRange);
const Rect kBypassButton = layoutRect(kTypeReleaseOnOffButton, kBypass);
const Rect kThroatLengthKnob = layoutRect(kTypeAnimKnob, kThroatLength);
const Rect kThroatLengthDisplay = layoutRect(kTypeParamDisplay, kThroatLength);
const Rect kThroatWidthKnob = layoutRect(kTypeAnimKnob, kThroatWidth);
const Rect kThroatWidthDisplay = layoutRect(kTypeParamDisplay, kThroatWidth);
const Rect kShiftPitchKnob = layoutRect(kTypeAnimKnob, kShiftPitch);
const Rect kShiftPitchDisplay = layoutRect(kTypeParamDisplay, kShiftPitch);
const Rect kMutationKnob = layoutRect(kTypeAnimKnob, kMutation);
const Rect kMutationDisplay = layoutRect(kTypeParamDisplay, kMutation);
const Rect kMutantMixKnob = layoutRect(kTypeAnimKnob, kMutantMix);
const Rect kMutantMixDisplay = layoutRect(kTypeParamDisplay, kMutantMix);
const Rect kAlienizeButton = layoutRect(kTypeReleaseOnOffButton, kAlienize);
const Rect kDialectKnob = layoutRect(kTypeAnimKnob, kDialect);  // Note Length's knob shares it
const Rect kDialectDisplay = layoutRect(kTypeParamDisplay, kDialect);
const Rect kVolumeSlider = layoutRect(kTypeVerticalSlider, kVolume);
const Rect kVolumeDisplay = layoutRect(kTypeParamDisplay, kVolume);
const Rect kLevelMeter = layoutRect(kTypeVuMeter, kAnyParameter);
const Rect kScope = layoutRect(kTypeStrobeScope, kAnyParameter);
const Rect kTempoSyncButton = layoutRect(kTypeReleaseOnOffButton, kTempoSync);
const Rect kClockLamp = layoutRect(kTypePlainView, kAnyParameter);

// Bitmap sizes.
const int kKnobSize = 50;
const int kKnobFrames = 128;
const int kButtonSize = 22;
// The pop-up bitmap is one pixel wider than the menu's 105-pixel rectangle.
const int kPopupWidth = 106;
const int kPopupHeight = 19;
const int kSliderHandleHeight = 43;
const int kMeterLeds = 14;

// Knob pointer sweep, degrees from straight up.
const double kKnobMinAngle = -135.0;
const double kKnobMaxAngle = 135.0;

// The volume slider spans -12..+12 dB; the meter spans -24..0 dB.
const double kVolumeRangeDb = 12.0;
const double kMeterRangeDb = 24.0;

// Palette.
const Colour kPanelTop{44, 50, 61};
const Colour kPanelBottom{33, 38, 47};
const Colour kCaption{196, 205, 220};
const Colour kCaptionDim{128, 140, 158};
const Colour kEngrave{10, 12, 16};
const Colour kHighlight{255, 255, 255};
const Colour kShadow{0, 0, 0};
const Colour kInsetFill{11, 14, 19};

// Group tints of the knobs.
const Colour kTractTint{70, 200, 235};   // Shift Pitch, Throat Length, Throat Width, Vocal Range
const Colour kMutantTint{255, 168, 64};  // Mutation, Mutant Mix
const Colour kAlienTint{190, 120, 255};  // Dialect / Note Length

// Scope trace colours of the graph view (input blue, output red), used by the legend.
const Colour kInputTrace{80, 80, 255};
const Colour kOutputTrace{255, 0, 0};

struct Fonts {
    Font regular;
    Font bold;
};

// ---------------------------------------------------------------------------------------------
// Shared pieces

// A sunken one-pixel frame just outside a control's rectangle: dark above and left, light
// below and right, so the control reads as set into the panel.
void sunkenFrame(Image& img, Rect r)
{
    for (int x = r.left - 1; x <= r.right; ++x) {
        img.blend(x, r.top - 1, kShadow, 0.55);
        img.blend(x, r.bottom, kHighlight, 0.16);
    }
    for (int y = r.top; y < r.bottom; ++y) {
        img.blend(r.left - 1, y, kShadow, 0.45);
        img.blend(r.right, y, kHighlight, 0.12);
    }
    // A second, softer ring for depth.
    for (int x = r.left - 2; x <= r.right + 1; ++x) {
        img.blend(x, r.top - 2, kShadow, 0.18);
        img.blend(x, r.bottom + 1, kHighlight, 0.05);
    }
    for (int y = r.top - 1; y <= r.bottom; ++y) {
        img.blend(r.left - 2, y, kShadow, 0.14);
        img.blend(r.right + 1, y, kHighlight, 0.04);
    }
}

// The opacities of a sunken rim along one pair of edges: the shadow on the outermost and the
// next line of the top (or left) edge, the highlight on the bottom (or right) line.
struct RimOpacity {
    double outerShadow, innerShadow, highlight;
};

// The rim of a sunken glass over the whole image, lit from the top left: the top and
// bottom edges with `rows`, then the left and right edges with `columns`.
void sunkenRim(Image& img, RimOpacity rows, RimOpacity columns)
{
    for (int x = 0; x < img.w; ++x) {
        img.blend(x, 0, kShadow, rows.outerShadow);
        img.blend(x, 1, kShadow, rows.innerShadow);
        img.blend(x, img.h - 1, kHighlight, rows.highlight);
    }
    for (int y = 0; y < img.h; ++y) {
        img.blend(0, y, kShadow, columns.outerShadow);
        img.blend(1, y, kShadow, columns.innerShadow);
        img.blend(img.w - 1, y, kHighlight, columns.highlight);
    }
}

// A dark LCD-like inset of the given size: sunken rim, very dark glass, faint reflection on
// the upper half.
Image displayInset(int w, int h, Colour glass)
{
    Image img(w, h, glass);
    img.paint([=](double, double y, int, int) {
        Colour c = mix(offset(glass, 4.0), offset(glass, -3.0), y / (h - 1));
        if (y < h / 2)
            c = offset(c, 2.0);
        return c;
    });
    sunkenRim(img, {0.7, 0.25, 0.10}, {0.6, 0.2, 0.08});
    return img;
}

// A Phillips-free slotted screw head at (cx, cy).
void screw(Image& img, double cx, double cy, double slotDegrees)
{
    const int x0 = int(cx) - 8, y0 = int(cy) - 8, x1 = int(cx) + 9, y1 = int(cy) + 9;
    softShape(img, x0, y0, x1, y1, [=](double px, double py) { return circleDistance(px, py, cx, cy + 1.0, 5.0); },
              kShadow, 0.6, 1);
    fillShape(img, x0, y0, x1, y1, [=](double px, double py) { return circleDistance(px, py, cx, cy, 5.0); },
              [=](double, double py) { return mix(Colour{150, 156, 166}, Colour{70, 75, 84}, clamp01((py - cy + 5.0) / 10.0)); });
    double ax, ay, bx, by;
    anglePoint(cx, cy, 3.6, slotDegrees, ax, ay);
    anglePoint(cx, cy, 3.6, slotDegrees + 180.0, bx, by);
    fillShape(img, x0, y0, x1, y1, [=](double px, double py) { return segmentDistance(px, py, ax, ay, bx, by, 0.8); },
              Colour{28, 30, 35});
}

// ---------------------------------------------------------------------------------------------
// Background (kBitmapBackground)

// Raised plate with rounded corners, a soft drop shadow and bevelled edges.
void plate(Image& img, Rect r, double tintStrength, Colour tint)
{
    const double radius = 6.0;
    const auto shape = [=](double px, double py) {
        return roundedRectDistance(px, py, r.left, r.top, r.right, r.bottom, radius);
    };
    softShape(img, r.left, r.top + 2, r.right, r.bottom + 2,
              [=](double px, double py) { return roundedRectDistance(px, py, r.left, r.top + 2, r.right, r.bottom + 2, radius); },
              kShadow, 0.55, 2);
    fillShape(img, r.left, r.top, r.right, r.bottom, shape, [&](double px, double py) {
        const double t = (py - r.top) / r.height();
        Colour c = mix(Colour{52, 59, 71}, Colour{41, 47, 57}, t);
        c = mix(c, tint, tintStrength * (1.0 - t));
        return offset(c, 3.2 * brushed(int(px), int(py) + 1000));
    });
    // Bevel lit from the upper left: the edge's outward normal (from the distance field's
    // gradient) decides between highlight and shade.
    fillShape(img, r.left, r.top, r.right, r.bottom,
              [=](double px, double py) { return std::fabs(shape(px, py) + 0.5) - 0.5; },
              [=](double px, double py) {
                  const double e = 0.5;
                  const double nx = shape(px + e, py) - shape(px - e, py);
                  const double ny = shape(px, py + e) - shape(px, py - e);
                  const double len = std::hypot(nx, ny) + 1e-12;
                  const double towardsLight = -(0.45 * nx + 0.89 * ny) / len;
                  return mix(Colour{16, 18, 23}, Colour{120, 132, 150}, smoothstep(-0.35, 0.35, towardsLight));
              }, 0.55);
}

// Tick marks and labels of the volume scale beside the slider. The handle of a vertical
// slider moves over the track's height less its own; its centre row marks the value.
void volumeScale(Image& img, const Fonts& fonts)
{
    const int travel = kVolumeSlider.height() - kSliderHandleHeight;
    const auto rowFor = [&](double db) {
        const double value = (db + kVolumeRangeDb) / (2.0 * kVolumeRangeDb);
        return kVolumeSlider.top + int(std::lround((1.0 - value) * travel)) + kSliderHandleHeight / 2;
    };
    for (int db = -12; db <= 12; db += 3) {
        const int y = rowFor(db);
        const bool major = db % 6 == 0;
        const int len = major ? 5 : 3;
        for (int k = 0; k < len; ++k) {
            img.blend(kVolumeSlider.left - 3 - k, y, kCaption, major ? 0.85 : 0.5);
            img.blend(kVolumeSlider.left - 3 - k, y + 1, kEngrave, 0.6);
            img.blend(kVolumeSlider.right + 2 + k, y, kCaption, major ? 0.85 : 0.5);
            img.blend(kVolumeSlider.right + 2 + k, y + 1, kEngrave, 0.6);
        }
        if (!major)
            continue;
        std::string label = db == 12 ? "+12 dB" : db == 6 ? "+6" : db == 0 ? "0" : db == -6 ? "-6" : "-12 dB";
        const double right = kVolumeSlider.left - 10;
        drawText(img, fonts.regular, 10.0, right, y + 4, label, kEngrave, Align::right, 0.0, 0.8);
        drawText(img, fonts.regular, 10.0, right, y + 3, label, db == 0 ? kCaption : kCaptionDim, Align::right);
    }
}

// The meter spans -24 dB (bottom edge) to 0 dB (top edge), linear in decibels.
void meterScale(Image& img, const Fonts& fonts)
{
    for (int db = 0; db >= -24; db -= 3) {
        const int y = std::min(kLevelMeter.bottom - 1,
                               kLevelMeter.top + int(std::lround(-db / kMeterRangeDb * kLevelMeter.height())));
        const bool major = db % 6 == 0;
        const int len = major ? 5 : 3;
        for (int k = 0; k < len; ++k) {
            img.blend(kLevelMeter.right + 3 + k, y, kCaption, major ? 0.85 : 0.5);
            img.blend(kLevelMeter.right + 3 + k, y + 1, kEngrave, 0.6);
        }
        if (!major)
            continue;
        const std::string label = db == 0 ? "0 dB" : db == -24 ? "-24 dB" : std::to_string(db);
        const double left = kLevelMeter.right + 11;
        drawText(img, fonts.regular, 10.0, left, y + 4, label, kEngrave, Align::left, 0.0, 0.8);
        drawText(img, fonts.regular, 10.0, left, y + 3, label, db == 0 ? Colour{255, 110, 90} : kCaptionDim, Align::left);
    }
}

// An engraved caption: light letters with a dark shadow one row below.
void caption(Image& img, const Fonts& fonts, const std::string& text, double x, int baseline,
             Align align = Align::centre, Colour colour = kCaption, double pixels = 10.5, double tracking = 0.9)
{
    drawText(img, fonts.bold, pixels, x, baseline + 1, text, kEngrave, align, tracking, 0.9);
    drawText(img, fonts.bold, pixels, x, baseline, text, colour, align, tracking);
}

void smallLabel(Image& img, const Fonts& fonts, const std::string& text, double x, int baseline, Align align)
{
    drawText(img, fonts.regular, 9.0, x, baseline + 1, text, kEngrave, align, 0.0, 0.8);
    drawText(img, fonts.regular, 9.0, x, baseline, text, kCaptionDim, align);
}

// Minimum and maximum labels under the two ends of a knob's arc.
void knobRange(Image& img, const Fonts& fonts, Rect knob, const std::string& low, const std::string& high)
{
    smallLabel(img, fonts, low, knob.left + 9.0, knob.bottom + 8, Align::centre);
    smallLabel(img, fonts, high, knob.right - 9.0, knob.bottom + 8, Align::centre);
}

// A thin coloured accent line at the top of a group, the tint of its knobs.
void accent(Image& img, int x0, int x1, int y, Colour tint)
{
    for (int x = x0; x < x1; ++x) {
        const double fade = std::min(1.0, std::min(x - x0, x1 - 1 - x) / 12.0);
        img.blend(x, y, tint, 0.75 * fade);
        img.blend(x, y + 1, tint, 0.22 * fade);
    }
}

// An unlit lamp socket: what shows where the lamp bitmap is hidden.
void lampSocket(Image& img, Rect r)
{
    const double cx = r.centreX(), cy = r.centreY();
    fillShape(img, r.left - 2, r.top - 2, r.right + 2, r.bottom + 2,
              [=](double px, double py) { return circleDistance(px, py, cx, cy, 7.6); },
              [=](double, double py) { return mix(Colour{12, 14, 18}, Colour{70, 78, 90}, clamp01((py - cy + 7.6) / 15.2)); });
    fillShape(img, r.left, r.top, r.right, r.bottom, [=](double px, double py) { return circleDistance(px, py, cx, cy, 5.8); },
              [=](double px, double py) {
                  const double d = std::hypot(px - cx + 1.5, py - cy + 1.5) / 7.0;
                  return mix(Colour{40, 62, 48}, Colour{14, 24, 18}, clamp01(d));
              });
    fillShape(img, r.left, r.top, r.right, r.bottom,
              [=](double px, double py) { return circleDistance(px, py, cx - 2.0, cy - 2.2, 1.3); }, kHighlight, 0.25);
}

// A little emblem of three formant peaks beside the title.
void formantEmblem(Image& img, double x0, double y0, double w, double h)
{
    const double peaks[3][3] = {{0.22, 0.85, 0.09}, {0.5, 0.6, 0.08}, {0.76, 0.4, 0.07}};
    const auto curve = [&](double t) {
        double v = 0.0;
        for (const auto& p : peaks) {
            const double u = (t - p[0]) / p[2];
            v += p[1] / (1.0 + u * u);
        }
        return std::min(v, 1.0);
    };
    const int steps = 240;
    double prevX = x0, prevY = y0 + h * (1.0 - curve(0.0));
    for (int i = 1; i <= steps; ++i) {
        const double t = double(i) / steps;
        const double x = x0 + t * w;
        const double y = y0 + h * (1.0 - curve(t));
        const double ax = prevX, ay = prevY;
        softShape(img, int(std::min(ax, x)) - 1, int(std::min(ay, y)) - 1, int(std::max(ax, x)) + 2,
                  int(std::max(ay, y)) + 2, [=](double px, double py) { return segmentDistance(px, py, ax, ay, x, y, 0.9); },
                  kTractTint, 0.05, 2);
        prevX = x;
        prevY = y;
    }
    prevX = x0;
    prevY = y0 + h * (1.0 - curve(0.0));
    for (int i = 1; i <= steps; ++i) {
        const double t = double(i) / steps;
        const double x = x0 + t * w;
        const double y = y0 + h * (1.0 - curve(t));
        const double ax = prevX, ay = prevY;
        // Each short segment is painted over the pixels it touches; the union of the segment
        // distances is approximated by taking the strongest coverage per pixel.
        const double s = img.s;
        const int yFrom = int(std::floor((int(std::min(ay, y)) - 2) * s));
        const int yTo = int(std::ceil((int(std::max(ay, y)) + 3) * s)) - 1;
        const int xFrom = int(std::floor((int(std::min(ax, x)) - 2) * s));
        const int xTo = int(std::ceil((int(std::max(ax, x)) + 3) * s)) - 1;
        for (int yy = yFrom; yy <= yTo; ++yy)
            for (int xx = xFrom; xx <= xTo; ++xx) {
                const double d = segmentDistance((xx + 0.5) / s, (yy + 0.5) / s, ax, ay, x, y, 0.75) * s;
                if (d < 0.5 && xx >= 0 && yy >= 0 && xx < img.dw && yy < img.dh) {
                    const double a = coverage(d);
                    Colour& p = img.at(xx, yy);
                    const Colour target = mix(kTractTint, Colour{190, 240, 255}, 0.35);
                    // Only raise towards the line colour, so overlapping segments do not stack.
                    const double have = clamp01((p.g - 40.0) / (target.g - 40.0));
                    if (a > have)
                        p = mix(p, target, (a - have) / (1.0 - have + 1e-9));
                }
            }
        prevX = x;
        prevY = y;
    }
    // Baseline.
    for (int x = int(x0); x < int(x0 + w); ++x)
        img.blend(x, int(y0 + h) + 1, kCaptionDim, 0.35);
}

Image makeBackground(const Fonts& fonts)
{
    Image img(kWindow.width(), kWindow.height(), kPanelTop);
    img.paint([&](double, double y, int X, int Y) {
        const Colour base = mix(kPanelTop, kPanelBottom, y / (img.h - 1));
        return offset(base, 3.0 * brushed(X, Y));
    });

    // Header band with the title.
    const Rect header{0, 0, 558, 56};
    img.paint(header, [&](double, double y, int X, int Y) {
        return offset(mix(Colour{27, 31, 39}, Colour{21, 24, 31}, y / header.height()), 2.5 * brushed(X, Y + 2000));
    });
    for (int x = 0; x < img.w; ++x) {
        img.blend(x, header.bottom, kShadow, 0.75);
        img.blend(x, header.bottom + 1, kHighlight, 0.09);
        img.blend(x, 0, kHighlight, 0.10);
    }
    const double titleX = 34.0;
    const int titleBaseline = 37;
    const double tractWidth = textWidth(fonts.bold, 31.0, "Tract", -0.3);
    drawText(img, fonts.bold, 31.0, titleX, titleBaseline + 1, "Tract", kShadow, Align::left, -0.3, 0.8);
    drawText(img, fonts.bold, 31.0, titleX, titleBaseline, "Tract", Colour{232, 237, 245}, Align::left, -0.3);
    drawText(img, fonts.bold, 31.0, titleX + tractWidth - 0.3, titleBaseline + 1, "Morph", kShadow, Align::left, -0.3, 0.8);
    drawText(img, fonts.bold, 31.0, titleX + tractWidth - 0.3, titleBaseline, "Morph", kTractTint, Align::left, -0.3);
    const double titleWidth = tractWidth + textWidth(fonts.bold, 31.0, "Morph", -0.3);
    drawText(img, fonts.regular, 10.5, titleX + titleWidth + 14.0, titleBaseline - 1, "VOCAL TRACT VOICE TRANSFORMER",
             kCaptionDim, Align::left, 1.1);
    formantEmblem(img, 438.0, 14.0, 88.0, 26.0);
    screw(img, 14.0, 28.0, 30.0);
    screw(img, 544.0, 28.0, -60.0);

    // Plates: voice shaping (top), output (middle), mutation and alienize (bottom).
    const Rect topPlate{10, 62, 548, 150};
    const Rect middlePlate{10, 154, 548, 404};
    const Rect mutationPlate{10, 408, 290, 515};
    const Rect alienPlate{294, 408, 548, 515};
    plate(img, topPlate, 0.025, kTractTint);
    plate(img, middlePlate, 0.0, kTractTint);
    plate(img, mutationPlate, 0.03, kMutantTint);
    plate(img, alienPlate, 0.03, kAlienTint);
    accent(img, topPlate.left + 8, topPlate.right - 8, topPlate.top + 2, kTractTint);
    accent(img, mutationPlate.left + 8, mutationPlate.right - 8, mutationPlate.top + 2, kMutantTint);
    accent(img, alienPlate.left + 8, alienPlate.right - 8, alienPlate.top + 2, kAlienTint);

    // Control wells.
    for (const Rect& r : {kVocalRangeMenu, kBypassButton, kThroatLengthDisplay, kThroatWidthDisplay, kShiftPitchDisplay,
                          kMutationDisplay, kMutantMixDisplay, kAlienizeButton, kDialectDisplay, kVolumeSlider,
                          kVolumeDisplay, kLevelMeter, kScope, kTempoSyncButton})
        sunkenFrame(img, r);

    // Top row: Vocal Range and the three tract knobs.
    const int knobCaptionRow = kShiftPitchKnob.top - 7;
    caption(img, fonts, "VOCAL RANGE", kVocalRangeMenu.centreX(), kVocalRangeMenu.top - 6);
    caption(img, fonts, "SHIFT PITCH", kShiftPitchKnob.centreX(), knobCaptionRow);
    caption(img, fonts, "THROAT LENGTH", kThroatLengthKnob.centreX(), knobCaptionRow);
    caption(img, fonts, "THROAT WIDTH", kThroatWidthKnob.centreX(), knobCaptionRow);
    knobRange(img, fonts, kShiftPitchKnob, "-24", "+24");
    knobRange(img, fonts, kThroatLengthKnob, "0.5", "2.0");
    knobRange(img, fonts, kThroatWidthKnob, "0.5", "2.0");
    smallLabel(img, fonts, "semitones", kShiftPitchDisplay.centreX(), kShiftPitchDisplay.top - 4, Align::centre);

    // Middle: Volume, scope, Bypass and level meter.
    const int middleCaptionRow = kVolumeDisplay.top - 6;
    caption(img, fonts, "VOLUME", kVolumeDisplay.centreX(), middleCaptionRow);
    caption(img, fonts, "BYPASS", kBypassButton.centreX(), middleCaptionRow);
    caption(img, fonts, "INPUT / OUTPUT", kScope.centreX(), kScope.top - 7);
    volumeScale(img, fonts);
    meterScale(img, fonts);
    caption(img, fonts, "LEVEL", kLevelMeter.centreX(), kLevelMeter.bottom + 15);
    // Scope legend: the trace colours.
    {
        const int row = kScope.bottom + 14;
        const double inputWidth = textWidth(fonts.regular, 10.0, "input");
        const double outputWidth = textWidth(fonts.regular, 10.0, "output");
        const double total = 10.0 + 4.0 + inputWidth + 18.0 + 10.0 + 4.0 + outputWidth;
        double x = kScope.centreX() - 0.5 * total;
        fillRect(img, {int(x), row - 7, int(x) + 10, row - 4}, kInputTrace);
        drawText(img, fonts.regular, 10.0, x + 14.0, row + 1, "input", kEngrave, Align::left, 0.0, 0.8);
        drawText(img, fonts.regular, 10.0, x + 14.0, row, "input", kCaptionDim);
        x += 14.0 + inputWidth + 18.0;
        fillRect(img, {int(x), row - 7, int(x) + 10, row - 4}, kOutputTrace);
        drawText(img, fonts.regular, 10.0, x + 14.0, row + 1, "output", kEngrave, Align::left, 0.0, 0.8);
        drawText(img, fonts.regular, 10.0, x + 14.0, row, "output", kCaptionDim);
    }

    // Bottom left: Mutation and Mutant Mix.
    const int bottomCaptionRow = kMutationKnob.top - 8;
    caption(img, fonts, "MUTATION", kMutationKnob.centreX(), bottomCaptionRow);
    caption(img, fonts, "MUTANT MIX", kMutantMixKnob.centreX(), bottomCaptionRow);
    knobRange(img, fonts, kMutationKnob, "0", "24");
    knobRange(img, fonts, kMutantMixKnob, "dry", "wet");

    // Bottom right: Alienize, Tempo Sync with its clock lamp, Dialect / Note Length.
    // The two buttons sit 49 px apart: "TEMPO SYNC" takes two lines to leave room for "ALIENIZE".
    const int buttonCaptionRow = kAlienizeButton.bottom + 13;
    caption(img, fonts, "ALIENIZE", kAlienizeButton.centreX(), buttonCaptionRow, Align::centre, kCaption, 9.5, 0.5);
    caption(img, fonts, "TEMPO", kTempoSyncButton.centreX(), buttonCaptionRow, Align::centre, kCaption, 9.5, 0.5);
    caption(img, fonts, "SYNC", kTempoSyncButton.centreX(), buttonCaptionRow + 10, Align::centre, kCaption, 9.5, 0.5);
    smallLabel(img, fonts, "receiving", kClockLamp.left - 5.0, kClockLamp.top + 7, Align::right);
    smallLabel(img, fonts, "clock", kClockLamp.left - 5.0, kClockLamp.top + 16, Align::right);
    caption(img, fonts, "DIALECT / NOTE LENGTH", 0.5 * (kDialectKnob.left + kDialectDisplay.right), bottomCaptionRow,
            Align::centre, kCaption, 10.5, 0.3);
    lampSocket(img, kClockLamp);

    return img;
}

// ---------------------------------------------------------------------------------------------
// Knob strips (kBitmapKnobDialect ... kBitmapKnobThroatWidth)

// One frame: the background under the knob, the arc track, the value arc in the group tint,
// the knob body and its pointer at `angle` degrees.
Image knobFrame(const Image& under, Colour tint, bool bipolar, double angle)
{
    Image img = under;
    const double c = kKnobSize * 0.5;
    const double arcRadius = 21.6;
    const double arcHalfWidth = 1.7;
    const int n = kKnobSize;

    // Arc track, slightly sunken.
    fillShape(img, 0, 0, n, n,
              [=](double px, double py) { return arcDistance(px, py, c, c, arcRadius, arcHalfWidth + 0.6, kKnobMinAngle, kKnobMaxAngle); },
              Colour{9, 11, 14}, 0.85);
    const double a0 = bipolar ? std::min(0.0, angle) : kKnobMinAngle;
    const double a1 = bipolar ? std::max(0.0, angle) : angle;
    const auto valueArc = [=](double px, double py) { return arcDistance(px, py, c, c, arcRadius, arcHalfWidth - 0.3, a0, a1); };
    softShape(img, 0, 0, n, n, valueArc, tint, 0.55, 1);
    fillShape(img, 0, 0, n, n, valueArc, [=](double, double) { return mix(tint, kHighlight, 0.15); });

    // Body: soft shadow, outer skirt, chamfer and face.
    const double bodyRadius = 16.2;
    softShape(img, 4, 6, n - 4, n - 2, [=](double px, double py) { return circleDistance(px, py, c, c + 2.0, bodyRadius); },
              kShadow, 0.75, 2);
    fillShape(img, 0, 0, n, n, [=](double px, double py) { return circleDistance(px, py, c, c, bodyRadius); },
              [=](double, double py) { return mix(Colour{96, 104, 117}, Colour{30, 33, 39}, clamp01((py - c + bodyRadius) / (2.0 * bodyRadius))); });
    const double faceRadius = 13.4;
    fillShape(img, 0, 0, n, n, [=](double px, double py) { return circleDistance(px, py, c, c, faceRadius); },
              [=](double px, double py) {
                  // Face: a gentle gradient plus fine concentric machining rings.
                  const double r = std::hypot(px - c, py - c);
                  const double rings = 1.6 * std::sin(r * 2.4);
                  const Colour base = mix(Colour{70, 76, 87}, Colour{44, 48, 56}, clamp01((py - c + faceRadius) / (2.0 * faceRadius)));
                  return offset(base, rings);
              });
    // Rim light on the upper edge of the face, rim shade on the lower.
    fillShape(img, 0, 0, n, n, [=](double px, double py) { return std::fabs(circleDistance(px, py, c, c, faceRadius - 0.4)) - 0.45; },
              [=](double, double py) { return py < c ? Colour{150, 160, 176} : Colour{22, 24, 29}; }, 0.6);
    fillShape(img, 0, 0, n, n, [=](double px, double py) { return std::fabs(circleDistance(px, py, c, c, bodyRadius - 0.4)) - 0.45; },
              [=](double, double py) { return py < c ? Colour{170, 178, 192} : Colour{10, 11, 14}; }, 0.45);

    // Pointer: a bright line from near the centre to the face's edge, and a tinted notch on
    // the skirt.
    double ix, iy, ox, oy;
    anglePoint(c, c, 4.2, angle, ix, iy);
    anglePoint(c, c, 12.0, angle, ox, oy);
    fillShape(img, 0, 0, n, n, [=](double px, double py) { return segmentDistance(px, py, ix, iy + 0.8, ox, oy + 0.8, 1.3); },
              kShadow, 0.45);
    fillShape(img, 0, 0, n, n, [=](double px, double py) { return segmentDistance(px, py, ix, iy, ox, oy, 1.2); },
              Colour{240, 244, 250});
    double sx, sy, tx, ty;
    anglePoint(c, c, 13.9, angle, sx, sy);
    anglePoint(c, c, 15.6, angle, tx, ty);
    fillShape(img, 0, 0, n, n, [=](double px, double py) { return segmentDistance(px, py, sx, sy, tx, ty, 1.1); },
              mix(tint, kHighlight, 0.3));
    return img;
}

double knobAngle(int frame) { return kKnobMinAngle + (kKnobMaxAngle - kKnobMinAngle) * frame / (kKnobFrames - 1); }

Image knobStrip(const Image& background, Rect where, Colour tint, bool bipolar)
{
    const Image under = background.crop(where.left, where.top, kKnobSize, kKnobSize);
    Image strip(kKnobSize, kKnobSize * kKnobFrames, {0, 0, 0});
    for (int f = 0; f < kKnobFrames; ++f)
        strip.paste(knobFrame(under, tint, bipolar, knobAngle(f)), 0, f * kKnobSize);
    return strip;
}

// ---------------------------------------------------------------------------------------------
// Buttons (kBitmapButtonBlue, kBitmapButtonRed)

// One 22 x 22 state of a push button: a dark square well holding a rounded cap, grey when
// off, glowing in `lit` when on.
void buttonState(Image& img, int y0, bool on, Colour lit)
{
    const int n = kButtonSize;
    img.paint(Rect{0, y0, n, y0 + n},
              [=](double, double y, int, int) { return mix(Colour{15, 17, 22}, Colour{24, 27, 33}, (y - y0) / (n - 1)); });
    const auto cap = [=](double px, double py) { return roundedRectDistance(px, py - y0, 2.5, 2.0, n - 2.5, n - 3.0, 3.2); };
    if (on)
        softShape(img, 0, y0, n, y0 + n, cap, lit, 0.7, 1);
    else
        softShape(img, 0, y0, n, y0 + n, [=](double px, double py) { return cap(px, py - 1.5); }, kShadow, 0.8, 1);
    fillShape(img, 0, y0, n, y0 + n, cap, [=](double, double py) {
        const double t = clamp01((py - y0 - 2.0) / (n - 5.0));
        if (on)
            return mix(mix(lit, kHighlight, 0.45), scaled(lit, 0.62), t);
        return mix(Colour{122, 128, 139}, Colour{70, 75, 85}, t);
    });
    // Cap outline and upper highlight.
    fillShape(img, 0, y0, n, y0 + n, [=](double px, double py) { return std::fabs(cap(px, py) + 0.5) - 0.5; },
              [=](double, double py) { return py - y0 < n * 0.45 ? (on ? kHighlight : Colour{185, 192, 204}) : Colour{12, 14, 18}; },
              on ? 0.45 : 0.55);
    // Centre indicator: a short bar, dark when off, bright when on.
    const auto bar = [=](double px, double py) { return roundedRectDistance(px, py - y0, 7.0, 9.0, n - 7.0, 11.5, 1.2); };
    if (on) {
        softShape(img, 0, y0, n, y0 + n, bar, kHighlight, 0.6, 1);
        fillShape(img, 0, y0, n, y0 + n, bar, mix(lit, kHighlight, 0.8));
    } else {
        fillShape(img, 0, y0, n, y0 + n, bar, Colour{46, 50, 58});
        fillShape(img, 0, y0, n, y0 + n, [=](double px, double py) { return bar(px, py - 1.0); }, Colour{150, 156, 168}, 0.12);
    }
    // Well rim.
    for (int i = 0; i < n; ++i) {
        img.blend(i, y0, kShadow, 0.6);
        img.blend(0, y0 + i, kShadow, 0.5);
        img.blend(i, y0 + n - 1, kHighlight, 0.08);
        img.blend(n - 1, y0 + i, kHighlight, 0.06);
    }
}

Image twoStateButton(Colour lit)
{
    Image img(kButtonSize, 2 * kButtonSize, {0, 0, 0});
    buttonState(img, 0, false, lit);
    buttonState(img, kButtonSize, true, lit);
    return img;
}

// ---------------------------------------------------------------------------------------------
// Pop-up background (kBitmapPopup), displays (kBitmapDisplayWide, kBitmapDisplayVolume,
// kBitmapDisplaySmall), scope (kBitmapScope)

Image popupBackground()
{
    Image img = displayInset(kPopupWidth, kPopupHeight, Colour{17, 21, 28});
    // A drop-down arrow at the left, where the menu's centred, space-led entry texts leave room.
    const double cx = 10.5, cy = 9.5;
    const auto arrow = [=](double px, double py) {
        // Downward triangle, half width 3.6 px, height 4.2 px: the largest of the distances to
        // its three edge lines (unit outward normals).
        const double len = std::hypot(4.2, 3.6);
        const double top = (cy - 2.1) - py;
        const double left = ((px - (cx - 3.6)) * -4.2 + (py - (cy - 2.1)) * 3.6) / len;
        const double right = ((px - (cx + 3.6)) * 4.2 + (py - (cy - 2.1)) * 3.6) / len;
        return std::max(top, std::max(left, right));
    };
    fillShape(img, 0, 0, img.w, img.h, arrow, kTractTint);
    for (int y = 3; y < img.h - 3; ++y) {
        img.blend(19, y, kShadow, 0.45);
        img.blend(20, y, kHighlight, 0.07);
    }
    return img;
}

Image scopeBackground()
{
    const int w = kScope.width(), h = kScope.height();
    Image img(w, h, {0, 0, 0});
    // The graph view maps 0 to row round(h / 2) and spreads 1000 samples over columns 0..w.
    const int midRow = int(std::lround(h * 0.5));
    const int midColumn = w / 2;
    img.paint([&](double, double, int X, int Y) {
        const double dx = ((X + 0.5) / img.s - 0.5 * w) / (0.5 * w);
        const double dy = ((Y + 0.5) / img.s - 0.5 * h) / (0.5 * h);
        const double glow = 1.0 - 0.55 * clamp01(dx * dx * 0.7 + dy * dy * 0.9);
        return offset(mix(Colour{6, 8, 12}, Colour{14, 20, 28}, glow), 0.8 * noise(X, Y, 77));
    });
    const Colour grid{34, 46, 60};
    const Colour axis{62, 82, 104};
    const int columnStep = w / 12;  // 27 px: twelve divisions across
    const int rowStep = 20;         // a quarter of full scale
    for (int x = columnStep; x < w; x += columnStep)
        if (x != midColumn)
            for (int y = 0; y < h; y += 2)
                img.blend(x, y, grid, 0.9);
    for (int y = midRow % rowStep; y < h; y += rowStep)
        if (y != midRow)
            for (int x = 0; x < w; x += 2)
                img.blend(x, y, grid, 0.9);
    for (int x = 0; x < w; ++x)
        img.blend(x, midRow, axis, 1.0);
    for (int y = 0; y < h; ++y)
        img.blend(midColumn, y, axis, 1.0);
    // Minor ticks on both axes.
    for (int x = midColumn % (columnStep / 3); x < w; x += columnStep / 3)
        for (int k = -2; k <= 2; ++k)
            img.blend(x, midRow + k, axis, 0.8);
    for (int y = midRow % (rowStep / 4); y < h; y += rowStep / 4)
        for (int k = -2; k <= 2; ++k)
            img.blend(midColumn + k, y, axis, 0.8);
    sunkenRim(img, {0.8, 0.35, 0.07}, {0.8, 0.3, 0.06});
    return img;
}

// ---------------------------------------------------------------------------------------------
// Slider (kBitmapSliderTrack, kBitmapSliderHandle)

Image sliderTrack(const Image& background)
{
    Image img = background.crop(kVolumeSlider.left, kVolumeSlider.top, kVolumeSlider.width(), kVolumeSlider.height());
    const int w = img.w, h = img.h;
    // A dark strip for the handle to ride in, and the slot in its middle.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.blend(x, y, Colour{14, 16, 21}, 0.55);
    const double x0 = 0.5 * w - 2.5, x1 = 0.5 * w + 2.5;
    const double y0 = kSliderHandleHeight * 0.5 - 4.0, y1 = h - kSliderHandleHeight * 0.5 + 4.0;
    fillShape(img, 0, 0, w, h, [=](double px, double py) { return roundedRectDistance(px, py, x0, y0, x1, y1, 2.0); },
              Colour{3, 4, 6});
    fillShape(img, 0, 0, w, h,
              [=](double px, double py) { return std::fabs(roundedRectDistance(px, py, x0 - 1.0, y0 - 1.0, x1 + 1.0, y1 + 1.0, 2.5) + 0.5) - 0.5; },
              [=](double px, double py) { return (px > x1 || py > y1) ? Colour{90, 100, 116} : Colour{0, 0, 0}; }, 0.5);
    // The 0 dB centre detent as a tinted dot beside the slot.
    const int travel = h - kSliderHandleHeight;
    const double centreRow = std::lround(0.5 * travel) + kSliderHandleHeight / 2 + 0.5;
    fillShape(img, 0, 0, w, h, [=](double px, double py) { return circleDistance(px, py, 0.5 * w - 7.0, centreRow, 1.2); },
              kTractTint, 0.8);
    fillShape(img, 0, 0, w, h, [=](double px, double py) { return circleDistance(px, py, 0.5 * w + 7.0, centreRow, 1.2); },
              kTractTint, 0.8);
    return img;
}

Image sliderHandle()
{
    const int w = kVolumeSlider.width(), h = kSliderHandleHeight;
    Image img(w, h, {0, 0, 0});
    const int centre = h / 2;
    img.paint([&](double, double y, int X, int) {
        // Two bevelled halves meeting at the centre line, like a moulded fader cap.
        const double t = y < centre ? y / centre : (y - centre) / (h - 1 - centre);
        Colour c = y < centre ? mix(Colour{118, 125, 137}, Colour{72, 77, 87}, t)
                              : mix(Colour{80, 86, 96}, Colour{44, 48, 55}, t);
        const double sideShade = std::fabs((X + 0.5) / img.s - 0.5 * w) / (0.5 * w);
        return offset(c, -18.0 * sideShade * sideShade);
    });
    // Grip ridges above and below the centre line.
    for (int k = 1; k <= 4; ++k)
        for (int sign = -1; sign <= 1; sign += 2) {
            const int y = centre + sign * (5 + 4 * k) - (sign < 0 ? 1 : 0);
            for (int x = 4; x < w - 4; ++x) {
                img.blend(x, y, kShadow, 0.45);
                img.blend(x, y + 1, kHighlight, 0.16);
            }
        }
    // Centre indicator line in the tract tint, with a faint glow.
    for (int x = 2; x < w - 2; ++x) {
        img.blend(x, centre - 1, kTractTint, 0.35);
        img.blend(x, centre, mix(kTractTint, kHighlight, 0.35), 1.0);
        img.blend(x, centre + 1, kTractTint, 0.35);
    }
    // Outline: light upper and left edge, dark lower and right edge.
    for (int x = 0; x < w; ++x) {
        img.blend(x, 0, kHighlight, 0.35);
        img.blend(x, h - 1, kShadow, 0.8);
        img.blend(x, h - 2, kShadow, 0.3);
    }
    for (int y = 0; y < h; ++y) {
        img.blend(0, y, kHighlight, 0.18);
        img.blend(w - 1, y, kShadow, 0.7);
    }
    return img;
}

// ---------------------------------------------------------------------------------------------
// Lamp (kBitmapClockLamp)

Image lampLit(const Image& background)
{
    Image img = background.crop(kClockLamp.left, kClockLamp.top, kClockLamp.width(), kClockLamp.height());
    const double cx = 0.5 * img.w, cy = 0.5 * img.h;
    const Colour lit{90, 255, 140};
    softShape(img, 0, 0, img.w, img.h, [=](double px, double py) { return circleDistance(px, py, cx, cy, 6.0); }, lit, 0.55, 2);
    fillShape(img, 0, 0, img.w, img.h, [=](double px, double py) { return circleDistance(px, py, cx, cy, 5.8); },
              [=](double px, double py) {
                  const double d = std::hypot(px - cx + 1.0, py - cy + 1.0) / 6.5;
                  return mix(Colour{215, 255, 225}, Colour{30, 190, 80}, smoothstep(0.0, 1.0, d));
              });
    fillShape(img, 0, 0, img.w, img.h, [=](double px, double py) { return circleDistance(px, py, cx - 2.0, cy - 2.2, 1.4); },
              kHighlight, 0.7);
    return img;
}

// ---------------------------------------------------------------------------------------------
// Level meter (kBitmapMeterUnlit, kBitmapMeterLit)

// The vertical meter lights its LEDs from the bottom; LED k from the top covers the rows
// between k * height / 14 and (k + 1) * height / 14 (integer division), the steps at which
// the lit image is revealed.
Colour ledColour(int fromTop)
{
    if (fromTop < 2)
        return {255, 58, 46};
    if (fromTop < 5)
        return {255, 206, 48};
    return {64, 232, 96};
}

Image levelMeter(bool lit)
{
    const int w = kLevelMeter.width(), h = kLevelMeter.height();
    Image img = displayInset(w, h, Colour{10, 12, 16});
    for (int k = 0; k < kMeterLeds; ++k) {
        const int top = k * h / kMeterLeds + 1;
        const int bottom = (k + 1) * h / kMeterLeds - 1;
        const Colour c = ledColour(k);
        const auto led = [=](double px, double py) { return roundedRectDistance(px, py, 5.0, top + 0.5, w - 5.0, bottom - 0.5, 1.2); };
        if (lit) {
            softShape(img, 0, top, w, bottom, led, c, 0.55, 1);
            fillShape(img, 0, 0, w, h, led, [=](double, double py) {
                return mix(mix(c, kHighlight, 0.45), c, clamp01((py - top) / std::max(1, bottom - top - 1)));
            });
        } else {
            fillShape(img, 0, 0, w, h, led, [=](double, double py) {
                const Colour dark = mix(Colour{16, 18, 22}, c, 0.2);
                return mix(offset(dark, 6.0), dark, clamp01((py - top) / std::max(1, bottom - top - 1)));
            });
        }
        // Hairline reflection on the upper edge of each segment.
        fillShape(img, 0, 0, w, h, [=](double px, double py) { return segmentDistance(px, py, 7.0, top + 1.5, w - 7.0, top + 1.5, 0.35); },
                  kHighlight, lit ? 0.35 : 0.08);
    }
    return img;
}

// ---------------------------------------------------------------------------------------------
// Output

struct NamedBitmap {
    int number;
    Image image;
    bool withAlpha;  // 32 bits per pixel with an opaque alpha channel, else 24 bits
};

uint8_t toByte(double v)
{
    const long r = std::lround(v);
    return uint8_t(r < 0 ? 0 : (r > 255 ? 255 : r));
}

void putLe(std::vector<uint8_t>& out, uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(uint8_t((v >> (8 * i)) & 0xffu));
}

// A Windows BMP: BITMAPFILEHEADER, BITMAPINFOHEADER (BI_RGB), bottom-up rows padded to four
// bytes, pixels as blue, green, red (and alpha).
std::vector<uint8_t> encodeBmp(const Image& img, bool withAlpha)
{
    const int bytesPerPixel = withAlpha ? 4 : 3;
    const uint32_t stride = (uint32_t(img.dw) * uint32_t(bytesPerPixel) + 3u) & ~3u;
    const uint32_t pixelBytes = stride * uint32_t(img.dh);
    const uint32_t headerBytes = 14 + 40;
    std::vector<uint8_t> out;
    out.reserve(headerBytes + pixelBytes);
    out.push_back('B');
    out.push_back('M');
    putLe(out, headerBytes + pixelBytes, 4);
    putLe(out, 0, 4);
    putLe(out, headerBytes, 4);
    putLe(out, 40, 4);
    putLe(out, uint32_t(img.dw), 4);
    putLe(out, uint32_t(img.dh), 4);  // positive height: bottom-up
    putLe(out, 1, 2);
    putLe(out, uint32_t(bytesPerPixel * 8), 2);
    putLe(out, 0, 4);     // BI_RGB
    putLe(out, pixelBytes, 4);
    putLe(out, 2835, 4);  // 72 dpi
    putLe(out, 2835, 4);
    putLe(out, 0, 4);
    putLe(out, 0, 4);
    for (int y = img.dh - 1; y >= 0; --y) {
        const size_t rowStart = out.size();
        for (int x = 0; x < img.dw; ++x) {
            const Colour& c = img.at(x, y);
            out.push_back(toByte(c.b));
            out.push_back(toByte(c.g));
            out.push_back(toByte(c.r));
            if (withAlpha)
                out.push_back(255);
        }
        while (out.size() - rowStart < stride)
            out.push_back(0);
    }
    return out;
}

bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}

bool writePng(const std::string& path, const Image& img)
{
    std::vector<uint8_t> rgb;
    rgb.reserve(size_t(img.dw) * size_t(img.dh) * 3);
    for (const Colour& c : img.px) {
        rgb.push_back(toByte(c.r));
        rgb.push_back(toByte(c.g));
        rgb.push_back(toByte(c.b));
    }
    return stbi_write_png(path.c_str(), img.dw, img.dh, 3, rgb.data(), img.dw * 3) != 0;
}

// Preview only: the text a display shows, approximated with the toolkit's font sizes
// (font 4 = 11 px for the displays, font 3 = 12 px for the pop-up), white, centred.
void previewText(Image& img, const Fonts& fonts, Rect r, const std::string& text, double pixels)
{
    const int baseline = int(std::lround(r.centreY() + pixels * 0.36));
    drawText(img, fonts.regular, pixels, r.centreX(), baseline, text, kHighlight, Align::centre);
}

// Preview only (drawn at 100 %): a region enlarged by an integer factor, for looking at details.
Image zoomed(const Image& img, Rect r, int factor)
{
    Image out(r.width() * factor, r.height() * factor, {0, 0, 0});
    for (int y = 0; y < out.h; ++y)
        for (int x = 0; x < out.w; ++x)
            out.at(x, y) = img.at(r.left + x / factor, r.top + y / factor);
    return out;
}

Image composePreview(const std::vector<NamedBitmap>& bitmaps, const Fonts& fonts, bool tempoSync)
{
    const auto find = [&](int number) -> const Image& {
        for (const NamedBitmap& b : bitmaps)
            if (b.number == number)
                return b.image;
        return bitmaps.front().image;
    };
    const auto knob = [&](int number, double value) {
        const int frame = int(value * (kKnobFrames - 1) + 0.5);
        return find(number).crop(0, frame * kKnobSize, kKnobSize, kKnobSize);
    };
    Image win = find(kBitmapBackground);
    win.paste(find(kBitmapPopup), kVocalRangeMenu.left, kVocalRangeMenu.top);
    win.paste(find(kBitmapButtonRed).crop(0, 0, kButtonSize, kButtonSize), kBypassButton.left, kBypassButton.top);
    win.paste(knob(kBitmapKnobThroatLength, 0.5), kThroatLengthKnob.left, kThroatLengthKnob.top);
    win.paste(knob(kBitmapKnobThroatWidth, 0.5), kThroatWidthKnob.left, kThroatWidthKnob.top);
    win.paste(knob(kBitmapKnobShiftPitch, 0.5), kShiftPitchKnob.left, kShiftPitchKnob.top);
    win.paste(knob(kBitmapKnobMutation, 0.0), kMutationKnob.left, kMutationKnob.top);
    win.paste(knob(kBitmapKnobMutantMix, 1.0), kMutantMixKnob.left, kMutantMixKnob.top);
    win.paste(knob(kBitmapKnobDialect, tempoSync ? 2.0 / 14.0 : 0.3305), kDialectKnob.left, kDialectKnob.top);
    for (const Rect& r : {kThroatLengthDisplay, kThroatWidthDisplay, kShiftPitchDisplay, kMutationDisplay, kMutantMixDisplay})
        win.paste(find(kBitmapDisplaySmall), r.left, r.top);
    win.paste(find(kBitmapDisplayWide), kDialectDisplay.left, kDialectDisplay.top);
    win.paste(find(kBitmapDisplayVolume), kVolumeDisplay.left, kVolumeDisplay.top);
    win.paste(find(kBitmapSliderTrack), kVolumeSlider.left, kVolumeSlider.top);
    const int travel = kVolumeSlider.height() - kSliderHandleHeight;
    win.paste(find(kBitmapSliderHandle), kVolumeSlider.left, kVolumeSlider.top + int(std::lround(0.5 * travel)));
    // Meter lit up to 9 of 14 LEDs, to show both images.
    win.paste(find(kBitmapMeterUnlit), kLevelMeter.left, kLevelMeter.top);
    const int litFrom = (kMeterLeds - 9) * kLevelMeter.height() / kMeterLeds;
    win.paste(find(kBitmapMeterLit).crop(0, litFrom, kLevelMeter.width(), kLevelMeter.height() - litFrom), kLevelMeter.left,
              kLevelMeter.top + litFrom);
    win.paste(find(kBitmapScope), kScope.left, kScope.top);
    win.paste(find(kBitmapButtonBlue).crop(0, tempoSync ? kButtonSize : 0, kButtonSize, kButtonSize), kAlienizeButton.left,
              kAlienizeButton.top);
    win.paste(find(kBitmapButtonBlue).crop(0, tempoSync ? kButtonSize : 0, kButtonSize, kButtonSize), kTempoSyncButton.left,
              kTempoSyncButton.top);
    if (tempoSync)
        win.paste(find(kBitmapClockLamp), kClockLamp.left, kClockLamp.top);
    previewText(win, fonts, kVocalRangeMenu, "     alto/tenor", 12.0);
    previewText(win, fonts, kShiftPitchDisplay, "  0", 11.0);
    previewText(win, fonts, kThroatLengthDisplay, "1.00", 11.0);
    previewText(win, fonts, kThroatWidthDisplay, "1.00", 11.0);
    previewText(win, fonts, kMutationDisplay, "  0", 11.0);
    previewText(win, fonts, kMutantMixDisplay, "100", 11.0);
    previewText(win, fonts, kDialectDisplay, tempoSync ? "2/4" : " 10", 11.0);
    previewText(win, fonts, kVolumeDisplay, " 0.0", 11.0);
    return win;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s OUTPUT_DIR [PREVIEW_DIR]\n", argv[0]);
        return 2;
    }
    const std::string outDir = argv[1];
    const std::string previewDir = argc == 3 ? argv[2] : "";

    Fonts fonts;
    const std::string fontDir = TM_FONT_DIR;
    if (!fonts.regular.load(fontDir + "/LiberationSans-Regular.ttf") || !fonts.bold.load(fontDir + "/LiberationSans-Bold.ttf")) {
        std::fprintf(stderr, "%s: cannot read the Liberation Sans fonts in %s\n", argv[0], fontDir.c_str());
        return 1;
    }

    // Every bitmap of the skin, drawn at drawingScale.
    const auto drawAll = [&fonts]() {
        std::vector<NamedBitmap> bitmaps;
        const Image background = makeBackground(fonts);
        bitmaps.push_back({kBitmapBackground, background, true});
        bitmaps.push_back({kBitmapKnobDialect, knobStrip(background, kDialectKnob, kAlienTint, false), false});
        bitmaps.push_back({kBitmapKnobMutantMix, knobStrip(background, kMutantMixKnob, kMutantTint, false), false});
        bitmaps.push_back({kBitmapKnobMutation, knobStrip(background, kMutationKnob, kMutantTint, false), false});
        bitmaps.push_back({kBitmapKnobShiftPitch, knobStrip(background, kShiftPitchKnob, kTractTint, true), false});
        bitmaps.push_back({kBitmapKnobThroatLength, knobStrip(background, kThroatLengthKnob, kTractTint, true), false});
        bitmaps.push_back({kBitmapKnobThroatWidth, knobStrip(background, kThroatWidthKnob, kTractTint, true), false});
        bitmaps.push_back({kBitmapButtonBlue, twoStateButton({56, 140, 255}), false});
        bitmaps.push_back({kBitmapButtonRed, twoStateButton({240, 52, 46}), false});
        bitmaps.push_back({kBitmapPopup, popupBackground(), false});
        bitmaps.push_back({kBitmapDisplayWide, displayInset(kDialectDisplay.width(), kDialectDisplay.height(), kInsetFill), false});
        bitmaps.push_back({kBitmapDisplayVolume, displayInset(kVolumeDisplay.width(), kVolumeDisplay.height(), kInsetFill), false});
        bitmaps.push_back({kBitmapDisplaySmall, displayInset(kShiftPitchDisplay.width(), kShiftPitchDisplay.height(), kInsetFill), false});
        bitmaps.push_back({kBitmapScope, scopeBackground(), false});
        bitmaps.push_back({kBitmapSliderTrack, sliderTrack(background), false});
        bitmaps.push_back({kBitmapSliderHandle, sliderHandle(), false});
        bitmaps.push_back({kBitmapClockLamp, lampLit(background), false});
        bitmaps.push_back({kBitmapMeterUnlit, levelMeter(false), false});
        bitmaps.push_back({kBitmapMeterLit, levelMeter(true), false});
        return bitmaps;
    };
    std::vector<NamedBitmap> bitmaps = drawAll();

    // Exactly the listed bitmaps, each once: the build embeds and the DLL carries that list.
#define TM_BITMAP_NUMBER(name, number) number,
    std::vector<int> listed = {TM_EDITOR_BITMAPS(TM_BITMAP_NUMBER)};
#undef TM_BITMAP_NUMBER
    std::vector<int> drawn;
    for (const NamedBitmap& b : bitmaps)
        drawn.push_back(b.number);
    std::sort(listed.begin(), listed.end());
    std::sort(drawn.begin(), drawn.end());
    if (drawn != listed) {
        std::fprintf(stderr, "%s: the bitmaps drawn are not those of resources/bitmap_numbers.h\n", argv[0]);
        return 1;
    }

    const auto writeAll = [&](const std::vector<NamedBitmap>& set, const std::string& suffix) {
        for (const NamedBitmap& b : set) {
            const bool compressed = !suffix.empty();
            const std::string path =
                outDir + "/bitmap_" + std::to_string(b.number) + suffix + (compressed ? ".tmz" : ".bmp");
            const std::vector<uint8_t> bmp = encodeBmp(b.image, b.withAlpha);
            if (!writeFile(path, compressed ? compressBitmap(bmp) : bmp)) {
                std::fprintf(stderr, "%s: cannot write %s\n", argv[0], path.c_str());
                return false;
            }
        }
        return true;
    };
    if (!writeAll(bitmaps, ""))
        return 1;
    for (int32_t percent : kScaledBitmapPercents) {
        drawingScale = percent / 100.0;
        if (!writeAll(drawAll(), "_" + std::to_string(percent)))
            return 1;
    }
    drawingScale = 1.0;
    if (!previewDir.empty()) {
        bool ok = true;
        for (const NamedBitmap& b : bitmaps)
            ok = writePng(previewDir + "/bitmap_" + std::to_string(b.number) + ".png", b.image) && ok;
        ok = writePng(previewDir + "/window_preview.png", composePreview(bitmaps, fonts, false)) && ok;
        const Image synced = composePreview(bitmaps, fonts, true);
        ok = writePng(previewDir + "/window_preview_sync.png", synced) && ok;
        {
            // Frames 0, 32, 64, 96 and 127 of a unipolar and a bipolar strip, enlarged.
            Image frames(5 * kKnobSize, 2 * kKnobSize, {0, 0, 0});
            for (int i = 0; i < 5; ++i) {
                const int f = std::min(kKnobFrames - 1, 32 * i);
                frames.paste(bitmaps[1].image.crop(0, f * kKnobSize, kKnobSize, kKnobSize), i * kKnobSize, 0);
                frames.paste(bitmaps[4].image.crop(0, f * kKnobSize, kKnobSize, kKnobSize), i * kKnobSize, kKnobSize);
            }
            ok = writePng(previewDir + "/zoom_knob_frames.png", zoomed(frames, {0, 0, frames.w, frames.h}, 3)) && ok;
        }
        ok = writePng(previewDir + "/zoom_top.png", zoomed(synced, {0, 0, 279, 150}, 3)) && ok;
        ok = writePng(previewDir + "/zoom_top_right.png", zoomed(synced, {279, 56, 558, 200}, 3)) && ok;
        ok = writePng(previewDir + "/zoom_middle.png", zoomed(synced, {0, 150, 200, 400}, 3)) && ok;
        ok = writePng(previewDir + "/zoom_meter.png", zoomed(synced, {420, 150, 558, 400}, 3)) && ok;
        ok = writePng(previewDir + "/zoom_bottom_left.png", zoomed(synced, {0, 400, 279, 525}, 3)) && ok;
        ok = writePng(previewDir + "/zoom_bottom_right.png", zoomed(synced, {279, 400, 558, 525}, 3)) && ok;
        if (!ok) {
            std::fprintf(stderr, "%s: cannot write the previews in %s\n", argv[0], previewDir.c_str());
            return 1;
        }
    }
    return 0;
}
