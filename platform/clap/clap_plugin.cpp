/*
 * Turns the host's C calls into calls on one plug-in object and its audio core. The callbacks
 * recover the instance from plugin_data and forward to ClapPlugin, whose process cuts a host block
 * into core calls, each with its list of timed parameter changes. Edits made in the editor wait in
 * a queue until process or flush hands them to the host. The flags active and processing, set by
 * the lifecycle calls, decide what is allowed and by which route a latency change or an edit
 * reaches the host; activate has to succeed before startProcessing and process are accepted.
 */
#include "platform/clap/clap_plugin.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "parameters/parameter_table.h"
#include "platform/clap/clap_gui.h"

namespace {

constexpr uint32_t kNoPortIndex = 0;

// Copies text into a fixed CLAP name field, always terminated.
void copyName(char* field, size_t size, const char* text)
{
    // snprintf writes at most size - 1 characters and a terminator, so a longer name is cut, and a
    // null text gives an empty field. Passing the text through "%s" keeps a percent sign in it
    // from being read as a format.
    std::snprintf(field, size, "%s", text ? text : "");
}

bool isParameter(clap::Id id)
{
    // Ids are the parameter indices, and the comparison is unsigned: an index of -1 cast to
    // clap::Id becomes 4294967295 and fails, which recordEdit relies on.
    return id < static_cast<clap::Id>(kNumParameters);
}

// How a host should offer each parameter: every one automatable; whole-number steps for
// Shift Pitch, Vocal Range, Mutation, Note Length and the switches; a list of named
// choices for Vocal Range and Note Length; Bypass as the plug-in's bypass.
clap::ParamInfoFlags paramFlags(int32_t index)
{
    clap::ParamInfoFlags flags = clap::kParamIsAutomatable;
    switch (index) {
    case kShiftPitch:
    case kMutation:
        flags |= clap::kParamIsStepped;
        break;
    case kVocalRange:
    case kNoteLength:
        flags |= clap::kParamIsStepped | clap::kParamIsEnum;
        break;
    case kBypass:
        flags |= clap::kParamIsStepped | clap::kParamIsBypass;
        break;
    case kAlienize:
    case kTempoSync:
        flags |= clap::kParamIsStepped;
        break;
    default:
        break;
    }
    return flags;
}

// The value the effect stores for plain value v: clamped to the range, then rounded or
// truncated as its member keeps it (the same way the core takes a plain value).
float storedValue(int32_t index, double v)
{
    // The value goes through the normalized 0 to 1 scale and back because hostToInternal gives it
    // the form the effect keeps. The argument order of max matters: if x is NaN the comparison is
    // false and the result is 0.
    float x = internalToHost(index, clampToRange(index, static_cast<float>(v)));
    x = std::min(1.0f, std::max(0.0f, x));
    return hostToInternal(index, x);
}

// Text without the white space around it.
bool sameTrimmed(const char* text, const char* name)
{
    // True when text equals name once spaces and tabs at both ends of text are skipped: "  Mono "
    // matches "Mono", while "Mono 2" doesn't, because a character other than a blank follows the
    // matched part. Upper and lower case count as different.
    while (*text == ' ' || *text == '\t')
        ++text;
    const size_t n = std::strlen(name);
    if (std::strncmp(text, name, n) != 0)
        return false;
    for (text += n; *text; ++text)
        if (*text != ' ' && *text != '\t')
            return false;
    return true;
}

// The value one of the parameter's display names (or, for Vocal Range, its menu names)
// stands for; false when text is none of them.
bool namedValue(int32_t index, const char* text, double& value)
{
    const ParameterRow& row = parameterRow(index);
    // row.names may be null, so it is tested before it is indexed. The position counts from the
    // row's minInteger: with a minInteger of 1, the third name (v = 2) stands for 3.
    for (int32_t v = 0; row.names && v < row.nameCount; ++v)
        if (sameTrimmed(text, row.names[v])) {
            value = static_cast<double>(row.minInteger + v);
            return true;
        }
    // The menu names are a second list for the same parameter. Here the position is itself the
    // value, with no minInteger added.
    if (index == kVocalRange)
        for (int32_t v = 0; v < kNumVocalRanges; ++v)
            if (sameTrimmed(text, vocalRangeMenuName(v))) {
                value = v;
                return true;
            }
    return false;
}

}  // namespace

// ---------------------------------------------------------------- the C callbacks

// Every entry from the host: finds the instance, calls it, and lets no exception out
// (the answer is then the interface's "no").
struct ClapCallbacks {
    template <typename R, typename F>
    static R guard(const clap::Plugin* plugin, R fallback, F&& call)
    {
        ClapPlugin* self = ClapPlugin::self(plugin);
        if (!self)
            return fallback;
        // R is taken from the fallback alone, and the call's result is converted to it. An
        // exception leaves whatever the call had done so far in place; just the answer is
        // replaced.
        try {
            return call(*self);
        } catch (...) {
            return fallback;
        }
    }
    template <typename F>
    static void guardVoid(const clap::Plugin* plugin, F&& call)
    {
        ClapPlugin* self = ClapPlugin::self(plugin);
        if (!self)
            return;
        try {
            call(*self);
        } catch (...) {
        }
    }

    static bool TM_CLAP_CALL init(const clap::Plugin* p)
    {
        return guard(p, false, [](ClapPlugin& s) { return s.init(); });
    }
    static void TM_CLAP_CALL destroy(const clap::Plugin* p)
    {
        ClapPlugin* self = ClapPlugin::self(p);
        if (!self)
            return;
        try {
            self->hostLink.checkMainThread("destroy");
        } catch (...) {
        }
        delete self;
    }
    static bool TM_CLAP_CALL activate(const clap::Plugin* p, double rate, uint32_t minFrames, uint32_t maxFrames)
    {
        return guard(p, false, [&](ClapPlugin& s) { return s.activate(rate, minFrames, maxFrames); });
    }
    static void TM_CLAP_CALL deactivate(const clap::Plugin* p)
    {
        guardVoid(p, [](ClapPlugin& s) { s.deactivate(); });
    }
    static bool TM_CLAP_CALL startProcessing(const clap::Plugin* p)
    {
        return guard(p, false, [](ClapPlugin& s) { return s.startProcessing(); });
    }
    static void TM_CLAP_CALL stopProcessing(const clap::Plugin* p)
    {
        guardVoid(p, [](ClapPlugin& s) { s.stopProcessing(); });
    }
    static void TM_CLAP_CALL reset(const clap::Plugin* p)
    {
        guardVoid(p, [](ClapPlugin& s) { s.reset(); });
    }
    static clap::ProcessStatus TM_CLAP_CALL process(const clap::Plugin* p, const clap::Process* process)
    {
        // Pointer arguments are tested before guard is entered, since the lambdas dereference
        // them. The other callbacks that pass a reference on do the same.
        if (!process)
            return clap::kProcessError;
        return guard(p, clap::kProcessError, [&](ClapPlugin& s) { return s.process(*process); });
    }
    static const void* TM_CLAP_CALL getExtension(const clap::Plugin* p, const char* id)
    {
        if (!id)
            return nullptr;
        // The cast gives guard the return type const void*; a bare nullptr would make R the type
        // std::nullptr_t, to which the table pointer can't be converted.
        return guard(p, static_cast<const void*>(nullptr), [&](ClapPlugin& s) { return s.extension(id); });
    }
    static void TM_CLAP_CALL onMainThread(const clap::Plugin* p)
    {
        guardVoid(p, [](ClapPlugin& s) { s.onMainThread(); });
    }

    // audio-ports
    static uint32_t TM_CLAP_CALL portCount(const clap::Plugin* p, bool isInput)
    {
        return guard(p, 0u, [&](ClapPlugin& s) { return s.portCount(isInput); });
    }
    static bool TM_CLAP_CALL portGet(const clap::Plugin* p, uint32_t index, bool isInput, clap::AudioPortInfo* info)
    {
        if (!info)
            return false;
        return guard(p, false, [&](ClapPlugin& s) { return s.portInfo(index, isInput, *info); });
    }
    // audio-ports-config
    static uint32_t TM_CLAP_CALL configCount(const clap::Plugin* p)
    {
        // The count is the same for every instance; guard is here to answer 0 for a null plug-in.
        return guard(p, 0u, [](ClapPlugin&) { return static_cast<uint32_t>(ClapPlugin::kNumPortsConfigs); });
    }
    static bool TM_CLAP_CALL configGet(const clap::Plugin* p, uint32_t index, clap::AudioPortsConfig* config)
    {
        if (!config)
            return false;
        return guard(p, false, [&](ClapPlugin& s) { return s.portsConfig(index, *config); });
    }
    static bool TM_CLAP_CALL configSelect(const clap::Plugin* p, clap::Id id)
    {
        return guard(p, false, [&](ClapPlugin& s) { return s.selectPortsConfig(id); });
    }
    // params
    static uint32_t TM_CLAP_CALL paramCount(const clap::Plugin* p)
    {
        return guard(p, 0u, [](ClapPlugin&) { return static_cast<uint32_t>(kNumParameters); });
    }
    static bool TM_CLAP_CALL paramInfo(const clap::Plugin* p, uint32_t index, clap::ParamInfo* info)
    {
        if (!info)
            return false;
        return guard(p, false, [&](ClapPlugin& s) { return s.paramInfo(index, *info); });
    }
    static bool TM_CLAP_CALL paramValue(const clap::Plugin* p, clap::Id id, double* value)
    {
        if (!value)
            return false;
        return guard(p, false, [&](ClapPlugin& s) { return s.paramValue(id, *value); });
    }
    static bool TM_CLAP_CALL valueToText(const clap::Plugin* p, clap::Id id, double value, char* text,
                                         uint32_t capacity)
    {
        // A null text and a zero capacity are refused in ClapPlugin::valueToText, so neither is
        // tested here.
        return guard(p, false, [&](ClapPlugin& s) { return s.valueToText(id, value, text, capacity); });
    }
    static bool TM_CLAP_CALL textToValue(const clap::Plugin* p, clap::Id id, const char* text, double* value)
    {
        if (!text || !value)
            return false;
        return guard(p, false, [&](ClapPlugin& s) { return s.textToValue(id, text, *value); });
    }
    static void TM_CLAP_CALL flush(const clap::Plugin* p, const clap::InputEvents* in, const clap::OutputEvents* out)
    {
        guardVoid(p, [&](ClapPlugin& s) { s.flush(in, out); });
    }
    // latency, tail, state, render
    static uint32_t TM_CLAP_CALL latency(const clap::Plugin* p)
    {
        return guard(p, 0u, [](ClapPlugin& s) { return s.latency(); });
    }
    static uint32_t TM_CLAP_CALL tail(const clap::Plugin* p)
    {
        return guard(p, 0u, [](ClapPlugin& s) { return s.tail(); });
    }
    static bool TM_CLAP_CALL stateSave(const clap::Plugin* p, const clap::OStream* stream)
    {
        if (!stream || !stream->write)
            return false;
        return guard(p, false, [&](ClapPlugin& s) { return s.saveState(*stream); });
    }
    static bool TM_CLAP_CALL stateLoad(const clap::Plugin* p, const clap::IStream* stream)
    {
        if (!stream || !stream->read)
            return false;
        return guard(p, false, [&](ClapPlugin& s) { return s.loadState(*stream); });
    }
    // Offline and realtime rendering are the same processing: no hard realtime need,
    // and either mode is taken as it is.
    static bool TM_CLAP_CALL hardRealtime(const clap::Plugin*) { return false; }
    static bool TM_CLAP_CALL renderSet(const clap::Plugin* p, clap::RenderMode mode)
    {
        return ClapPlugin::self(p) && (mode == clap::kRenderRealtime || mode == clap::kRenderOffline);
    }
    // gui
    static bool TM_CLAP_CALL guiApiSupported(const clap::Plugin* p, const char* api, bool floating)
    {
        // The constructor creates gui and the destructor resets it, so the callbacks in this group
        // use it without a null test, even before init.
        return guard(p, false, [&](ClapPlugin& s) { return s.gui->isApiSupported(api, floating); });
    }
    static bool TM_CLAP_CALL guiPreferredApi(const clap::Plugin* p, const char** api, bool* floating)
    {
        if (!api || !floating || !ClapPlugin::self(p))
            return false;
        *api = ClapGui::windowApi();
        *floating = false;
        return true;
    }
    static bool TM_CLAP_CALL guiCreate(const clap::Plugin* p, const char* api, bool floating)
    {
        return guard(p, false, [&](ClapPlugin& s) {
            s.hostLink.checkMainThread("gui.create");
            return s.gui->create(api, floating);
        });
    }
    static void TM_CLAP_CALL guiDestroy(const clap::Plugin* p)
    {
        guardVoid(p, [](ClapPlugin& s) { s.gui->destroy(); });
    }
    static bool TM_CLAP_CALL guiSetScale(const clap::Plugin* p, double scale)
    {
        return guard(p, false, [&](ClapPlugin& s) { return s.gui->setScale(scale); });
    }
    static bool TM_CLAP_CALL guiGetSize(const clap::Plugin* p, uint32_t* width, uint32_t* height)
    {
        if (!width || !height)
            return false;
        return guard(p, false, [&](ClapPlugin& s) {
            s.gui->size(*width, *height);
            return true;
        });
    }
    static bool TM_CLAP_CALL guiCanResize(const clap::Plugin*) { return false; }
    // Hints a host may lay its window out by: the one size, kept.
    static bool TM_CLAP_CALL guiResizeHints(const clap::Plugin* p, clap::GuiResizeHints* hints)
    {
        if (!hints || !ClapPlugin::self(p))
            return false;
        // The ratio is given in the pixels of scale 1. The larger sizes keep it to within
        // rounding: 837 x 788 at 1.5 is 558 x 525 times 1.5, with the height rounded up from
        // 787.5.
        hints->can_resize_horizontally = false;
        hints->can_resize_vertically = false;
        hints->preserve_aspect_ratio = true;
        hints->aspect_ratio_width = ClapGui::kWidth;
        hints->aspect_ratio_height = ClapGui::kHeight;
        return true;
    }
    // Whatever the host proposes, the one size there is.
    static bool TM_CLAP_CALL guiAdjustSize(const clap::Plugin* p, uint32_t* width, uint32_t* height)
    {
        // The proposed width and height aren't read; guiGetSize overwrites both with the editor's
        // current size.
        return guiGetSize(p, width, height);
    }
    static bool TM_CLAP_CALL guiSetSize(const clap::Plugin* p, uint32_t width, uint32_t height)
    {
        // Compares and changes nothing: with the editor at scale 1, 558 x 525 is accepted and 600
        // x 525 refused. Once the editor has changed its own size, the new size is the one
        // accepted.
        return guard(p, false, [&](ClapPlugin& s) {
            uint32_t w = 0, h = 0;
            s.gui->size(w, h);
            return width == w && height == h;
        });
    }
    static bool TM_CLAP_CALL guiSetParent(const clap::Plugin* p, const clap::Window* window)
    {
        if (!window)
            return false;
        return guard(p, false, [&](ClapPlugin& s) { return s.gui->setParent(*window); });
    }
    // Embedded only: no floating window to keep above another.
    static bool TM_CLAP_CALL guiSetTransient(const clap::Plugin*, const clap::Window*) { return false; }
    static void TM_CLAP_CALL guiSuggestTitle(const clap::Plugin*, const char*) {}
    static bool TM_CLAP_CALL guiShow(const clap::Plugin* p)
    {
        return guard(p, false, [](ClapPlugin& s) { return s.gui->show(); });
    }
    static bool TM_CLAP_CALL guiHide(const clap::Plugin* p)
    {
        return guard(p, false, [](ClapPlugin& s) { return s.gui->hide(); });
    }
    static void TM_CLAP_CALL onTimer(const clap::Plugin* p, clap::Id id)
    {
        guardVoid(p, [&](ClapPlugin& s) { s.gui->onTimer(id); });
    }
    static void TM_CLAP_CALL onFd(const clap::Plugin* p, int fd, clap::PosixFdFlags flags)
    {
        guardVoid(p, [&](ClapPlugin& s) { s.gui->onFd(fd, flags); });
    }

    // One set of tables serves all instances, because the plug-in pointer passed with a call says
    // which instance is meant.
    static const clap::PluginAudioPorts audioPorts;
    static const clap::PluginAudioPortsConfig audioPortsConfig;
    static const clap::PluginParams params;
    static const clap::PluginLatency latencyExtension;
    static const clap::PluginTail tailExtension;
    static const clap::PluginState state;
    static const clap::PluginRender render;
    static const clap::PluginGui gui;
    static const clap::PluginTimerSupport timerSupport;
    static const clap::PluginPosixFdSupport posixFdSupport;
};

// These lists are matched to the fields of the table types by position. Neighbours with the same
// signature, such as guiShow and guiHide, could be swapped without a compile error, so check the
// order in clap_abi.h when adding one.
const clap::PluginAudioPorts ClapCallbacks::audioPorts{portCount, portGet};
const clap::PluginAudioPortsConfig ClapCallbacks::audioPortsConfig{configCount, configGet, configSelect};
const clap::PluginParams ClapCallbacks::params{paramCount, paramInfo, paramValue, valueToText, textToValue, flush};
const clap::PluginLatency ClapCallbacks::latencyExtension{latency};
const clap::PluginTail ClapCallbacks::tailExtension{tail};
const clap::PluginState ClapCallbacks::state{stateSave, stateLoad};
const clap::PluginRender ClapCallbacks::render{hardRealtime, renderSet};
const clap::PluginGui ClapCallbacks::gui{guiApiSupported, guiPreferredApi, guiCreate, guiDestroy, guiSetScale,
                                         guiGetSize, guiCanResize, guiResizeHints, guiAdjustSize, guiSetSize,
                                         guiSetParent, guiSetTransient, guiSuggestTitle, guiShow, guiHide};
const clap::PluginTimerSupport ClapCallbacks::timerSupport{onTimer};
const clap::PluginPosixFdSupport ClapCallbacks::posixFdSupport{onFd};

// ---------------------------------------------------------------- lifecycle

ClapPlugin::ClapPlugin(const clap::Host* host, const clap::PluginDescriptor* desc) : hostLink(host)
{
    clapPlugin.desc = desc;
    // self reads this pointer back on each callback, so it must be set before the host gets the
    // struct, and the object has to stay at the address where it was built.
    clapPlugin.plugin_data = this;
    clapPlugin.init = ClapCallbacks::init;
    clapPlugin.destroy = ClapCallbacks::destroy;
    clapPlugin.activate = ClapCallbacks::activate;
    clapPlugin.deactivate = ClapCallbacks::deactivate;
    clapPlugin.start_processing = ClapCallbacks::startProcessing;
    clapPlugin.stop_processing = ClapCallbacks::stopProcessing;
    clapPlugin.reset = ClapCallbacks::reset;
    clapPlugin.process = ClapCallbacks::process;
    clapPlugin.get_extension = ClapCallbacks::getExtension;
    clapPlugin.on_main_thread = ClapCallbacks::onMainThread;
    // ClapGui keeps references to core and hostLink, so both must outlive it. It is created before
    // the core is given its address as the notifier two lines below.
    gui.reset(new ClapGui(core, hostLink));
    core.setHostEditSink(this);
    core.setEditorNotifier(gui.get());
}

ClapPlugin::~ClapPlugin()
{
    // The host should have closed the editor; if not, the window goes first, while the
    // core it shows is still whole. No audio runs any more (the host deactivated us).
    core.setEditorNotifier(nullptr);
    // Both pointers the constructor gave to the core are withdrawn before gui.reset(), so that the
    // core isn't left holding the address of a destroyed ClapGui while the window closes.
    core.setHostEditSink(nullptr);
    gui.reset();
}

ClapPlugin* ClapPlugin::self(const clap::Plugin* plugin)
{
    return plugin ? static_cast<ClapPlugin*>(plugin->plugin_data) : nullptr;
}

bool ClapPlugin::init()
{
    // Has to come first: checkMainThread uses the thread-check and log tables found here, and
    // without them it would take any thread for the main one.
    hostLink.queryExtensions();
    hostLink.checkMainThread("init");
    return true;
}

bool ClapPlugin::activate(double sampleRate, uint32_t /*minFrames*/, uint32_t maxFrames)
{
    hostLink.checkMainThread("activate");
    if (active.load())
        return false;
    // Written as a negated range test so that NaN, for which both comparisons are false, is
    // refused together with rates that are too low or too high.
    if (!(sampleRate >= EffectCore::minSampleRate && sampleRate <= EffectCore::maxSampleRate)) {
        char message[160];
        std::snprintf(message, sizeof message, "TractMorph: sample rate %g Hz refused (it runs at %g to %g Hz)",
                      sampleRate, EffectCore::minSampleRate, EffectCore::maxSampleRate);
        hostLink.log(clap::kLogError, message);
        return false;
    }
    // A maxFrames of 0 is raised to 1, because with a maxBlock of 0 the loop in process would
    // never move on. A figure above kMaxCoreBlock is cut to it, and process splits the host's
    // blocks accordingly.
    maxBlock = std::min(std::max<uint32_t>(maxFrames, 1), kMaxCoreBlock);
    // If prepare fails, active stays false, so process and startProcessing go on refusing.
    if (!core.prepare(sampleRate, static_cast<int32_t>(maxBlock)))
        return false;
    // The figure reported from now on; a change before this activation is reported here.
    core.takeLatencyChanged();
    activeLatency = static_cast<uint32_t>(std::max<int32_t>(core.latencySamples(), 0));
    // answeredLatency is the figure latency() last gave the host; a negative one counts as not
    // asked yet. If the host was told 512 and the figure is now 1024, it is notified; if it was
    // told 1024, it isn't. The 64-bit comparison keeps the unsigned figure and the signed one from
    // being mixed.
    if (answeredLatency >= 0 && static_cast<int64_t>(activeLatency) != answeredLatency)
        hostLink.latencyChanged();
    // The tempo of an earlier run is dropped, so a transport that carries no tempo can't bring it
    // back after a new activation.
    hostTempo = 0.0;
    // Set last, because process and the other calls take it as the sign that the core is prepared
    // and that maxBlock and activeLatency hold for this run.
    active.store(true);
    return true;
}

void ClapPlugin::deactivate()
{
    hostLink.checkMainThread("deactivate");
    // processing is cleared as well, in case the host didn't call stop_processing. Left true, it
    // would make recordEdit and followLatency wait for a block that isn't coming.
    active.store(false);
    processing.store(false);
}

bool ClapPlugin::startProcessing()
{
    if (!active.load())
        return false;
    // From here on, edits and latency changes are left for the next process call to deliver.
    // stopProcessing switches back to asking the host for a flush or a main-thread callback.
    processing.store(true);
    return true;
}

void ClapPlugin::stopProcessing()
{
    processing.store(false);
}

void ClapPlugin::reset()
{
    if (active.load())
        core.reset();
}

void ClapPlugin::onMainThread()
{
    // The restart a main-thread change asked for (followLatency), or one the audio thread
    // has not taken yet. Last: a host may restart, or even rebuild, the instance inside
    // request_restart.
    const bool changed = core.takeLatencyChanged();
    // Both signs are consumed whatever the other says: changed is fetched before the test, and the
    // exchange stands first in it, so short-circuiting can't leave restartPending set for a second
    // restart. While inactive they are dropped, because the next activate compares the latency
    // anyway.
    if ((restartPending.exchange(false) || changed) && active.load())
        hostLink.requestRestart();
}

const void* ClapPlugin::extension(const char* id) const
{
    struct Entry {
        const char* id;
        const void* table;
    };
    // The tables pointed to are static, so the pointers the host receives don't depend on the life
    // of this instance.
    static const Entry entries[] = {
        {clap::kExtAudioPorts, &ClapCallbacks::audioPorts},
        {clap::kExtAudioPortsConfig, &ClapCallbacks::audioPortsConfig},
        {clap::kExtParams, &ClapCallbacks::params},
        {clap::kExtLatency, &ClapCallbacks::latencyExtension},
        {clap::kExtTail, &ClapCallbacks::tailExtension},
        {clap::kExtState, &ClapCallbacks::state},
        {clap::kExtRender, &ClapCallbacks::render},
        {clap::kExtGui, &ClapCallbacks::gui},
        {clap::kExtTimerSupport, &ClapCallbacks::timerSupport},
#ifndef _WIN32
        {clap::kExtPosixFdSupport, &ClapCallbacks::posixFdSupport},
#endif
    };
    for (const Entry& e : entries)
        if (std::strcmp(e.id, id) == 0)
            return e.table;
    // A null answer tells the host that the extension isn't offered.
    return nullptr;
}

// ---------------------------------------------------------------- process

int32_t ClapPlugin::gatherChanges(const clap::InputEvents* in, uint32_t count, uint32_t& from, uint32_t start,
                                  uint32_t& end, uint32_t frames)
{
    // Collects the changes for one core call that begins at frame start. On entry end is the
    // furthest frame the call may reach, and it is pulled in when the list fills up. from moves
    // past events that are used or ignored and stays on the one that stopped the loop, so the next
    // call begins with it. Offsets in changeList count from start, not from the beginning of the
    // host's block.
    int32_t gathered = 0;
    // In a block of no frames this is 0; frames - 1 would wrap round to 4294967295.
    const uint32_t last = frames > 0 ? frames - 1 : 0;
    uint32_t previous = start;
    for (; from < count; ++from) {
        const clap::EventHeader* header = in->get(in, from);
        // The size is tested because the header is cast to the longer EventParamValue below; a
        // shorter event would be read beyond its end.
        if (!header || header->space_id != clap::kCoreEventSpace || header->type != clap::kEventParamValue ||
            header->size < sizeof(clap::EventParamValue))
            continue;
        const auto* event = reinterpret_cast<const clap::EventParamValue*>(header);
        if (!isParameter(event->param_id))
            continue;
        // Events are sorted by time; one out of order, or past the block, is taken at
        // the earliest frame it can still have (never before one already applied).
        const uint32_t time = std::max(previous, std::min(header->time, last));
        // Leaves the event to a later core call. With 1000 frames, start 0 and end 256, an event
        // at 300 stops here, and the call that starts at 256 takes it with offset 44. The second
        // condition matters for a block of no frames: time and end are both 0 there, and no later
        // call would follow, so the event is taken now.
        if (time >= end && end < frames)
            break;
        // For example, with start 0 and the list full, an event at frame 40 sets end to 40; the
        // next call starts at 40 and takes that event with offset 0.
        if (gathered == kMaxChanges) {
            // The list is full: this core call ends before the event, or, when every
            // gathered change shares its frame, becomes a zero-frame call that applies
            // them (the caller then goes on from the same frame).
            end = time;
            break;
        }
        changeList[gathered].offset = static_cast<int32_t>(time - start);
        changeList[gathered].index = static_cast<int32_t>(event->param_id);
        changeList[gathered].value = event->value;
        ++gathered;
        // Makes this frame the lower limit for the next event, so the offsets in the list never
        // decrease.
        previous = time;
    }
    return gathered;
}

clap::ProcessStatus ClapPlugin::process(const clap::Process& p)
{
    if (!active.load(std::memory_order_relaxed))
        return clap::kProcessError;

    // The host tempo: the transport's when it carries one; without a transport there is
    // none; a transport without a tempo leaves the last one in place.
    if (!p.transport)
        hostTempo = 0.0;
    else if (p.transport->flags & clap::kTransportHasTempo)
        hostTempo = p.transport->tempo;

    // One or two channels of the main ports; a missing buffer reads as silence (input)
    // or is skipped (output).
    const float* inputs[2] = {nullptr, nullptr};
    float* outputs[2] = {nullptr, nullptr};
    ChannelCounts channels;
    channels.inputs = 1;
    channels.outputs = 1;
    if (p.audio_inputs && p.audio_inputs_count > 0 && p.audio_inputs[0].data32) {
        const clap::AudioBuffer& b = p.audio_inputs[0];
        // Three or more channels count as two. A buffer with zero channels counts as one whose
        // pointer stays null.
        channels.inputs = b.channel_count >= 2 ? 2 : 1;
        for (uint32_t c = 0; c < std::min<uint32_t>(b.channel_count, 2); ++c)
            inputs[c] = b.data32[c];
    }
    if (p.audio_outputs && p.audio_outputs_count > 0 && p.audio_outputs[0].data32) {
        clap::AudioBuffer& b = p.audio_outputs[0];
        channels.outputs = b.channel_count >= 2 ? 2 : 1;
        for (uint32_t c = 0; c < std::min<uint32_t>(b.channel_count, 2); ++c)
            outputs[c] = b.data32[c];
        // Channels beyond the two we write are silent rather than left as they were.
        for (uint32_t c = 2; c < b.channel_count; ++c)
            if (b.data32[c])
                std::memset(b.data32[c], 0, sizeof(float) * p.frames_count);
        // In CLAP a set bit marks a channel whose samples all have the same value. The bits are
        // cleared because what was in the mask before says nothing about the audio written now.
        b.constant_mask = 0;
    }

    // in is kept just when both of its functions exist, so the code below has a single pointer to
    // test.
    const clap::InputEvents* in = p.in_events && p.in_events->size && p.in_events->get ? p.in_events : nullptr;
    const uint32_t eventCount = in ? in->size(in) : 0;
    uint32_t nextEvent = 0;
    const uint32_t frames = p.frames_count;
    uint32_t position = 0;
    // The body runs at least once, so the events of a zero-frame block still reach the core. A
    // pass that gathers a full list at one frame ends where it began, but the loop can't stall,
    // since nextEvent has moved past those events.
    do {
        // With 1000 frames and a maxBlock of 256 and no full list, the calls end at 256, 512, 768
        // and 1000.
        uint32_t end = std::min(frames, position + maxBlock);
        const int32_t changes = in ? gatherChanges(in, eventCount, nextEvent, position, end, frames) : 0;
        // Absent channels stay null; adding position to a null pointer would turn it into one that
        // looks valid.
        const float* in2[2] = {inputs[0] ? inputs[0] + position : nullptr, inputs[1] ? inputs[1] + position : nullptr};
        float* out2[2] = {outputs[0] ? outputs[0] + position : nullptr, outputs[1] ? outputs[1] + position : nullptr};
        ProcessTransport transport;
        transport.tempo = hostTempo;
        // changeList is one buffer reused by each pass, so its contents hold for this core call
        // and are overwritten by the next gatherChanges.
        transport.changes = changeList;
        transport.changeCount = changes;
        core.process(in2, out2, channels, static_cast<int32_t>(end - position), transport);
        position = end;
    } while (position < frames);

    // Events left over (only a zero-frame block with more changes than one list holds):
    // applied at once, as flush applies them.
    for (; in && nextEvent < eventCount; ++nextEvent) {
        // The filter is the one in gatherChanges, but the event times are no longer looked at: the
        // changes are applied in list order.
        const clap::EventHeader* header = in->get(in, nextEvent);
        if (header && header->space_id == clap::kCoreEventSpace && header->type == clap::kEventParamValue &&
            header->size >= sizeof(clap::EventParamValue)) {
            const auto* event = reinterpret_cast<const clap::EventParamValue*>(header);
            if (isParameter(event->param_id))
                core.setParameter(static_cast<int32_t>(event->param_id), event->value);
        }
    }

    // Sent once per host block, after the core calls, so edits recorded while those were running
    // can still go out with this block.
    sendEditEvents(p.out_events);
    followLatency(true);
    return clap::kProcessContinue;
}

void ClapPlugin::flush(const clap::InputEvents* in, const clap::OutputEvents* out)
{
    // There is no audio block here, so event times are ignored and the changes are set directly.
    // That also lets flush work while the plug-in is inactive. Without input events the call still
    // collects the editor's edits below.
    if (in && in->size && in->get) {
        const uint32_t count = in->size(in);
        for (uint32_t i = 0; i < count; ++i) {
            const clap::EventHeader* header = in->get(in, i);
            if (!header || header->space_id != clap::kCoreEventSpace || header->type != clap::kEventParamValue ||
                header->size < sizeof(clap::EventParamValue))
                continue;
            const auto* event = reinterpret_cast<const clap::EventParamValue*>(header);
            if (isParameter(event->param_id))
                core.setParameter(static_cast<int32_t>(event->param_id), event->value);
        }
    }
    sendEditEvents(out);
    followLatency();
}

void ClapPlugin::sendEditEvents(const clap::OutputEvents* out)
{
    // With no list to write to, the queue is left untouched and its records wait for a later block
    // or flush.
    if (!out || !out->try_push)
        return;
    EditEventQueue::Record record;
    // A record is looked at first and removed only after the host has accepted it. A refused one
    // therefore stays at the front, and a gesture's begin, values and end reach the host in the
    // order they were recorded.
    while (edits.peek(record)) {
        bool sent;
        if (record.kind == EditEventQueue::Kind::Value) {
            clap::EventParamValue event{};
            // The event is a local variable: try_push copies it, and header.size tells the host
            // how many bytes belong to it.
            event.header.size = sizeof event;
            // Edits aren't tied to a frame of the block. Giving them all time 0 keeps the output
            // list sorted, as CLAP requires.
            event.header.time = 0;
            event.header.space_id = clap::kCoreEventSpace;
            event.header.type = clap::kEventParamValue;
            event.header.flags = 0;
            event.param_id = record.index;
            event.cookie = nullptr;
            // In CLAP, -1 in the note, port, channel and key fields is a wildcard: the value is
            // for the whole plug-in, not for a single voice.
            event.note_id = -1;
            event.port_index = -1;
            event.channel = -1;
            event.key = -1;
            event.value = record.value;
            sent = out->try_push(out, &event.header);
        } else {
            clap::EventParamGesture event{};
            event.header.size = sizeof event;
            event.header.time = 0;
            event.header.space_id = clap::kCoreEventSpace;
            event.header.type = record.kind == EditEventQueue::Kind::GestureBegin ? clap::kEventParamGestureBegin
                                                                                  : clap::kEventParamGestureEnd;
            event.header.flags = 0;
            event.param_id = record.index;
            sent = out->try_push(out, &event.header);
        }
        if (!sent)
            break;   // the host's list is full: the rest goes with the next block or flush
        edits.pop();
    }
}

void ClapPlugin::followLatency(bool inProcess)
{
    // Inactive: the next activation reports the figure, no restart needed.
    if (!active.load(std::memory_order_relaxed))
        return;
    if (inProcess) {
        if (core.takeLatencyChanged())
            hostLink.requestRestart();
        return;
    }
    // Elsewhere we may be deep inside the host's call into us (an editor gesture under
    // its fd or timer callback, a flush, a state load), and a host may act on a restart
    // request at once, destroying the instance under the caller (Qtractor did, from a
    // Shift Pitch drag in our editor). While processing, the next block asks; otherwise
    // on_main_thread does, after a request_callback.
    if (processing.load() || !core.takeLatencyChanged())
        return;
    // The core's mark has been taken by now, so this flag carries the news to onMainThread, and it
    // is set before the request so that the callback finds it. In the processing case above the
    // mark is left alone for process to find.
    restartPending.store(true);
    hostLink.requestCallback();
}

// ---------------------------------------------------------------- editor gestures

void ClapPlugin::recordEdit(EditEventQueue::Kind kind, int32_t index)
{
    if (!isParameter(static_cast<clap::Id>(index)))
        return;
    // The value is read from the core, so the event carries the plain value that paramValue would
    // report. For the begin and end of a gesture it is stored too, but sendEditEvents doesn't send
    // it.
    EditEventQueue::Record record{kind, static_cast<uint32_t>(index), core.parameter(index)};
    edits.push(record);
    // While processing, the next block takes the events; otherwise the host is asked
    // for a flush to collect them.
    if (!processing.load())
        hostLink.requestParamsFlush();
}

void ClapPlugin::beginEdit(int32_t index)
{
    recordEdit(EditEventQueue::Kind::GestureBegin, index);
}

void ClapPlugin::performEdit(int32_t index, float /*normalized*/)
{
    // The normalized argument is ignored and the value read back from the core, so the core must
    // already hold the new value when it calls this.
    recordEdit(EditEventQueue::Kind::Value, index);
    followLatency();
}

void ClapPlugin::endEdit(int32_t index)
{
    recordEdit(EditEventQueue::Kind::GestureEnd, index);
}

// ---------------------------------------------------------------- audio ports

uint32_t ClapPlugin::portCount(bool /*isInput*/) const
{
    // There is one main port in each direction under both configurations; they differ in the
    // number of channels.
    return 1;
}

bool ClapPlugin::portInfo(uint32_t index, bool isInput, clap::AudioPortInfo& info) const
{
    if (index != kNoPortIndex)
        return false;
    // Cleared first, so the bytes after the end of the name are zero rather than whatever the
    // host's memory held.
    std::memset(&info, 0, sizeof info);
    // CLAP keeps input and output ports in separate lists, so the two can share the id 0.
    info.id = 0;
    copyName(info.name, sizeof info.name, isInput ? "Voice in" : "Voice out");
    info.flags = clap::kAudioPortIsMain;
    const bool mono = portsChoice == kMonoConfig;
    info.channel_count = mono ? 1 : 2;
    info.port_type = mono ? clap::kPortMono : clap::kPortStereo;
    // An invalid id says that the port has no in-place partner, so the host has to pass separate
    // input and output buffers.
    info.in_place_pair = clap::kInvalidId;
    return true;
}

bool ClapPlugin::portsConfig(uint32_t index, clap::AudioPortsConfig& config) const
{
    if (index >= kNumPortsConfigs)
        return false;
    std::memset(&config, 0, sizeof config);
    const bool mono = index == kMonoConfig;
    // The id is the index itself, and selectPortsConfig casts it back to PortsConfig, so the
    // enum's values and these positions have to stay the same.
    config.id = index;
    copyName(config.name, sizeof config.name, mono ? "Mono" : "Stereo");
    config.input_port_count = 1;
    config.output_port_count = 1;
    config.has_main_input = true;
    config.main_input_channel_count = mono ? 1 : 2;
    config.main_input_port_type = mono ? clap::kPortMono : clap::kPortStereo;
    config.has_main_output = true;
    config.main_output_channel_count = mono ? 1 : 2;
    config.main_output_port_type = mono ? clap::kPortMono : clap::kPortStereo;
    return true;
}

bool ClapPlugin::selectPortsConfig(clap::Id id)
{
    hostLink.checkMainThread("audio-ports-config.select");
    // The channel count may not change under a running plug-in: the host must deactivate, select,
    // and then read the port information again.
    if (id >= kNumPortsConfigs || active.load())
        return false;
    portsChoice = static_cast<PortsConfig>(id);
    return true;
}

// ---------------------------------------------------------------- params

bool ClapPlugin::paramInfo(uint32_t index, clap::ParamInfo& info) const
{
    if (!isParameter(index))
        return false;
    const int32_t i = static_cast<int32_t>(index);
    std::memset(&info, 0, sizeof info);
    // The id equals the parameter's index. Hosts store ids with automation and projects, so moving
    // a parameter or inserting one before others would attach saved automation to the wrong ones.
    info.id = index;
    info.flags = paramFlags(i);
    info.cookie = nullptr;
    copyName(info.name, sizeof info.name, parameterName(i));
    info.module[0] = '\0';
    // The host is given plain units: both ends of the normalized scale, and the default, are
    // converted. Values in events, in paramValue and in the text functions use the same units.
    info.min_value = hostToInternal(i, 0.0f);
    info.max_value = hostToInternal(i, 1.0f);
    info.default_value = hostToInternal(i, parameterDefault(i));
    return true;
}

bool ClapPlugin::paramValue(clap::Id id, double& value) const
{
    if (!isParameter(id))
        return false;
    value = core.parameter(static_cast<int32_t>(id));
    return true;
}

bool ClapPlugin::valueToText(clap::Id id, double value, char* text, uint32_t capacity) const
{
    if (!isParameter(id) || !text || capacity == 0 || std::isnan(value))
        return false;
    const int32_t i = static_cast<int32_t>(id);
    // The value is first brought to what the effect would store, so the text shows the setting
    // that would really apply, not the raw number. The capacity is cut to 65536 before the cast,
    // because one such as 4294967295 would become a negative int.
    formatParameterDisplay(i, storedValue(i, value), text, static_cast<int>(std::min<uint32_t>(capacity, 1u << 16)));
    return true;
}

bool ClapPlugin::textToValue(clap::Id id, const char* text, double& value) const
{
    if (!isParameter(id))
        return false;
    const int32_t i = static_cast<int32_t>(id);
    // A name the parameter shows first: "1/8" is Note Length's step 7, not the number 1.
    if (namedValue(i, text, value))
        return true;
    float typed = 0.0f;
    if (!typedValue(i, text, &typed))
        return false;
    // Typed numbers are clamped and rounded like any others, so one beyond the range gives the
    // nearest end instead of an error. Text that can't be read as a number has already returned
    // false, with value unchanged.
    value = storedValue(i, typed);
    return true;
}

// ---------------------------------------------------------------- latency, tail, state

uint32_t ClapPlugin::latency()
{
    hostLink.checkMainThread("latency.get");
    // While active, the answer is the figure fixed by activate, even if the core's latency has
    // changed since; the host gets the new one after the restart that followLatency asks for.
    const uint32_t figure =
        active.load() ? activeLatency : static_cast<uint32_t>(std::max<int32_t>(core.latencySamples(), 0));
    // Remembered so that the next activate can tell whether the host has to be notified.
    answeredLatency = figure;
    return figure;
}

uint32_t ClapPlugin::tail() const
{
    // The limit at 0 matters because of the cast: -1 would become 4294967295, which CLAP hosts
    // read as an endless tail.
    return static_cast<uint32_t>(std::max<int32_t>(core.tailSamples(), 0));
}

bool ClapPlugin::saveState(const clap::OStream& stream)
{
    hostLink.checkMainThread("state.save");
    // The state is taken once, before the first write, so all the pieces come from the same moment
    // even if parameters move during a slow write.
    const std::vector<uint8_t> chunk = core.saveState();
    size_t written = 0;
    // A stream may take less than it is offered: if it accepts 4096 of 10000 bytes, the next pass
    // offers the remaining 5904. A count larger than the offer is treated as a failure, since the
    // subtraction above would otherwise wrap on the next pass.
    while (written < chunk.size()) {
        const int64_t n = stream.write(&stream, chunk.data() + written, chunk.size() - written);
        // A stream that takes nothing (0) or fails (-1) will not take the rest.
        if (n <= 0 || static_cast<uint64_t>(n) > chunk.size() - written)
            return false;
        written += static_cast<size_t>(n);
    }
    return true;
}

bool ClapPlugin::loadState(const clap::IStream& stream)
{
    hostLink.checkMainThread("state.load");
    // The whole stream is collected before the core sees any of it, so a read that fails halfway
    // leaves the current state as it was.
    std::vector<uint8_t> chunk;
    uint8_t buffer[4096];
    for (;;) {
        const int64_t n = stream.read(&stream, buffer, sizeof buffer);
        if (n == 0)
            break;
        // For a negative n the cast wraps and this result means nothing, but the n < 0 in the next
        // test refuses that case anyway.
        const bool tooLong = chunk.size() + static_cast<uint64_t>(n) > kMaxStateBytes;
        // A count above the buffer's size must be refused before the insert, which would otherwise
        // read past the end of buffer.
        if (n < 0 || static_cast<uint64_t>(n) > sizeof buffer || tooLong) {
            hostLink.log(clap::kLogWarning, "TractMorph: the state could not be read; nothing was changed");
            return false;
        }
        chunk.insert(chunk.end(), buffer, buffer + n);
    }
    if (!core.loadState(chunk.data(), chunk.size())) {
        hostLink.log(clap::kLogWarning, "TractMorph: the state is not one TractMorph can read; nothing was changed");
        return false;
    }
    // Done after a successful load, because the host still holds the old values and texts and has
    // to read them again.
    hostLink.rescanParamValues();
    // The loaded settings may bring a different latency, so this is checked as it is after an edit
    // or a flush.
    followLatency();
    return true;
}
