#include "host/wav_codec.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>

namespace tmhost {
namespace wav {

namespace {

constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatFloat = 3;
constexpr uint16_t kFormatExtensible = 0xFFFE;
constexpr int kMaxChannels = 64;

uint32_t le16(const uint8_t* p) { return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8); }
uint32_t le32(const uint8_t* p) { return le16(p) | (le16(p + 2) << 16); }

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
void putTag(std::vector<uint8_t>& b, const char* id) { b.insert(b.end(), id, id + 4); }

// Sign-extends the little-endian integer of `bytes` bytes at p.
int32_t readSigned(const uint8_t* p, int bytes)
{
    uint32_t u = 0;
    for (int i = 0; i < bytes; ++i)
        u |= static_cast<uint32_t>(p[i]) << (8 * i);
    const int shift = 32 - 8 * bytes;
    return static_cast<int32_t>(u << shift) >> shift;
}

float quantizeScale(int bits) { return std::ldexp(1.0f, bits - 1); }

}  // namespace

bool decode(const std::vector<uint8_t>& bytes, AudioData& audio, std::string& error)
{
    if (bytes.size() < 12 || !tag(bytes.data(), "RIFF") || !tag(bytes.data() + 8, "WAVE")) {
        error = "not a RIFF/WAVE file";
        return false;
    }
    bool haveFormat = false;
    uint32_t formatTag = 0, channels = 0, rate = 0, blockAlign = 0, bits = 0;
    const uint8_t* data = nullptr;
    size_t dataSize = 0;

    size_t pos = 12;
    while (pos + 8 <= bytes.size()) {
        const uint8_t* chunk = bytes.data() + pos;
        const size_t size = le32(chunk + 4);
        const size_t body = pos + 8;
        const size_t available = bytes.size() - body;
        if (tag(chunk, "fmt ")) {
            if (size < 16 || size > available) {
                error = "malformed fmt chunk";
                return false;
            }
            const uint8_t* f = bytes.data() + body;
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
            data = bytes.data() + body;
            // Writers that stream (or were cut off) leave the size too large: read what is there.
            dataSize = size <= available ? size : available;
            if (haveFormat)
                break;
        }
        if (size > available)
            break;
        pos = body + size + (size & 1);
    }
    if (!haveFormat) {
        error = "no fmt chunk";
        return false;
    }
    if (data == nullptr) {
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
        error = "unsupported sample format (format " + std::to_string(formatTag) + ", " +
                std::to_string(bits) + " bits)";
        return false;
    }
    const uint32_t bytesPerSample = bits / 8;
    if (blockAlign != bytesPerSample * channels) {
        error = "inconsistent block alignment";
        return false;
    }

    const size_t frames = dataSize / blockAlign;
    audio.channels = static_cast<int>(channels);
    audio.sampleRate = rate;
    audio.samples.assign(frames * channels, 0.0f);
    const uint8_t* p = data;
    const float scale = 1.0f / quantizeScale(static_cast<int>(bits));
    for (size_t i = 0; i < audio.samples.size(); ++i, p += bytesPerSample) {
        float v;
        if (isFloat && bits == 32) {
            uint32_t u = le32(p);
            std::memcpy(&v, &u, 4);
        } else if (isFloat) {
            uint64_t u = le32(p) | (static_cast<uint64_t>(le32(p + 4)) << 32);
            double d;
            std::memcpy(&d, &u, 8);
            v = static_cast<float>(d);
        } else if (bits == 8) {
            v = (static_cast<int>(p[0]) - 128) * scale;   // 8-bit WAV is unsigned
        } else {
            v = static_cast<float>(readSigned(p, static_cast<int>(bytesPerSample))) * scale;
        }
        audio.samples[i] = v;
    }
    return true;
}

bool encode(const AudioData& audio, SampleFormat format, std::vector<uint8_t>& bytes, std::string& error)
{
    if (audio.channels <= 0 || audio.channels > kMaxChannels || !(audio.sampleRate >= 1.0) ||
        audio.sampleRate > std::numeric_limits<uint32_t>::max()) {
        error = "cannot write WAV: bad channel count or sample rate";
        return false;
    }
    if (format == SampleFormat::Default)
        format = SampleFormat::Pcm24;
    const int bits = format == SampleFormat::Pcm16 ? 16 : format == SampleFormat::Pcm24 ? 24 : 32;
    const bool isFloat = format == SampleFormat::Float32;
    const uint32_t bytesPerSample = static_cast<uint32_t>(bits / 8);
    const uint32_t blockAlign = bytesPerSample * static_cast<uint32_t>(audio.channels);
    const uint64_t dataSize = static_cast<uint64_t>(audio.samples.size()) * bytesPerSample;
    const uint32_t headerSize = isFloat ? 4 + 26 + 12 + 8 : 4 + 24 + 8;   // WAVE, fmt, [fact], data
    if (dataSize + headerSize + 1 > std::numeric_limits<uint32_t>::max()) {
        error = "cannot write WAV: more than 4 GB of audio";
        return false;
    }

    bytes.clear();
    bytes.reserve(static_cast<size_t>(dataSize) + headerSize + 9);
    putTag(bytes, "RIFF");
    put32(bytes, static_cast<uint32_t>(headerSize + dataSize + (dataSize & 1)));
    putTag(bytes, "WAVE");
    putTag(bytes, "fmt ");
    put32(bytes, isFloat ? 18 : 16);
    put16(bytes, isFloat ? kFormatFloat : kFormatPcm);
    put16(bytes, static_cast<uint32_t>(audio.channels));
    put32(bytes, static_cast<uint32_t>(std::lround(audio.sampleRate)));
    put32(bytes, static_cast<uint32_t>(std::lround(audio.sampleRate)) * blockAlign);
    put16(bytes, blockAlign);
    put16(bytes, static_cast<uint32_t>(bits));
    if (isFloat) {
        put16(bytes, 0);   // cbSize
        putTag(bytes, "fact");
        put32(bytes, 4);
        put32(bytes, static_cast<uint32_t>(audio.frames()));
    }
    putTag(bytes, "data");
    put32(bytes, static_cast<uint32_t>(dataSize));

    const float scale = quantizeScale(bits);
    const float maxCode = scale - 1.0f;
    for (float x : audio.samples) {
        if (isFloat) {
            uint32_t u;
            std::memcpy(&u, &x, 4);
            put32(bytes, u);
            continue;
        }
        float code = std::nearbyint(x * scale);
        if (!(code >= -scale))   // also catches NaN
            code = std::isnan(x) ? 0.0f : -scale;
        if (code > maxCode)
            code = maxCode;
        const auto v = static_cast<uint32_t>(static_cast<int32_t>(code));
        for (uint32_t b = 0; b < bytesPerSample; ++b)
            bytes.push_back(static_cast<uint8_t>(v >> (8 * b)));
    }
    if (dataSize & 1)
        bytes.push_back(0);
    return true;
}

bool readFile(const std::string& path, AudioData& audio, std::string& error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open " + path;
        return false;
    }
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!decode(bytes, audio, error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

bool writeFile(const std::string& path, const AudioData& audio, SampleFormat format, std::string& error)
{
    std::vector<uint8_t> bytes;
    if (!encode(audio, format, bytes, error))
        return false;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) {
        error = "cannot create " + path;
        return false;
    }
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}

}  // namespace wav
}  // namespace tmhost
