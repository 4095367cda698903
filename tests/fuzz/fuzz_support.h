#pragma once

// Shared pieces of the fuzz targets: reading typed values from the fuzzer's bytes, a host
// callback whose time information the input chooses, the effect created through its
// descriptor as a host would, and the invariants every target checks.
//
// Every target is a LLVMFuzzerTestOneInput; under TM_FUZZ it links libFuzzer, otherwise
// replay_main.cpp replays the committed corpus through it as a normal test.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/vst/aeffect.h"
#include "shell/app_effect.h"
#include "shell/plugin_editor.h"

namespace fuzz {

// A failed invariant: report it and abort, which libFuzzer records as a crash.
#define FUZZ_CHECK(condition, what)                                                 \
    do {                                                                            \
        if (!(condition)) {                                                         \
            std::fprintf(stderr, "invariant failed: %s (%s:%d)\n", what, __FILE__, __LINE__); \
            std::abort();                                                           \
        }                                                                           \
    } while (0)

class Bytes {
public:
    Bytes(const uint8_t* data, size_t size) : data(data), size(size) {}

    bool empty() const { return at >= size; }
    uint8_t byte() { return at < size ? data[at++] : 0; }
    uint32_t u32()
    {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v = (v << 8) | byte();
        return v;
    }
    int32_t i32() { return static_cast<int32_t>(u32()); }
    // One of the given values, chosen by a byte.
    template <typename T, size_t N>
    T pick(const T (&values)[N])
    {
        return values[byte() % N];
    }
    // A float that is often a value hosts send and sometimes any bit pattern.
    float anyFloat()
    {
        static const float usual[] = {0.0f, 1.0f, 0.5f, -0.5f, 1.5f, 1e-7f, 0.999999f, 44100.0f, 96000.0f,
                                      -1.0f, 1e30f, -1e30f, INFINITY, -INFINITY, NAN, 1e-40f};
        if (byte() % 4 != 0)
            return pick(usual);
        const uint32_t bits = u32();
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return f;
    }
    // Text of up to `limit` bytes from the input, zero-terminated.
    std::string text(size_t limit)
    {
        const size_t n = std::min<size_t>(byte(), limit);
        std::string s;
        for (size_t i = 0; i < n && !empty(); ++i)
            s += static_cast<char>(byte());
        return s.c_str();   // up to the first zero byte
    }

private:
    const uint8_t* data;
    size_t size;
    size_t at = 0;
};

// The host's side: time information as the input chose it (null, without tempo, a tempo).
struct Host {
    int timeMode = 2;      // 0 null, 1 flags without kVstTempoValid, 2 with a tempo
    double tempo = 120.0;  // BPM
    VstTimeInfo time{};

    static Host*& current()
    {
        static Host* host = nullptr;
        return host;
    }
    static VstIntPtr VSTCALLBACK callback(AEffect*, VstInt32 opcode, VstInt32 index, VstIntPtr, void*, float)
    {
        Host* h = current();
        switch (opcode) {
        case audioMasterVersion:
            return 2400;
        case audioMasterGetTime:
            if (!h || h->timeMode == 0)
                return 0;
            h->time = VstTimeInfo{};
            h->time.sampleRate = 44100.0;
            h->time.tempo = h->tempo;
            h->time.flags = h->timeMode == 2 ? kVstTempoValid : kVstTransportPlaying;
            return reinterpret_cast<VstIntPtr>(&h->time);
        case audioMasterPinConnected:
            return index == 0 ? 0 : (h && h->timeMode == 1 ? 1 : 0);
        default:
            return 0;
        }
    }
};

// One effect reached only through its descriptor, closed (and deleted) by effClose.
class Effect {
public:
    explicit Effect(Host& host)
    {
        Host::current() = &host;
        effect = (new app_effect(&Host::callback, &createPluginEditor))->getAeffect();
    }
    ~Effect()
    {
        call(effClose);
        Host::current() = nullptr;
    }
    Effect(const Effect&) = delete;
    Effect& operator=(const Effect&) = delete;

    VstIntPtr call(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr, float opt = 0.0f)
    {
        return effect->dispatcher(effect, opcode, index, value, ptr, opt);
    }
    AEffect* operator->() { return effect; }
    AEffect* get() { return effect; }

    // Every parameter reads as a finite number and every text request writes plain,
    // terminated text into a buffer far larger than promised.
    void checkTexts()
    {
        for (VstInt32 k = -1; k <= effect->numParams; ++k) {
            const float v = effect->getParameter(effect, k);
            FUZZ_CHECK(std::isfinite(v), "getParameter is finite");
            for (VstInt32 op : {effGetParamName, effGetParamLabel, effGetParamDisplay}) {
                char buffer[1024];
                std::memset(buffer, 0x7F, sizeof buffer);
                call(op, k, 0, buffer);
                const void* end = std::memchr(buffer, 0, 64);
                FUZZ_CHECK(end != nullptr, "parameter text terminated within 64 bytes");
            }
        }
        char name[1024];
        std::memset(name, 0x7F, sizeof name);
        call(effGetProgramName, 0, 0, name);
        FUZZ_CHECK(std::memchr(name, 0, 64) != nullptr, "program name terminated within 64 bytes");
    }

private:
    AEffect* effect;
};

}  // namespace fuzz
