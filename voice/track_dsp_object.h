#pragma once

#include <atomic>

#include "dsp/biquad_filter.h"
#include "dsp/downsample_dsp.h"
#include "voice/bypass_crossfade.h"
#include "voice/mirrored_ring.h"
#include "voice/output_chain_kernels.h"
#include "voice/pitch_tracker.h"
#include "voice/ring_modulator.h"
#include "voice/splice_reader.h"
#include "voice/strobe_buffer.h"
#include "voice/tract_kernels.h"

// The processing core of the voice path, and its per-sample chain: the input history,
// the pitch tracker (voice/pitch_tracker.h), the tract hook, the splice reader that
// shifts the (tract-processed) voice (voice/splice_reader.h), the ring modulator
// (voice/ring_modulator.h), the dry/wet mix, output gain, clip, peak meter, the bypass
// crossfade (voice/bypass_crossfade.h) and the scope's traces (voice/strobe_buffer.h).
// Morph_DSPObject derives from it and replaces the tract and post hooks.
//
// Every count, period, lag and latency is in samples at the processing rate.
//
// Sample histories. The four rings hold historyLength samples that share writeIndex.
// The input is a mirrored ring (voice/mirrored_ring.h): inputHistory[n - k] is the
// sample k steps back for k in 0..historyLength, so the tracker's and the tract hook's
// windows are contiguous runs. The others are stored once (ring[0 .. historyLength-1]),
// since every reader takes them sample by sample: the held periods (the delayed period,
// the averages along held periods) at plainSlot(n - k), the tract results (the shifted
// read's three taps) and the outputs (the scope trace, copied in two parts where it
// wraps) at their index reduced to the ring.
//
// Threads: processBlock (and everything it calls: trackSample, the hooks) runs on the
// host's audio thread and never allocates, locks or waits. The setters, takePeak and
// strobeSnapshot may be called from any other thread at any time; setProcessRate,
// setProcessBlockSize and reset come from the host's control thread while audio is
// stopped. Accessors marked "audio thread" read plain audio-thread state and are meant
// for tests and subclasses running on that thread.
class Track_DSPObject : public Downsample_DSP {
public:
    static constexpr int historyLength = voiceHistoryLength;   // samples per ring
    static constexpr int lockWindow = PitchTracker::lockWindow;
    static constexpr int coarseLags = PitchTracker::coarseLags;
    static constexpr int strobeCapacity = StrobeBuffer::capacity;   // samples per trace
    static constexpr double clipLevel = 0.99999;   // output clip, full scale
    // Samples the reader starts behind the writer beyond readMargin. The dry voice is
    // read as much further back than dryLatency, so that at Shift 0 it lines up with the
    // wet voice sample for sample and the bypassed output has the processed voice's delay.
    static constexpr int readerStartGap = 10;
    // The ring modulator's output passes a high-pass at this cutoff (Hz), which removes
    // the product the ring puts at 0 Hz when it runs at the voice's own fundamental.
    static constexpr double ringHighpassCutoff = RingModulator::highpassCutoff;

    Track_DSPObject();
    ~Track_DSPObject() override;

    // Slots 1..4. setProcessRate (control thread): processing rate in Hz; designs the
    // tracker's analysis filters (a rate the designs reject raises VerifyFailed before
    // anything else is stored), recomputes readMargin and dryLatency, then calls the
    // virtual reset(). A design another thread is running at that moment redesigns for
    // the new rate before it lets go.
    void reset() override;
    void setProcessRate(double rate) override;
    void setProcessBlockSize(int frames) override;   // does nothing
    void processBlock(float** inputs, float** outputs, int frames) override;
    // Control thread, audio stopped (a host's resume or activation): every page of the
    // rings and tap stores written once with what it holds, so that processing never
    // takes a page fault on them (a subclass adds its own). Changes nothing the audio
    // thread sees.
    virtual void touchMemory();

    // Slots 5..7, the hooks a subclass replaces.
    // Delay in samples that tractSample adds to the voice (0 here).
    virtual int extraLatency();
    // Audio thread: the tract-processed sample for index (0..historyLength-1) of the
    // rings; input[index - k] is valid for k = 0..historyLength (mirrored), the held
    // period k steps back is heldPeriods[plainSlot(index - k)] for k = 0..historyLength
    // (stored once: subscripts 0..historyLength-1 only). Identity here: returns
    // input[index].
    virtual double tractSample(const double* input, const double* heldPeriods, int index);
    // Audio thread: the post-mix hook (identity here).
    virtual double postSample(double x);

    // Setters: any thread; each stores one scalar that the audio thread reads once per
    // block, so a change takes effect from the next block.
    // Frequency ratio 2^(semitones/12). Non-finite values become 1; finite ones are
    // limited to 0.25..4 (+-24 semitones), the range the rings are sized for.
    void setPitchRatio(double ratio);
    // Analysis band 0 "sopr" 600 Hz, 1 "alto" 400 Hz, 2 "bass" 300 Hz, 3 "inst" 1000 Hz;
    // values outside 0..3 are clamped. Redesigns the analysis filters on the caller's
    // thread and hands the whole set to the audio thread lock-free; when another thread
    // is designing just then, that thread designs this range too, and this call returns
    // at once. Never locks, waits, allocates or throws, so the audio thread may call it
    // (hosts deliver automation there). A range whose cutoffs the rate cannot carry
    // keeps the running set.
    void setVocalRange(int range);
    void setGain(double linearGain);
    void setBypass(bool on);
    void setMutation(float mutation);        // "Mutation" 0..24; ring ratio = value/8
    void setDryPercent(float percent);       // 0..100 percent dry in the mix

    // Any thread: largest |output| since the previous call (as of the end of the last
    // block); the next block restarts the meter.
    double takePeak();
    // Any thread (the editor's scope): copies count samples of the input and output
    // histories backwards from the pitch-aligned scope marks. The audio thread
    // publishes the latest strobeCapacity samples of each trace as a whole (at the end
    // of a block, at most every strobePublishInterval samples); entries beyond
    // strobeCapacity are 0. Never returns a torn pair.
    void strobeSnapshot(float* inputCopy, float* outputCopy, int count);

    // Any thread.
    double getPitchRatio() const { return pitchRatio.load(std::memory_order_relaxed); }
    int getReadMargin() const { return readMargin.load(std::memory_order_relaxed); }
    int getDryLatency() const { return dryLatency.load(std::memory_order_relaxed); }
    // Delay of the output behind the input in samples at the processing rate: the dry
    // voice and, at Shift 0, the wet one (dryLatency + readerStartGap).
    int getOutputDelay() const { return getDryLatency() + readerStartGap; }
    int getVocalRange() const { return tracker.vocalRange(); }
    double getGain() const { return outputGain.load(std::memory_order_relaxed); }
    bool isBypass() const { return bypass.load(std::memory_order_relaxed); }
    double getMutationRatio() const { return mutationRatio.load(std::memory_order_relaxed); }
    double getDryFraction() const { return dryFraction.load(std::memory_order_relaxed); }
    double getProcessRate() const { return processRate; }
    // Low-pass cutoff in Hz of a vocal range (clamped to 0..3).
    static double rangeCutoff(int range) { return PitchTracker::rangeCutoff(range); }

    // Audio thread (or any thread while audio is stopped).
    double getPeriod() const { return tracker.period(); }
    double getLastPeriod() const { return tracker.lastPeriod(); }
    double getHeldPeriod() const { return heldPeriod; }
    int getHoldCount() const { return tracker.holdCount(); }
    int getLag() const { return tracker.lag(); }
    bool isAcquiring() const { return tracker.isAcquiring(); }
    int getWriteIndex() const { return writeIndex; }
    int getReadIndex() const { return reader.index(); }
    double getReadFraction() const { return reader.fraction(); }
    double getSpliceFade() const { return reader.fade(); }
    long long getSpliceCount() const { return reader.splices(); }
    double getRatioInUse() const { return ratioInUse; }
    double getRingPhase() const { return ring.getPhase(); }
    double getBypassFade() const { return bypassFade.weight(); }
    double getScopeInputMark() const { return scopeInputMark; }
    double getScopeOutputMark() const { return scopeOutputMark; }
    // The analysis filter stage the audio thread runs: 0 low-pass fc, 1 low-pass 1.5 fc,
    // 2 high-pass 30 Hz.
    const biQuad_Filter& analysisFilter(int stage) const { return tracker.analysisFilter(stage); }

protected:
    // Audio thread: the tracker, once per sample after inputHistory[n] was written
    // (n = writeIndex); updates heldPeriod and heldPeriodHistory[n].
    void trackSample(int n);
    // Called on a designing thread once it holds the analysis design claim and has read
    // the rate and range of a design, before designing (does nothing here). A test
    // subclass pauses there to hold the claim.
    virtual void designClaimed() {}

    // The rings (see the class comment); allocated at construction, never resized.
    // The tract hook's results and the outputs are held in single precision: the
    // outputs are single-precision values already, and the tract hook's are read only
    // by the shifted read, whose output the host receives in single precision.
    ZeroedDoubles ringStorage;    // input (mirrored), then held periods
    ZeroedFloats sampleStorage;   // tract results, then outputs
    // Set once a sample has been written to the rings since they were last cleared:
    // reset() skips clearing rings that still hold only zeros (a host resets several
    // times while it sets an instance up).
    bool historyWritten = false;
    double* const inputHistory;        // dithered input (mirrored)
    float* const tractHistory;         // results of tractSample, rounded to single precision
    double* const heldPeriodHistory;   // held period per sample, 0 when none
    float* const outputHistory;        // final outputs

    int writeIndex = 0;                // newest sample in all four rings
    double processRate = 44100.0;      // Hz
    // The tracker's held period of the newest sample (heldPeriodHistory[writeIndex]).
    double heldPeriod = 0.0;

    // The tract kernels this processor runs, for the tract hook (bound before the
    // constructor body: setProcessRate there already runs the hooks).
    const TractKernels& kernels;

private:
    // Passes the tracker's design claims on to designClaimed.
    struct ClaimRelay final : PitchTracker::DesignWatcher {
        explicit ClaimRelay(Track_DSPObject& owner) : owner(owner) {}
        void designClaimed() override { owner.designClaimed(); }
        Track_DSPObject& owner;
    };

    void updateScopeMarks(int n, double tSplice);   // the output's mark
    void publishStrobe();
    static int marginFor(double ratio);
    void refreshMarginCache();

    // Settings, stored by any thread, read once per block by the audio thread.
    std::atomic<double> pitchRatio{1.0};
    std::atomic<int> readMargin{110};
    std::atomic<int> dryLatency{110};
    std::atomic<double> outputGain{1.0};
    std::atomic<bool> bypass{false};
    std::atomic<double> mutationRatio{0.0};
    std::atomic<double> dryFraction{0.0};
    std::atomic<int> hookLatency{0};   // extraLatency() of the final class, cached

    // Meter: written per block by the audio thread, read by takePeak.
    std::atomic<double> peak{0.0};
    std::atomic<bool> peakRestart{true};

    ClaimRelay claimRelay{*this};
    PitchTracker tracker;

    // At Shift 0 after a shift, the reader is back at the reported delay within this
    // time (SpliceReader::settle): settleSamples at the processing rate.
    static constexpr double settleSeconds = 0.85;
    int settleSamples = static_cast<int>(settleSeconds * 44100.0);
    // Audio-thread cache of the ratio-derived margins.
    double cachedRatio = 1.0;
    int cachedMargin = 110;
    int cachedDryLatency = 110;

    // The output chain's kernels this processor runs.
    const OutputChainKernels& chainKernels;
    // Samples of a run of the chain (see processBlock).
    static constexpr int outputRun = 64;

    // The chain after the tract hook (audio thread).
    SpliceReader reader;
    double ratioInUse = 1.0;
    RingModulator ring;
    BypassCrossfade bypassFade;
    double peakValue = 0.0;

    // Scope: marks advanced by whole periods, and the traces' hand-over.
    // 23 ms at 44.1 kHz: more often than an editor redraws its scope, and rare enough
    // that converting the traces costs a few instructions per sample.
    static constexpr int strobePublishInterval = 1024;   // samples
    double scopeInputMark = 0.0;
    double scopeOutputMark = 0.0;
    int samplesSincePublish = 0;
    StrobeBuffer strobe;
};
