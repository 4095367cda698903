// Frozen copy of the voice DSP before its vectorised rewrite, kept as the slow
// reference that the equivalence test compares the production objects against.
// Only the namespace (reference) and the include paths differ from that version, plus
// two mends made to the design since, marked "Mended:" in the source: the dry voice is
// read 10 samples further back (aligned with the wet one), and the ring modulator's
// output passes a 30 Hz high-pass.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "tests/voice/reference/biquad_filter.h"
#include "tests/voice/reference/downsample_dsp.h"

namespace reference {

// The processing core of the voice path: a sample-by-sample pitch tracker, the
// pitch-synchronous splice resampler that shifts the (tract-processed) voice, the ring
// modulator, the dry/wet mix, output gain, clip, peak meter and bypass crossfade.
// Morph_DSPObject derives from it and replaces the tract and post hooks.
//
// Every count, period, lag and latency is in samples at the processing rate.
//
// Sample histories. The four rings hold historyLength samples that share writeIndex.
// Each is stored mirrored: sample i is written at ring[i] and ring[i - historyLength],
// so for a current index n in 0..historyLength-1, ring[n - k] is the sample k steps
// back for every k in 0..historyLength, with no modulo: a window of taps
// ring[n - k0 .. n - k1] is one contiguous run of doubles. Valid subscripts are
// -historyLength .. historyLength-1.
//
// Threads: processBlock (and everything it calls: trackSample, the hooks) runs on the
// host's audio thread and never allocates, locks or waits. The setters, takePeak and
// strobeSnapshot may be called from any other thread at any time; setProcessRate,
// setProcessBlockSize and reset come from the host's control thread while audio is
// stopped. Accessors marked "audio thread" read plain audio-thread state and are meant
// for tests and subclasses running on that thread.
class Track_DSPObject : public Downsample_DSP {
public:
    static constexpr int historyLength = 8048;     // samples per ring
    static constexpr int lockWindow = 60;          // candidate periods while locked
    static constexpr int coarseLength = 400;       // decimated acquisition ring
    static constexpr int coarseLags = 200;         // decimated lags searched
    static constexpr int strobeCapacity = 1000;    // samples kept for the scope per trace
    static constexpr double clipLevel = 0.99999;   // output clip, full scale

    Track_DSPObject();
    ~Track_DSPObject() override;

    // Slots 1..4. setProcessRate (control thread): processing rate in Hz; designs the
    // tracker's analysis filters (a rate the designs reject raises VerifyFailed before
    // anything else is stored), recomputes readMargin and dryLatency, then calls the
    // virtual reset().
    void reset() override;
    void setProcessRate(double rate) override;
    void setProcessBlockSize(int frames) override;   // does nothing
    void processBlock(float** inputs, float** outputs, int frames) override;

    // Slots 5..7, the hooks a subclass replaces.
    // Delay in samples that tractSample adds to the voice (0 here).
    virtual int extraLatency();
    // Audio thread: the tract-processed sample for index (0..historyLength-1) of the
    // mirrored rings; input[index - k] and heldPeriods[index - k] are valid for
    // k = 0..historyLength. Identity here: returns input[index].
    virtual double tractSample(const double* input, const double* heldPeriods, int index);
    // Audio thread: the post-mix hook (identity here).
    virtual double postSample(double x);

    // Setters: any thread; each stores one scalar that the audio thread reads once per
    // sample, so a change takes effect from the next sample.
    // Frequency ratio 2^(semitones/12). Non-finite values become 1; finite ones are
    // limited to 0.25..4 (+-24 semitones), the range the rings are sized for.
    void setPitchRatio(double ratio);
    // Analysis band 0 "sopr" 600 Hz, 1 "alto" 400 Hz, 2 "bass" 300 Hz, 3 "inst" 1000 Hz;
    // values outside 0..3 are clamped. Redesigns the analysis filters on the caller's
    // thread and hands the whole set to the audio thread lock-free.
    void setVocalRange(int range);
    void setGain(double linearGain);
    void setBypass(bool on);
    void setMutation(float mutation);        // "Mutation" 0..24; ring ratio = value/8
    void setDryPercent(float percent);       // 0..100 percent dry in the mix

    // Any thread: largest |output| since the previous call; the next sample restarts
    // the meter.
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
    int getVocalRange() const { return vocalRange.load(std::memory_order_relaxed); }
    double getGain() const { return outputGain.load(std::memory_order_relaxed); }
    bool isBypass() const { return bypass.load(std::memory_order_relaxed); }
    double getMutationRatio() const { return mutationRatio.load(std::memory_order_relaxed); }
    double getDryFraction() const { return dryFraction.load(std::memory_order_relaxed); }
    double getProcessRate() const { return processRate; }
    // Low-pass cutoff in Hz of a vocal range (clamped to 0..3).
    static double rangeCutoff(int range);

    // Audio thread (or any thread while audio is stopped).
    double getPeriod() const { return period; }
    double getLastPeriod() const { return lastPeriod; }
    double getHeldPeriod() const { return heldPeriod; }
    int getHoldCount() const { return holdCount; }
    int getLag() const { return lag; }
    bool isAcquiring() const { return acquiring; }
    int getWriteIndex() const { return writeIndex; }
    int getReadIndex() const { return readIndex; }
    double getReadFraction() const { return readFraction; }
    double getSpliceFade() const { return spliceFade; }
    long long getSpliceCount() const { return spliceCount; }
    double getRatioInUse() const { return ratioInUse; }
    double getRingPhase() const { return ringPhase; }
    double getBypassFade() const { return bypassFade; }
    double getScopeInputMark() const { return scopeInputMark; }
    double getScopeOutputMark() const { return scopeOutputMark; }
    // The analysis filter stage the audio thread runs: 0 low-pass fc, 1 low-pass 1.5 fc,
    // 2 high-pass 30 Hz.
    const biQuad_Filter& analysisFilter(int stage) const { return analysis[stage]; }

protected:
    // Writes one sample into a mirrored ring at index 0..historyLength-1.
    static void writeRing(double* ring, int index, double value)
    {
        ring[index] = value;
        ring[index - historyLength] = value;
    }
    // Reduces any index to 0..historyLength-1.
    static int wrapIndex(int index)
    {
        int r = index % historyLength;
        return r < 0 ? r + historyLength : r;
    }

    // Audio thread: the tracker, once per sample after inputHistory[writeIndex] was
    // written; updates period, lastPeriod, heldPeriod and heldPeriodHistory[writeIndex].
    void trackSample();
    // Control thread: designs the analysis filters for processRate and vocalRange into
    // a staging set and publishes it; does nothing while processRate is 0.
    void designAnalysisFilters();
    // Designs the set for a rate and range into the designing thread's slot and
    // publishes it. Raises VerifyFailed (publishing nothing) when a design rejects them.
    void designAndPublish(double rate, int range);

    // Mirrored rings (see the class comment); allocated at construction, never resized.
    std::unique_ptr<double[]> ringStorage;
    double* const inputHistory;        // dithered input
    double* const tractHistory;        // results of tractSample
    double* const heldPeriodHistory;   // held period per sample, 0 when none
    double* const outputHistory;       // final outputs, rounded to single precision

    int writeIndex = 0;                // newest sample in all four rings
    double processRate = 44100.0;      // Hz

    // Tracker results (audio thread).
    double period = 0.0;               // 0 when not locked
    double lastPeriod = 0.0;           // most recent nonzero period, never cleared
    double heldPeriod = 0.0;           // period, or the last one during a hold, or 0

private:
    struct AnalysisDesign {
        biQuad_Filter stage[3];
    };

    void loseLock();
    void acquisitionStep(double y);
    void lockUpdate();
    void decide();
    void pickUpAnalysisDesign();
    double crossSum(int lagLength) const;

    void advanceReader(double g, double tSplice, int n, int margin);
    double interpolate3(int index, double fraction) const;
    double ringModulate(double y, double tOut);
    double applyBypass(double z, double dry);
    void updateScopeMarks(int n, double tSplice);
    void publishStrobe();
    static int marginFor(double ratio);
    void refreshMarginCache();

    // Settings, stored by any thread, read once per sample by the audio thread.
    std::atomic<double> pitchRatio{1.0};
    std::atomic<int> readMargin{110};
    std::atomic<int> dryLatency{110};
    std::atomic<int> vocalRange{2};
    std::atomic<double> outputGain{1.0};
    std::atomic<bool> bypass{false};
    std::atomic<double> mutationRatio{0.0};
    std::atomic<double> dryFraction{0.0};
    std::atomic<int> hookLatency{0};   // extraLatency() of the final class, cached

    // Meter: written per sample by the audio thread, read by takePeak.
    std::atomic<double> peak{0.0};
    std::atomic<bool> peakRestart{true};

    // Analysis filter hand-over: a triple buffer. The designing thread owns slot
    // designBack, the audio thread owns designFront, designMiddle holds the newest
    // published set (with designFresh set until the audio thread takes it).
    static constexpr unsigned designFresh = 4u;
    AnalysisDesign designSlots[3];
    unsigned designBack = 0;
    unsigned designFront = 1;
    std::atomic<unsigned> designMiddle{2u};
    std::mutex designMutex;            // serialises designing threads only
    biQuad_Filter analysis[3];         // the running cascade (audio thread)

    // Audio-thread cache of the ratio-derived margins.
    double cachedRatio = 1.0;
    int cachedMargin = 110;
    int cachedDryLatency = 110;

    // Shifter state (audio thread).
    int readIndex = -120;
    double readFraction = 0.0;
    int fadeIndex = -120;
    double fadeFraction = 0.0;
    double spliceFade = 1.0;
    long long spliceCount = 0;              // splices since construction (for tests)
    double ratioInUse = 1.0;
    double scopeInputMark = 0.0;
    double scopeOutputMark = 0.0;
    double ringPhase = 0.0;            // radians
    // Mended: the ring modulator's DC blocker and whether the previous sample ran it.
    biQuad_Filter ringHighpass;
    bool ringRunning = false;
    double bypassFade = 0.0;
    double peakValue = 0.0;

    // Tracker state (audio thread).
    bool acquiring = true;
    bool acquisitionResetPending = true;
    std::unique_ptr<double[]> coarseStorage;   // mirrored ring of 2 * coarseLength
    double* const coarseHistory;
    int coarseIndex = 0;
    int coarseCount = 0;
    alignas(64) double coarseEnergy[coarseLags] = {};
    alignas(64) double coarseCross[coarseLags] = {};
    alignas(64) double energy[lockWindow] = {};
    alignas(64) double cross[lockWindow] = {};
    int lag = 0;
    int decisionCount = 0;
    int holdCount = 0;

    // Scope hand-over: a triple buffer the audio thread fills and strobeSnapshot reads.
    static constexpr int strobePublishInterval = 256;   // samples
    struct StrobeFrame {
        float input[strobeCapacity];
        float output[strobeCapacity];
    };
    static constexpr unsigned strobeFresh = 4u;
    std::unique_ptr<StrobeFrame[]> strobeSlots;   // 3 frames
    unsigned strobeBack = 0;          // audio thread
    unsigned strobeFront = 1;         // reader (under strobeMutex)
    std::atomic<unsigned> strobeMiddle{2u};
    std::mutex strobeMutex;           // serialises readers only
    int samplesSincePublish = 0;
};

}  // namespace reference
