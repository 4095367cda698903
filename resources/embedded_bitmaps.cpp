// The editor's bitmaps, compiled into the binary from resources/bitmap_<number>.bmp, one
// for each entry of resources/bitmap_numbers.h.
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

#define TM_DECLARE_BITMAP(name, n)                                             \
    extern "C" const unsigned char tm_bitmap_##n[] asm("tm_bitmap_" #n);       \
    extern "C" const uint32_t tm_bitmap_##n##_size asm("tm_bitmap_" #n "_size");

TM_EDITOR_BITMAPS(TM_DECLARE_BITMAP)
#undef TM_DECLARE_BITMAP

const EmbeddedBitmap* findEmbeddedBitmap(int number)
{
#define TM_BITMAP_ENTRY(name, n) {n, tm_bitmap_##n, tm_bitmap_##n##_size},
    // Built on the first call (thread-safe static initialisation): the sizes live in the
    // assembled data, so the table cannot be a compile-time constant.
    static const EmbeddedBitmap table[] = {TM_EDITOR_BITMAPS(TM_BITMAP_ENTRY)};
#undef TM_BITMAP_ENTRY
    for (const EmbeddedBitmap& b : table)
        if (b.number == number)
            return &b;
    return nullptr;
}
