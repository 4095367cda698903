#pragma once

// The validator's harness: the figures it counts, the instances it makes (the host's own
// VstInstance, watched through an InstanceObserver), audio runs over them, and the rules that
// turn a check's result into PASS, FAIL, NOTE or SKIP. The checks themselves are the table in
// host/validator_checks.cpp.
//
// Threads: a Session runs on the validator's thread; checks may start an audio or automation
// thread of their own, which use the same instances; the figures are atomic.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "host/test_signals.h"
#include "host/vst_instance.h"

namespace tmhost {

class PluginLibrary;

constexpr double kReferenceRate = 44100.0;   // Hz, for checks that are not about the rate
constexpr int kReferenceBlock = 512;         // frames

// Counted over the whole run and printed in the closing line of figures.
struct Figures {
    std::atomic<uint64_t> blocks{0};
    std::atomic<uint64_t> parameterChanges{0};
    std::atomic<uint64_t> threads{1};   // the validator's own thread
    std::atomic<uint64_t> instances{0};
    std::atomic<uint64_t> nonFiniteInputs{0};
    std::atomic<uint64_t> nanOutputs{0};
    std::atomic<uint64_t> infOutputs{0};
    std::atomic<uint64_t> subnormalOutputs{0};
    std::atomic<uint64_t> exceptions{0};   // caught as they came out of the plug-in

    void publish(const Scan& s);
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

// Feeds `seconds` of audio in blocks; `sample(signal, channel, frame)` gives each input sample
// (default: the voice-like signal, 0.8 of it on the second channel); `blockSize(rng)` each
// call's size (default: maxBlock); `beforeBlock` runs before each call. runAudio returns the
// scan of all outputs; appends input and output channel 0 to `inputCapture` and `capture`
// when given.
struct AudioRun {
    double seconds = 0.25;
    int maxBlock = kReferenceBlock;
    bool stereo = true;
    bool inPlace = false;
    std::function<int(std::mt19937&)> blockSize;
    std::function<float(TestSignal&, int channel, long frame)> sample;
    std::function<void(VstInstance&, long frame)> beforeBlock;
    std::vector<float>* capture = nullptr;
    std::vector<float>* inputCapture = nullptr;
    Scan* scanAfter = nullptr;   // when given, also the scan from frame scanFrom on
    long scanFrom = 0;
};

class Session {
public:
    Session(const Settings& s, PluginEntryProc entry, std::unique_ptr<PluginLibrary> library);
    ~Session();

    // Runs the table of checks and prints the lines and figures; the process exit code.
    int run();

    const Settings& settings() const { return options; }
    Figures& figures() { return figureTable; }
    // The plug-in answers the TractMorph vendor requests (known after the "plug-in info" check).
    bool extended() const { return extendedRun; }
    void setExtended(bool e) { extendedRun = e; }

    // A new instance, opened; `transport` what the host tells it of the tempo (120 BPM unless
    // a check asks otherwise). Throws when the plug-in gives none, or one whose descriptor
    // lacks processReplacing, setParameter or getParameter, or declares no output.
    std::unique_ptr<VstInstance> make(const TransportSettings& transport = defaultTransport());
    // make, then the rate, block size and channel layout, then resume.
    std::unique_ptr<VstInstance> makeReady(double rate, int block, int channels,
                                           const TransportSettings& transport = defaultTransport());
    // Suspends if running, sets the rate, block size and channel layout, resumes.
    void ready(VstInstance& plugin, double rate, int block, int channels);
    // Unloads the plug-in binary and loads it again (a host rescanning its plug-ins); false with
    // the reason in `error`. Every instance must be closed before.
    bool reload(std::string& error);

    Scan runAudio(VstInstance& plugin, double rate, const AudioRun& r, uint32_t seed);

    std::vector<double> rates() const;
    std::vector<int> blocks() const;
    // Seconds of audio per grid configuration and per long run.
    double gridSeconds() const;
    double longSeconds() const;
    uint32_t nextSeed() { return random(); }
    static TransportSettings defaultTransport();

private:
    class Observer;
    using Check = std::function<Result(Session&)>;
    void add(const char* name, Demand demand, const Check& check);

    Settings options;
    PluginEntryProc entry;
    std::unique_ptr<PluginLibrary> library;
    std::unique_ptr<Observer> observer;
    std::mt19937 random;
    bool extendedRun = false;
    Figures figureTable;
    int passCount = 0, failCount = 0, skipCount = 0, noteCount = 0;
};

// One row of the table of checks (host/validator_checks.cpp).
struct CheckRow {
    const char* name;
    Demand demand;
    Result (*run)(Session&);
};
const std::vector<CheckRow>& validatorChecks();

// Plain text within the longest 2.4 string limit: no control characters, at most 63 bytes.
bool plainText(const std::string& s);

}  // namespace tmhost
