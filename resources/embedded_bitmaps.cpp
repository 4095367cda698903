// The editor's bitmaps, compiled into the binary from resources/bitmap_<number>.bmp, one
// for each entry of resources/bitmap_numbers.h, and from bitmap_<number>_<percent>.tmz at
// each larger scale of kScaledBitmapPercents (the two spelled out below).
//
// The bytes come from an assembly file that resources/CMakeLists.txt generates: each BMP
// file is pulled in with .incbin between a start and an end label, and the assembler
// stores the size (end - start) beside it, so C++ never subtracts pointers into different
// objects. The declarations below name those labels exactly (asm labels), which sidesteps
// the leading underscore that i686 Windows adds to C symbols.
// findEmbeddedBitmap may be called from any thread; it only reads constant data.

#include "resources/bitmap_resources.h"

#include "resources/bitmap_numbers.h"

#include <cstdint>

#define TM_DECLARE_ONE(sym)                                         \
    extern "C" const unsigned char sym[] asm(#sym);                 \
    extern "C" const uint32_t sym##_size asm(#sym "_size");
#define TM_DECLARE_BITMAP(name, n)   \
    TM_DECLARE_ONE(tm_bitmap_##n)     \
    TM_DECLARE_ONE(tm_bitmap_##n##_150) \
    TM_DECLARE_ONE(tm_bitmap_##n##_200)

static_assert(sizeof(kScaledBitmapPercents) / sizeof(kScaledBitmapPercents[0]) == 2 &&
                  kScaledBitmapPercents[0] == 150 && kScaledBitmapPercents[1] == 200,
              "the declarations below spell out the scales of kScaledBitmapPercents");

TM_EDITOR_BITMAPS(TM_DECLARE_BITMAP)
#undef TM_DECLARE_BITMAP
#undef TM_DECLARE_ONE

const EmbeddedBitmap* findEmbeddedBitmap(int number)
{
#define TM_BITMAP_ENTRY(name, n)                                                        \
    {n, tm_bitmap_##n, tm_bitmap_##n##_size},                                           \
        {scaledBitmapNumber(n, 150), tm_bitmap_##n##_150, tm_bitmap_##n##_150_size},    \
        {scaledBitmapNumber(n, 200), tm_bitmap_##n##_200, tm_bitmap_##n##_200_size},
    // Built on the first call (thread-safe static initialisation): the sizes live in the
    // assembled data, so the table cannot be a compile-time constant.
    static const EmbeddedBitmap table[] = {TM_EDITOR_BITMAPS(TM_BITMAP_ENTRY)};
#undef TM_BITMAP_ENTRY
    for (const EmbeddedBitmap& b : table)
        if (b.number == number)
            return &b;
    return nullptr;
}
