// Our plug-in through tractmorph-host: the output lines up with the input, and the
// parameter texts are the plug-in's own.

#include <cmath>
#include <cstdlib>

#include "tests/host/host_test_support.h"

using namespace hosttest;
using tmhost::AudioData;

namespace {

const std::string kPlugin = TM_PLUGIN_BINARY;

// One click of 0.9 at `at` in silence.
AudioData click(double rate, size_t frames, size_t at)
{
    AudioData a;
    a.channels = 1;
    a.sampleRate = rate;
    a.samples.assign(frames, 0.0f);
    a.samples[at] = 0.9f;
    return a;
}

size_t loudestFrame(const AudioData& a)
{
    size_t best = 0;
    for (size_t i = 1; i < a.frames(); ++i)
        if (std::fabs(a.samples[i * a.channels]) > std::fabs(a.samples[best * a.channels]))
            best = i;
    return best;
}

int trimmedDelay(const std::string& summary)
{
    const auto pos = summary.find(" samples of delay trimmed");
    if (pos == std::string::npos)
        return 0;
    const auto start = summary.rfind(' ', pos - 1);
    return std::atoi(summary.substr(start + 1, pos - start - 1).c_str());
}

}  // namespace

TEST_F(ScratchDir, TheClickComesOutWhereItWentIn)
{
    struct Case {
        double rate;
        long tolerance;   // samples
        int delay;        // host samples the plug-in must report; 0 = not checked
    };
    // At 44.1 kHz the dry path is exactly the 1120 samples of the pitch shifter's reader
    // distance (read margin 110 at ratio 1, plus 10) plus the throat model's 1000. At 96 kHz the resampling filters add a
    // fractional group delay that the plug-in rounds to whole host samples, and they smear
    // the click over a few samples: a couple of samples either way.
    const Case cases[] = {{44100, 0, 1120}, {96000, 2, 0}};
    for (const auto& c : cases) {
        const size_t frames = static_cast<size_t>(c.rate), at = frames / 3;
        writeAudio("click.wav", click(c.rate, frames, at));
        // Mutant Mix 0 is the dry voice alone, the path whose delay the plug-in reports.
        const RunResult r = run({kPlugin, "--set", "Mutant Mix=0", path("click.wav"), "-o", path("out.wav"), "--format",
                                 "float"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const AudioData out = readAudio("out.wav");
        ASSERT_EQ(out.frames(), frames) << c.rate;
        EXPECT_NEAR(static_cast<long>(loudestFrame(out)), static_cast<long>(at), c.tolerance) << c.rate << " Hz";
        const int delay = trimmedDelay(r.out);
        if (c.delay != 0) {
            EXPECT_EQ(delay, c.delay) << r.out;
        }

        // Kept, the delay is where the plug-in says it is.
        const RunResult kept = run({kPlugin, "--set", "Mutant Mix=0", path("click.wav"), "-o", path("kept.wav"),
                                    "--format", "float", "--keep-latency"});
        ASSERT_EQ(kept.exitCode, 0) << kept.err;
        EXPECT_NEAR(static_cast<long>(loudestFrame(readAudio("kept.wav"))), static_cast<long>(at) + delay, c.tolerance)
            << c.rate << " Hz";
    }
}

TEST_F(ScratchDir, ListShowsThePluginsOwnTexts)
{
    struct Case {
        std::vector<std::string> settings;
        const char* parameter;
        const char* text;
        const char* label;   // "" when the plug-in's label is blank
    };
    const Case cases[] = {
        {{}, "Shift Pitch", "0", "semitones"},
        {{}, "Vocal Range", "alto", ""},
        {{}, "Note Length", "2/4", ""},
        {{}, "Dialect", "10", ""},
        {{"--set", "Shift Pitch=7"}, "Shift Pitch", "7", "semitones"},
        {{"--set", "0=-30"}, "Shift Pitch", "-24", "semitones"},   // the plug-in clamps to its range
        {{"--set-normalized", "Shift Pitch=0.75"}, "Shift Pitch", "12", "semitones"},
        {{"--set", "Vocal Range=bass"}, "Vocal Range", "bass", ""},
        {{"--set", "Note Length=1/4T"}, "Note Length", "1/4T", ""},
        {{"--set", "Bypass=On"}, "Bypass", "On", ""},
        {{"--set", "Volume=-6 dB"}, "Volume", "-6.0", "dB"},
        // The editor's texts, names without " Btn", any case.
        {{"--set", "Vocal Range=alto/tenor"}, "Vocal Range", "alto", ""},
        {{"--set", "Vocal Range=baritone/bass"}, "Vocal Range", "bass", ""},
        {{"--set", "vocal range=SOPRANO"}, "Vocal Range", "sopr", ""},
        {{"--set", "Vocal Range=instrument"}, "Vocal Range", "inst", ""},
        // The beginning of a display or an editor text that names one value, any case.
        {{"--set", "Vocal Range=baritone"}, "Vocal Range", "bass", ""},
        {{"--set", "Vocal Range=BARI"}, "Vocal Range", "bass", ""},
        {{"--set", "Vocal Range=tenor"}, "Vocal Range", "alto", ""},
        {{"--set", "Vocal Range=sop"}, "Vocal Range", "sopr", ""},
        {{"--set", "Vocal Range=i"}, "Vocal Range", "inst", ""},
        {{"--set", "Bypass=of"}, "Bypass", "Off", ""},
        {{"--set", "Note Length=1/16t"}, "Note Length", "1/16T", ""},
        {{"--set", "Alienize=On"}, "Alienize Btn", "On", ""},
        {{"--set", "tempo sync=on"}, "Tempo Sync Btn", "On", ""},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {kPlugin, "--list"};
        args.insert(args.end(), c.settings.begin(), c.settings.end());
        const RunResult r = run(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const auto row = listRow(r.out, c.parameter);
        ASSERT_GE(row.size(), 4u) << c.parameter << "\n" << r.out;
        EXPECT_EQ(row[2], c.text) << c.parameter;
        EXPECT_EQ(row.size() == 5 ? row[3] : std::string(), c.label) << c.parameter;
    }

    // Texts that name no value are refused, a number run into letters too: "5O" is a typo
    // for 50, not 5, and "0x10" is no display text.
    for (const char* setting : {"Shift Pitch=high", "Mutant Mix=5O", "Shift Pitch=0x10", "Dialect=4o"}) {
        const RunResult bad = run({kPlugin, "--list", "--set", setting});
        EXPECT_EQ(bad.exitCode, 2) << setting;
        const std::string text = setting;
        const std::string message = "bad value \"" + text.substr(text.find('=') + 1) + "\" for \"" +
                                    text.substr(0, text.find('=')) + "\"";
        EXPECT_NE(bad.err.find(message), std::string::npos) << setting << ": " << bad.err;
    }

    // A beginning several values share is no choice; a refusal lists the editor's texts.
    struct Refused {
        const char* setting;
        const char* message;
    };
    const Refused refused[] = {
        {"Bypass=o", "ambiguous value \"o\" for \"Bypass\": the beginning of \"Off\", \"On\""},
        {"Note Length=1/3", "the beginning of \"1/32.\", \"1/32\", \"1/32T\""},
        {"Vocal Range=tenors",
         "it shows \"sopr\", \"alto\", \"bass\", \"inst\" (in the editor \"soprano\", \"alto/tenor\", "
         "\"baritone/bass\", \"instrument\")"},
    };
    for (const auto& c : refused) {
        const RunResult bad = run({kPlugin, "--list", "--set", c.setting});
        EXPECT_EQ(bad.exitCode, 2) << c.setting;
        EXPECT_NE(bad.err.find(c.message), std::string::npos) << c.setting << ": " << bad.err;
    }
}

TEST_F(ScratchDir, InfoDescribesThePlugin)
{
    const RunResult r = run({kPlugin, "--info"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    for (const char* line : {"Vendor:          Halvard", "Vendor version:  3020", "VST version:     2400",
                             "Unique ID:       'Kp7w'", "Category:        effect", "Inputs:          2",
                             "Outputs:         2", "Parameters:      12", "Programs:        1"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
}

TEST_F(ScratchDir, OutOfRangeAndBetweenStepsAreSetWithAWarning)
{
    struct Case {
        const char* setting;
        const char* parameter;
        const char* shown;        // what the plug-in then shows
        const char* normalised;   // the value set, as --list prints it; "" not checked
        const char* warning;      // part of the warning; "" for none
    };
    // Beyond the range, the range's very end: a continuous parameter shows its end over a
    // stretch of values (11.98 dB shows as "12.0"), the end is the last of them.
    const Case cases[] = {
        {"Shift Pitch=50", "Shift Pitch", "24", "1.0000", "\"Shift Pitch=50\" is outside the range of \"Shift Pitch\" (-24 to 24): set to 24"},
        {"Shift Pitch=-99", "Shift Pitch", "-24", "0.0000", "set to -24"},
        {"Volume=20", "Volume", "12.0", "1.0000", "\"Volume=20\" is outside the range of \"Volume\" (-12.0 to 12.0): set to 12.0"},
        {"Volume=-20", "Volume", "-12.0", "0.0000", "set to -12.0"},
        {"Throat Width=3", "Throat Width", "2.00", "1.0000", "set to 2.00"},
        {"Throat Length=0.1", "Throat Length", "0.50", "0.0000", "set to 0.50"},
        {"Dialect=150", "Dialect", "100", "1.0000", "set to 100"},
        // Whole steps: the fraction goes where the plug-in's display rounds it.
        {"Shift Pitch=2.5", "Shift Pitch", "3", "", "\"Shift Pitch=2.5\": \"Shift Pitch\" moves in steps; set to 3"},
        {"Shift Pitch=2.4", "Shift Pitch", "2", "", "set to 2"},
        {"Mutation=3.7", "Mutation", "3", "", "set to 3"},
        // Within range and on a step, or finer than a continuous display: nothing to say.
        {"Shift Pitch=-7", "Shift Pitch", "-7", "", ""},
        {"Volume=-3.25", "Volume", "-3.3", "", ""},
        {"Throat Width=1.234", "Throat Width", "1.23", "", ""},
    };
    for (const auto& c : cases) {
        const RunResult r = run({kPlugin, "--list", "--set", c.setting});
        ASSERT_EQ(r.exitCode, 0) << c.setting << ": " << r.err;
        const auto row = listRow(r.out, c.parameter);
        ASSERT_GE(row.size(), 4u) << c.setting << "\n" << r.out;
        EXPECT_EQ(row.at(2), c.shown) << c.setting;
        if (*c.normalised != 0) {
            EXPECT_EQ(row.back(), c.normalised) << c.setting;
        }
        if (*c.warning == 0) {
            EXPECT_EQ(r.err, "") << c.setting;
        } else {
            EXPECT_EQ(r.err.rfind("warning: ", 0), 0u) << r.err;
            EXPECT_NE(r.err.find(c.warning), std::string::npos) << c.setting << ": " << r.err;
        }
    }
}

TEST_F(ScratchDir, TheVoiceDrivenIntoTheClipperIsReported)
{
    // A 220 Hz tone at half scale, 12 dB up: the plug-in's clipper flattens every peak (at
    // 0.99999, just short of full scale), and the host must say so; at 0 dB nothing clips.
    AudioData tone;
    tone.channels = 1;
    tone.sampleRate = 44100;
    for (size_t i = 0; i < 22050; ++i)
        tone.samples.push_back(0.5f * static_cast<float>(std::sin(2.0 * M_PI * 220.0 * static_cast<double>(i) / 44100.0)));
    writeAudio("tone.wav", tone);
    for (const char* volume : {"Volume=12", "Volume=0"}) {
        const RunResult r = run({kPlugin, "--set", volume, path("tone.wav"), "-o", path("out.wav"), "-q"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.err.find("warning: " + path("tone.wav") + ": clipped ") != std::string::npos,
                  std::string(volume) == "Volume=12")
            << volume << ": " << r.err;
    }
}

TEST_F(ScratchDir, AnEditorPictureThatCannotBeWrittenKeepsTheAudio)
{
    writeAudio("click.wav", click(44100, 4410, 100));
    const RunResult r =
        run({kPlugin, path("click.wav"), "-o", path("out.wav"), "--editor-png", path("nodir/editor.png"), "-q"});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find("(" + path("out.wav") + " was written)"), std::string::npos) << r.err;
    EXPECT_EQ(readAudio("out.wav").frames(), 4410u);
}

// The render keeps going for the tail the plug-in reports, so an Alienize render keeps
// its last reversed segments: at Dialect 0 the segment is 960 samples, two of them plus
// the voice's 1024 samples of decay come after the input; --tail 0 renders the input's
// length, and without Alienize the plug-in reports no tail.
TEST_F(ScratchDir, TheRenderAddsThePluginsReportedTail)
{
    writeAudio("click.wav", click(44100, 4410, 4000));
    struct Case {
        std::vector<std::string> options;
        size_t frames;
    };
    const Case cases[] = {
        {{"--set", "Alienize Btn=On", "--set", "Dialect=0"}, 4410 + 2 * 960 + 1024},
        {{"--set", "Alienize Btn=On", "--set", "Dialect=0", "--tail", "0"}, 4410},
        {{"--set", "Alienize Btn=On", "--set", "Dialect=0", "--tail", "0.01"}, 4410 + 441},
        {{}, 4410},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {kPlugin, path("click.wav"), "-o", path("out.wav"), "-q"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const RunResult r = run(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const AudioData out = readAudio("out.wav");
        EXPECT_EQ(out.frames(), c.frames) << c.options.size();
        fs::remove(dir / "out.wav");
    }
    // The click (at 4000, 410 before the end) comes back reversed within the tail: the
    // default render holds it, the one cut at the input's length does not.
    run({kPlugin, path("click.wav"), "-o", path("out.wav"), "-q", "--set", "Alienize Btn=On", "--set", "Dialect=0"});
    const AudioData full = readAudio("out.wav");
    double lateEnergy = 0.0;
    for (size_t i = 4410; i < full.frames(); ++i)
        lateEnergy += static_cast<double>(full.samples[i * full.channels]) * full.samples[i * full.channels];
    EXPECT_GT(lateEnergy, 1e-3);
}

TEST_F(ScratchDir, RatesThePluginDoesNotProcessAreRefused)
{
    // TractMorph processes 8 to 384 kHz and says so through our rate request; outside
    // that it would pass the audio through untouched, so the host refuses the file.
    struct Case {
        double rate;
        int status;
    };
    const Case cases[] = {{7999, 1}, {8000, 0}, {384000, 0}, {400000, 1}};
    for (const auto& c : cases) {
        writeAudio("in.wav", click(c.rate, 4000, 100));
        const RunResult r = run({kPlugin, path("in.wav"), "-o", path("out.wav"), "-q"});
        EXPECT_EQ(r.exitCode, c.status) << c.rate << ": " << r.err;
        if (c.status != 0) {
            EXPECT_NE(r.err.find("outside the rates the plug-in processes (8000 to 384000 Hz)"), std::string::npos)
                << r.err;
            EXPECT_FALSE(fs::exists(dir / "out.wav")) << c.rate;
        }
        fs::remove(dir / "out.wav");
    }
}

TEST_F(ScratchDir, SixChannelsComeOutAsSixEachProcessed)
{
    // A click on a different frame in each channel: every output channel carries its own
    // click at its own place (the delay trimmed), none is dropped or copied from another.
    constexpr int kChannels = 6;
    constexpr size_t kFrames = 20000;
    AudioData in;
    in.channels = kChannels;
    in.sampleRate = 44100;
    in.samples.assign(kFrames * kChannels, 0.0f);
    for (int c = 0; c < kChannels; ++c)
        in.samples[(2000 + 2500 * static_cast<size_t>(c)) * kChannels + static_cast<size_t>(c)] = 0.9f;
    writeAudio("six.wav", in);
    const RunResult r =
        run({kPlugin, "--set", "Mutant Mix=0", path("six.wav"), "-o", path("out.wav"), "--format", "float"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const AudioData out = readAudio("out.wav");
    ASSERT_EQ(out.channels, kChannels);
    ASSERT_EQ(out.frames(), kFrames);
    for (int c = 0; c < kChannels; ++c) {
        AudioData one;
        one.channels = 1;
        one.sampleRate = out.sampleRate;
        for (size_t i = 0; i < kFrames; ++i)
            one.samples.push_back(out.samples[i * kChannels + static_cast<size_t>(c)]);
        EXPECT_EQ(loudestFrame(one), 2000 + 2500 * static_cast<size_t>(c)) << "channel " << c;
    }
}

TEST_F(ScratchDir, TheEditorPictureIsAFileOfItsOwnWrittenWhole)
{
    // Naming an input or the audio output as the picture is refused before anything is
    // processed; the picture replaces an older one by a rename (a hard link to the older
    // one keeps it), and a picture that cannot be written whole leaves nothing.
    writeAudio("a.wav", click(44100, 4410, 100));
    writeAudio("old.wav", click(44100, 10, 1));
    const std::string a = readText(dir / "a.wav"), old = readText(dir / "old.wav");
    struct Refused {
        std::vector<std::string> args;
        std::string message;
    };
    const Refused refused[] = {
        {{"--editor-png", path("a.wav"), path("a.wav"), "-o", path("b.wav")}, "refusing to overwrite the input file"},
        {{"--editor-png", path("b.wav"), path("a.wav"), "-o", path("b.wav")}, "names the audio output"},
        {{"--editor-png", path("./old.wav"), path("a.wav"), "-o", path("old.wav")}, "names the audio output"},
    };
    for (const auto& c : refused) {
        std::vector<std::string> args = {kPlugin};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult r = run(args);
        EXPECT_EQ(r.exitCode, 2) << c.args[1] << ": " << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    EXPECT_EQ(readText(dir / "a.wav"), a);
    EXPECT_EQ(readText(dir / "old.wav"), old);
    EXPECT_EQ(strayFiles({"a.wav", "old.wav"}), std::vector<std::string>{});

    std::ofstream(path("shot.png"), std::ios::binary) << "an older picture";
    fs::create_hard_link(dir / "shot.png", dir / "kept.png");
    RunResult r = run({kPlugin, "--editor-png", path("shot.png"), "-q"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(readText(dir / "kept.png"), "an older picture") << "the picture was written in place";
    EXPECT_EQ(readText(dir / "shot.png").substr(1, 3), "PNG");

    // The 558 x 525 picture is far above 4 kB.
    r = finish(start({kPlugin, "--editor-png", path("new.png"), "-q"}, "limited", 4096));
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find("cannot write " + path("new.png") + ": File too large"), std::string::npos) << r.err;
    EXPECT_EQ(strayFiles({"a.wav", "old.wav", "shot.png", "kept.png"}), std::vector<std::string>{});

    r = run({kPlugin, "--editor-png", "/dev/full"});
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_NE(r.err.find("cannot write /dev/full: No space left on device"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("editor:"), std::string::npos) << r.out;
}
