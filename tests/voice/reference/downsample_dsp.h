// Frozen copy of the voice DSP before its vectorised rewrite, kept as the slow
// reference that the equivalence test compares the production objects against.
// Only the namespace (reference) and the include paths differ from that version.
#pragma once

#include "tests/voice/reference/dither_random.h"

namespace reference {

// Oversampling frame at the base of the voice DSP object. Up to 50 kHz the host's
// block goes straight to processBlock; above, it is dithered, low-passed by a fixed
// 12th-order elliptic cascade and decimated by 2 (above 50 kHz) or 4 (above 100 kHz),
// processed at the reduced rate, then zero-stuffed and low-passed back.
//
// Threads: setHostRate, setHostBlockSize, reset and the channel flags come from the
// host's control thread while audio is stopped; processHostBlock runs on the audio
// thread and never allocates.
class Downsample_DSP {
public:
    static constexpr int maxSections = 6;

    Downsample_DSP();
    virtual ~Downsample_DSP();
    Downsample_DSP(const Downsample_DSP&) = delete;
    Downsample_DSP& operator=(const Downsample_DSP&) = delete;

    // Slots 1..4. reset() clears the cascade memories and the decimation phase.
    virtual void reset();
    virtual void setProcessRate(double rate) = 0;           // processing rate, Hz
    virtual void setProcessBlockSize(int frames) = 0;       // processing-rate frames
    virtual void processBlock(float** inputs, float** outputs, int frames) = 0;

    // Host rate in Hz: picks factor 1, 2 or 4 and calls setProcessRate(rate / factor).
    void setHostRate(double rate);
    // Grows the work buffers to hold `frames` host frames (never shrinks), then calls
    // setProcessBlockSize(ceil(frames / factor)). Returns false when the buffers could
    // not be allocated; the frame then keeps its previous buffers and capacity.
    bool setHostBlockSize(int frames);
    // Audio thread: one host block. Passes the block through unchanged when it cannot
    // process it (more frames than the capacity, no frames, no host rate yet).
    void processHostBlock(float** inputs, float** outputs, int frames);

    void setStereoInput(bool on) { stereoInput = on; }
    void setStereoOutput(bool on) { stereoOutput = on; }
    bool isStereoInput() const { return stereoInput; }
    bool isStereoOutput() const { return stereoOutput; }

    int getOversamplingFactor() const { return oversamplingFactor; }
    double getHostRate() const { return hostRate; }
    int getBlockCapacity() const { return blockCapacity; }
    int getDecimationPhase() const { return decimationPhase; }
    int getActiveSections() const { return activeSections; }
    double getFilterGain() const { return filterGain; }

protected:
    // The object's own dither source, shared by the frame and the voice chain.
    DitherRandom dither;

private:
    struct SectionCoefficients {
        double b0, b1, b2, a0, a1, a2;
    };
    struct SectionState {
        double y1, y2, x1, x2;
    };

    void passThrough(float** inputs, float** outputs, int frames) const;
    void runCascade(SectionState* state, float* a, float* b, int frames) const;
    void freeBuffers();

    int blockCapacity = 0;
    float* bufferA[2] = {nullptr, nullptr};
    float* bufferB[2] = {nullptr, nullptr};
    double hostRate = 0.0;
    int oversamplingFactor = 1;
    int decimationPhase = 0;
    bool stereoInput = false;
    bool stereoOutput = false;
    SectionCoefficients sectionCoefficients[maxSections] = {};
    int activeSections = 0;
    double filterGain = 1.0;
    SectionState downState[2][maxSections] = {};
    SectionState upState[2][maxSections] = {};
};


}  // namespace reference
