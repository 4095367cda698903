#pragma once

// The host side of one VST 2.4 plug-in instance: the host callback the plug-in talks to, the
// lifecycle requests in the order a DAW makes them, parameter access and the descriptor.
// It knows the plug-in only through the binary interface (AEffect, dispatcher, callbacks).
//
// Threads: an instance is created, run and closed by one thread of the host (the worker
// that processes its file), which plays both the plug-in's user-interface and audio thread,
// one after the other. Creation and closing are serialised across instances (see create),
// as some plug-ins keep process-wide state in their entry point.

#include <cstdint>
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
};

struct RgbaImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;   // width * height * 4 bytes, rows top to bottom
};

class VstInstance {
public:
    // Calls the entry point with our host callback. Null with an error text when the plug-in
    // answers no descriptor, a descriptor without the VST magic, no dispatcher, or
    // implausible channel or parameter counts. Then effOpen.
    static std::unique_ptr<VstInstance> create(PluginEntryProc entry, const TransportSettings& transport,
                                               std::string& error);
    ~VstInstance();   // effMainsChanged 0 if running, then effClose

    VstInstance(const VstInstance&) = delete;
    VstInstance& operator=(const VstInstance&) = delete;

    // effSetSampleRate and effSetBlockSize; the channel counts are what audioMasterPinConnected
    // reports as connected. Fails when the plug-in has no audio outputs or no process callback.
    bool prepare(double sampleRate, int maxBlockSize, int usedInputs, int usedOutputs, std::string& error);
    void resume();    // effMainsChanged 1, effStartProcess
    void suspend();   // effStopProcess, effMainsChanged 0

    // One block of at most maxBlockSize frames; numInputs()/numOutputs() channel pointers.
    // Outputs are cleared first, so an accumulating-only plug-in works too. The transport
    // position advances by `frames`.
    void process(float** inputs, float** outputs, int frames);

    int numInputs() const { return numInputs_; }
    int numOutputs() const { return numOutputs_; }
    int numParams() const { return numParams_; }
    double sampleRate() const { return sampleRate_; }

    std::string parameterName(int index) const;
    std::string parameterDisplay(int index) const;
    std::string parameterLabel(int index) const;
    float getParameter(int index) const;
    void setParameter(int index, float value);
    bool string2parameter(int index, const std::string& text);

    // The plug-in's own delay of the output behind the input, in host samples: the answer to
    // our vendor request, else the descriptor's initialDelay. Implausible answers (negative,
    // above ten seconds) are ignored, with a note in `warning`.
    int latencySamples(std::string& warning);

    // --info and --list texts.
    std::string describe(const std::string& pluginPath);
    std::string listParameters() const;

    // Renders the editor through our vendor request; false with an error when the plug-in
    // cannot (any third-party plug-in).
    bool renderEditor(RgbaImage& image, std::string& error);

    VstIntPtr dispatch(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr,
                       float opt = 0.0f) const;
    // A text request with a zero-filled buffer far larger than the 8 to 64 characters the
    // interface promises, so that a plug-in writing long texts cannot overrun it.
    std::string dispatchText(VstInt32 opcode, VstInt32 index = 0) const;

private:
    explicit VstInstance(const TransportSettings& transport);
    static VstIntPtr VSTCALLBACK hostCallback(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value,
                                              void* ptr, float opt);
    VstIntPtr answer(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt);
    bool readCounts(std::string& error);
    VstTimeInfo* timeInfo();

    AEffect* effect_ = nullptr;
    TransportSettings transport_;
    VstTimeInfo time_{};
    double samplePosition_ = 0.0;   // host samples processed since resume
    double sampleRate_ = 44100.0;
    int blockSize_ = 512;
    int usedInputs_ = 0;
    int usedOutputs_ = 0;
    int numInputs_ = 0;
    int numOutputs_ = 0;
    int numParams_ = 0;
    bool running_ = false;
    bool transportStarted_ = false;
};

// Plain text suitable for a terminal: control characters replaced, surrounding blanks removed.
std::string cleanText(const std::string& raw);

}  // namespace tmhost
