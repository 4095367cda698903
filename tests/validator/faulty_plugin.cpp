// A one-parameter gain plug-in written straight on the binary interface, with one fault
// switched on by the environment variable TM_FAULT (read at the entry point). The validator
// tests load it to show that each check catches the fault it is for, and that the clean
// plug-in (TM_FAULT unset) passes. It answers the render-size query of the TractMorph
// vendor request, so the validator holds it to the extended checks too. Its output is
// delayed by a rate-dependent number of samples (a look-ahead), which it reports in
// initialDelay and announces with audioMasterIOChanged, as a plug-in with a delay must.

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include "platform/vst/aeffect.h"
#include "platform/vst/vendor_requests.h"

namespace {

std::string fault;
float sharedState = 0.0f;   // used only by the "shared-state" fault
constexpr int kMaxDelay = 2048;   // samples

struct Plugin {
    AEffect effect{};
    float gain = 0.5f;        // normalised and linear alike
    double rate = 44100.0;    // Hz
    float state[2] = {0.0f, 0.0f};   // one-pole smoother per channel
    char programName[24] = "Default";
    audioMasterCallback host = nullptr;
    float line[2][kMaxDelay] = {};   // the delay line per channel
    int delay = 0;                   // samples
    int writeAt = 0;
};

Plugin* self(AEffect* e) { return static_cast<Plugin*>(e->object); }

VstIntPtr VSTCALLBACK dispatch(AEffect* e, VstInt32 opcode, VstInt32 index, VstIntPtr, void* ptr, float opt)
{
    Plugin* p = self(e);
    switch (opcode) {
    case effClose:
        delete p;
        return 1;
    case effSetSampleRate: {
        p->rate = opt;
        // About 6.8 ms: 300 samples at 44.1 kHz, 653 at 96 kHz.
        p->delay = static_cast<int>(std::fmin(std::fmax(std::lround(opt / 147.0), 0L), kMaxDelay - 1.0));
        std::memset(p->line, 0, sizeof p->line);
        if (fault == "delay-unreported")
            return 0;
        e->initialDelay = fault == "delay-wrong" ? p->delay / 2 : p->delay;
        p->host(e, audioMasterIOChanged, 0, 0, nullptr, 0.0f);
        return 0;
    }
    case effGetParamName:
        std::snprintf(static_cast<char*>(ptr), 8, "Gain");
        return 0;
    case effGetParamLabel:
        static_cast<char*>(ptr)[0] = 0;
        return 0;
    case effGetParamDisplay:
        if (fault == "throw-dispatch")
            throw std::runtime_error("display");   // out through the binary interface
        if (fault == "locale")
            std::setlocale(LC_NUMERIC, "C");
        std::snprintf(static_cast<char*>(ptr), 8, "%.2f", p->gain);
        return 0;
    case effString2Parameter: {
        if (!ptr || index != 0)
            return 0;
        const double v = std::strtod(static_cast<char*>(ptr), nullptr);
        if (std::isfinite(v))
            p->gain = static_cast<float>(std::fmin(std::fmax(fault == "roundtrip" ? v * 0.5 : v, 0.0), 1.0));
        return 1;
    }
    case effSetProgramName:
        std::snprintf(p->programName, sizeof p->programName, "%s", static_cast<char*>(ptr));
        return 0;
    case effGetProgramName:
        std::snprintf(static_cast<char*>(ptr), 24, "%s", p->programName);
        return 0;
    case effGetVendorString:
        std::snprintf(static_cast<char*>(ptr), 64, "Test");
        return 1;
    case effGetPlugCategory:
        return kPlugCategEffect;
    case effGetVstVersion:
        return 2400;
    case effGetParameterProperties: {
        if (index != 0 || !ptr)
            return 0;
        auto* q = static_cast<VstParameterProperties*>(ptr);
        q->flags = kVstParameterUsesFloatStep;
        q->smallStepFloat = 0.001f;
        q->stepFloat = 0.01f;
        q->largeStepFloat = 0.1f;
        std::snprintf(q->label, sizeof q->label, "Gain");
        std::snprintf(q->shortLabel, sizeof q->shortLabel, "Gain");
        if (fault == "properties-stepped") {   // a continuous gain claimed to take 11 values
            q->flags |= kVstParameterUsesIntegerMinMax;
            q->minInteger = 0;
            q->maxInteger = 10;
        }
        if (fault == "properties-overrun")   // a structure of another layout
            std::memset(static_cast<char*>(ptr) + sizeof(VstParameterProperties), 0, 8);
        return 1;
    }
    case effVendorSpecific:
        if (index == kTractMorphRenderEditorRequest && ptr) {
            auto* t = static_cast<EditorRenderTarget*>(ptr);
            t->width = 16;
            t->height = 16;
        }
        return 0;
    default:
        return 0;
    }
}

void VSTCALLBACK setParameter(AEffect* e, VstInt32 index, float value)
{
    if (index == 0 && value >= 0.0f && value <= 1.0f)
        self(e)->gain = value;
}

float VSTCALLBACK getParameter(AEffect* e, VstInt32 index)
{
    if (index != 0)
        return 0.0f;
    return fault == "param-range" ? self(e)->gain * 2.0f : self(e)->gain;
}

void VSTCALLBACK process(AEffect* e, float** inputs, float** outputs, VstInt32 frames)
{
    Plugin* p = self(e);
    if (fault == "alloc") {
        void* volatile block = std::malloc(64);   // volatile: the pair must not be optimised away
        std::free(block);
    }
    for (int c = 0; c < 2; ++c) {
        for (int i = 0; i < frames; ++i) {
            float x = inputs[c][i];
            if (fault != "nan-input" && !std::isfinite(x))
                x = 0.0f;
            float y = 0.5f * p->state[c] + 0.5f * x * p->gain;
            if (std::fabs(y) < 1e-30f)
                y = 0.0f;   // the clean plug-in flushes its tail
            p->state[c] = y;
            float* line = p->line[c];
            const int at = (p->writeAt + i) % kMaxDelay;
            line[at] = y;
            y = line[(at + kMaxDelay - p->delay) % kMaxDelay];
            if (fault == "subnormal" && y == 0.0f)
                y = 1e-40f;
            if (fault == "nan-high-rate" && p->rate > 90000.0 && i == frames / 2)
                y = NAN;
            if (fault == "shared-state") {
                y += 0.001f * sharedState;
                sharedState = y;
            }
            outputs[c][i] = y;
        }
    }
    p->writeAt = (p->writeAt + frames) % kMaxDelay;
    if (fault == "iochanged-in-process")
        p->host(e, audioMasterIOChanged, 0, 0, nullptr, 0.0f);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) AEffect* VSTPluginMain(audioMasterCallback host)
{
    if (!host || host(nullptr, audioMasterVersion, 0, 0, nullptr, 0.0f) == 0)
        return nullptr;
    const char* f = std::getenv("TM_FAULT");
    fault = f ? f : "";
    if (fault == "throw-entry")
        throw std::runtime_error("entry");
    Plugin* p = new Plugin();
    p->host = host;
    AEffect& e = p->effect;
    e.magic = kEffectMagic;
    e.dispatcher = dispatch;
    e.setParameter = setParameter;
    e.getParameter = getParameter;
    e.processReplacing = process;
    e.numPrograms = 1;
    e.numParams = 1;
    e.numInputs = 2;
    e.numOutputs = 2;
    e.flags = effFlagsCanReplacing;
    e.object = p;
    e.uniqueID = fourCC("TMft");
    e.version = 1;
    return &e;
}
