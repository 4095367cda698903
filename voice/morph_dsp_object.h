#pragma once

#include <atomic>
#include <cstdint>

#include "dsp/smooth_functions.h"
#include "dsp/triple_buffer.h"
#include "voice/segment_reverse.h"
#include "voice/feedback_line.h"
#include "voice/sliding_autocorrelation.h"
#include "voice/track_dsp_object.h"
#include "voice/tract_kernels.h"

// The voice DSP object the effect owns: a Track_DSPObject whose tract hook replaces the
// vocal tract of the voice by a modified lossless tube, and whose post hook plays
// segments of the output backwards ("Alienize").
//
// Tract hook, per sample at the processing rate:
//   - source correction: a short FIR taken from the glottal-source model;
//   - every 201 samples a pitch-synchronous frame of the corrected signal is analysed by
//     linear prediction (autocorrelation method, lag window matched to the pitch, R
//     averaged over five frames) into tube areas, averaged over five frames as well;
//   - the tube is resampled to more or fewer sections ("Throat Length") and all areas
//     are scaled ("Throat Width");
//   - the corrected signal 1000 samples behind the newest one is whitened with the
//     analysed tract, coloured by the source-synthesis filter and resynthesised through
//     the modified tube. Both coefficient sets change over within ten samples.
//
// Threads: construction, destruction, setProcessRate and reset run on the host's
// control thread while audio is stopped; the two source-coefficient setters run on the
// control thread, also while audio runs. processBlock (and with it the hooks) runs on
// the audio thread. setOrder, setThroatWidth, setThroatLength, setReverse, setDialect
// and setSegmentLength may come from any thread at any time, the audio thread included
// (hosts deliver automation there): they only store atomics, and each frame derives the
// section map from the order and length it reads, so no thread ever waits for another.
class Morph_DSPObject : public Track_DSPObject {
public:
    static constexpr int frameCapacity = 5264;        // samples in frameBuffer
    static constexpr int minOrder = 2;
    static constexpr int maxOrder = 55;
    static constexpr int defaultOrder = 50;
    static constexpr int maxSections = 110;           // sections of the modified tube
    static constexpr int maxSourceCoefficients = 19;
    static constexpr int whiteningDelay = 1000;       // samples; also extraLatency()
    static constexpr int frameInterval = 201;         // samples between frames
    static constexpr int changeOverSamples = 10;

    // How the last frame was assembled.
    enum FrameKind { noFrameYet = 0, plainFrame = 1, lastSeenFrame = 2, heldFrame = 3 };

    Morph_DSPObject();
    ~Morph_DSPObject() override;

    // Control thread, audio stopped.
    void reset() override;
    int extraLatency() override { return whiteningDelay; }
    // Control thread, audio stopped (a host's resume or activation): every ring, frame
    // buffer and tap store of the object made resident (Track_DSPObject::touchMemory and
    // this object's own), so that processing takes no page fault. Changes nothing.
    void touchMemory() override;

    // Any thread (the control thread's sample-rate handling). Prediction order, clamped
    // to 2..55; the next frame maps the stored throat length onto it.
    void setOrder(int p);
    // Control thread (one writer at a time), audio running or not. Copy count
    // coefficients (none when count <= 0, at most 19; non-finite ones become 0). The new
    // set is handed whole to the audio thread through three slots, so a sample never
    // sees a half-copied set, however quickly updates follow each other.
    void setSourceAnalysisCoefficients(int16_t count, const double* coefficients);
    void setSourceSynthesisCoefficients(int16_t count, const double* coefficients);

    // Parameter thread. Width factor (0.5..2 from the effect), also the output scale.
    // Non-finite or non-positive values are ignored.
    void setThroatWidth(double w);
    // Any thread. Length factor (0.5..2 from the effect), applied from the next frame.
    // Non-finite values are ignored; the section count is kept within 1..110.
    void setThroatLength(float length);
    // Any thread: the segment reverse's settings (voice/segment_reverse.h).
    // "Alienize" on or off.
    void setReverse(bool on) { reverse.setEnabled(on); }
    // "Dialect" 0..100 -> segment length 960..95040 samples.
    void setDialect(float dialect) { reverse.setDialect(dialect); }
    // Segment length in samples at the processing rate, clamped to 1..96000 (tempo
    // sync sets it from the audio thread).
    void setSegmentLength(int samples) { reverse.setSegmentLength(samples); }

    // Readers for the shell and the tests. The analysis readers return state the audio
    // thread owns: read them only while audio is stopped (or from the audio thread).
    int getOrder() const { return order.load(std::memory_order_relaxed); }
    // The section map of the stored order and throat length (what the next frame uses):
    // c sections, section i at position i (p - 1) / (c - 1) along the analysed tube.
    int getSectionCount() const;
    double getSectionPosition(int i) const;   // i in 0..getSectionCount()-1
    // The section count for order p (2..55) and a finite length factor: within 1..110.
    static int sectionCountFor(int p, double length);
    // Position of section i (0..c-1) of c along the tube of order p: 0 .. p - 1.
    static double sectionPosition(int i, int c, int p)
    {
        return i < c - 1 ? double(i * (p - 1)) / (c - 1) : double(p - 1);
    }
    int getSegmentLength() const { return reverse.getSegmentLength(); }
    int getSegmentPosition() const { return reverse.getSegmentPosition(); }
    bool isReverseEnabled() const { return reverse.isEnabled(); }
    double getThroatLength() const { return throatLength.load(std::memory_order_relaxed); }
    double getThroatWidth() const { return throatWidth.load(std::memory_order_relaxed); }
    int getSourceAnalysisCount() const;
    int getSourceSynthesisCount() const;

    double getLastSeenPeriod() const { return lastSeenPeriod; }
    FrameKind getLastFrameKind() const { return lastFrameKind; }
    int getLastFrameLength() const { return lastFrameLength; }   // N, samples
    int getLastFrameFade() const { return lastFrameFade; }       // F, samples
    int getLastFrameStatus() const { return lastFrameStatus; }   // 0 success
    const double* getFrameBuffer() const { return frameBuffer; }
    const double* getAutocorrelation() const { return autocorrelation; }
    const double* getReflection() const { return reflection; }
    const double* getAreas() const { return areas; }
    const double* getModifiedAreas() const { return modifiedAreas; }
    int getModifiedCount() const { return modifiedCount; }
    int getCurrentSlot() const { return currentSlot; }
    int getPreviousSlot() const { return previousSlot; }
    double getCoefficientProgress() const { return coefficientProgress; }
    const double* getAnalysisSet(int slot) const { return analysisSet[slot]; }
    int getAnalysisOrder(int slot) const { return analysisOrder[slot]; }
    const double* getSynthesisSet(int slot) const { return synthesisSet[slot]; }
    int getSynthesisOrder(int slot) const { return synthesisOrder[slot]; }

protected:
    double tractSample(const double* input, const double* heldPeriods, int index) override;
    // The segment reverse, after the output chain's mutation.
    double postSample(double x) override { return reverse.process(x); }

private:
    // A coefficient vector handed from the control thread to the audio thread.
    static constexpr int sourceTapCapacity = (maxSourceCoefficients + dotBlock - 1) / dotBlock * dotBlock;
    struct CoefficientSet {
        int count = 0;
        double values[maxSourceCoefficients] = {};
        // values laid out as loadTaps lays out the filter taps (reversed, behind zeros
        // up to a multiple of dotBlock), so the filter sum is one dot product.
        int span = 0;
        double taps[sourceTapCapacity] = {};
    };
    // The control thread writes the sets, the audio thread reads them; `count` mirrors
    // the newest published count for readers on other threads.
    struct SourceFilter {
        TripleBuffer<CoefficientSet> sets;
        std::atomic<int> count{0};
    };

    void storeSourceCoefficients(SourceFilter& filter, int16_t count, const double* coefficients);
    void takeSourceSets();

    void advanceSlotRing();
    void analyseFrame(int n, const double* heldPeriods);
    static int periodicFrameLength(double span, double period, int p, int* fade);
    void updateAverages(int n, const double* heldPeriods, long long first);
    static int averagedSlot(long long t);
    // The samples before a frame on which prepareNextFrame runs (the group first).
    static constexpr int aheadSteps[2] = {2 * frameInterval / 3, frameInterval / 3};
    void prepareNextFrame(int n, const double* heldPeriods, int samplesToFrame);
    int assembleFrame(int n, int p, const double* heldPeriods, int* fade);
    void correlateFrame(int length, int fade, int p);
    void applyLagWindow(int length, int p);
    bool buildModifiedTube(int p, double widthSquared, double* kModified, int* sections);
    static void commitSet(double* current, double* previous, int previousCount, double* step,
                          const double* k, int count, const double* known);
    void prepareFilterTaps();
    void aimFilterSums(const double* input, int n);
    static int loadTaps(const double* coefficients, int count, double* taps);
    int loadFilterTaps(const double* coefficients, int count, double* taps) const;
    void loadChangeOver();
    void finishChangeOver();

    // The corrected signal: a mirrored ring laid out like the input ring of
    // Track_DSPObject (sample i lives at ring[i] and ring[i - historyLength], so
    // ring[n - k] for k = 0..historyLength is contiguous), then averagedRing.
    static constexpr int averagedCapacity = frameCapacity;   // samples in averagedRing
    static constexpr int morphRingDoubles = 2 * historyLength + averagedCapacity;
    ZeroedDoubles morphRingStorage;
    double* sourceFilteredHistory = nullptr;
    // The colouring's (line 0) and the resynthesis's (line 1) outputs, read only by
    // their own feedback sums: as far back as the longest set reaches.
    static constexpr int colouredLine = 0, resynthesisLine = 1;
    FeedbackLines<2, maxSections + dotBlock> feedback;
    // Per sample, the average along the held periods that a frame assembled while a
    // period is held uses (see averageAlongPeriods), for the samples of times
    // averagedFrom .. averagedThrough (sampleTime counts the samples since the reset,
    // the newest one's time); time t at slot averagedSlot(t). Frames read only the
    // newest frameCapacity of them, so the ring holds that many, stored once.
    double* averagedRing = nullptr;
    long long sampleTime = 0;   // (0: the rings untouched since the reset, none to clear)
    long long averagedFrom = 0;
    long long averagedThrough = -1;
    // The newest sample whose chain reaches historyLength - frameCapacity or more back
    // (only those may need averaging again in a frame), while longReachSeen.
    bool longReachSeen = false;
    int longReachIndex = 0;

    // The whitening and resynthesis coefficients in use, reversed and zero-padded in
    // front to a multiple of dotBlock, so that each filter sum is one dot product with
    // a contiguous run of its ring: taps[j] multiplies the sample span - j steps back.
    // Stepped on every change-over sample and loaded once when the current slot takes
    // over.
    double whiteningTaps[maxSections + dotBlock] = {};
    double resynthesisTaps[maxSections + dotBlock] = {};
    // During a change-over: the steps of both sets laid out like the taps, for the
    // larger order of each filter (changeOverOrders); changeOverLoaded while they are.
    double whiteningStepTaps[maxSections + dotBlock] = {};
    double resynthesisStepTaps[maxSections + dotBlock] = {};
    int changeOverOrders[2] = {};
    bool changeOverLoaded = false;
    // The per-sample sums: the whitening's and the resynthesis's taps are whiteningTaps
    // and resynthesisTaps with their padded tap counts; the colouring's the source-
    // synthesis set in use, the source correction's the source-analysis set in use (its
    // span correctionSpan, but 0 during a frame's sample, where the correction runs
    // alone); the four signal windows move on every sample (aimedIndex).
    FilterSumsJob filterJob{};
    int correctionSpan = 0;
    // The windows are aimed (aimFilterSums) for the sample after the last one; a sample
    // of index aimedIndex on the same input ring moves them on by one instead. -1 when a
    // span changed, the feedback lines moved or the object was reset.
    int aimedIndex = -1;
    const double* aimedInput = nullptr;
    // The kernel of this sample's sums: steppedFilterSums during a change-over (the job's
    // steps move the taps above by the steps above), filterSums otherwise.
    void (*sumsKernel)(const FilterSumsJob& job, FilterSums* sums) = kernels.filterSums;
    bool tapsFromCurrent = false;   // the taps hold the current slot's sets (change-over done)

    SourceFilter sourceAnalysis;
    SourceFilter sourceSynthesis;
    // Counts the sets published to either filter (each after its publish, with release
    // order), so that a sample looks for new sets only when the count moved:
    // sourceSetsTaken is the count the audio thread last acted on.
    std::atomic<unsigned> sourceSetsPublished{0};
    unsigned sourceSetsTaken = 0;

    // Analysis.
    int frameCounter = 0;
    int aheadAt = 1;   // frameCounter of the next of aheadSteps, 1 when none is left
    ZeroedDoubles frameStorage;
    double* frameBuffer = nullptr;
    double lastSeenPeriod = 0.0;
    std::atomic<int> order{defaultOrder};
    double autocorrelation[maxOrder + 1] = {};
    // The frames' correlation (sliding over the raw rows of the frames assembled while
    // no period is held).
    SlidingAutocorrelation correlation{kernels};
    double reflection[maxSections] = {};
    double predictor[maxSections] = {};
    double areas[maxSections] = {};
    const double noiseFloorFactor;
    smooth_functions* autocorrelationSmoother = nullptr;
    smooth_functions* areaSmoother = nullptr;
    double analysisSet[4][maxSections + 1] = {};
    int analysisOrder[4] = {};
    double analysisStep[maxSections] = {};
    int16_t currentSlot = 1;
    int16_t previousSlot = 0;
    double coefficientProgress = 0.0;
    FrameKind lastFrameKind = noFrameYet;
    int lastFrameLength = 0;
    int lastFrameFade = 0;
    int lastFrameStatus = 0;

    // Throat model: stored by any thread, read once per frame.
    std::atomic<double> throatLength{1.0};
    std::atomic<double> throatWidth{1.0};
    double modifiedAreas[maxSections] = {};
    int modifiedCount = 0;
    double synthesisSet[4][maxSections] = {};
    int synthesisOrder[4] = {};
    double synthesisStep[maxSections] = {};

    SegmentReverse reverse;
};
