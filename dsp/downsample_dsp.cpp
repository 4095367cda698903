#include "dsp/downsample_dsp.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "dsp/sample_guard.h"

namespace {
// Host rates (Hz) above which the signal is treated as oversampled by 2 or by 4.
constexpr double factor2Above = 50000.0;
constexpr double factor4Above = 100000.0;

// Largest block (host frames) the frame allocates for: 4 buffers of 16 MiB. A larger
// announcement is treated as a host fault (such blocks then pass through unchanged).
constexpr int maxHostBlockFrames = 1 << 22;

// The dither: r / 32767 - 0.5, scaled by DitherRandom::scale.
constexpr double ditherReciprocal = 1.0 / DitherRandom::maxValue;

// Each design: six sections 1 + b1 z^-1 + z^-2 over 1 + a1 z^-1 + a2 z^-2 (elliptic
// low-pass in host-rate units) and the gain applied after each pass.
struct SectionDesign {
    double b1, a1, a2;
};

constexpr double factor4Gain = 0.0002122827195;
constexpr SectionDesign factor4Design[Downsample_DSP::maxSections] = {
    {-1.410804747, -1.49736541, 0.9856205258},
    {-1.379147097, -1.492263232, 0.9509358736},
    {-1.292268992, -1.499809951, 0.897414746},
    {-1.07144329, -1.519001234, 0.814859921},
    {-0.442924856, -1.545983295, 0.7105914205},
    {1.320099097, -1.567670635, 0.6291846373},
};

constexpr double factor2Gain = 0.003149371217;
constexpr SectionDesign factor2Design[Downsample_DSP::maxSections] = {
    {0.00822668406, -0.251343453, 0.9660374715},
    {0.079700426, -0.2883883958, 0.8875409393},
    {0.2550741758, -0.3777721558, 0.7731012213},
    {0.6057944156, -0.5287450823, 0.6033529891},
    {1.209601614, -0.7234794681, 0.3924426748},
    {1.877885814, -0.8773823336, 0.2276199937},
};
}  // namespace

Downsample_DSP::Downsample_DSP() = default;

Downsample_DSP::~Downsample_DSP()
{
    freeBuffers();
}

void Downsample_DSP::freeBuffers()
{
    for (int c = 0; c < 2; ++c) {
        delete[] bufferA[c];
        delete[] bufferB[c];
        bufferA[c] = bufferB[c] = nullptr;
    }
}

void Downsample_DSP::reset()
{
    if (oversamplingFactor > 1) {
        for (int c = 0; c < 2; ++c)
            for (int s = 0; s < activeSections; ++s)
                downState[c][s] = upState[c][s] = SectionState{0.0, 0.0, 0.0, 0.0};
    }
    decimationPhase = 0;
}

void Downsample_DSP::setHostRate(double rate)
{
    oversamplingFactor = 1;
    activeSections = 0;
    // A rate that is not a positive finite number is no rate: the frame passes audio
    // through as before any rate was known, and the derived class is not told.
    if (!(rate > 0.0) || !std::isfinite(rate)) {
        hostRate = 0.0;
        return;
    }
    hostRate = rate;

    const SectionDesign* designTable = nullptr;
    if (rate > factor4Above) {
        oversamplingFactor = 4;
        designTable = factor4Design;
        filterGain = factor4Gain;
    } else if (rate > factor2Above) {
        oversamplingFactor = 2;
        designTable = factor2Design;
        filterGain = factor2Gain;
    }
    if (designTable) {
        for (int s = 0; s < maxSections; ++s)
            sectionCoefficients[s] = {1.0, designTable[s].b1, 1.0,
                                      1.0, designTable[s].a1, designTable[s].a2};
        activeSections = maxSections;
    }
    // Memories and phase are kept: a rate change starts from the old state.
    setProcessRate(rate / oversamplingFactor);
}

bool Downsample_DSP::setHostBlockSize(int frames)
{
    // No block to make room for (or an absurd one): buffers, capacity and the derived
    // class's block size all stay as they were.
    if (frames <= 0 || frames > maxHostBlockFrames)
        return false;

    if (blockCapacity < frames) {
        float* fresh[4] = {nullptr, nullptr, nullptr, nullptr};
        try {
            for (float*& buffer : fresh)
                buffer = new float[static_cast<size_t>(frames)]();
        } catch (const std::bad_alloc&) {
            for (float* buffer : fresh)
                delete[] buffer;
            return false;   // the previous buffers and capacity remain usable
        }
        freeBuffers();
        bufferA[0] = fresh[0];
        bufferA[1] = fresh[1];
        bufferB[0] = fresh[2];
        bufferB[1] = fresh[3];
        blockCapacity = frames;
    }
    setProcessBlockSize((oversamplingFactor + frames - 1) / oversamplingFactor);
    return true;
}

void Downsample_DSP::passThrough(float** inputs, float** outputs, int frames) const
{
    if (!inputs || !outputs || frames <= 0)
        return;
    const int channelsOut = stereoOutput ? 2 : 1;
    for (int c = 0; c < channelsOut; ++c) {
        if (!inputs[c] || !outputs[c] || inputs[c] == outputs[c])
            continue;
        // memmove: a host may hand overlapping in/out buffers.
        std::memmove(outputs[c], inputs[c], static_cast<size_t>(frames) * sizeof(float));
    }
}

namespace {
// One second-order section's memories and coefficients, for the fused cascade.
struct SectionRun {
    double b1, a1, a2;
    double y1, y2, x1, x2;

    // One sample through the section; the result rounded to a float sample, as the
    // next section (or the work buffer) takes it.
    float step(float input)
    {
        const double x = input;
        const double y = ((x2 + (b1 * x1 + x)) - a1 * y1) - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return toFloatSample(y);
    }
};
}  // namespace

void Downsample_DSP::runCascade(SectionState* state, float* samples, int frames) const
{
    // All six sections in one pass, in place, skewed by one sample per section: at step
    // n, section s takes sample n - s, which section s - 1 finished at step n - 1. The
    // six updates of a step are independent of one another, so the processor overlaps
    // them instead of waiting on each section's feedback in turn, and the memories stay
    // in registers. Each section sees the same float inputs in the same order and does
    // the same operations as a pass of its own over a float buffer would: the result is
    // the same bit for bit. The frame only runs a cascade with a design, which always
    // has maxSections sections.
    constexpr int S = maxSections;
    SectionRun run[S];
    for (int s = 0; s < S; ++s)
        run[s] = SectionRun{sectionCoefficients[s].b1, sectionCoefficients[s].a1,
                            sectionCoefficients[s].a2, state[s].y1, state[s].y2,
                            state[s].x1, state[s].x2};
    // carry[s]: section s's output of the previous step, section s + 1's next input.
    float carry[S] = {};

    // Sections downstream first within a step, so that each reads its upstream
    // neighbour's output of the previous step before it is replaced.
    auto edgeStep = [&](int n) {
        for (int s = S - 1; s >= 0; --s) {
            const int i = n - s;
            if (i < 0 || i >= frames)
                continue;
            const float out = run[s].step(s == 0 ? samples[i] : carry[s - 1]);
            if (s == S - 1)
                samples[i] = out;
            else
                carry[s] = out;
        }
    };
    int n = 0;
    for (; n < S - 1 && n < frames + S - 1; ++n)
        edgeStep(n);
    for (; n < frames; ++n) {   // every section busy
        samples[n - (S - 1)] = run[S - 1].step(carry[S - 2]);
        for (int s = S - 2; s >= 1; --s)
            carry[s] = run[s].step(carry[s - 1]);
        carry[0] = run[0].step(samples[n]);
    }
    for (; n < frames + S - 1; ++n)
        edgeStep(n);

    for (int s = 0; s < S; ++s)
        state[s] = SectionState{run[s].y1, run[s].y2, run[s].x1, run[s].x2};
}

void Downsample_DSP::processHostBlock(float** inputs, float** outputs, int frames)
{
    if (!inputs || !outputs || frames <= 0)
        return;
    const int channelsIn = stereoInput ? 2 : 1;
    const int channelsOut = stereoOutput ? 2 : 1;

    if (blockCapacity < frames || hostRate == 0.0) {
        passThrough(inputs, outputs, frames);
        return;
    }
    // A host that sets a flag without supplying the channel gets its block copied
    // through rather than a null dereference.
    for (int c = 0; c < channelsIn; ++c)
        if (!inputs[c]) {
            passThrough(inputs, outputs, frames);
            return;
        }
    for (int k = 0; k < channelsOut; ++k)
        if (!outputs[k]) {
            passThrough(inputs, outputs, frames);
            return;
        }

    if (oversamplingFactor == 1) {
        processBlock(inputs, outputs, frames);
        return;
    }

    const int factor = oversamplingFactor;
    const double gain = filterGain;
    int taken = 0;
    for (int c = 0; c < channelsIn; ++c) {
        const float* in = inputs[c];
        float* a = bufferA[c];
        float* b = bufferB[c];
        // Non-finite or huge host samples are replaced before they can reach the
        // recursive memories, where one NaN would silence the channel for good.
        for (int n = 0; n < frames; ++n) {
            const double r = dither.next();
            a[n] = static_cast<float>((r * ditherReciprocal - 0.5) * DitherRandom::scale +
                                      guardInputSample(in[n]));
        }
        runCascade(downState[c], a, frames);
        int p = decimationPhase;
        taken = 0;
        for (int n = 0; n < frames; ++n) {
            if (p == 0)
                b[taken++] = static_cast<float>(a[n] * gain);
            if (++p == factor)
                p = 0;
        }
    }

    float* hookIn[2] = {bufferB[0], channelsIn > 1 ? bufferB[1] : nullptr};
    float* hookOut[2] = {bufferA[0], channelsOut > 1 ? bufferA[1] : nullptr};
    processBlock(hookIn, hookOut, taken);

    const float stuffGain = static_cast<float>(factor);
    for (int k = 0; k < channelsOut; ++k) {
        const float* hooked = bufferA[k];
        float* b = bufferB[k];
        int p = decimationPhase;
        int next = 0;
        // The hook's output is guarded like host input: a NaN from the processing
        // chain must not lodge in the interpolation memories either.
        for (int n = 0; n < frames; ++n) {
            b[n] = p == 0 ? stuffGain * static_cast<float>(guardInputSample(hooked[next++]))
                          : 0.0f;
            if (++p == factor)
                p = 0;
        }
        runCascade(upState[k], b, frames);
        float* out = outputs[k];
        for (int n = 0; n < frames; ++n)
            out[n] = toFloatSample(b[n] * gain);
    }
    // Decimation and zero insertion keep one steady grid over the host stream.
    decimationPhase = (decimationPhase + frames) % factor;
}

namespace {

// A frame whose processing is a plain copy: what the cascades alone do to the signal.
class CopyingFrame : public Downsample_DSP {
public:
    void setProcessRate(double) override {}
    void setProcessBlockSize(int) override {}
    void processBlock(float** inputs, float** outputs, int frames) override
    {
        std::memcpy(outputs[0], inputs[0], sizeof(float) * static_cast<size_t>(frames));
    }
};

}  // namespace

double measureCascadeDelay(double hostRate)
{
    constexpr double twoPi = 6.283185307179586476925;
    CopyingFrame frame;
    frame.setHostRate(hostRate);
    if (frame.getOversamplingFactor() == 1)
        return 0.0;
    const int block = 512;
    frame.setHostBlockSize(block);

    const int period = static_cast<int>(std::lround(hostRate / 150.0));   // host samples
    const int settle = 20 * period;
    const int measured = 20 * period;
    const double omega = twoPi / period;
    std::vector<float> in(static_cast<size_t>(settle + measured));
    std::vector<float> out(in.size());
    for (size_t n = 0; n < in.size(); ++n)
        in[n] = static_cast<float>(0.5 * std::sin(omega * static_cast<double>(n)));
    for (size_t start = 0; start < in.size(); start += block) {
        int frames = static_cast<int>(std::min<size_t>(block, in.size() - start));
        float* inputs[2] = {in.data() + start, nullptr};
        float* outputs[2] = {out.data() + start, nullptr};
        frame.processHostBlock(inputs, outputs, frames);
    }
    double inC = 0.0, inS = 0.0, outC = 0.0, outS = 0.0;
    for (int n = settle; n < settle + measured; ++n) {
        double c = std::cos(omega * n), s = std::sin(omega * n);
        inC += in[static_cast<size_t>(n)] * c;
        inS += in[static_cast<size_t>(n)] * s;
        outC += out[static_cast<size_t>(n)] * c;
        outS += out[static_cast<size_t>(n)] * s;
    }
    double lag = std::atan2(inC, inS) - std::atan2(outC, outS);   // radians
    while (lag < 0.0)
        lag += twoPi;
    while (lag >= twoPi)
        lag -= twoPi;
    return lag / omega;
}

extern "C" void DownsampleWorkaround() {}
