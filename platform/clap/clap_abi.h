#pragma once

// The CLAP binary interface as plug-ins and hosts exchange it: the entry, the plug-in
// factory, the plug-in and host objects, the process block with its audio buffers and
// events, the streams, and the extensions this plug-in offers or asks its host for.
// Written by us from the published binary layout (plain C structures, natural
// alignment, function pointers in the C calling convention); field order and sizes are
// the ABI and are checked at the end of this file for our three targets (x86-64 Linux,
// x86-64 and x86 Windows). Only what TractMorph and its test host use is declared.

#include <cstddef>
#include <cstdint>

#if defined(_WIN32)
#define TM_CLAP_CALL __cdecl
#else
#define TM_CLAP_CALL
#endif

namespace clap {

// ---------------------------------------------------------------- version, entry, factory

struct Version {
    uint32_t major;
    uint32_t minor;
    uint32_t revision;
};
// The interface version we are written against; a host of major version 1 loads us.
constexpr Version kVersion{1, 2, 10};
constexpr bool versionIsCompatible(const Version& v) { return v.major >= 1; }

struct Host;
struct Plugin;
struct PluginDescriptor;

// The exported data symbol clap_entry. Threads: init, deinit on the main thread;
// get_factory on any thread.
struct PluginEntry {
    Version clap_version;
    bool(TM_CLAP_CALL* init)(const char* plugin_path);
    void(TM_CLAP_CALL* deinit)();
    const void*(TM_CLAP_CALL* get_factory)(const char* factory_id);
};

constexpr const char* kPluginFactoryId = "clap.plugin-factory";

// Threads: any (create_plugin on the main thread).
struct PluginFactory {
    uint32_t(TM_CLAP_CALL* get_plugin_count)(const PluginFactory* factory);
    const PluginDescriptor*(TM_CLAP_CALL* get_plugin_descriptor)(const PluginFactory* factory, uint32_t index);
    const Plugin*(TM_CLAP_CALL* create_plugin)(const PluginFactory* factory, const Host* host, const char* plugin_id);
};

// ---------------------------------------------------------------- plug-in and host

struct PluginDescriptor {
    Version clap_version;
    const char* id;
    const char* name;
    const char* vendor;
    const char* url;
    const char* manual_url;
    const char* support_url;
    const char* version;
    const char* description;
    const char* const* features;   // null-terminated
};

struct Process;

using ProcessStatus = int32_t;
constexpr ProcessStatus kProcessError = 0;
constexpr ProcessStatus kProcessContinue = 1;
constexpr ProcessStatus kProcessContinueIfNotQuiet = 2;
constexpr ProcessStatus kProcessTail = 3;
constexpr ProcessStatus kProcessSleep = 4;

// Threads (the interface's rules): init, destroy, activate, deactivate, get_extension's
// answers' main-thread calls and on_main_thread on the main thread; start_processing,
// stop_processing, reset and process on the audio thread; get_extension on any thread.
struct Plugin {
    const PluginDescriptor* desc;
    void* plugin_data;
    bool(TM_CLAP_CALL* init)(const Plugin* plugin);
    void(TM_CLAP_CALL* destroy)(const Plugin* plugin);
    bool(TM_CLAP_CALL* activate)(const Plugin* plugin, double sample_rate, uint32_t min_frames_count,
                                 uint32_t max_frames_count);
    void(TM_CLAP_CALL* deactivate)(const Plugin* plugin);
    bool(TM_CLAP_CALL* start_processing)(const Plugin* plugin);
    void(TM_CLAP_CALL* stop_processing)(const Plugin* plugin);
    void(TM_CLAP_CALL* reset)(const Plugin* plugin);
    ProcessStatus(TM_CLAP_CALL* process)(const Plugin* plugin, const Process* process);
    const void*(TM_CLAP_CALL* get_extension)(const Plugin* plugin, const char* id);
    void(TM_CLAP_CALL* on_main_thread)(const Plugin* plugin);
};

// Threads: get_extension on any thread; request_restart, request_process and
// request_callback on any thread.
struct Host {
    Version clap_version;
    void* host_data;
    const char* name;
    const char* vendor;
    const char* url;
    const char* version;
    const void*(TM_CLAP_CALL* get_extension)(const Host* host, const char* extension_id);
    void(TM_CLAP_CALL* request_restart)(const Host* host);
    void(TM_CLAP_CALL* request_process)(const Host* host);
    void(TM_CLAP_CALL* request_callback)(const Host* host);
};

// ---------------------------------------------------------------- events

constexpr uint16_t kCoreEventSpace = 0;

constexpr uint32_t kEventIsLive = 1u << 0;
constexpr uint32_t kEventDontRecord = 1u << 1;

constexpr uint16_t kEventParamValue = 5;
constexpr uint16_t kEventParamMod = 6;
constexpr uint16_t kEventParamGestureBegin = 7;
constexpr uint16_t kEventParamGestureEnd = 8;
constexpr uint16_t kEventTransport = 9;

constexpr uint32_t kTransportHasTempo = 1u << 0;
constexpr uint32_t kTransportHasBeatsTimeline = 1u << 1;
constexpr uint32_t kTransportHasSecondsTimeline = 1u << 2;
constexpr uint32_t kTransportHasTimeSignature = 1u << 3;
constexpr uint32_t kTransportIsPlaying = 1u << 4;

using Id = uint32_t;
constexpr Id kInvalidId = UINT32_MAX;
using BeatTime = int64_t;
using SecTime = int64_t;

struct EventHeader {
    uint32_t size;   // bytes of the whole event
    uint32_t time;   // frames from the start of the block
    uint16_t space_id;
    uint16_t type;
    uint32_t flags;
};

struct EventParamValue {
    EventHeader header;
    Id param_id;
    void* cookie;
    int32_t note_id;
    int16_t port_index;
    int16_t channel;
    int16_t key;
    double value;   // plain units
};

struct EventParamMod {
    EventHeader header;
    Id param_id;
    void* cookie;
    int32_t note_id;
    int16_t port_index;
    int16_t channel;
    int16_t key;
    double amount;
};

struct EventParamGesture {
    EventHeader header;
    Id param_id;
};

struct EventTransport {
    EventHeader header;
    uint32_t flags;
    BeatTime song_pos_beats;
    SecTime song_pos_seconds;
    double tempo;       // bpm
    double tempo_inc;   // tempo increment per sample
    BeatTime loop_start_beats;
    BeatTime loop_end_beats;
    SecTime loop_start_seconds;
    SecTime loop_end_seconds;
    BeatTime bar_start;
    int32_t bar_number;
    uint16_t tsig_num;
    uint16_t tsig_denom;
};

struct InputEvents {
    void* ctx;
    uint32_t(TM_CLAP_CALL* size)(const InputEvents* list);
    const EventHeader*(TM_CLAP_CALL* get)(const InputEvents* list, uint32_t index);
};

struct OutputEvents {
    void* ctx;
    bool(TM_CLAP_CALL* try_push)(const OutputEvents* list, const EventHeader* event);
};

// ---------------------------------------------------------------- process

struct AudioBuffer {
    float** data32;
    double** data64;
    uint32_t channel_count;
    uint32_t latency;
    uint64_t constant_mask;
};

struct Process {
    int64_t steady_time;
    uint32_t frames_count;
    const EventTransport* transport;   // null: free running, no transport
    const AudioBuffer* audio_inputs;
    AudioBuffer* audio_outputs;
    uint32_t audio_inputs_count;
    uint32_t audio_outputs_count;
    const InputEvents* in_events;
    const OutputEvents* out_events;
};

// ---------------------------------------------------------------- streams

// read: bytes read (possibly fewer than asked), 0 at the end, -1 on error.
struct IStream {
    void* ctx;
    int64_t(TM_CLAP_CALL* read)(const IStream* stream, void* buffer, uint64_t size);
};
// write: bytes written (possibly fewer than asked), -1 on error.
struct OStream {
    void* ctx;
    int64_t(TM_CLAP_CALL* write)(const OStream* stream, const void* buffer, uint64_t size);
};

constexpr uint32_t kNameSize = 256;
constexpr uint32_t kPathSize = 1024;

// ---------------------------------------------------------------- audio ports

constexpr const char* kExtAudioPorts = "clap.audio-ports";
constexpr const char* kPortMono = "mono";
constexpr const char* kPortStereo = "stereo";
constexpr uint32_t kAudioPortIsMain = 1u << 0;
constexpr uint32_t kAudioPortsRescanChannelCount = 1u << 2;
constexpr uint32_t kAudioPortsRescanPortType = 1u << 3;
constexpr uint32_t kAudioPortsRescanList = 1u << 5;

struct AudioPortInfo {
    Id id;
    char name[kNameSize];
    uint32_t flags;
    uint32_t channel_count;
    const char* port_type;
    Id in_place_pair;
};

// Main thread.
struct PluginAudioPorts {
    uint32_t(TM_CLAP_CALL* count)(const Plugin* plugin, bool is_input);
    bool(TM_CLAP_CALL* get)(const Plugin* plugin, uint32_t index, bool is_input, AudioPortInfo* info);
};
struct HostAudioPorts {
    bool(TM_CLAP_CALL* is_rescan_flag_supported)(const Host* host, uint32_t flag);
    void(TM_CLAP_CALL* rescan)(const Host* host, uint32_t flags);
};

constexpr const char* kExtAudioPortsConfig = "clap.audio-ports-config";

struct AudioPortsConfig {
    Id id;
    char name[kNameSize];
    uint32_t input_port_count;
    uint32_t output_port_count;
    bool has_main_input;
    uint32_t main_input_channel_count;
    const char* main_input_port_type;
    bool has_main_output;
    uint32_t main_output_channel_count;
    const char* main_output_port_type;
};

// Main thread; select only while the plug-in is deactivated.
struct PluginAudioPortsConfig {
    uint32_t(TM_CLAP_CALL* count)(const Plugin* plugin);
    bool(TM_CLAP_CALL* get)(const Plugin* plugin, uint32_t index, AudioPortsConfig* config);
    bool(TM_CLAP_CALL* select)(const Plugin* plugin, Id config_id);
};

// ---------------------------------------------------------------- params

constexpr const char* kExtParams = "clap.params";
using ParamInfoFlags = uint32_t;
constexpr ParamInfoFlags kParamIsStepped = 1u << 0;
constexpr ParamInfoFlags kParamIsPeriodic = 1u << 1;
constexpr ParamInfoFlags kParamIsHidden = 1u << 2;
constexpr ParamInfoFlags kParamIsReadonly = 1u << 3;
constexpr ParamInfoFlags kParamIsBypass = 1u << 4;
constexpr ParamInfoFlags kParamIsAutomatable = 1u << 5;
constexpr ParamInfoFlags kParamIsModulatable = 1u << 10;
constexpr ParamInfoFlags kParamRequiresProcess = 1u << 15;
constexpr ParamInfoFlags kParamIsEnum = 1u << 16;

using ParamRescanFlags = uint32_t;
constexpr ParamRescanFlags kParamRescanValues = 1u << 0;
constexpr ParamRescanFlags kParamRescanText = 1u << 1;
constexpr ParamRescanFlags kParamRescanInfo = 1u << 2;
constexpr ParamRescanFlags kParamRescanAll = 1u << 3;
using ParamClearFlags = uint32_t;

struct ParamInfo {
    Id id;
    ParamInfoFlags flags;
    void* cookie;
    char name[kNameSize];
    char module[kPathSize];
    double min_value;
    double max_value;
    double default_value;
};

// Main thread, except flush: on the audio thread while the plug-in is active, on the
// main thread otherwise; never at the same time as process.
struct PluginParams {
    uint32_t(TM_CLAP_CALL* count)(const Plugin* plugin);
    bool(TM_CLAP_CALL* get_info)(const Plugin* plugin, uint32_t param_index, ParamInfo* param_info);
    bool(TM_CLAP_CALL* get_value)(const Plugin* plugin, Id param_id, double* out_value);
    bool(TM_CLAP_CALL* value_to_text)(const Plugin* plugin, Id param_id, double value, char* out_buffer,
                                      uint32_t out_buffer_capacity);
    bool(TM_CLAP_CALL* text_to_value)(const Plugin* plugin, Id param_id, const char* param_value_text,
                                      double* out_value);
    void(TM_CLAP_CALL* flush)(const Plugin* plugin, const InputEvents* in, const OutputEvents* out);
};
// rescan, clear: main thread; request_flush: any thread but the audio thread.
struct HostParams {
    void(TM_CLAP_CALL* rescan)(const Host* host, ParamRescanFlags flags);
    void(TM_CLAP_CALL* clear)(const Host* host, Id param_id, ParamClearFlags flags);
    void(TM_CLAP_CALL* request_flush)(const Host* host);
};

// ---------------------------------------------------------------- latency, tail, state, render

constexpr const char* kExtLatency = "clap.latency";
// get: main thread, while being activated or active. changed: main thread, only while the
// plug-in is being activated (an active plug-in asks for a restart instead).
struct PluginLatency {
    uint32_t(TM_CLAP_CALL* get)(const Plugin* plugin);
};
struct HostLatency {
    void(TM_CLAP_CALL* changed)(const Host* host);
};

constexpr const char* kExtTail = "clap.tail";
// get: main or audio thread.
struct PluginTail {
    uint32_t(TM_CLAP_CALL* get)(const Plugin* plugin);
};
struct HostTail {
    void(TM_CLAP_CALL* changed)(const Host* host);
};

constexpr const char* kExtState = "clap.state";
// Main thread.
struct PluginState {
    bool(TM_CLAP_CALL* save)(const Plugin* plugin, const OStream* stream);
    bool(TM_CLAP_CALL* load)(const Plugin* plugin, const IStream* stream);
};
struct HostState {
    void(TM_CLAP_CALL* mark_dirty)(const Host* host);
};

constexpr const char* kExtRender = "clap.render";
using RenderMode = int32_t;
constexpr RenderMode kRenderRealtime = 0;
constexpr RenderMode kRenderOffline = 1;
// Main thread.
struct PluginRender {
    bool(TM_CLAP_CALL* has_hard_realtime_requirement)(const Plugin* plugin);
    bool(TM_CLAP_CALL* set)(const Plugin* plugin, RenderMode mode);
};

// ---------------------------------------------------------------- gui

constexpr const char* kExtGui = "clap.gui";
constexpr const char* kWindowApiWin32 = "win32";
constexpr const char* kWindowApiX11 = "x11";

using XWindow = unsigned long;   // an X11 Window
using Hwnd = void*;

struct Window {
    const char* api;
    union {
        void* cocoa;
        void* uikit;
        XWindow x11;
        Hwnd win32;
        void* ptr;
    };
};

struct GuiResizeHints {
    bool can_resize_horizontally;
    bool can_resize_vertically;
    bool preserve_aspect_ratio;
    uint32_t aspect_ratio_width;
    uint32_t aspect_ratio_height;
};

// Main thread.
struct PluginGui {
    bool(TM_CLAP_CALL* is_api_supported)(const Plugin* plugin, const char* api, bool is_floating);
    bool(TM_CLAP_CALL* get_preferred_api)(const Plugin* plugin, const char** api, bool* is_floating);
    bool(TM_CLAP_CALL* create)(const Plugin* plugin, const char* api, bool is_floating);
    void(TM_CLAP_CALL* destroy)(const Plugin* plugin);
    bool(TM_CLAP_CALL* set_scale)(const Plugin* plugin, double scale);
    bool(TM_CLAP_CALL* get_size)(const Plugin* plugin, uint32_t* width, uint32_t* height);
    bool(TM_CLAP_CALL* can_resize)(const Plugin* plugin);
    bool(TM_CLAP_CALL* get_resize_hints)(const Plugin* plugin, GuiResizeHints* hints);
    bool(TM_CLAP_CALL* adjust_size)(const Plugin* plugin, uint32_t* width, uint32_t* height);
    bool(TM_CLAP_CALL* set_size)(const Plugin* plugin, uint32_t width, uint32_t height);
    bool(TM_CLAP_CALL* set_parent)(const Plugin* plugin, const Window* window);
    bool(TM_CLAP_CALL* set_transient)(const Plugin* plugin, const Window* window);
    void(TM_CLAP_CALL* suggest_title)(const Plugin* plugin, const char* title);
    bool(TM_CLAP_CALL* show)(const Plugin* plugin);
    bool(TM_CLAP_CALL* hide)(const Plugin* plugin);
};
// Main thread (closed: any thread).
struct HostGui {
    void(TM_CLAP_CALL* resize_hints_changed)(const Host* host);
    bool(TM_CLAP_CALL* request_resize)(const Host* host, uint32_t width, uint32_t height);
    bool(TM_CLAP_CALL* request_show)(const Host* host);
    bool(TM_CLAP_CALL* request_hide)(const Host* host);
    void(TM_CLAP_CALL* closed)(const Host* host, bool was_destroyed);
};

// ---------------------------------------------------------------- the host's services

constexpr const char* kExtTimerSupport = "clap.timer-support";
// Main thread.
struct PluginTimerSupport {
    void(TM_CLAP_CALL* on_timer)(const Plugin* plugin, Id timer_id);
};
struct HostTimerSupport {
    bool(TM_CLAP_CALL* register_timer)(const Host* host, uint32_t period_ms, Id* timer_id);
    bool(TM_CLAP_CALL* unregister_timer)(const Host* host, Id timer_id);
};

constexpr const char* kExtPosixFdSupport = "clap.posix-fd-support";
using PosixFdFlags = uint32_t;
constexpr PosixFdFlags kPosixFdRead = 1u << 0;
constexpr PosixFdFlags kPosixFdWrite = 1u << 1;
constexpr PosixFdFlags kPosixFdError = 1u << 2;
// Main thread.
struct PluginPosixFdSupport {
    void(TM_CLAP_CALL* on_fd)(const Plugin* plugin, int fd, PosixFdFlags flags);
};
struct HostPosixFdSupport {
    bool(TM_CLAP_CALL* register_fd)(const Host* host, int fd, PosixFdFlags flags);
    bool(TM_CLAP_CALL* modify_fd)(const Host* host, int fd, PosixFdFlags flags);
    bool(TM_CLAP_CALL* unregister_fd)(const Host* host, int fd);
};

constexpr const char* kExtThreadCheck = "clap.thread-check";
// Any thread.
struct HostThreadCheck {
    bool(TM_CLAP_CALL* is_main_thread)(const Host* host);
    bool(TM_CLAP_CALL* is_audio_thread)(const Host* host);
};

constexpr const char* kExtLog = "clap.log";
using LogSeverity = int32_t;
constexpr LogSeverity kLogDebug = 0;
constexpr LogSeverity kLogInfo = 1;
constexpr LogSeverity kLogWarning = 2;
constexpr LogSeverity kLogError = 3;
constexpr LogSeverity kLogFatal = 4;
constexpr LogSeverity kLogHostMisbehaving = 5;
constexpr LogSeverity kLogPluginMisbehaving = 6;
// Any thread.
struct HostLog {
    void(TM_CLAP_CALL* log)(const Host* host, LogSeverity severity, const char* msg);
};

// ---------------------------------------------------------------- layout checks

// The sizes and field offsets of the published layout on our targets: P is the size of a
// pointer (8 on x86-64, 4 on x86); 64-bit integers and doubles are 8-aligned in
// structures on all three (the Windows x86 rule, which mingw follows).
constexpr size_t P = sizeof(void*);
static_assert(P == 8 || P == 4, "x86-64 or x86 only");
constexpr bool k64 = P == 8;

static_assert(sizeof(bool) == 1, "C bool is one byte");
static_assert(sizeof(Version) == 12);
static_assert(offsetof(PluginEntry, init) == (k64 ? 16 : 12));
static_assert(sizeof(PluginEntry) == (k64 ? 40 : 24));
static_assert(sizeof(PluginFactory) == 3 * P);
static_assert(offsetof(PluginDescriptor, id) == (k64 ? 16 : 12));
static_assert(offsetof(PluginDescriptor, features) == (k64 ? 80 : 44));
static_assert(sizeof(PluginDescriptor) == (k64 ? 88 : 48));
static_assert(offsetof(Plugin, init) == 2 * P);
static_assert(offsetof(Plugin, process) == 9 * P);
static_assert(sizeof(Plugin) == 12 * P);
static_assert(offsetof(Host, host_data) == (k64 ? 16 : 12));
static_assert(offsetof(Host, get_extension) == (k64 ? 56 : 32));
static_assert(sizeof(Host) == (k64 ? 88 : 48));

static_assert(sizeof(EventHeader) == 16);
static_assert(offsetof(EventHeader, space_id) == 8 && offsetof(EventHeader, type) == 10);
static_assert(offsetof(EventParamValue, param_id) == 16);
static_assert(offsetof(EventParamValue, cookie) == (k64 ? 24 : 20));
static_assert(offsetof(EventParamValue, note_id) == (k64 ? 32 : 24));
static_assert(offsetof(EventParamValue, key) == (k64 ? 40 : 32));
static_assert(offsetof(EventParamValue, value) == (k64 ? 48 : 40));
static_assert(sizeof(EventParamValue) == (k64 ? 56 : 48));
static_assert(sizeof(EventParamMod) == sizeof(EventParamValue));
static_assert(sizeof(EventParamGesture) == 20);
static_assert(offsetof(EventTransport, flags) == 16);
static_assert(offsetof(EventTransport, song_pos_beats) == 24);
static_assert(offsetof(EventTransport, tempo) == 40);
static_assert(offsetof(EventTransport, bar_start) == 88);
static_assert(offsetof(EventTransport, bar_number) == 96);
static_assert(offsetof(EventTransport, tsig_denom) == 102);
static_assert(sizeof(EventTransport) == 104);
static_assert(sizeof(InputEvents) == 3 * P);
static_assert(sizeof(OutputEvents) == 2 * P);

static_assert(offsetof(AudioBuffer, channel_count) == 2 * P);
static_assert(offsetof(AudioBuffer, constant_mask) == (k64 ? 24 : 16));
static_assert(sizeof(AudioBuffer) == (k64 ? 32 : 24));
static_assert(offsetof(Process, frames_count) == 8);
static_assert(offsetof(Process, transport) == (k64 ? 16 : 12));
static_assert(offsetof(Process, audio_inputs_count) == (k64 ? 40 : 24));
static_assert(offsetof(Process, in_events) == (k64 ? 48 : 32));
static_assert(sizeof(Process) == (k64 ? 64 : 40));

static_assert(sizeof(IStream) == 2 * P && sizeof(OStream) == 2 * P);

static_assert(offsetof(AudioPortInfo, flags) == 260);
static_assert(offsetof(AudioPortInfo, port_type) == (k64 ? 272 : 268));
static_assert(offsetof(AudioPortInfo, in_place_pair) == (k64 ? 280 : 272));
static_assert(sizeof(AudioPortInfo) == (k64 ? 288 : 276));
static_assert(sizeof(PluginAudioPorts) == 2 * P && sizeof(HostAudioPorts) == 2 * P);
static_assert(offsetof(AudioPortsConfig, has_main_input) == 268);
static_assert(offsetof(AudioPortsConfig, main_input_channel_count) == 272);
static_assert(offsetof(AudioPortsConfig, main_input_port_type) == (k64 ? 280 : 276));
static_assert(offsetof(AudioPortsConfig, main_output_channel_count) == (k64 ? 292 : 284));
static_assert(sizeof(AudioPortsConfig) == (k64 ? 304 : 292));
static_assert(sizeof(PluginAudioPortsConfig) == 3 * P);

static_assert(offsetof(ParamInfo, cookie) == 8);
static_assert(offsetof(ParamInfo, name) == (k64 ? 16 : 12));
static_assert(offsetof(ParamInfo, module) == (k64 ? 272 : 268));
static_assert(offsetof(ParamInfo, min_value) == 1296);
static_assert(sizeof(ParamInfo) == 1320);
static_assert(sizeof(PluginParams) == 6 * P && sizeof(HostParams) == 3 * P);

static_assert(sizeof(PluginLatency) == P && sizeof(HostLatency) == P);
static_assert(sizeof(PluginTail) == P && sizeof(HostTail) == P);
static_assert(sizeof(PluginState) == 2 * P && sizeof(HostState) == P);
static_assert(sizeof(PluginRender) == 2 * P);

static_assert(sizeof(Window) == 2 * P);
static_assert(sizeof(GuiResizeHints) == 12);
static_assert(sizeof(PluginGui) == 15 * P && sizeof(HostGui) == 5 * P);
static_assert(sizeof(PluginTimerSupport) == P && sizeof(HostTimerSupport) == 2 * P);
static_assert(sizeof(PluginPosixFdSupport) == P && sizeof(HostPosixFdSupport) == 3 * P);
static_assert(sizeof(HostThreadCheck) == 2 * P && sizeof(HostLog) == P);

}  // namespace clap
