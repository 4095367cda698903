// tractmorph-host speaks as command-line audio tools do: exit status 2 for a bad command
// line, 1 for a failed or damaged file, 0 otherwise; "warning:" lines on stderr that -q
// never silences; clipping counted per file; every channel kept; damaged inputs reported
// with what was lost; the README's host section is the --help text.

#include <cmath>

#include "tests/host/host_test_support.h"

using namespace hosttest;
using tmhost::AudioData;

namespace {

const std::string kGain = TM_FAKE_GAIN;   // doubles its input

// A different constant on every channel: 0.01, 0.02, ... so a swapped or dropped channel shows.
AudioData perChannel(int channels, size_t frames, double rate = 44100)
{
    AudioData a;
    a.channels = channels;
    a.sampleRate = rate;
    for (size_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            a.samples.push_back(0.01f * static_cast<float>(c + 1));
    return a;
}

// Deterministic noise at about -10 dBFS: FLAC cannot squeeze it, so damage hits audio.
AudioData noise(size_t frames)
{
    AudioData a;
    a.channels = 1;
    a.sampleRate = 44100;
    uint32_t state = 12345;
    for (size_t i = 0; i < frames; ++i) {
        state = state * 1664525u + 1013904223u;
        a.samples.push_back(0.3f * (static_cast<float>(state >> 8) / 8388608.0f - 1.0f));
    }
    return a;
}

void overwrite(const fs::path& file, size_t at, size_t bytes)
{
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(at));
    for (size_t i = 0; i < bytes; ++i)
        f.put(static_cast<char>(0x5A ^ i));
}

}  // namespace

TEST_F(ScratchDir, ExitStatusSaysWhatFailed)
{
    writeAudio("in.wav", perChannel(1, 1000));
    std::ofstream(path("notes.txt")) << "not audio";
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* message;
    };
    const Case cases[] = {
        {{kGain, path("in.wav"), "-o", path("o.wav")}, 0, ""},
        {{kGain, "--set", "Slep=0.5", path("in.wav"), "-o", path("o.wav")}, 2, "unknown parameter \"Slep\""},
        {{TM_FAKE_PROBE, "--set", "Level=loud", path("in.wav"), "-o", path("o.wav")}, 2, "bad value \"loud\""},
        {{kGain, path("in.wav"), "-o", path("o.xyz")}, 2, "unknown output format \".xyz\""},
        {{kGain, path("in.wav"), "-o", path("o.flac"), "-f", "float"}, 2, "FLAC holds integer samples"},
        {{kGain, path("in.wav"), "-d", path("d"), "-t", "mp3"}, 2, "--type mp3"},
        {{kGain, path("in.wav"), "-d", path("notes.txt")}, 2, "notes.txt is a file, not a folder"},
        {{kGain, "-", "-o", path("o.wav")}, 2, "reading standard input (-) is not supported"},
        {{kGain, path("in.wav"), "-o", "-"}, 2, "writing to standard output is not supported"},
        {{kGain, path("in.wav"), "-o", path("o.wav"), "--bogus"}, 2, "unknown option --bogus"},
        {{kGain, path("in.wav"), "-o", path("in.wav")}, 2, "refusing to overwrite"},
        {{kGain, path("missing.wav"), "-o", path("o.wav")}, 1, "input file not found"},
        {{kGain, path("notes.txt"), "-o", path("o.wav")}, 1, "notes.txt: cannot read"},
        {{path("nothing.so"), path("in.wav"), "-o", path("o.wav")}, 1, "plug-in not found"},
    };
    for (const auto& c : cases) {
        const RunResult r = run(c.args);
        EXPECT_EQ(r.exitCode, c.status) << c.message << ": " << r.err;
        if (c.status != 0) {
            EXPECT_EQ(r.err.rfind("tractmorph-host: error: ", 0), 0u) << r.err;
            EXPECT_NE(r.err.find(c.message), std::string::npos) << "expected \"" << c.message << "\" in: " << r.err;
        }
    }
    // A file's name appears once in its error, not once per layer.
    const RunResult r = run({kGain, path("notes.txt"), "-o", path("o.wav")});
    const std::string name = path("notes.txt");
    EXPECT_EQ(r.err.find(name, r.err.find(name) + name.size()), std::string::npos) << r.err;
}

TEST_F(ScratchDir, WarningsGoToStderrAndQuietKeepsThem)
{
    // Samples of 0.6 doubled to 1.2: every one of them clips in a 16- or 24-bit file, and is
    // beyond full scale (but kept) in a float one. Five of 0.499995 doubled to 0.99999, where
    // a plug-in's own clipper stops (TractMorph's), count as well; three doubled to 0.99994,
    // two 16-bit steps below full scale, do not.
    AudioData in = perChannel(1, 1000);
    for (size_t i = 0; i < 37; ++i)
        in.samples[i * 20] = 0.6f;
    for (size_t i = 0; i < 5; ++i)
        in.samples[i * 20 + 7] = 0.499995f;
    for (size_t i = 0; i < 3; ++i)
        in.samples[i * 20 + 9] = 0.49997f;
    writeAudio("in.wav", in);
    struct Case {
        const char* format;
        const char* warning;
    };
    const Case cases[] = {{"16", "clipped 42 samples"}, {"24", "clipped 42 samples"},
                          {"float", "42 samples at or beyond full scale"}};
    for (const auto& c : cases)
        for (bool quiet : {false, true}) {
            std::vector<std::string> args = {kGain, path("in.wav"), "-o", path("out.wav"), "-f", c.format};
            if (quiet)
                args.push_back("-q");
            const RunResult r = run(args);
            ASSERT_EQ(r.exitCode, 0) << r.err;
            EXPECT_NE(r.err.find(std::string("warning: ") + path("in.wav") + ": " + c.warning), std::string::npos)
                << c.format << (quiet ? " -q: " : ": ") << r.err;
            EXPECT_EQ(r.out.find("frames"), quiet ? std::string::npos : r.out.find("frames")) << r.out;
            EXPECT_EQ(r.out.empty(), quiet) << r.out;
        }
    // Nothing at full scale, nothing said.
    writeAudio("quiet.wav", perChannel(1, 1000));
    const RunResult r = run({kGain, path("quiet.wav"), "-o", path("out.wav")});
    EXPECT_EQ(r.err.find("clipped"), std::string::npos) << r.err;
}

TEST_F(ScratchDir, EveryChannelIsKept)
{
    // Through the stereo gain fake, up to two channels go through one instance, more through
    // one instance per channel; through the mono-in, stereo-out fake, which hears its first
    // input only, every channel of a file with more than one goes through an instance of
    // its own. Each output channel is its own input channel doubled.
    struct Case {
        const char* plugin;
        int channels;
        bool instancePerChannel;
    };
    const Case cases[] = {{TM_FAKE_GAIN, 1, false},  {TM_FAKE_GAIN, 2, false},  {TM_FAKE_GAIN, 3, true},
                          {TM_FAKE_GAIN, 6, true},   {TM_FAKE_MONOIN, 1, false}, {TM_FAKE_MONOIN, 2, true},
                          {TM_FAKE_MONOIN, 6, true}};
    for (const auto& c : cases) {
        const int channels = c.channels;
        writeAudio("in.wav", perChannel(channels, 700));
        const RunResult r = run({c.plugin, path("in.wav"), "-o", path("out.wav"), "-f", "float", "-b", "256"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const AudioData out = readAudio("out.wav");
        ASSERT_EQ(out.channels, channels);
        ASSERT_EQ(out.frames(), 700u);
        for (size_t i = 0; i < out.samples.size(); ++i)
            ASSERT_EQ(out.samples[i], 0.02f * static_cast<float>(i % static_cast<size_t>(channels) + 1))
                << c.plugin << ", " << channels << " channels, sample " << i;
        EXPECT_EQ(r.out.find("one instance each") != std::string::npos, c.instancePerChannel) << r.out;
    }
}

TEST_F(ScratchDir, DamagedInputsAreReportedWithWhatWasLost)
{
    constexpr size_t kFrames = 88200;
    std::string error;
    const AudioData source = noise(kFrames);
    ASSERT_TRUE(tmhost::writeAudioFile(path("good.flac"), source, tmhost::SampleFormat::Pcm16, error)) << error;
    const uintmax_t flacBytes = fs::file_size(dir / "good.flac");
    fs::copy_file(dir / "good.flac", dir / "corrupt.flac");
    overwrite(dir / "corrupt.flac", flacBytes / 2, 200);
    fs::copy_file(dir / "good.flac", dir / "cut.flac");
    fs::resize_file(dir / "cut.flac", flacBytes / 2);
    // A WAV whose header claims all 88200 frames while the file holds 30000 of them.
    writeAudio("full.wav", source);
    fs::copy_file(dir / "full.wav", dir / "lying.wav");
    fs::resize_file(dir / "lying.wav", fs::file_size(dir / "full.wav") - (kFrames - 30000) * 4);

    struct Case {
        const char* name;
        size_t mostFrames;   // the output holds at most this many
        size_t leastFrames;  // and at least this many: what came before the damage
    };
    const Case cases[] = {
        {"corrupt.flac", kFrames - 1, kFrames / 4},
        {"cut.flac", kFrames / 2 + 4096, kFrames / 4},
        {"lying.wav", 30000, 30000},
    };
    for (const auto& c : cases) {
        const RunResult r = run({kGain, path(c.name), "-o", path("out.wav"), "-q"});
        EXPECT_EQ(r.exitCode, 1) << c.name << ": " << r.err;
        EXPECT_NE(r.err.find("warning: " + path(c.name) + ": "), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("frames lost"), std::string::npos) << r.err;
        const AudioData out = readAudio("out.wav");
        EXPECT_LE(out.frames(), c.mostFrames) << c.name;
        EXPECT_GE(out.frames(), c.leastFrames) << c.name;
        fs::remove(dir / "out.wav");
    }
    // The undamaged file: no warning, status 0.
    const RunResult r = run({kGain, path("good.flac"), "-o", path("out.wav"), "-q"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(readAudio("out.wav").frames(), kFrames);
}

TEST_F(ScratchDir, BatchTypesFollowTypeOrFallBackToWav)
{
    writeAudio("a.wav", perChannel(1, 300));
    std::string error;
    ASSERT_TRUE(tmhost::writeAudioFile(path("b.flac"), perChannel(1, 300), tmhost::SampleFormat::Pcm16, error));
    fs::copy_file(dir / "b.flac", dir / "c.mp3");   // read by content, not by name
    RunResult r = run({kGain, path("a.wav"), path("b.flac"), path("c.mp3"), "-d", path("out"), "-q"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(fs::exists(dir / "out" / "a.wav"));
    EXPECT_TRUE(fs::exists(dir / "out" / "b.flac"));
    EXPECT_TRUE(fs::exists(dir / "out" / "c.wav"));
    EXPECT_NE(r.err.find("warning: " + path("c.mp3") + ": .mp3 cannot be written: writing c.wav"), std::string::npos)
        << r.err;

    r = run({kGain, path("a.wav"), path("b.flac"), "-d", path("typed"), "--type", "flac", "-q"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(fs::exists(dir / "typed" / "a.flac"));
    EXPECT_TRUE(fs::exists(dir / "typed" / "b.flac"));
    EXPECT_EQ(readAudio("typed/a.flac").samples, readAudio("out/a.wav").samples);

    // -t with a number is still the tempo it used to be, with a word about it (the probe
    // writes the tempo it is given into its second channel).
    writeAudio("st.wav", perChannel(2, 300));
    r = run({TM_FAKE_PROBE, path("st.wav"), "-d", path("tempo"), "-t", "120", "-f", "float", "-q"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("warning: -t 120 is taken as --tempo 120"), std::string::npos) << r.err;
    EXPECT_EQ(readAudio("tempo/st.wav").samples.at(1), 120.0f);
}

TEST_F(ScratchDir, TheReadmeShowsTheHelpTextAndVersionIsAnswered)
{
    // The README's host section holds the --help text verbatim, between these two lines.
    const std::string readme = readText(TM_README);
    const std::string open = "<!-- tractmorph-host --help -->\n```\n";
    const size_t start = readme.find(open);
    ASSERT_NE(start, std::string::npos) << "README lacks the --help block";
    const size_t end = readme.find("```\n", start + open.size());
    ASSERT_NE(end, std::string::npos);
    const RunResult help = run({"--help"});
    ASSERT_EQ(help.exitCode, 0);
    EXPECT_EQ(readme.substr(start + open.size(), end - start - open.size()), help.out)
        << "README.md and --help differ: paste the output of tractmorph-host --help";
    for (const char* part : {"--bits N", "--help", "--type EXT", "Exit status:", "  2    bad command line"})
        EXPECT_NE(help.out.find(part), std::string::npos) << part;

    const RunResult version = run({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out.rfind("tractmorph-host 1.", 0), 0u) << version.out;
}
