// Frozen copy of the voice DSP before its vectorised rewrite, kept as the slow
// reference that the equivalence test compares the production objects against.
// Only the namespace (reference) and the include paths differ from that version.
#include "tests/voice/reference/downsample_dsp.h"

#include <cmath>
#include <cstring>
#include <new>

#include "tests/voice/reference/sample_guard.h"

namespace reference {

namespace {
// Host rates (Hz) above which the signal is treated as oversampled by 2 or by 4.
constexpr double factor2Above = 50000.0;
constexpr double factor4Above = 100000.0;

// Largest block (host frames) the frame allocates for: 4 buffers of 16 MiB. A larger
// announcement is treated as a host fault (such blocks then pass through unchanged).
constexpr int maxHostBlockFrames = 1 << 22;

// Dither amplitude: r / 32767 - 0.5 scaled to +-0.5e-12, far below any audio yet enough
// to keep the recursive sections out of denormals on silent input.
constexpr double ditherScale = 1e-12;
constexpr double ditherReciprocal = 1.0 / 32767.0;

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

void Downsample_DSP::runCascade(SectionState* state, float* a, float* b, int frames) const
{
    // Section by section over the whole block, alternating a -> b -> a ...; with six
    // sections the result ends where it started, in a.
    float* source = a;
    float* destination = b;
    for (int s = 0; s < activeSections; ++s) {
        const double b1 = sectionCoefficients[s].b1;
        const double a1 = sectionCoefficients[s].a1;
        const double a2 = sectionCoefficients[s].a2;
        double y1 = state[s].y1, y2 = state[s].y2, x1 = state[s].x1, x2 = state[s].x2;
        for (int n = 0; n < frames; ++n) {
            const double x = source[n];
            const double y = ((x2 + (b1 * x1 + x)) - a1 * y1) - a2 * y2;
            destination[n] = static_cast<float>(y);
            x2 = x1;
            x1 = x;
            y2 = y1;
            y1 = y;
        }
        state[s] = SectionState{y1, y2, x1, x2};
        float* t = source;
        source = destination;
        destination = t;
    }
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
            a[n] = static_cast<float>((r * ditherReciprocal - 0.5) * ditherScale +
                                      guardInputSample(in[n]));
        }
        runCascade(downState[c], a, b, frames);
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
        runCascade(upState[k], b, bufferA[k], frames);
        float* out = outputs[k];
        for (int n = 0; n < frames; ++n)
            out[n] = static_cast<float>(b[n] * gain);
    }
    // Decimation and zero insertion keep one steady grid over the host stream.
    decimationPhase = (decimationPhase + frames) % factor;
}


}  // namespace reference
