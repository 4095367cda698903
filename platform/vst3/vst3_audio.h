/*
 * Declares the calls and plain structures through which a VST 3 host and the effect talk, so the
 * order of virtual methods, the argument types and the member offsets are themselves the contract.
 * The host describes the stream with ProcessSetup, then passes one ProcessData per block, which
 * points to the bus buffers, the parameter queues and the transport context. Parameter
 * descriptions and conversions go through IEditController, while edits made in the effect's window
 * return to the host through IComponentHandler. The static_asserts at the end stop the build when
 * a checked structure no longer has the expected layout.
 */
#pragma once

// The VST 3 binary interface, part 2: the audio effect's interfaces (component, audio
// processor, edit controller, their host-side handlers, parameter change queues) and the
// structures they exchange. See vst3_base.h for the conventions.

#include "platform/vst3/vst3_base.h"

namespace vst3 {

using ParamID = uint32;
using ParamValue = double;   // normalised 0..1
using SampleRate = double;   // Hz
using TSamples = int64;
using TQuarterNotes = double;
using MediaType = int32;
using BusDirection = int32;
using BusType = int32;
using IoMode = int32;
using UnitID = int32;
using SpeakerArrangement = uint64;
using Sample32 = float;
using Sample64 = double;

// These enums are unscoped, so their values convert to the int32 aliases used in the signatures.
// Their enumerators share the namespace, which is why the offline I/O mode and the offline process
// mode need different names although both are 2.
enum MediaTypes : int32 { kAudio = 0, kEvent = 1 };
enum BusDirections : int32 { kInput = 0, kOutput = 1 };
enum BusTypes : int32 { kMain = 0, kAux = 1 };
enum BusFlags : uint32 { kDefaultActive = 1 << 0, kIsControlVoltage = 1 << 1 };
enum IoModes : int32 { kSimple = 0, kAdvanced = 1, kOfflineProcessing = 2 };
enum SymbolicSampleSizes : int32 { kSample32 = 0, kSample64 = 1 };
enum ProcessModes : int32 { kRealtime = 0, kPrefetch = 1, kOffline = 2 };

namespace speaker {
// Each speaker is one bit, so the channel count of an arrangement is its number of set bits:
// kStereo is 1 | 2 = 3, two channels. Mono has a bit of its own (0x80000) and is not the left
// speaker alone, so a comparison with kL does not recognise it.
constexpr SpeakerArrangement kL = 1;
constexpr SpeakerArrangement kR = 2;
constexpr SpeakerArrangement kM = 0x80000;
constexpr SpeakerArrangement kMono = kM;
constexpr SpeakerArrangement kStereo = kL | kR;
}  // namespace speaker

// Bits to be combined in ParameterInfo::flags: an automatable bypass is kCanAutomate | kIsBypass =
// 1 + 65536 = 65537.
enum ParameterFlags : int32 {
    kNoParameterFlags = 0,
    kCanAutomate = 1 << 0,
    kIsReadOnly = 1 << 1,
    kIsWrapAround = 1 << 2,
    kIsList = 1 << 3,
    kIsHidden = 1 << 4,
    kIsProgramChange = 1 << 15,
    kIsBypass = 1 << 16
};

// A mask for IComponentHandler::restartComponent; several changes can go in one call, for example
// kIoChanged | kLatencyChanged = 2 + 8 = 10.
enum RestartFlags : int32 {
    kReloadComponent = 1 << 0,
    kIoChanged = 1 << 1,
    kParamValuesChanged = 1 << 2,
    kLatencyChanged = 1 << 3,
    kParamTitlesChanged = 1 << 4
};

// ProcessContext::state bits.
enum ProcessContextState : uint32 {
    // The first three bits describe the transport; those from bit 8 up say which fields of
    // ProcessContext hold usable values. Test the matching bit before reading a field, for example
    // kTempoValid (0x400) before tempo. The numbering has gaps, at bit 16 for one, so don't
    // renumber it in sequence.
    kPlaying = 1 << 1,
    kCycleActive = 1 << 2,
    kRecording = 1 << 3,
    kSystemTimeValid = 1 << 8,
    kProjectTimeMusicValid = 1 << 9,
    kTempoValid = 1 << 10,
    kBarPositionValid = 1 << 11,
    kCycleValid = 1 << 12,
    kTimeSigValid = 1 << 13,
    kSmpteValid = 1 << 14,
    kClockValid = 1 << 15,
    kContTimeValid = 1 << 17,
    kChordValid = 1 << 18
};

// What getProcessContextRequirements answers: one bit per part of ProcessContext the
// host is asked to fill (eleven of them, the tempo among them). The effect needs only the
// tempo; it asks for all eleven, since the facts we build from name the bits but not which
// one is the tempo, and a host that fills more fields than needed costs nothing.
constexpr uint32 kProcessContextAllNeeds = (1u << 11) - 1;

// The name takes 256 bytes (128 units of 16 bits), from offset 12 to 268, so the members follow
// each other without padding up to 276.
struct BusInfo {
    MediaType mediaType;
    BusDirection direction;
    int32 channelCount;
    String128 name;
    BusType busType;
    uint32 flags;
};

struct RoutingInfo {
    MediaType mediaType;
    int32 busIndex;
    int32 channel;
};

// Three int32 members end at byte 12, and the double starts at 16; the four bytes between are
// padding.
struct ProcessSetup {
    int32 processMode;
    int32 symbolicSampleSize;
    int32 maxSamplesPerBlock;
    SampleRate sampleRate;
};

// One bus with its channel pointers. The union has no tag of its own:
// ProcessData::symbolicSampleSize tells which member to read, kSample32 for channelBuffers32 and
// kSample64 for channelBuffers64. silenceFlags has one bit per channel, bit 0 for the first. The
// 8-byte alignment of that field keeps the size at 24 even with 4-byte pointers (16 + 4 + 4
// padding).
struct AudioBusBuffers {
    int32 numChannels;
    uint64 silenceFlags;
    union {
        Sample32** channelBuffers32;
        Sample64** channelBuffers64;
    };
};

struct FrameRate {
    uint32 framesPerSecond;
    uint32 flags;
};

struct Chord {
    uint8 keyNote;
    uint8 rootNote;
    int16 chordMask;
};

// The last member ends at byte 108, and the 8-byte alignment rounds the size up to 112. Fields
// whose bit in state is clear may hold anything.
struct ProcessContext {
    uint32 state;
    double sampleRate;
    TSamples projectTimeSamples;
    // Has no validity bit in ProcessContextState, unlike the musical position below.
    int64 systemTime;
    TSamples continousTimeSamples;
    TQuarterNotes projectTimeMusic;
    TQuarterNotes barPositionMusic;
    TQuarterNotes cycleStartMusic;
    TQuarterNotes cycleEndMusic;
    double tempo;
    int32 timeSigNumerator;
    int32 timeSigDenominator;
    Chord chord;
    int32 smpteOffsetSubframes;
    FrameRate frameRate;
    int32 samplesToNextClock;
};

// Values cross the interface normalised, the default included. stepCount is the number of steps
// between values, not of values: 0 means continuous, 1 a switch, and 3 a list of four entries.
struct ParameterInfo {
    ParamID id;
    String128 title;
    String128 shortTitle;
    String128 units;
    int32 stepCount;
    ParamValue defaultNormalizedValue;
    UnitID unitId;
    int32 flags;
};

// The changes of one parameter within one block, as points whose sampleOffset counts from the
// start of that block. Valid point indices run from 0 to getPointCount() - 1.
class IParamValueQueue : public FUnknown {
public:
    virtual ParamID TM_VST3_CALL getParameterId() = 0;
    virtual int32 TM_VST3_CALL getPointCount() = 0;
    virtual tresult TM_VST3_CALL getPoint(int32 index, int32& sampleOffset, ParamValue& value) = 0;
    virtual tresult TM_VST3_CALL addPoint(int32 sampleOffset, ParamValue value, int32& index) = 0;

    // Compared word for word when the other side asks for an interface, so a changed digit makes
    // the interface unreachable.
    static constexpr Uid iid = makeUid(0x01263A18, 0xED074F6F, 0x98C9D356, 0x4686F9BA);

protected:
    // Protected, so nobody can delete an object through the interface; its lifetime follows the
    // reference count of FUnknown. Not virtual, because a virtual destructor would add entries to
    // the method table and shift what the binary interface expects there. The other interfaces do
    // the same.
    ~IParamValueQueue() = default;
};

class IParameterChanges : public FUnknown {
public:
    virtual int32 TM_VST3_CALL getParameterCount() = 0;
    // The index is the position of a queue in this list, not a ParamID; ask the queue's
    // getParameterId() which parameter it belongs to.
    virtual IParamValueQueue* TM_VST3_CALL getParameterData(int32 index) = 0;
    virtual IParamValueQueue* TM_VST3_CALL addParameterData(const ParamID& id, int32& index) = 0;

    static constexpr Uid iid = makeUid(0xA4779663, 0x0BB64A56, 0xB44384A8, 0x466FEB9D);

protected:
    ~IParameterChanges() = default;
};

// Events (notes) are not used by the effect; the list is only passed through.
class IEventList;

// numInputs and numOutputs count buses, not channels: a stereo effect with one input bus has
// numInputs 1 and inputs[0].numChannels 2. A host may send a block with numSamples 0 just to
// deliver parameter changes, so the queues must be read even when there is no audio.
struct ProcessData {
    int32 processMode;
    int32 symbolicSampleSize;
    int32 numSamples;
    int32 numInputs;
    int32 numOutputs;
    AudioBusBuffers* inputs;
    AudioBusBuffers* outputs;
    IParameterChanges* inputParameterChanges;
    IParameterChanges* outputParameterChanges;
    IEventList* inputEvents;
    IEventList* outputEvents;
    ProcessContext* processContext;
};

// Method order fixes the table slots the host calls by position. Add, remove or reorder nothing
// here, even a method the effect has no use for.
class IComponent : public IPluginBase {
public:
    virtual tresult TM_VST3_CALL getControllerClassId(TUID classId) = 0;
    virtual tresult TM_VST3_CALL setIoMode(IoMode mode) = 0;
    virtual int32 TM_VST3_CALL getBusCount(MediaType type, BusDirection dir) = 0;
    virtual tresult TM_VST3_CALL getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& bus) = 0;
    virtual tresult TM_VST3_CALL getRoutingInfo(RoutingInfo& inInfo, RoutingInfo& outInfo) = 0;
    virtual tresult TM_VST3_CALL activateBus(MediaType type, BusDirection dir, int32 index, TBool state) = 0;
    virtual tresult TM_VST3_CALL setActive(TBool state) = 0;
    virtual tresult TM_VST3_CALL setState(IBStream* state) = 0;
    virtual tresult TM_VST3_CALL getState(IBStream* state) = 0;

    static constexpr Uid iid = makeUid(0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802);

protected:
    ~IComponent() = default;
};

class IAudioProcessor : public FUnknown {
public:
    virtual tresult TM_VST3_CALL setBusArrangements(SpeakerArrangement* inputs, int32 numIns,
                                                   SpeakerArrangement* outputs, int32 numOuts) = 0;
    virtual tresult TM_VST3_CALL getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr) = 0;
    virtual tresult TM_VST3_CALL canProcessSampleSize(int32 symbolicSampleSize) = 0;
    // The host keeps the answer, so a later change has to be announced with kLatencyChanged before
    // it asks again.
    virtual uint32 TM_VST3_CALL getLatencySamples() = 0;
    // Called while the component is inactive, so buffers sized by maxSamplesPerBlock can be
    // allocated here rather than in process().
    virtual tresult TM_VST3_CALL setupProcessing(ProcessSetup& setup) = 0;
    virtual tresult TM_VST3_CALL setProcessing(TBool state) = 0;
    virtual tresult TM_VST3_CALL process(ProcessData& data) = 0;
    virtual uint32 TM_VST3_CALL getTailSamples() = 0;

    static constexpr Uid iid = makeUid(0x42043F99, 0xB7DA453C, 0xA569E79D, 0x9AAEC33D);

protected:
    ~IAudioProcessor() = default;
};

class IProcessContextRequirements : public FUnknown {
public:
    virtual uint32 TM_VST3_CALL getProcessContextRequirements() = 0;

    static constexpr Uid iid = makeUid(0x2A654303, 0xEF764E3D, 0x95B5FE83, 0x730EF6D0);

protected:
    ~IProcessContextRequirements() = default;
};

// Implemented by the host and called by the controller. A gesture is beginEdit, any number of
// performEdit calls, then endEdit, with the same id throughout.
class IComponentHandler : public FUnknown {
public:
    virtual tresult TM_VST3_CALL beginEdit(ParamID id) = 0;
    virtual tresult TM_VST3_CALL performEdit(ParamID id, ParamValue valueNormalized) = 0;
    virtual tresult TM_VST3_CALL endEdit(ParamID id) = 0;
    virtual tresult TM_VST3_CALL restartComponent(int32 flags) = 0;

    static constexpr Uid iid = makeUid(0x93A0BEA3, 0x0BD045DB, 0x8E890B0C, 0xC1E46AC6);

protected:
    ~IComponentHandler() = default;
};

class IPlugView;

class IEditController : public IPluginBase {
public:
    // Receives the state written by the component's getState, whereas setState below restores data
    // the controller itself wrote.
    virtual tresult TM_VST3_CALL setComponentState(IBStream* state) = 0;
    virtual tresult TM_VST3_CALL setState(IBStream* state) = 0;
    virtual tresult TM_VST3_CALL getState(IBStream* state) = 0;
    virtual int32 TM_VST3_CALL getParameterCount() = 0;
    // Takes a position from 0 to getParameterCount() - 1; the methods below identify a parameter
    // by the id that this call returns in info.
    virtual tresult TM_VST3_CALL getParameterInfo(int32 paramIndex, ParameterInfo& info) = 0;
    // As a parameter, String128 is only a pointer, so sizeof(string) does not give the buffer
    // size; the limit is 128 units including the terminator.
    virtual tresult TM_VST3_CALL getParamStringByValue(ParamID id, ParamValue valueNormalized, String128 string) = 0;
    virtual tresult TM_VST3_CALL getParamValueByString(ParamID id, TChar* string, ParamValue& valueNormalized) = 0;
    // For a parameter running linearly from 0 to 24, 0.5 becomes 12 here, and
    // plainParamToNormalized turns 12 back into 0.5.
    virtual ParamValue TM_VST3_CALL normalizedParamToPlain(ParamID id, ParamValue valueNormalized) = 0;
    virtual ParamValue TM_VST3_CALL plainParamToNormalized(ParamID id, ParamValue plainValue) = 0;
    virtual ParamValue TM_VST3_CALL getParamNormalized(ParamID id) = 0;
    virtual tresult TM_VST3_CALL setParamNormalized(ParamID id, ParamValue value) = 0;
    virtual tresult TM_VST3_CALL setComponentHandler(IComponentHandler* handler) = 0;
    virtual IPlugView* TM_VST3_CALL createView(FIDString name) = 0;

    static constexpr Uid iid = makeUid(0xDCD7BBE3, 0x7742448D, 0xA874AACC, 0x979C759E);

protected:
    ~IEditController() = default;
};

// Asked of the host's handler by a controller that runs apart from its component; this
// effect has one object and only recognises it.
class IConnectionPoint;
constexpr Uid kConnectionPointIid = makeUid(0x70A4156F, 0x6E6E4026, 0x989148BF, 0xAA60D8D1);

// ---------------------------------------------------------------- layout checks

static_assert(sizeof(BusInfo) == 276, "BusInfo size");
// The size alone would not reveal two swapped members of equal width, so the offsets are checked
// too.
static_assert(offsetof(BusInfo, direction) == 4 && offsetof(BusInfo, channelCount) == 8 &&
                  offsetof(BusInfo, name) == 12 && offsetof(BusInfo, busType) == 268 &&
                  offsetof(BusInfo, flags) == 272,
              "BusInfo offsets");
static_assert(sizeof(RoutingInfo) == 12, "RoutingInfo size");
static_assert(sizeof(ProcessSetup) == 24, "ProcessSetup size");
static_assert(offsetof(ProcessSetup, symbolicSampleSize) == 4 && offsetof(ProcessSetup, maxSamplesPerBlock) == 8 &&
                  offsetof(ProcessSetup, sampleRate) == 16,
              "ProcessSetup offsets");
static_assert(sizeof(AudioBusBuffers) == 24, "AudioBusBuffers size");
static_assert(offsetof(AudioBusBuffers, silenceFlags) == 8 && offsetof(AudioBusBuffers, channelBuffers32) == 16,
              "AudioBusBuffers offsets");
static_assert(sizeof(ParameterInfo) == 792, "ParameterInfo size");
// Three strings of 256 bytes after the 4-byte id start at 4, 260 and 516 and end at 772.
static_assert(offsetof(ParameterInfo, title) == 4 && offsetof(ParameterInfo, shortTitle) == 260 &&
                  offsetof(ParameterInfo, units) == 516 && offsetof(ParameterInfo, stepCount) == 772 &&
                  offsetof(ParameterInfo, defaultNormalizedValue) == 776 && offsetof(ParameterInfo, unitId) == 784 &&
                  offsetof(ParameterInfo, flags) == 788,
              "ParameterInfo offsets");
static_assert(sizeof(ProcessContext) == 112, "ProcessContext size");
static_assert(offsetof(ProcessContext, sampleRate) == 8 && offsetof(ProcessContext, projectTimeSamples) == 16 &&
                  offsetof(ProcessContext, systemTime) == 24 && offsetof(ProcessContext, continousTimeSamples) == 32 &&
                  offsetof(ProcessContext, projectTimeMusic) == 40 && offsetof(ProcessContext, barPositionMusic) == 48 &&
                  offsetof(ProcessContext, cycleStartMusic) == 56 && offsetof(ProcessContext, cycleEndMusic) == 64 &&
                  offsetof(ProcessContext, tempo) == 72 && offsetof(ProcessContext, timeSigNumerator) == 80 &&
                  offsetof(ProcessContext, timeSigDenominator) == 84 && offsetof(ProcessContext, chord) == 88 &&
                  offsetof(ProcessContext, smpteOffsetSubframes) == 92 && offsetof(ProcessContext, frameRate) == 96 &&
                  offsetof(ProcessContext, samplesToNextClock) == 104,
              "ProcessContext offsets");
#if defined(_WIN32) && !defined(_WIN64)
// Five int32 members (20 bytes) and seven 4-byte pointers make 48.
static_assert(sizeof(ProcessData) == 48, "ProcessData size (Windows x86)");
static_assert(offsetof(ProcessData, inputs) == 20 && offsetof(ProcessData, outputs) == 24 &&
                  offsetof(ProcessData, inputParameterChanges) == 28 &&
                  offsetof(ProcessData, outputParameterChanges) == 32 && offsetof(ProcessData, inputEvents) == 36 &&
                  offsetof(ProcessData, outputEvents) == 40 && offsetof(ProcessData, processContext) == 44,
              "ProcessData offsets (Windows x86)");
#else
// With 8-byte pointers, four bytes of padding move the first one from 20 to 24, and seven of them
// end at 80.
static_assert(sizeof(ProcessData) == 80, "ProcessData size (x86-64)");
static_assert(offsetof(ProcessData, inputs) == 24 && offsetof(ProcessData, outputs) == 32 &&
                  offsetof(ProcessData, inputParameterChanges) == 40 &&
                  offsetof(ProcessData, outputParameterChanges) == 48 && offsetof(ProcessData, inputEvents) == 56 &&
                  offsetof(ProcessData, outputEvents) == 64 && offsetof(ProcessData, processContext) == 72,
              "ProcessData offsets (x86-64)");
#endif
static_assert(offsetof(ProcessData, symbolicSampleSize) == 4 && offsetof(ProcessData, numSamples) == 8 &&
                  offsetof(ProcessData, numInputs) == 12 && offsetof(ProcessData, numOutputs) == 16,
              "ProcessData leading offsets");

}  // namespace vst3
