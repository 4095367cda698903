// tractmorph-host never loses or corrupts an output: results appear by one atomic rename of
// a temporary of their own, inputs are never touched, and signals, file-size limits and
// concurrent runs leave either the old output or one complete new one, and no temporary.

#include <csignal>
#include <sys/stat.h>
#include <thread>

#include "tests/host/host_test_support.h"

using namespace hosttest;
using tmhost::AudioData;

namespace {

const std::string kGain = TM_FAKE_GAIN;   // doubles its input; "Sleep" slows it down

AudioData constant(float value, size_t frames, int channels = 2, double rate = 44100)
{
    AudioData a;
    a.channels = channels;
    a.sampleRate = rate;
    a.samples.assign(frames * static_cast<size_t>(channels), value);
    return a;
}

// Waits until a file other than `known` appears in the scratch directory with at least
// `bytes` bytes; false after 10 s.
bool waitForTemporary(const std::vector<std::string>& known, uintmax_t bytes, const fs::path& dir)
{
    for (int i = 0; i < 10000; ++i) {
        for (const auto& e : fs::directory_iterator(dir)) {
            const std::string name = e.path().filename().string();
            if (name.rfind(".stdout", 0) == 0 || name.rfind(".stderr", 0) == 0 ||
                std::find(known.begin(), known.end(), name) != known.end())
                continue;
            std::error_code ec;
            if (fs::file_size(e.path(), ec) >= bytes && !ec)
                return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

}  // namespace

TEST_F(ScratchDir, ConcurrentRunsOnOneOutputLeaveOneCompleteResult)
{
    // Two runs write the same -o at once, 20 times over: the file left is always one run's
    // whole result (2 x 0.125 or 2 x 0.25, every frame), and no temporary stays.
    constexpr size_t kFrames = 20000;
    writeAudio("a.wav", constant(0.125f, kFrames));
    writeAudio("b.wav", constant(0.25f, kFrames));
    for (int pair = 0; pair < 20; ++pair) {
        const Child a = start({kGain, path("a.wav"), "-o", path("out.wav"), "-f", "float", "-q"}, "a");
        const Child b = start({kGain, path("b.wav"), "-o", path("out.wav"), "-f", "float", "-q"}, "b");
        const RunResult ra = finish(a), rb = finish(b);
        ASSERT_EQ(ra.exitCode, 0) << ra.err;
        ASSERT_EQ(rb.exitCode, 0) << rb.err;
        const AudioData out = readAudio("out.wav");
        ASSERT_EQ(out.frames(), kFrames) << "pair " << pair;
        const float first = out.samples.front();
        ASSERT_TRUE(first == 0.25f || first == 0.5f) << first;
        for (float s : out.samples)
            ASSERT_EQ(s, first) << "pair " << pair << ": a mix of two runs";
        ASSERT_EQ(strayFiles({"a.wav", "b.wav", "out.wav"}), std::vector<std::string>{}) << "pair " << pair;
    }
}

TEST_F(ScratchDir, InputsNamedLikeTemporariesAreNeverTouched)
{
    // Names an older host used for its temporary, and names shaped like ours, beside the
    // output: as inputs and as bystanders they keep every byte.
    const std::vector<std::string> names = {".out.partial.wav", ".out.wav.0123456789abcdef.part", ".out.wav.part"};
    for (size_t i = 0; i < names.size(); ++i)
        writeAudio(names[i], constant(0.01f * static_cast<float>(i + 1), 500));
    std::vector<std::string> before;
    for (const auto& n : names)
        before.push_back(readText(dir / n));
    for (const auto& input : names) {
        const RunResult r = run({kGain, path(input), "-o", path("out.wav"), "-q"});
        ASSERT_EQ(r.exitCode, 0) << input << ": " << r.err;
    }
    for (size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(readText(dir / names[i]), before[i]) << names[i];
    std::vector<std::string> keep = names;
    keep.push_back("out.wav");
    EXPECT_EQ(strayFiles(keep), std::vector<std::string>{});
}

TEST_F(ScratchDir, OutputsThatAreFoldersOrInMissingFoldersAreRefused)
{
    writeAudio("in.wav", constant(0.1f, 500));
    fs::create_directories(dir / "e.wav");
    fs::create_directories(dir / "out");
    fs::create_directories(dir / "batch" / "in.wav");   // a folder where -d would write
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        {{"-o", path("e.wav")}, path("e.wav") + " is a folder"},
        {{"-o", path("out")}, path("out") + " is a folder"},
        {{"-o", path("nodir/sub/x.wav")}, "folder " + path("nodir/sub") + " does not exist"},
        {{"-d", path("batch")}, "is a folder"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {kGain, path("in.wav")};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult r = run(args);
        EXPECT_EQ(r.exitCode, 2) << c.args[1];
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find(".part"), std::string::npos) << "a temporary name shown: " << r.err;
    }
    EXPECT_TRUE(fs::is_directory(dir / "e.wav"));
    EXPECT_TRUE(fs::is_directory(dir / "batch" / "in.wav"));
    EXPECT_FALSE(fs::exists(dir / "nodir"));
    EXPECT_EQ(strayFiles({"in.wav"}), std::vector<std::string>{});
}

TEST_F(ScratchDir, SignalsRemoveTheTemporaryAndKeepTheOldOutput)
{
    // A slow run (the gain fake sleeping 10 ms per 64-frame block, about 7 s for the file)
    // is stopped while its temporary has just appeared, and again once it holds audio.
    writeAudio("in.wav", constant(0.1f, 44100));
    writeAudio("out.wav", constant(0.3f, 100));
    const std::string old = readText(dir / "out.wav");
    struct Case {
        int signal;
        int status;
    };
    const Case cases[] = {{SIGINT, 130}, {SIGTERM, 143}, {SIGHUP, 129}};
    const uintmax_t stages[] = {0, 20000};   // bytes in the temporary when the signal comes
    for (const auto& c : cases) {
        for (uintmax_t bytes : stages) {
            const Child child = start({kGain, "--set-normalized", "Sleep=0.5", "-b", "64", path("in.wav"), "-o",
                                       path("out.wav"), "-f", "float", "-q"},
                                      "slow");
            ASSERT_TRUE(waitForTemporary({"in.wav", "out.wav"}, bytes, dir)) << "no temporary appeared";
            ::kill(child.pid, c.signal);
            const RunResult r = finish(child);
            EXPECT_EQ(r.exitCode, c.status) << "signal " << c.signal << " at " << bytes << " bytes: " << r.err;
            EXPECT_EQ(readText(dir / "out.wav"), old) << "signal " << c.signal;
            EXPECT_EQ(strayFiles({"in.wav", "out.wav"}), std::vector<std::string>{}) << "signal " << c.signal;
        }
    }
}

TEST_F(ScratchDir, ASignalDuringABatchLeavesNoTemporary)
{
    // Sixteen worker threads create their temporaries at once while the main thread takes
    // the signal: a temporary being created on another thread at that moment must be
    // removed too, not left behind.
    constexpr int kFiles = 16;
    std::vector<std::string> args = {kGain, "--set-normalized", "Sleep=0.5", "-b", "64", "-f", "float", "-q",
                                     "--jobs", std::to_string(kFiles), "-d", path("batch")};
    for (int i = 0; i < kFiles; ++i) {
        const std::string name = "in" + std::to_string(i) + ".wav";
        writeAudio(name, constant(0.1f, 20000));   // 3 s at 10 ms per 64 frames
        args.push_back(path(name));
    }
    fs::create_directories(dir / "batch");
    for (int round = 0; round < 10; ++round) {
        const Child child = start(args, "batch");
        ASSERT_TRUE(waitForTemporary({}, 0, dir / "batch")) << "no temporary appeared";
        ::kill(child.pid, SIGTERM);
        const RunResult r = finish(child);
        EXPECT_EQ(r.exitCode, 143) << r.err;
        std::vector<std::string> temporaries;
        for (const auto& e : fs::directory_iterator(dir / "batch")) {
            const std::string name = e.path().filename().string();
            if (name.size() > 5 && name.compare(name.size() - 5, 5, ".part") == 0)
                temporaries.push_back(name);
        }
        ASSERT_EQ(temporaries, std::vector<std::string>{}) << "round " << round;
    }
}

TEST_F(ScratchDir, AReaderThatStopsLeavesNoTemporary)
{
    // The host's summaries go into a pipe that `head` closes after the first byte. The short
    // file's summary is read; the middle one's, a second later, meets the closed pipe while
    // the long file is still being written: SIGPIPE must not leave that file's temporary.
    writeAudio("short.wav", constant(0.1f, 64));
    writeAudio("middle.wav", constant(0.1f, 6400));   // 1 s at 10 ms per 64 frames
    writeAudio("long.wav", constant(0.1f, 25600));    // 4 s
    fs::create_directories(dir / "batch");
    std::string cmd = "{ " + shellQuote(TM_HOST_BINARY);
    const std::vector<std::string> args = {kGain, "--set-normalized", "Sleep=0.5", "-b", "64", "-j", "3", "-d",
                                           path("batch"), path("short.wav"), path("middle.wav"), path("long.wav")};
    for (const auto& a : args)
        cmd += " " + shellQuote(a);
    cmd += " 2>" + shellQuote(path("err.txt")) + " </dev/null; echo $? >" + shellQuote(path("status.txt")) +
           "; } | head -c 1 >/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    EXPECT_EQ(readText(dir / "status.txt"), "141\n") << readText(dir / "err.txt");
    EXPECT_FALSE(fs::exists(dir / "batch" / "long.wav"));
    EXPECT_EQ(strayFiles({"short.wav", "middle.wav", "long.wav", "err.txt", "status.txt", "batch/short.wav",
                          "batch/middle.wav"}),
              std::vector<std::string>{});
}

TEST_F(ScratchDir, AFileSizeLimitFailsTheWriteCleanly)
{
    // 1 s of float stereo is 353 kB; the limit allows 64 kB. The host must not die of
    // SIGXFSZ: it reports the write error, removes the temporary, keeps the old output.
    writeAudio("in.wav", constant(0.1f, 44100));
    writeAudio("out.wav", constant(0.3f, 100));
    const std::string old = readText(dir / "out.wav");
    for (const char* format : {"float", "16"}) {
        const RunResult r =
            finish(start({kGain, path("in.wav"), "-o", path("out.wav"), "-f", format, "-q"}, "limited", 64 * 1024));
        EXPECT_EQ(r.exitCode, 1) << format << ": " << r.err;
        EXPECT_NE(r.err.find("File too large"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find(".part"), std::string::npos) << "a temporary name shown: " << r.err;
        EXPECT_EQ(readText(dir / "out.wav"), old) << format;
        EXPECT_EQ(strayFiles({"in.wav", "out.wav"}), std::vector<std::string>{}) << format;
    }
}

TEST_F(ScratchDir, AFifoIsWrittenAndALinkKeptAsALink)
{
    // A FIFO cannot be replaced, only written; a link to a file stays a link and the file
    // behind it gets the result.
    writeAudio("in.wav", constant(0.125f, 3000));
    ASSERT_EQ(::mkfifo(path("pipe.wav").c_str(), 0644), 0);
    const pid_t reader = ::fork();
    if (reader == 0) {
        std::ifstream fifo(path("pipe.wav"), std::ios::binary);
        std::ofstream copy(path("captured.wav"), std::ios::binary);
        copy << fifo.rdbuf();
        ::_exit(0);
    }
    const RunResult r = run({kGain, path("in.wav"), "-o", path("pipe.wav"), "-q"});
    int status = 0;
    ::waitpid(reader, &status, 0);
    EXPECT_TRUE(fs::is_fifo(dir / "pipe.wav")) << "the FIFO was replaced";
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // What came through is a WAV whose sizes say "unknown" (the writer cannot seek back),
    // read to its end: all 3000 frames, doubled.
    const AudioData captured = readAudio("captured.wav");
    EXPECT_EQ(captured.frames(), 3000u);
    EXPECT_NEAR(captured.samples.at(100), 0.25f, 1e-6f);

    writeAudio("real.wav", constant(0.3f, 10));
    fs::create_symlink(dir / "real.wav", dir / "link.wav");
    const RunResult l = run({kGain, path("in.wav"), "-o", path("link.wav"), "-f", "float", "-q"});
    ASSERT_EQ(l.exitCode, 0) << l.err;
    EXPECT_TRUE(fs::is_symlink(dir / "link.wav"));
    EXPECT_EQ(readAudio("real.wav").samples, constant(0.25f, 3000).samples);
    EXPECT_EQ(strayFiles({"in.wav", "pipe.wav", "captured.wav", "real.wav", "link.wav"}), std::vector<std::string>{});
}

TEST_F(ScratchDir, CompressedOutputsCutShortAreNeverKept)
{
    // libsndfile's FLAC and Ogg encoders hold frames back and write them at closing, where
    // a failed write was not reported: a file cut off by a size limit stayed under the final
    // name with exit 0. The limit here falls one byte short of the whole file, and at half.
    AudioData noise = constant(0.0f, 44100);
    uint32_t seed = 1;
    for (float& s : noise.samples) {
        seed = seed * 1664525u + 1013904223u;
        s = 0.2f * (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f);
    }
    writeAudio("in.wav", noise);
    for (const char* type : {"flac", "ogg"}) {
        const std::string out = std::string("out.") + type;
        ASSERT_EQ(run({kGain, path("in.wav"), "-o", path(out), "-q"}).exitCode, 0) << type;
        const uintmax_t whole = fs::file_size(dir / out);
        fs::remove(dir / out);
        for (uintmax_t limit : {whole - 1, whole / 2}) {
            const RunResult r = finish(start({kGain, path("in.wav"), "-o", path(out), "-q"}, "limited", limit));
            EXPECT_EQ(r.exitCode, 1) << type << " at " << limit << " of " << whole << " bytes: " << r.err;
            EXPECT_NE(r.err.find(path(out) + ": cannot write: File too large"), std::string::npos) << r.err;
            EXPECT_FALSE(fs::exists(dir / out)) << type << " at " << limit << " of " << whole << " bytes";
            EXPECT_EQ(strayFiles({"in.wav"}), std::vector<std::string>{}) << type;
        }
    }
}

TEST_F(ScratchDir, AFullDiskIsNamedAsTheCause)
{
    // /dev/full fails every write with ENOSPC; the message says so for every format
    // (libsndfile's own texts said "No Error", or blamed the FLAC decoder).
    writeAudio("in.wav", constant(0.1f, 20000));
    for (const char* type : {"wav", "flac", "aiff", "ogg"}) {
        const std::string out = std::string("full.") + type;
        fs::create_symlink("/dev/full", dir / out);
        const RunResult r = run({kGain, path("in.wav"), "-o", path(out), "-q"});
        EXPECT_EQ(r.exitCode, 1) << type << ": " << r.err;
        EXPECT_NE(r.err.find(path(out) + ": cannot write: No space left on device"), std::string::npos) << r.err;
    }
}

TEST_F(ScratchDir, OnACaseInsensitiveFileSystemAnotherSpellingIsTheInput)
{
    // FAT answers "take.WAV" for "Take.wav", and through FUSE with a file number of its
    // own, so the input check cannot go by file numbers alone.
    const std::string mounter = TM_MOUNT_FAT;
    const fs::path fat = dir / "fat";
    const std::string quoted = shellQuote(mounter) + " ";
    const std::string why = path("mount.txt");
    if (std::system((quoted + "mount " + shellQuote(path("fat.img")) + " " + shellQuote(fat.string()) + " 2>" +
                     shellQuote(why))
                        .c_str()) != 0)
        GTEST_SKIP() << readText(why);
    struct Unmount {
        std::string command;
        ~Unmount() { (void)std::system(command.c_str()); }
    } unmount{quoted + "unmount " + shellQuote(fat.string())};

    std::string error;
    ASSERT_TRUE(tmhost::wav::writeFile((fat / "Take.wav").string(), constant(0.1f, 500), tmhost::SampleFormat::Float32,
                                       error))
        << error;
    ASSERT_TRUE(fs::exists(fat / "take.WAV")) << "the mount is not case-insensitive";
    const std::string original = readText(fat / "Take.wav");
    const std::vector<std::vector<std::string>> attempts = {
        {"-o", (fat / "take.WAV").string()},
        {"-o", (fat / "TAKE.wav").string()},
        {"-d", fat.string(), "--type", "WAV"},
    };
    for (const auto& a : attempts) {
        std::vector<std::string> args = {kGain, (fat / "Take.wav").string()};
        args.insert(args.end(), a.begin(), a.end());
        const RunResult r = run(args);
        EXPECT_EQ(r.exitCode, 2) << a[1] << ": " << r.err;
        EXPECT_NE(r.err.find("refusing to overwrite the input file"), std::string::npos) << r.err;
        EXPECT_EQ(readText(fat / "Take.wav"), original) << a[1];
    }
    const RunResult other = run({kGain, (fat / "Take.wav").string(), "-o", (fat / "take 2.wav").string(), "-q"});
    EXPECT_EQ(other.exitCode, 0) << other.err;
}
