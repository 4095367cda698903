/*
 * Drives one VST 2.4 plug-in through its descriptor and answers the requests it sends back. create
 * runs the entry point, checks the descriptor and opens it; prepare, announceChannels and resume
 * then ready it for process, and the destructor suspends and closes it. Calls go out through
 * dispatch or the descriptor's own function pointers, inside a catch that reports to the observer.
 * Calls back land in hostCallback, which finds the instance and passes the request to answer. The
 * rate, block size, pin counts and transport position that prepare, resume and process store are
 * what answer and timeInfo report, so they must be current before the plug-in is called.
 */
#include "host/vst_instance.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <sstream>

#include "host/plugin_library.h"
#include "platform/vst/vendor_requests.h"

namespace tmhost {

namespace {

constexpr VstIntPtr kHostVstVersion = 2400;
constexpr VstIntPtr kHostVendorVersion = 1000;
constexpr const char* kHostVendor = "TractMorph";
constexpr const char* kHostProduct = "tractmorph-host";
// Upper limits that readCounts still accepts; a descriptor that goes beyond them is refused.
constexpr int kMaxPluginChannels = 64;
constexpr int kMaxPluginParams = 100000;
constexpr size_t kTextBufferSize = 1024;       // bytes; texts are read up to the first zero
constexpr double kMaxLatencySeconds = 10.0;
// Bounds the pixel buffer in renderEditor: 8192 x 8192 at 4 bytes a pixel is 256 MiB, where the
// first buffer offered takes 4 MiB.
constexpr int kMaxEditorSide = 8192;            // pixels
constexpr int kFallbackEditorSide = 1024;       // pixels, first buffer offered for rendering

// The instance whose entry point is running on this thread: the plug-in may call back
// (audioMasterVersion) before we know its descriptor.
thread_local VstInstance* constructingInstance = nullptr;
// The instance whose process callback is running on this thread, if any.
thread_local const VstInstance* processingInstance = nullptr;

// Entry points and effClose of different instances do not overlap.
std::mutex& lifecycleMutex()
{
    // Not recursive: a thread that holds it must not destroy an instance that has a descriptor, as
    // the destructor locks it too.
    static std::mutex m;
    return m;
}

void copyText(void* ptr, const char* text, size_t capacity)
{
    if (ptr == nullptr)
        return;
    // Cuts a text that does not fit and still terminates it; `capacity` counts the terminator.
    std::snprintf(static_cast<char*>(ptr), capacity, "%s", text);
}

const char* categoryName(VstIntPtr category)
{
    static const char* const names[] = {"unknown",      "effect",      "synth",   "analysis",
                                        "mastering",    "spatializer", "room fx", "surround fx",
                                        "restoration",  "offline",     "shell",   "generator"};
    // The number comes from the plug-in, so both ends are checked. The table follows the
    // interface's numbering from 0: 2 gives "synth", 12 is past the end and gives "(invalid)".
    if (category >= 0 && category < static_cast<VstIntPtr>(sizeof names / sizeof names[0]))
        return names[category];
    return "(invalid)";
}

std::string fourCCText(VstInt32 id)
{
    std::string s;
    // Highest byte first, so 0x41424344 reads "ABCD". One unprintable byte empties the whole text,
    // and describe then shows the hexadecimal form alone.
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = static_cast<char>((static_cast<uint32_t>(id) >> shift) & 0xFF);
        if (c < 0x20 || c > 0x7E)
            return "";
        s += c;
    }
    return s;
}

}  // namespace

std::unique_ptr<PluginLibrary> openPlugin(const std::string& path, PluginEntryProc& entry, std::string& error)
{
    std::string loadError;
    std::unique_ptr<PluginLibrary> library = PluginLibrary::open(path, loadError);
    if (!library) {
        error = "cannot load " + path + ": " + loadError;
        return nullptr;
    }
    // An address inside the loaded binary: the caller has to keep the library loaded for as long
    // as it uses the entry point or an instance made from it.
    entry = reinterpret_cast<PluginEntryProc>(library->vstEntry());
    if (entry == nullptr) {
        error = path + " is not a VST 2 plug-in: it exports neither VSTPluginMain nor main";
        return nullptr;
    }
    return library;
}

// Replaces first and trims afterwards, so a line break at the end survives as a mark: "  Gain\n "
// becomes "Gain?". Bytes from 0x80 up pass unchanged; without the cast to unsigned they could
// count as negative and so as control characters.
std::string cleanText(const std::string& raw)
{
    std::string s;
    for (char c : raw)
        s += (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) ? '?' : c;
    const auto first = s.find_first_not_of(' ');
    // Empty or blank text ends here; substr would throw on a start of npos.
    if (first == std::string::npos)
        return "";
    return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

// Leaves `effect` null, which makes the destructor do nothing until create has attached a
// descriptor.
VstInstance::VstInstance(const TransportSettings& transport, InstanceObserver* observer)
    : transport(transport), observer(observer)
{
}

std::unique_ptr<VstInstance> VstInstance::create(PluginEntryProc entry, const TransportSettings& transport,
                                                 std::string& error, InstanceObserver* observer)
{
    // Declared before the lock on purpose of order: locals go in reverse, so on a failed return
    // the mutex is released first and the instance's destructor can then take it for effClose.
    // Swapping the two lines would deadlock.
    std::unique_ptr<VstInstance> instance(new VstInstance(transport, observer));
    std::lock_guard<std::mutex> lock(lifecycleMutex());
    AEffect* effect = nullptr;
    bool threw = false;
    constructingInstance = instance.get();
    try {
        effect = entry(&VstInstance::hostCallback);
    } catch (...) {
        threw = true;
    }
    // Cleared on the throwing path too, as the catch above lets control reach this line; otherwise
    // a later callback on this thread could be sent to a destroyed instance.
    constructingInstance = nullptr;
    if (threw) {
        instance->caught("entry point", -1);
        error = "the plug-in's entry point threw an exception";
        return nullptr;
    }
    if (effect == nullptr) {
        error = "the plug-in's entry point gave no instance (null descriptor)";
        return nullptr;
    }
    if (effect->magic != kEffectMagic) {
        // Not something we may call into, nor close: leak it rather than guess.
        error = "the entry point answered something that is not a VST 2 descriptor (bad magic)";
        return nullptr;
    }
    // Without a dispatcher there is no way to send effClose, so the descriptor is not attached and
    // the destructor leaves it alone.
    if (effect->dispatcher == nullptr) {
        error = "the plug-in's descriptor has no dispatcher";
        return nullptr;
    }
    // Set before effOpen, because the plug-in may call back during it and hostCallback now finds
    // the instance through this field.
    effect->user = instance.get();
    instance->effect = effect;
    // The first reading refuses absurd counts before the plug-in is opened, and gives answer a
    // valid paramCount for callbacks made during effOpen.
    if (!instance->readCounts(error))
        return nullptr;   // the destructor closes it
    instance->dispatch(effOpen);
    // Some plug-ins settle their channel and parameter counts in effOpen.
    if (!instance->readCounts(error))
        return nullptr;
    if (observer != nullptr)
        observer->created();
    return instance;
}

void VstInstance::caught(const char* call, VstInt32 opcode) const
{
    if (observer != nullptr)
        observer->exceptionCaught(call, opcode);
}

VstInstance::~VstInstance()
{
    if (effect == nullptr)
        return;
    // Stops the audio side before effClose, and before the lock: the mutex covers closing, not
    // suspending.
    if (isRunning)
        suspend();
    std::lock_guard<std::mutex> lock(lifecycleMutex());
    dispatch(effClose);   // the plug-in deletes itself: effect is gone after this
    effect = nullptr;
}

// Copies the counts only once they have passed, so a failure leaves the old ones. create is the
// sole caller; the copies stay as they were after effOpen even if the descriptor changes later.
bool VstInstance::readCounts(std::string& error)
{
    const AEffect& e = *effect;
    if (e.numInputs < 0 || e.numInputs > kMaxPluginChannels || e.numOutputs < 0 ||
        e.numOutputs > kMaxPluginChannels) {
        error = "the plug-in declares an implausible channel count (" + std::to_string(e.numInputs) + " in, " +
                std::to_string(e.numOutputs) + " out)";
        return false;
    }
    if (e.numParams < 0 || e.numParams > kMaxPluginParams) {
        error = "the plug-in declares an implausible parameter count (" + std::to_string(e.numParams) + ")";
        return false;
    }
    inputCount = e.numInputs;
    outputCount = e.numOutputs;
    paramCount = e.numParams;
    return true;
}

// An exception gives 0, the same as a plug-in that answers 0; callers cannot tell them apart, but
// the observer hears of it.
VstIntPtr VstInstance::dispatch(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) const
{
    try {
        return effect->dispatcher(effect, opcode, index, value, ptr, opt);
    } catch (...) {
        caught("dispatcher", opcode);
        return 0;   // the plug-in's own business; the host carries on
    }
}

// The value travels in the float argument. An answer other than 1 counts as no text; the buffer
// has one byte beyond the stated capacity for the terminator.
std::string VstInstance::editorText(int index, float value) const
{
    char text[kEditorTextCapacity + 1] = {};
    if (dispatch(effVendorSpecific, kTractMorphEditorTextRequest, index, text, value) != 1)
        return std::string();
    text[kEditorTextCapacity] = '\0';
    return cleanText(text);
}

std::string VstInstance::dispatchText(VstInt32 opcode, VstInt32 index, bool* terminated) const
{
    std::vector<char> buffer(kTextBufferSize, '\0');
    dispatch(opcode, index, 0, buffer.data());
    // The last byte is left out of the search because the next step overwrites it. As the buffer
    // starts as zeros, the result is false only when the first 1023 bytes hold no zero.
    if (terminated != nullptr)
        *terminated = std::memchr(buffer.data(), 0, buffer.size() - 1) != nullptr;
    buffer.back() = '\0';
    return std::string(buffer.data());
}

VstIntPtr VSTCALLBACK VstInstance::hostCallback(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value,
                                                void* ptr, float opt)
{
    VstInstance* self = nullptr;
    // While the entry point runs, `user` is not ours yet, or the plug-in passes null; the thread's
    // constructing instance stands in then.
    if (effect != nullptr && effect->magic == kEffectMagic && effect->user != nullptr)
        self = static_cast<VstInstance*>(effect->user);
    else
        self = constructingInstance;
    // Answered before the null test: it needs no instance, and plug-ins commonly ask it from their
    // entry point.
    if (opcode == audioMasterVersion)
        return kHostVstVersion;
    if (self == nullptr)
        return 0;
    return self->answer(opcode, index, value, ptr, opt);
}

VstIntPtr VstInstance::answer(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float)
{
    switch (opcode) {
    // The index is checked because it comes from the plug-in, which keeps lastEdited at -1 or a
    // valid index. During the entry point paramCount is still 0, so nothing is noted.
    case audioMasterAutomate:
        // The plug-in already holds the new value; this host records no automation, and
        // notes which parameter moved (the --edit window's title shows it).
        if (index >= 0 && index < paramCount)
            lastEdited.store(index, std::memory_order_relaxed);
        return 0;
    // The descriptor is not attached until the entry point has returned; the answer is 0 before
    // that.
    case audioMasterCurrentId:
        return effect != nullptr ? effect->uniqueID : 0;
    case audioMasterIdle:
        return 0;   // no window: nothing to refresh
    // With one input in use, input pin 0 answers 0 and pin 1 answers 1. Before prepare both counts
    // are 0, so pin 0 already reads as unconnected.
    case audioMasterPinConnected:
        // value 1: input pin, 0: output pin; the answer 0 means connected.
        return index < (value != 0 ? usedInputs : usedOutputs) ? 0 : 1;
    // Points into this instance, and the next such request overwrites it. Without a tempo the
    // pointer is null and the answer 0.
    case audioMasterGetTime:
        return reinterpret_cast<VstIntPtr>(timeInfo());
    // The answer is an integer, so a fraction of a hertz is dropped; before prepare it is the
    // default of 44100.
    case audioMasterGetSampleRate:
        return static_cast<VstIntPtr>(hostRate);
    case audioMasterGetBlockSize:
        return blockSize;
    case audioMasterGetVendorString:
        copyText(ptr, kHostVendor, kVstMaxVendorStrLen);
        return 1;
    case audioMasterGetProductString:
        copyText(ptr, kHostProduct, kVstMaxProductStrLen);
        return 1;
    case audioMasterGetVendorVersion:
        return kHostVendorVersion;
    case audioMasterCanDo: {
        if (ptr == nullptr)
            return 0;
        const char* what = static_cast<const char*>(ptr);
        if (std::strcmp(what, "sendVstTimeInfo") == 0 || std::strcmp(what, "startStopProcess") == 0)
            return 1;
        return 0;
    }
    case audioMasterGetLanguage:
        return 1;   // English
    case audioMasterBeginEdit:
        if (index >= 0 && index < paramCount)
            lastEdited.store(index, std::memory_order_relaxed);
        return 1;
    case audioMasterEndEdit:
    case audioMasterUpdateDisplay:
        return 1;
    case audioMasterIOChanged:
        // The descriptor (initialDelay, the counts) changed: this host reads initialDelay
        // whenever it needs it, and counts the calls for the validator.
        ++ioChangeCount;
        // processingInstance belongs to the thread, so a call from another thread during a block
        // raises only the first count.
        if (processingInstance == this)
            ++ioChangesInProcess;
        return 1;
    case audioMasterGetCurrentProcessLevel:
        // Inside processReplacing the calling thread plays the audio thread; elsewhere a
        // user-interface thread, where a plug-in may tell a changed delay at once.
        return processingInstance == this ? kVstProcessLevelRealtime : kVstProcessLevelUser;
    // `index` carries the width and `value` the height; both must be positive before the handler
    // is asked.
    case audioMasterSizeWindow:
        return sizeWindow && index > 0 && value > 0 && sizeWindow(index, static_cast<int>(value)) ? 1 : 0;
    default:
        return 0;   // MIDI, offline processing: not offered
    }
}

VstTimeInfo* VstInstance::timeInfo()
{
    if (!transport.hasTempo)
        return nullptr;
    constexpr double kBeatsPerBar = 4.0;
    time = VstTimeInfo{};
    time.samplePos = samplePosition;
    time.sampleRate = hostRate;
    time.tempo = transport.tempo;
    // At 110250 samples, 44100 Hz and 120 BPM: 2.5 seconds, 5 beats, and the bar began at beat 4.
    // The whole time since resume is counted at the present tempo, so a tempo change moves the
    // position.
    time.ppqPos = samplePosition / hostRate * transport.tempo / 60.0;
    time.barStartPos = std::floor(time.ppqPos / kBeatsPerBar) * kBeatsPerBar;
    time.timeSigNumerator = 4;
    time.timeSigDenominator = 4;
    time.flags = kVstTransportPlaying | kVstTempoValid | kVstPpqPosValid | kVstBarsValid | kVstTimeSigValid;
    // transportStarted is set after a block, so requests made from resume until the end of the
    // first block carry this flag.
    if (!transportStarted)
        time.flags |= kVstTransportChanged;
    return &time;
}

bool VstInstance::prepare(double sampleRate, int maxBlockSize, int inputsInUse, int outputsInUse, std::string& error)
{
    if (outputCount == 0) {
        error = "the plug-in has no audio outputs";
        return false;
    }
    // Both the flag and the pointer are required, the same test as in process, so what passes here
    // has a callback to run there.
    const bool canReplace = (effect->flags & effFlagsCanReplacing) != 0 && effect->processReplacing != nullptr;
    if (!canReplace && effect->process == nullptr) {
        error = "the plug-in has no audio process callback";
        return false;
    }
    // Stored before the two requests, so a plug-in that asks for the rate or block size while
    // handling them gets the new figures. The checks above come first: a refused prepare changes
    // nothing.
    hostRate = sampleRate;
    blockSize = maxBlockSize;
    usedInputs = inputsInUse;
    usedOutputs = outputsInUse;
    dispatch(effSetSampleRate, 0, 0, nullptr, static_cast<float>(sampleRate));
    dispatch(effSetBlockSize, 0, maxBlockSize);
    return true;
}

void VstInstance::announceChannels(int channels)
{
    VstSpeakerArrangement in{}, out{};
    in.type = out.type = channels == 1 ? kSpeakerArrMono : kSpeakerArrStereo;
    in.numChannels = std::min(channels, inputCount);
    out.numChannels = std::min(channels, outputCount);
    // The input layout goes in `value` and the output layout in `ptr`, both locals that live only
    // until this function returns. The answer is not used: the pins are announced either way.
    dispatch(effSetSpeakerArrangement, 0, reinterpret_cast<VstIntPtr>(&in), &out);
    // Unused pins are announced as well, which turns off those left from an earlier, wider layout:
    // mono on two inputs sends 1 for pin 0 and 0 for pin 1.
    for (int i = 0; i < inputCount; ++i)
        dispatch(effConnectInput, i, i < channels ? 1 : 0);
    for (int i = 0; i < outputCount; ++i)
        dispatch(effConnectOutput, i, i < channels ? 1 : 0);
}

void VstInstance::resume()
{
    // Reset before the plug-in is woken, so a time request made during effMainsChanged already
    // sees position 0.
    samplePosition = 0.0;
    transportStarted = false;
    dispatch(effMainsChanged, 0, 1);
    dispatch(effStartProcess);
    isRunning = true;
}

void VstInstance::suspend()
{
    dispatch(effStopProcess);
    dispatch(effMainsChanged, 0, 0);
    isRunning = false;
}

// Checks neither that the instance is running nor that `frames` fits the announced block size;
// that is up to the caller, as are valid pointers for the declared channels.
void VstInstance::process(float** inputs, float** outputs, int frames)
{
    for (int c = 0; c < outputCount; ++c) {
        bool inPlace = false;
        // An output is compared with every input, not just the one of the same number, since
        // clearing it would wipe input not yet read. Only equal pointers are recognised, not
        // partly overlapping buffers.
        for (int i = 0; i < inputCount && !inPlace; ++i)
            inPlace = outputs[c] == inputs[i];
        if (!inPlace)
            std::memset(outputs[c], 0, sizeof(float) * static_cast<size_t>(frames));
    }
    // Done before the callback so the plug-in's time request sees the new tempo. From 120 BPM: 120
    // * 1.37 + 17 = 181.4, plus 40 gives 221.4; the next is 320.318 less 200, plus 40, about
    // 160.3. The remainder keeps it from 40 to below 240.
    if (transport.newTempoEveryBlock) {
        const double previous = transport.hasTempo ? transport.tempo : 120.0;
        transport.hasTempo = true;
        transport.tempo = 40.0 + std::fmod(previous * 1.37 + 17.0, 200.0);   // BPM
    }
    const bool canReplace = (effect->flags & effFlagsCanReplacing) != 0 && effect->processReplacing != nullptr;
    // Kept and put back afterwards, so a process call nested in another on the same thread does
    // not erase the outer one's mark.
    const VstInstance* const outer = processingInstance;
    processingInstance = this;
    if (observer != nullptr)
        observer->audioCallback(true);
    try {
        if (canReplace)
            effect->processReplacing(effect, inputs, outputs, frames);
        else
            effect->process(effect, inputs, outputs, frames);
    } catch (...) {
        // An exception out of the plug-in's audio callback: the host carries on.
        caught(canReplace ? "processReplacing" : "process", -1);
    }
    // Reached after an exception too, so the observer's true and false calls stay paired, and the
    // position below still advances by the block.
    if (observer != nullptr)
        observer->audioCallback(false);
    processingInstance = outer;
    samplePosition += frames;
    transportStarted = true;
    if (observer != nullptr)
        observer->processed(frames);
}

std::string VstInstance::parameterName(int index) const { return cleanText(dispatchText(effGetParamName, index)); }
std::string VstInstance::parameterDisplay(int index) const { return cleanText(dispatchText(effGetParamDisplay, index)); }
std::string VstInstance::parameterLabel(int index) const { return cleanText(dispatchText(effGetParamLabel, index)); }

float VstInstance::getParameter(int index) const
{
    // A missing callback and an exception both read as 0, which a caller cannot tell from a real
    // value of 0.
    if (effect->getParameter == nullptr)
        return 0.0f;
    try {
        return effect->getParameter(effect, index);
    } catch (...) {
        caught("getParameter", -1);
        return 0.0f;
    }
}

// Index and value go to the plug-in unchecked. The observer counts the call even if it threw, but
// not when there is no callback.
void VstInstance::setParameter(int index, float value)
{
    if (effect->setParameter == nullptr)
        return;
    try {
        effect->setParameter(effect, index, value);
    } catch (...) {
        caught("setParameter", -1);
    }
    if (observer != nullptr)
        observer->parameterSet();
}

bool VstInstance::string2parameter(int index, const std::string& text)
{
    std::vector<char> buffer(text.begin(), text.end());
    // A writable copy with at least one zero after the text: 5 characters get 1024 bytes, 2000
    // characters get 2001.
    buffer.resize(std::max(buffer.size() + 1, kTextBufferSize), '\0');
    return dispatch(effString2Parameter, index, 0, buffer.data()) != 0;
}

int VstInstance::latencySamples(std::string& warning)
{
    const double limit = kMaxLatencySeconds * hostRate;
    // Our request first: besides being the fallback it is a dispatcher call, on which a
    // plug-in that publishes a changed delay at its host's next request (never from inside
    // processReplacing) brings initialDelay up to date.
    const VstIntPtr reported = dispatch(effVendorSpecific, kTractMorphLatencyRequest, 0, nullptr, 0.0f);
    // Read after the request above, which may have changed it.
    const VstInt32 initial = effect->initialDelay;
    if (initial > 0 && initial <= limit)
        return initial;
    // An implausible initialDelay ends the search with 0; the plug-in's answer to our request
    // counts only when initialDelay is exactly 0. At 44100 Hz the limit is 441000 samples.
    // `warning` is left alone when nothing was ignored.
    if (initial != 0) {
        warning = "ignoring the implausible initial delay (" + std::to_string(initial) + " samples)";
        return 0;
    }
    if (reported > 0 && static_cast<double>(reported) <= limit)
        return static_cast<int>(reported);
    if (reported != 0)
        warning = "ignoring the implausible delay the plug-in reports (" + std::to_string(reported) + " samples)";
    return 0;
}

int VstInstance::tailSamples(double maxSeconds)
{
    const VstIntPtr tail = dispatch(effGetTailSize);
    if (tail <= 1)
        return 0;
    // The smaller value is taken in floating point before the cast, so a huge tail cannot overflow
    // the int: with maxSeconds 2 at 44100 Hz it ends at 88200.
    return static_cast<int>(std::min<double>(static_cast<double>(tail), maxSeconds * hostRate));
}

bool VstInstance::hostRateRange(double& lowest, double& highest)
{
    double range[2] = {0.0, 0.0};
    if (dispatch(effVendorSpecific, kTractMorphHostRateRangeRequest, 0, range, 0.0f) != 1)
        return false;
    // Written as a negated condition so that NaN, which fails every comparison here, is refused
    // too. A plug-in that answers 1 but writes nothing leaves 0 and is refused likewise.
    if (!(range[0] > 0.0 && range[1] >= range[0] && std::isfinite(range[1])))
        return false;   // a garbled answer: trust the plug-in as any other
    lowest = range[0];
    highest = range[1];
    return true;
}

std::string VstInstance::describe(const std::string& pluginPath)
{
    const AEffect& e = *effect;
    std::ostringstream s;
    const std::string id = fourCCText(e.uniqueID);
    char hexId[16];
    std::snprintf(hexId, sizeof hexId, "0x%08X", static_cast<unsigned>(e.uniqueID));

    struct FlagName {
        VstInt32 bit;
        const char* name;
    };
    static const FlagName flagNames[] = {
        {effFlagsHasEditor, "HasEditor"},       {effFlagsHasClip, "HasClip"},
        {effFlagsHasVu, "HasVu"},               {effFlagsCanMono, "CanMono"},
        {effFlagsCanReplacing, "CanReplacing"}, {effFlagsProgramChunks, "ProgramChunks"},
        {effFlagsIsSynth, "IsSynth"},           {effFlagsNoSoundInStop, "NoSoundInStop"},
        {effFlagsCanDoubleReplacing, "CanDoubleReplacing"},
    };
    std::string flags;
    for (const auto& f : flagNames)
        if (e.flags & f.bit)
            flags += (flags.empty() ? "" : " ") + std::string(f.name);

    std::string warning;
    // Asked before the text is built: the request may update initialDelay, and `e` refers to the
    // live descriptor, so both delay lines below show the state after it.
    const int latency = latencySamples(warning);
    const VstIntPtr category = dispatch(effGetPlugCategory);

    s << "Plug-in:         " << pluginPath << "\n"
      << "Effect name:     " << cleanText(dispatchText(effGetEffectName)) << "\n"
      << "Vendor:          " << cleanText(dispatchText(effGetVendorString)) << "\n"
      << "Product:         " << cleanText(dispatchText(effGetProductString)) << "\n"
      << "Vendor version:  " << dispatch(effGetVendorVersion) << "\n"
      << "VST version:     " << dispatch(effGetVstVersion) << "\n"
      << "Unique ID:       " << (id.empty() ? "" : "'" + id + "' ") << hexId << "\n"
      << "Version:         " << e.version << "\n"
      << "Category:        " << categoryName(category) << " (" << category << ")\n"
      << "Flags:           " << (flags.empty() ? "(none)" : flags) << " (0x" << std::hex << e.flags << std::dec
      << ")\n"
      << "Inputs:          " << inputCount << "\n"
      << "Outputs:         " << outputCount << "\n"
      << "Parameters:      " << paramCount << "\n"
      << "Programs:        " << e.numPrograms << "\n"
      << "Initial delay:   " << e.initialDelay << " samples\n"
      << "Latency:         " << latency << " samples at " << hostRate << " Hz"
      << (warning.empty() ? "" : " (" + warning + ")") << "\n"
      << "Tail size:       " << dispatch(effGetTailSize) << " samples\n";
    return s.str();
}

std::string VstInstance::listParameters() const
{
    std::ostringstream s;
    // The column widths are minimums: a longer text pushes the rest of its row to the right, and
    // snprintf cuts what exceeds the buffer.
    char line[512];
    std::snprintf(line, sizeof line, "%5s  %-24s  %-14s  %-12s  %s\n", "Index", "Name", "Value", "Label", "Normalised");
    s << line;
    for (int i = 0; i < paramCount; ++i) {
        std::snprintf(line, sizeof line, "%5d  %-24s  %-14s  %-12s  %.4f\n", i, parameterName(i).c_str(),
                      parameterDisplay(i).c_str(), parameterLabel(i).c_str(),
                      static_cast<double>(getParameter(i)));
        s << line;
    }
    return s.str();
}

bool VstInstance::setEditorScale(double scale)
{
    return dispatch(effVendorSpecific, kTractMorphEditorScaleRequest, 0, nullptr, static_cast<float>(scale)) != 0;
}

bool VstInstance::renderEditor(RgbaImage& image, std::string& error)
{
    // No effEditGetRect: some plug-ins build their window system connection for it, which
    // a headless host may not have. The request reports the size it needs instead.
    int width = kFallbackEditorSide, height = kFallbackEditorSide;
    // Two attempts: the plug-in answers 0 with its own size when the buffer is too small.
    for (int attempt = 0; attempt < 2; ++attempt) {
        std::vector<uint8_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, 0);
        // Goes out with the size and bytes per row of our buffer, and comes back with the editor's
        // own size.
        EditorRenderTarget target{width, height, width * 4, pixels.data()};
        const VstIntPtr ok = dispatch(effVendorSpecific, kTractMorphRenderEditorRequest, 0, &target, 0.0f);
        if (ok != 0) {
            // Held within the buffer offered, whatever size the plug-in wrote, so the copy below
            // cannot read past it.
            image.width = std::min(std::max(target.width, 1), width);
            image.height = std::min(std::max(target.height, 1), height);
            image.pixels.resize(static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * 4);
            // Row by row, as the two row lengths differ: for an 800 pixel wide editor in the 1024
            // wide buffer, row y moves from byte y * 4096 to y * 3200.
            for (int y = 0; y < image.height; ++y)
                std::memcpy(&image.pixels[static_cast<size_t>(y) * static_cast<size_t>(image.width) * 4],
                            &pixels[static_cast<size_t>(y) * static_cast<size_t>(width) * 4],
                            static_cast<size_t>(image.width) * 4);
            return true;
        }
        // A second attempt makes sense only if the plug-in asked for more than it got, and within
        // the limit.
        const bool biggerAsked = target.width > width || target.height > height;
        if (!biggerAsked || target.width > kMaxEditorSide || target.height > kMaxEditorSide)
            break;
        // Neither side shrinks: a request for 1300 x 700 makes the next buffer 1300 x 1024.
        width = std::max(width, target.width);
        height = std::max(height, target.height);
    }
    error = "the plug-in cannot render its editor";
    return false;
}

}  // namespace tmhost
