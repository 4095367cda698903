/*
 * Checks the arguments, then has stb_image_write encode four-channel pixels; the static define
 * keeps the library's functions private to this source file.
 */
#include "platform/gui/png_writer.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include "stb_image_write.h"

namespace VSTGUI {

bool writePng(const char* path, const uint8_t* rgba, int32_t width, int32_t height, int32_t strideBytes)
{
    if (!path || !rgba || width <= 0 || height <= 0 || strideBytes < width * 4)
        return false;
    return stbi_write_png(path, width, height, 4, rgba, strideBytes) != 0;
}

}  // namespace VSTGUI
