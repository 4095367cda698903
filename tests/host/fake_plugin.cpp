// Small VST 2 binaries that misbehave or report what the host tells them, for the tests of
// tractmorph-host. One source, built once per kind (FAKE_KIND):
//   1 null      the entry point answers no descriptor
//   2 badmagic  the descriptor lacks the VST magic
//   3 probe     writes what the host callback reports into its output: channel 0 the
//               transport's sample position of each frame (-1 without time info), channel 1
//               the tempo (-1 without); reports 100 samples of delay through initialDelay,
//               set only on resume; with "Amount" at 100 it moves its delay to 150 in its
//               first block and calls audioMasterIOChanged; parameter "Level" shows
//               "low"/"mid"/"high", "Amount" shows 0..100 and does not convert texts itself
//   4 garbage   over-long texts, control characters, NaN and infinite output samples, a
//               negative delay
//   5 gain      every output is its input times 2 (so full scale clips); "Sleep" (0..1)
//               sleeps up to 20 ms per block, for runs slow enough to be interrupted
//   6 monoin    one input, two outputs, each its input times 2 (a mono-in, stereo-out effect)

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <thread>

#include "platform/vst/aeffect.h"
#include "platform/vst/vendor_requests.h"

#ifndef FAKE_KIND
#error FAKE_KIND must be defined
#endif

#if defined(_WIN32)
#define FAKE_EXPORT extern "C" __declspec(dllexport)
#else
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

struct Fake {
    AEffect effect;
    audioMasterCallback host;
    float params[2];
    bool processedOnce;
};

constexpr int kProbeDelay = 100;        // host samples
constexpr int kProbeMovedDelay = 150;   // host samples, after the move in the first block
constexpr double kMaxSleepMs = 20.0;

VstIntPtr VSTCALLBACK dispatcher(AEffect* e, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float)
{
    Fake* f = static_cast<Fake*>(e->object);
    char* text = static_cast<char*>(ptr);
    (void)value;
    switch (opcode) {
    case effClose:
        delete f;
        return 1;
    case effMainsChanged:
        // The delay is known once the plug-in runs, as with plug-ins whose delay
        // follows the rate: a host that read it before resume would trim nothing.
        if (FAKE_KIND == 3 && value != 0)
            e->initialDelay = kProbeDelay;
        if (FAKE_KIND == 4 && value != 0)
            e->initialDelay = -7;
        return 0;
    case effGetParamName:
        if (FAKE_KIND == 4) {
            std::memset(text, 'x', 300);   // far beyond kVstMaxParamStrLen
            text[300] = '\0';
        } else if (FAKE_KIND == 5) {
            std::strcpy(text, index == 0 ? "Sleep" : "Unused");
        } else {
            std::strcpy(text, index == 0 ? "Level" : "Amount");
        }
        return 0;
    case effGetParamLabel:
        std::strcpy(text, index == 1 ? "%" : "");
        return 0;
    case effGetParamDisplay:
        if (FAKE_KIND == 4) {
            std::strcpy(text, "\x01\x02" "bad\x1b");
        } else if (index == 0) {
            const float x = f->params[0];
            std::strcpy(text, x < 1.0f / 3 ? "low" : x < 2.0f / 3 ? "mid" : "high");
        } else {
            std::sprintf(text, "%d", static_cast<int>(std::lround(f->params[1] * 100.0f)));
        }
        return 0;
    case effGetEffectName:
        if (FAKE_KIND == 4) {
            std::memset(text, 'n', 500);
            text[500] = '\0';
            return 1;
        }
        std::strcpy(text, "Probe");
        return 1;
    case effVendorSpecific:
        return 0;   // a third-party plug-in: none of our requests
    default:
        return 0;
    }
}

void VSTCALLBACK processReplacing(AEffect* e, float** in, float** out, VstInt32 frames)
{
    Fake* f = static_cast<Fake*>(e->object);
    if (FAKE_KIND == 5) {
        if (f->params[0] > 0.0f)
            std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(f->params[0] * kMaxSleepMs));
        for (VstInt32 i = 0; i < frames; ++i)
            for (int c = 0; c < 2; ++c)
                out[c][i] = 2.0f * in[c][i];
        return;
    }
    if (FAKE_KIND == 6) {
        for (VstInt32 i = 0; i < frames; ++i)
            out[0][i] = out[1][i] = 2.0f * in[0][i];
        return;
    }
    if (FAKE_KIND == 3 && !f->processedOnce && f->params[1] > 0.995f) {
        e->initialDelay = kProbeMovedDelay;
        f->host(e, audioMasterIOChanged, 0, 0, nullptr, 0);
    }
    f->processedOnce = true;
    if (FAKE_KIND == 4) {
        for (VstInt32 i = 0; i < frames; ++i)
            for (int c = 0; c < 2; ++c)
                out[c][i] = i % 3 == 0   ? std::numeric_limits<float>::quiet_NaN()
                            : i % 3 == 1 ? std::numeric_limits<float>::infinity()
                                         : 0.25f;
        return;
    }
    const auto* time = reinterpret_cast<const VstTimeInfo*>(f->host(e, audioMasterGetTime, 0, kVstTempoValid, nullptr, 0));
    for (VstInt32 i = 0; i < frames; ++i) {
        out[0][i] = time != nullptr ? static_cast<float>(time->samplePos + i) : -1.0f;
        out[1][i] = time != nullptr && (time->flags & kVstTempoValid) ? static_cast<float>(time->tempo) : -1.0f;
    }
}

void VSTCALLBACK setParameter(AEffect* e, VstInt32 index, float v)
{
    if (index >= 0 && index < 2)
        static_cast<Fake*>(e->object)->params[index] = v;
}

float VSTCALLBACK getParameter(AEffect* e, VstInt32 index)
{
    return index >= 0 && index < 2 ? static_cast<Fake*>(e->object)->params[index] : 0.0f;
}

}  // namespace

FAKE_EXPORT AEffect* VSTPluginMain(audioMasterCallback host)
{
    if (FAKE_KIND == 1 || host(nullptr, audioMasterVersion, 0, 0, nullptr, 0) == 0)
        return nullptr;
    // The host must not close a descriptor without the magic: that one is never freed.
    static Fake unclosable{};
    Fake* f = FAKE_KIND == 2 ? &unclosable : new Fake{};
    f->host = host;
    AEffect& e = f->effect;
    e.magic = FAKE_KIND == 2 ? fourCC("junk") : kEffectMagic;
    e.dispatcher = dispatcher;
    e.processReplacing = processReplacing;
    e.setParameter = setParameter;
    e.getParameter = getParameter;
    e.numPrograms = 1;
    e.numParams = FAKE_KIND == 4 ? 1 : 2;
    e.numInputs = FAKE_KIND == 6 ? 1 : 2;
    e.numOutputs = 2;
    e.flags = effFlagsCanReplacing;
    e.object = f;
    e.uniqueID = fourCC("TMpr");
    e.version = 1;
    return &e;
}
