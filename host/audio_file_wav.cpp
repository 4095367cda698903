// Audio file I/O on Windows: WAV only, through the built-in codec.

#include <algorithm>
#include <cctype>

#include "host/audio_file.h"
#include "host/wav_codec.h"

namespace tmhost {

// Forwards the host's audio file functions to the built-in WAV codec, which does the actual
// reading and writing. What is added here is the name check: both ways of writing pass through
// canWriteAudioFile first, so another extension is refused before the codec is reached.
std::unique_ptr<AudioReader> openAudioReader(const std::string& path, std::string& error)
{
    return wav::openReader(path, error);
}

bool canWriteAudioFile(const std::string& path, SampleFormat, std::string& error)
{
    std::string lower = path;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    // The length test comes first because size() - 4 would wrap around for a shorter name.
    // "Take.WAV" passes through its lowercase copy; "wav" is refused.
    if (lower.size() < 4 || lower.compare(lower.size() - 4, 4, ".wav") != 0) {
        error = "this build writes WAV files only (.wav)";
        return false;
    }
    return true;
}

const char* writableExtensions() { return ".wav"; }

// The expected frame count is accepted for the shared signature but not used.
std::unique_ptr<AudioWriter> createAudioWriter(std::FILE* file, const std::string& formatName, int channels,
                                               double sampleRate, SampleFormat format, std::string& error,
                                               int64_t)
{
    if (!canWriteAudioFile(formatName, format, error)) {
        // The stream was handed over with the call, so a refusal has to close it.
        std::fclose(file);
        return nullptr;
    }
    return wav::openWriter(file, channels, sampleRate, format, error);
}

bool readAudioFile(const std::string& path, AudioData& audio, std::string& error)
{
    return wav::readFile(path, audio, error);
}

bool writeAudioFile(const std::string& path, const AudioData& audio, SampleFormat format, std::string& error)
{
    if (!canWriteAudioFile(path, format, error))
        return false;
    return wav::writeFile(path, audio, format, error);
}

}  // namespace tmhost
