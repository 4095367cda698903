#pragma once

#include <cstdint>

#include <lv2/core/lv2.h>
#include <lv2/urid/urid.h>

#include "core/effect_core.h"
#include "platform/lv2/lv2_ports.h"

// The LV2 plug-in on the effect's core: the LV2 host's calls become calls on an
// EffectCore (prepare, reset, process), a control port's value goes to the core as the
// parameter's plain value, and the latency output is the core's delay. Nothing of the
// effect (DSP, parameter mapping, editor) is copied here.
// The ports are those of platform/lv2/lv2_ports.h.
class Lv2EffectInstance {
public:
    static constexpr int32_t numParameters = kNumParameters;
    // Frames per core call when the host names no maximum block length.
    static constexpr int32_t defaultBlockSize = 4096;

    // Control thread. Reads the host's features; prepare decides whether the instance
    // can run.
    Lv2EffectInstance(double rate, const LV2_Feature* const* features);
    Lv2EffectInstance(const Lv2EffectInstance&) = delete;
    Lv2EffectInstance& operator=(const Lv2EffectInstance&) = delete;

    // Control thread: the core at the host's rate and block length; false when the core
    // refuses the rate (the instance is then refused).
    bool prepare();

    // Any thread the host chooses before run (connect may also come between runs on
    // the audio thread).
    void connect(uint32_t port, void* data);
    // Control thread, audio stopped.
    void activate();
    void deactivate();
    // Audio thread: tempo events, changed controls, the audio in blocks of at most the
    // announced size, then the latency output. Every connected output is written. No
    // allocation, lock or wait.
    void run(uint32_t frames);

    int32_t blockSize() const { return maxBlock; }
    // The tempo the last time:Position gave, bpm; 0 before any.
    double tempo() const { return hostTempo; }
    EffectCore& core() { return effect; }

    // The descriptor the module hands out for uri (which must outlive it); its
    // extension_data answers extensionData.
    static LV2_Descriptor makeDescriptor(const char* uri, const void* (*extensionData)(const char* uri));

private:
    void readTime();
    void sendControls();
    void applyChannelLayout();

    EffectCore effect;
    const double rate;
    int32_t maxBlock = defaultBlockSize;
    float* audio[4] = {nullptr, nullptr, nullptr, nullptr};
    const float* controls[numParameters] = {};
    float sent[numParameters] = {};          // the value last handed to the core
    bool sentOnce[numParameters] = {};
    float* latencyPort = nullptr;
    const float* enabledPort = nullptr;
    const void* timeEvents = nullptr;        // LV2_Atom_Sequence
    // Channel layout the core was last given: bit 0 stereo input, bit 1 stereo output.
    int layout = -1;
    // Whether the right input has carried anything but exact zeros since activation. Hosts
    // connect a buffer of silence to an input they have no channel for (Ardour on a mono
    // track with strict I/O), where a VST2 host answers that the pin is not connected; a
    // right input silent so far is taken as that, and the voice is the left channel alone
    // (the stereo average would halve it). Its first sound makes the input stereo until the
    // next activation, so a stereo voice switches over at most once.
    bool rightInputHeard = false;
    bool active = false;
    double hostTempo = 0.0;
    LV2_URID atomObject = 0, atomBlank = 0, atomFloat = 0, atomDouble = 0, atomInt = 0, atomLong = 0;
    LV2_URID timePosition = 0, timeBpm = 0;
};
