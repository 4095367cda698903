// Frozen copy of the voice DSP before its vectorised rewrite, kept as the slow
// reference that the equivalence test compares the production objects against.
// Only the namespace (reference) and the include paths differ from that version.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "tests/voice/reference/smooth_functions.h"
#include "tests/voice/reference/track_dsp_object.h"

namespace reference {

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
// Threads: construction, destruction, setProcessRate, reset, setOrder and the two
// source-coefficient setters run on the host's control thread while audio is stopped.
// processBlock (and with it the hooks) runs on the audio thread. setThroatWidth,
// setThroatLength, setReverse, setDialect and setSegmentLength may come from the
// parameter or automation thread at any time: they store atomics that the audio thread
// reads, and the section map is published through a sequence counter so that a frame
// never uses a half-built map.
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
    static constexpr int reverseRingLength = 192000;  // samples
    static constexpr int maxSegmentLength = reverseRingLength / 2;
    static constexpr int defaultSegmentLength = 95999;
    static constexpr int reverseFadeLength = 200;     // samples

    // How the last frame was assembled.
    enum FrameKind { noFrameYet = 0, plainFrame = 1, lastSeenFrame = 2, heldFrame = 3 };

    Morph_DSPObject();
    ~Morph_DSPObject() override;

    // Control thread, audio stopped.
    void reset() override;
    int extraLatency() override { return whiteningDelay; }

    // Control thread (sample-rate handling), audio stopped. Prediction order, clamped to
    // 2..55; rebuilds the section map for the stored throat length.
    void setOrder(int p);
    // Control thread, audio stopped. Copy count coefficients (none when count <= 0, at
    // most 19; non-finite ones become 0). The new set is published whole to the audio
    // thread through an index, so a sample never sees a half-copied set.
    void setSourceAnalysisCoefficients(int16_t count, const double* coefficients);
    void setSourceSynthesisCoefficients(int16_t count, const double* coefficients);

    // Parameter thread. Width factor (0.5..2 from the effect), also the output scale.
    // Non-finite or non-positive values are ignored.
    void setThroatWidth(double w);
    // Parameter thread. Length factor (0.5..2 from the effect); rebuilds the section
    // map. Non-finite values are ignored; the section count is kept within 1..110.
    void setThroatLength(float length);
    // Parameter thread. "Alienize" on or off.
    void setReverse(bool on);
    // Parameter thread. "Dialect" 0..100 -> segment length 960..95040 samples.
    void setDialect(float dialect);
    // Parameter or audio thread (tempo sync). Segment length in samples at the
    // processing rate, clamped to 1..96000 so that the reverse never reads beyond its
    // ring. A position beyond the new length ends the current segment with the next
    // sample (applied by the audio thread).
    void setSegmentLength(int samples);

    // Readers for the shell and the tests. The analysis readers return state the audio
    // thread owns: read them only while audio is stopped (or from the audio thread).
    int getOrder() const { return order.load(std::memory_order_relaxed); }
    int getSectionCount() const { return sectionCount.load(std::memory_order_relaxed); }
    double getSectionPosition(int i) const { return sectionMap[i].load(std::memory_order_relaxed); }
    int getSegmentLength() const { return segmentLength.load(std::memory_order_relaxed); }
    int getSegmentPosition() const { return segmentPosition; }
    bool isReverseEnabled() const { return reverseEnabled.load(std::memory_order_relaxed); }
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
    double postSample(double x) override;

private:
    // A coefficient vector handed from the control thread to the audio thread.
    struct CoefficientSet {
        int count = 0;
        double values[maxSourceCoefficients] = {};
    };
    struct SourceFilter {
        CoefficientSet sets[2];
        std::atomic<int> published{0};
    };

    static void storeSourceCoefficients(SourceFilter& filter, int16_t count, const double* coefficients);

    void rebuildSectionMap();
    void advanceSlotRing();
    void analyseFrame(int n, const double* heldPeriods);
    int assembleFrame(int n, int p, const double* heldPeriods, int* fade);
    void correlateFrame(int length, int p);
    void applyLagWindow(int length, int p);
    bool buildModifiedTube(int p, double widthSquared, double* kModified, int* sections);
    void commitAnalysisSet(int p);
    void commitSynthesisSet(const double* kModified, int q);
    template <int Width>
    const double* changeOver(double (*sets)[Width], const int* orders, const double* step,
                             bool changingOver, int* count);
    double filterSample(int n);

    // Mirrored rings laid out like those of Track_DSPObject: sample i lives at ring[i]
    // and ring[i - historyLength], so ring[n - k] for k = 0..historyLength is contiguous.
    double* morphRingStorage = nullptr;     // 3 rings of 2 x historyLength
    double* sourceFilteredHistory = nullptr;
    double* sourceColouredHistory = nullptr;
    double* resynthesisHistory = nullptr;

    SourceFilter sourceAnalysis;
    SourceFilter sourceSynthesis;

    // Analysis.
    int frameCounter = 0;
    double* frameBuffer = nullptr;
    double lastSeenPeriod = 0.0;
    std::atomic<int> order{defaultOrder};
    double autocorrelation[maxOrder + 1] = {};
    double reflection[maxSections] = {};
    double predictor[maxSections] = {};
    double scratch[maxSections] = {};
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

    // Throat model.
    std::atomic<double> throatLength{1.0};
    std::atomic<double> throatWidth{1.0};
    // Section map: written by the control/parameter thread under mapWriter, read by
    // frames. mapSequence is odd while a rebuild runs ("map busy"); a frame that sees it
    // odd or changed keeps the previous modified tube.
    std::atomic<double> sectionMap[maxSections];
    std::atomic<int> sectionCount{defaultOrder};
    std::atomic<int> mapOrder{defaultOrder};
    std::atomic<unsigned> mapSequence{0};
    std::mutex mapWriter;              // serialises the (non-audio) rebuilding threads
    double modifiedAreas[maxSections] = {};
    int modifiedCount = 0;
    double synthesisSet[4][maxSections] = {};
    int synthesisOrder[4] = {};
    double synthesisStep[maxSections] = {};

    // Segment reverse.
    double* reverseHistory = nullptr;
    int reverseWriteIndex = 0;
    std::atomic<bool> reverseEnabled{false};
    std::atomic<int> segmentLength{defaultSegmentLength};
    int segmentPosition = 0;
};

}  // namespace reference
