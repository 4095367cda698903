#pragma once

// Audio file I/O of the host. Two implementations sit behind these functions: libsndfile on
// Linux (WAV/RF64, FLAC, AIFF, Ogg Vorbis) and the built-in WAV codec on Windows (WAV only).
//
// Files are read and written in pieces (AudioReader, AudioWriter), so memory does not grow
// with their length. Error texts name no file: the caller names it once.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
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

// An input file, read front to back.
class AudioReader {
public:
    virtual ~AudioReader() = default;
    virtual int channels() const = 0;
    virtual double sampleRate() const = 0;   // Hz
    // The frames the file says it holds; -1 when it does not say.
    virtual int64_t announcedFrames() const = 0;
    // Reads up to `frames` interleaved frames into `samples`; fewer only at the end of the
    // audio or at a decoding error (then problem() says what went wrong).
    virtual size_t read(float* samples, size_t frames) = 0;
    // Empty while all is well; else what stopped the decoding.
    virtual std::string problem() const = 0;
};

// An output file, written front to back. Samples beyond full scale are clipped in integer
// formats.
class AudioWriter {
public:
    virtual ~AudioWriter() = default;
    virtual bool write(const float* samples, size_t frames, std::string& error) = 0;
    // Completes the header and closes the file. Must be called for a complete file.
    virtual bool finish(std::string& error) = 0;
};

std::unique_ptr<AudioReader> openAudioReader(const std::string& path, std::string& error);

// A writer into `file` (a new empty file; the writer owns it and closes it) in the format
// that the extension of `formatName` names. `expectedFrames` (-1: unknown) lets a WAV
// writer keep the plain RIFF header of a file that cannot come near 4 GiB; beyond, or
// unknown, it prepares for RF64.
std::unique_ptr<AudioWriter> createAudioWriter(std::FILE* file, const std::string& formatName, int channels,
                                               double sampleRate, SampleFormat format, std::string& error,
                                               int64_t expectedFrames = -1);

// Whether an output of this name can be written on this platform (extension known, sample
// format possible in it). Checked before any processing so that a typo does not cost a run.
bool canWriteAudioFile(const std::string& path, SampleFormat format, std::string& error);

// The formats this build writes, for messages: ".wav, .flac, .aiff, .ogg" or ".wav".
const char* writableExtensions();

// Reads what is left of `reader` into `audio` (its channels and rate too). False, with the
// reader's problem() as the error, when the decoding stopped early.
bool readAll(AudioReader& reader, AudioData& audio, std::string& error);

// Whole files (tests, --edit). Both answer false and set error on failure; writeAudioFile
// writes `path` directly.
bool readAudioFile(const std::string& path, AudioData& audio, std::string& error);
bool writeAudioFile(const std::string& path, const AudioData& audio, SampleFormat format, std::string& error);

}  // namespace tmhost
