#pragma once

// The host's own WAV reader and writer (RIFF/WAVE and RF64), used on Windows where there is
// no libsndfile, and unit-tested on Linux against libsndfile.
//
// Reads PCM 8/16/24/32-bit, IEEE float 32/64-bit, plain or WAVE_FORMAT_EXTENSIBLE, any
// number of chunks in any order (odd chunk sizes padded), RIFF or RF64 (the 64-bit sizes of
// its ds64 chunk). Writes 16/24-bit PCM or 32-bit float. Integer codes map to floats by
// 2^(bits-1): code / 2^(bits-1) on reading, round(x * 2^(bits-1)) clipped to the code range
// on writing, so every code round-trips.
//
// The streaming writer reserves room for a ds64 chunk (as a JUNK chunk) in front of the
// format; when the data outgrows what a RIFF size can count (4 GiB) the header is rewritten
// as RF64 on closing, otherwise it stays a plain RIFF/WAVE file. Either way the sizes in
// the header are true.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/audio_file.h"

namespace tmhost {
namespace wav {

// The audio a WAV header describes.
struct Layout {
    int channels = 0;
    uint32_t sampleRate = 0;   // Hz
    int bits = 0;              // per sample
    bool isFloat = false;
    uint32_t blockAlign = 0;   // bytes per frame
    uint64_t dataOffset = 0;   // of the first sample, from the start of the file
    uint64_t dataBytes = 0;    // present in the file (whole frames only)
    int64_t announcedFrames = -1;   // what the header claims; -1 when it says "unknown"
};

// Reads up to `bytes` bytes at `offset` into `buffer`; answers how many it read.
using ReadAt = std::function<size_t(uint64_t offset, void* buffer, size_t bytes)>;

// Parses the chunks of a file of `fileSize` bytes. False with an error text (no file name)
// for anything this codec cannot read.
bool parseHeader(const ReadAt& readAt, uint64_t fileSize, Layout& layout, std::string& error);

// The header the writer puts in front of `frames` frames: plain RIFF up to 4 GiB of data,
// RF64 beyond; `reserveDs64` keeps room for the ds64 chunk in a plain one, so the header
// has the same length either way.
std::vector<uint8_t> makeHeader(int channels, uint32_t sampleRate, SampleFormat format, uint64_t frames,
                                bool reserveDs64);

// The largest rate a WAV header holds (its field is 32 bits wide), in Hz.
constexpr double kMaxSampleRate = 4294967295.0;

bool decode(const std::vector<uint8_t>& bytes, AudioData& audio, std::string& error);
bool encode(const AudioData& audio, SampleFormat format, std::vector<uint8_t>& bytes, std::string& error);

// Streaming access; errors carry no file name (the caller names the file once).
std::unique_ptr<AudioReader> openReader(const std::string& path, std::string& error);
// Writes into `file` (which the writer then owns and closes), a new, empty file. A file that
// cannot seek (a pipe) gets a header whose sizes say "unknown", as streaming writers do.
std::unique_ptr<AudioWriter> openWriter(std::FILE* file, int channels, double sampleRate, SampleFormat format,
                                        std::string& error);

// The frames the header of the WAV file at `path` claims, -1 when it cannot tell.
int64_t announcedFrames(const std::string& path);

bool readFile(const std::string& path, AudioData& audio, std::string& error);
bool writeFile(const std::string& path, const AudioData& audio, SampleFormat format, std::string& error);

}  // namespace wav
}  // namespace tmhost
