#pragma once

// Audio file I/O of the host. Two implementations sit behind these functions: libsndfile on
// Linux (WAV, FLAC, AIFF, Ogg Vorbis) and the built-in WAV codec on Windows.

#include <cstddef>
#include <string>
#include <vector>

#include "host/sample_format.h"

namespace tmhost {

// A whole file in memory: interleaved 32-bit float samples, nominally within -1..1.
struct AudioData {
    int channels = 0;
    double sampleRate = 0.0;   // Hz
    std::vector<float> samples;

    size_t frames() const { return channels > 0 ? samples.size() / static_cast<size_t>(channels) : 0; }
};

// Both answer false and set error on failure.
bool readAudioFile(const std::string& path, AudioData& audio, std::string& error);
bool writeAudioFile(const std::string& path, const AudioData& audio, SampleFormat format, std::string& error);

// Whether an output of this name can be written on this platform (extension known). Checked
// before any processing so that a typo does not cost a whole run.
bool canWriteAudioFile(const std::string& path, SampleFormat format, std::string& error);

}  // namespace tmhost
