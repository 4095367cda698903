// tractmorph-host: runs audio files through any VST 2.4 plug-in from the command line.

#include <algorithm>
#include <cctype>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "host/audio_file.h"
#include "host/edit_mode.h"
#include "host/file_identity.h"
#include "host/file_job.h"
#include "host/host_options.h"
#include "host/native_path.h"
#include "host/output_file.h"
#include "host/parameter_assignment.h"
#include "host/plugin_library.h"
#include "host/png_file.h"
#include "host/validator.h"
#include "host/vst_instance.h"

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>
#endif

namespace fs = std::filesystem;
using namespace tmhost;

namespace {

constexpr int kExitFailure = 1;
// Status 2 means the command line asks for something that cannot be done; status 1 means a file or
// the plug-in failed on the way.
constexpr int kExitUsage = 2;
constexpr double kProbeSampleRate = 44100.0;   // Hz, for --info/--list without an input
// Also how often the main thread looks whether the workers are done, so a run can end up to this
// much later than its last file.
constexpr auto kProgressInterval = std::chrono::milliseconds(100);
constexpr int kProgressWidth = 40;             // characters of the bar

const char* programName = "tractmorph-host";

// Answers the status it is given, so that a caller can report and leave in one return statement.
int fail(const std::string& message, int status = kExitFailure)
{
    std::fprintf(stderr, "%s: error: %s\n", programName, message.c_str());
    return status;
}

void warn(const std::string& message)
{
    std::fprintf(stderr, "warning: %s\n", message.c_str());
}

std::string lowerExtension(const fs::path& p)
{
    // The extension comes with its dot, which is dropped: "Song.WAV" gives "wav", and a name
    // without an extension gives an empty string.
    std::string ext = narrowName(p.extension());
    if (!ext.empty())
        ext.erase(0, 1);
    // The unsigned parameter matters: the name is UTF-8, and tolower is undefined for the negative
    // values its bytes have as plain char.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext;
}

// The key under which an output name is known, so that two spellings of one path that
// does not exist yet ("out.wav", "./out.wav") meet.
std::string outputKey(const std::string& name)
{
    std::error_code ec;
    return narrowName(fs::weakly_canonical(nativePath(name), ec));
}

std::string formatPeak(double peak)
{
    // Silence has no finite level, so it is answered before the logarithm. Otherwise full scale
    // 1.0 gives 0.0 dBFS and 0.5 gives -6.0 dBFS.
    if (peak <= 0.0)
        return "-inf dBFS";
    char text[32];
    std::snprintf(text, sizeof text, "%.1f dBFS", 20.0 * std::log10(peak));
    return text;
}

// The shared progress line on stderr: one bar for all files.
class ProgressLine {
public:
    explicit ProgressLine(bool enabled) : enabled(enabled) {}

    // Call with the print mutex held, because the workers clear the same line and write to the
    // same terminal.
    void draw(const std::vector<std::atomic<int>>& perFile, int filesDone)
    {
        if (!enabled)
            return;
        long sum = 0;
        for (const auto& p : perFile)
            sum += p.load(std::memory_order_relaxed);
        // Each file counts up to 1000 and weighs the same, whatever its length. Two files at 1000
        // and 500 give 1500 / 2000 = 0.75: 30 of the 40 characters filled, and 75%.
        const double fraction = perFile.empty() ? 1.0 : static_cast<double>(sum) / (1000.0 * perFile.size());
        const int filled = static_cast<int>(fraction * kProgressWidth + 0.5);
        std::string bar(static_cast<size_t>(filled), '#');
        bar.resize(kProgressWidth, '.');
        // The carriage return without a newline makes each drawing overwrite the one before.
        std::fprintf(stderr, "\r[%s] %3d%%  %d/%zu files", bar.c_str(), static_cast<int>(fraction * 100.0 + 0.5),
                     filesDone, perFile.size());
        std::fflush(stderr);
        drawn = true;
    }
    void clear()
    {
        // Erases the bar to the end of the line so that a message starts on an empty one. Nothing
        // is sent when no bar is showing, which keeps escape codes out of a redirected stderr.
        if (enabled && drawn) {
            std::fprintf(stderr, "\r\033[K");
            std::fflush(stderr);
            drawn = false;
        }
    }

private:
    bool enabled;
    bool drawn = false;
};

struct Job {
    std::string input;
    std::string output;
    // Set on the first job only; empty on the others.
    std::string editorPng;
    std::string note;   // why the output's type differs from the input's
};

// Checks every input and output before any processing; fills `jobs`. Answers 0, or the
// exit status with the message in `error`.
int planJobs(const HostOptions& o, std::vector<Job>& jobs, std::string& error)
{
    std::error_code ec;
    // "-" is how sox and flac name a pipe; this host reads and writes files only.
    if (o.output == "-") {
        error = "-o -: writing to standard output is not supported; name an output file";
        return kExitUsage;
    }
    for (const auto& input : o.inputs)
        if (input == "-") {
            error = "reading standard input (-) is not supported; name an input file";
            return kExitUsage;
        }
    if (!o.output.empty()) {
        // Tested before the parent folder, because a folder given to -o usually has an existing
        // parent and would pass that test.
        if (fs::is_directory(nativePath(o.output), ec)) {
            error = o.output + " is a folder: -o names the output file (to write into the folder, use -d " +
                    o.output + ")";
            return kExitUsage;
        }
        const std::string folder = folderOf(o.output);
        if (!fs::is_directory(nativePath(folder), ec)) {
            error = "folder " + folder + " does not exist (for " + o.output + ")";
            return kExitUsage;
        }
    }
    // A folder that does not exist yet is accepted here and created at the end, after the other
    // checks.
    if (!o.outputDir.empty() && fs::exists(nativePath(o.outputDir), ec) &&
        !fs::is_directory(nativePath(o.outputDir), ec)) {
        error = o.outputDir + " is a file, not a folder (-d names the folder the results go to)";
        return kExitUsage;
    }
    // The made-up name "x." plus the type lets the type be judged once, before any real output
    // name is built.
    if (!o.outputType.empty() && !canWriteAudioFile("x." + o.outputType, o.format, error)) {
        error = "--type " + o.outputType + ": " + error;
        return kExitUsage;
    }
    // Maps each output's key to the input that claimed it, so that a clash can name both inputs.
    std::map<std::string, std::string> outputsSeen;
    for (const auto& input : o.inputs) {
        if (!fs::exists(nativePath(input), ec)) {
            error = "input file not found: " + input;
            return kExitFailure;
        }
        if (!fs::is_regular_file(nativePath(input), ec)) {
            error = "input is not a file: " + input;
            return kExitFailure;
        }
        Job job;
        job.input = input;
        if (!o.output.empty()) {
            job.output = o.output;
        } else {
            // Only the file name is kept, so a/take.wav and b/take.wav lead to the same output;
            // the check against outputsSeen below refuses that.
            fs::path name = nativePath(input).filename();
            std::string unused;
            if (!o.outputType.empty()) {
                // Changes only the last extension: with type "wav", "mix.v2.flac" becomes
                // "mix.v2.wav". Inputs that differ only in their extension, such as song.flac and
                // song.aif, then meet in one output name.
                name.replace_extension("." + o.outputType);
            } else if (!canWriteAudioFile(narrowName(name), o.format, unused)) {
                // An input type this build reads but cannot write (.mp3): the result is a WAV.
                const std::string from = lowerExtension(name);
                name.replace_extension(".wav");
                job.note = (from.empty() ? std::string("no extension") : "." + from + " cannot be written") +
                           ": writing " + narrowName(name);
            }
            job.output = narrowName(nativePath(o.outputDir) / name);
            if (fs::is_directory(nativePath(job.output), ec)) {
                error = job.output + " is a folder; refusing to replace it with the result of " + input;
                return kExitUsage;
            }
        }
        // Compared with every input, not just this job's own, since one job's output could
        // otherwise destroy a file that another job has yet to read.
        for (const auto& other : o.inputs)
            if (mayReplace(job.output, other)) {
                error = "refusing to overwrite the input file " + other + " (output " + job.output + ")";
                return kExitUsage;
            }
        const std::string key = outputKey(job.output);
        if (outputsSeen.count(key) != 0) {
            error = "inputs " + outputsSeen[key] + " and " + input + " would both be written to " + job.output;
            return kExitUsage;
        }
        outputsSeen[key] = input;
        // For -o this is the first time the name's type is checked; names under the output folder
        // were mostly settled above.
        if (!canWriteAudioFile(job.output, o.format, error)) {
            error = job.output + ": " + error;
            return kExitUsage;
        }
        jobs.push_back(job);
    }
    // The picture is a file of its own: never an input, never the audio.
    if (!o.editorPng.empty()) {
        for (const auto& input : o.inputs)
            if (mayReplace(o.editorPng, input)) {
                error = "refusing to overwrite the input file " + input + " with the editor picture (--editor-png " +
                        o.editorPng + ")";
                return kExitUsage;
            }
        for (const auto& job : jobs)
            if (outputKey(job.output) == outputKey(o.editorPng) || mayReplace(o.editorPng, job.output)) {
                error = "--editor-png " + o.editorPng + " names the audio output " + job.output +
                        "; give the picture a name of its own";
                return kExitUsage;
            }
    }
    if (!jobs.empty() && !o.editorPng.empty())
        jobs.front().editorPng = o.editorPng;   // the editor of the first file's instance
    // Comes last so that a command refused by the checks above leaves no new folder behind.
    if (!o.outputDir.empty()) {
        fs::create_directories(nativePath(o.outputDir), ec);
        // Copied because the next call overwrites ec. Success is judged by whether the folder is
        // there, as create_directories also answers false for one that already existed.
        const std::error_code created = ec;
        if (!fs::is_directory(nativePath(o.outputDir), ec)) {
            error = "cannot create the output folder " + o.outputDir + (created ? ": " + created.message() : "");
            return kExitFailure;
        }
    }
    return 0;
}

// A first instance on the main thread: checks the parameter settings before any file is
// processed, and answers --info, --list and --editor-png without inputs.
int probe(const HostOptions& o, PluginEntryProc entry, double sampleRate)
{
    TransportSettings transport;
    transport.hasTempo = o.hasTempo;
    transport.tempo = o.tempo;
    std::string error;
    std::unique_ptr<VstInstance> plugin = VstInstance::create(entry, transport, error);
    if (!plugin)
        return fail(o.pluginPath + ": " + error);
    // Held to one or two channels: a plug-in without inputs is prepared with 1, one with eight
    // inputs with 2.
    const int channels = std::max(1, std::min(plugin->numInputs(), 2));
    // A plug-in that cannot process can still be described.
    if (!plugin->prepare(sampleRate, o.blockSize, channels, channels, error) && !o.inputs.empty())
        return fail(o.pluginPath + ": " + error);
    // Applied in command-line order and before anything is printed, so the description and the
    // list are taken after the settings. The first one that fails ends the program with the usage
    // status.
    for (const auto& a : o.assignments) {
        std::string warning;
        if (!applyAssignment(*plugin, a, error, &warning))
            return fail(error, kExitUsage);
        if (!warning.empty())
            warn(warning);
    }
    if (o.info)
        std::printf("%s", plugin->describe(o.pluginPath).c_str());
    if (o.list)
        std::printf("%s%s", o.info ? "\n" : "", plugin->listParameters().c_str());
    std::fflush(stdout);
    // With inputs, the picture is left to the first job, which planJobs gave the name.
    if (o.inputs.empty() && !o.editorPng.empty()) {
        RgbaImage image;
        if (o.editorScale > 0.0)
            plugin->setEditorScale(o.editorScale);
        // The picture is written only if rendering succeeded; whichever step fails leaves its
        // message in error.
        if (!plugin->renderEditor(image, error) || !writePng(o.editorPng, image, error))
            return fail(error);
        if (!o.quiet)
            std::printf("editor: %dx%d pixels -> %s\n", image.width, image.height, o.editorPng.c_str());
    }
    return 0;
}

int run(const HostOptions& o)
{
    std::string error;
    std::error_code ec;
    if (!fs::exists(nativePath(o.pluginPath), ec))
        return fail("plug-in not found: " + o.pluginPath);
    PluginEntryProc entry = nullptr;
    // Kept until run returns, because the entry point obtained with it is used by the probe and by
    // every worker.
    const std::unique_ptr<PluginLibrary> library = openPlugin(o.pluginPath, entry, error);
    if (!library)
        return fail(error);

    // Planned before the first instance is created, so a wrong file name is reported without
    // starting the plug-in.
    std::vector<Job> jobs;
    if (const int status = planJobs(o, jobs, error); status != 0)
        return fail(error, status);
    for (const auto& job : jobs)
        if (!job.note.empty())
            warn(job.input + ": " + job.note);

    // The probe's instance is destroyed when probe returns, before any worker starts.
    if (const int status = probe(o, entry, kProbeSampleRate); status != 0)
        return status;
    if (jobs.empty())
        return 0;

    // hardware_concurrency may answer 0 when the number is unknown, hence at least 1. There are
    // never more workers than files: 3 files on 8 hardware threads give 3 workers, or 2 with a job
    // limit of 2.
    const unsigned hardware = std::max(1u, std::thread::hardware_concurrency());
    const size_t workers = std::min<size_t>(jobs.size(), o.jobs > 0 ? static_cast<size_t>(o.jobs) : hardware);
    // Sized once and never grown, because atomics can be neither copied nor moved. Each worker
    // reports into its own job's element, in thousandths.
    std::vector<std::atomic<int>> progress(jobs.size());
    for (auto& p : progress)
        p.store(0);
    std::atomic<size_t> nextJob{0};
    std::atomic<int> filesDone{0};
    std::atomic<bool> anyFailed{false};
    std::mutex printMutex;
    ProgressLine line(!o.quiet && stderrIsTerminal());

    auto worker = [&]() {
        // fetch_add hands each index to exactly one worker. Every worker draws one index past the
        // end before it stops, so 3 jobs and 2 workers leave the counter at 5.
        for (size_t j; (j = nextJob.fetch_add(1)) < jobs.size();) {
            JobResult r;
            // An exception that left the thread function would end the whole program; caught here,
            // it fails this file only.
            try {
                r = processFile(o, entry, jobs[j].input, jobs[j].output, jobs[j].editorPng, progress[j]);
            } catch (const std::exception& e) {
                r.ok = false;
                r.error = e.what();
            }
            // Set for a failed file too, so that the bar still reaches its end.
            progress[j].store(1000);
            // Held to the end of this pass, so one file's warnings and result stay together and
            // the bar is not redrawn among them.
            std::lock_guard<std::mutex> lock(printMutex);
            line.clear();
            for (const auto& w : r.warnings)
                warn(jobs[j].input + ": " + w);
            if (!r.ok) {
                anyFailed = true;
                std::fprintf(stderr, "%s: error: %s: %s\n", programName, jobs[j].input.c_str(), r.error.c_str());
            } else {
                // A damaged input still has its result reported, but the exit status becomes 1.
                if (r.inputDamaged)
                    anyFailed = true;
                if (!o.quiet) {
                    std::printf("%s -> %s: %zu frames, %.2f s, %.1fx real time, peak %s", jobs[j].input.c_str(),
                                jobs[j].output.c_str(), r.frames, r.seconds, r.realTimeFactor,
                                formatPeak(r.peak).c_str());
                    if (r.latency > 0)
                        std::printf(", %d samples of delay trimmed", r.latency);
                    if (r.instances > 1)
                        std::printf(", %d channels through one instance each", r.outputChannels);
                    std::printf("\n");
                    std::fflush(stdout);
                }
            }
            // Counts failed files as well, because the main thread waits for this to reach the
            // number of jobs. It comes after the messages, so a file counts as done only once it
            // has been reported.
            ++filesDone;
        }
    };

    std::vector<std::thread> threads;
    for (size_t i = 0; i < workers; ++i)
        threads.emplace_back(worker);
    // The main thread processes no files; it redraws the bar and releases the mutex before
    // sleeping, so that workers can print meanwhile.
    while (filesDone.load() < static_cast<int>(jobs.size())) {
        {
            std::lock_guard<std::mutex> lock(printMutex);
            line.draw(progress, filesDone.load());
        }
        std::this_thread::sleep_for(kProgressInterval);
    }
    // The workers use run's local variables by reference, so they must have ended before it
    // returns.
    for (auto& t : threads)
        t.join();
    line.clear();
    return anyFailed ? kExitFailure : 0;
}

// The arguments after the program name, as UTF-8. Windows hands a program its command line
// as UTF-16; the narrow argv is that text in the system's code page, where a name outside
// it ("voix é 声.wav") has already lost its characters.
std::vector<std::string> commandLine(int argc, char** argv)
{
#ifdef _WIN32
    (void)argc;
    (void)argv;
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> args;
    // Index 0 is the program name. A null result means the command line could not be split, and
    // the list stays empty.
    for (int i = 1; wide != nullptr && i < count; ++i)
        args.push_back(utf8Text(wide[i]));
    // The array and its strings are one block that the caller must release with LocalFree; the
    // texts have been copied by now.
    LocalFree(wide);
    // A console shows what the host prints, UTF-8 like its names; a file or a pipe gets
    // the bytes as they are.
    SetConsoleOutputCP(CP_UTF8);
    return args;
#else
    return std::vector<std::string>(argv + 1, argv + argc);
#endif
}

}  // namespace

int main(int argc, char** argv)
{
    installSignalCleanup();
    std::vector<std::string> args = commandLine(argc, argv);
    // Recognised only as the very first argument; what follows goes to the validator without
    // passing through parseHostOptions.
    if (!args.empty() && args.front() == "validate")
        return runValidator(std::vector<std::string>(args.begin() + 1, args.end()));
    const ParseResult parsed = parseHostOptions(args);
    if (!parsed.ok) {
        std::fprintf(stderr, "%s: error: %s\nTry '%s --help'.\n", programName, parsed.error.c_str(), programName);
        return kExitUsage;
    }
    // Help wins over version when both are given, and both answer before any warning is printed or
    // the plug-in is opened.
    if (parsed.options.help) {
        std::printf("%s", hostUsage(programName).c_str());
        return 0;
    }
    if (parsed.options.version) {
        std::printf("%s", hostVersion(programName).c_str());
        return 0;
    }
    for (const auto& w : parsed.warnings)
        warn(w);
    try {
        if (parsed.options.edit)
            return runEditMode(parsed.options);
        return run(parsed.options);
    } catch (const std::exception& e) {
        return fail(e.what());
    }
}
