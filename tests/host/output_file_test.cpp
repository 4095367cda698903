// Output files (host/output_file.h) and the platform's audio I/O as the host uses them.
// These run natively and under Wine, where the Windows paths (MoveFileExW, the built-in
// WAV codec) are the ones taken.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "host/audio_file.h"
#include "host/host_options.h"
#include "host/output_file.h"
#include "host/wav_codec.h"
#include "tests/host/test_folder.h"

namespace fs = std::filesystem;
using namespace tmhost;

namespace {

using hosttest::readText;

class OutputFolder : public hosttest::TestFolder {
protected:
    size_t filesIn() const { return static_cast<size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator())); }
};

AudioData ramp(int channels, size_t frames, double rate)
{
    AudioData a;
    a.channels = channels;
    a.sampleRate = rate;
    for (size_t i = 0; i < frames * static_cast<size_t>(channels); ++i)
        a.samples.push_back(static_cast<float>(i % 200) / 256.0f - 0.25f);
    return a;
}

}  // namespace

TEST_F(OutputFolder, CommitReplacesTheTargetAndNothingElseStays)
{
    const fs::path target = dir / "out.wav";
    std::ofstream(target, std::ios::binary) << "old contents";
    std::string error;
    {
        const auto pending = PendingOutput::create(target.string(), error);
        ASSERT_TRUE(pending) << error;
        EXPECT_EQ(filesIn(), 2u);                     // the old target and our temporary
        EXPECT_EQ(readText(target), "old contents");     // untouched while the new one is written
        std::FILE* f = pending->takeStream();
        std::fputs("new contents", f);
        std::fclose(f);
        ASSERT_TRUE(pending->commit(error)) << error;
    }
    EXPECT_EQ(readText(target), "new contents");
    EXPECT_EQ(filesIn(), 1u);

    // Abandoned (an error, an exception): the temporary goes, the target stays.
    {
        const auto pending = PendingOutput::create(target.string(), error);
        ASSERT_TRUE(pending) << error;
        std::FILE* f = pending->takeStream();
        std::fputs("half", f);
        std::fclose(f);
    }
    EXPECT_EQ(readText(target), "new contents");
    EXPECT_EQ(filesIn(), 1u);
}

TEST_F(OutputFolder, TheTemporaryCanBeRemovedWhileItIsWritten)
{
    // A terminating signal removes the temporary while a worker thread is still writing it
    // (on Windows the handler runs on a thread of its own): the removal must not depend on
    // the file being closed first, or an interrupted run leaves its temporary behind.
    const fs::path target = dir / "out.wav";
    std::string error;
    const auto pending = PendingOutput::create(target.string(), error);
    ASSERT_TRUE(pending) << error;
    std::FILE* f = pending->takeStream();
    std::fputs("half a result", f);
    std::fflush(f);
    ASSERT_EQ(filesIn(), 1u);
    const fs::path temporary = fs::directory_iterator(dir)->path();
    EXPECT_EQ(std::remove(temporary.string().c_str()), 0) << temporary;
    std::fclose(f);
    EXPECT_EQ(filesIn(), 0u);
}

TEST_F(OutputFolder, AMissingFolderIsNamedAndNoTemporaryShown)
{
    std::string error;
    const std::string target = (dir / "nodir" / "sub" / "x.wav").string();
    EXPECT_FALSE(PendingOutput::create(target, error));
    EXPECT_EQ(error, "folder " + (dir / "nodir" / "sub").string() + " does not exist");
}

TEST_F(OutputFolder, WholeFilesGoThroughATemporary)
{
    const AudioData a = ramp(2, 1000, 48000);
    std::string error;
    const std::string target = (dir / "whole.wav").string();
    ASSERT_TRUE(writeOutputFile(target, a, SampleFormat::Float32, error)) << error;
    AudioData back;
    ASSERT_TRUE(readAudioFile(target, back, error)) << error;
    EXPECT_EQ(back.samples, a.samples);
    EXPECT_EQ(filesIn(), 1u);
}

TEST_F(OutputFolder, RatesAreHeldExactlyOrRefused)
{
    // A WAV header holds any whole rate up to 4294967295 Hz: 4 GHz must come back as 4 GHz
    // (a 32-bit conversion once turned it into 2147483648), and more is refused.
    std::string error;
    const std::string file = (dir / "rate.wav").string();
    AudioData a = ramp(1, 10, 4000000000.0);
    ASSERT_TRUE(wav::writeFile(file, a, SampleFormat::Pcm16, error)) << error;
    AudioData back;
    ASSERT_TRUE(wav::readFile(file, back, error)) << error;
    EXPECT_EQ(back.sampleRate, 4000000000.0);
    a.sampleRate = 5000000000.0;
    EXPECT_FALSE(wav::writeFile(file, a, SampleFormat::Pcm16, error));
    EXPECT_NE(error.find("5000000000 Hz"), std::string::npos) << error;
}

TEST_F(OutputFolder, ReadErrorsLeaveTheNamingToTheCaller)
{
    // The host puts the file's name in front once; the reader must not add it again.
    const fs::path text = dir / "in.flac";
    std::ofstream(text) << "plainly not audio, but long enough to be looked at";
    std::string error;
    EXPECT_FALSE(openAudioReader(text.string(), error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(error.find("in.flac"), std::string::npos) << error;
}

TEST(HostHelp, NamesTheFormatsThisBuildWrites)
{
    const std::string help = hostUsage("tractmorph-host");
    std::string error;
#ifdef _WIN32
    EXPECT_NE(help.find("This build reads and writes WAV files only."), std::string::npos) << help;
    EXPECT_EQ(help.find(".flac"), std::string::npos) << help;
    EXPECT_FALSE(canWriteAudioFile("x.flac", SampleFormat::Pcm16, error));
#else
    EXPECT_NE(help.find(".wav, .flac, .aiff, .ogg"), std::string::npos) << help;
    EXPECT_TRUE(canWriteAudioFile("x.flac", SampleFormat::Pcm16, error)) << error;
#endif
    EXPECT_TRUE(canWriteAudioFile("x.WAV", SampleFormat::Pcm16, error)) << error;
}
