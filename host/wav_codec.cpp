/*
 * Turns WAV bytes into float samples and back, either held whole in memory or streamed through a
 * FILE. Reading starts with parseHeader, which sees its input only through a ReadAt callback and
 * fills a Layout; toFloat then decodes the audio by that Layout. Writing pairs a header from
 * makeHeader with samples encoded by fromFloat. A streaming writer must be started, written to and
 * then finished: the first header is provisional, and on a seekable file finish overwrites it
 * using the frame count gathered by the writes. Reader and Writer each own their FILE and close it
 * when destroyed.
 */
#include "host/wav_codec.h"
#include "host/native_path.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>

namespace tmhost {
namespace wav {

namespace {

constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatFloat = 3;
constexpr uint16_t kFormatExtensible = 0xFFFE;
// Limits reading and writing alike: parseHeader and checkWritable both refuse more.
constexpr int kMaxChannels = 64;
constexpr uint64_t kRiffLimit = 0xFFFFFFFFu;   // the largest size a 32-bit chunk size counts
constexpr uint32_t kSizeInDs64 = 0xFFFFFFFFu;  // "see the ds64 chunk" (RF64), or "unknown" (RIFF)
constexpr uint32_t kDs64Body = 28;             // riff size, data size, sample count (64 bits), table length
constexpr size_t kWriteChunkFrames = 4096;     // frames converted per write call

// Returns 32 bits rather than 16 so that le32 can shift the upper half by 16 without running into
// the sign bit of an int.
uint32_t le16(const uint8_t* p) { return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8); }
uint32_t le32(const uint8_t* p) { return le16(p) | (le16(p + 2) << 16); }
uint64_t le64(const uint8_t* p) { return le32(p) | (static_cast<uint64_t>(le32(p + 4)) << 32); }

bool tag(const uint8_t* p, const char* id) { return std::memcmp(p, id, 4) == 0; }

void put16(std::vector<uint8_t>& b, uint32_t v)
{
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
void put32(std::vector<uint8_t>& b, uint32_t v)
{
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}
void put64(std::vector<uint8_t>& b, uint64_t v)
{
    put32(b, static_cast<uint32_t>(v));
    put32(b, static_cast<uint32_t>(v >> 32));
}
void putTag(std::vector<uint8_t>& b, const char* id)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<uint8_t>(id[i]));
}

// Sign-extends the little-endian integer of `bytes` bytes at p.
int32_t readSigned(const uint8_t* p, int bytes)
{
    // The value is assembled unsigned, then moved to the top of the word so that the right shift
    // copies its sign bit down. For 24 bits, the bytes 00 00 80 give 0x800000, shifted left by 8
    // to 0x80000000, and back down to -8388608.
    uint32_t u = 0;
    for (int i = 0; i < bytes; ++i)
        u |= static_cast<uint32_t>(p[i]) << (8 * i);
    const int shift = 32 - 8 * bytes;
    return static_cast<int32_t>(u << shift) >> shift;
}

// Half the number of codes: 32768 for 16 bits, 8388608 for 24. Being a power of two, it is exact
// in a float, and so is its reciprocal.
float quantizeScale(int bits) { return std::ldexp(1.0f, bits - 1); }

// Only Float32 gives 32, which is why fromFloat can take 32 bits to mean float without being told
// the format.
int formatBits(SampleFormat format) { return format == SampleFormat::Pcm16 ? 16 : format == SampleFormat::Float32 ? 32 : 24; }

// `samples` samples of the layout's encoding at p, as floats.
void toFloat(const Layout& layout, const uint8_t* p, size_t samples, float* out)
{
    const int bytesPerSample = layout.bits / 8;
    // Used by the integer branches only. With 8 bits the scale is 1/128, so byte 0 becomes -1.0,
    // byte 128 becomes 0 and byte 255 becomes 127/128.
    const float scale = 1.0f / quantizeScale(layout.bits);
    for (size_t i = 0; i < samples; ++i, p += bytesPerSample) {
        float v;
        if (layout.isFloat && layout.bits == 32) {
            const uint32_t u = le32(p);
            std::memcpy(&v, &u, 4);
        } else if (layout.isFloat) {
            const uint64_t u = le64(p);
            double d;
            std::memcpy(&d, &u, 8);
            v = static_cast<float>(d);
        } else if (layout.bits == 8) {
            v = (static_cast<int>(p[0]) - 128) * scale;   // 8-bit WAV is unsigned
        } else {
            v = static_cast<float>(readSigned(p, bytesPerSample)) * scale;
        }
        out[i] = v;
    }
}

// Appends `samples` floats in the output encoding of `bits` (32 = float).
void fromFloat(int bits, const float* x, size_t samples, std::vector<uint8_t>& bytes)
{
    // Floats are stored bit for bit, with no clipping: a sample of 1.5 stays 1.5 in the file.
    if (bits == 32) {
        for (size_t i = 0; i < samples; ++i) {
            uint32_t u;
            std::memcpy(&u, &x[i], 4);
            put32(bytes, u);
        }
        return;
    }
    const float scale = quantizeScale(bits);
    // The positive side has one code fewer than the negative. At 16 bits, 1.0 scales to 32768 and
    // is clipped to 32767, while -1.0 becomes -32768 unclipped. Both limits are exact floats at 16
    // and 24 bits.
    const float maxCode = scale - 1.0f;
    const uint32_t bytesPerSample = static_cast<uint32_t>(bits / 8);
    for (size_t i = 0; i < samples; ++i) {
        float code = std::nearbyint(x[i] * scale);
        // NaN fails every comparison, so the negated test lets it in here, where it becomes
        // silence. Clipping has to come before the integer cast below, because casting an
        // out-of-range float or a NaN is undefined.
        if (!(code >= -scale))   // also catches NaN
            code = std::isnan(x[i]) ? 0.0f : -scale;
        if (code > maxCode)
            code = maxCode;
        // Going through int32_t keeps the two's complement pattern, whose low bytes are the
        // sample: -2 at 16 bits is written as FE FF.
        const auto v = static_cast<uint32_t>(static_cast<int32_t>(code));
        for (uint32_t b = 0; b < bytesPerSample; ++b)
            bytes.push_back(static_cast<uint8_t>(v >> (8 * b)));
    }
}

bool checkWritable(int channels, double sampleRate, std::string& error)
{
    if (channels <= 0 || channels > kMaxChannels) {
        error = "WAV cannot hold " + std::to_string(channels) + " channels";
        return false;
    }
    // The upper bound guarantees that the rounded rate fits the 32-bit header field when callers
    // cast it.
    if (!(sampleRate >= 1.0 && sampleRate <= kMaxSampleRate)) {
        error = "WAV cannot hold a sample rate of " + std::to_string(std::llround(sampleRate)) + " Hz";
        return false;
    }
    return true;
}

bool seekTo(std::FILE* f, uint64_t offset)
{
#ifdef _WIN32
    // The 64-bit seek is needed because long has 32 bits on Windows, too few for offsets in RF64
    // files.
    return _fseeki64(f, static_cast<__int64>(offset), SEEK_SET) == 0;
#else
    return fseeko(f, static_cast<off_t>(offset), SEEK_SET) == 0;
#endif
}

// Leaves the file position at the end, so whoever reads next must seek first. A failure gives 0,
// which parseHeader then rejects as too short to be a WAV file.
uint64_t sizeOf(std::FILE* f)
{
#ifdef _WIN32
    if (_fseeki64(f, 0, SEEK_END) != 0)
        return 0;
    const __int64 size = _ftelli64(f);
#else
    if (fseeko(f, 0, SEEK_END) != 0)
        return 0;
    const off_t size = ftello(f);
#endif
    return size > 0 ? static_cast<uint64_t>(size) : 0;
}

ReadAt fileReader(std::FILE* f)
{
    // Captures the bare pointer, so the function may be called only while f is open. A failed seek
    // looks to the caller like a read of 0 bytes.
    return [f](uint64_t offset, void* buffer, size_t bytes) -> size_t {
        if (!seekTo(f, offset))
            return 0;
        return std::fread(buffer, 1, bytes, f);
    };
}

class Reader : public AudioReader {
public:
    Reader(std::FILE* file, const Layout& layout) : file(file), layout(layout) {}
    ~Reader() override { std::fclose(file); }

    int channels() const override { return layout.channels; }
    double sampleRate() const override { return layout.sampleRate; }
    int64_t announcedFrames() const override { return layout.announcedFrames; }
    std::string problem() const override { return decodingProblem; }

    size_t read(float* samples, size_t frames) override
    {
        // Whole frames not yet delivered. The division relies on parseHeader, which accepts only a
        // block alignment above 0. Once nothing is left, read returns 0 without touching the file.
        const uint64_t left = (layout.dataBytes - consumed) / layout.blockAlign;
        frames = static_cast<size_t>(std::min<uint64_t>(frames, left));
        if (frames == 0)
            return 0;
        // Only the start needs a seek, since later reads carry on from the file's own position. If
        // a first read yields no whole frame, consumed stays 0 and the next call seeks again.
        if (consumed == 0 && !seekTo(file, layout.dataOffset)) {
            decodingProblem = "cannot seek to the audio data";
            return 0;
        }
        buffer.resize(frames * layout.blockAlign);
        const size_t got = std::fread(buffer.data(), 1, buffer.size(), file);
        // A trailing partial frame is dropped: 20 bytes at 6 bytes per frame count as 3 frames.
        // The request was already limited to the data present at opening, so a shortfall is not
        // the normal end of the audio.
        const size_t whole = got / layout.blockAlign;
        if (whole < frames)
            decodingProblem = std::string("read error: ") + std::strerror(errno);
        toFloat(layout, buffer.data(), whole * static_cast<size_t>(layout.channels), samples);
        consumed += whole * layout.blockAlign;
        return whole;
    }

private:
    std::FILE* file;
    Layout layout;
    uint64_t consumed = 0;   // bytes of audio data read
    std::vector<uint8_t> buffer;
    std::string decodingProblem;
};

// Order of use: start once, write any number of times, finish once. After finish has closed the
// file, put must not be called again, because file is null.
class Writer : public AudioWriter {
public:
    Writer(std::FILE* file, int channels, uint32_t rate, SampleFormat format)
        : file(file), channels(channels), rate(rate), format(format), bits(formatBits(format))
    {
    }
    // Closes the file when finish was not reached or failed before closing; the header then may
    // still be the provisional one.
    ~Writer() override
    {
        if (file != nullptr)
            std::fclose(file);
    }

    bool start(std::string& error)
    {
        // A header for 0 frames, with room for ds64 reserved so that the final header has exactly
        // the same length.
        std::vector<uint8_t> header = makeHeader(channels, rate, format, 0, true);
        // A seek that moves nothing is a harmless probe: it fails on a pipe.
        seekable = std::fseek(file, 0, SEEK_CUR) == 0;
        // The two places patched are the RIFF size at offset 4 and the data size, which makeHeader
        // puts in its last four bytes. Adding a field after the data size would break this.
        if (!seekable) {
            // Never rewritten: the RIFF and data sizes say "unknown" (read to the end).
            for (size_t at : {size_t{4}, header.size() - 4})
                for (size_t i = 0; i < 4; ++i)
                    header[at + i] = 0xFF;
        }
        return put(header.data(), header.size(), error);
    }

    bool write(const float* samples, size_t frames, std::string& error) override
    {
        const size_t perFrame = static_cast<size_t>(channels);
        for (size_t done = 0; done < frames;) {
            // Working in pieces bounds the encoding buffer whatever the caller passes: 10000
            // frames go out as 4096, 4096 and 1808.
            const size_t n = std::min(kWriteChunkFrames, frames - done);
            // Needed because fromFloat appends; clearing keeps the capacity for the next piece.
            encoded.clear();
            fromFloat(bits, samples + done * perFrame, n * perFrame, encoded);
            if (!put(encoded.data(), encoded.size(), error))
                return false;
            done += n;
        }
        // finish derives the pad byte and the header sizes from this count.
        framesWritten += frames;
        return true;
    }

    bool finish(std::string& error) override
    {
        const uint64_t dataBytes = framesWritten * static_cast<uint64_t>(channels) * static_cast<uint64_t>(bits / 8);
        const uint8_t pad = 0;
        // Chunks are padded to an even length. Only 24-bit audio can be odd here: 3 mono frames
        // make 9 bytes and get one pad byte, which the RIFF size counts but the data size does
        // not.
        if ((dataBytes & 1) != 0 && !put(&pad, 1, error))
            return false;
        if (!seekable)
            return close(error);
        // Every argument but the frame count must match the call in start; a header of another
        // length would overwrite audio or leave a gap before it.
        const std::vector<uint8_t> header = makeHeader(channels, rate, format, framesWritten, true);
        // Flushing before the seek brings out a failure to write buffered audio while it can still
        // be reported.
        if (std::fflush(file) != 0 || !seekTo(file, 0)) {
            error = std::string("cannot write: ") + std::strerror(errno);
            return false;
        }
        // Closing is part of success: the header may still sit in the stdio buffer, and a full
        // disk may show only when fclose flushes it.
        return put(header.data(), header.size(), error) && close(error);
    }

private:
    // Closes the file (the writer owns it no longer, whatever the outcome).
    bool close(std::string& error)
    {
        std::FILE* f = file;
        // Cleared before fclose so that the destructor cannot close the file a second time, even
        // when fclose fails.
        file = nullptr;
        if (std::fclose(f) != 0) {
            error = std::string("cannot write: ") + std::strerror(errno);
            return false;
        }
        return true;
    }
    bool put(const void* data, size_t bytes, std::string& error)
    {
        if (std::fwrite(data, 1, bytes, file) != bytes) {
            error = std::string("cannot write: ") + std::strerror(errno);
            return false;
        }
        return true;
    }

    std::FILE* file;
    int channels;
    uint32_t rate;
    SampleFormat format;
    int bits;
    uint64_t framesWritten = 0;
    bool seekable = true;
    std::vector<uint8_t> encoded;
};

}  // namespace

// Walks the chunks from offset 12, collecting the format and the place of the audio, and validates
// them only after the loop. Apart from dataOffset, the layout is filled in only on success.
bool parseHeader(const ReadAt& readAt, uint64_t fileSize, Layout& layout, std::string& error)
{
    uint8_t head[12];
    const bool rf64 = fileSize >= 12 && readAt(0, head, 12) == 12 && tag(head, "RF64");
    if (fileSize < 12 || !(tag(head, "RIFF") || rf64) || !tag(head + 8, "WAVE")) {
        error = "not a RIFF/WAVE file";
        return false;
    }
    bool haveFormat = false, haveData = false, haveDs64 = false;
    uint32_t formatTag = 0, channels = 0, rate = 0, blockAlign = 0, bits = 0;
    uint64_t ds64DataSize = 0, claimed = 0, present = 0;
    bool unknownLength = false;
    const uint64_t riffSize = le32(head + 4);

    uint64_t pos = 12;
    // A chunk header takes 8 bytes, so fewer bytes at the end are ignored. The condition also
    // keeps the subtraction for available from wrapping.
    while (pos + 8 <= fileSize) {
        uint8_t chunk[8];
        if (readAt(pos, chunk, 8) != 8)
            break;
        // Held in 64 bits because an RF64 data chunk may replace it with the size from ds64.
        uint64_t size = le32(chunk + 4);
        const uint64_t body = pos + 8;
        const uint64_t available = fileSize - body;
        if (tag(chunk, "ds64")) {
            uint8_t d[24];
            if (size < 24 || size > available || readAt(body, d, 24) != 24) {
                error = "malformed ds64 chunk";
                return false;
            }
            // The data size follows the 64-bit RIFF size. It must be known before the data chunk
            // is met, since it is looked up there.
            ds64DataSize = le64(d + 8);
            haveDs64 = true;
        } else if (tag(chunk, "fmt ")) {
            // At most 40 bytes are read, enough for the extensible form; a plain 16-byte chunk
            // leaves the rest zero.
            uint8_t f[40] = {};
            if (size < 16 || size > available || readAt(body, f, std::min<size_t>(size, 40)) < 16) {
                error = "malformed fmt chunk";
                return false;
            }
            formatTag = le16(f);
            channels = le16(f + 2);
            rate = le32(f + 4);
            blockAlign = le16(f + 12);
            bits = le16(f + 14);
            if (formatTag == kFormatExtensible) {
                if (size < 40) {
                    error = "malformed extensible fmt chunk";
                    return false;
                }
                formatTag = le16(f + 24);   // the sub-format GUID starts with the format code
            }
            haveFormat = true;
        } else if (tag(chunk, "data")) {
            if (rf64 && haveDs64 && size == kSizeInDs64)
                size = ds64DataSize;
            layout.dataOffset = body;
            // Kept apart from present: claimed is what the header says, present is what the file
            // can deliver.
            claimed = size;
            // A plain RIFF data size of 0xFFFFFFFF is what a writer that could not seek back
            // leaves: the length is unknown, not a claim, and the audio runs to the end of
            // the file. So is a size of 0 in a file whose RIFF size, too, was never written
            // past this chunk's header; in a finished file 0 means no frames, and what
            // follows is other chunks (a LIST of metadata), not audio.
            const bool unfinished = riffSize == 0 || riffSize == kSizeInDs64 || riffSize + 8 <= body;
            // Example for a size of 0 with audio following, the body starting at 44: a RIFF size
            // of 36 ends at 36 + 8 = 44, so it was written before any audio and the length is
            // unknown. A RIFF size of 60 reaches past the body, so the file is finished and holds
            // no frames.
            unknownLength = !rf64 && (size == kSizeInDs64 || (size == 0 && available > 0 && unfinished));
            // Writers that were cut off leave the size too large: read what is there.
            present = unknownLength ? available : std::min(size, available);
            haveData = true;
            // With the format known, nothing after the audio matters. If data came first, the walk
            // goes on past it to look for the fmt chunk.
            if (haveFormat)
                break;
        }
        // A chunk reaching past the end of the file has no successor. Stopping here also keeps a
        // huge 64-bit size from overflowing pos.
        if (size > available)
            break;
        // Skips the pad byte of an odd chunk: a body at 20 with size 5 puts the next chunk at 26.
        pos = body + size + (size & 1);
    }
    if (rf64 && !haveDs64) {
        error = "RF64 file without its ds64 chunk";
        return false;
    }
    if (!haveFormat) {
        error = "no fmt chunk";
        return false;
    }
    if (!haveData) {
        error = "no data chunk";
        return false;
    }
    if (channels == 0 || channels > kMaxChannels) {
        error = "unsupported channel count " + std::to_string(channels);
        return false;
    }
    if (rate == 0) {
        error = "sample rate 0";
        return false;
    }
    const bool isFloat = formatTag == kFormatFloat;
    const bool supported = (formatTag == kFormatPcm && (bits == 8 || bits == 16 || bits == 24 || bits == 32)) ||
                           (isFloat && (bits == 32 || bits == 64));
    if (!supported) {
        error = "unsupported sample format (format " + std::to_string(formatTag) + ", " + std::to_string(bits) +
                " bits)";
        return false;
    }
    // Samples must be tightly packed, since toFloat steps by bits / 8: 24-bit stereo needs 6 bytes
    // per frame, and 24-bit samples in 4-byte slots are refused. Passing this also proves
    // blockAlign is not 0 for the divisions below.
    if (blockAlign != bits / 8 * channels) {
        error = "inconsistent block alignment";
        return false;
    }
    layout.channels = static_cast<int>(channels);
    layout.sampleRate = rate;
    layout.bits = static_cast<int>(bits);
    layout.isFloat = isFloat;
    layout.blockAlign = blockAlign;
    // Cuts a partial last frame: 1003 bytes at 4 per frame become 1000.
    layout.dataBytes = present - present % blockAlign;
    // Taken from the claimed size, so a file that was cut off announces more frames than a reader
    // will deliver.
    layout.announcedFrames = unknownLength ? -1 : static_cast<int64_t>(claimed / blockAlign);
    return true;
}

std::vector<uint8_t> makeHeader(int channels, uint32_t sampleRate, SampleFormat format, uint64_t frames,
                                bool reserveDs64)
{
    const int bits = formatBits(format);
    const bool isFloat = format == SampleFormat::Float32;
    const uint32_t blockAlign = static_cast<uint32_t>(bits / 8 * channels);
    const uint64_t dataBytes = frames * blockAlign;
    const uint32_t fmtSize = isFloat ? 18 : 16;
    const uint64_t factChunk = isFloat ? 12 : 0;
    const uint64_t ds64Chunk = 8 + kDs64Body;
    // Counts everything after the first 8 bytes. For 100 frames of 16-bit stereo with room
    // reserved: 4 + 36 + 24 + 8 + 400 = 472, in a file of 480 bytes.
    const uint64_t riffSize = 4 + (reserveDs64 ? ds64Chunk : 0) + 8 + fmtSize + factChunk + 8 + dataBytes + (dataBytes & 1);
    // The whole RIFF size decides, not the audio alone, so the switch comes slightly before the
    // data itself reaches 4 GiB.
    const bool rf64 = riffSize > kRiffLimit;

    std::vector<uint8_t> b;
    b.reserve(96);
    putTag(b, rf64 ? "RF64" : "RIFF");
    put32(b, rf64 ? kSizeInDs64 : static_cast<uint32_t>(riffSize));
    putTag(b, "WAVE");
    if (rf64) {
        putTag(b, "ds64");
        put32(b, kDs64Body);
        // Without reserved room, riffSize has not counted the ds64 chunk that is being added now.
        put64(b, reserveDs64 ? riffSize : riffSize + ds64Chunk);
        put64(b, dataBytes);
        put64(b, frames);
        put32(b, 0);   // no table of other chunk sizes
    } else if (reserveDs64) {
        putTag(b, "JUNK");   // becomes the ds64 chunk if the data outgrows RIFF
        // The same 8 + 28 bytes as ds64, which keeps all later fields at the same offsets in both
        // forms.
        put32(b, kDs64Body);
        for (uint32_t i = 0; i < kDs64Body; ++i)
            b.push_back(0);
    }
    putTag(b, "fmt ");
    put32(b, fmtSize);
    put16(b, isFloat ? kFormatFloat : kFormatPcm);
    put16(b, static_cast<uint32_t>(channels));
    put32(b, sampleRate);
    // The byte rate can exceed 32 bits at extreme sample rates; it is capped there instead of
    // wrapping to a small number.
    put32(b, static_cast<uint32_t>(std::min<uint64_t>(static_cast<uint64_t>(sampleRate) * blockAlign, kRiffLimit)));
    put16(b, blockAlign);
    put16(b, static_cast<uint32_t>(bits));
    if (isFloat) {
        put16(b, 0);   // cbSize
        putTag(b, "fact");
        put32(b, 4);
        // Capped likewise; in an RF64 file the full count stands in ds64.
        put32(b, static_cast<uint32_t>(std::min<uint64_t>(frames, kRiffLimit)));
    }
    putTag(b, "data");
    // Must stay the last field: the audio follows directly, and Writer::start finds this size by
    // counting back from the end.
    put32(b, rf64 ? kSizeInDs64 : static_cast<uint32_t>(dataBytes));
    return b;
}

bool decode(const std::vector<uint8_t>& bytes, AudioData& audio, std::string& error)
{
    const ReadAt memory = [&bytes](uint64_t offset, void* buffer, size_t n) -> size_t {
        // Tested first so that the subtraction below cannot wrap; a read over the end is
        // shortened, as fread would do.
        if (offset >= bytes.size())
            return 0;
        n = static_cast<size_t>(std::min<uint64_t>(n, bytes.size() - offset));
        std::memcpy(buffer, bytes.data() + offset, n);
        return n;
    };
    Layout layout;
    if (!parseHeader(memory, bytes.size(), layout, error))
        return false;
    audio.channels = layout.channels;
    audio.sampleRate = layout.sampleRate;
    const size_t samples = static_cast<size_t>(layout.dataBytes / (layout.bits / 8));
    audio.samples.assign(samples, 0.0f);
    // Stays inside bytes because parseHeader limited dataBytes to what follows dataOffset.
    toFloat(layout, bytes.data() + layout.dataOffset, samples, audio.samples.data());
    return true;
}

bool encode(const AudioData& audio, SampleFormat format, std::vector<uint8_t>& bytes, std::string& error)
{
    if (!checkWritable(audio.channels, audio.sampleRate, error))
        return false;
    const int bits = formatBits(format);
    // The frame count is known up front, so the header is final at once and needs no reserved
    // room. The audio is then appended to the same vector.
    bytes = makeHeader(audio.channels, static_cast<uint32_t>(std::llround(audio.sampleRate)), format,
                       audio.frames(), false);
    fromFloat(bits, audio.samples.data(), audio.frames() * static_cast<size_t>(audio.channels), bytes);
    if ((audio.samples.size() * static_cast<size_t>(bits / 8)) & 1)
        bytes.push_back(0);
    return true;
}

std::unique_ptr<AudioReader> openReader(const std::string& path, std::string& error)
{
    std::FILE* f = openFile(path, "rb");
    if (f == nullptr) {
        error = std::string("cannot open: ") + std::strerror(errno);
        return nullptr;
    }
    Layout layout;
    // The arguments may be evaluated in either order: fileReader only builds the function, and
    // each read through it seeks for itself.
    if (!parseHeader(fileReader(f), sizeOf(f), layout, error)) {
        std::fclose(f);
        return nullptr;
    }
    // From here the Reader owns f; until then, a failure has to close it in this function.
    return std::unique_ptr<AudioReader>(new Reader(f, layout));
}

// Takes over the file from the moment of the call, so it is closed on failure too and the caller
// must not close it again.
std::unique_ptr<AudioWriter> openWriter(std::FILE* file, int channels, double sampleRate, SampleFormat format,
                                        std::string& error)
{
    if (!checkWritable(channels, sampleRate, error)) {
        std::fclose(file);
        return nullptr;
    }
    std::unique_ptr<Writer> writer(
        new Writer(file, channels, static_cast<uint32_t>(std::llround(sampleRate)), format));
    // On failure the unique_ptr destroys the writer, whose destructor closes the file.
    if (!writer->start(error))
        return nullptr;
    return writer;
}

int64_t announcedFrames(const std::string& path)
{
    std::FILE* f = openFile(path, "rb");
    if (f == nullptr)
        return -1;
    Layout layout;
    std::string ignored;
    const bool ok = parseHeader(fileReader(f), sizeOf(f), layout, ignored);
    std::fclose(f);
    // A file that cannot be opened, one that cannot be parsed and one of unknown length all give
    // -1; the caller cannot tell them apart.
    return ok ? layout.announcedFrames : -1;
}

bool readFile(const std::string& path, AudioData& audio, std::string& error)
{
    const std::unique_ptr<AudioReader> reader = openReader(path, error);
    // A null reader ends the expression early, leaving the error that openReader has set.
    return reader && readAll(*reader, audio, error);
}

bool writeFile(const std::string& path, const AudioData& audio, SampleFormat format, std::string& error)
{
    std::FILE* f = openFile(path, "wb");
    if (f == nullptr) {
        error = std::string("cannot create: ") + std::strerror(errno);
        return false;
    }
    const std::unique_ptr<AudioWriter> writer = openWriter(f, audio.channels, audio.sampleRate, format, error);
    // Each step runs only if the one before succeeded. No path here closes f directly, because
    // openWriter has taken it over.
    return writer && writer->write(audio.samples.data(), audio.frames(), error) && writer->finish(error);
}

}  // namespace wav
}  // namespace tmhost
