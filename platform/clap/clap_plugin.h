#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "core/effect_core.h"
#include "platform/clap/clap_abi.h"
#include "platform/clap/clap_host_link.h"
#include "platform/clap/edit_event_queue.h"

class ClapGui;

// One TractMorph instance as a CLAP host sees it: the clap::Plugin object handed to the
// host, over an EffectCore. The host's calls become the core's (parameters in their
// plain units, sample-offset changes, the delay, the tail, the state chunk, the host
// tempo), the editor's gestures become the host's output events.
//
// Threads, as the interface assigns them: everything on the host's main thread except
// process, start_processing, stop_processing and reset (audio thread), params.flush (the
// audio thread while active, the main thread otherwise) and get_extension (any).
// Nothing the audio thread runs allocates, locks or waits.
//
// Latency: the host learns a new delay only when it (re)activates the plug-in. When
// Shift Pitch (or anything else) changes the core's delay while active, the plug-in asks
// the host for a restart (from process; when not processing, through request_callback
// and on_main_thread: a host may act on the request inside the call), keeps reporting
// the figure of the last activation, and reports the new figure at the next activate
// (telling the host's latency extension there).
class ClapPlugin : private HostEditSink {
public:
    // Channel layouts the host may select (audio-ports-config ids).
    enum PortsConfig : clap::Id { kStereoConfig = 0, kMonoConfig = 1, kNumPortsConfigs = 2 };
    // Largest block handed to the core at once (frames); longer host blocks are split.
    static constexpr uint32_t kMaxCoreBlock = 8192;
    // Parameter changes gathered for one core call; more in one block split the block.
    static constexpr int32_t kMaxChanges = 512;
    // Largest state chunk read from a host's stream (bytes): far above any chunk we write.
    static constexpr uint64_t kMaxStateBytes = 1 << 20;

    // Main thread (the factory's create_plugin). desc and host outlive the instance.
    ClapPlugin(const clap::Host* host, const clap::PluginDescriptor* desc);
    ~ClapPlugin() override;
    ClapPlugin(const ClapPlugin&) = delete;
    ClapPlugin& operator=(const ClapPlugin&) = delete;

    const clap::Plugin* plugin() const { return &clapPlugin; }

private:
    friend struct ClapCallbacks;
    static ClapPlugin* self(const clap::Plugin* plugin);

    // clap::Plugin
    bool init();
    bool activate(double sampleRate, uint32_t minFrames, uint32_t maxFrames);
    void deactivate();
    bool startProcessing();
    void stopProcessing();
    void reset();
    clap::ProcessStatus process(const clap::Process& process);
    const void* extension(const char* id) const;
    void onMainThread();

    // audio-ports, audio-ports-config
    uint32_t portCount(bool isInput) const;
    bool portInfo(uint32_t index, bool isInput, clap::AudioPortInfo& info) const;
    bool portsConfig(uint32_t index, clap::AudioPortsConfig& config) const;
    bool selectPortsConfig(clap::Id id);

    // params
    bool paramInfo(uint32_t index, clap::ParamInfo& info) const;
    bool paramValue(clap::Id id, double& value) const;
    bool valueToText(clap::Id id, double value, char* text, uint32_t capacity) const;
    bool textToValue(clap::Id id, const char* text, double& value) const;
    void flush(const clap::InputEvents* in, const clap::OutputEvents* out);

    // latency, tail, state
    uint32_t latency();
    uint32_t tail() const;
    bool saveState(const clap::OStream& stream);
    bool loadState(const clap::IStream& stream);

    // The parameter events of in, from event index `from` on, that fall before frame
    // `end` (at most kMaxChanges), into changeList with offsets from frame `start`.
    // Answers the number gathered; `from` moves past them. Audio thread (or flush's).
    int32_t gatherChanges(const clap::InputEvents* in, uint32_t count, uint32_t& from, uint32_t start,
                          uint32_t& end, uint32_t frames);
    // Hands the editor's recorded gestures to the host, oldest first, as many as out
    // takes. Audio thread (or flush's).
    void sendEditEvents(const clap::OutputEvents* out);
    // A delay the core changed while active: the host is asked for a restart, from
    // process (inProcess; the next block when a change comes from elsewhere while
    // processing), otherwise through request_callback and on_main_thread. Any thread.
    void followLatency(bool inProcess = false);

    // HostEditSink (the editor's gestures; user-interface = main thread)
    void beginEdit(int32_t index) override;
    void performEdit(int32_t index, float normalized) override;
    void endEdit(int32_t index) override;
    void recordEdit(EditEventQueue::Kind kind, int32_t index);

    clap::Plugin clapPlugin;
    ClapHostLink hostLink;
    EffectCore core;
    std::unique_ptr<ClapGui> gui;
    EditEventQueue edits;

    std::atomic<bool> active{false};
    std::atomic<bool> processing{false};
    std::atomic<bool> restartPending{false};   // on_main_thread asks the host for a restart
    PortsConfig portsChoice = kStereoConfig;
    uint32_t maxBlock = 0;
    // The delay reported to the host at the last activation (host samples), and the last
    // figure latency.get answered (-1 before the first).
    uint32_t activeLatency = 0;
    int64_t answeredLatency = -1;
    double hostTempo = 0.0;   // bpm, the last the transport gave; audio thread
    ParameterChange changeList[kMaxChanges];
};
