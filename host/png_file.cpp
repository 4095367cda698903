#include "host/png_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "host/output_file.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#define STBI_WRITE_NO_STDIO   // the bytes go through our writer; stb opens no file
#include <stb_image_write.h>

namespace tmhost {

namespace {

// Where the encoder's bytes go; notes the system error of the first failed write (the
// encoder itself does not look at what its callback achieved).
struct PngSink {
    std::FILE* file;
    int error = 0;

    static void write(void* context, void* data, int size)
    {
        auto* self = static_cast<PngSink*>(context);
        if (self->error == 0 && size > 0 && std::fwrite(data, 1, static_cast<size_t>(size), self->file) != static_cast<size_t>(size))
            self->error = errno != 0 ? errno : EIO;
    }
};

}  // namespace

bool writePng(const std::string& path, const RgbaImage& image, std::string& error)
{
    if (image.width <= 0 || image.height <= 0 ||
        image.pixels.size() != static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * 4) {
        error = "no image to write";
        return false;
    }
    const std::unique_ptr<PendingOutput> pending = PendingOutput::create(path, error);
    if (!pending) {
        error = path + ": " + error;
        return false;
    }
    PngSink sink{pending->takeStream()};
    const int encoded = stbi_write_png_to_func(&PngSink::write, &sink, image.width, image.height, 4,
                                               image.pixels.data(), image.width * 4);
    if (std::fclose(sink.file) != 0 && sink.error == 0)
        sink.error = errno != 0 ? errno : EIO;
    if (encoded == 0 && sink.error == 0) {
        error = "cannot encode the editor picture for " + path;
        return false;
    }
    if (sink.error != 0) {
        error = "cannot write " + path + ": " + std::strerror(sink.error);
        return false;   // the temporary goes with `pending`
    }
    return pending->commit(error);
}

}  // namespace tmhost
