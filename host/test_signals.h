#pragma once

// Test signals for the validator and what it measures on a plug-in's output: a voice-like
// signal and a noise-excited vowel, a scan of output samples (NaN, infinite, subnormal, level),
// channel buffers for one instance, and the delay of an output behind its input.
//
// Threads: plain values; each thread uses its own.

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace tmhost {

class VstInstance;

// A voice-like test signal: a 130 Hz pulse train through a resonance, a slow glide and some
// noise, peak about 0.5. Deterministic for a given seed.
class TestSignal {
public:
    explicit TestSignal(double rate, uint32_t seed = 7) : rate(rate), noiseSource(seed) {}

    float next();
    // White noise, -0.5..0.5.
    float noise();
    // A whispered vowel: white noise through two formant resonances (700 and 1200 Hz),
    // peak about 0.5. No period, so a delay measured on it is not ambiguous by one.
    float whisper();

private:
    double rate;
    double t = 0.0, phase = 0.0, y1 = 0.0, y2 = 0.0;
    double f1a = 0.0, f1b = 0.0, f2a = 0.0, f2b = 0.0;   // the whisper's formant memories
    std::mt19937 noiseSource;
};

// What a stretch of output samples held.
struct Scan {
    uint64_t nan = 0, inf = 0, subnormal = 0;
    double peak = 0.0;   // of the finite samples
    double sumSquares = 0.0;
    uint64_t samples = 0;

    void add(const float* x, int n);
    void merge(const Scan& o);
    double rms() const;
    bool finite() const { return nan == 0 && inf == 0; }
    std::string text() const;   // "0 NaN, 0 Inf, 0 subnormal"
};

// Channel buffers for one instance: inputs and outputs, separate or shared (in place).
struct Buffers {
    std::vector<std::vector<float>> in, out;
    std::vector<float*> inPtr, outPtr;

    Buffers(const VstInstance& plugin, int capacity, bool inPlace);
};

// The delay of `output` behind `input`, in samples, by normalised cross-correlation over
// lags 0..maxLag: the lag of the largest |correlation|, found on a stretch of `window`
// input samples from `from` on. `correlation` receives that largest |correlation| (0..1);
// below about 0.5 the output is no delayed copy of the input and the lag means nothing.
// The signals must hold from + window + maxLag samples.
int measureDelay(const std::vector<float>& input, const std::vector<float>& output, size_t from, size_t window,
                 int maxLag, double& correlation);

}  // namespace tmhost
