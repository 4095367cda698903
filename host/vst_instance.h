#pragma once

// The host side of one VST 2.4 plug-in instance: the host callback the plug-in talks to, the
// lifecycle requests in the order a DAW makes them, parameter access and the descriptor.
// It knows the plug-in only through the binary interface (AEffect, dispatcher, callbacks).
//
// The file host and the validator share it: the validator adds its counters and its heap
// count through an InstanceObserver and asks for a hostile transport (TransportSettings).
//
// Threads: the file host creates, runs and closes an instance on one thread (the worker that
// processes its file), which plays both the plug-in's user-interface and audio thread, one
// after the other. The validator also calls setParameter and the text requests from other
// threads while one thread processes; the instance keeps no state those calls touch.
// Creation and closing are serialised across instances (see create), as some plug-ins keep
// process-wide state in their entry point.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/vst/aeffect.h"

namespace tmhost {

typedef AEffect*(VSTCALLBACK* PluginEntryProc)(audioMasterCallback host);

class PluginLibrary;

// Loads the plug-in binary at `path` and finds its entry point. Null with the text for
// the user in `error` when the file cannot be loaded or exports no entry point.
std::unique_ptr<PluginLibrary> openPlugin(const std::string& path, PluginEntryProc& entry, std::string& error);

// What the host tells the plug-in about the transport.
struct TransportSettings {
    bool hasTempo = false;   // without a tempo, audioMasterGetTime answers null
    double tempo = 0.0;      // beats per minute
    // A hostile host: a new tempo (40..240 BPM) before every block.
    bool newTempoEveryBlock = false;
};

// Hooks for a host that watches the plug-in closely (the validator's counters and its heap
// count). Each is called on the thread that makes the call into the plug-in, so an observer
// shared by instances on several threads must be thread-safe.
class InstanceObserver {
public:
    virtual ~InstanceObserver() = default;
    virtual void created() {}                       // after effOpen
    virtual void audioCallback(bool /*inside*/) {}  // just before and just after every process call
    virtual void processed(int /*frames*/) {}       // after every process call
    virtual void parameterSet() {}                  // after every setParameter
    // An exception came out of the plug-in and was caught here: `call` names the entry
    // ("entry point", "dispatcher", "processReplacing", ...), `opcode` the request or -1.
    virtual void exceptionCaught(const char* /*call*/, VstInt32 /*opcode*/) {}
};

struct RgbaImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;   // width * height * 4 bytes, rows top to bottom
};

class VstInstance {
public:
    // Calls the entry point with our host callback. Null with an error text when the entry
    // point throws or answers no descriptor, a descriptor without the VST magic, no
    // dispatcher, or implausible channel or parameter counts. Then effOpen. `observer`, when
    // given, must outlive the instance.
    static std::unique_ptr<VstInstance> create(PluginEntryProc entry, const TransportSettings& transport,
                                               std::string& error, InstanceObserver* observer = nullptr);
    ~VstInstance();   // effMainsChanged 0 if running, then effClose

    VstInstance(const VstInstance&) = delete;
    VstInstance& operator=(const VstInstance&) = delete;

    // effSetSampleRate and effSetBlockSize; the channel counts are what audioMasterPinConnected
    // reports as connected. Fails when the plug-in has no audio outputs or no process callback.
    bool prepare(double sampleRate, int maxBlockSize, int usedInputs, int usedOutputs, std::string& error);
    // The channel layout as a DAW announces it: effSetSpeakerArrangement mono (1) or stereo
    // (2), and effConnectInput/effConnectOutput for every pin, the first `channels` connected.
    // Between prepare and resume.
    void announceChannels(int channels);
    void resume();    // effMainsChanged 1, effStartProcess
    void suspend();   // effStopProcess, effMainsChanged 0
    bool running() const { return isRunning; }

    // One block of at most maxBlockSize frames; numInputs()/numOutputs() channel pointers.
    // Outputs are cleared first, so an accumulating-only plug-in works too, except an output
    // that is also an input (in-place processing). The transport position advances by `frames`.
    void process(float** inputs, float** outputs, int frames);

    int numInputs() const { return inputCount; }
    int numOutputs() const { return outputCount; }
    int numParams() const { return paramCount; }
    double sampleRate() const { return hostRate; }
    const AEffect& descriptor() const { return *effect; }

    // audioMasterIOChanged calls so far, and how many of them came from inside a process call
    // (where a host cannot act on them). The host re-reads initialDelay after each.
    int ioChanges() const { return ioChangeCount.load(); }
    // The parameter the plug-in last said it changes (audioMasterBeginEdit or
    // audioMasterAutomate: the editor's gestures), -1 before any. Any thread.
    int lastEditedParameter() const { return lastEdited.load(std::memory_order_relaxed); }
    int ioChangesWhileProcessing() const { return ioChangesInProcess.load(); }

    std::string parameterName(int index) const;
    std::string parameterDisplay(int index) const;
    std::string parameterLabel(int index) const;
    float getParameter(int index) const;
    void setParameter(int index, float value);
    bool string2parameter(int index, const std::string& text);
    // The text the plug-in's editor shows for normalised `value` where it differs from
    // the display text (our vendor request: "baritone/bass" for "bass"); empty otherwise,
    // and from every third-party plug-in.
    std::string editorText(int index, float value) const;

    // The plug-in's own delay of the output behind the input, in host samples: the
    // descriptor's initialDelay as it stands now (read it after resume and after the plug-in
    // called audioMasterIOChanged), else the answer to our vendor request. Implausible values
    // (negative, above ten seconds) are ignored, with a note in `warning`.
    int latencySamples(std::string& warning);

    // Host samples of output the plug-in says follow the end of its input (effGetTailSize,
    // beyond the delay), at most maxSeconds; 0 for no tail or none given (the interface's
    // 0 "not given" and 1 "none").
    int tailSamples(double maxSeconds);

    // The host rates the plug-in processes, in Hz, when it says (our vendor request);
    // false for a plug-in that does not (every third-party one: trusted with any rate).
    bool hostRateRange(double& lowest, double& highest);

    // --info and --list texts.
    std::string describe(const std::string& pluginPath);
    std::string listParameters() const;

    // Renders the editor through our vendor request; false with an error when the plug-in
    // cannot (any third-party plug-in).
    bool renderEditor(RgbaImage& image, std::string& error);
    // Asks the editor to draw at a display scale (our vendor request); false when the
    // plug-in does not answer it.
    bool setEditorScale(double scale);
    // Called when the plug-in asks for another editor window size (audioMasterSizeWindow:
    // width, height in pixels); answers the request. None set: the request is refused.
    void setSizeWindowHandler(std::function<bool(int width, int height)> handler) { sizeWindow = std::move(handler); }

    VstIntPtr dispatch(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr,
                       float opt = 0.0f) const;
    // A text request with a zero-filled buffer far larger than the 8 to 64 characters the
    // interface promises, so that a plug-in writing long texts cannot overrun it. When
    // `terminated` is given, it tells whether the plug-in left a terminator in the buffer.
    std::string dispatchText(VstInt32 opcode, VstInt32 index = 0, bool* terminated = nullptr) const;

private:
    std::function<bool(int, int)> sizeWindow;
    VstInstance(const TransportSettings& transport, InstanceObserver* observer);
    static VstIntPtr VSTCALLBACK hostCallback(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value,
                                              void* ptr, float opt);
    VstIntPtr answer(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt);
    bool readCounts(std::string& error);
    VstTimeInfo* timeInfo();

    void caught(const char* call, VstInt32 opcode) const;

    AEffect* effect = nullptr;
    TransportSettings transport;
    InstanceObserver* observer = nullptr;
    VstTimeInfo time{};
    double samplePosition = 0.0;   // host samples processed since resume
    double hostRate = 44100.0;
    int blockSize = 512;
    int usedInputs = 0;
    int usedOutputs = 0;
    int inputCount = 0;
    int outputCount = 0;
    int paramCount = 0;
    bool isRunning = false;
    bool transportStarted = false;
    std::atomic<int> ioChangeCount{0};
    std::atomic<int> lastEdited{-1};
    std::atomic<int> ioChangesInProcess{0};
};

// Plain text suitable for a terminal: control characters replaced, surrounding blanks removed.
std::string cleanText(const std::string& raw);

}  // namespace tmhost
