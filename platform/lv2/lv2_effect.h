#pragma once

#include <atomic>
#include <cstdint>

#include <lv2/core/lv2.h>
#include <lv2/urid/urid.h>

#include "platform/vst/aeffect.h"

// An LV2 plug-in around a VST 2.4 effect object: the LV2 host's calls become the calls a
// VST host makes on the same AEffect (dispatcher, processReplacing), and the effect's
// calls to its host are answered by a small host callback of ours. Nothing of the effect
// (DSP, parameter mapping, editor) is copied; this layer knows only the binary interface.
//
// Ports, in this order:
//   0, 1   audio inputs (left, right; the right one optional: a mono host leaves it null)
//   2, 3   audio outputs (the same)
//   4 ..   one control input per effect parameter, in the effect's natural units (the
//          numbers its display shows); a new value goes to the effect as the text of that
//          number through effString2Parameter, exactly as a VST host's typed value does
//   then   the control output "latency" (the effect's delay, host samples),
//          an atom input of time:Position events (beatsPerMinute is the host tempo), and
//          the control input "enabled" (the host's own bypass switch, 1 = processing).
struct Lv2EffectType {
    const char* uri;
    int32_t numParameters;       // at most kMaxParameters
    int32_t bypassParameter;     // effect parameter switched on while "enabled" is 0; -1 for none
    // Makes the effect for a host callback; null when it cannot. Control thread.
    AEffect* (*create)(audioMasterCallback host);
    // The effect's present delay of its output, host samples, for the latency output
    // after every run (audio thread; must not block). Null: the descriptor's
    // initialDelay, which a VST effect may only update at its host's next non-audio
    // request, while an LV2 host wants the figure from the run that changed it.
    int32_t (*currentLatency)(AEffect* effect);
};

namespace lv2ports {
constexpr uint32_t audioInLeft = 0;
constexpr uint32_t audioInRight = 1;
constexpr uint32_t audioOutLeft = 2;
constexpr uint32_t audioOutRight = 3;
constexpr uint32_t firstParameter = 4;
constexpr uint32_t parameter(int32_t index) { return firstParameter + static_cast<uint32_t>(index); }
constexpr uint32_t latency(int32_t numParameters) { return firstParameter + static_cast<uint32_t>(numParameters); }
constexpr uint32_t time(int32_t numParameters) { return latency(numParameters) + 1; }
constexpr uint32_t enabled(int32_t numParameters) { return latency(numParameters) + 2; }
constexpr uint32_t count(int32_t numParameters) { return latency(numParameters) + 3; }
}  // namespace lv2ports

class Lv2EffectInstance {
public:
    static constexpr int32_t kMaxParameters = 32;
    // Frames per effect call when the host names no maximum block length.
    static constexpr int32_t kDefaultBlockSize = 4096;

    // The effect comes first so that a UI given this instance's handle (instance access)
    // finds the effect object at the handle's address, whatever else the class holds.
    AEffect* const effect;

    // Control thread. Throws nothing; effect is null when the effect could not be made
    // (the caller then refuses the instance).
    Lv2EffectInstance(const Lv2EffectType& type, double rate, const LV2_Feature* const* features);
    ~Lv2EffectInstance();
    Lv2EffectInstance(const Lv2EffectInstance&) = delete;
    Lv2EffectInstance& operator=(const Lv2EffectInstance&) = delete;

    // Any thread the host chooses before run (connect may also come between runs on
    // the audio thread).
    void connect(uint32_t port, void* data);
    // Control thread, audio stopped.
    void activate();
    void deactivate();
    // Audio thread: tempo events, changed controls, the audio in blocks of at most the
    // announced size, then the latency output. No allocation, lock or wait.
    void run(uint32_t frames);

    int32_t blockSize() const { return blockSize_; }
    // The tempo the last time:Position gave, bpm; 0 before any.
    double tempo() const { return tempo_; }

    // The descriptor the module hands out for type (type must outlive it).
    struct Descriptor {
        LV2_Descriptor lv2;
        const Lv2EffectType* type;
    };
    static Descriptor makeDescriptor(const Lv2EffectType* type);

private:
    static AEffect* createEffect(const Lv2EffectType& type, Lv2EffectInstance* self);
    static VstIntPtr VSTCALLBACK hostCallback(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value,
                                              void* ptr, float opt);
    VstIntPtr answer(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr);
    VstIntPtr dispatch(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr, float opt = 0.0f);
    void readTime();
    void sendControls();
    void applyChannelLayout();

    const Lv2EffectType& type_;
    const double rate_;
    int32_t blockSize_ = kDefaultBlockSize;
    float* audio_[4] = {nullptr, nullptr, nullptr, nullptr};
    const float* controls_[kMaxParameters] = {};
    float sent_[kMaxParameters] = {};          // the value last handed to the effect
    bool sentOnce_[kMaxParameters] = {};
    float* latency_ = nullptr;
    const float* enabled_ = nullptr;
    const void* timeEvents_ = nullptr;         // LV2_Atom_Sequence
    // Channel layout the effect was last given: bit 0 stereo input, bit 1 stereo output.
    int layout_ = -1;
    bool active_ = false;
    std::atomic<bool> inRun_{false};
    double tempo_ = 0.0;
    VstTimeInfo timeInfo_{};
    LV2_URID atomObject_ = 0, atomBlank_ = 0, atomFloat_ = 0, atomDouble_ = 0, atomInt_ = 0, atomLong_ = 0;
    LV2_URID timePosition_ = 0, timeBpm_ = 0;
};
