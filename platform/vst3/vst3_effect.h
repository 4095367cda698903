#pragma once

// The effect as a VST 3 host sees it: one object that is the component, the audio
// processor and the edit controller at once, over one EffectCore.
//
// One object rather than the component/controller split: the editor's live meter, scope
// and receiving-clock lamp read the running core directly (a split would copy them
// through IConnectionPoint messages from the audio side), a gesture in the editor changes
// the very core that processes, and a parameter has one value that both sides read, so
// they can never disagree. Hosts find the controller by asking the component for
// IEditController; getControllerClassId names no separate class.
//
// Threads, by the format's rules. UI thread: IPluginBase, IEditController and the
// controller half of everything (parameter texts, state, the view); the lifecycle of the
// processor (bus arrangements, setupProcessing, setActive, setState/getState) comes from
// the host's control thread while audio is stopped, except setState, which hosts also
// call while processing (the core takes a state on any control thread). Audio thread:
// process, which neither allocates nor locks nor waits and never calls the host.
// A change of the core's delay is told to the host (restartComponent(kLatencyChanged))
// only from UI-thread calls: a parameter set by the host or the editor, a state loaded,
// the editor's timer.

#include <atomic>
#include <cstdint>
#include <memory>

#include "core/effect_core.h"
#include "platform/vst3/vst3_audio.h"
#include "platform/vst3/vst3_unknown.h"

class app_editor;

namespace vst3 {

class Vst3EditorView;

// IComponent and IEditController both have setState and getState, with the same
// signatures: one override in the effect would answer both tables. These two classes take
// each table's pair and hand it on under a name of its own.
class ComponentStateBridge : public IComponent {
public:
    tresult TM_VST3_CALL setState(IBStream* state) final { return loadComponentState(state); }
    tresult TM_VST3_CALL getState(IBStream* state) final { return saveComponentState(state); }

protected:
    ~ComponentStateBridge() = default;
    virtual tresult loadComponentState(IBStream* state) = 0;
    virtual tresult saveComponentState(IBStream* state) = 0;
};

class ControllerStateBridge : public IEditController {
public:
    tresult TM_VST3_CALL setState(IBStream* state) final { return loadControllerState(state); }
    tresult TM_VST3_CALL getState(IBStream* state) final { return saveControllerState(state); }

protected:
    ~ControllerStateBridge() = default;
    virtual tresult loadControllerState(IBStream* state) = 0;
    virtual tresult saveControllerState(IBStream* state) = 0;
};

class Vst3Effect final : public ComponentStateBridge,
                         public IAudioProcessor,
                         public ControllerStateBridge,
                         public IProcessContextRequirements,
                         private HostEditSink {
public:
    // Changes of one block handed to the core at most; beyond them a parameter's later
    // points are dropped but its last one is kept (a host sends a handful a block).
    static constexpr int32 kMaxChanges = 1024;
    // The largest state accepted from a stream, bytes (the core's chunk is far smaller).
    static constexpr int32 kMaxStateBytes = 1 << 20;

    // With one reference, the creator's. Throws what the core's construction throws.
    Vst3Effect();
    virtual ~Vst3Effect();

    // FUnknown, any thread.
    tresult TM_VST3_CALL queryInterface(const TUID iid, void** obj) override;
    uint32 TM_VST3_CALL addRef() override { return refs.add(); }
    uint32 TM_VST3_CALL release() override;

    // IPluginBase (shared by component and controller; a second initialize is answered
    // like the first).
    tresult TM_VST3_CALL initialize(FUnknown* context) override;
    tresult TM_VST3_CALL terminate() override;

    // IComponent.
    tresult TM_VST3_CALL getControllerClassId(TUID classId) override;
    tresult TM_VST3_CALL setIoMode(IoMode mode) override;
    int32 TM_VST3_CALL getBusCount(MediaType type, BusDirection dir) override;
    tresult TM_VST3_CALL getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& bus) override;
    tresult TM_VST3_CALL getRoutingInfo(RoutingInfo& inInfo, RoutingInfo& outInfo) override;
    tresult TM_VST3_CALL activateBus(MediaType type, BusDirection dir, int32 index, TBool state) override;
    tresult TM_VST3_CALL setActive(TBool state) override;
    // IComponent::setState / getState: the core's state chunk. A state the core cannot
    // read is refused (kResultFalse) and nothing changes.
    tresult loadComponentState(IBStream* state) override;
    tresult saveComponentState(IBStream* state) override;

    // IAudioProcessor.
    tresult TM_VST3_CALL setBusArrangements(SpeakerArrangement* inputs, int32 numIns, SpeakerArrangement* outputs,
                                           int32 numOuts) override;
    tresult TM_VST3_CALL getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr) override;
    tresult TM_VST3_CALL canProcessSampleSize(int32 symbolicSampleSize) override;
    uint32 TM_VST3_CALL getLatencySamples() override;
    tresult TM_VST3_CALL setupProcessing(ProcessSetup& setup) override;
    tresult TM_VST3_CALL setProcessing(TBool state) override;
    tresult TM_VST3_CALL process(ProcessData& data) override;
    uint32 TM_VST3_CALL getTailSamples() override;

    // IEditController. setComponentState takes the component's bytes (the same chunk,
    // refused alike). The controller's own state is empty: the core's chunk holds
    // everything, the editor scale included; any stream is accepted and nothing written.
    tresult TM_VST3_CALL setComponentState(IBStream* state) override;
    tresult loadControllerState(IBStream* state) override;
    tresult saveControllerState(IBStream* state) override;
    int32 TM_VST3_CALL getParameterCount() override;
    tresult TM_VST3_CALL getParameterInfo(int32 paramIndex, ParameterInfo& info) override;
    tresult TM_VST3_CALL getParamStringByValue(ParamID id, ParamValue valueNormalized, String128 string) override;
    tresult TM_VST3_CALL getParamValueByString(ParamID id, TChar* string, ParamValue& valueNormalized) override;
    ParamValue TM_VST3_CALL normalizedParamToPlain(ParamID id, ParamValue valueNormalized) override;
    ParamValue TM_VST3_CALL plainParamToNormalized(ParamID id, ParamValue plainValue) override;
    ParamValue TM_VST3_CALL getParamNormalized(ParamID id) override;
    tresult TM_VST3_CALL setParamNormalized(ParamID id, ParamValue value) override;
    tresult TM_VST3_CALL setComponentHandler(IComponentHandler* handler) override;
    IPlugView* TM_VST3_CALL createView(FIDString name) override;

    // IProcessContextRequirements.
    uint32 TM_VST3_CALL getProcessContextRequirements() override { return kProcessContextAllNeeds; }

    EffectCore& effectCore() { return core; }
    // UI thread: tells the host of a change of the delay, if one waits and a handler is
    // there to hear it.
    void publishLatency();
    // The editor window, one per effect, shown by at most one view at a time. It lives
    // as long as the effect: the core notifies it from any thread (the audio thread
    // too), and a closed editor drops the notifications. UI thread.
    app_editor& editorWindow() { return *editor; }
    // UI thread: the view that shows the editor takes it (false while another one has
    // it) and gives it back.
    bool takeEditor(Vst3EditorView* view);
    void giveBackEditor(Vst3EditorView* view);

private:
    // HostEditSink (UI thread): the editor's gestures to the host's component handler.
    void beginEdit(int32_t index) override;
    void performEdit(int32_t index, float normalized) override;
    void endEdit(int32_t index) override;

    // Reads the whole stream (up to kMaxStateBytes) and gives it to the core. UI or control
    // thread.
    tresult loadStateFrom(IBStream* stream);
    // The block's parameter changes, in ascending offset order, into changes; their count.
    int32 collectChanges(IParameterChanges* queues, int32 frames);
    // Zeroes every output channel of a block the effect does not process.
    static void silenceOutputs(ProcessData& data);

    // The core's notifications to the editor window (any thread; recorded by the editor).
    class EditorForwarder final : public EditorNotifier {
    public:
        explicit EditorForwarder(app_editor& editor) : editor(editor) {}
        void parameterChanged(int32_t index, float normalized) override;
        void tempoSyncLayoutChanged(bool noteLengthShown) override;
        void clockLampChanged(bool lit) override;

    private:
        app_editor& editor;
    };

    // Processes frames (at most the announced maximum block) from frame `from` of the
    // host's buffers, with the changes of those frames (offsets from `from`).
    void processPart(ProcessData& data, int32 from, int32 frames, const ParameterChange* partChanges,
                     int32 partCount);

    RefCount refs;
    EffectCore core;
    std::unique_ptr<app_editor> editor;
    std::unique_ptr<EditorForwarder> forwarder;
    std::atomic<IComponentHandler*> handler{nullptr};
    Vst3EditorView* editorHolder = nullptr;

    // Control thread (audio stopped) writes, the audio thread reads.
    SpeakerArrangement inputArrangement = speaker::kStereo;
    SpeakerArrangement outputArrangement = speaker::kStereo;
    bool active = false;
    bool setupAccepted = false;
    ProcessSetup lastSetup{};

    // Audio thread only.
    double hostTempo = 0.0;   // bpm; the last tempo the host gave, 0 before any
    ParameterChange changes[kMaxChanges];
};

}  // namespace vst3
