#pragma once

// The host's own WAV reader and writer (RIFF/WAVE), used on Windows where there is no
// libsndfile, and unit-tested on Linux against libsndfile.
//
// Reads PCM 8/16/24/32-bit, IEEE float 32/64-bit, plain or WAVE_FORMAT_EXTENSIBLE, any
// number of chunks in any order (odd chunk sizes padded). Writes 16/24-bit PCM or 32-bit
// float. Integer codes map to floats by 2^(bits-1): code / 2^(bits-1) on reading,
// round(x * 2^(bits-1)) clipped to the code range on writing, so every code round-trips.

#include <cstdint>
#include <string>
#include <vector>

#include "host/audio_file.h"

namespace tmhost {
namespace wav {

bool decode(const std::vector<uint8_t>& bytes, AudioData& audio, std::string& error);
bool encode(const AudioData& audio, SampleFormat format, std::vector<uint8_t>& bytes, std::string& error);

bool readFile(const std::string& path, AudioData& audio, std::string& error);
bool writeFile(const std::string& path, const AudioData& audio, SampleFormat format, std::string& error);

}  // namespace wav
}  // namespace tmhost
