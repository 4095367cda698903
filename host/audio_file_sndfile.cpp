// Audio file I/O through libsndfile (Linux): WAV (RF64 beyond 4 GiB), FLAC, AIFF and Ogg
// Vorbis, output format chosen by the file name's extension.

#include <sndfile.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cmath>
#include <cstring>
#include <vector>

#include <sys/stat.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "host/audio_file.h"
#include "host/wav_codec.h"

namespace tmhost {

namespace {

// Decodes and encodes audio through libsndfile handles wrapped as AudioReader and AudioWriter.
// Both the early check of an output name and the creation of a writer go through sndfileFormat, so
// they agree on what is possible. A new writer takes over the caller's stream: the setup picks
// plain WAV or RF64 by expected size, hands WAV for unseekable streams to the built-in codec, and
// closes the stream on its own failures. The whole-file functions at the end chain these pieces
// and stop at the first failure, leaving the reason in error.
constexpr double kPlainWavBytes = 2147483648.0;   // data bytes up to which a WAV stays plain RIFF

std::string lowerExtension(const std::string& path)
{
    // A dot counts only after the last slash: "out.d/take" has no extension, while
    // "out.d/Take.WAV" gives "wav".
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
        // Returning here skips the switch below, so even Float32 is accepted for Ogg.
        return SF_FORMAT_OGG | SF_FORMAT_VORBIS;   // lossy: the sample format does not apply
    } else {
        error = (ext.empty() ? std::string("no output format: the name has no extension")
                             : "unknown output format \"." + ext + "\"") +
                " (use " + writableExtensions() + ")";
        return 0;
    }
    switch (format) {
    case SampleFormat::Pcm16: return container | SF_FORMAT_PCM_16;
    // Default shares the 24-bit case, so an unspecified format gives 24-bit PCM in WAV, FLAC and
    // AIFF alike.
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

// libsndfile's "Error : flac decoder lost sync." as "flac decoder lost sync".
std::string cleanMessage(std::string text)
{
    for (const std::string prefix : {"Error : ", "System error : "})
        if (text.compare(0, prefix.size(), prefix) == 0)
            text.erase(0, prefix.size());
    while (!text.empty() && (text.back() == '.' || text.back() == ' ' || text.back() == '\n'))
        text.pop_back();
    // The result is never empty, so a problem() built from it always reads as a failure.
    return text.empty() ? "decoding error" : text;
}

bool isWav(int format)
{
    const int major = format & SF_FORMAT_TYPEMASK;
    return major == SF_FORMAT_WAV || major == SF_FORMAT_WAVEX || major == SF_FORMAT_RF64;
}

// 16-bit codes to floats by 2^-15 (exact), built also for wider registers where the system
// picks a build at load.
#if defined(__linux__) && defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
__attribute__((target_clones("avx2", "default")))
#endif
void codesToFloats(const short* codes, size_t count, float* samples)
{
    for (size_t i = 0; i < count; ++i)
        samples[i] = static_cast<float>(codes[i]) * (1.0f / 32768.0f);
}

class SndfileReader : public AudioReader {
public:
    SndfileReader(SNDFILE* file, const SF_INFO& info, int64_t announced)
        : file(file),
          info(info),
          announced(announced),
          codesRead(isWav(info.format) && (info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_16)
    {
    }
    ~SndfileReader() override { sf_close(file); }

    int channels() const override { return info.channels; }
    double sampleRate() const override { return info.samplerate; }
    int64_t announcedFrames() const override { return announced; }
    std::string problem() const override { return decodingProblem; }

    size_t read(float* samples, size_t frames) override
    {
        if (!decodingProblem.empty())
            return 0;
        const sf_count_t got = codesRead ? readCodes(samples, frames)
                                         : sf_readf_float(file, samples, static_cast<sf_count_t>(frames));
        if (got < static_cast<sf_count_t>(frames) && sf_error(file) != SF_ERR_NO_ERROR)
            decodingProblem = cleanMessage(sf_strerror(file));
        return got > 0 ? static_cast<size_t>(got) : 0;
    }

private:
    // A 16-bit WAV's codes as they are, scaled here by 2^-15 as libsndfile's float read
    // scales them (exact either way).
    sf_count_t readCodes(float* samples, size_t frames)
    {
        const size_t values = frames * static_cast<size_t>(info.channels);
        if (codes.size() < values)
            codes.resize(values);
        const sf_count_t got = sf_readf_short(file, codes.data(), static_cast<sf_count_t>(frames));
        const size_t filled = got > 0 ? static_cast<size_t>(got) * static_cast<size_t>(info.channels) : 0;
        codesToFloats(codes.data(), filled, samples);
        return got;
    }

    SNDFILE* file;
    SF_INFO info;
    int64_t announced;
    bool codesRead;              // read as 16-bit codes (readCodes), else as floats
    std::vector<short> codes;    // readCodes' buffer
    std::string decodingProblem;
};

// The stream libsndfile writes an output through (its virtual I/O), which notes the system
// error of the first write that fails. libsndfile's FLAC and Ogg encoders hold frames back
// and write them later, some at closing, and do not pass such a failure on (a file cut off
// at a size limit or a full disk was kept, and the error texts said "No Error").
struct OutputStream {
    std::FILE* file;
    int error = 0;   // errno of the first failed write, 0 while all went well

    static sf_count_t length(void* user)
    {
        auto* self = static_cast<OutputStream*>(user);
        struct stat st {};
        if (std::fflush(self->file) != 0 || ::fstat(fileno(self->file), &st) != 0) {
            self->note();
            return -1;
        }
        return static_cast<sf_count_t>(st.st_size);
    }
    static sf_count_t seek(sf_count_t offset, int whence, void* user)
    {
        auto* self = static_cast<OutputStream*>(user);
        if (fseeko(self->file, static_cast<off_t>(offset), whence) != 0)
            return -1;   // a stream that cannot seek: libsndfile writes on without the rewrite
        return static_cast<sf_count_t>(ftello(self->file));
    }
    static sf_count_t read(void* buffer, sf_count_t bytes, void* user)
    {
        auto* self = static_cast<OutputStream*>(user);
        return static_cast<sf_count_t>(std::fread(buffer, 1, static_cast<size_t>(bytes), self->file));
    }
    static sf_count_t write(const void* data, sf_count_t bytes, void* user)
    {
        auto* self = static_cast<OutputStream*>(user);
        const size_t n = std::fwrite(data, 1, static_cast<size_t>(bytes), self->file);
        if (n != static_cast<size_t>(bytes))
            self->note();
        return static_cast<sf_count_t>(n);
    }
    static sf_count_t tell(void* user)
    {
        return static_cast<sf_count_t>(ftello(static_cast<OutputStream*>(user)->file));
    }

    void note()
    {
        if (error == 0)
            error = errno != 0 ? errno : EIO;
    }
    std::string failure() const { return std::string("cannot write: ") + std::strerror(error); }
};

// libsndfile writes a float to 24-bit PCM, clipping, by scaling it to 32 bits (x 2^31 in
// float), clipping to the 32-bit range, rounding to the nearest (even) integer and keeping
// the top 24 bits, little-endian in a WAV. The same bytes are formed here, four samples at
// a time (checked against libsndfile for every finite float). `bytes` holds 3 count + 2:
// the vector steps store 8 bytes where 6 are due, the next step overwriting the rest.
void pcm24Bytes(const float* samples, size_t count, unsigned char* bytes)
{
    constexpr float scale = 2147483648.0f;   // 2^31
    size_t i = 0;
#if defined(__SSE2__)
    const __m128 scale4 = _mm_set1_ps(scale);
    const __m128i low = _mm_set1_epi64x(0xffffff);
    const __m128i next = _mm_set1_epi64x(0xffffff000000);
    for (; i + 4 <= count; i += 4) {
        const __m128 scaled = _mm_mul_ps(_mm_loadu_ps(samples + i), scale4);
        // Beyond the range (and NaN) the conversion gives 0x80000000: the bottom of the
        // range already, the top once inverted.
        const __m128i rounded = _mm_cvtps_epi32(scaled);
        const __m128i high = _mm_castps_si128(_mm_cmpge_ps(scaled, scale4));
        const __m128i top = _mm_srli_epi32(_mm_xor_si128(rounded, high), 8);
        // Each pair of samples as the 48 bits of one 64-bit lane, first sample lowest.
        const __m128i pairs = _mm_or_si128(_mm_and_si128(top, low), _mm_and_si128(_mm_srli_epi64(top, 8), next));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(bytes + 3 * i), pairs);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(bytes + 3 * i + 6), _mm_unpackhi_epi64(pairs, pairs));
    }
#endif
    for (; i < count; ++i) {
        const float scaled = samples[i] * scale;
        // NaN goes to the bottom, as the vector conversion (and libsndfile) takes it.
        const int word = scaled >= scale ? INT_MAX : !(scaled > -scale) ? INT_MIN : static_cast<int>(std::lrint(scaled));
        const auto top = static_cast<uint32_t>(word) >> 8;
        bytes[3 * i] = static_cast<unsigned char>(top);
        bytes[3 * i + 1] = static_cast<unsigned char>(top >> 8);
        bytes[3 * i + 2] = static_cast<unsigned char>(top >> 16);
    }
}

class SndfileWriter : public AudioWriter {
public:
    // Takes over the stream in `output`, which stays at its address (libsndfile holds it).
    explicit SndfileWriter(std::unique_ptr<OutputStream> output) : output(std::move(output)) {}
    ~SndfileWriter() override
    {
        if (file != nullptr)
            sf_close(file);
        if (output->file != nullptr)
            std::fclose(output->file);
    }

    bool open(SF_INFO& info, std::string& error)
    {
        SF_VIRTUAL_IO io{&OutputStream::length, &OutputStream::seek, &OutputStream::read, &OutputStream::write,
                         &OutputStream::tell};
        file = sf_open_virtual(&io, SFM_WRITE, &info, output.get());
        if (file == nullptr) {
            error = output->error != 0 ? output->failure() : "cannot write: " + cleanMessage(sf_strerror(nullptr));
            return false;
        }
        return true;
    }
    SNDFILE* handle() const { return file; }

    // A 24-bit WAV takes its samples as the bytes of the file (see pcm24Bytes), the rest
    // as floats.
    void setBytes(int channels)
    {
        bytesWritten = true;
        byteChannels = channels;
    }

    bool write(const float* samples, size_t frames, std::string& error) override
    {
        const auto n = static_cast<sf_count_t>(frames);
        sf_count_t written;
        if (bytesWritten) {
            const size_t values = frames * static_cast<size_t>(byteChannels);
            if (bytes.size() < 3 * values + 2)
                bytes.resize(3 * values + 2);
            pcm24Bytes(samples, values, bytes.data());
            const auto frameBytes = static_cast<sf_count_t>(3 * byteChannels);
            written = sf_write_raw(file, bytes.data(), n * frameBytes) / frameBytes;
        } else {
            written = sf_writef_float(file, samples, n);
        }
        if (output->error != 0) {
            error = output->failure();
            return false;
        }
        if (written != n) {
            error = "cannot write: " + cleanMessage(sf_strerror(file));
            return false;
        }
        return true;
    }

    // The encoder's last frames and the header go out at sf_close, and the stream's
    // buffer at fclose: the file is complete only when neither failed.
    bool finish(std::string& error) override
    {
        SNDFILE* closing = file;
        file = nullptr;
        const int closeError = sf_close(closing);
        std::FILE* stream = output->file;
        output->file = nullptr;
        if (std::fclose(stream) != 0)
            output->note();
        if (output->error != 0) {
            error = output->failure();
            return false;
        }
        if (closeError != 0) {
            error = "cannot write: " + cleanMessage(sf_error_number(closeError));
            return false;
        }
        return true;
    }

private:
    std::unique_ptr<OutputStream> output;
    SNDFILE* file = nullptr;
    bool bytesWritten = false;
    int byteChannels = 0;
    std::vector<unsigned char> bytes;   // write's buffer
};

}  // namespace

std::unique_ptr<AudioReader> openAudioReader(const std::string& path, std::string& error)
{
    // Zeroed because libsndfile expects format to be 0 when it opens a file for reading.
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) {
        // With no handle to ask, a null argument fetches the error of the failed open.
        error = "cannot read: " + cleanMessage(sf_strerror(nullptr));
        return nullptr;
    }
    if (info.channels <= 0 || info.samplerate <= 0 || info.frames < 0) {
        sf_close(file);
        error = "cannot read: no audio in it";
        return nullptr;
    }
    // libsndfile counts the frames a WAV holds; what its header claims is ours to check.
    int64_t announced = info.frames == SF_COUNT_MAX ? -1 : static_cast<int64_t>(info.frames);
    if (isWav(info.format)) {
        // A header claiming 48000 frames over data for 30000 announces 48000, though read()
        // delivers fewer. A negative answer keeps libsndfile's count.
        const int64_t claimed = wav::announcedFrames(path);
        if (claimed >= 0)
            announced = claimed;
    }
    return std::unique_ptr<AudioReader>(new SndfileReader(file, info, announced));
}

bool canWriteAudioFile(const std::string& path, SampleFormat format, std::string& error)
{
    // 0 is the failure mark of sndfileFormat, which has then filled error.
    return sndfileFormat(path, format, error) != 0;
}

const char* writableExtensions() { return ".wav, .flac, .aiff, .ogg"; }

std::unique_ptr<AudioWriter> createAudioWriter(std::FILE* stream, const std::string& formatName, int channels,
                                               double sampleRate, SampleFormat format, std::string& error,
                                               int64_t expectedFrames)
{
    SF_INFO info{};
    info.channels = channels;
    info.format = sndfileFormat(formatName, format, error);
    if (info.format == 0) {
        std::fclose(stream);
        return nullptr;
    }
    // A WAV that may come near the 4 GiB a RIFF size counts is written as RF64, which
    // libsndfile turns back into plain WAV on closing if it stayed small (auto-downgrade).
    // Half the limit leaves room for an input that announced less than it gave.
    const int bytesPerSample = format == SampleFormat::Pcm16 ? 2 : format == SampleFormat::Float32 ? 4 : 3;
    const double expectedBytes = static_cast<double>(expectedFrames) * channels * bytesPerSample;
    if ((info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_WAV && (expectedFrames < 0 || expectedBytes > kPlainWavBytes))
        info.format = (info.format & ~SF_FORMAT_TYPEMASK) | SF_FORMAT_RF64;
    if (!(sampleRate >= 1.0 && sampleRate <= INT_MAX)) {
        std::fclose(stream);
        error = "cannot hold a sample rate of " + std::to_string(std::llround(sampleRate)) + " Hz";
        return nullptr;
    }
    info.samplerate = static_cast<int>(std::llround(sampleRate));
    // libsndfile cannot write WAV into a pipe; our codec can (sizes marked unknown).
    const int major = info.format & SF_FORMAT_TYPEMASK;
    if ((major == SF_FORMAT_WAV || major == SF_FORMAT_RF64) && std::fseek(stream, 0, SEEK_CUR) != 0)
        return wav::openWriter(stream, channels, sampleRate, format, error);
    if (!sf_format_check(&info)) {
        std::fclose(stream);
        error = "this format cannot hold " + std::to_string(channels) + " channels at " +
                std::to_string(info.samplerate) + " Hz";
        return nullptr;
    }
    std::unique_ptr<OutputStream> output(new OutputStream{stream});
    std::unique_ptr<SndfileWriter> writer(new SndfileWriter(std::move(output)));
    if (!writer->open(info, error))
        return nullptr;
    // Clip instead of wrapping around when float samples beyond full scale become integers.
    sf_command(writer->handle(), SFC_SET_CLIPPING, nullptr, SF_TRUE);
    if (isWav(info.format) && (info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_24)
        writer->setBytes(channels);
    if ((info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_RF64)
        sf_command(writer->handle(), SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);
    return writer;
}

bool readAudioFile(const std::string& path, AudioData& audio, std::string& error)
{
    const std::unique_ptr<AudioReader> reader = openAudioReader(path, error);
    // A null reader ends the expression early, with error already set by the open.
    return reader && readAll(*reader, audio, error);
}

bool writeAudioFile(const std::string& path, const AudioData& audio, SampleFormat format, std::string& error)
{
    // An existing file of this name is emptied at once, before the format is checked.
    std::FILE* stream = std::fopen(path.c_str(), "wb+");
    if (stream == nullptr) {
        error = "cannot create " + path;
        return false;
    }
    const std::unique_ptr<AudioWriter> writer = createAudioWriter(stream, path, audio.channels, audio.sampleRate,
                                                                  format, error, static_cast<int64_t>(audio.frames()));
    // If write fails, finish is skipped and the writer's destructor closes the file, leaving
    // whatever was written so far on disk.
    return writer && writer->write(audio.samples.data(), audio.frames(), error) && writer->finish(error);
}

}  // namespace tmhost
