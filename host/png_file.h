#pragma once

#include <string>

#include "host/vst_instance.h"

namespace tmhost {

// Writes an RGBA image as PNG, as audio outputs are written: under a temporary name
// beside `path` that replaces it in one rename once every byte is written and the file
// closed (see PendingOutput). False with an error text, and nothing left under `path`
// that was not there, when any write or the closing fails.
bool writePng(const std::string& path, const RgbaImage& image, std::string& error);

}  // namespace tmhost
