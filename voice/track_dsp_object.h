#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>

#include "dsp/biquad_filter.h"
#include "dsp/downsample_dsp.h"
#include "voice/vector_kernels.h"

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
    static constexpr int coarseLags = 200;         // decimated lags searched
    static_assert(lockWindow % windowBlock == 0 && coarseLags % windowBlock == 0,
                  "the window-sum kernel runs whole blocks of lags");
    static constexpr int strobeCapacity = 1000;    // samples kept for the scope per trace
    static constexpr double clipLevel = 0.99999;   // output clip, full scale
    // Samples the reader starts behind the writer beyond readMargin. The dry voice is
    // read as much further back than dryLatency, so that at Shift 0 it lines up with the
    // wet voice sample for sample and the bypassed output has the processed voice's delay.
    static constexpr int readerStartGap = 10;
    // The ring modulator's output passes a high-pass at this cutoff (Hz), which removes
    // the product the ring puts at 0 Hz when it runs at the voice's own fundamental.
    static constexpr double ringHighpassCutoff = 30.0;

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
    // A zero-filled block of doubles from calloc: large blocks come straight from fresh
    // zero pages, so constructing an instance does not write its half megabyte of rings.
    struct FreeDeleter {
        void operator()(double* p) const { std::free(p); }
    };
    using ZeroedDoubles = std::unique_ptr<double[], FreeDeleter>;
    static ZeroedDoubles zeroedDoubles(std::size_t count)
    {
        void* p = std::calloc(count, sizeof(double));
        if (!p)
            throw std::bad_alloc();
        return ZeroedDoubles(static_cast<double*>(p));
    }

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
    // Any thread: brings the published analysis design up to date with designRate and
    // vocalRange. The first caller to claim `designing` designs and publishes, then
    // designs again for as long as other callers asked for it meanwhile (they return at
    // once); nobody waits. A rate of 0, or one that cannot carry the range's cutoffs,
    // publishes nothing.
    void designAnalysisFilters();
    // Called on the designing thread once it holds the claim and has read the rate and
    // range of a design, before designing (does nothing here). A test subclass pauses
    // there to hold the claim.
    virtual void designClaimed() {}
    // True when biQuad_Filter accepts all three designs of a range at a rate.
    static bool designable(double rate, int range);

    // Mirrored rings (see the class comment); allocated at construction, never resized.
    ZeroedDoubles ringStorage;
    // Set once a sample has been written to the rings since they were last cleared:
    // reset() skips clearing rings that still hold only zeros (a host resets several
    // times while it sets an instance up).
    bool historyWritten = false;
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

    // The vector kernels this processor runs, chosen once at construction (before the
    // constructor body: setProcessRate there already runs the hooks).
    const VectorKernels& kernels;

private:
    struct AnalysisDesign {
        biQuad_Filter stage[3];
    };

    // A sample stream kept time-reversed, so that the window sums' tap runs are
    // contiguous and ascending: recent()[j] is the sample j steps back, and for the
    // sample s steps back, strided(s)[j] is the sample 2j steps before that one (the
    // stream split into its two alternating halves). Three rings of `length` entries
    // (a power of two), each mirrored once: ages 0..length are contiguous.
    struct ReversedTaps {
        double* storage = nullptr;   // 3 * 2 * length doubles, owned elsewhere
        int length = 0;
        int recentPos = 0;           // ring position of the newest sample
        int stridedPos[2] = {0, 0};
        int stream = 0;              // half of the newest sample

        void record(double x)
        {
            const int mask = length - 1;
            recentPos = (recentPos - 1) & mask;
            storage[recentPos] = storage[recentPos + length] = x;
            stream ^= 1;
            double* half = storage + (1 + stream) * 2 * length;
            int& pos = stridedPos[stream];
            pos = (pos - 1) & mask;
            half[pos] = half[pos + length] = x;
        }
        const double* recent() const { return storage + recentPos; }
        const double* strided(int s) const
        {
            // Sample s steps back is in the newest sample's half when s is even, and
            // s / 2 (rounded down) steps back within its half.
            const int half = stream ^ (s & 1);
            return storage + (1 + half) * 2 * length + stridedPos[half] + (s >> 1);
        }
        void clear()
        {
            std::fill(storage, storage + 3 * 2 * length, 0.0);
            recentPos = stridedPos[0] = stridedPos[1] = stream = 0;
        }
    };

    void loseLock();
    void acquisitionStep(double y);
    void lockUpdate();
    void flushLockSums();
    void decide();
    void pickUpAnalysisDesign();
    double crossSum(int lagLength) const;

    void advanceReader(double g, double tSplice, int n, int margin);
    double interpolate3(int index, double fraction) const;
    double ringModulate(double y, double tOut, double ratio);
    double applyBypass(double z, double dry, bool on);
    void updateScopeMarks(int n, double tSplice);
    void publishStrobe();
    static int marginFor(double ratio);
    void refreshMarginCache();

    // Settings, stored by any thread, read once per block by the audio thread.
    std::atomic<double> pitchRatio{1.0};
    std::atomic<int> readMargin{110};
    std::atomic<int> dryLatency{110};
    std::atomic<int> vocalRange{2};
    std::atomic<double> outputGain{1.0};
    std::atomic<bool> bypass{false};
    std::atomic<double> mutationRatio{0.0};
    std::atomic<double> dryFraction{0.0};
    std::atomic<int> hookLatency{0};   // extraLatency() of the final class, cached

    // Meter: written per block by the audio thread, read by takePeak.
    std::atomic<double> peak{0.0};
    std::atomic<bool> peakRestart{true};

    // Analysis filter hand-over: a triple buffer. The thread holding `designing` owns
    // slot designBack, the audio thread owns designFront, designMiddle holds the newest
    // published set (with designFresh set until the audio thread takes it).
    // redesignPending asks the claim's holder for another design. designRate mirrors
    // processRate for designing threads (processRate itself is control-thread state).
    static constexpr unsigned designFresh = 4u;
    AnalysisDesign designSlots[3];
    unsigned designBack = 0;
    unsigned designFront = 1;
    std::atomic<unsigned> designMiddle{2u};
    std::atomic<bool> designing{false};
    std::atomic<bool> redesignPending{false};
    std::atomic<double> designRate{0.0};   // Hz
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
    // The ring modulator's DC blocker, designed by setProcessRate; its memories are
    // cleared by reset and on the first sample of the modulator after it was off.
    biQuad_Filter ringHighpass;
    bool ringRunning = false;          // the previous sample was ring-modulated
    double bypassFade = 0.0;
    double peakValue = 0.0;

    // Tracker state (audio thread).
    bool acquiring = true;
    bool acquisitionResetPending = true;
    int coarseCount = 0;
    alignas(64) double coarseEnergy[coarseLags] = {};
    alignas(64) double coarseCross[coarseLags] = {};
    alignas(64) double energy[lockWindow] = {};
    alignas(64) double cross[lockWindow] = {};
    // The lock-window sums are brought up to date in batches, at each decision (the only
    // reader), from lockTaps; the acquisition sums once per decimated sample from
    // coarseTaps. Both hold their stream as the window-sum kernels read it.
    static constexpr int lockRingLength = 4096;   // samples (a power of two)
    static constexpr int coarseRingLength = 256;  // decimated samples (a power of two)
    ZeroedDoubles tapStorage;                     // both sets of rings
    ReversedTaps lockTaps;
    ReversedTaps coarseTaps;
    int pendingLockSamples = 0;                   // samples not yet added to the sums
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
