#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "dsp/biquad_filter.h"
#include "dsp/triple_buffer.h"
#include "voice/mirrored_ring.h"
#include "voice/tracker_kernels.h"

// The pitch tracker of the voice path: follows the period of a single voice sample by
// sample at the processing rate. Two modes:
//  - acquisition: every eighth sample, a normalised squared-difference search over 200
//    decimated lags of a band-limited copy of the input; it commits when two or three
//    minima are spaced as one fundamental period;
//  - lock: running squared-difference sums for a window of 60 candidate periods at the
//    full rate; every fifth sample the best candidate is picked, the window moves one
//    lag towards it when it is off centre, and a parabola refines the period.
// Lock is lost when the best candidate sits at a window edge or the window is nearly
// silent; after a loss the last period is held for eight periods.
//
// Periods and lags are in samples at the processing rate, sample values full scale.
// The tracker reads the owner's input history (a mirrored ring, voice/mirrored_ring.h)
// and keeps its own time-reversed copies of the stream for the window sums.
//
// Threads: trackSample and reset run on the audio thread (reset also on the control
// thread while audio is stopped). setRate, setVocalRange and the design they start may
// run on any thread at any time, the audio thread included: they never lock, wait,
// allocate or throw, and hand the analysis filters over whole.
class PitchTracker {
public:
    static constexpr int lockWindow = 60;          // candidate periods while locked
    static constexpr int coarseDecimation = 8;     // input samples per acquisition step
    static constexpr int decisionInterval = 5;     // samples between decisions while locked
    static constexpr int coarseLags = 200;         // decimated lags searched
    static_assert(lockWindow % windowBlock == 0 && coarseLags % windowBlock == 0,
                  "the window-sum kernel runs whole blocks of lags");

    // Told on the designing thread once it holds the design claim and has read the rate
    // and range of a design, before designing; tests pause there to hold the claim.
    class DesignWatcher {
    public:
        virtual void designClaimed() = 0;

    protected:
        ~DesignWatcher() = default;
    };

    // watcher may be null.
    PitchTracker(const TrackerKernels& kernels, DesignWatcher* watcher);

    // Any thread: the processing rate in Hz for the analysis filters (0: none yet) and
    // the vocal range 0 "sopr" 600 Hz, 1 "alto" 400 Hz, 2 "bass" 300 Hz, 3 "inst"
    // 1000 Hz (clamped to 0..3). Each redesigns the filters; a design another thread is
    // running at that moment redesigns for the new values before it lets go, and a rate
    // or range the designs cannot carry keeps the running set.
    void setRate(double rate);
    void setVocalRange(int range);
    int vocalRange() const { return range.load(std::memory_order_relaxed); }
    // Low-pass cutoff in Hz of a vocal range (clamped to 0..3).
    static double rangeCutoff(int range);
    // True when biQuad_Filter accepts all three designs of a range at a rate.
    static bool designable(double rate, int range);

    // Audio thread, once per sample: newest points at the newest input sample in the
    // owner's mirrored ring (newest[-k] is the sample k steps back, k = 0..voiceHistoryLength)
    // and index is its ring index, which sets the decimation phase. Returns the held
    // period of this sample (0 when none is held).
    double trackSample(const double* newest, int index)
    {
        if (designs.hasNew())
            pickUpAnalysisDesign();
        lockTaps.record(newest[0]);
        lockTapsWritten = true;
        // The analysis cascade runs on every sample in both modes; its output is only
        // read by acquisition.
        static_assert(analysisBatch < lockRingLength, "a batch of samples lies in the ring");
        if (++analysisPending == analysisBatch)
            runAnalysis();

        if (acquiring) {
            if ((index & (coarseDecimation - 1)) == 0) {
                runAnalysis();
                acquisitionStep(newest, analysisOutput);
            }
        } else {
            // The window sums are only read at decisions: the samples wait for one.
            pendingLockSamples += 1;
            if (++decisionCount == decisionInterval) {
                decisionCount = 0;
                decide(newest);   // sets the held period and its hold while locked
            }
        }

        // After a loss the last period stays held until the hold has run out.
        if (currentPeriod == 0.0) {
            if (holdLeft == 0)
                held = 0.0;
            // Only the step through 0 matters; stopping at -1 keeps the count from
            // overflowing during hours of unvoiced input.
            if (holdLeft > -1)
                holdLeft -= 1;
        }
        return held;
    }
    // Audio thread (or control thread while audio is stopped): filter memories, held
    // period and hold cleared, back to acquisition. The last period survives.
    void reset();
    // Control thread, audio stopped: every page of the tap rings made resident (see
    // touchPages), so that the audio thread never meets a fresh page. Changes nothing.
    void touchMemory();

    // Audio thread (or any thread while audio is stopped).
    double period() const { return currentPeriod; }     // 0 when not locked
    double lastPeriod() const { return latestPeriod; }  // most recent nonzero period
    double heldPeriod() const { return held; }
    int holdCount() const { return holdLeft; }
    int lag() const { return smallestLag; }
    bool isAcquiring() const { return acquiring; }
    // The analysis filter stage the audio thread runs: 0 low-pass fc, 1 low-pass 1.5 fc,
    // 2 high-pass 30 Hz.
    const biQuad_Filter& analysisFilter(int stage) const { return analysis[stage]; }

private:
    struct AnalysisDesign {
        biQuad_Filter stage[3];
    };

    // A sample stream kept time-reversed, so that the window sums' tap runs are
    // contiguous and ascending: recent()[j] is the sample j steps back, and for the
    // sample s steps back, strided(s)[j] is the sample 2j steps before that one (the
    // stream split into its two alternating halves). Three rings of `length` entries
    // (a power of two, fixed at compile time so that the per-sample record folds its
    // offsets), each mirrored once: ages 0..length are contiguous.
    template <int length>
    struct ReversedTaps {
        static_assert(length > 0 && (length & (length - 1)) == 0, "a power of two");
        static constexpr std::uint32_t mask = length - 1;
        double* storage = nullptr;   // 3 * 2 * length doubles, owned elsewhere
        // Samples recorded since cleared, modulo 2^32. Every position follows from it: the
        // newest sample sits at -recorded in the recent ring, and the newest of half h (the
        // half of the samples recorded at odd counts is 1) at minus the samples that half
        // holds, (recorded + h) / 2, both modulo length, which divides 2^31 (so the
        // count's wrap-around changes none of them).
        std::uint32_t recorded = 0;

        static std::size_t position(std::uint32_t count) { return (0u - count) & mask; }
        static std::size_t stridedPosition(std::uint32_t count, std::uint32_t half)
        {
            return position((count + half) >> 1);
        }

        void record(double x)
        {
            const std::uint32_t n = ++recorded;
            double* const newest = storage + position(n);
            newest[0] = newest[length] = x;
            const std::uint32_t half = n & 1u;
            double* const newestOfHalf = storage + (1 + half) * (2 * length) + stridedPosition(n, half);
            newestOfHalf[0] = newestOfHalf[length] = x;
        }
        const double* recent() const { return storage + position(recorded); }
        const double* strided(int s) const
        {
            // Sample s steps back is in the newest sample's half when s is even, and
            // s / 2 (rounded down) steps back within its half.
            const std::uint32_t half = (recorded ^ static_cast<std::uint32_t>(s)) & 1u;
            return storage + (1 + half) * (2 * length) + stridedPosition(recorded, half) + (s >> 1);
        }
        void clear()
        {
            std::fill(storage, storage + 3 * 2 * length, 0.0);
            recorded = 0;
        }
    };

    void loseLock();
    // Runs the analysis cascade over the samples recorded since it last ran, oldest
    // first; analysisOutput is then the band-limited newest sample.
    void runAnalysis();
    void acquisitionStep(const double* x, double y);
    void flushLockSums();
    void decide(const double* x);
    void designAnalysisFilters();
    void pickUpAnalysisDesign();
    // out[k] = the window sum cross for lag first + k (k < count), from the history x.
    void crossSums(const double* x, int first, int count, double* out) const;

    const TrackerKernels& kernels;
    DesignWatcher* const watcher;

    // Analysis filter hand-over: the thread holding `designing` is the writer, the
    // audio thread the reader. redesignPending asks the claim's holder for another
    // design.
    std::atomic<double> designRate{0.0};   // Hz
    std::atomic<int> range{2};
    TripleBuffer<AnalysisDesign> designs;
    std::atomic<bool> designing{false};
    std::atomic<bool> redesignPending{false};
    biQuad_Filter analysis[3];         // the design in use (audio thread)
    // The cascade runs in batches from lockTaps: y only matters to acquisition, and the
    // filters feed nothing else, so their samples wait until acquisition needs one, a new
    // design arrives (the samples before it use the old one) or analysisBatch are due.
    static constexpr int analysisBatch = 64;      // samples
    // The sections as they run, in the kernel's lanes: cascade[i][s] is value i of
    // section s: b0, b1, b2, a1, a2 of the design in use (lane 3 stays 0), then the
    // direct-form-I memories x1, x2, y1, y2 (last and second-last input and output) and
    // the samples waiting in the kernel's pipeline (see TrackerKernels::analysisSections).
    alignas(32) double cascade[10][4] = {{1.0, 1.0, 1.0, 0.0}};
    int analysisPending = 0;                      // samples recorded, not yet filtered
    double analysisOutput = 0.0;

    // Results (audio thread).
    double currentPeriod = 0.0;
    double latestPeriod = 0.0;
    double held = 0.0;
    int holdLeft = 0;

    // Acquisition and lock state (audio thread).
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
    ReversedTaps<lockRingLength> lockTaps;
    ReversedTaps<coarseRingLength> coarseTaps;
    bool lockTapsWritten = false;                 // lockTaps hold samples since cleared
    int pendingLockSamples = 0;                   // samples not yet added to the sums
    int smallestLag = 0;
    int decisionCount = 0;
};
