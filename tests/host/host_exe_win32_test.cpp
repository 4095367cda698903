// tractmorph-host.exe run as a process under Wine: the Windows build's own paths (the
// built-in WAV codec, MoveFileExW, the rate the plug-in refuses, WAV-only help) end to end.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <windows.h>

#include "host/audio_file.h"
#include "host/native_path.h"
#include "host/wav_codec.h"
#include "tests/host/test_folder.h"

namespace fs = std::filesystem;
using namespace tmhost;

namespace {

struct RunResult {
    int exitCode = -1;
    std::string out;
};

class HostExe : public hosttest::TestFolder {
protected:
    // stdout and stderr together. The arguments are UTF-8 and reach the host as the
    // UTF-16 command line Windows keeps, as a shell or Explorer starts a program.
    RunResult run(const std::vector<std::string>& args) const
    {
        std::string cmd = "\"\"" + std::string(TM_HOST_EXE) + "\"";
        for (const auto& a : args)
            cmd += " \"" + a + "\"";
        const std::string log = path("log.txt");
        cmd += " >\"" + log + "\" 2>&1\"";
        RunResult r;
        r.exitCode = _wsystem(wideText(cmd).c_str());
        r.out = hosttest::readText(log);
        return r;
    }
    void writeWav(const std::string& name, double rate, float value) const
    {
        AudioData a;
        a.channels = 1;
        a.sampleRate = rate;
        a.samples.assign(2000, value);
        std::string error;
        ASSERT_TRUE(wav::writeFile(path(name), a, SampleFormat::Float32, error)) << error;
    }
};

}  // namespace

TEST_F(HostExe, RefusesRatesThePluginDoesNotProcess)
{
    for (double rate : {7999.0, 400000.0}) {
        writeWav("in.wav", rate, 0.1f);
        const RunResult r = run({TM_PLUGIN_DLL, path("in.wav"), "-o", path("out.wav"), "-q"});
        EXPECT_EQ(r.exitCode, 1) << r.out;
        EXPECT_NE(r.out.find("outside the rates the plug-in processes (8000 to 384000 Hz)"), std::string::npos) << r.out;
        EXPECT_FALSE(fs::exists(dir / "out.wav"));
    }
}

TEST_F(HostExe, ReplacesAnExistingOutputAndLeavesNoTemporary)
{
    writeWav("in.wav", 44100, 0.1f);
    std::ofstream(path("out.wav"), std::ios::binary) << "an older file";
    const RunResult r = run({TM_PLUGIN_DLL, path("in.wav"), "-o", path("out.wav"), "-q"});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    AudioData out;
    std::string error;
    ASSERT_TRUE(readAudioFile(path("out.wav"), out, error)) << error;
    EXPECT_EQ(out.frames(), 2000u);
    for (const auto& e : fs::directory_iterator(dir))
        EXPECT_TRUE(e.path().filename() == "in.wav" || e.path().filename() == "out.wav" ||
                    e.path().filename() == "log.txt")
            << e.path();
}

TEST_F(HostExe, SaysItIsWavOnlyAndNamesABadFileOnce)
{
    RunResult r = run({"--help"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.out.find("This build reads and writes WAV files only."), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find(".flac"), std::string::npos) << r.out;

    std::ofstream(path("in.flac"), std::ios::binary) << "fLaC and then nothing a WAV reader knows";
    r = run({TM_PLUGIN_DLL, path("in.flac"), "-o", path("out.wav")});
    EXPECT_EQ(r.exitCode, 1) << r.out;
    const std::string name = path("in.flac");
    const size_t first = r.out.find(name);
    ASSERT_NE(first, std::string::npos) << r.out;
    EXPECT_EQ(r.out.find(name, first + name.size()), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("not a RIFF/WAVE file"), std::string::npos) << r.out;

    r = run({TM_PLUGIN_DLL, path("in.flac"), "-o", path("out.flac")});
    EXPECT_EQ(r.exitCode, 2) << r.out;
    EXPECT_NE(r.out.find("WAV files only"), std::string::npos) << r.out;
}

TEST_F(HostExe, AFileThatIsNoDllOfThisWidthIsSaidToBeSo)
{
    // Windows' own text for it is "Bad EXE format for %1." with the insert unfilled; the
    // usual cause is a plug-in built for the other processor width.
    std::ofstream(path("plugin.dll"), std::ios::binary) << "not a module at all";
    const RunResult r = run({path("plugin.dll"), "--info"});
    EXPECT_EQ(r.exitCode, 1) << r.out;
    const std::string bits = sizeof(void*) == 8 ? "64" : "32";
    EXPECT_NE(r.out.find("it is not a " + bits + "-bit Windows DLL"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("%1"), std::string::npos) << r.out;
}

TEST_F(HostExe, NamesBeyondTheCodePageAreTheFilesTheyName)
{
    // Characters outside every Windows code page (声) and outside the usual one (é, ü), in
    // a folder and in the names: the narrow command line had them as "?" ("input file not
    // found"). The files are made and read here through wide names of their own.
    const std::string folder = path("") + u8"\u00fcn\u00ef \u58f0";
    const std::string in = folder + u8"\\voix \u00e9 \u58f0.wav";
    const std::string out = folder + u8"\\sortie \u20ac \u58f0.wav";
    ASSERT_TRUE(fs::create_directory(nativePath(folder)));
    AudioData a;
    a.channels = 1;
    a.sampleRate = 44100;
    a.samples.assign(2000, 0.1f);
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(wav::encode(a, SampleFormat::Float32, bytes, error)) << error;
    std::ofstream(nativePath(in), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                           static_cast<std::streamsize>(bytes.size()));

    RunResult r = run({TM_PLUGIN_DLL, in, "-o", out});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    const std::string written = hosttest::readText(nativePath(out));
    AudioData back;
    ASSERT_TRUE(wav::decode(std::vector<uint8_t>(written.begin(), written.end()), back, error)) << error;
    EXPECT_EQ(back.frames(), 2000u);
    // The summary names both files as they were given, in UTF-8.
    EXPECT_NE(r.out.find(in + " -> " + out), std::string::npos) << r.out;

    const std::string outDir = folder + u8"\\r\u00e9sultats \u58f0";
    r = run({TM_PLUGIN_DLL, in, "-d", outDir, "-q"});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(fs::exists(nativePath(outDir + u8"\\voix \u00e9 \u58f0.wav")));

    r = run({TM_PLUGIN_DLL, folder + u8"\\absent \u58f0.wav", "-o", out});
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_NE(r.out.find("input file not found: " + folder + u8"\\absent \u58f0.wav"), std::string::npos) << r.out;
}

TEST_F(HostExe, MetadataAfterAnEmptyDataChunkIsNoAudio)
{
    // 0 frames, then a LIST chunk of 1480 bytes: it came out as 740 frames of noise.
    auto le32 = [](std::string& s, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            s += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    std::string fmt;
    le32(fmt, 0x00010001);   // PCM, 1 channel
    le32(fmt, 44100);
    le32(fmt, 88200);
    le32(fmt, 0x00100002);   // block align 2, 16 bits
    const std::string list(1480, 'x');
    std::string file = "RIFF";
    le32(file, static_cast<uint32_t>(4 + 8 + fmt.size() + 8 + 8 + list.size()));
    file += "WAVEfmt ";
    le32(file, static_cast<uint32_t>(fmt.size()));
    file += fmt + "data";
    le32(file, 0);
    file += "LIST";
    le32(file, static_cast<uint32_t>(list.size()));
    file += list;
    std::ofstream(path("empty.wav"), std::ios::binary) << file;

    const RunResult r = run({TM_PLUGIN_DLL, path("empty.wav"), "-o", path("out.wav"), "-q"});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    AudioData out;
    std::string error;
    ASSERT_TRUE(readAudioFile(path("out.wav"), out, error)) << error;
    EXPECT_EQ(out.frames(), 0u);
}
