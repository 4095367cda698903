/*
 * Measures and renders glyphs of the embedded faces with stb_truetype. nextCodepoint decodes the
 * text, textWidth adds up glyphAdvance, and glyphImage renders coverage and caches it. One mutex
 * guards both the face states and the cache: fontMetrics, glyphAdvance and glyphImage take it,
 * while faceState and scaleFor rely on the caller holding it. It is not recursive, so code that
 * holds it must not call those three.
 */
#include "platform/gui/font_rasterizer.h"

#include <cmath>
#include <map>
#include <mutex>
#include <tuple>

#define STBTT_STATIC
#define STB_TRUETYPE_IMPLEMENTATION
#include "stb_truetype.h"

namespace VSTGUI {

namespace {

// Horizontal glyph positions are rendered at quarter pixels.
constexpr int kSubpixelSteps = 4;

struct FaceState {
    stbtt_fontinfo info;
    bool ok = false;
};

std::mutex& cacheMutex()
{
    // Built on first use, which C++ makes thread-safe, so it does not depend on the order of
    // static initialisation.
    static std::mutex m;
    return m;
}

FaceState& faceState(EmbeddedFace face)
{
    static FaceState faces[kNumEmbeddedFaces];
    static bool initialised[kNumEmbeddedFaces] = {};
    int i = face;
    if (!initialised[i]) {
        // Marked before the attempt, so a face that fails to load is not tried again; its ok stays
        // false and callers test that.
        initialised[i] = true;
        EmbeddedFont font = embeddedFont(face);
        if (font.data && font.size > 0) {
            int offset = stbtt_GetFontOffsetForIndex(font.data, 0);
            faces[i].ok = offset >= 0 && stbtt_InitFont(&faces[i].info, font.data, offset) != 0;
        }
    }
    return faces[i];
}

float scaleFor(FaceState& state, int32_t pixelHeight)
{
    // stb_truetype scales so that ascent to descent spans pixelHeight, which is not the em size.
    return stbtt_ScaleForPixelHeight(&state.info, static_cast<float>(pixelHeight));
}

}  // namespace

// Decodes one UTF-8 character and moves p past it. Callers check for the terminator first, since p
// advances by at least one byte.
uint32_t nextCodepoint(const char*& p)
{
    const unsigned char* s = reinterpret_cast<const unsigned char*>(p);
    uint32_t c = s[0];
    int extra = 0;
    if (c >= 0xf0 && c < 0xf8)
        extra = 3;
    else if (c >= 0xe0)
        extra = c < 0xf0 ? 2 : 0;
    else if (c >= 0xc0)
        extra = 1;
    if (extra) {
        // The mask keeps the lead byte's payload: 0x1f, 0x0f or 0x07 for 1, 2 or 3 extra bytes.
        // For C3 A9, 3 shifted by 6 plus 0x29 gives 0xE9.
        uint32_t cp = c & (0x3f >> extra);
        for (int i = 1; i <= extra; ++i) {
            // The terminator fails this test too, so a sequence cut short is not read past its
            // end.
            if ((s[i] & 0xc0) != 0x80) {
                extra = 0;
                break;
            }
            cp = (cp << 6) | (s[i] & 0x3f);
        }
        if (extra) {
            p += extra + 1;
            return cp;
        }
    }
    // A malformed byte stands for itself as a code, and decoding resumes at the next byte.
    p += 1;
    return c;
}

FontMetrics fontMetrics(EmbeddedFace face, int32_t pixelHeight)
{
    std::lock_guard<std::mutex> lock(cacheMutex());
    FaceState& state = faceState(face);
    FontMetrics m;
    if (!state.ok)
        return m;
    int ascent = 0, descent = 0, gap = 0;
    stbtt_GetFontVMetrics(&state.info, &ascent, &descent, &gap);
    float scale = scaleFor(state, pixelHeight);
    m.ascent = ascent * scale;
    // The library gives descent as negative below the baseline; here it becomes a positive
    // distance.
    m.descent = -descent * scale;
    return m;
}

float glyphAdvance(EmbeddedFace face, int32_t pixelHeight, uint32_t codepoint, uint32_t next)
{
    std::lock_guard<std::mutex> lock(cacheMutex());
    FaceState& state = faceState(face);
    if (!state.ok)
        return 0;
    int advance = 0, bearing = 0;
    stbtt_GetCodepointHMetrics(&state.info, static_cast<int>(codepoint), &advance, &bearing);
    int kern = next ? stbtt_GetCodepointKernAdvance(&state.info, static_cast<int>(codepoint), static_cast<int>(next)) : 0;
    return (advance + kern) * scaleFor(state, pixelHeight);
}

const GlyphImage& glyphImage(EmbeddedFace face, int32_t pixelHeight, uint32_t codepoint, float penX)
{
    static std::map<std::tuple<int, int32_t, uint32_t, int>, GlyphImage> cache;
    static const GlyphImage empty;
    float fraction = penX - std::floor(penX);
    // A pen at 10.6 gives step 2, a shift of 0.5. The modulo keeps the step below 4 when the
    // fraction of a tiny negative penX rounds to 1.
    int step = static_cast<int>(fraction * kSubpixelSteps) % kSubpixelSteps;
    std::lock_guard<std::mutex> lock(cacheMutex());
    auto key = std::make_tuple(static_cast<int>(face), pixelHeight, codepoint, step);
    auto found = cache.find(key);
    if (found != cache.end())
        return found->second;
    FaceState& state = faceState(face);
    if (!state.ok)
        return empty;
    float scale = scaleFor(state, pixelHeight);
    float shiftX = static_cast<float>(step) / kSubpixelSteps;
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    stbtt_GetCodepointBitmapBoxSubpixel(&state.info, static_cast<int>(codepoint), scale, scale, shiftX, 0.0f, &x0, &y0,
                                        &x1, &y1);
    GlyphImage glyph;
    glyph.width = x1 - x0;
    glyph.height = y1 - y0;
    glyph.xOffset = x0;
    glyph.yOffset = y0;
    if (glyph.width > 0 && glyph.height > 0) {
        glyph.coverage.assign(static_cast<size_t>(glyph.width) * glyph.height, 0);
        stbtt_MakeCodepointBitmapSubpixel(&state.info, glyph.coverage.data(), glyph.width, glyph.height, glyph.width,
                                          scale, scale, shiftX, 0.0f, static_cast<int>(codepoint));
    } else {
        // Blank glyphs such as the space are cached as well, with zero size.
        glyph.width = glyph.height = 0;
    }
    // The reference outlives the lock: std::map does not move its entries on insertion, and
    // nothing here erases them.
    return cache.emplace(key, std::move(glyph)).first->second;
}

float textWidth(EmbeddedFace face, int32_t pixelHeight, const char* text)
{
    if (!text)
        return 0;
    float width = 0;
    const char* p = text;
    while (*p) {
        uint32_t c = nextCodepoint(p);
        // Looks ahead through a copy, so the next character is used for kerning and still read in
        // its own turn.
        const char* q = p;
        uint32_t next = *q ? nextCodepoint(q) : 0;
        width += glyphAdvance(face, pixelHeight, c, next);
    }
    return width;
}

}  // namespace VSTGUI
