// The editor's bitmaps, compiled into the binary from resources/bitmap_<number>.bmp.
//
// The bytes come from an assembly file that resources/CMakeLists.txt generates: each BMP
// file is pulled in with .incbin between a start and an end label, and the assembler
// stores the size (end - start) beside it, so C++ never subtracts pointers into different
// objects. The declarations below name those labels exactly (asm labels), which sidesteps
// the leading underscore that i686 Windows adds to C symbols.
// findEmbeddedBitmap may be called from any thread; it only reads constant data.

#include "resources/bitmap_resources.h"

#include <cstdint>

#define TM_DECLARE_BITMAP(n)                                                   \
    extern "C" const unsigned char tm_bitmap_##n[] asm("tm_bitmap_" #n);       \
    extern "C" const uint32_t tm_bitmap_##n##_size asm("tm_bitmap_" #n "_size");

TM_DECLARE_BITMAP(2000)
TM_DECLARE_BITMAP(2500)
TM_DECLARE_BITMAP(2501)
TM_DECLARE_BITMAP(2502)
TM_DECLARE_BITMAP(2503)
TM_DECLARE_BITMAP(2504)
TM_DECLARE_BITMAP(2505)
TM_DECLARE_BITMAP(3000)
TM_DECLARE_BITMAP(3002)
TM_DECLARE_BITMAP(3006)
TM_DECLARE_BITMAP(3012)
TM_DECLARE_BITMAP(3013)
TM_DECLARE_BITMAP(3014)
TM_DECLARE_BITMAP(3015)
TM_DECLARE_BITMAP(3500)
TM_DECLARE_BITMAP(3501)
TM_DECLARE_BITMAP(3601)
TM_DECLARE_BITMAP(10013)
TM_DECLARE_BITMAP(10014)

const EmbeddedBitmap* findEmbeddedBitmap(int number)
{
#define TM_BITMAP_ENTRY(n) {n, tm_bitmap_##n, tm_bitmap_##n##_size}
    // Built on the first call (thread-safe static initialisation): the sizes live in the
    // assembled data, so the table cannot be a compile-time constant.
    static const EmbeddedBitmap table[] = {
        TM_BITMAP_ENTRY(2000), TM_BITMAP_ENTRY(2500), TM_BITMAP_ENTRY(2501),  TM_BITMAP_ENTRY(2502),
        TM_BITMAP_ENTRY(2503), TM_BITMAP_ENTRY(2504), TM_BITMAP_ENTRY(2505),  TM_BITMAP_ENTRY(3000),
        TM_BITMAP_ENTRY(3002), TM_BITMAP_ENTRY(3006), TM_BITMAP_ENTRY(3012),  TM_BITMAP_ENTRY(3013),
        TM_BITMAP_ENTRY(3014), TM_BITMAP_ENTRY(3015), TM_BITMAP_ENTRY(3500),  TM_BITMAP_ENTRY(3501),
        TM_BITMAP_ENTRY(3601), TM_BITMAP_ENTRY(10013), TM_BITMAP_ENTRY(10014),
    };
#undef TM_BITMAP_ENTRY
    for (const EmbeddedBitmap& b : table)
        if (b.number == number)
            return &b;
    return nullptr;
}
