#pragma once

#include <cstdint>

// The editor's bitmaps by resource number: the one list of them. The editor loads them by
// these names (editor/editor_layout.h); the embedded table (embedded_bitmaps.cpp) is built
// from it; resources/CMakeLists.txt reads the X(...) lines below to make the CMake list of
// files, the assembly that embeds them and the Windows resource script; the bitmap
// generator (tools/bitmap_generator.cpp) draws one file bitmap_<number>.bmp per entry, and
// the test of the committed files requires exactly this set.
//
// X(name, number): one entry per line, the number a decimal literal.
#define TM_EDITOR_BITMAPS(X)                                                            \
    X(kBitmapBackground, 2000)       /* 558 x 525, 32 bits with alpha */                \
    X(kBitmapKnobDialect, 2500)      /* knob strips 2500..2505: 128 frames of 50 x 50 */ \
    X(kBitmapKnobMutantMix, 2501)                                                       \
    X(kBitmapKnobMutation, 2502)                                                        \
    X(kBitmapKnobShiftPitch, 2503)                                                      \
    X(kBitmapKnobThroatLength, 2504)                                                    \
    X(kBitmapKnobThroatWidth, 2505)                                                     \
    X(kBitmapButtonBlue, 3000)       /* 22 x 44, off above on */                        \
    X(kBitmapButtonRed, 3002)                                                           \
    X(kBitmapPopup, 3006)            /* 106 x 19 */                                     \
    X(kBitmapDisplayWide, 3012)      /* 71 x 19 */                                      \
    X(kBitmapDisplayVolume, 3013)    /* 47 x 19 */                                      \
    X(kBitmapDisplaySmall, 3014)     /* 29 x 15 */                                      \
    X(kBitmapScope, 3015)            /* 324 x 161 */                                    \
    X(kBitmapSliderTrack, 3500)      /* 30 x 169 */                                     \
    X(kBitmapSliderHandle, 3501)     /* 30 x 43 */                                      \
    X(kBitmapClockLamp, 3601)        /* 18 x 18 */                                      \
    X(kBitmapMeterUnlit, 10013)      /* 28 x 160 */                                     \
    X(kBitmapMeterLit, 10014)

#define TM_BITMAP_ENUMERATOR(name, number) name = number,
enum editorBitmap : int32_t { TM_EDITOR_BITMAPS(TM_BITMAP_ENUMERATOR) };
#undef TM_BITMAP_ENUMERATOR

// The same bitmaps drawn for the editor's larger scales (the generator draws every one
// of them at each scale, tools/bitmap_generator.cpp): files bitmap_<number>_150.tmz and
// bitmap_<number>_200.tmz (BMP files compressed, resources/bitmap_compression.h; on
// Windows RCDATA resources), resource numbers 20000 and 40000 above their own (Windows
// resource numbers stay below 65536). cmake/bitmap_numbers.cmake holds the same list.
constexpr int32_t kScaledBitmapPercents[] = {150, 200};
// Resource number of bitmap `number` drawn at percent (100: the number itself); 0 for a
// scale that has no drawings.
constexpr int32_t scaledBitmapNumber(int32_t number, int32_t percent)
{
    return percent == 100 ? number : percent == 150 ? number + 20000 : percent == 200 ? number + 40000 : 0;
}

#define TM_BITMAP_COUNT_ONE(name, number) +1
constexpr int kEditorBitmapCount = 0 TM_EDITOR_BITMAPS(TM_BITMAP_COUNT_ONE);
#undef TM_BITMAP_COUNT_ONE
