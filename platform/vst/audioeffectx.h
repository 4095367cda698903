#pragma once

// The VST 2.x extension of the effect base: the requests added after 1.0 (programs by
// index, text-to-value, speaker arrangements, vendor texts, can-do, time information).
// Threads as in AudioEffect: dispatcher requests on the host's control thread,
// getTimeInfo from the audio thread.

#include "platform/vst/audioeffect.h"

class AudioEffectX : public AudioEffect {
public:
    AudioEffectX(audioMasterCallback audioMaster, VstInt32 numPrograms, VstInt32 numParams);

    VstIntPtr dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) override;

    // Parameters and programs.
    virtual bool canParameterBeAutomated(VstInt32 index) { return index >= 0 && index < numParams; }
    // Text entered by the user for a parameter; true when it was taken.
    virtual bool string2parameter(VstInt32 /*index*/, char* /*text*/) { return false; }
    // effGetParameterProperties: fills p (the host's zeroed or not) and answers true,
    // or false when the plug-in does not describe the parameter. p is never null here.
    virtual bool getParameterProperties(VstInt32 /*index*/, VstParameterProperties* /*p*/) { return false; }
    virtual bool getProgramNameIndexed(VstInt32 /*category*/, VstInt32 /*index*/, char* /*text*/)
    {
        return false;
    }
    virtual VstInt32 getNumCategories() { return 1; }
    virtual bool beginSetProgram() { return false; }
    virtual bool endSetProgram() { return false; }

    // Channels: effConnectInput/effConnectOutput (the request answers 1) and
    // effSetSpeakerArrangement; the arrangements may be null.
    virtual void inputConnected(VstInt32 /*index*/, bool /*state*/) {}
    virtual void outputConnected(VstInt32 /*index*/, bool /*state*/) {}
    virtual bool setSpeakerArrangement(VstSpeakerArrangement* /*pluginInput*/,
                                       VstSpeakerArrangement* /*pluginOutput*/)
    {
        return false;
    }
    virtual bool getSpeakerArrangement(VstSpeakerArrangement** /*pluginInput*/,
                                       VstSpeakerArrangement** /*pluginOutput*/)
    {
        return false;
    }
    virtual bool setBlockSizeAndSampleRate(VstInt32 newBlockSize, float newRate)
    {
        setBlockSize(newBlockSize);
        setSampleRate(newRate);
        return true;
    }
    virtual bool setBypass(bool /*onOff*/) { return false; }
    virtual bool setProcessPrecision(VstInt32 /*precision*/) { return false; }
    virtual VstInt32 startProcess() { return 0; }
    virtual VstInt32 stopProcess() { return 0; }

    // Texts and identity. Buffers: kVstMaxEffectNameLen / kVstMaxVendorStrLen /
    // kVstMaxProductStrLen bytes.
    virtual bool getEffectName(char* /*name*/) { return false; }
    virtual bool getVendorString(char* /*text*/) { return false; }
    virtual bool getProductString(char* /*text*/) { return false; }
    virtual VstInt32 getVendorVersion() { return 0; }
    virtual VstInt32 getPlugCategory() { return kPlugCategUnknown; }
    virtual VstInt32 getVstVersion() { return 2400; }
    // 1 = yes, -1 = no, 0 = don't know. The base knows nothing.
    virtual VstInt32 canDo(char* /*text*/) { return 0; }
    virtual VstIntPtr vendorSpecific(VstInt32 /*lArg*/, VstIntPtr /*lArg2*/, void* /*ptrArg*/, float /*floatArg*/)
    {
        return 0;
    }
    virtual VstInt32 getGetTailSize() { return 0; }   // host samples; 0 = default
    virtual VstInt32 getNumMidiInputChannels() { return 0; }
    virtual VstInt32 getNumMidiOutputChannels() { return 0; }

    // Host requests of the 2.x interface.
    // audioMasterGetTime with the mask of kVst*Valid flags wanted; null when the host
    // gives no time information. Called from the audio thread.
    virtual VstTimeInfo* getTimeInfo(VstInt32 filter);
    // audioMasterIOChanged: the host re-reads the descriptor (initialDelay, pins).
    // Never from the audio thread.
    virtual bool ioChanged();
    // audioMasterGetCurrentProcessLevel: a VstProcessLevels value for the calling
    // thread, kVstProcessLevelUnknown when the host does not say. Any thread.
    virtual VstInt32 getCurrentProcessLevel();
    virtual bool sizeWindow(VstInt32 width, VstInt32 height);
    virtual bool updateDisplay();
};
