// Fuzz target: audio with random settings. The input chooses the host rate (usual, odd
// and invalid ones), the announced block size, the channel configuration, all twelve
// parameters, the time information, then blocks of any size (also larger than announced)
// holding a voice-like tone with bad samples (NaN, infinities, huge, subnormal) where the
// input says. Checked: finite input gives finite output; once the effect processes at a
// valid rate, even bad input gives finite output.

#include <algorithm>
#include <vector>

#include "tests/fuzz/fuzz_support.h"

namespace {

constexpr int kMaxFramesPerInput = 48000;   // about a second at 48 kHz
constexpr int kChannelFrames = 16384;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Bytes in(data, size);
    static const float rates[] = {44100.0f, 48000.0f, 22050.0f, 88200.0f, 96000.0f, 192000.0f, 8000.0f,
                                  384000.0f, 50000.0f, 50001.0f, 100001.0f, 1763.0f, 0.0f, -44100.0f, 1e9f, NAN};
    static const int blocks[] = {1, 7, 64, 512, 4096, 16384, 0, -1};
    fuzz::Host host;
    host.timeMode = in.byte() % 3;
    host.tempo = in.byte() % 8 == 0 ? in.anyFloat() : 60.0f + in.byte();
    fuzz::Effect effect(host);

    const float rate = in.byte() % 8 == 0 ? in.anyFloat() : in.pick(rates);
    const int block = in.byte() % 4 == 0 ? static_cast<int>(in.u32() % (kChannelFrames + 1)) : in.pick(blocks);
    effect.call(effSetSampleRate, 0, 0, nullptr, rate);
    effect.call(effSetBlockSize, 0, block);
    const uint8_t channels = in.byte();
    if (channels & 1) {
        VstSpeakerArrangement a{}, b{};
        a.type = (channels & 2) ? kSpeakerArrStereo : kSpeakerArrMono;
        b.type = (channels & 4) ? kSpeakerArrStereo : kSpeakerArrMono;
        effect.call(effSetSpeakerArrangement, 0, reinterpret_cast<VstIntPtr>(&a), &b);
    } else {
        effect.call(effConnectInput, 1, (channels >> 1) & 1);
        effect.call(effConnectOutput, 1, (channels >> 2) & 1);
    }
    // In mono output the second output belongs to the host (in place it still holds input).
    const int outputsInUse = (channels & 4) ? 2 : 1;
    for (VstInt32 k = 0; k < effect->numParams; ++k)
        effect->setParameter(effect.get(), k, static_cast<float>(in.byte()) / 255.0f);
    effect.call(effMainsChanged, 0, 1);

    // The effect processes (rather than copying through) at a valid rate and within the
    // announced block size.
    const bool validRate = std::isfinite(rate) && rate >= 8000.0f && rate <= 384000.0f;
    static std::vector<float> store(4 * kChannelFrames);
    const bool inPlace = in.byte() & 1;
    float* inputs[2] = {store.data(), store.data() + kChannelFrames};
    float* outputs[2] = {inPlace ? inputs[0] : store.data() + 2 * kChannelFrames,
                         inPlace ? inputs[1] : store.data() + 3 * kChannelFrames};
    double phase = 0.0;
    for (int left = kMaxFramesPerInput; left > 0 && !in.empty();) {
        const int frames = std::min(left, static_cast<int>((in.byte() << 8 | in.byte()) % kChannelFrames) + 1);
        left -= frames;
        const int badEvery = 1 + in.byte();
        const float bad = in.anyFloat();
        if (!inPlace)
            std::fill(outputs[0], outputs[1] + kChannelFrames, 0.0f);   // see outputsInUse
        bool finiteInput = true;
        for (int i = 0; i < frames; ++i) {
            phase += 0.02;
            float v = static_cast<float>(0.4 * std::sin(phase) * std::sin(0.001 * phase));
            if (i % badEvery == badEvery - 1)
                v = bad;
            inputs[0][i] = v;
            inputs[1][i] = 0.5f * v;
            finiteInput = finiteInput && std::isfinite(v);
        }
        effect->processReplacing(effect.get(), inputs, outputs, frames);
        const bool processed = validRate && block > 0 && frames <= block;
        if (finiteInput || processed)
            for (int c = 0; c < outputsInUse; ++c)
                for (int i = 0; i < frames; ++i)
                    FUZZ_CHECK(std::isfinite(outputs[c][i]), "finite output");
    }
    effect.call(effMainsChanged, 0, 0);
    return 0;
}
