/*
 * Runs the table of checks one after another against a loaded plug-in and prints a verdict for
 * each, then the totals. Checks get their instances and audio runs from the session, whose helpers
 * report trouble by throwing; the loop turns that into a failed line and carries on. An observer
 * attached to every instance, together with the audio runs, feeds one shared table of figures. The
 * loop compares that table before and after each check, so a plug-in's misbehaviour fails a check
 * that did not look for it.
 */
#include "host/validator_session.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "host/plugin_library.h"
#include "host/validator.h"

namespace tmhost {

namespace {

// The check in progress, for the crash report.
const char* volatile currentCheck = "start-up";

#if defined(_WIN32)
LONG WINAPI reportCrash(EXCEPTION_POINTERS*)
{
    std::fprintf(stdout, "\nCRASH during test %s\n", currentCheck);
    std::fflush(stdout);
    // This value makes Windows end the process after the report, without its own crash dialog.
    return EXCEPTION_EXECUTE_HANDLER;
}
void installCrashReport() { SetUnhandledExceptionFilter(reportCrash); }
#else
// Uses write and no stdio, because printf is not async-signal-safe: the crash may have struck
// while a stdio or heap lock was held.
void reportCrash(int signal)
{
    const char* head = "\nCRASH during test ";
    ssize_t ignored = write(STDOUT_FILENO, head, std::strlen(head));
    ignored = write(STDOUT_FILENO, currentCheck, std::strlen(currentCheck));
    ignored = write(STDOUT_FILENO, "\n", 1);
    (void)ignored;
    // With the default action restored, raising the signal again ends the process by that same
    // signal, so the parent still sees a crash rather than a normal exit.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}
void installCrashReport()
{
    // SIGABRT is included so that abort and an uncaught exception, which ends in std::terminate,
    // also name the check.
    for (int s : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
        std::signal(s, reportCrash);
}
#endif

}  // namespace

void Figures::publish(const Scan& s)
{
    nanOutputs += s.nan;
    infOutputs += s.inf;
    subnormalOutputs += s.subnormal;
}

// The validator's hooks into every instance it makes: the figures, the heap count's
// "in process" flag, and the exceptions the instance caught. Called on whichever thread
// calls into the plug-in.
class Session::Observer : public InstanceObserver {
public:
    explicit Observer(Figures& f) : figureTable(f) {}

    void created() override { figureTable.instances.fetch_add(1, std::memory_order_relaxed); }
    void audioCallback(bool inside) override { setInAudioCallback(inside); }
    void processed(int) override { figureTable.blocks.fetch_add(1, std::memory_order_relaxed); }
    void parameterSet() override { figureTable.parameterChanges.fetch_add(1, std::memory_order_relaxed); }
    void exceptionCaught(const char* call, VstInt32 opcode) override
    {
        // The call and opcode are stored before the count goes up, so a thread that sees the new
        // count also finds a description. Only the text's pointer is kept; the text must outlive
        // the observer.
        lastCall = call;
        lastOpcode = opcode;
        figureTable.exceptions.fetch_add(1);
    }

    // "dispatcher, opcode 12" for the last exception caught.
    std::string lastException() const
    {
        // A negative opcode means there is none to show, and the text is then the call's name
        // alone.
        const VstInt32 op = lastOpcode;
        return std::string(lastCall.load()) + (op >= 0 ? ", opcode " + std::to_string(op) : "");
    }

private:
    Figures& figureTable;
    std::atomic<const char*> lastCall{""};
    std::atomic<VstInt32> lastOpcode{-1};
};

// The entry point lies inside the library's code, so the session owns the library and keeps it
// loaded for as long as instances are made. The observer refers to the session's own figures.
Session::Session(const Settings& s, PluginEntryProc entry, std::unique_ptr<PluginLibrary> library)
    : options(s),
      entry(entry),
      library(std::move(library)),
      observer(std::make_unique<Observer>(figureTable)),
      random(s.seed)
{
}

// Defined here because destroying the observer's unique_ptr needs the complete Observer type.
Session::~Session() = default;

TransportSettings Session::defaultTransport()
{
    TransportSettings t;
    t.hasTempo = true;
    t.tempo = 120.0;
    return t;
}

// Throws instead of returning null, so a check can use the result untested; add() reports the text
// as that check's failure.
std::unique_ptr<VstInstance> Session::make(const TransportSettings& transport)
{
    std::string error;
    auto p = VstInstance::create(entry, transport, error, observer.get());
    if (!p)
        throw std::runtime_error(error);
    const AEffect& e = p->descriptor();
    // runAudio() reads the first output without asking, so an instance with no output must not get
    // past this point.
    if (e.numOutputs < 1 || e.numPrograms < 0)
        throw std::runtime_error("implausible counts in the descriptor");
    if (e.processReplacing == nullptr || e.setParameter == nullptr || e.getParameter == nullptr)
        throw std::runtime_error("the descriptor lacks processReplacing, setParameter or getParameter");
    return p;
}

// Works on a fresh instance as well as a running one. VST 2 lets the sample rate and block size
// change only while processing is off, hence suspend first and resume last.
void Session::ready(VstInstance& plugin, double rate, int block, int channels)
{
    if (plugin.running())
        plugin.suspend();
    std::string error;
    if (!plugin.prepare(rate, block, channels, channels, error))
        throw std::runtime_error(error);
    plugin.announceChannels(channels);
    plugin.resume();
}

std::unique_ptr<VstInstance> Session::makeReady(double rate, int block, int channels,
                                                const TransportSettings& transport)
{
    auto p = make(transport);
    ready(*p, rate, block, channels);
    return p;
}

bool Session::reload(std::string& error)
{
    // The old library goes first: dlopen or LoadLibrary on a file that is still loaded would
    // return the same image with its static data intact. Every instance must be gone by now, since
    // its code is unmapped here. After a failure the session has no library, and no instance may
    // be made.
    library.reset();
    PluginEntryProc found = nullptr;
    library = openPlugin(options.pluginPath, found, error);
    if (!library)
        return false;
    entry = found;
    return true;
}

Scan Session::runAudio(VstInstance& plugin, double rate, const AudioRun& r, uint32_t seed)
{
    // Block sizes have their own generator, apart from the signal's, so the same seed gives the
    // same default signal however the audio is cut into blocks.
    std::mt19937 rng(seed);
    TestSignal signal(rate, seed);
    // A blockSize callback may exceed maxBlock but not this capacity, 1040 samples for a maxBlock
    // of 512, and must return at least 1 for the loop to advance.
    Buffers b(plugin, r.maxBlock * 2 + 16, r.inPlace);
    const long total = static_cast<long>(r.seconds * rate);
    Scan scan;
    for (long done = 0; done < total;) {
        int n = r.blockSize ? r.blockSize(rng) : r.maxBlock;
        // The last block is cut to fit: 4410 samples in blocks of 512 give eight full blocks and
        // one of 314.
        n = static_cast<int>(std::min<long>(n, total - done));
        for (int i = 0; i < n; ++i) {
            const float s = r.sample ? r.sample(signal, 0, done + i) : signal.next();
            for (size_t c = 0; c < b.in.size(); ++c) {
                float v = s;
                // Further channels stay silent unless the run is stereo; then they get their own
                // callback sample, or the first channel's at 0.8 so that the channels can be told
                // apart.
                if (c > 0)
                    v = r.stereo ? (r.sample ? r.sample(signal, static_cast<int>(c), done + i) : 0.8f * s) : 0.0f;
                b.in[c][static_cast<size_t>(i)] = v;
                if (!std::isfinite(v))
                    figureTable.nonFiniteInputs.fetch_add(1, std::memory_order_relaxed);
            }
        }
        // Captured before processing, because an in-place run overwrites the input buffers.
        if (r.inputCapture)
            r.inputCapture->insert(r.inputCapture->end(), b.in[0].begin(), b.in[0].begin() + n);
        if (r.beforeBlock)
            r.beforeBlock(plugin, done);
        plugin.process(b.inPtr.data(), b.outPtr.data(), n);   // clears the separate outputs first
        Scan block;
        // A mono run judges the first output only.
        const int checked = r.stereo ? plugin.numOutputs() : 1;
        for (int c = 0; c < checked; ++c)
            block.add(b.outPtr[static_cast<size_t>(c)], n);
        scan.merge(block);
        // Whole blocks are taken or left by their first sample: with scanFrom 1000 and blocks of
        // 512, the late scan begins at 1024.
        if (r.scanAfter && done >= r.scanFrom)
            r.scanAfter->merge(block);
        if (r.capture)
            r.capture->insert(r.capture->end(), b.outPtr[0], b.outPtr[0] + n);
        done += n;
    }
    // Publishing is what lets add() notice bad samples even if the check ignores the returned
    // scan.
    figureTable.publish(scan);
    return scan;
}

std::vector<double> Session::rates() const
{
    if (options.strictness >= 5)
        return {22050, 44100, 48000, 88200, 96000, 176400, 192000};
    if (options.strictness >= 3)
        return {22050, 44100, 96000, 192000};
    return {44100, 96000};
}

std::vector<int> Session::blocks() const
{
    if (options.strictness >= 5)
        return {1, 7, 13, 64, 128, 256, 512, 1024, 4096, 0};   // 0: a random size on every call
    if (options.strictness >= 3)
        return {1, 13, 512, 4096, 0};
    return {7, 512, 0};
}

double Session::gridSeconds() const
{
    // A full grid at strictness 5 is 7 rates by 10 block sizes, so 0.4 s each already makes 28 s
    // of audio.
    return options.strictness >= 10 ? 2.0 : (options.strictness >= 5 ? 0.4 : 0.1);
}

double Session::longSeconds() const
{
    return options.strictness >= 10 ? 20.0 : (options.strictness >= 5 ? 4.0 : 1.0);
}

bool plainText(const std::string& s)
{
    constexpr size_t kMaxTextLength = 63;   // characters: longer than any 2.4 string limit
    if (s.size() > kMaxTextLength)
        return false;
    // The cast matters where char is signed: bytes from 0x80 up would be negative and fail, though
    // accented text is accepted. An empty string passes, a tab or line break does not.
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x20 && c != 0x7F; });
}

void Session::add(const char* name, Demand demand, const Check& check)
{
    // Set before anything runs, so a crash is blamed on this check. The pointer is kept, so the
    // name must stay valid until the next one is set.
    currentCheck = name;
    if (demand == Demand::Misuse && !extendedRun) {
        std::printf("%-4s  %-28s %s\n", "SKIP", name,
                    "a VST 2.4 host never does this; run for TractMorph-compatible plug-ins");
        std::fflush(stdout);
        ++skipCount;
        return;
    }
    // The figures run on through the whole session; only the differences from these values belong
    // to this check.
    const uint64_t nonFiniteBefore = figureTable.nanOutputs + figureTable.infOutputs;
    const uint64_t subnormalBefore = figureTable.subnormalOutputs;
    const uint64_t exceptionsBefore = figureTable.exceptions;
    Result r;
    try {
        r = check(*this);
    } catch (const std::exception& e) {
        r = Result::fail(std::string("error: ") + e.what());
    } catch (...) {
        r = Result::fail("an exception reached the host");
    }
    // Whatever a check looks at itself, every call into the plug-in and every output sample
    // it saw are held to the same rules: no exception out of the plug-in, no NaN or infinite
    // output, and (beyond VST 2.4) no subnormal output.
    const uint64_t exceptions = figureTable.exceptions - exceptionsBefore;
    const uint64_t nonFinite = figureTable.nanOutputs + figureTable.infOutputs - nonFiniteBefore;
    const uint64_t subnormal = figureTable.subnormalOutputs - subnormalBefore;
    // A check's own failure keeps its text, and otherwise only the gravest finding is reported:
    // exceptions, then non-finite output, then subnormals.
    if (r.ok && exceptions > 0)
        r = Result::fail(std::to_string(exceptions) + (exceptions == 1 ? " exception" : " exceptions") +
                         " came out of the plug-in (the last from " + observer->lastException() + ")");
    else if (r.ok && nonFinite > 0)
        r = Result::fail(std::to_string(nonFinite) + " NaN or infinite output samples");
    else if (r.ok && subnormal > 0) {
        r = Result::fail(std::to_string(subnormal) + " subnormal output samples");
        // Lowering the demand keeps a universal check from failing an ordinary plug-in over
        // subnormals: it prints NOTE there, and FAIL only in an extended run.
        demand = Demand::Extended;
    }
    const char* label = r.skipped ? "SKIP" : (r.ok ? "PASS" : "FAIL");
    if (!r.ok && demand != Demand::Universal && !extendedRun) {
        label = "NOTE";
        r.detail += " (beyond what VST 2.4 requires: a note, not a failure)";
    }
    std::printf("%-4s  %-28s %s\n", label, name, r.detail.c_str());
    // Flushed line by line because the POSIX crash handler bypasses stdio and would leave buffered
    // verdicts unprinted.
    std::fflush(stdout);
    // The four labels differ in their first letter, which is enough to pick the counter.
    switch (label[0]) {
    case 'P': ++passCount; break;
    case 'F': ++failCount; break;
    case 'S': ++skipCount; break;
    default: ++noteCount; break;
    }
}

int Session::run()
{
    // Installed before the first check, so a crash in any of them is reported by name.
    installCrashReport();
    std::printf("validating %s (strictness %d, seed %u)\n", options.pluginPath.c_str(), options.strictness,
                options.seed);
    const auto start = std::chrono::steady_clock::now();
    for (const CheckRow& row : validatorChecks())
        add(row.name, row.demand, row.run);
    currentCheck = "summary";

    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("figures: %d tests passed, %llu blocks processed, %llu parameter changes, %llu threads, "
                "%llu instances, %llu non-finite inputs fed, %llu NaN / %llu Inf / %llu subnormal outputs, "
                "%s allocations on the audio thread, %.1f s\n",
                passCount, static_cast<unsigned long long>(figureTable.blocks.load()),
                static_cast<unsigned long long>(figureTable.parameterChanges.load()),
                static_cast<unsigned long long>(figureTable.threads.load()),
                static_cast<unsigned long long>(figureTable.instances.load()),
                static_cast<unsigned long long>(figureTable.nonFiniteInputs.load()),
                static_cast<unsigned long long>(figureTable.nanOutputs.load()),
                static_cast<unsigned long long>(figureTable.infOutputs.load()),
                static_cast<unsigned long long>(figureTable.subnormalOutputs.load()),
                allocationCountingAvailable() ? std::to_string(audioThreadHeapCalls()).c_str() : "uncounted",
                seconds);
    std::printf("%d passed, %d failed", passCount, failCount);
    if (skipCount || noteCount)
        std::printf(" (%d skipped, %d notes)", skipCount, noteCount);
    std::printf("\n");
    std::fflush(stdout);
    // Notes and skipped checks do not affect the exit code.
    return failCount == 0 ? 0 : 1;
}

}  // namespace tmhost
