#pragma once

#include <string>

#include "host/vst_instance.h"

namespace tmhost {

// Writes an RGBA image as PNG; false with an error text on failure.
bool writePng(const std::string& path, const RgbaImage& image, std::string& error);

}  // namespace tmhost
