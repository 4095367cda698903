// The bundle in Debian's LV2 tools: the Turtle against the LV2 schemas (sord_validate),
// the ports as lilv reads them (lv2info), and audio rendered by an offline LV2 host
// (lv2file) against the VST2 module in tractmorph-host. Also the VST2 bank of presets.

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sndfile.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/vst/aeffect.h"
#include "tests/common/test_audio.h"
#include "tests/shell/fake_host.h"

namespace {

// Runs command-line tools as child processes and checks their exit status, their printed text and
// the WAV files they write. For the audio tests, steadyVoice() makes an input file, renderLv2()
// and, in the comparisons, renderVst() send it through the two plug-in formats, and readWav()
// splits the results into channels. The tests share one scratch directory; creating it also sets
// LV2_PATH, so scratch() has to run before a tool that looks the plug-in up by URI. presetTable()
// supplies the expected settings to both preset tests, of which the bank test loads the VST2
// module into this process instead of starting a host.
constexpr int kRate = 44100;
const std::string kUri = "urn:halvard:tractmorph";

// The exit code of a command with its merged output; a status of -1 means that the command could
// not be started or did not exit normally.
struct Result {
    int status;
    std::string output;
};

// Hands the command to the shell and waits for it. The appended 2>&1 binds to the last command of
// a pipeline or && list, and the status is that of the shell, so a failure early in a pipeline
// does not show in it.
Result run(const std::string& command)
{
    Result r{-1, {}};
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    if (!p)
        return r;
    char buffer[4096];
    size_t n;
    // Reads to the end of the output before pclose(): closing the pipe earlier would lose text and
    // could end a command that is still writing.
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0)
        r.output.append(buffer, n);
    const int status = pclose(p);
    // pclose() returns a wait status, not an exit code; a shell ended by a signal has no exit code
    // and gives -1.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// A scratch directory holding LV2_PATH (our bundle only, beside the system's) and files.
class Scratch {
public:
    Scratch()
    {
        // mkdtemp() replaces the X's in place, so the pattern has to be a writable array and not a
        // string literal.
        char pattern[] = "/tmp/tm-lv2-tools-XXXXXX";
        if (mkdtemp(pattern))
            dir = pattern;
        const std::string lv2 = dir + "/lv2";
        run("mkdir -p '" + lv2 + "' && ln -s '" TM_LV2_BUNDLE_DIR "' '" + lv2 + "/TractMorph.lv2'");
        // The variable is inherited by child processes started after this point, which is how
        // lv2info and lv2file find the linked bundle.
        setenv("LV2_PATH", (lv2 + ":/usr/lib/lv2").c_str(), 1);
    }
    ~Scratch()
    {
        // The bundle is in the directory as a symbolic link, and rm -r removes the link without
        // following it, so the built bundle stays. The test for an empty name keeps rm from
        // running when no directory was made.
        if (!dir.empty())
            run("rm -rf '" + dir + "'");
    }
    std::string path(const std::string& name) const { return dir + "/" + name; }
    std::string dir;
};

// Created on the first call and removed at normal program exit, so all tests of one run share the
// files and the LV2_PATH setting.
Scratch& scratch()
{
    static Scratch s;
    return s;
}

// Float WAV files of one or more channels, interleaved in memory by channel.
std::vector<std::vector<float>> readWav(const std::string& path)
{
    // libsndfile wants the format field zero when it opens a file for reading, hence the empty
    // initialiser. A file that can't be opened gives no channels, which callers detect by the size
    // of the result.
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f)
        return {};
    // The buffer holds samples, frames times channels, while sf_readf_float() below counts in
    // frames. In a stereo file, frame 3 of channel 1 is sample 3 * 2 + 1 = 7.
    std::vector<float> frames(static_cast<size_t>(info.frames * info.channels));
    sf_readf_float(f, frames.data(), info.frames);
    sf_close(f);
    std::vector<std::vector<float>> channels(static_cast<size_t>(info.channels));
    for (int c = 0; c < info.channels; ++c)
        for (sf_count_t n = 0; n < info.frames; ++n)
            channels[static_cast<size_t>(c)].push_back(frames[static_cast<size_t>(n * info.channels + c)]);
    return channels;
}

// Needs at least one channel, and the others at least as long as the first, whose length sets the
// number of frames. Returns false if the file can't be created.
bool writeWav(const std::string& path, const std::vector<std::vector<float>>& channels)
{
    SF_INFO info{};
    info.samplerate = kRate;
    info.channels = static_cast<int>(channels.size());
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f)
        return false;
    std::vector<float> frames;
    for (size_t n = 0; n < channels[0].size(); ++n)
        for (const auto& c : channels)
            frames.push_back(c[n]);
    sf_writef_float(f, frames.data(), static_cast<sf_count_t>(channels[0].size()));
    sf_close(f);
    return true;
}

// The sung vowel of tm-voice-generator held at f0, as a stereo float file (both channels
// the same, so that the effect's stereo input is the voice itself).
std::string steadyVoice(double f0, double seconds)
{
    // The file names carry the whole part of f0, 200.0 giving voice-200.wav, so two pitches that
    // differ only in the fraction would share files. The function returns the stereo path, or an
    // empty string if the generator fails or its file can't be read.
    const std::string mono = scratch().path("voice-" + std::to_string(static_cast<int>(f0)) + "-mono.wav");
    const std::string stereo = scratch().path("voice-" + std::to_string(static_cast<int>(f0)) + ".wav");
    std::ostringstream command;
    command << "'" TM_VOICE_GENERATOR "' '" << mono << "' --rate " << kRate << " --seconds " << seconds << " --from " << f0
            << " --to " << f0;
    if (run(command.str()).status != 0)
        return {};
    auto voice = readWav(mono);
    if (voice.empty())
        return {};
    writeWav(stereo, {voice[0], voice[0]});
    return stereo;
}

// The name keeps the output files of different cases apart. A failed run is recorded without
// stopping here, so callers assert the channel count before they index the result.
std::vector<std::vector<float>> renderLv2(const std::string& input, const std::string& options, const std::string& name)
{
    const std::string out = scratch().path(name + "-lv2.wav");
    Result r = run("lv2file -i '" + input + "' -o '" + out + "' " + options + " " + kUri);
    EXPECT_EQ(r.status, 0) << r.output;
    return readWav(out);
}

// The host renders the input's length (--tail 0), as lv2file does, delay kept.
std::vector<std::vector<float>> renderVst(const std::string& input, const std::string& options, const std::string& name)
{
    // The -vst suffix lets a case use one name for both renderers without one file replacing the
    // other.
    const std::string out = scratch().path(name + "-vst.wav");
    Result r = run("'" TM_HOST_PATH "' '" TM_PLUGIN_PATH "' --quiet --keep-latency --tail 0 -f float " + options + " '" + input +
                   "' -o '" + out + "'");
    EXPECT_EQ(r.status, 0) << r.output;
    return readWav(out);
}

// The fundamental of x[from, to): the shortest lag whose normalised autocorrelation is
// within 2 % of the best one between 2 and 20 ms, refined by a parabola, in Hz.
double fundamental(const std::vector<float>& x, size_t from, size_t to)
{
    // Lags of 88 to 882 samples, that is about 500 down to 50 Hz; a fundamental outside this range
    // can't be found.
    const int minLag = kRate / 500, maxLag = kRate / 50;
    // One extra lag is computed on either side, 87 and 883, so that the peak test below has both
    // neighbours at the ends of the range.
    std::vector<double> r(static_cast<size_t>(maxLag + 2), 0.0);
    for (int lag = minLag - 1; lag <= maxLag + 1; ++lag) {
        double xy = 0.0, xx = 0.0, yy = 0.0;
        for (size_t n = from; n + static_cast<size_t>(lag) < to; ++n) {
            xy += static_cast<double>(x[n]) * x[n + static_cast<size_t>(lag)];
            xx += static_cast<double>(x[n]) * x[n];
            yy += static_cast<double>(x[n + static_cast<size_t>(lag)]) * x[n + static_cast<size_t>(lag)];
        }
        // Dividing by the energy of both stretches makes lags comparable although longer lags
        // leave fewer pairs to sum. The tiny term keeps the division defined when a stretch is all
        // zeros.
        r[static_cast<size_t>(lag)] = xy / std::sqrt(xx * yy + 1e-30);
    }
    double best = 0.0;
    for (int lag = minLag; lag <= maxLag; ++lag)
        best = std::max(best, r[static_cast<size_t>(lag)]);
    for (int lag = minLag; lag <= maxLag; ++lag) {
        const double a = r[static_cast<size_t>(lag - 1)], b = r[static_cast<size_t>(lag)], c = r[static_cast<size_t>(lag + 1)];
        // A periodic signal also peaks at multiples of its period, and these can score higher on
        // whole lags: 200 Hz has a period of 220.5 samples, which falls between two lags, while
        // 441 is exact and would read as 100 Hz. Taking the first local peak within 2 % of the
        // best avoids that octave error.
        if (b >= 0.98 * best && b >= a && b >= c) {
            // The vertex of the parabola through the three points, relative to the middle one.
            // With a = 0.98, b = 1 and c = 0.99 the shift is -0.005 / -0.03, about 0.17 towards
            // the higher neighbour; at lag 220 that gives 200.3 Hz instead of 200.5.
            const double shift = 0.5 * (a - c) / (a - 2.0 * b + c);
            return kRate / (lag + shift);
        }
    }
    // No lag qualified as a peak.
    return 0.0;
}

using test_audio::firstDifference;

// ---------------------------------------------------------------- Turtle

TEST(Lv2Turtle, ValidatesAgainstTheLv2Schemas)
{
    // Puts the schema files on one line for use as arguments. The status is that of tr, which
    // succeeds even if dpkg finds nothing, so the check for lv2core.ttl is what proves that the
    // list was filled.
    Result schemas = run("dpkg -L lv2-dev | grep '^/usr/lib/lv2/.*\\.ttl$' | tr '\\n' ' '");
    ASSERT_EQ(schemas.status, 0);
    ASSERT_NE(schemas.output.find("lv2core.ttl"), std::string::npos) << schemas.output;
    // The schema list stays unquoted so that the shell splits it into arguments, and the *.ttl is
    // outside the quotes so that it expands.
    Result r = run("sord_validate " + schemas.output + " '" TM_LV2_BUNDLE_DIR "'/*.ttl");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("Found 0 errors"), std::string::npos) << r.output;
}

// One port's block of lv2info output, in a form that can be looked up by key and also searched as
// text.
struct PortInfo {
    std::string symbol;
    std::map<std::string, std::string> fields;   // "Minimum" -> "-24.000000", ...
    std::string text;                            // the whole block
};

// Splits the output at lines that begin with a tab and "Port "; what comes before the first of
// them belongs to the plug-in and is skipped. The ports keep the order in which they were printed.
std::vector<PortInfo> lv2infoPorts(const std::string& info)
{
    std::vector<PortInfo> ports;
    std::istringstream lines(info);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("\tPort ", 0) == 0) {
            ports.emplace_back();
            continue;
        }
        if (ports.empty())
            continue;
        ports.back().text += line + "\n";
        // Splits at the first colon, so a value may contain colons itself; "Minimum: -24.000000"
        // becomes the key Minimum and the value -24.000000 once the blanks are trimmed.
        const auto colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        std::string key = line.substr(0, colon), value = line.substr(colon + 1);
        key.erase(0, key.find_first_not_of("\t "));
        value.erase(0, value.find_first_not_of("\t "));
        // A repeated key keeps its first value. Later ones remain in the block's text, which is
        // where the test looks for properties.
        if (!ports.back().fields.count(key))
            ports.back().fields[key] = value;
        if (key == "Symbol")
            ports.back().symbol = value;
    }
    return ports;
}

TEST(Lv2Turtle, Lv2infoListsThePortsWithTheirRanges)
{
    // Called for its side effect: nothing else in this test touches the scratch directory, and
    // lv2info needs the LV2_PATH it sets.
    scratch();
    Result r = run("lv2info " + kUri);
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("Name:              TractMorph"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("Class:             Pitch Shifter Plugin"), std::string::npos);
    EXPECT_NE(r.output.find("Author:            Halvard"), std::string::npos);
    // Ports count from 0: this is the index of the latency row in the table below.
    EXPECT_NE(r.output.find("Has latency:       yes, reported by port 16"), std::string::npos);
    // The leading tab and blanks and the closing newline make this a match of the whole line, so a
    // longer name that contains a preset's name doesn't count.
    for (const char* preset : {"deeper", "child", "robot", "alien-backwards", "tempo-reverse"})
        EXPECT_NE(r.output.find("\t         " + std::string(preset) + "\n"), std::string::npos) << preset;

    // What one port must show. A null minimum means that no range is checked for the port; ranges
    // are compared as printed text, so the six decimals matter.
    struct Expected {
        const char* symbol;
        const char* minimum;
        const char* maximum;
        const char* defaultValue;
        std::vector<const char*> properties;   // URI endings
    };
    // The rows stand in port index order, and a port that moves fails here even if its symbol and
    // range are unchanged.
    const Expected expected[] = {
        {"in_left", nullptr, nullptr, nullptr, {}},
        {"in_right", nullptr, nullptr, nullptr, {"#connectionOptional"}},
        {"out_left", nullptr, nullptr, nullptr, {}},
        {"out_right", nullptr, nullptr, nullptr, {"#connectionOptional"}},
        {"shift_pitch", "-24.000000", "24.000000", "0.000000", {"#integer"}},
        {"vocal_range", "0.000000", "3.000000", "1.000000", {"#integer", "#enumeration", "0 = \"soprano\"", "1 = \"alto/tenor\"", "2 = \"baritone/bass\"", "3 = \"instrument\""}},
        {"throat_width", "0.500000", "2.000000", "1.000000", {"port-props#logarithmic"}},
        {"throat_length", "0.500000", "2.000000", "1.000000", {"port-props#logarithmic"}},
        {"volume", "-12.000000", "12.000000", "0.000000", {}},
        {"bypass", "0.000000", "1.000000", "0.000000", {"#toggled"}},
        {"mutation", "0.000000", "24.000000", "0.000000", {"#integer"}},
        {"mutant_mix", "0.000000", "100.000000", "100.000000", {"#integer"}},
        {"dialect", "0.000000", "100.000000", "10.000000", {"#integer"}},
        {"alienize", "0.000000", "1.000000", "0.000000", {"#toggled"}},
        {"tempo_sync", "0.000000", "1.000000", "0.000000", {"#toggled"}},
        {"note_length", "0.000000", "14.000000", "2.000000", {"#enumeration", "7 = \"1/8\"", "14 = \"1/32T\""}},
        {"latency", nullptr, nullptr, nullptr, {"#reportsLatency", "#OutputPort"}},
        {"time", nullptr, nullptr, nullptr, {"atom#AtomPort", "#InputPort"}},
        {"enabled", "0.000000", "1.000000", "1.000000", {"#toggled"}},
    };
    const auto ports = lv2infoPorts(r.output);
    // Has to stop the test on a mismatch, since the loop uses the port's index on this table and a
    // surplus port would read past its end.
    ASSERT_EQ(ports.size(), std::size(expected)) << r.output;
    for (size_t i = 0; i < ports.size(); ++i) {
        const Expected& e = expected[i];
        EXPECT_EQ(ports[i].symbol, e.symbol) << "port " << i;
        if (e.minimum) {
            EXPECT_EQ(ports[i].fields.at("Minimum"), e.minimum) << e.symbol;
            EXPECT_EQ(ports[i].fields.at("Maximum"), e.maximum) << e.symbol;
            EXPECT_EQ(ports[i].fields.at("Default"), e.defaultValue) << e.symbol;
        }
        for (const char* p : e.properties)
            EXPECT_NE(ports[i].text.find(p), std::string::npos) << e.symbol << " lacks " << p << ":\n" << ports[i].text;
    }
}

// ---------------------------------------------------------------- audio in lv2file

TEST(Lv2File, OctaveUpDoublesTheFundamental)
{
    const std::string voice = steadyVoice(200.0, 2.0);
    ASSERT_FALSE(voice.empty());
    const auto in = readWav(voice);
    const auto out = renderLv2(voice, "-p shift_pitch:12", "octave");
    ASSERT_EQ(out.size(), 2u);
    // The middle second: the tracker has locked, the delay has passed.
    const double f0In = fundamental(in[0], kRate / 2, kRate * 3 / 2);
    const double f0Out = fundamental(out[0], kRate / 2, kRate * 3 / 2);
    // Checks the generator and the measurement on the input first, so that a wrong ratio below
    // points to the effect.
    EXPECT_NEAR(f0In, 200.0, 2.0);
    // The octave, 400 Hz, is a lag of 110.25 samples and so still inside the searched range; the
    // ratio may be off by 1 %.
    EXPECT_NEAR(f0Out / f0In, 2.0, 0.02) << f0In << " Hz in, " << f0Out << " Hz out";
}

// Bypass gives the input delayed by the figure the effect reports for its output at the
// same Shift Pitch (the dry voice waits as long as the shifted one needs; the VST host
// prints the figure), within the effect's input dither of 1e-12.
TEST(Lv2File, BypassGivesTheDelayedInput)
{
    const std::string voice = steadyVoice(150.0, 1.0);
    ASSERT_FALSE(voice.empty());
    Result info = run("'" TM_HOST_PATH "' '" TM_PLUGIN_PATH "' --set 'Shift Pitch=7' --info");
    const auto at = info.output.find("Latency:");
    ASSERT_NE(at, std::string::npos) << info.output;
    // Skips the 8 characters of "Latency:"; stoul() passes over the blanks that follow and stops
    // after the digits.
    const size_t delay = std::stoul(info.output.substr(at + 8));
    // A zero would also make delay - 1 below wrap round, as the type is unsigned.
    ASSERT_GT(delay, 0u);

    const auto in = readWav(voice);
    const auto out = renderLv2(voice, "-p bypass:1 -p shift_pitch:7", "bypass");
    ASSERT_EQ(out.size(), 2u);
    // The largest relative error between the output and the input moved by d samples. The small
    // term in the divisor keeps input samples near zero from blowing up the ratio.
    auto worstError = [&](size_t d) {
        double worst = 0.0;
        // Starting at d + 1100 leaves out the first 1100 input samples, about 25 ms, and keeps n -
        // d from going below zero.
        for (size_t n = d + 1100; n < in[0].size(); ++n)
            worst = std::max(worst, std::fabs(static_cast<double>(out[0][n]) - in[0][n - d]) /
                                        (std::fabs(static_cast<double>(in[0][n - d])) + 1e-6));
        return worst;
    };
    EXPECT_LT(worstError(delay), 1e-6) << "delay " << delay;
    // One sample more or less must fit clearly worse; otherwise a signal that hardly changes could
    // pass with a wrong delay.
    EXPECT_GT(worstError(delay + 1), 1e-2);
    EXPECT_GT(worstError(delay - 1), 1e-2);
}

// The same settings through lv2file's ports and through tractmorph-host's --set give the
// same output to the last bit.
TEST(Lv2File, OutputEqualsTheVstOutputBitForBit)
{
    const std::string voice = steadyVoice(180.0, 1.5);
    ASSERT_FALSE(voice.empty());
    // One group of settings written twice: as port symbols with numbers for lv2file, and as
    // parameter names with their texts for the VST host. Both columns have to be changed together.
    struct Case {
        const char* name;
        const char* lv2;
        const char* vst;
    };
    const Case cases[] = {
        {"octave", "-p shift_pitch:12", "--set 'Shift Pitch=12'"},
        {"morph", "-p shift_pitch:-3 -p throat_width:0.8 -p throat_length:1.5 -p vocal_range:2",
         "--set 'Shift Pitch=-3' --set 'Throat Width=0.8' --set 'Throat Length=1.5' --set 'Vocal Range=bass'"},
        {"mutant", "-p mutation:8 -p mutant_mix:50 -p volume:-6 -p alienize:1 -p dialect:40 -b 333",
         "--set Mutation=8 --set 'Mutant Mix=50' --set Volume=-6 --set 'Alienize Btn=On' --set Dialect=40 -b 333"},
    };
    for (const Case& c : cases) {
        const auto lv2 = renderLv2(voice, c.lv2, c.name);
        const auto vst = renderVst(voice, c.vst, c.name);
        ASSERT_EQ(lv2.size(), 2u) << c.name;
        // Both channel counts are asserted before the loop indexes channels 0 and 1.
        ASSERT_EQ(vst.size(), 2u) << c.name;
        for (size_t ch = 0; ch < 2; ++ch)
            EXPECT_EQ(firstDifference(lv2[ch], vst[ch]), SIZE_MAX) << c.name << ", channel " << ch;
    }
}

// ---------------------------------------------------------------- presets

struct TablePreset {
    std::string name;
    std::vector<std::pair<std::string, std::string>> assignments;   // parameter name, text
};

// Reads lines of fields parted by '|', the name first, and skips blank lines and those starting
// with '#'. A line such as "name|Shift Pitch=5|tempo=120" gives one assignment, Shift Pitch to 5.
// A table that can't be opened gives an empty list, so callers check the count.
std::vector<TablePreset> presetTable()
{
    std::vector<TablePreset> presets;
    std::ifstream in(TM_PRESET_TABLE);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        TablePreset p;
        std::getline(fields, p.name, '|');
        std::string field;
        while (std::getline(fields, field, '|')) {
            const auto eq = field.find('=');
            // Compares the whole key, so "tempo" is dropped but "Tempo Sync" stays. The tempo
            // therefore reaches neither the --set options nor the comparison of parameter texts.
            if (field.compare(0, eq, "tempo") != 0)
                p.assignments.emplace_back(field.substr(0, eq), field.substr(eq + 1));
        }
        presets.push_back(p);
    }
    return presets;
}

// Each LV2 preset, loaded by lv2file, gives what the demo's settings give in the VST host.
TEST(Lv2Presets, EachPresetSoundsLikeTheDemoSetting)
{
    const std::string voice = steadyVoice(220.0, 1.0);
    ASSERT_FALSE(voice.empty());
    const auto presets = presetTable();
    // Without this count an empty table would let the loop pass with nothing tested.
    ASSERT_EQ(presets.size(), 5u);
    for (const auto& p : presets) {
        std::string sets;
        for (const auto& a : p.assignments)
            sets += " --set '" + a.first + "=" + a.second + "'";
        const auto lv2 = renderLv2(voice, "-P " + p.name, "preset-" + p.name);
        const auto vst = renderVst(voice, sets, "preset-" + p.name);
        ASSERT_EQ(lv2.size(), 2u) << p.name;
        ASSERT_EQ(vst.size(), 2u) << p.name;
        EXPECT_EQ(firstDifference(lv2[0], vst[0]), SIZE_MAX) << p.name;
    }
}

// The bank, read by the published layout, holds the five settings: loaded into the VST2
// module, every program shows the table's texts and the defaults elsewhere. Each preset's
// program file holds the same program.
TEST(Lv2Presets, TheVstBankHoldsTheSameSettings)
{
    std::ifstream f(TM_FXB_PATH, std::ios::binary);
    const std::string bank((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // The programs start at byte 156, so this makes the fixed header fields read below lie inside
    // the file.
    ASSERT_GE(bank.size(), 156u);
    // Reads a big-endian number: the bytes 00 00 00 0C give 12. The cast to unsigned char keeps
    // bytes of 0x80 and above from being sign-extended. There is no bounds check, so the offset
    // must be known to fit.
    auto u32 = [&](size_t at) {
        return (static_cast<uint32_t>(static_cast<unsigned char>(bank[at])) << 24) |
               (static_cast<uint32_t>(static_cast<unsigned char>(bank[at + 1])) << 16) |
               (static_cast<uint32_t>(static_cast<unsigned char>(bank[at + 2])) << 8) |
               static_cast<uint32_t>(static_cast<unsigned char>(bank[at + 3]));
    };
    // Copies the assembled bits into a float, so the result doesn't depend on the machine's byte
    // order: 0x3F800000 reads as 1.0.
    auto f32 = [&](size_t at) {
        const uint32_t bits = u32(at);
        float v;
        std::memcpy(&v, &bits, sizeof v);
        return v;
    };
    EXPECT_EQ(bank.substr(0, 4), "CcnK");
    // The size field leaves out the four-byte mark and itself, hence the 8.
    EXPECT_EQ(u32(4), bank.size() - 8);
    EXPECT_EQ(bank.substr(8, 4), "FxBk");
    EXPECT_EQ(u32(16), static_cast<uint32_t>(fourCC("Kp7w")));
    const auto presets = presetTable();
    ASSERT_EQ(u32(24), presets.size());

    void* module = dlopen(TM_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr);
    auto entry = reinterpret_cast<AEffect* (*)(audioMasterCallback)>(dlsym(module, "VSTPluginMain"));
    ASSERT_NE(entry, nullptr);
    FakeHost host;
    // Leading blanks are dropped so that a padded display text compares equal to the table's.
    auto displayOf = [](AEffect* e, int i) {
        char text[256] = {};
        e->dispatcher(e, effGetParamDisplay, i, 0, text, 0.0f);
        std::string s(text);
        s.erase(0, s.find_first_not_of(' '));
        return s;
    };
    auto nameOf = [](AEffect* e, int i) {
        char text[256] = {};
        e->dispatcher(e, effGetParamName, i, 0, text, 0.0f);
        return std::string(text);
    };
    // This instance never has a parameter set, so it supplies the expected text for parameters
    // that a preset leaves out.
    AEffect* defaults = entry(FakeHost::callback);
    ASSERT_NE(defaults, nullptr);
    EXPECT_EQ(u32(20), static_cast<uint32_t>(defaults->version));

    // Moves from one program chunk to the next by the size stored in each. With 56 bytes of header
    // and 12 floats a chunk takes 104 bytes, so five of them start at 156, 260, 364, 468 and 572
    // and end at 676.
    size_t at = 156;
    for (const auto& p : presets) {
        ASSERT_LE(at + 56, bank.size());
        EXPECT_EQ(bank.substr(at, 4), "CcnK");
        const size_t next = at + 8 + u32(at + 4);
        EXPECT_EQ(bank.substr(at + 8, 4), "FxCk");
        EXPECT_EQ(u32(at + 16), static_cast<uint32_t>(fourCC("Kp7w")));
        ASSERT_EQ(u32(at + 24), 12u);
        // Reads the name up to its terminating zero; the field runs from byte 28 of the chunk to
        // the parameters at 56.
        EXPECT_EQ(std::string(bank.c_str() + at + 28), p.name);
        ASSERT_EQ(next, at + 56 + 12 * 4);
        // The preset's program file, which a host loads into the plug-in's one program, is
        // the bank's chunk of it on its own.
        std::ifstream fxp(std::string(TM_FXP_DIR) + "/" + p.name + ".fxp", std::ios::binary);
        EXPECT_EQ(std::string((std::istreambuf_iterator<char>(fxp)), std::istreambuf_iterator<char>()),
                  bank.substr(at, next - at))
            << p.name;
        // A new effect for each preset, so that no value carries over from the one before.
        AEffect* e = entry(FakeHost::callback);
        ASSERT_NE(e, nullptr);
        for (int i = 0; i < 12; ++i)
            e->setParameter(e, i, f32(at + 56 + 4 * static_cast<size_t>(i)));
        for (int i = 0; i < 12; ++i) {
            // Starts from the default text and replaces it if the table names this parameter.
            // Comparing displayed texts spares the test from knowing how the stored floats map to
            // values.
            std::string wanted = displayOf(defaults, i);
            for (const auto& a : p.assignments)
                if (a.first == nameOf(e, i))
                    wanted = a.second;
            EXPECT_EQ(displayOf(e, i), wanted) << p.name << ", " << nameOf(e, i);
        }
        e->dispatcher(e, effClose, 0, 0, nullptr, 0.0f);
        at = next;
    }
    // The last chunk must end exactly at the end of the file, with no bytes left over.
    EXPECT_EQ(at, bank.size());
    defaults->dispatcher(defaults, effClose, 0, 0, nullptr, 0.0f);
    // Unloaded last: the effects' function pointers lead into the module, so they have to be
    // closed before it goes.
    dlclose(module);
}

}  // namespace
