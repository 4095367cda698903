#pragma once

// The compressed form of the editor's larger bitmaps (the ones drawn at 150 % and 200 %,
// tens of megabytes as plain BMP files, mostly the same background under every frame of
// a knob strip): a small LZ77 format of our own, so that the plug-in needs no library to
// read it. Layout: "TMZ1", the expanded size (32-bit little-endian), then sequences of a
// token byte (high nibble: literal count, low nibble: match length - 4; 15 in either is
// continued by bytes added to it up to one below 255), the literals, and, unless the
// input ends after the literals, a 24-bit little-endian distance back into the output.
// Threads: any (pure functions).

#include <cstddef>
#include <cstdint>
#include <vector>

// True when the bytes start like a compressed bitmap.
bool isCompressedBitmap(const unsigned char* data, size_t size);
// Expands a compressed bitmap into out (its BMP file bytes); false, out emptied, when the
// bytes are not one or are damaged (a distance before the start, a size that does not
// match, a sequence running past the end).
bool expandBitmap(const unsigned char* data, size_t size, std::vector<unsigned char>& out);
// The compressed form of any bytes (the bitmap generator's output). Deterministic.
std::vector<unsigned char> compressBitmap(const std::vector<unsigned char>& bytes);
