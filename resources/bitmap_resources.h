#pragma once

#include <cstddef>

// The editor's bitmaps, compiled into the binary. Each entry holds the bytes of a
// Windows BMP file (24 bits per pixel, 32 for the background 2000), by resource number;
// those of the larger scales compressed (resources/bitmap_compression.h).
struct EmbeddedBitmap {
    int number;
    const unsigned char* data;
    size_t size;
};

// The bitmap with that resource number, or null.
const EmbeddedBitmap* findEmbeddedBitmap(int number);
