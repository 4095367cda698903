// Audio file I/O through libsndfile (Linux): WAV, FLAC, AIFF and Ogg Vorbis, output format
// chosen by the file name's extension.

#include <sndfile.h>

#include <algorithm>
#include <cctype>

#include "host/audio_file.h"

namespace tmhost {

namespace {

std::string lowerExtension(const std::string& path)
{
    const auto slash = path.find_last_of("/\\");
    const auto dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return "";
    std::string ext = path.substr(dot + 1);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext;
}

// The libsndfile format for a file name and sample format; 0 with an error text when there is none.
int sndfileFormat(const std::string& path, SampleFormat format, std::string& error)
{
    const std::string ext = lowerExtension(path);
    int container = 0;
    if (ext == "wav") {
        container = SF_FORMAT_WAV;
    } else if (ext == "flac") {
        container = SF_FORMAT_FLAC;
    } else if (ext == "aiff" || ext == "aif") {
        container = SF_FORMAT_AIFF;
    } else if (ext == "ogg" || ext == "oga") {
        return SF_FORMAT_OGG | SF_FORMAT_VORBIS;   // lossy: the sample format does not apply
    } else {
        error = "unknown output format \"." + ext + "\" (use .wav, .flac, .aiff or .ogg)";
        return 0;
    }
    switch (format) {
    case SampleFormat::Pcm16: return container | SF_FORMAT_PCM_16;
    case SampleFormat::Default:
    case SampleFormat::Pcm24: return container | SF_FORMAT_PCM_24;
    case SampleFormat::Float32:
        if (container == SF_FORMAT_FLAC) {
            error = "FLAC holds integer samples only: use --format 16 or 24";
            return 0;
        }
        return container | SF_FORMAT_FLOAT;
    }
    return 0;
}

}  // namespace

bool readAudioFile(const std::string& path, AudioData& audio, std::string& error)
{
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) {
        error = "cannot read " + path + ": " + sf_strerror(nullptr);
        return false;
    }
    if (info.channels <= 0 || info.samplerate <= 0 || info.frames < 0) {
        sf_close(file);
        error = "cannot read " + path + ": no audio in it";
        return false;
    }
    audio.channels = info.channels;
    audio.sampleRate = info.samplerate;
    audio.samples.assign(static_cast<size_t>(info.frames) * static_cast<size_t>(info.channels), 0.0f);
    const sf_count_t got = sf_readf_float(file, audio.samples.data(), info.frames);
    sf_close(file);
    audio.samples.resize(static_cast<size_t>(std::max<sf_count_t>(got, 0)) * static_cast<size_t>(info.channels));
    return true;
}

bool canWriteAudioFile(const std::string& path, SampleFormat format, std::string& error)
{
    return sndfileFormat(path, format, error) != 0;
}

bool writeAudioFile(const std::string& path, const AudioData& audio, SampleFormat format, std::string& error)
{
    SF_INFO info{};
    info.channels = audio.channels;
    info.samplerate = static_cast<int>(audio.sampleRate + 0.5);
    info.format = sndfileFormat(path, format, error);
    if (info.format == 0)
        return false;
    if (!sf_format_check(&info)) {
        error = "libsndfile cannot write " + std::to_string(audio.channels) + " channels at " +
                std::to_string(info.samplerate) + " Hz in this format";
        return false;
    }
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr) {
        error = "cannot create " + path + ": " + sf_strerror(nullptr);
        return false;
    }
    // Clip instead of wrapping around when float samples beyond full scale become integers.
    sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    const auto frames = static_cast<sf_count_t>(audio.frames());
    const sf_count_t written = sf_writef_float(file, audio.samples.data(), frames);
    const int closeError = sf_close(file);
    if (written != frames || closeError != 0) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}

}  // namespace tmhost
