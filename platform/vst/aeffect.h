/*
 * Fixes the memory layout and numbers that let a host and an effect built separately call each
 * other. The host gets an AEffect and sends requests through dispatcher, where the opcode decides
 * what index, value, ptr and opt mean; audio and parameter values have direct function pointers
 * instead. The effect's own requests go the other way, through the audioMasterCallback.
 * VstTimeInfo and VstParameterProperties carry flags telling which fields are filled, and
 * compile-time checks stop the build when a checked layout shifts.
 */
#pragma once

// The VST 2.4 binary interface as hosts and plug-ins exchange it: the descriptor,
// the callback signatures, opcodes, flags and the structures passed by pointer.
// Written from the published binary layout; field order and sizes are the ABI.

#include <cstddef>
#include <cstdint>

#include "platform/fourcc.h"

#if defined(_WIN32) && !defined(_WIN64)
// Caller and callee must agree on who removes the arguments from the stack. On 32-bit Windows that
// depends on the convention, so it is named here and does not follow the compiler's default
// setting.
#define VSTCALLBACK __cdecl
#else
#define VSTCALLBACK
#endif

typedef int16_t VstInt16;
typedef int32_t VstInt32;
// Pointer-sized, because a value or result may carry an address: 4 bytes in a 32-bit build, 8 in a
// 64-bit one. Passing such a result through VstInt32 would lose its upper half on 64-bit.
typedef intptr_t VstIntPtr;

struct AEffect;

// An effect can call this while it is still being made, before the host holds its AEffect, so the
// host side must cope with a null or still unknown effect.
typedef VstIntPtr(VSTCALLBACK* audioMasterCallback)(AEffect* effect, VstInt32 opcode, VstInt32 index,
                                                     VstIntPtr value, void* ptr, float opt);
typedef VstIntPtr(VSTCALLBACK* AEffectDispatcherProc)(AEffect* effect, VstInt32 opcode, VstInt32 index,
                                                       VstIntPtr value, void* ptr, float opt);
typedef void(VSTCALLBACK* AEffectProcessProc)(AEffect* effect, float** inputs, float** outputs,
                                              VstInt32 sampleFrames);
typedef void(VSTCALLBACK* AEffectProcessDoubleProc)(AEffect* effect, double** inputs, double** outputs,
                                                    VstInt32 sampleFrames);
typedef void(VSTCALLBACK* AEffectSetParameterProc)(AEffect* effect, VstInt32 index, float parameter);
typedef float(VSTCALLBACK* AEffectGetParameterProc)(AEffect* effect, VstInt32 index);

constexpr VstInt32 kEffectMagic = fourCC("VstP");

// Made by the effect and read by the host, which calls through its pointers. Reordering, resizing
// or inserting a field moves those after it, and an already built host would then read the wrong
// bytes; the deprecated fields keep their places for that reason.
struct AEffect {
    VstInt32 magic;
    AEffectDispatcherProc dispatcher;
    AEffectProcessProc process;                  // accumulating, deprecated
    AEffectSetParameterProc setParameter;
    AEffectGetParameterProc getParameter;
    VstInt32 numPrograms;
    VstInt32 numParams;
    VstInt32 numInputs;
    VstInt32 numOutputs;
    VstInt32 flags;
    VstIntPtr resvd1;
    VstIntPtr resvd2;
    // In samples. A host reads it to line the output up with other tracks, and
    // audioMasterIOChanged asks it to read again.
    VstInt32 initialDelay;
    VstInt32 realQualities;                      // deprecated
    VstInt32 offQualities;                       // deprecated
    float ioRatio;                               // deprecated
    void* object;                                // the plug-in's own object
    void* user;                                  // free for the host
    VstInt32 uniqueID;
    VstInt32 version;
    AEffectProcessProc processReplacing;
    AEffectProcessDoubleProc processDoubleReplacing;
    char future[56];
};

#if defined(_WIN32) && !defined(_WIN64)
static_assert(sizeof(AEffect) == 144, "AEffect layout (32-bit)");
#elif INTPTR_MAX == INT64_MAX
// Pointers take 8 bytes and align to 8, which puts 4 bytes of padding after magic and after flags:
// object lands at 96, future at 136, and 136 + 56 = 192.
static_assert(sizeof(AEffect) == 192, "AEffect layout (64-bit)");
static_assert(offsetof(AEffect, object) == 96, "AEffect layout (64-bit)");
#endif

// Single bits, combined with | and tested with &: an effect with an editor and processReplacing
// has 1 + 16 = 17. Bits 6, 7, 10 and 11 have no name here, so the values jump.
enum VstAEffectFlags : VstInt32 {
    effFlagsHasEditor = 1 << 0,
    effFlagsHasClip = 1 << 1,
    effFlagsHasVu = 1 << 2,
    effFlagsCanMono = 1 << 3,
    effFlagsCanReplacing = 1 << 4,
    effFlagsProgramChunks = 1 << 5,
    effFlagsIsSynth = 1 << 8,
    effFlagsNoSoundInStop = 1 << 9,
    effFlagsCanDoubleReplacing = 1 << 12,
};

// Requests from the host to the plug-in (dispatcher opcodes).
enum AEffectOpcodes : VstInt32 {
    // The first request after the AEffect is made, as effClose is the last: an effect normally
    // destroys itself there, so the host must not use the pointer afterwards.
    effOpen = 0,
    effClose = 1,
    effSetProgram = 2,
    effGetProgram = 3,
    effSetProgramName = 4,
    effGetProgramName = 5,
    effGetParamLabel = 6,
    effGetParamDisplay = 7,
    effGetParamName = 8,
    effGetVu = 9,
    effSetSampleRate = 10,
    effSetBlockSize = 11,
    // value 1 switches processing on, 0 off; hosts set sample rate and block size while it is off.
    effMainsChanged = 12,
    // ptr is an ERect**: the effect stores the address of its own rectangle there, so that
    // rectangle must outlive the call.
    effEditGetRect = 13,
    effEditOpen = 14,
    effEditClose = 15,
    effEditDraw = 16,
    effEditMouse = 17,
    effEditKey = 18,
    effEditIdle = 19,
    effEditTop = 20,
    effEditSleep = 21,
    effIdentify = 22,
    effGetChunk = 23,
    effSetChunk = 24,
    effProcessEvents = 25,
    effCanBeAutomated = 26,
    effString2Parameter = 27,
    effGetNumProgramCategories = 28,
    effGetProgramNameIndexed = 29,
    effCopyProgram = 30,
    effConnectInput = 31,
    effConnectOutput = 32,
    effGetInputProperties = 33,
    effGetOutputProperties = 34,
    effGetPlugCategory = 35,
    effGetCurrentPosition = 36,
    effGetDestinationBuffer = 37,
    effOfflineNotify = 38,
    effOfflinePrepare = 39,
    effOfflineRun = 40,
    effProcessVarIo = 41,
    effSetSpeakerArrangement = 42,
    effSetBlockSizeAndSampleRate = 43,
    effSetBypass = 44,
    effGetEffectName = 45,
    effGetErrorText = 46,
    effGetVendorString = 47,
    effGetProductString = 48,
    effGetVendorVersion = 49,
    effVendorSpecific = 50,
    effCanDo = 51,
    effGetTailSize = 52,
    effIdle = 53,
    effGetIcon = 54,
    effSetViewPosition = 55,
    effGetParameterProperties = 56,
    effKeysRequired = 57,
    effGetVstVersion = 58,
    effEditKeyDown = 59,
    effEditKeyUp = 60,
    effSetEditKnobMode = 61,
    effGetMidiProgramName = 62,
    effGetCurrentMidiProgram = 63,
    effGetMidiProgramCategory = 64,
    effHasMidiProgramsChanged = 65,
    effGetMidiKeyName = 66,
    effBeginSetProgram = 67,
    effEndSetProgram = 68,
    effGetSpeakerArrangement = 69,
    effShellGetNextPlugin = 70,
    effStartProcess = 71,
    effStopProcess = 72,
    effSetTotalSampleToProcess = 73,
    effSetPanLaw = 74,
    effBeginLoadBank = 75,
    effBeginLoadProgram = 76,
    effSetProcessPrecision = 77,
    effGetNumMidiInputChannels = 78,
    effGetNumMidiOutputChannels = 79,
};

// Requests from the plug-in to the host (host callback opcodes).
enum AudioMasterOpcodes : VstInt32 {
    audioMasterAutomate = 0,
    audioMasterVersion = 1,
    audioMasterCurrentId = 2,
    audioMasterIdle = 3,
    audioMasterPinConnected = 4,
    // The numbering skips 5, so the explicit values matter: counting on from
    // audioMasterPinConnected would shift this and the later requests by one.
    audioMasterWantMidi = 6,
    // The result is a VstTimeInfo pointer cast to VstIntPtr, or 0 when the host has no time to
    // give; value holds the VstTimeInfoFlags the effect asks for.
    audioMasterGetTime = 7,
    audioMasterProcessEvents = 8,
    audioMasterSetTime = 9,
    audioMasterTempoAt = 10,
    audioMasterGetNumAutomatableParameters = 11,
    audioMasterGetParameterQuantization = 12,
    audioMasterIOChanged = 13,
    audioMasterNeedIdle = 14,
    audioMasterSizeWindow = 15,
    audioMasterGetSampleRate = 16,
    audioMasterGetBlockSize = 17,
    audioMasterGetInputLatency = 18,
    audioMasterGetOutputLatency = 19,
    audioMasterGetPreviousPlug = 20,
    audioMasterGetNextPlug = 21,
    audioMasterWillReplaceOrAccumulate = 22,
    audioMasterGetCurrentProcessLevel = 23,
    audioMasterGetAutomationState = 24,
    audioMasterOfflineStart = 25,
    audioMasterOfflineRead = 26,
    audioMasterOfflineWrite = 27,
    audioMasterOfflineGetCurrentPass = 28,
    audioMasterOfflineGetCurrentMetaPass = 29,
    audioMasterSetOutputSampleRate = 30,
    audioMasterGetOutputSpeakerArrangement = 31,
    audioMasterGetVendorString = 32,
    audioMasterGetProductString = 33,
    audioMasterGetVendorVersion = 34,
    audioMasterVendorSpecific = 35,
    audioMasterSetIcon = 36,
    audioMasterCanDo = 37,
    audioMasterGetLanguage = 38,
    audioMasterOpenWindow = 39,
    audioMasterCloseWindow = 40,
    audioMasterGetDirectory = 41,
    audioMasterUpdateDisplay = 42,
    audioMasterBeginEdit = 43,
    audioMasterEndEdit = 44,
    audioMasterOpenFileSelector = 45,
    audioMasterCloseFileSelector = 46,
};

// Some of these size arrays in VstParameterProperties and so belong to the layout: a
// kVstMaxLabelLen of 32 would move flags from offset 76 to 44.
enum VstStringLengths : VstInt32 {
    kVstMaxProgNameLen = 24,
    kVstMaxParamStrLen = 8,
    kVstMaxVendorStrLen = 64,
    kVstMaxProductStrLen = 64,
    kVstMaxEffectNameLen = 32,
    kVstMaxLabelLen = 64,
    kVstMaxShortLabelLen = 8,
    kVstMaxCategLabelLen = 24,
};

// effGetParameterProperties (index = parameter, ptr = VstParameterProperties*): how a
// host should offer a parameter. The flags say which fields hold an answer.
enum VstParameterFlags : VstInt32 {
    kVstParameterIsSwitch = 1 << 0,                 // two states: 0 and 1
    kVstParameterUsesIntegerMinMax = 1 << 1,        // minInteger, maxInteger hold the range
    kVstParameterUsesFloatStep = 1 << 2,            // stepFloat, smallStepFloat, largeStepFloat
    kVstParameterUsesIntStep = 1 << 3,              // stepInteger, largeStepInteger
    kVstParameterSupportsDisplayIndex = 1 << 4,     // displayIndex
    kVstParameterSupportsDisplayCategory = 1 << 5,  // category, numParametersInCategory, categoryLabel
    kVstParameterCanRamp = 1 << 6,                  // the parameter may change smoothly
};

// The effect fills this and sets a flag for each group it answers. A five-way choice could set
// kVstParameterUsesIntegerMinMax with minInteger 0 and maxInteger 4, and leave the float steps
// unflagged for the host to ignore.
struct VstParameterProperties {
    float stepFloat;                  // normalised steps
    float smallStepFloat;
    float largeStepFloat;
    char label[kVstMaxLabelLen];      // the parameter's name, long form
    VstInt32 flags;                   // VstParameterFlags
    VstInt32 minInteger;
    VstInt32 maxInteger;
    VstInt32 stepInteger;
    VstInt32 largeStepInteger;
    char shortLabel[kVstMaxShortLabelLen];
    VstInt16 displayIndex;
    VstInt16 category;                // 1-based; 0 = none
    VstInt16 numParametersInCategory;
    VstInt16 reserved;
    char categoryLabel[kVstMaxCategLabelLen];
    char future[16];
};
// The fields add up without padding: 12 + 64 + 20 + 8 + 8 + 24 + 16 = 152.
static_assert(sizeof(VstParameterProperties) == 152, "the host's layout of the parameter properties");
static_assert(offsetof(VstParameterProperties, label) == 12, "label after the three float steps");
static_assert(offsetof(VstParameterProperties, flags) == 76, "flags after the 64-byte label");
static_assert(offsetof(VstParameterProperties, shortLabel) == 96, "short label after the integers");
static_assert(offsetof(VstParameterProperties, displayIndex) == 104, "16-bit fields after the short label");
static_assert(offsetof(VstParameterProperties, categoryLabel) == 112, "category label after the 16-bit fields");

// audioMasterGetCurrentProcessLevel: the kind of thread the host is calling from.
enum VstProcessLevels : VstInt32 {
    kVstProcessLevelUnknown = 0,    // the host does not say
    kVstProcessLevelUser = 1,       // a user-interface or other non-real-time thread
    kVstProcessLevelRealtime = 2,   // the audio thread
    kVstProcessLevelPrefetch = 3,   // a host thread that processes ahead of the audio
    kVstProcessLevelOffline = 4,    // offline rendering
};

enum VstPlugCategory : VstInt32 {
    kPlugCategUnknown = 0,
    kPlugCategEffect = 1,
    kPlugCategSynth = 2,
};

enum VstProcessPrecision : VstInt32 {
    kVstProcessPrecision32 = 0,
    kVstProcessPrecision64 = 1,
};

// flags tells which fields hold data; samplePos and sampleRate have no flag of their own. ppqPos
// counts quarter notes: at a steady 120 bpm and 48000 Hz one lasts 24000 samples, so samplePos
// 48000 is ppqPos 2.
struct VstTimeInfo {
    double samplePos;
    double sampleRate;
    double nanoSeconds;
    double ppqPos;
    double tempo;                 // beats per minute
    double barStartPos;
    double cycleStartPos;
    double cycleEndPos;
    VstInt32 timeSigNumerator;
    VstInt32 timeSigDenominator;
    VstInt32 smpteOffset;
    VstInt32 smpteFrameRate;
    VstInt32 samplesToNextClock;
    VstInt32 flags;
};
static_assert(sizeof(VstTimeInfo) == 88, "VstTimeInfo layout");

// Playing at a known tempo is 2 + 1024 = 1026.
enum VstTimeInfoFlags : VstInt32 {
    kVstTransportChanged = 1,
    kVstTransportPlaying = 1 << 1,
    kVstTransportCycleActive = 1 << 2,
    kVstTransportRecording = 1 << 3,
    kVstAutomationWriting = 1 << 6,
    kVstAutomationReading = 1 << 7,
    kVstNanosValid = 1 << 8,
    kVstPpqPosValid = 1 << 9,
    kVstTempoValid = 1 << 10,
    kVstBarsValid = 1 << 11,
    kVstCyclePosValid = 1 << 12,
    kVstTimeSigValid = 1 << 13,
    kVstSmpteValid = 1 << 14,
    kVstClockValid = 1 << 15,
};

struct VstSpeakerProperties {
    float azimuth;
    float elevation;
    float radius;
    float reserved;
    char name[64];
    VstInt32 type;
    char future[28];
};

// speakers has eight fixed slots, of which the first numChannels count; the block takes 4 + 4 + 8
// * 112 = 904 bytes even for mono.
struct VstSpeakerArrangement {
    VstInt32 type;
    VstInt32 numChannels;
    VstSpeakerProperties speakers[8];
};

// Mono is 0, so a test against zero does not find an empty layout; that is -1.
enum VstSpeakerArrangementType : VstInt32 {
    kSpeakerArrUserDefined = -2,
    kSpeakerArrEmpty = -1,
    kSpeakerArrMono = 0,
    kSpeakerArrStereo = 1,
};

// The order is top, left, bottom, right, so {0, 0, 300, 400} is 300 high and 400 wide.
struct ERect {
    int16_t top;
    int16_t left;
    int16_t bottom;
    int16_t right;
};

// Host-side knob modes (effSetEditKnobMode).
enum VstKnobMode : VstInt32 {
    kCircularMode = 0,
    kRelativCircularMode = 1,
    kLinearMode = 2,
};
