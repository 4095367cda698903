#pragma once

// The TrueType faces compiled into the binary (the plug-in reads no files):
// Liberation Sans Regular and Bold for the Arial-compatible standard fonts, DejaVu
// Sans for the symbol font.

#include <cstddef>

namespace VSTGUI {

enum EmbeddedFace { kFaceRegular = 0, kFaceBold = 1, kFaceSymbol = 2, kNumEmbeddedFaces = 3 };

struct EmbeddedFont {
    const unsigned char* data;
    size_t size;
};

EmbeddedFont embeddedFont(EmbeddedFace face);

}  // namespace VSTGUI
