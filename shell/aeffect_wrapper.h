#pragma once

#include <cstddef>

#include "platform/vst/audioeffectx.h"

// The plug-in's identity on top of the VST 2.x base: the fixed descriptor (two inputs,
// two outputs, 32-bit replacing, mono-capable, no meter, no clip flag, unique ID),
// the vendor texts and the bounded text writes every text request uses.
// Threads: construction on the host's control thread; the text requests on the control
// thread or, during automation, on whatever thread the host asks from.
class AEffectWrapper : public AudioEffectX {
public:
    static constexpr VstInt32 pluginUniqueId = fourCC("Kp7w");
    static constexpr VstInt32 pluginVendorVersion = 3020;
    static constexpr const char* vendorName = "Halvard";
    // Longest text the plug-in writes into a host buffer, terminator included. Hosts
    // pass buffers larger than the 8 characters the interface names, and every text
    // the plug-in writes fits this bound.
    static constexpr std::size_t maxHostText = 64;

    AEffectWrapper(audioMasterCallback audioMaster, VstInt32 numPrograms, VstInt32 numParams);

    // Every parameter can be automated; the request answers true for any index.
    bool canParameterBeAutomated(VstInt32 /*index*/) override { return true; }
    bool getVendorString(char* text) override;    // "Halvard"; true (false for null)
    VstInt32 getVendorVersion() override { return pluginVendorVersion; }
    VstInt32 getPlugCategory() override { return kPlugCategEffect; }

    // Copies text into dest, at most capacity - 1 characters and a terminator.
    // Does nothing when dest is null or capacity is 0.
    static void writeText(char* dest, const char* text, std::size_t capacity = maxHostText);
};
