#pragma once

// PNG files of RGBA pixels, for snapshot tests and the host's editor rendering.

#include <cstdint>

namespace VSTGUI {

// Writes width x height RGBA pixels (rows of strideBytes bytes, top down) to path.
// False if the arguments are unusable or the file cannot be written.
bool writePng(const char* path, const uint8_t* rgba, int32_t width, int32_t height, int32_t strideBytes);

}  // namespace VSTGUI
