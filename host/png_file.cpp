/*
 * Checks that an image's size and pixel buffer agree, then encodes it to a PNG file through
 * stb_image_write.
 */
#include "host/png_file.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb_image_write.h>

namespace tmhost {

bool writePng(const std::string& path, const RgbaImage& image, std::string& error)
{
    // The encoder trusts the sizes it is given, so a 2 x 2 image must hold exactly 16 elements.
    if (image.width <= 0 || image.height <= 0 ||
        image.pixels.size() != static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * 4) {
        error = "no image to write";
        return false;
    }
    if (stbi_write_png(path.c_str(), image.width, image.height, 4, image.pixels.data(), image.width * 4) == 0) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}

}  // namespace tmhost
