#include "host/validator.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <clocale>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <stdexcept>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "host/plugin_library.h"
#include "platform/vst/aeffect.h"
#include "platform/vst/vendor_requests.h"

namespace tmhost {

namespace {

typedef AEffect*(VSTCALLBACK* EntryProc)(audioMasterCallback host);

constexpr VstIntPtr kHostVstVersion = 2400;
constexpr size_t kTextBuffer = 1024;          // bytes offered for every text request
constexpr size_t kMaxTextLength = 63;         // characters: longer than any 2.4 string limit
constexpr size_t kPointerBuffer = 64 * 1024;  // bytes offered for requests that write a structure
constexpr int kMaxChannels = 64;
constexpr int kMaxParams = 100000;
constexpr double kReferenceRate = 44100.0;    // Hz, for tests that are not about the rate
constexpr int kReferenceBlock = 512;          // frames
constexpr float kHugeSample = 1.0e30f;        // finite but far beyond full scale

// ---------------------------------------------------------------- figures

struct Figures {
    std::atomic<uint64_t> blocks{0};
    std::atomic<uint64_t> parameterChanges{0};
    std::atomic<uint64_t> threads{1};          // the validator's own thread
    std::atomic<uint64_t> instances{0};
    std::atomic<uint64_t> nonFiniteInputs{0};
    std::atomic<uint64_t> nanOutputs{0};
    std::atomic<uint64_t> infOutputs{0};
    std::atomic<uint64_t> subnormalOutputs{0};
};
Figures figures;

// The test in progress, for the crash report.
const char* volatile currentTest = "start-up";

#if defined(_WIN32)
LONG WINAPI reportCrash(EXCEPTION_POINTERS*)
{
    std::fprintf(stdout, "\nCRASH during test %s\n", currentTest);
    std::fflush(stdout);
    return EXCEPTION_EXECUTE_HANDLER;
}
void installCrashReport() { SetUnhandledExceptionFilter(reportCrash); }
#else
void reportCrash(int signal)
{
    const char* head = "\nCRASH during test ";
    ssize_t ignored = write(STDOUT_FILENO, head, std::strlen(head));
    ignored = write(STDOUT_FILENO, currentTest, std::strlen(currentTest));
    ignored = write(STDOUT_FILENO, "\n", 1);
    (void)ignored;
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}
void installCrashReport()
{
    for (int s : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
        std::signal(s, reportCrash);
}
#endif

// ---------------------------------------------------------------- one instance

enum class TimeMode { Null, Fixed, ChangingEveryBlock };

// One plug-in instance as a host sees it. The host callback finds the instance through the
// descriptor's `user` field; during the entry point, through constructingInstance.
class Instance {
public:
    static std::unique_ptr<Instance> create(EntryProc entry, std::string& error);
    ~Instance();

    VstIntPtr call(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr, float opt = 0.0f)
    {
        return effect_->dispatcher(effect_, opcode, index, value, ptr, opt);
    }

    // A text request into a large zeroed buffer. `terminated` is false when the plug-in
    // wrote kTextBuffer characters or more.
    std::string text(VstInt32 opcode, VstInt32 index, bool* terminated = nullptr)
    {
        std::vector<char> buffer(kTextBuffer, '\0');
        call(opcode, index, 0, buffer.data());
        const bool ok = std::memchr(buffer.data(), 0, buffer.size() - 1) != nullptr;
        if (terminated)
            *terminated = ok;
        buffer.back() = '\0';
        return buffer.data();
    }

    void setParameter(VstInt32 index, float value)
    {
        effect_->setParameter(effect_, index, value);
        figures.parameterChanges.fetch_add(1, std::memory_order_relaxed);
    }
    float getParameter(VstInt32 index) { return effect_->getParameter(effect_, index); }

    // Sample rate, block size and the channel configuration (speaker arrangement and
    // connected pins), then resume. `channels` 1 or 2.
    void prepare(double rate, int blockSize, int channels)
    {
        if (running_)
            suspend();
        rate_ = rate;
        blockSize_ = blockSize;
        usedChannels_ = channels;
        call(effSetSampleRate, 0, 0, nullptr, static_cast<float>(rate));
        call(effSetBlockSize, 0, blockSize);
        VstSpeakerArrangement in{}, out{};
        in.type = out.type = channels == 1 ? kSpeakerArrMono : kSpeakerArrStereo;
        in.numChannels = std::min(channels, effect_->numInputs);
        out.numChannels = std::min(channels, effect_->numOutputs);
        call(effSetSpeakerArrangement, 0, reinterpret_cast<VstIntPtr>(&in), &out);
        for (int i = 0; i < effect_->numInputs; ++i)
            call(effConnectInput, i, i < channels ? 1 : 0);
        for (int i = 0; i < effect_->numOutputs; ++i)
            call(effConnectOutput, i, i < channels ? 1 : 0);
        resume();
    }
    void resume()
    {
        call(effMainsChanged, 0, 1);
        call(effStartProcess);
        running_ = true;
    }
    void suspend()
    {
        call(effStopProcess);
        call(effMainsChanged, 0, 0);
        running_ = false;
    }

    // processReplacing with the "in process" flag set for the allocation count.
    void process(float** inputs, float** outputs, int frames)
    {
        if (timeMode == TimeMode::ChangingEveryBlock)
            tempo_ = 40.0 + std::fmod(tempo_ * 1.37 + 17.0, 200.0);   // 40..240 BPM, new each block
        setInAudioCallback(true);
        effect_->processReplacing(effect_, inputs, outputs, frames);
        setInAudioCallback(false);
        samplePosition_ += frames;
        figures.blocks.fetch_add(1, std::memory_order_relaxed);
    }

    AEffect& effect() { return *effect_; }
    int numInputs() const { return effect_->numInputs; }
    int numOutputs() const { return effect_->numOutputs; }
    int numParams() const { return effect_->numParams; }
    bool running() const { return running_; }
    int automations() const { return automations_.load(); }

    std::atomic<TimeMode> timeMode{TimeMode::Fixed};

private:
    Instance() = default;
    static VstIntPtr VSTCALLBACK hostCallback(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value,
                                              void* ptr, float opt);
    VstIntPtr answer(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr);

    AEffect* effect_ = nullptr;
    bool running_ = false;
    double rate_ = kReferenceRate;
    int blockSize_ = kReferenceBlock;
    int usedChannels_ = 2;
    double tempo_ = 120.0;   // BPM
    double samplePosition_ = 0.0;
    VstTimeInfo time_{};
    std::atomic<int> automations_{0};
};

thread_local Instance* constructingInstance = nullptr;

std::unique_ptr<Instance> Instance::create(EntryProc entry, std::string& error)
{
    std::unique_ptr<Instance> instance(new Instance());
    constructingInstance = instance.get();
    AEffect* effect = entry(&Instance::hostCallback);
    constructingInstance = nullptr;
    if (effect == nullptr) {
        error = "the entry point answered no descriptor";
        return nullptr;
    }
    if (effect->magic != kEffectMagic || effect->dispatcher == nullptr) {
        error = "the entry point answered no VST 2 descriptor (magic or dispatcher missing)";
        return nullptr;   // nothing we may call into, nor close
    }
    if (effect->numInputs < 0 || effect->numInputs > kMaxChannels || effect->numOutputs < 1 ||
        effect->numOutputs > kMaxChannels || effect->numParams < 0 || effect->numParams > kMaxParams ||
        effect->numPrograms < 0) {
        error = "implausible counts in the descriptor";
        effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
        return nullptr;
    }
    if (effect->processReplacing == nullptr || effect->setParameter == nullptr ||
        effect->getParameter == nullptr) {
        error = "the descriptor lacks processReplacing, setParameter or getParameter";
        effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
        return nullptr;
    }
    effect->user = instance.get();
    instance->effect_ = effect;
    instance->call(effOpen);
    figures.instances.fetch_add(1, std::memory_order_relaxed);
    return instance;
}

Instance::~Instance()
{
    if (running_)
        suspend();
    call(effClose);
}

VstIntPtr VSTCALLBACK Instance::hostCallback(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value,
                                             void* ptr, float)
{
    if (opcode == audioMasterVersion)
        return kHostVstVersion;
    Instance* self = constructingInstance;
    if (effect != nullptr && effect->magic == kEffectMagic && effect->user != nullptr)
        self = static_cast<Instance*>(effect->user);
    return self != nullptr ? self->answer(opcode, index, value, ptr) : 0;
}

VstIntPtr Instance::answer(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr)
{
    switch (opcode) {
    case audioMasterAutomate:
        ++automations_;
        return 0;
    case audioMasterPinConnected:   // value 1: input pin; the answer 0 means connected
        return index < usedChannels_ ? 0 : 1;
    case audioMasterGetTime: {
        if (timeMode == TimeMode::Null)
            return 0;
        time_ = VstTimeInfo{};
        time_.samplePos = samplePosition_;
        time_.sampleRate = rate_;
        time_.tempo = tempo_;
        time_.ppqPos = samplePosition_ / rate_ * tempo_ / 60.0;
        time_.timeSigNumerator = 4;
        time_.timeSigDenominator = 4;
        time_.flags = kVstTransportPlaying | kVstTempoValid | kVstPpqPosValid | kVstTimeSigValid;
        return reinterpret_cast<VstIntPtr>(&time_);
    }
    case audioMasterGetSampleRate:
        return static_cast<VstIntPtr>(rate_);
    case audioMasterGetBlockSize:
        return blockSize_;
    case audioMasterGetCurrentProcessLevel:
        return 0;   // not supported
    case audioMasterGetVendorString:
    case audioMasterGetProductString:
        if (ptr)
            std::snprintf(static_cast<char*>(ptr), kVstMaxVendorStrLen, "%s", "tractmorph-host validate");
        return 1;
    case audioMasterGetVendorVersion:
        return 1;
    case audioMasterBeginEdit:
    case audioMasterEndEdit:
    case audioMasterUpdateDisplay:
        return 1;
    default:
        (void)value;
        return 0;
    }
}

// ---------------------------------------------------------------- signals and scans

// A voice-like test signal: a 130 Hz pulse train through a resonance, a slow glide and
// some noise, peak about 0.5. Deterministic for a given seed.
class TestSignal {
public:
    explicit TestSignal(double rate, uint32_t seed = 7) : rate_(rate), noise_(seed) {}

    float next()
    {
        const double f0 = 130.0 * (1.0 + 0.2 * std::sin(2.0 * M_PI * 0.5 * t_));
        phase_ += f0 / rate_;
        double pulse = 0.0;
        if (phase_ >= 1.0) {
            phase_ -= 1.0;
            pulse = 1.0;
        }
        // Two-pole resonance near 700 Hz (a first formant).
        const double r = 0.995, w = 2.0 * M_PI * 700.0 / rate_;
        const double y = pulse + 2.0 * r * std::cos(w) * y1_ - r * r * y2_;
        y2_ = y1_;
        y1_ = y;
        t_ += 1.0 / rate_;
        const double n = std::uniform_real_distribution<double>(-1.0, 1.0)(noise_);
        return static_cast<float>(std::clamp(0.02 * y + 0.03 * n, -0.5, 0.5));
    }
    float noise() { return std::uniform_real_distribution<float>(-0.5f, 0.5f)(noise_); }

private:
    double rate_;
    double t_ = 0.0, phase_ = 0.0, y1_ = 0.0, y2_ = 0.0;
    std::mt19937 noise_;
};

struct Scan {
    uint64_t nan = 0, inf = 0, subnormal = 0;
    double peak = 0.0;       // of the finite samples
    double sumSquares = 0.0;
    uint64_t samples = 0;

    void add(const float* x, int n)
    {
        for (int i = 0; i < n; ++i) {
            const float v = x[i];
            switch (std::fpclassify(v)) {
            case FP_NAN: ++nan; continue;
            case FP_INFINITE: ++inf; continue;
            case FP_SUBNORMAL: ++subnormal; break;
            default: break;
            }
            peak = std::max(peak, static_cast<double>(std::fabs(v)));
            sumSquares += static_cast<double>(v) * v;
            ++samples;
        }
    }
    void merge(const Scan& o)
    {
        nan += o.nan, inf += o.inf, subnormal += o.subnormal;
        peak = std::max(peak, o.peak);
        sumSquares += o.sumSquares, samples += o.samples;
    }
    double rms() const { return samples ? std::sqrt(sumSquares / samples) : 0.0; }
    bool finite() const { return nan == 0 && inf == 0; }
    std::string text() const
    {
        std::ostringstream s;
        s << nan << " NaN, " << inf << " Inf, " << subnormal << " subnormal";
        return s.str();
    }
};

void publish(const Scan& s)
{
    figures.nanOutputs += s.nan;
    figures.infOutputs += s.inf;
    figures.subnormalOutputs += s.subnormal;
}

// Channel buffers for one instance: inputs and outputs, separate or shared (in place).
struct Buffers {
    std::vector<std::vector<float>> in, out;
    std::vector<float*> inPtr, outPtr;

    Buffers(const Instance& plugin, int capacity, bool inPlace)
    {
        const int ni = std::max(plugin.numInputs(), 0), no = plugin.numOutputs();
        in.assign(static_cast<size_t>(std::max(ni, 1)), std::vector<float>(static_cast<size_t>(capacity), 0.0f));
        out.assign(static_cast<size_t>(no), std::vector<float>(static_cast<size_t>(capacity), 0.0f));
        for (int c = 0; c < ni; ++c)
            inPtr.push_back(in[c].data());
        for (int c = 0; c < no; ++c)
            outPtr.push_back(inPlace && c < ni ? in[c].data() : out[c].data());
        if (inPtr.empty())
            inPtr.push_back(in[0].data());   // never handed a null array
    }
    // Zero the outputs that are not shared with an input.
    void clearOutputs(int frames)
    {
        for (size_t c = 0; c < outPtr.size(); ++c)
            if (c >= inPtr.size() || outPtr[c] != inPtr[c])
                std::fill(outPtr[c], outPtr[c] + frames, 0.0f);
    }
};

// Feeds `seconds` of audio in blocks; `frameSource(channel)` gives each input sample;
// `blockSize(call)` each call's size; `beforeBlock` runs before each call. Returns the scan
// of all outputs; appends output channel 0 to `capture` when given.
struct AudioRun {
    double seconds = 0.25;
    int maxBlock = kReferenceBlock;
    bool stereo = true;
    bool inPlace = false;
    std::function<int(std::mt19937&)> blockSize;              // default: maxBlock
    std::function<float(TestSignal&, int channel, long frame)> sample;  // default: signal
    std::function<void(Instance&, long frame)> beforeBlock;
    std::vector<float>* capture = nullptr;
    Scan* scanAfter = nullptr;   // when given, also the scan from frame scanFrom on
    long scanFrom = 0;
};

Scan runAudio(Instance& plugin, double rate, const AudioRun& r, uint32_t seed)
{
    std::mt19937 rng(seed);
    TestSignal signal(rate, seed);
    Buffers b(plugin, r.maxBlock * 2 + 16, r.inPlace);
    const long total = static_cast<long>(r.seconds * rate);
    Scan scan;
    std::vector<float> frameValues(2);
    for (long done = 0; done < total;) {
        int n = r.blockSize ? r.blockSize(rng) : r.maxBlock;
        n = static_cast<int>(std::min<long>(n, total - done));
        for (int i = 0; i < n; ++i) {
            const float s = r.sample ? r.sample(signal, 0, done + i) : signal.next();
            for (size_t c = 0; c < b.in.size(); ++c) {
                float v = s;
                if (c > 0)
                    v = r.stereo ? (r.sample ? r.sample(signal, static_cast<int>(c), done + i) : 0.8f * s) : 0.0f;
                b.in[c][static_cast<size_t>(i)] = v;
                if (!std::isfinite(v))
                    figures.nonFiniteInputs.fetch_add(1, std::memory_order_relaxed);
            }
        }
        b.clearOutputs(n);
        if (r.beforeBlock)
            r.beforeBlock(plugin, done);
        plugin.process(b.inPtr.data(), b.outPtr.data(), n);
        Scan block;
        const int checked = r.stereo ? plugin.numOutputs() : 1;
        for (int c = 0; c < checked; ++c)
            block.add(b.outPtr[static_cast<size_t>(c)], n);
        scan.merge(block);
        if (r.scanAfter && done >= r.scanFrom)
            r.scanAfter->merge(block);
        if (r.capture)
            r.capture->insert(r.capture->end(), b.outPtr[0], b.outPtr[0] + n);
        done += n;
    }
    publish(scan);
    return scan;
}

// ---------------------------------------------------------------- the test table

enum class Outcome { Pass, Fail, Skip, Note };

struct Row {
    std::string name;
    Outcome outcome;
    std::string detail;
};

struct Result {
    bool ok = true;
    std::string detail;
    bool skipped = false;

    static Result pass(std::string d = "") { return {true, std::move(d), false}; }
    static Result fail(std::string d) { return {false, std::move(d), false}; }
    static Result skip(std::string d) { return {true, std::move(d), true}; }
};

// Level of demand: Universal for what VST 2.4 asks of every plug-in; Extended for what we
// demand of TractMorph-compatible plug-ins only (a note for others); Misuse for calls a
// VST 2.4 host must not make (values outside 0..1, blocks above the announced size, audio
// before activation), which may crash a plug-in within its rights: run only on plug-ins
// that answer our vendor requests, skipped for others.
enum class Demand { Universal, Extended, Misuse };

struct Settings {
    std::string pluginPath;
    int strictness = 5;
    uint32_t seed = 1;
};

class Validator {
public:
    Validator(const Settings& s, EntryProc entry, std::unique_ptr<PluginLibrary> library)
        : settings_(s), entry_(entry), library_(std::move(library)), rng_(s.seed)
    {
    }

    int run();

private:
    using Test = std::function<Result()>;
    void add(const char* name, Demand demand, const Test& test);

    std::unique_ptr<Instance> make();
    std::unique_ptr<Instance> makeReady(double rate, int block, int channels);
    std::vector<double> rates() const;
    std::vector<int> blocks() const;
    // Seconds of audio per grid configuration and per long run.
    double gridSeconds() const { return settings_.strictness >= 10 ? 2.0 : (settings_.strictness >= 5 ? 0.4 : 0.1); }
    double longSeconds() const { return settings_.strictness >= 10 ? 20.0 : (settings_.strictness >= 5 ? 4.0 : 1.0); }
    uint32_t nextSeed() { return rng_(); }

    // Tests.
    Result openColdWarm();
    Result openTwice();
    Result manyInstances();
    Result sideBySide();
    Result pluginInfo();
    Result programs();
    Result parameterTexts();
    Result textRoundTrip(bool commaLocale);
    Result parameterExtremes(bool inRangeOnly);
    Result audioGrid();
    Result determinism();
    Result rateChanges(bool withSuspend);
    Result largerBlocks();
    Result beforeActivation();
    Result nullTime();
    Result tempoEveryBlock();
    Result silenceTail();
    Result hostileInput();
    Result automation32();
    Result automationThread();
    Result editorWhileProcessing();
    Result editorLifecycle();
    Result editorAutomation();
    Result allocations();

    bool supportsNullParentEditor();

    Settings settings_;
    EntryProc entry_;
    std::unique_ptr<PluginLibrary> library_;
    std::mt19937 rng_;
    bool extended_ = false;   // the plug-in answers the TractMorph vendor requests
    std::vector<Row> rows_;
};

std::unique_ptr<Instance> Validator::make()
{
    std::string error;
    auto p = Instance::create(entry_, error);
    if (!p)
        throw std::runtime_error(error);
    return p;
}

std::unique_ptr<Instance> Validator::makeReady(double rate, int block, int channels)
{
    auto p = make();
    p->prepare(rate, block, channels);
    return p;
}

std::vector<double> Validator::rates() const
{
    if (settings_.strictness >= 5)
        return {22050, 44100, 48000, 88200, 96000, 176400, 192000};
    if (settings_.strictness >= 3)
        return {22050, 44100, 96000, 192000};
    return {44100, 96000};
}

std::vector<int> Validator::blocks() const
{
    if (settings_.strictness >= 5)
        return {1, 7, 13, 64, 128, 256, 512, 1024, 4096, 0};   // 0: a random size on every call
    if (settings_.strictness >= 3)
        return {1, 13, 512, 4096, 0};
    return {7, 512, 0};
}

void Validator::add(const char* name, Demand demand, const Test& test)
{
    currentTest = name;
    if (demand == Demand::Misuse && !extended_) {
        std::printf("%-4s  %-28s %s\n", "SKIP", name, "a VST 2.4 host never does this; run for TractMorph-compatible plug-ins");
        std::fflush(stdout);
        rows_.push_back({name, Outcome::Skip, ""});
        return;
    }
    const uint64_t nonFiniteBefore = figures.nanOutputs + figures.infOutputs;
    const uint64_t subnormalBefore = figures.subnormalOutputs;
    Result r;
    try {
        r = test();
    } catch (const std::exception& e) {
        r = Result::fail(std::string("error: ") + e.what());
    } catch (...) {
        r = Result::fail("an exception reached the host");
    }
    // Whatever a test checks itself, every output sample it saw is held to the same rule:
    // never NaN or infinite, and (beyond VST 2.4) never subnormal.
    const uint64_t nonFinite = figures.nanOutputs + figures.infOutputs - nonFiniteBefore;
    const uint64_t subnormal = figures.subnormalOutputs - subnormalBefore;
    if (r.ok && nonFinite > 0)
        r = Result::fail(std::to_string(nonFinite) + " NaN or infinite output samples");
    else if (r.ok && subnormal > 0) {
        r = Result::fail(std::to_string(subnormal) + " subnormal output samples");
        demand = Demand::Extended;
    }
    Outcome o = r.skipped ? Outcome::Skip : (r.ok ? Outcome::Pass : Outcome::Fail);
    if (o == Outcome::Fail && demand != Demand::Universal && !extended_) {
        o = Outcome::Note;
        r.detail += " (beyond what VST 2.4 requires: a note, not a failure)";
    }
    static const char* const labels[] = {"PASS", "FAIL", "SKIP", "NOTE"};
    std::printf("%-4s  %-28s %s\n", labels[static_cast<int>(o)], name, r.detail.c_str());
    std::fflush(stdout);
    rows_.push_back({name, o, r.detail});
}

// ---- lifecycle

Result Validator::openColdWarm()
{
    using Clock = std::chrono::steady_clock;
    auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
    // A fresh instance made ready and run for 50 ms of audio; true if its output stayed finite.
    auto runsClean = [this] {
        auto p = makeReady(kReferenceRate, kReferenceBlock, 2);
        AudioRun r;
        r.seconds = 0.05;
        return runAudio(*p, kReferenceRate, r, nextSeed()).finite();
    };
    // Cold: the first instance after the library was loaded.
    auto t0 = Clock::now();
    if (!runsClean())
        return Result::fail("cold instance: non-finite output");
    auto t1 = Clock::now();
    // Warm: again, with the library still loaded.
    if (!runsClean())
        return Result::fail("warm instance: non-finite output");
    auto t2 = Clock::now();
    // Reloaded: the library unloaded and loaded again (a host rescanning its plug-ins).
    library_.reset();
    std::string error;
    library_ = PluginLibrary::open(settings_.pluginPath, error);
    if (!library_)
        return Result::fail("reload failed: " + error);
    entry_ = reinterpret_cast<EntryProc>(library_->vstEntry());
    if (!entry_)
        return Result::fail("reloaded library has no entry point");
    if (!runsClean())
        return Result::fail("instance after reload: non-finite output");
    char d[128];
    std::snprintf(d, sizeof d, "cold %.1f ms, warm %.1f ms, after reload %.1f ms", ms(t1 - t0), ms(t2 - t1),
                  ms(Clock::now() - t2));
    return Result::pass(d);
}

Result Validator::openTwice()
{
    auto p = make();
    p->call(effOpen);   // the second effOpen
    p->prepare(kReferenceRate, kReferenceBlock, 2);
    AudioRun r;
    r.seconds = 0.1;
    const Scan s = runAudio(*p, kReferenceRate, r, nextSeed());
    if (!s.finite())
        return Result::fail("output after a second effOpen: " + s.text());
    return Result::pass("processes normally after effOpen twice");
}

Result Validator::manyInstances()
{
    const int count = settings_.strictness >= 10 ? 300 : (settings_.strictness >= 5 ? 100 : 20);
    for (int i = 0; i < count; ++i) {
        auto p = make();
        if (i % 10 == 0) {   // every tenth also runs, so that construction is not all we see
            p->prepare(kReferenceRate, 64, 2);
            AudioRun r;
            r.seconds = 0.01;
            r.maxBlock = 64;
            if (!runAudio(*p, kReferenceRate, r, nextSeed()).finite())
                return Result::fail("instance " + std::to_string(i) + ": non-finite output");
        }
    }
    return Result::pass(std::to_string(count) + " instances created and closed");
}

Result Validator::sideBySide()
{
    // Four live instances at different settings processed in turn; a fifth, alone, must
    // match the first: instances share no state.
    constexpr int kLive = 4;
    std::vector<std::unique_ptr<Instance>> live;
    std::vector<std::unique_ptr<Buffers>> buffers;
    const int block = 256;
    for (int i = 0; i < kLive; ++i) {
        live.push_back(makeReady(kReferenceRate, block, 2));
        buffers.push_back(std::make_unique<Buffers>(*live.back(), block, false));
        for (int k = 0; k < live.back()->numParams() && i > 0; ++k)
            live.back()->setParameter(k, static_cast<float>((k * 7 + i * 3) % 10) / 9.0f);
    }
    auto reference = makeReady(kReferenceRate, block, 2);
    Buffers refBuffers(*reference, block, false);
    std::vector<TestSignal> signals;
    for (int i = 0; i < kLive + 1; ++i)
        signals.emplace_back(kReferenceRate, i == kLive ? 1u : 1u + static_cast<uint32_t>(i));
    long differing = 0;
    Scan scan;
    const int calls = static_cast<int>(0.5 * kReferenceRate / block);
    for (int call = 0; call < calls; ++call) {
        for (int i = 0; i < kLive; ++i) {
            Buffers& b = *buffers[static_cast<size_t>(i)];
            for (int f = 0; f < block; ++f) {
                const float s = signals[static_cast<size_t>(i)].next();
                for (auto& ch : b.in)
                    ch[static_cast<size_t>(f)] = s;
            }
            live[static_cast<size_t>(i)]->process(b.inPtr.data(), b.outPtr.data(), block);
            for (auto* o : b.outPtr)
                scan.add(o, block);
        }
        for (int f = 0; f < block; ++f) {
            const float s = signals[kLive].next();
            for (auto& ch : refBuffers.in)
                ch[static_cast<size_t>(f)] = s;
        }
        reference->process(refBuffers.inPtr.data(), refBuffers.outPtr.data(), block);
        for (int f = 0; f < block; ++f)
            differing += buffers[0]->outPtr[0][f] != refBuffers.outPtr[0][f];
    }
    publish(scan);
    if (!scan.finite())
        return Result::fail("non-finite output: " + scan.text());
    if (differing > 0)
        return Result::fail(std::to_string(differing) +
                            " samples of the first instance differ from the same instance run alone");
    return Result::pass(std::to_string(kLive + 1) + " live instances; the first matches a lone twin");
}

// ---- descriptor, programs, parameters

bool plainText(const std::string& s)
{
    if (s.size() > kMaxTextLength)
        return false;
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x20 && c != 0x7F; });
}

Result Validator::pluginInfo()
{
    auto p = make();
    const AEffect& e = p->effect();
    std::ostringstream d;
    if (!(e.flags & effFlagsCanReplacing))
        return Result::fail("effFlagsCanReplacing is not set (VST 2.4 requires processReplacing)");
    bool term = true;
    std::string name = p->text(effGetEffectName, 0, &term);
    if (!term || !plainText(name))
        return Result::fail("effGetEffectName: unterminated or not plain text");
    std::string vendor = p->text(effGetVendorString, 0, &term);
    if (!term || !plainText(vendor))
        return Result::fail("effGetVendorString: unterminated or not plain text");
    std::string product = p->text(effGetProductString, 0, &term);
    if (!term || !plainText(product))
        return Result::fail("effGetProductString: unterminated or not plain text");
    const VstIntPtr category = p->call(effGetPlugCategory);
    if (category < 0 || category > 11)
        return Result::fail("effGetPlugCategory answered " + std::to_string(category));
    const VstIntPtr vstVersion = p->call(effGetVstVersion);
    std::vector<char> zero(kPointerBuffer, '\0');
    std::memset(zero.data(), 0, zero.size());
    EditorRenderTarget* probe = reinterpret_cast<EditorRenderTarget*>(zero.data());
    p->call(effVendorSpecific, kTractMorphRenderEditorRequest, 0, probe);   // rgba null: only the size
    extended_ = probe->width > 0 && probe->height > 0;
    d << "\"" << name << "\" by \"" << vendor << "\", " << e.numInputs << " in, " << e.numOutputs << " out, "
      << e.numParams << " parameters, " << e.numPrograms << " programs, VST " << vstVersion
      << (extended_ ? ", answers the TractMorph vendor requests" : "");
    return Result::pass(d.str());
}

Result Validator::programs()
{
    auto p = makeReady(kReferenceRate, kReferenceBlock, 2);
    const int n = p->effect().numPrograms;
    if (n == 0)
        return Result::skip("the plug-in has no programs");
    for (int i = 0; i < n; ++i) {
        bool term = true;
        std::vector<char> buffer(kTextBuffer, '\0');
        p->call(effGetProgramNameIndexed, -1, i, buffer.data());
        buffer.back() = 0;
        if (!plainText(buffer.data()))
            return Result::fail("effGetProgramNameIndexed " + std::to_string(i) + ": not plain text");
        p->call(effSetProgram, 0, i);
        if (p->call(effGetProgram) != i)
            return Result::fail("effSetProgram " + std::to_string(i) + " then effGetProgram answered " +
                                std::to_string(p->call(effGetProgram)));
        const std::string name = p->text(effGetProgramName, 0, &term);
        if (!term || !plainText(name))
            return Result::fail("effGetProgramName of program " + std::to_string(i) + ": not plain text");
        for (int k = 0; k < p->numParams(); ++k) {
            const float v = p->getParameter(k);
            if (!(v >= 0.0f && v <= 1.0f))
                return Result::fail("program " + std::to_string(i) + " parameter " + std::to_string(k) +
                                    " reads " + std::to_string(v));
        }
        AudioRun r;
        r.seconds = 0.02;
        if (!runAudio(*p, kReferenceRate, r, nextSeed()).finite())
            return Result::fail("non-finite output after switching to program " + std::to_string(i));
    }
    // A name set on the current program reads back (within the 24-character limit).
    char name[kTextBuffer] = "Validator 1";
    p->call(effSetProgram, 0, 0);
    p->call(effSetProgramName, 0, 0, name);
    // VST 2.4 lets a plug-in ignore the name; one that takes it must give it back.
    const std::string back = p->text(effGetProgramName, 0);
    const bool renamed = back == name;
    if (!renamed && extended_)
        return Result::fail("effSetProgramName \"Validator 1\" reads back as \"" + back + "\"");
    return Result::pass(std::to_string(n) + " programs switched and read" +
                        (renamed ? ", renamed" : "; effSetProgramName not taken"));
}

Result Validator::parameterTexts()
{
    auto p = makeReady(kReferenceRate, kReferenceBlock, 2);
    for (int k = 0; k < p->numParams(); ++k) {
        for (VstInt32 op : {effGetParamName, effGetParamLabel, effGetParamDisplay}) {
            bool term = true;
            const std::string t = p->text(op, k, &term);
            if (!term || !plainText(t))
                return Result::fail("text request " + std::to_string(op) + " of parameter " + std::to_string(k) +
                                    ": unterminated or not plain text");
        }
        const float v = p->getParameter(k);
        if (!(v >= 0.0f && v <= 1.0f))
            return Result::fail("parameter " + std::to_string(k) + " starts at " + std::to_string(v));
    }
    return Result::pass(std::to_string(p->numParams()) + " names, labels and display texts are plain text");
}

// A display text that is a number, optionally followed by a unit ("1.41", " -12", "3,5 dB");
// not a name that happens to start with a digit ("4/4", "1/8T"). Either decimal mark counts,
// whatever the locale.
bool isNumberText(const std::string& s)
{
    auto digit = [&](size_t i) { return i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])); };
    size_t i = 0;
    while (i < s.size() && s[i] == ' ')
        ++i;
    if (i < s.size() && (s[i] == '-' || s[i] == '+'))
        ++i;
    if (!digit(i))
        return false;
    while (digit(i))
        ++i;
    if (i < s.size() && (s[i] == '.' || s[i] == ',') && digit(i + 1))
        for (++i; digit(i); ++i) {
        }
    while (i < s.size() && s[i] == ' ')
        ++i;
    return i == s.size() || std::isalpha(static_cast<unsigned char>(s[i])) || s[i] == '%';
}

Result Validator::textRoundTrip(bool commaLocale)
{
    std::string previous = std::setlocale(LC_ALL, nullptr);
    std::string locale;
    if (commaLocale) {
#if defined(_WIN32)
        const char* names[] = {"de-DE", "German_Germany.1252", "German"};
#else
        const char* names[] = {"de_DE.UTF-8", "de_DE.utf8"};
#endif
        for (const char* n : names)
            if (std::setlocale(LC_ALL, n)) {
                locale = std::setlocale(LC_ALL, nullptr);
                break;
            }
        if (locale.empty())
            return Result::fail("setlocale could not set de_DE.UTF-8 (generate it with locale-gen)");
    }
    struct Restore {
        std::string name;
        ~Restore() { std::setlocale(LC_ALL, name.c_str()); }
    } restore{previous};

    auto p = makeReady(kReferenceRate, kReferenceBlock, 2);
    int tried = 0, numeric = 0;
    std::string failure;
    for (int k = 0; k < p->numParams() && failure.empty(); ++k) {
        for (float v : {0.0f, 0.13f, 0.37f, 0.5f, 0.71f, 0.94f, 1.0f}) {
            p->setParameter(k, v);
            const std::string shown = p->text(effGetParamDisplay, k);
            p->setParameter(k, v < 0.5f ? 1.0f : 0.0f);   // move away, then back through the text
            std::vector<char> buffer(kTextBuffer, '\0');
            std::memcpy(buffer.data(), shown.data(), shown.size());
            const VstIntPtr taken = p->call(effString2Parameter, k, 0, buffer.data());
            ++tried;
            if (taken == 0)
                continue;   // the plug-in takes no text for this parameter
            if (!isNumberText(shown))
                continue;   // a name ("alto", "On"): a plug-in need not parse its own names
            ++numeric;
            const std::string back = p->text(effGetParamDisplay, k);
            if (back != shown) {
                failure = "parameter " + std::to_string(k) + ": \"" + shown + "\" reads back as \"" + back + "\"";
                break;
            }
        }
    }
    const std::string now = std::setlocale(LC_ALL, nullptr);
    const std::string expected = commaLocale ? locale : previous;
    if (now != expected)
        return Result::fail("the plug-in changed the locale to " + now);
    if (!failure.empty())
        return Result::fail(failure);
    if (numeric == 0)
        return Result::skip("no numeric display text taken back by effString2Parameter");
    return Result::pass(std::to_string(numeric) + " numeric texts round-trip" +
                        (commaLocale ? " under " + locale : std::string()) + "; locale untouched");
}

Result Validator::parameterExtremes(bool inRangeOnly)
{
    auto p = makeReady(kReferenceRate, kReferenceBlock, 2);
    const float inRange[] = {0.0f, 1.0f, std::nextafter(0.0f, 1.0f), std::nextafter(1.0f, 0.0f), 1e-7f, 0.5f};
    const float outside[] = {-0.5f, 1.5f, -1e30f, 1e30f, std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()};
    Scan scan;
    for (int k = 0; k < p->numParams(); ++k) {
        auto check = [&](float v, bool mustBeInRange) -> std::string {
            p->setParameter(k, v);
            const float back = p->getParameter(k);
            bool term = true;
            const std::string shown = p->text(effGetParamDisplay, k, &term);
            if (!term || !plainText(shown))
                return "display text after " + std::to_string(v) + " is not plain text";
            if (mustBeInRange && !(back >= 0.0f && back <= 1.0f))
                return "set " + std::to_string(v) + ", reads " + std::to_string(back);
            AudioRun r;
            r.seconds = 0.02;
            scan.merge(runAudio(*p, kReferenceRate, r, nextSeed()));
            return "";
        };
        for (float v : inRange)
            if (auto e = check(v, true); !e.empty())
                return Result::fail("parameter " + std::to_string(k) + ": " + e);
        if (!inRangeOnly)
            for (float v : outside)
                if (auto e = check(v, false); !e.empty())
                    return Result::fail("parameter " + std::to_string(k) + ": " + e);
        p->setParameter(k, 0.5f);
    }
    if (!scan.finite())
        return Result::fail("non-finite output: " + scan.text());
    if (!inRangeOnly) {
        // Values outside 0..1 must not stick: back in range, getParameter is in range.
        for (int k = 0; k < p->numParams(); ++k) {
            p->setParameter(k, std::numeric_limits<float>::quiet_NaN());
            p->setParameter(k, 0.25f);
            const float back = p->getParameter(k);
            if (!(back >= 0.0f && back <= 1.0f))
                return Result::fail("parameter " + std::to_string(k) + " after NaN then 0.25 reads " +
                                    std::to_string(back));
        }
    }
    return Result::pass(inRangeOnly ? "0, 1, just inside and 0.5: values in range, output finite"
                                    : "-0.5, 1.5, +-1e30, +-Inf, NaN: no crash, output finite");
}

// ---- audio

Result Validator::audioGrid()
{
    long configs = 0;
    Scan total;
    std::string failure;
    for (double rate : rates()) {
        for (int block : blocks()) {
            for (int variant = 0; variant < 4 && failure.empty(); ++variant) {
                const bool stereo = variant & 1, inPlace = variant & 2;
                const int announced = block > 0 ? block : 4096;
                auto p = makeReady(rate, announced, stereo ? 2 : 1);
                AudioRun r;
                r.seconds = gridSeconds();
                r.maxBlock = announced;
                r.stereo = stereo;
                r.inPlace = inPlace;
                if (block == 0)
                    r.blockSize = [](std::mt19937& g) { return std::uniform_int_distribution<int>(1, 4096)(g); };
                const Scan s = runAudio(*p, rate, r, nextSeed());
                total.merge(s);
                ++configs;
                const bool bad = !s.finite() || (extended_ && s.subnormal > 0);
                if (bad) {
                    char d[200];
                    std::snprintf(d, sizeof d, "%.0f Hz, block %s, %s, %s: %s", rate,
                                  block ? std::to_string(block).c_str() : "random", stereo ? "stereo" : "mono",
                                  inPlace ? "in place" : "separate", s.text().c_str());
                    failure = d;
                }
            }
        }
    }
    if (!failure.empty())
        return Result::fail(failure);
    std::ostringstream d;
    d << configs << " configurations (" << rates().size() << " rates x " << blocks().size()
      << " block modes x mono/stereo x in place/separate): " << total.text();
    if (total.subnormal > 0)
        return Result::fail(d.str());
    return Result::pass(d.str());
}

Result Validator::determinism()
{
    long compared = 0;
    for (double rate : rates()) {
        for (int block : {1, 13, 4096}) {
            std::vector<float> a, b;
            const uint32_t seed = nextSeed();
            for (auto* out : {&a, &b}) {
                auto p = makeReady(rate, block, 2);
                AudioRun r;
                r.seconds = gridSeconds();
                r.maxBlock = block;
                r.capture = out;
                runAudio(*p, rate, r, seed);
            }
            compared += static_cast<long>(a.size());
            if (a != b) {
                size_t i = 0;
                while (i < a.size() && a[i] == b[i])
                    ++i;
                return Result::fail("two fresh instances at " + std::to_string(static_cast<int>(rate)) +
                                    " Hz, block " + std::to_string(block) + " differ from frame " + std::to_string(i));
            }
        }
    }
    return Result::pass(std::to_string(compared) + " output samples identical between fresh twins");
}

Result Validator::rateChanges(bool withSuspend)
{
    auto p = makeReady(kReferenceRate, kReferenceBlock, 2);
    std::mt19937 g(nextSeed());
    const auto allRates = std::vector<double>{22050, 44100, 48000, 88200, 96000, 176400, 192000};
    const int changes = settings_.strictness >= 5 ? 24 : 8;
    Scan scan;
    int block = kReferenceBlock;
    double rate = kReferenceRate;
    for (int i = 0; i < changes; ++i) {
        rate = allRates[g() % allRates.size()];
        block = std::uniform_int_distribution<int>(16, 4096)(g);
        if (withSuspend)
            p->suspend();
        p->call(effSetSampleRate, 0, 0, nullptr, static_cast<float>(rate));
        p->call(effSetBlockSize, 0, block);
        if (withSuspend)
            p->resume();
        AudioRun r;
        r.seconds = 0.05;
        r.maxBlock = block;
        scan.merge(runAudio(*p, rate, r, nextSeed()));
    }
    if (!scan.finite() || (extended_ && scan.subnormal))
        return Result::fail(std::to_string(changes) + " changes: " + scan.text());
    return Result::pass(std::to_string(changes) + " rate and block-size changes " +
                        (withSuspend ? "between suspend and resume" : "while running") + ": " + scan.text());
}

Result Validator::largerBlocks()
{
    auto p = makeReady(kReferenceRate, 64, 2);
    AudioRun r;
    r.seconds = 0.25;
    r.maxBlock = 64;
    r.blockSize = [](std::mt19937& g) { return std::uniform_int_distribution<int>(65, 128)(g); };
    const Scan s = runAudio(*p, kReferenceRate, r, nextSeed());
    if (!s.finite())
        return Result::fail("announced 64, gave 65..128: " + s.text());
    return Result::pass("announced 64 frames, processed 65..128 per call: " + s.text());
}

Result Validator::beforeActivation()
{
    // processReplacing and parameter requests on an instance that was never given a rate,
    // a block size or resume.
    auto p = make();
    AudioRun r;
    r.seconds = 0.05;
    r.maxBlock = 256;
    Scan s = runAudio(*p, kReferenceRate, r, nextSeed());
    for (int k = 0; k < p->numParams(); ++k)
        p->text(effGetParamDisplay, k);
    // Then the normal order, on the same instance.
    p->prepare(kReferenceRate, kReferenceBlock, 2);
    s.merge(runAudio(*p, kReferenceRate, AudioRun{}, nextSeed()));
    if (!s.finite())
        return Result::fail(s.text());
    return Result::pass("process before any activation, then normally: " + s.text());
}

Result Validator::nullTime()
{
    auto p = make();
    p->timeMode = TimeMode::Null;
    p->prepare(kReferenceRate, kReferenceBlock, 2);
    for (int k = 0; k < p->numParams(); ++k)
        p->setParameter(k, static_cast<float>(k % 3) / 2.0f);   // any tempo-synced mode gets exercised
    AudioRun r;
    r.seconds = 0.5;
    const Scan s = runAudio(*p, kReferenceRate, r, nextSeed());
    if (!s.finite())
        return Result::fail(s.text());
    return Result::pass("audioMasterGetTime answers null: " + s.text());
}

Result Validator::tempoEveryBlock()
{
    auto p = make();
    p->timeMode = TimeMode::ChangingEveryBlock;
    p->prepare(kReferenceRate, 128, 2);
    for (int k = 0; k < p->numParams(); ++k)
        p->setParameter(k, static_cast<float>((k + 1) % 3) / 2.0f);
    AudioRun r;
    r.seconds = longSeconds() / 2;
    r.maxBlock = 128;
    const Scan s = runAudio(*p, kReferenceRate, r, nextSeed());
    if (!s.finite() || (extended_ && s.subnormal))
        return Result::fail(s.text());
    return Result::pass("a new tempo (40..240 BPM) on every block: " + s.text());
}

Result Validator::silenceTail()
{
    auto p = makeReady(kReferenceRate, kReferenceBlock, 2);
    AudioRun noise;
    noise.seconds = 1.0;
    noise.sample = [](TestSignal& s, int, long) { return s.noise(); };
    runAudio(*p, kReferenceRate, noise, nextSeed());
    AudioRun silence;
    silence.seconds = 10.0;
    silence.sample = [](TestSignal&, int, long) { return 0.0f; };
    const Scan s = runAudio(*p, kReferenceRate, silence, nextSeed());
    if (!s.finite() || s.subnormal > 0)
        return Result::fail("10 s of silence after noise: " + s.text());
    return Result::pass("1 s noise, 10 s silence: " + s.text());
}

Result Validator::hostileInput()
{
    // Per kind of bad sample: 0.5 s of the voice, 0.1 s of bad input mixed in, 1.5 s of the
    // voice. From 1 s after the burst the output must be finite and as loud as a twin's that
    // never saw the burst, within 20 dB (a plug-in that recovers by resetting its state may
    // sound different for a moment, but not silent or exploding).
    struct Kind {
        const char* name;
        float value;
    };
    const Kind kinds[] = {{"NaN", std::numeric_limits<float>::quiet_NaN()},
                          {"+Inf", std::numeric_limits<float>::infinity()},
                          {"-Inf", -std::numeric_limits<float>::infinity()},
                          {"1e30", kHugeSample},
                          {"-1e30", -kHugeSample},
                          {"FLT_MAX", std::numeric_limits<float>::max()}};
    const double rate = kReferenceRate;
    const long burstStart = static_cast<long>(0.5 * rate), burstEnd = static_cast<long>(0.6 * rate);
    const long judgeFrom = burstEnd + static_cast<long>(1.0 * rate);
    std::ostringstream d;
    for (const Kind& k : kinds) {
        Scan after, reference;
        const uint32_t seed = nextSeed();
        for (bool hostile : {true, false}) {
            auto p = makeReady(rate, kReferenceBlock, 2);
            AudioRun r;
            r.seconds = 2.1;
            r.scanAfter = hostile ? &after : &reference;
            r.scanFrom = judgeFrom;
            const float bad = k.value;
            r.sample = [=](TestSignal& s, int channel, long frame) {
                const float v = s.next();
                if (!hostile || frame < burstStart || frame >= burstEnd)
                    return channel == 0 ? v : 0.8f * v;
                return (frame % 3 == 0) ? bad : v;   // every third sample in the burst
            };
            const Scan whole = runAudio(*p, rate, r, seed);
            if (hostile && !whole.finite())
                return Result::fail(std::string(k.name) + " input: output " + whole.text());
        }
        const double ratio = reference.rms() > 0 ? after.rms() / reference.rms() : 1.0;
        if (!after.finite() || (reference.rms() > 1e-6 && (ratio < 0.1 || ratio > 10.0)))
            return Result::fail(std::string(k.name) + " input: 1 s later the output is at " +
                                std::to_string(20.0 * std::log10(std::max(ratio, 1e-12))) +
                                " dB of a clean twin's");
    }
    return Result::pass("NaN, +-Inf, +-1e30, FLT_MAX bursts: output finite, level back within 1 s");
}

Result Validator::automation32()
{
    auto p = makeReady(kReferenceRate, kReferenceBlock, 2);
    if (p->numParams() == 0)
        return Result::skip("no parameters");
    std::mt19937 g(nextSeed());
    AudioRun r;
    r.seconds = longSeconds();
    r.maxBlock = 32;
    long changes = 0;
    r.beforeBlock = [&](Instance& plugin, long) {
        const int k = static_cast<int>(g() % static_cast<unsigned>(plugin.numParams()));
        plugin.setParameter(k, std::uniform_real_distribution<float>(0.0f, 1.0f)(g));
        ++changes;
    };
    const Scan s = runAudio(*p, kReferenceRate, r, nextSeed());
    if (!s.finite() || (extended_ && s.subnormal))
        return Result::fail(s.text());
    return Result::pass(std::to_string(changes) + " random changes, one per 32 frames: " + s.text());
}

// Runs `work` on a second thread while `audio` runs on this one.
template <typename Work>
void alongside(std::atomic<bool>& stop, Work work, const std::function<void()>& audio)
{
    std::thread other([&]() { work(); });
    figures.threads.fetch_add(1);
    try {
        audio();
    } catch (...) {
        stop = true;
        other.join();
        throw;
    }
    stop = true;
    other.join();
}

Result Validator::automationThread()
{
    auto p = makeReady(kReferenceRate, kReferenceBlock, 2);
    if (p->numParams() == 0)
        return Result::skip("no parameters");
    std::atomic<bool> stop{false};
    std::atomic<long> changes{0};
    const uint32_t seed = nextSeed();
    Scan s;
    // The audio runs on a thread of its own as well, so three threads meet the plug-in:
    // this one (display texts), the automation thread and the audio thread.
    std::thread texts([&]() {
        while (!stop)
            for (int k = 0; k < p->numParams() && !stop; ++k)
                p->text(effGetParamDisplay, k);
    });
    figures.threads.fetch_add(1);
    alongside(
        stop,
        [&]() {
            std::mt19937 g(seed);
            while (!stop) {
                const int k = static_cast<int>(g() % static_cast<unsigned>(p->numParams()));
                p->setParameter(k, std::uniform_real_distribution<float>(0.0f, 1.0f)(g));
                ++changes;
            }
        },
        [&]() {
            AudioRun r;
            r.seconds = longSeconds();
            r.maxBlock = 64;
            s = runAudio(*p, kReferenceRate, r, seed);
        });
    texts.join();
    if (!s.finite() || (extended_ && s.subnormal))
        return Result::fail(s.text());
    return Result::pass(std::to_string(changes.load()) +
                        " changes from an automation thread and display texts from a third: " + s.text());
}

bool Validator::supportsNullParentEditor()
{
    // Only plug-ins that render offscreen through our vendor request promise to survive
    // effEditOpen with a null parent; any other may need a real window.
    return extended_;
}

Result Validator::editorWhileProcessing()
{
    if (!(make()->effect().flags & effFlagsHasEditor))
        return Result::skip("the plug-in has no editor");
    if (!supportsNullParentEditor())
        return Result::skip("effEditOpen needs a real parent window for this plug-in");
    auto p = makeReady(kReferenceRate, kReferenceBlock, 2);
    std::atomic<bool> stop{false};
    int renders = 0;
    Scan s;
    std::vector<uint8_t> pixels;
    std::thread audio([&]() {
        AudioRun r;
        r.seconds = longSeconds();
        r.maxBlock = 128;
        s = runAudio(*p, kReferenceRate, r, nextSeed());
        stop = true;
    });
    figures.threads.fetch_add(1);
    while (!stop) {
        ERect* rect = nullptr;
        p->call(effEditGetRect, 0, 0, &rect);
        p->call(effEditOpen, 0, 0, nullptr);
        for (int i = 0; i < 20 && !stop; ++i) {
            p->call(effEditIdle);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        EditorRenderTarget target{0, 0, 0, nullptr};
        p->call(effVendorSpecific, kTractMorphRenderEditorRequest, 0, &target);
        pixels.assign(static_cast<size_t>(target.width) * target.height * 4, 0);
        target.stride = target.width * 4;
        target.rgba = pixels.data();
        renders += p->call(effVendorSpecific, kTractMorphRenderEditorRequest, 0, &target) == 1;
        p->call(effEditClose);
    }
    audio.join();
    if (!s.finite() || s.subnormal)
        return Result::fail(s.text());
    if (renders == 0)
        return Result::fail("the offscreen render request never answered 1");
    return Result::pass("editor opened, idled and rendered " + std::to_string(renders) +
                        " times (null parent) while processing");
}

Result Validator::editorLifecycle()
{
    if (!(make()->effect().flags & effFlagsHasEditor))
        return Result::skip("the plug-in has no editor");
    if (!supportsNullParentEditor())
        return Result::skip("effEditOpen needs a real parent window for this plug-in");
    auto p = makeReady(kReferenceRate, kReferenceBlock, 2);
    p->call(effEditIdle);   // idle without open
    ERect* rect = nullptr;
    p->call(effEditGetRect, 0, 0, &rect);   // before open
    for (int i = 0; i < 50; ++i) {
        p->call(effEditOpen, 0, 0, nullptr);
        p->call(effEditIdle);
        p->call(effEditClose);
    }
    p->call(effEditOpen, 0, 0, nullptr);
    p->call(effEditOpen, 0, 0, nullptr);   // twice without close
    p->call(effEditIdle);
    p->call(effEditClose);
    p->call(effEditClose);   // and a close too many
    p->call(effEditIdle);
    rect = nullptr;
    if (!p->call(effEditGetRect, 0, 0, &rect) || rect == nullptr || rect->right - rect->left <= 0 ||
        rect->bottom - rect->top <= 0)
        return Result::fail("effEditGetRect gives no size after the cycles");
    AudioRun r;
    const Scan s = runAudio(*p, kReferenceRate, r, nextSeed());
    if (!s.finite())
        return Result::fail(s.text());
    return Result::pass("idle without open, 50 open/close cycles, open twice, close twice; " +
                        std::to_string(rect->right - rect->left) + "x" + std::to_string(rect->bottom - rect->top));
}

Result Validator::editorAutomation()
{
    if (!(make()->effect().flags & effFlagsHasEditor))
        return Result::skip("the plug-in has no editor");
    if (!supportsNullParentEditor())
        return Result::skip("effEditOpen needs a real parent window for this plug-in");
    auto p = makeReady(kReferenceRate, kReferenceBlock, 2);
    p->call(effEditOpen, 0, 0, nullptr);
    std::atomic<bool> stop{false};
    std::atomic<long> changes{0};
    const uint32_t seed = nextSeed();
    Scan s;
    alongside(
        stop,
        [&]() {   // the automation thread
            std::mt19937 g(seed);
            while (!stop) {
                const int k = static_cast<int>(g() % static_cast<unsigned>(std::max(p->numParams(), 1)));
                if (p->numParams() > 0)
                    p->setParameter(k, std::uniform_real_distribution<float>(0.0f, 1.0f)(g));
                ++changes;
                std::this_thread::yield();
            }
        },
        [&]() {   // this thread: the audio, with editor idle calls between blocks
            AudioRun r;
            r.seconds = longSeconds() / 2;
            r.maxBlock = 256;
            r.beforeBlock = [](Instance& plugin, long) { plugin.call(effEditIdle); };
            s = runAudio(*p, kReferenceRate, r, seed);
        });
    p->call(effEditClose);
    if (!s.finite() || s.subnormal)
        return Result::fail(s.text());
    return Result::pass(std::to_string(changes.load()) + " changes with the editor open and idling: " + s.text());
}

Result Validator::allocations()
{
    if (!allocationCountingAvailable())
        return Result::skip("allocation counting needs the Linux build without sanitizers");
    // The count covers every processReplacing call of the whole run so far, plus a
    // dedicated run here at a decimating rate with parameter changes between blocks.
    auto p = makeReady(96000, 1024, 2);
    std::mt19937 g(nextSeed());
    AudioRun r;
    r.seconds = 1.0;
    r.maxBlock = 1024;
    r.blockSize = [](std::mt19937& gen) { return std::uniform_int_distribution<int>(1, 1024)(gen); };
    r.beforeBlock = [&](Instance& plugin, long) {
        if (plugin.numParams() > 0)
            plugin.setParameter(static_cast<int>(g() % static_cast<unsigned>(plugin.numParams())),
                                std::uniform_real_distribution<float>(0.0f, 1.0f)(g));
    };
    runAudio(*p, 96000, r, nextSeed());
    const uint64_t calls = audioThreadHeapCalls();
    if (calls > 0)
        return Result::fail(std::to_string(calls) + " heap calls inside processReplacing");
    return Result::pass("0 heap calls in " + std::to_string(figures.blocks.load()) + " processReplacing calls");
}

int Validator::run()
{
    installCrashReport();
    std::printf("validating %s (strictness %d, seed %u)\n", settings_.pluginPath.c_str(), settings_.strictness,
                settings_.seed);
    const auto start = std::chrono::steady_clock::now();
    using D = Demand;
    add("plug-in info", D::Universal, [&] { return pluginInfo(); });
    add("open cold, warm, reloaded", D::Universal, [&] { return openColdWarm(); });
    add("effOpen twice", D::Extended, [&] { return openTwice(); });
    add("create/destroy instances", D::Universal, [&] { return manyInstances(); });
    add("instances side by side", D::Universal, [&] { return sideBySide(); });
    add("programs", D::Universal, [&] { return programs(); });
    add("parameter texts", D::Universal, [&] { return parameterTexts(); });
    add("text round trip", D::Universal, [&] { return textRoundTrip(false); });
    add("text round trip de_DE", D::Universal, [&] { return textRoundTrip(true); });
    add("parameters 0, 1, inside", D::Universal, [&] { return parameterExtremes(true); });
    add("parameters outside, NaN", D::Misuse, [&] { return parameterExtremes(false); });
    add("audio grid", D::Universal, [&] { return audioGrid(); });
    add("fresh twins identical", D::Extended, [&] { return determinism(); });
    add("rate changes, suspended", D::Universal, [&] { return rateChanges(true); });
    add("rate changes, running", D::Misuse, [&] { return rateChanges(false); });
    add("blocks above announced", D::Misuse, [&] { return largerBlocks(); });
    add("process before activation", D::Misuse, [&] { return beforeActivation(); });
    add("null time information", D::Universal, [&] { return nullTime(); });
    add("tempo change every block", D::Universal, [&] { return tempoEveryBlock(); });
    add("silence after noise", D::Extended, [&] { return silenceTail(); });
    add("non-finite, huge input", D::Extended, [&] { return hostileInput(); });
    add("automation every 32", D::Universal, [&] { return automation32(); });
    add("automation thread", D::Universal, [&] { return automationThread(); });
    add("editor while processing", D::Extended, [&] { return editorWhileProcessing(); });
    add("editor open/close", D::Extended, [&] { return editorLifecycle(); });
    add("editor automation", D::Extended, [&] { return editorAutomation(); });
    add("no heap on audio thread", D::Extended, [&] { return allocations(); });
    currentTest = "summary";

    int passed = 0, failed = 0, skipped = 0, notes = 0;
    for (const Row& r : rows_) {
        passed += r.outcome == Outcome::Pass;
        failed += r.outcome == Outcome::Fail;
        skipped += r.outcome == Outcome::Skip;
        notes += r.outcome == Outcome::Note;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("figures: %d tests passed, %llu blocks processed, %llu parameter changes, %llu threads, "
                "%llu instances, %llu non-finite inputs fed, %llu NaN / %llu Inf / %llu subnormal outputs, "
                "%s allocations on the audio thread, %.1f s\n",
                passed, static_cast<unsigned long long>(figures.blocks.load()),
                static_cast<unsigned long long>(figures.parameterChanges.load()),
                static_cast<unsigned long long>(figures.threads.load()),
                static_cast<unsigned long long>(figures.instances.load()),
                static_cast<unsigned long long>(figures.nonFiniteInputs.load()),
                static_cast<unsigned long long>(figures.nanOutputs.load()),
                static_cast<unsigned long long>(figures.infOutputs.load()),
                static_cast<unsigned long long>(figures.subnormalOutputs.load()),
                allocationCountingAvailable() ? std::to_string(audioThreadHeapCalls()).c_str() : "uncounted",
                seconds);
    std::printf("%d passed, %d failed", passed, failed);
    if (skipped || notes)
        std::printf(" (%d skipped, %d notes)", skipped, notes);
    std::printf("\n");
    std::fflush(stdout);
    return failed == 0 ? 0 : 1;
}

const char* kUsage = "usage: tractmorph-host validate PLUGIN [--strictness 1..10] [--seed N]\n";

bool parseNumber(const std::string& text, long low, long high, long& out)
{
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || v < low || v > high)
        return false;
    out = v;
    return true;
}

}  // namespace

int runValidator(const std::vector<std::string>& args)
{
    Settings s;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        long v = 0;
        if (a == "--help" || a == "-h") {
            std::printf("%s", kUsage);
            return 0;
        }
        if (a == "--strictness" || a == "--seed") {
            if (i + 1 >= args.size() ||
                !parseNumber(args[i + 1], a == "--seed" ? 0 : 1, a == "--seed" ? 0xFFFFFFFFL : 10, v)) {
                std::fprintf(stderr, "tractmorph-host validate: %s needs %s\n%s", a.c_str(),
                             a == "--seed" ? "a number 0..4294967295" : "a number 1..10", kUsage);
                return 2;
            }
            if (a == "--seed")
                s.seed = static_cast<uint32_t>(v);
            else
                s.strictness = static_cast<int>(v);
            ++i;
        } else if (!a.empty() && a[0] == '-') {
            std::fprintf(stderr, "tractmorph-host validate: unknown option %s\n%s", a.c_str(), kUsage);
            return 2;
        } else if (s.pluginPath.empty()) {
            s.pluginPath = a;
        } else {
            std::fprintf(stderr, "tractmorph-host validate: one plug-in only\n%s", kUsage);
            return 2;
        }
    }
    if (s.pluginPath.empty()) {
        std::fprintf(stderr, "%s", kUsage);
        return 2;
    }
    std::string error;
    auto library = PluginLibrary::open(s.pluginPath, error);
    if (!library) {
        std::fprintf(stderr, "tractmorph-host validate: cannot load %s: %s\n", s.pluginPath.c_str(), error.c_str());
        return 1;
    }
    void* symbol = library->vstEntry();
    if (!symbol) {
        std::fprintf(stderr, "tractmorph-host validate: %s exports neither VSTPluginMain nor main\n",
                     s.pluginPath.c_str());
        return 1;
    }
    Validator v(s, reinterpret_cast<EntryProc>(symbol), std::move(library));
    return v.run();
}

}  // namespace tmhost
