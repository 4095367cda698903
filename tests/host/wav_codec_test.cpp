#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "host/audio_file.h"
#include "host/wav_codec.h"

#ifdef TM_TEST_WITH_SNDFILE
#include <sndfile.h>
#include <unistd.h>
#include <cstdio>
#include <filesystem>
#endif

using namespace tmhost;

namespace {

struct FormatCase {
    SampleFormat format;
    int bits;
};
const FormatCase kFormats[] = {{SampleFormat::Pcm16, 16}, {SampleFormat::Pcm24, 24}, {SampleFormat::Float32, 32}};

// Stereo samples that every format holds exactly: multiples of the 16-bit step, full
// negative scale and the largest positive 16-bit code.
AudioData exactSamples()
{
    AudioData a;
    a.channels = 2;
    a.sampleRate = 48000;
    const float step = 1.0f / 32768.0f;
    a.samples = {0.0f, -1.0f, 0.5f, -0.5f, 32767 * step, step, -step, 12345 * step, 0.25f, -0.75f};
    return a;
}

void putLe(std::vector<uint8_t>& b, uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void putTag(std::vector<uint8_t>& b, const char* t)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<uint8_t>(t[i]));
}

// A RIFF file from raw chunks; the RIFF size is filled in.
std::vector<uint8_t> riff(const std::vector<std::vector<uint8_t>>& chunks)
{
    std::vector<uint8_t> b;
    putTag(b, "RIFF");
    putLe(b, 0, 4);
    putTag(b, "WAVE");
    for (const auto& c : chunks)
        b.insert(b.end(), c.begin(), c.end());
    const uint32_t size = static_cast<uint32_t>(b.size() - 8);
    std::memcpy(&b[4], &size, 4);   // little-endian host
    return b;
}

std::vector<uint8_t> chunk(const char* id, const std::vector<uint8_t>& body, uint32_t claimedSize = 0)
{
    std::vector<uint8_t> c;
    putTag(c, id);
    putLe(c, claimedSize != 0 ? claimedSize : static_cast<uint32_t>(body.size()), 4);
    c.insert(c.end(), body.begin(), body.end());
    if (body.size() & 1)
        c.push_back(0);
    return c;
}

std::vector<uint8_t> fmtBody(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits, bool extensible = false)
{
    std::vector<uint8_t> f;
    const uint16_t align = static_cast<uint16_t>(channels * bits / 8);
    putLe(f, extensible ? 0xFFFE : tag, 2);
    putLe(f, channels, 2);
    putLe(f, rate, 4);
    putLe(f, rate * align, 4);
    putLe(f, align, 2);
    putLe(f, bits, 2);
    if (extensible) {
        putLe(f, 22, 2);           // cbSize
        putLe(f, bits, 2);         // valid bits
        putLe(f, 3, 4);            // channel mask
        putLe(f, tag, 2);          // sub-format GUID, first two bytes
        for (int i = 0; i < 14; ++i)
            f.push_back(0);
    }
    return f;
}

}  // namespace

TEST(WavCodec, EveryFormatRoundTripsExactCodes)
{
    for (const auto& fc : kFormats) {
        const AudioData in = exactSamples();
        std::vector<uint8_t> bytes;
        std::string error;
        ASSERT_TRUE(wav::encode(in, fc.format, bytes, error)) << error;
        AudioData out;
        ASSERT_TRUE(wav::decode(bytes, out, error)) << error;
        EXPECT_EQ(out.channels, 2) << fc.bits;
        EXPECT_EQ(out.sampleRate, 48000.0) << fc.bits;
        EXPECT_EQ(out.samples, in.samples) << fc.bits << " bits";
    }
}

TEST(WavCodec, PcmWritingRoundsAndClipsToTheCodeRange)
{
    AudioData in;
    in.channels = 1;
    in.sampleRate = 44100;
    const float step = 1.0f / 32768.0f;
    // 100.4 and 100.6 steps round to the nearest code; beyond full scale clips; NaN writes 0.
    in.samples = {100.4f * step, 100.6f * step, 1.5f, 1.0f, -1.5f, std::numeric_limits<float>::quiet_NaN()};
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(wav::encode(in, SampleFormat::Pcm16, bytes, error)) << error;
    AudioData out;
    ASSERT_TRUE(wav::decode(bytes, out, error)) << error;
    const std::vector<float> expected = {100 * step, 101 * step, 32767 * step, 32767 * step, -1.0f, 0.0f};
    EXPECT_EQ(out.samples, expected);
}

TEST(WavCodec, ReadsForeignLayouts)
{
    std::string error;
    AudioData a;

    // 24-bit extensible stereo after an odd-sized chunk (padded), data before a trailing chunk.
    std::vector<uint8_t> pcm24;
    for (uint32_t code : {0x7FFFFFu, 0x800000u, 0x000001u, 0xFFFFFFu})
        putLe(pcm24, code, 3);
    ASSERT_TRUE(wav::decode(riff({chunk("LIST", {1, 2, 3}), chunk("fmt ", fmtBody(1, 2, 96000, 24, true)),
                                  chunk("data", pcm24), chunk("cue ", {0, 0, 0, 0})}),
                            a, error))
        << error;
    EXPECT_EQ(a.channels, 2);
    EXPECT_EQ(a.sampleRate, 96000.0);
    const float s24 = 1.0f / 8388608.0f;
    EXPECT_EQ(a.samples, (std::vector<float>{8388607 * s24, -1.0f, s24, -s24}));

    // 8-bit is unsigned around 128.
    ASSERT_TRUE(wav::decode(riff({chunk("fmt ", fmtBody(1, 1, 8000, 8)), chunk("data", {0x80, 0x00, 0xFF, 0x81})}),
                            a, error))
        << error;
    EXPECT_EQ(a.samples, (std::vector<float>{0.0f, -1.0f, 127.0f / 128, 1.0f / 128}));

    // 64-bit float.
    std::vector<uint8_t> f64(16);
    const double d[2] = {0.125, -0.375};
    std::memcpy(f64.data(), d, 16);
    ASSERT_TRUE(wav::decode(riff({chunk("fmt ", fmtBody(3, 1, 44100, 64)), chunk("data", f64)}), a, error)) << error;
    EXPECT_EQ(a.samples, (std::vector<float>{0.125f, -0.375f}));

    // A data size beyond the end of the file (a cut-off recording): the whole frames present.
    std::vector<uint8_t> pcm16;
    for (uint32_t code : {0x4000u, 0xC000u, 0x2000u})
        putLe(pcm16, code, 2);
    pcm16.push_back(0x11);   // half a frame
    std::vector<uint8_t> cut = riff({chunk("fmt ", fmtBody(1, 1, 22050, 16)), chunk("data", pcm16, 100000)});
    cut.pop_back();   // a cut-off file has no pad byte
    ASSERT_TRUE(wav::decode(cut, a, error)) << error;
    EXPECT_EQ(a.samples, (std::vector<float>{0.5f, -0.5f, 0.25f}));
}

TEST(WavCodec, AnEmptyDataChunkIsNoAudioUnlessTheFileWasNeverFinished)
{
    // 0 frames followed by metadata: the LIST chunk's bytes are not audio (they came out as
    // 740 frames of noise). A writer that never came back to its header leaves both sizes
    // unwritten: then the audio runs to the end of the file.
    std::string error;
    AudioData a;
    std::vector<uint8_t> list(1480, 'x');
    ASSERT_TRUE(wav::decode(riff({chunk("fmt ", fmtBody(1, 1, 44100, 16)), chunk("data", {}), chunk("LIST", list)}), a,
                            error))
        << error;
    EXPECT_EQ(a.frames(), 0u);

    std::vector<uint8_t> pcm16;
    for (uint32_t code : {0x4000u, 0xC000u})
        putLe(pcm16, code, 2);
    std::vector<uint8_t> unfinished = riff({chunk("fmt ", fmtBody(1, 1, 44100, 16)), chunk("data", {})});
    unfinished.insert(unfinished.end(), pcm16.begin(), pcm16.end());
    for (uint32_t riffSize : {0u, 36u}) {
        std::memcpy(&unfinished[4], &riffSize, 4);
        ASSERT_TRUE(wav::decode(unfinished, a, error)) << error;
        EXPECT_EQ(a.samples, (std::vector<float>{0.5f, -0.5f})) << "RIFF size " << riffSize;
    }
}

TEST(WavCodec, RejectsWhatItCannotRead)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    std::vector<uint8_t> notRiff = riff({});
    notRiff[0] = 'X';
    std::vector<uint8_t> badAlign = fmtBody(1, 2, 44100, 16);
    badAlign[12] = 3;
    const std::vector<uint8_t> frame = {0, 0, 0, 0};
    const Case cases[] = {
        {"empty", {}},
        {"not RIFF", notRiff},
        {"no fmt", riff({chunk("data", frame)})},
        {"no data", riff({chunk("fmt ", fmtBody(1, 1, 44100, 16))})},
        {"0 channels", riff({chunk("fmt ", fmtBody(1, 0, 44100, 16)), chunk("data", frame)})},
        {"rate 0", riff({chunk("fmt ", fmtBody(1, 1, 0, 16)), chunk("data", frame)})},
        {"12-bit", riff({chunk("fmt ", fmtBody(1, 1, 44100, 12)), chunk("data", frame)})},
        {"a-law", riff({chunk("fmt ", fmtBody(6, 1, 44100, 8)), chunk("data", frame)})},
        {"block align", riff({chunk("fmt ", badAlign), chunk("data", frame)})},
        {"short fmt", riff({chunk("fmt ", {1, 0, 1, 0}), chunk("data", frame)})},
    };
    for (const auto& c : cases) {
        AudioData a;
        std::string error;
        EXPECT_FALSE(wav::decode(c.bytes, a, error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
    }
}

TEST(WavCodec, HeadersStayTrueBeyondFourGibibytes)
{
    // 3600 s of 192 kHz stereo float (5.5 GB) needs RF64; 10 s of it fits RIFF. The header has
    // the same length either way (the streaming writer rewrites it in place), and reads back
    // with the true size.
    struct Case {
        uint64_t frames;
        const char* tag;
    };
    const Case cases[] = {{1920000, "RIFF"}, {691200000, "RF64"}, {0, "RIFF"}};
    const size_t plainLength = wav::makeHeader(2, 192000, SampleFormat::Float32, 0, true).size();
    for (const auto& c : cases) {
        const std::vector<uint8_t> header = wav::makeHeader(2, 192000, SampleFormat::Float32, c.frames, true);
        EXPECT_EQ(header.size(), plainLength) << c.frames;
        EXPECT_EQ(std::string(header.begin(), header.begin() + 4), c.tag) << c.frames;
        const uint64_t dataBytes = c.frames * 8;
        const wav::ReadAt readAt = [&header](uint64_t offset, void* buffer, size_t n) -> size_t {
            if (offset >= header.size())
                return 0;   // the samples: not needed for the header
            n = std::min<size_t>(n, header.size() - static_cast<size_t>(offset));
            std::memcpy(buffer, header.data() + offset, n);
            return n;
        };
        wav::Layout layout;
        std::string error;
        ASSERT_TRUE(wav::parseHeader(readAt, header.size() + dataBytes, layout, error)) << error;
        EXPECT_EQ(layout.announcedFrames, static_cast<int64_t>(c.frames));
        EXPECT_EQ(layout.dataBytes, dataBytes);
        EXPECT_EQ(layout.dataOffset, header.size());
        EXPECT_EQ(layout.sampleRate, 192000u);
    }
}

#ifdef TM_TEST_WITH_SNDFILE
// An RF64 file of 5.5 GB made sparse (header, then a hole): libsndfile and our reader see
// the same 691200000 frames, without the disk holding them.
TEST(WavCodec, LibsndfileReadsOurRf64Header)
{
    const auto file = std::filesystem::temp_directory_path() / ("tm-rf64-" + std::to_string(::getpid()) + ".wav");
    constexpr uint64_t kFrames = 691200000;
    const std::vector<uint8_t> header = wav::makeHeader(2, 192000, SampleFormat::Float32, kFrames, true);
    {
        std::FILE* f = std::fopen(file.string().c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(header.data(), 1, header.size(), f);
        std::fclose(f);
    }
    std::filesystem::resize_file(file, header.size() + kFrames * 8);
    SF_INFO info{};
    SNDFILE* sf = sf_open(file.string().c_str(), SFM_READ, &info);
    ASSERT_NE(sf, nullptr) << sf_strerror(nullptr);
    EXPECT_EQ(info.frames, static_cast<sf_count_t>(kFrames));
    EXPECT_EQ(info.channels, 2);
    EXPECT_EQ(info.format & SF_FORMAT_TYPEMASK, SF_FORMAT_RF64);
    sf_close(sf);
    std::string error;
    const auto reader = wav::openReader(file.string(), error);
    ASSERT_TRUE(reader) << error;
    EXPECT_EQ(reader->announcedFrames(), static_cast<int64_t>(kFrames));
    float frame[2] = {1, 1};
    EXPECT_EQ(reader->read(frame, 1), 1u);
    EXPECT_EQ(frame[0], 0.0f);   // the hole reads as silence
    std::remove(file.string().c_str());
}

// libsndfile is an independent reader and writer: files of ours must read back the same
// there, and its files the same here. libsndfile scales floats by 2^(bits-1) - 1 when it
// writes integers, so values it wrote may differ from ours by at most one code.
TEST(WavCodec, AgreesWithLibsndfile)
{
    const auto file = std::filesystem::temp_directory_path() / ("tm-wav-" + std::to_string(::getpid()) + ".wav");
    AudioData in;
    in.channels = 2;
    in.sampleRate = 44100;
    for (int i = 0; i < 2000; ++i)
        in.samples.push_back(0.9f * static_cast<float>(std::sin(0.01 * i * i / 2000.0 + (i & 1))));

    for (const auto& fc : kFormats) {
        std::string error;
        const double lsb = fc.format == SampleFormat::Float32 ? 0.0 : std::ldexp(1.0, 1 - fc.bits);

        // Ours -> libsndfile.
        ASSERT_TRUE(wav::writeFile(file.string(), in, fc.format, error)) << error;
        SF_INFO info{};
        SNDFILE* sf = sf_open(file.string().c_str(), SFM_READ, &info);
        ASSERT_NE(sf, nullptr) << fc.bits;
        EXPECT_EQ(info.channels, 2);
        EXPECT_EQ(info.samplerate, 44100);
        std::vector<float> theirs(in.samples.size());
        EXPECT_EQ(sf_readf_float(sf, theirs.data(), 1000), 1000);
        sf_close(sf);
        AudioData ours;
        ASSERT_TRUE(wav::readFile(file.string(), ours, error)) << error;
        EXPECT_EQ(ours.samples, theirs) << fc.bits << " bits, read by both";
        for (size_t i = 0; i < in.samples.size(); ++i)
            ASSERT_NEAR(theirs[i], in.samples[i], 0.5 * lsb + 1e-9) << fc.bits << " bits, sample " << i;

        // libsndfile -> ours.
        SF_INFO winfo{};
        winfo.channels = 2;
        winfo.samplerate = 44100;
        winfo.format = SF_FORMAT_WAV | (fc.bits == 16 ? SF_FORMAT_PCM_16 : fc.bits == 24 ? SF_FORMAT_PCM_24 : SF_FORMAT_FLOAT);
        sf = sf_open(file.string().c_str(), SFM_WRITE, &winfo);
        ASSERT_NE(sf, nullptr);
        sf_writef_float(sf, in.samples.data(), 1000);
        sf_close(sf);
        ASSERT_TRUE(wav::readFile(file.string(), ours, error)) << error;
        ASSERT_EQ(ours.samples.size(), in.samples.size());
        for (size_t i = 0; i < in.samples.size(); ++i)
            ASSERT_NEAR(ours.samples[i], in.samples[i], 1.5 * lsb + 1e-9) << fc.bits << " bits, sample " << i;
    }
    std::remove(file.string().c_str());
}

// The host's reader takes a 16-bit WAV's codes as they are and scales them itself: every
// code, in both channels and across reads of odd lengths, must read as libsndfile's own
// float read gives it.
TEST(WavCodec, HostReaderReadsEvery16BitCodeAsLibsndfile)
{
    const auto file = std::filesystem::temp_directory_path() / ("tm-codes-" + std::to_string(::getpid()) + ".wav");
    std::vector<short> codes;
    for (int c = -32768; c <= 32767; ++c) {
        codes.push_back(static_cast<short>(c));
        codes.push_back(static_cast<short>(-1 - c));
    }
    const sf_count_t frames = static_cast<sf_count_t>(codes.size() / 2);
    SF_INFO winfo{};
    winfo.channels = 2;
    winfo.samplerate = 44100;
    winfo.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* sf = sf_open(file.string().c_str(), SFM_WRITE, &winfo);
    ASSERT_NE(sf, nullptr);
    ASSERT_EQ(sf_writef_short(sf, codes.data(), frames), frames);
    sf_close(sf);

    SF_INFO info{};
    sf = sf_open(file.string().c_str(), SFM_READ, &info);
    ASSERT_NE(sf, nullptr);
    std::vector<float> theirs(codes.size());
    ASSERT_EQ(sf_readf_float(sf, theirs.data(), frames), frames);
    sf_close(sf);

    std::string error;
    const std::unique_ptr<AudioReader> reader = openAudioReader(file.string(), error);
    ASSERT_TRUE(reader) << error;
    std::vector<float> ours(codes.size() + 2, -7.0f);
    size_t got = 0;
    for (size_t chunk = 1; got < static_cast<size_t>(frames); chunk = chunk * 3 + 1)
        got += reader->read(ours.data() + 2 * got, std::min(chunk, static_cast<size_t>(frames) - got));
    EXPECT_EQ(reader->read(ours.data() + 2 * got, 1), 0u);   // the end
    EXPECT_TRUE(reader->problem().empty()) << reader->problem();
    for (size_t i = 0; i < codes.size(); ++i)
        ASSERT_EQ(std::memcmp(&ours[i], &theirs[i], sizeof(float)), 0) << "code " << codes[i] << ": " << ours[i];
    EXPECT_EQ(ours[codes.size()], -7.0f);   // nothing written past what was read
    std::remove(file.string().c_str());
}

// The host forms a 24-bit WAV's bytes itself: the file must be libsndfile's own, clipping
// float write of the same samples byte for byte, header included, whether the length was
// announced (plain RIFF) or not (RF64 turned back into RIFF on closing). The samples: the
// edges of the range and of rounding, and a sweep through every kind of float.
TEST(WavCodec, HostWriterWrites24BitWavAsLibsndfile)
{
    const auto dir = std::filesystem::temp_directory_path();
    const auto theirsFile = dir / ("tm-w24-theirs-" + std::to_string(::getpid()) + ".wav");
    const auto oursFile = dir / ("tm-w24-ours-" + std::to_string(::getpid()) + ".wav");
    std::vector<float> samples = {0.0f, -0.0f, 1.0f, -1.0f, 0.99999994f, -0.99999994f, 1.0000001f, -1.0000001f,
                                  0.5f, -0.5f, std::ldexp(1.0f, -23), -std::ldexp(1.0f, -23),
                                  std::ldexp(255.5f, -31), std::ldexp(256.5f, -31), -std::ldexp(255.5f, -31),
                                  std::ldexp(1.0f, -140), 3.0e38f, -3.0e38f,
                                  std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()};
    for (uint32_t bits = 0; bits < 0xffffffffu - 65521u; bits += 65521u) {
        float x;
        std::memcpy(&x, &bits, sizeof x);
        if (std::isfinite(x))
            samples.push_back(x);
    }
    samples.push_back(0.25f);   // an odd number of stereo frames' worth
    if (samples.size() % 2 != 0)
        samples.push_back(-0.25f);
    const size_t frames = samples.size() / 2;

    // Blocks of growing lengths, as a render writes them, and one frame at a time, where
    // every sample takes the writer's one-at-a-time path (the vector one takes four).
    struct Case {
        bool single;
        int64_t announced;
    };
    const auto length = static_cast<int64_t>(frames);
    const Case cases[] = {{false, length}, {false, -1}, {true, length}, {true, -1}};
    for (const Case& c : cases) {
        const bool single = c.single;
        const int64_t announced = c.announced;
        SF_INFO info{};
        info.channels = 2;
        info.samplerate = 48000;
        info.format = (announced < 0 ? SF_FORMAT_RF64 : SF_FORMAT_WAV) | SF_FORMAT_PCM_24;
        SNDFILE* sf = sf_open(theirsFile.string().c_str(), SFM_WRITE, &info);
        ASSERT_NE(sf, nullptr);
        sf_command(sf, SFC_SET_CLIPPING, nullptr, SF_TRUE);
        if (announced < 0)
            sf_command(sf, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);
        ASSERT_EQ(sf_writef_float(sf, samples.data(), static_cast<sf_count_t>(frames)), static_cast<sf_count_t>(frames));
        sf_close(sf);

        std::string error;
        std::FILE* stream = std::fopen(oursFile.string().c_str(), "wb+");
        ASSERT_NE(stream, nullptr);
        const std::unique_ptr<AudioWriter> writer =
            createAudioWriter(stream, oursFile.string(), 2, 48000.0, SampleFormat::Pcm24, error, announced);
        ASSERT_TRUE(writer) << error;
        size_t at = 0;
        for (size_t block = 1; at < frames; block = single ? 1 : block * 2 + 1) {
            const size_t n = std::min(block, frames - at);
            ASSERT_TRUE(writer->write(samples.data() + 2 * at, n, error)) << error;
            at += n;
        }
        ASSERT_TRUE(writer->finish(error)) << error;

        const auto bytesOf = [](const std::filesystem::path& path) {
            std::vector<unsigned char> bytes(std::filesystem::file_size(path));
            std::FILE* f = std::fopen(path.string().c_str(), "rb");
            EXPECT_EQ(std::fread(bytes.data(), 1, bytes.size(), f), bytes.size());
            std::fclose(f);
            return bytes;
        };
        const std::vector<unsigned char> theirs = bytesOf(theirsFile), ours = bytesOf(oursFile);
        ASSERT_EQ(ours.size(), theirs.size()) << "announced " << announced;
        const auto differ = std::mismatch(ours.begin(), ours.end(), theirs.begin());
        EXPECT_TRUE(differ.first == ours.end()) << (single ? "single frames, " : "blocks, ") << "announced "
                                                << announced << ": first difference at byte "
                                                << (differ.first - ours.begin());
    }
    std::remove(theirsFile.string().c_str());
    std::remove(oursFile.string().c_str());
}
#endif
