// tractmorph-host run as a process: against a third-party plug-in (a three-band equaliser
// from /usr/lib/vst) and against the small fake plug-ins of fake_plugin.cpp.

#include <cmath>
#include <sys/stat.h>

#include "tests/host/host_test_support.h"

using namespace hosttest;
using tmhost::AudioData;

namespace {

const std::string kEq = TM_THIRD_PARTY_PLUGIN;

// Stereo test signal: 440 Hz at -6 dBFS left, 1 kHz at -12 dBFS right, 1 s at 44.1 kHz.
AudioData twoTones(double seconds = 1.0, double phase = 0.0)
{
    AudioData a;
    a.channels = 2;
    a.sampleRate = 44100;
    const int frames = static_cast<int>(seconds * a.sampleRate);
    for (int i = 0; i < frames; ++i) {
        const double t = i / a.sampleRate;
        a.samples.push_back(static_cast<float>(0.5 * std::sin(2 * M_PI * 440 * t + phase)));
        a.samples.push_back(static_cast<float>(0.25 * std::sin(2 * M_PI * 1000 * t + phase)));
    }
    return a;
}

AudioData mono(size_t frames, double rate = 44100)
{
    AudioData a;
    a.channels = 1;
    a.sampleRate = rate;
    a.samples.assign(frames, 0.1f);
    return a;
}

double rms(const std::vector<float>& x)
{
    double sum = 0;
    for (float v : x)
        sum += static_cast<double>(v) * v;
    return std::sqrt(sum / std::max<size_t>(x.size(), 1));
}

// Largest |out - gain * in| over all samples.
double gainError(const AudioData& in, const AudioData& out, double gain)
{
    double worst = 0;
    for (size_t i = 0; i < in.samples.size() && i < out.samples.size(); ++i)
        worst = std::max(worst, std::fabs(out.samples[i] - gain * in.samples[i]));
    return worst;
}

class HostWithEq : public ScratchDir {
protected:
    void SetUp() override
    {
        ScratchDir::SetUp();
        if (!fs::exists(kEq))
            GTEST_SKIP() << kEq << " is not installed (Debian package dpf-plugins-vst)";
        writeAudio("in.wav", twoTones());
    }
};

}  // namespace

TEST_F(HostWithEq, AFileInGivesTheFileOutThroughThePlugin)
{
    const RunResult r = run({kEq, path("in.wav"), "-o", path("out.wav"), "--format", "float"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const AudioData in = readAudio("in.wav"), out = readAudio("out.wav");
    EXPECT_EQ(out.channels, 2);
    EXPECT_EQ(out.sampleRate, 44100.0);
    ASSERT_EQ(out.frames(), in.frames());
    // All bands at 0 dB: the band split sums back to its input, up to float rounding in
    // the filters (1e-4 is 80 dB below the signal).
    EXPECT_LT(gainError(in, out, 1.0), 1e-4);
    // The summary: 44100 frames, and the peak of the 0.5 sine is 20 log10(0.5) = -6.0 dBFS.
    EXPECT_NE(r.out.find("44100 frames"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("peak -6.0 dBFS"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("real time"), std::string::npos) << r.out;
}

TEST_F(HostWithEq, SetsParametersByNameOrIndexAsThePluginsText)
{
    struct Case {
        std::vector<std::string> settings;
        double gainDb;       // the Master gain the settings ask for
        std::string shown;   // the Master text --list must show
    };
    const Case cases[] = {
        {{"--set", "Master=-6"}, -6.0, "-6"},
        {{"--set", "master=-12 dB"}, -12.0, "-12"},                   // name without case, with label
        {{"--set", "3=+3"}, 3.0, "3"},                                // by index
        {{"--set-normalized", "Master=0.5"}, 0.0, "0"},               // the middle of -24..+24 dB
        {{"--set", "Master=-6", "--set", "Master=-9"}, -9.0, "-9"},   // the last one wins
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {kEq, path("in.wav"), "-o", path("out.wav"), "--format", "float", "--list"};
        args.insert(args.end(), c.settings.begin(), c.settings.end());
        const RunResult r = run(args);
        ASSERT_EQ(r.exitCode, 0) << c.settings[1] << ": " << r.err;
        const auto row = listRow(r.out, "Master");
        ASSERT_GE(row.size(), 3u) << r.out;
        double shown = 0;
        ASSERT_TRUE(tmhost::parseDouble(row[2], shown)) << row[2];
        EXPECT_NEAR(shown, std::stod(c.shown), 1e-3) << c.settings[1];
        // The output level follows the gain. 1% because an equaliser may count 6 dB as a
        // factor of exactly 2 instead of 10^(6/20) = 1.995 (0.5% at 12 dB); a gain applied
        // twice or to the wrong parameter is off by far more.
        const double gain = std::pow(10.0, c.gainDb / 20.0);
        const double measured = rms(readAudio("out.wav").samples) / rms(readAudio("in.wav").samples);
        EXPECT_NEAR(measured / gain, 1.0, 0.01) << c.settings[1];
    }
}

TEST_F(HostWithEq, ParallelBatchGivesTheSameFilesAsOneByOne)
{
    const int kFiles = 5;
    std::vector<std::string> args = {kEq, "--set", "Low=6", "--set", "High=-9", "--output-dir", path("batch"),
                                     "--jobs", "5"};
    for (int i = 0; i < kFiles; ++i) {
        const std::string name = "in" + std::to_string(i) + ".wav";
        writeAudio(name, twoTones(0.5 + 0.1 * i, i));
        args.push_back(path(name));
    }
    const RunResult batch = run(args);
    ASSERT_EQ(batch.exitCode, 0) << batch.err;
    for (int i = 0; i < kFiles; ++i) {
        const std::string name = "in" + std::to_string(i) + ".wav";
        const RunResult single = run({kEq, "--set", "Low=6", "--set", "High=-9", path(name), "-o", path("one.wav")});
        ASSERT_EQ(single.exitCode, 0) << single.err;
        const std::string a = readText(dir / "batch" / name), b = readText(dir / "one.wav");
        EXPECT_FALSE(a.empty());
        EXPECT_TRUE(a == b) << name << " differs between the batch and a single run";
    }
}

TEST_F(HostWithEq, NeverOverwritesAnInput)
{
    const std::string original = readText(dir / "in.wav");
    fs::create_hard_link(dir / "in.wav", dir / "link.wav");
    fs::create_symlink(dir / "in.wav", dir / "sym.wav");
    const std::vector<std::vector<std::string>> attempts = {
        {kEq, path("in.wav"), "-o", path("in.wav")},
        {kEq, path("in.wav"), "-o", path("./in.wav")},
        {kEq, path("in.wav"), "-o", path("link.wav")},   // same inode under another name
        {kEq, path("in.wav"), "-o", path("sym.wav")},
        {kEq, path("in.wav"), "--output-dir", dir.string()},
        // The recording of --edit is checked before any window opens.
        {kEq, "--edit", "--input", path("in.wav"), "-o", path("in.wav")},
        {kEq, "--edit", "--input", path("in.wav"), "-o", path("link.wav")},
    };
    for (const auto& args : attempts) {
        const RunResult r = run(args);
        EXPECT_EQ(r.exitCode, 2) << args.back();
        EXPECT_NE(r.err.find("refusing to overwrite"), std::string::npos) << r.err;
    }
    EXPECT_EQ(readText(dir / "in.wav"), original);
}

TEST_F(HostWithEq, ErrorsExitNonZeroWithAMessage)
{
    std::ofstream(path("text.so")) << "not a shared library";
    std::ofstream(path("windows.dll")) << "MZ and then a Windows module";
    std::ofstream(path("notes.txt")) << "not audio";
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    const Case cases[] = {
        {{kEq, path("missing.wav"), "-o", path("o.wav")}, "input file not found"},
        {{path("nothing.so"), path("in.wav"), "-o", path("o.wav")}, "plug-in not found"},
        {{path("text.so"), path("in.wav"), "-o", path("o.wav")}, "cannot load"},
        {{path("windows.dll"), path("in.wav"), "-o", path("o.wav")}, "it is a Windows DLL"},
        {{TM_NO_ENTRY_LIBRARY, "--info"}, "is not a VST 2 plug-in"},
        {{TM_FAKE_NULL, "--info"}, "null descriptor"},
        {{TM_FAKE_BADMAGIC, "--info"}, "bad magic"},
        {{kEq, "--set", "Loudness=3", path("in.wav"), "-o", path("o.wav")}, "unknown parameter \"Loudness\""},
        {{kEq, "--set", "9=3", "--list"}, "parameter index 9 out of range"},
        {{kEq, "--set", "Master=loud", path("in.wav"), "-o", path("o.wav")}, "bad value \"loud\""},
        {{kEq, "--set-normalized", "Master=2", "--list"}, "0 to 1"},
        {{kEq, path("in.wav"), "-o", path("o.mp3")}, "unknown output format"},
        {{kEq, path("in.wav"), "-o", path("o.flac"), "--format", "float"}, "FLAC holds integer samples"},
        {{kEq, path("notes.txt"), "-o", path("o.wav")}, "cannot read"},
        {{kEq, path("in.wav"), path("in.wav"), "--output-dir", path("d")}, "would both be written"},
        {{kEq, "--editor-png", path("e.png")}, "cannot render its editor"},
    };
    for (const auto& c : cases) {
        const RunResult r = run(c.args);
        EXPECT_NE(r.exitCode, 0) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << "expected \"" << c.message << "\" in: " << r.err;
    }
    // A plug-in that does not load is named once, not again by the loader's own text.
    const RunResult notLoaded = run({path("text.so"), "--info"});
    const std::string library = path("text.so");
    EXPECT_EQ(notLoaded.err.find(library, notLoaded.err.find(library) + library.size()), std::string::npos)
        << notLoaded.err;
    // Nothing was written on any of these paths, not even partly.
    for (const char* name : {"o.wav", "o.mp3", "o.flac", "e.png"})
        EXPECT_FALSE(fs::exists(dir / name)) << name;

    // An editor picture that cannot be made fails the run but not the render: the audio
    // output is complete and stays.
    const RunResult noPicture = run({kEq, path("in.wav"), "-o", path("kept.wav"), "--editor-png", path("e.png")});
    EXPECT_EQ(noPicture.exitCode, 1) << noPicture.err;
    EXPECT_NE(noPicture.err.find("cannot render its editor (" + path("kept.wav") + " was written)"), std::string::npos)
        << noPicture.err;
    EXPECT_TRUE(fs::exists(dir / "kept.wav"));
}

TEST_F(ScratchDir, TransportDelayAndTailAsThePluginSeesThem)
{
    // The probe writes the transport position of each frame into channel 0 and the tempo
    // into channel 1, and reports 100 samples of delay.
    constexpr size_t kFrames = 1000, kDelay = 100;
    writeAudio("in.wav", mono(kFrames));

    RunResult r = run({TM_FAKE_PROBE, path("in.wav"), "-o", path("out.wav"), "--format", "float", "--tempo", "120",
                       "--block", "64", "--tail", "0.01"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    AudioData out = readAudio("out.wav");
    // A mono file connects one channel: the output is mono too.
    EXPECT_EQ(out.channels, 1);
    // 0.01 s of tail at 44.1 kHz is 441 frames; the delay is flushed on top, then trimmed,
    // so frame k of the file is the plug-in's frame k + 100: the transport advanced without
    // gaps across blocks of 64 and a short last block.
    ASSERT_EQ(out.frames(), kFrames + 441);
    for (size_t k = 0; k < out.frames(); ++k)
        ASSERT_EQ(out.samples[k], static_cast<float>(k + kDelay)) << "frame " << k;
    EXPECT_NE(r.out.find("100 samples of delay trimmed"), std::string::npos) << r.out;

    // "Amount" at 100 makes the probe move its delay to 150 in its first block, with
    // audioMasterIOChanged: nothing has been written yet, so the new delay is trimmed.
    r = run({TM_FAKE_PROBE, path("in.wav"), "-o", path("out.wav"), "--format", "float", "--tempo", "120",
             "--block", "64", "--set", "Amount=100"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    out = readAudio("out.wav");
    ASSERT_EQ(out.frames(), kFrames);
    for (size_t k = 0; k < out.frames(); ++k)
        ASSERT_EQ(out.samples[k], static_cast<float>(k + 150)) << "frame " << k;
    EXPECT_NE(r.out.find("150 samples of delay trimmed"), std::string::npos) << r.out;

    // --keep-latency keeps the delay; no --tempo means no time information at all.
    r = run({TM_FAKE_PROBE, path("in.wav"), "-o", path("out.wav"), "--format", "float", "--keep-latency"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    out = readAudio("out.wav");
    ASSERT_EQ(out.frames(), kFrames);
    for (float s : out.samples)
        ASSERT_EQ(s, -1.0f);

    // With a stereo file the second channel shows the tempo the host announced.
    AudioData stereo = mono(2 * kFrames);
    stereo.channels = 2;
    writeAudio("st.wav", stereo);
    r = run({TM_FAKE_PROBE, path("st.wav"), "-o", path("out.wav"), "--format", "float", "--tempo", "97.5"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    out = readAudio("out.wav");
    ASSERT_EQ(out.channels, 2);
    EXPECT_EQ(out.samples[1], 97.5f);
    EXPECT_EQ(out.samples[2 * 500], 600.0f);
}

TEST_F(ScratchDir, ValueTextsOfAPluginThatConvertsNone)
{
    // The probe's effString2Parameter understands nothing; its texts are "low"/"mid"/"high"
    // and 0..100. Name texts are matched, numbers go to the value showing the nearest one.
    RunResult r = run({TM_FAKE_PROBE, "--list", "--set", "Level=HIGH", "--set", "Amount=42"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(listRow(r.out, "Level").at(2), "high");
    EXPECT_EQ(listRow(r.out, "Amount").at(2), "42");
    EXPECT_EQ(listRow(r.out, "Amount").at(3), "%");

    r = run({TM_FAKE_PROBE, "--list", "--set", "Level=loud"});
    EXPECT_NE(r.exitCode, 0);
    EXPECT_NE(r.err.find("\"low\", \"mid\", \"high\""), std::string::npos) << r.err;
}

TEST_F(ScratchDir, SurvivesAPluginThatReturnsGarbage)
{
    // Over-long and unterminated-looking texts, control characters, NaN and infinite
    // samples, a negative delay: the host neither crashes nor writes non-finite samples.
    writeAudio("in.wav", mono(3000));
    const RunResult info = run({TM_FAKE_GARBAGE, "--info", "--list"});
    ASSERT_EQ(info.exitCode, 0) << info.err;
    EXPECT_NE(info.out.find(std::string(300, 'x')), std::string::npos);
    EXPECT_EQ(info.out.find('\x1b'), std::string::npos) << "control characters reach the terminal";

    const RunResult r =
        run({TM_FAKE_GARBAGE, path("in.wav"), "-o", path("out.wav"), "--format", "float", "--block", "300"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("implausible initial delay"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("2000 NaN or infinite samples"), std::string::npos) << r.err;
    const AudioData out = readAudio("out.wav");
    ASSERT_EQ(out.frames(), 3000u);   // the negative delay trimmed nothing
    for (size_t i = 0; i < out.frames(); ++i)
        ASSERT_EQ(out.samples[i], i % 3 == 2 ? 0.25f : 0.0f) << i;
}
