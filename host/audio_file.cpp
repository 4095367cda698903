// What the host's audio I/O does alike on every platform, over AudioReader.

#include "host/audio_file.h"

namespace tmhost {

namespace {
constexpr size_t kReadAllChunkFrames = 16384;   // frames per read of readAll
}  // namespace

bool readAll(AudioReader& reader, AudioData& audio, std::string& error)
{
    audio.channels = reader.channels();
    audio.sampleRate = reader.sampleRate();
    audio.samples.clear();
    const size_t channels = static_cast<size_t>(audio.channels);
    std::vector<float> chunk(kReadAllChunkFrames * channels);
    for (size_t n; (n = reader.read(chunk.data(), kReadAllChunkFrames)) > 0;)
        audio.samples.insert(audio.samples.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(n * channels));
    if (!reader.problem().empty()) {
        error = reader.problem();
        return false;
    }
    return true;
}

}  // namespace tmhost
