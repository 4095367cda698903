#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "editor/effect_link.h"
#include "parameters/parameter_table.h"

class glottal;
class Morph_DSPObject;

// One parameter change inside a block.
struct ParameterChange {
    int32_t offset;   // frames from the start of the block; clamped into 0..frames-1
    int32_t index;    // parameter index 0..11 (ParameterIndex)
    double value;     // plain units: the internal unit of parameters/parameter_table.h
                      // (semitones, factor, dB, percent, choice index, switch 0/1)
};

// What a format's host tells the core with a block.
struct ProcessTransport {
    double tempo = 0.0;                        // host tempo, bpm; 0 = none given
    const ParameterChange* changes = nullptr;  // in ascending offset order
    int32_t changeCount = 0;
};

// Channels of a block: 1 (mono) or 2 (stereo) each.
struct ChannelCounts {
    int32_t inputs = 2;
    int32_t outputs = 2;
};

// Host side of an editor gesture; a wrapper implements it. User-interface thread.
class HostEditSink {
public:
    virtual ~HostEditSink() = default;
    virtual void beginEdit(int32_t index) = 0;
    // Called after the core stored the new value. normalized = the parameter table's 0..1
    // value; the plain value is core.parameter(index).
    virtual void performEdit(int32_t index, float normalized) = 0;
    virtual void endEdit(int32_t index) = 0;
};

// What the core tells an editor that shows it. Called from whatever thread changed the
// setting (the control, automation, user-interface or audio thread): an implementation
// records the request without locking or waiting and applies it on its own thread.
class EditorNotifier {
public:
    virtual ~EditorNotifier() = default;
    // A parameter's stored value changed; normalized is its 0..1 value.
    virtual void parameterChanged(int32_t index, float normalized) = 0;
    // Tempo Sync switched: the Note Length pair replaces the Dialect pair when on.
    virtual void tempoSyncLayoutChanged(bool noteLengthShown) = 0;
    // The receiving-clock lamp: lit while Tempo Sync runs on a host tempo. Called each
    // time the segment length is worked out again, not only when the state changes.
    virtual void clockLampChanged(bool lit) = 0;
};

// The effect, knowing no plug-in format: the twelve settings in plain units from the one
// parameter table, the voice DSP (Morph_DSPObject and its glottal-source model), the
// reported delay and tail, the state chunk, parameter changes at sample offsets and the
// editor's EffectLink. Each format's wrapper turns its host's calls into calls on it.
//
// Threads, per member below. In short: prepare, reset, the channel layout and the state
// chunk on the host's control thread while audio is stopped; process on the audio
// thread; the settings from any thread at any time (atomics, nothing locks); the
// editor link on the user-interface thread.
class EffectCore {
public:
    // Host rates the voice processes, Hz. Outside them (and before any valid rate) the
    // core passes audio through unprocessed: below 8 kHz the tracker's analysis low-pass
    // (1.5 kHz for "inst") comes too near the Nyquist frequency (at 3 kHz its design
    // fails outright); 384 kHz, decimated by 4 to 96 kHz, is the highest rate checked.
    static constexpr double minSampleRate = 8000.0;
    static constexpr double maxSampleRate = 384000.0;

    // The state chunk: "TMst", then the version, then the byte count of the fields that
    // follow, then the fields (a four-character tag, the byte count of its value, the
    // value), all little-endian. A reader skips fields it does not know, so a later
    // version may add fields; one that changes a field's meaning takes a new tag.
    static constexpr uint32_t stateVersion = 1;

    EffectCore();
    ~EffectCore();
    EffectCore(const EffectCore&) = delete;
    EffectCore& operator=(const EffectCore&) = delete;

    // Control thread, audio stopped. Takes the rate (Hz) unless it is the one in use and
    // makes room for blocks of maxBlock host frames (0: keep the room there is), then
    // touches every buffer the audio thread will use. False (and audio passes through
    // unprocessed) when the rate is outside [minSampleRate, maxSampleRate], not finite, or
    // one the voice's designs reject.
    bool prepare(double sampleRate, int32_t maxBlock);
    bool isPrepared() const;   // the last rate given was accepted; any thread
    // Control thread, audio stopped: clears the voice's history.
    void reset();

    // Audio thread. Null channel pointers: an input reads as silence, an output is
    // skipped. frames may be 0 (the tempo and the changes are still applied). The block
    // is split at each change's offset, so a change takes effect from its sample on.
    // A block longer than maxBlock, or one before an accepted rate, passes through
    // unprocessed: every output is written (a missing input channel's copy is the first
    // input's, with no input at all silence).
    void process(const float* const* inputs, float* const* outputs, ChannelCounts channels, int32_t frames,
                 const ProcessTransport& transport);

    // Any thread. Plain units; clamped to the range, and taken through the parameter's
    // normalised mapping as a port value or a typed number is (so a stepped parameter
    // lands on its step exactly as a typed number does); NaN and other indices ignored.
    void setParameter(int32_t index, double plain);
    // The stored value in plain units; 0 for other indices. Any thread.
    double parameter(int32_t index) const;
    // Any thread. The parameter table's normalised value (the VST2 mapping): x clamped to
    // 0..1, NaN and other indices ignored. Stores exactly hostToInternal(index, x).
    void setNormalized(int32_t index, float x);
    float normalized(int32_t index) const;   // internalToHost of the stored value

    // Delay of the processed voice behind the input, host samples (fractional), at the
    // current rate, oversampling factor and Shift Pitch; 0 while audio passes through.
    // Any thread.
    double outputLatency() const;
    int32_t latencySamples() const;   // any thread: outputLatency rounded
    // Any thread: true once after each change of latencySamples (a new rate, a new Shift
    // Pitch), with the new figure in *latency when given. A change that went back to
    // the last figure taken before anyone asked is no change.
    bool takeLatencyChanged(int32_t* latency = nullptr);
    // Any thread: whether a change may wait to be taken (cheap; no side effect).
    bool latencyChangePending() const;
    // Any thread: host samples of output that may still come after the input stops,
    // beyond the delay: while Alienize is on, two segments (the reverse plays each
    // segment backwards during the next, reaching back up to two segments) and the
    // voice's decay after them; else 0 (the voice's own decay, under -60 dB within
    // 4 ms at 44.1 kHz and 9 ms at 192 kHz, is not counted, so that renders keep their
    // length).
    int32_t tailSamples() const;

    // State chunk (see stateVersion): the twelve plain values by parameter index and the
    // editor scale. Control thread.
    std::vector<uint8_t> saveState() const;
    // False, and nothing changed, for a chunk that is not one (wrong magic, truncated,
    // a field running past the end, a known field of the wrong size or a value that is
    // not a finite number). A readable chunk sets every parameter (the default for one it
    // does not hold) and the editor scale (1 when not held).
    bool loadState(const void* data, size_t size);
    // The editor's size factor: 1, 1.5 or 2 (a value between goes to the nearest; NaN
    // ignored). Any thread.
    float editorScale() const;
    void setEditorScale(float scale);
    // Whether a scale was set (by setEditorScale, or by a state that holds one): the
    // user's choice of size, which the editor takes over the host's and the screen's.
    // The state chunk holds the scale only then, so a project saved before any choice
    // still opens at the size of the screen it opens on. Any thread.
    bool editorScaleChosen() const;

    // The editor's view of the effect (values, texts, gestures, meter, scope); a wrapper
    // sets its HostEditSink (null: gestures only change the core). User-interface thread.
    EffectLink& editorLink();
    void setHostEditSink(HostEditSink* sink);
    // The editor the core notifies, or null. Control thread; the notifier must stay
    // valid until replaced while the core may change settings.
    void setEditorNotifier(EditorNotifier* notifier);

    // ---- the pieces prepare is made of, for a wrapper whose host gives them apart
    // (VST2: effSetSampleRate and effSetBlockSize at any time). Control thread, audio
    // stopped.
    // Takes host rate Hz afresh (always, even when it is the one in use); 0 is ignored
    // (nothing changes), and a rate outside the range or rejected by the designs leaves
    // the core passing audio through.
    void setSampleRate(double rate);
    // Room for blocks of up to frames host frames; false (room unchanged) for a size the
    // voice cannot take.
    bool setMaxBlock(int32_t frames);
    // Touches every buffer the audio thread will use, so that processing meets no first
    // touch. The voice objects' own touch call goes here.
    void touchMemory();
    // The channel layout (no history cleared: call reset for that). process takes its
    // ChannelCounts as the layout too, on the audio thread.
    void setChannels(ChannelCounts channels);
    ChannelCounts channels() const;
    double sampleRate() const;   // the last rate given, Hz; 0 before any
    int32_t maxBlock() const;    // the last block size given; 0 before any

    // Any thread.
    double takeOutputPeak();   // largest |output| since the previous call (the meter)
    // The scope: count samples entering and leaving the voice, newest first (a copy,
    // never torn). User-interface thread.
    void scopeSnapshot(float* inputCopy, float* outputCopy, int count);
    float tempo() const;       // the host tempo the core works with, bpm; 0 = none
    bool isTempoSync() const { return setting(kTempoSync) != 0.0f; }

    // The voice processor, for tests and benchmarks.
    Morph_DSPObject& voice() { return *dsp; }

    // Prediction order for a host rate: truncate(rate / 882 + 0.01), capped at 55, at
    // least 2.
    static int32_t tractOrderForRate(double rate);
    // The voice-source filters of speaking style 2: the style's pulse length ratio, rise
    // and fall exponents quantised to hundredths (truncate(v * 100 + 0.01) / 100), the
    // analysis filter built and handed to voice, then the synthesis filter. Control
    // thread, audio stopped. Throws what the model's designs throw.
    static void loadGlottalTables(glottal& model, Morph_DSPObject& voice);

private:
    class Link;

    float setting(int32_t index) const { return settings[index].load(std::memory_order_relaxed); }
    int32_t wholeSetting(int32_t index) const { return static_cast<int32_t>(setting(index)); }
    // Stores internal value v of index (already what the parameter's mapping gives),
    // hands it to the voice and tells the editor (normalized: the value it shows).
    void store(int32_t index, float v, float normalized);
    void sendToDsp(int32_t index);
    void applyAllSettings();
    void updateSegmentLength();
    void applyTempo(float tempo);
    void noteLatencyChange();
    void runVoice(const float* const* inputs, float* const* outputs, int32_t from, int32_t frames);
    void passThrough(const float* const* inputs, float* const* outputs, int32_t from, int32_t frames) const;

    // Settings in internal units, by parameter index, as parameterRow(index).toInternal
    // gives them (whole numbers for the stepped ones, 0 or 1 for the switches). Any
    // thread writes, the audio thread reads.
    std::atomic<float> settings[kNumParameters];
    std::unique_ptr<glottal> glottalModel;
    std::unique_ptr<Morph_DSPObject> dsp;
    std::unique_ptr<Link> link;
    std::atomic<EditorNotifier*> notifier{nullptr};
    std::atomic<float> hostTempo{0.0f};   // bpm, 0 = none
    std::atomic<float> scale{1.0f};
    std::atomic<bool> scaleChosen{false};

    // Rate handling (control thread writes while audio is stopped).
    double givenRate = 0.0;                    // Hz, the last non-zero rate given
    int32_t givenBlock = 0;
    std::atomic<bool> rateValid{false};        // the voice runs at an accepted rate
    std::atomic<double> segmentHostRate{44100.0};  // last accepted host rate, Hz
    std::atomic<int32_t> segmentFactor{1};     // oversampling factor at that rate
    std::atomic<double> frameDelay{0.0};       // host samples the frame's filters add

    // Silence for a missing input channel and a sink for a missing output, maxBlock
    // frames each (audio thread only once allocated).
    std::vector<float> silence, discard;

    // The delay as last taken by takeLatencyChanged, and whether a change waits.
    std::atomic<int32_t> takenLatency{0};
    std::atomic<bool> latencyPending{false};
    std::atomic_flag taking = ATOMIC_FLAG_INIT;
};
