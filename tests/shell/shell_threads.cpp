// The effect under the threads real hosts use at once: the audio thread processing with
// a tempo that keeps changing (segment length and lamp recomputed there), an
// automation thread setting every parameter, and a user-interface thread reading values,
// display texts and the meter. Run under ThreadSanitizer: any unsynchronised access in
// the effect is reported as a race.

#include <atomic>
#include <cmath>
#include <thread>

#include "tests/shell/effect_fixture.h"

namespace {

// Counts what reaches the editor without storing it, from any thread.
struct CountingEditor : EffectEditor {
    std::atomic<int> calls{0};
    void setParameter(VstInt32, float) override { calls.fetch_add(1, std::memory_order_relaxed); }
    void setTempoSyncLayout(bool) override { calls.fetch_add(1, std::memory_order_relaxed); }
    void showView(int32_t) override { calls.fetch_add(1, std::memory_order_relaxed); }
    void hideView(int32_t) override { calls.fetch_add(1, std::memory_order_relaxed); }
};

class CountingEffect : public app_effect {
public:
    explicit CountingEffect(audioMasterCallback cb) : app_effect(cb) { editorLink = &counter; }
    CountingEditor counter;
};

// Host whose tempo moves every block, answered from the audio thread only.
VstTimeInfo tempoInfo{};
VstIntPtr VSTCALLBACK movingTempoHost(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float)
{
    if (opcode == audioMasterVersion)
        return 2400;
    if (opcode == audioMasterGetTime) {
        tempoInfo.flags = kVstTempoValid;
        tempoInfo.tempo = tempoInfo.tempo >= 180.0 ? 60.0 : tempoInfo.tempo + 7.0;
        return reinterpret_cast<VstIntPtr>(&tempoInfo);
    }
    return 0;
}

}  // namespace

TEST(ShellThreads, AudioAutomationAndEditorTogether)
{
    tempoInfo.tempo = 60.0;
    CountingEffect effect(movingTempoHost);
    effect.setSampleRate(48000.0f);
    effect.setBlockSize(256);
    effect.resume();
    effect.setParameter(kTempoSync, 1.0f);

    // The audio starts once both other threads have made a first pass, so that it races
    // them however the threads are scheduled; they go on until it has run its 400 blocks.
    std::atomic<bool> stop{false};
    std::atomic<bool> automating{false}, interfacing{false};
    std::atomic<long> nonFinite{0};
    std::thread audio([&] {
        while (!automating.load() || !interfacing.load())
            std::this_thread::yield();
        std::vector<float> l(256), r(256), ol(256), orr(256);
        for (int block = 0; block < 400; ++block) {
            for (int n = 0; n < 256; ++n)
                l[static_cast<size_t>(n)] = r[static_cast<size_t>(n)] = 0.2f * std::sin(0.05f * n);
            float* ins[2] = {l.data(), r.data()};
            float* outs[2] = {ol.data(), orr.data()};
            effect.processReplacing(ins, outs, 256);
            for (float s : ol)
                nonFinite.fetch_add(std::isfinite(s) ? 0 : 1);
        }
        stop = true;
    });
    std::thread automation([&] {
        for (int i = 0; !stop; ++i) {
            const VstInt32 index = i % kNumParameters;
            effect.setParameter(index, static_cast<float>((i * 37) % 101) / 100.0f);
            if (index == kNumParameters - 1)
                automating = true;
        }
    });
    std::thread interfaceThread([&] {
        char text[80];
        while (!stop) {
            for (VstInt32 index = 0; index < kNumParameters; ++index) {
                effect.getParameter(index);
                effect.getParameterDisplay(index, text);
            }
            effect.readOutputPeak();
            effect.isTempoSync();
            interfacing = true;
        }
    });
    audio.join();
    automation.join();
    interfaceThread.join();
    EXPECT_EQ(nonFinite.load(), 0);

    // Afterwards every parameter still reads back what the last store left.
    for (VstInt32 index = 0; index < kNumParameters; ++index) {
        const float x = effect.program(0).values[index];
        EXPECT_FLOAT_EQ(effect.getParameter(index), internalToHost(index, hostToInternal(index, x))) << index;
    }
    EXPECT_GT(effect.counter.calls.load(), 0);
}

// The reported delay while Shift Pitch moves on two threads the host calls user threads
// and the editor idles on a third: one reporter at a time (the host's record of the
// ioChanged calls is a plain vector, so two at once would race), and once everything
// has settled initialDelay holds the present delay.
TEST(ShellThreads, DelayReportsFromSeveralNonAudioThreads)
{
    FakeHost host;
    host.processLevel = kVstProcessLevelUser;
    app_effect effect(FakeHost::callback);
    effect.dispatcher(effSetSampleRate, 0, 0, nullptr, 44100.0f);
    effect.dispatcher(effMainsChanged, 0, 1, nullptr, 0.0f);
    std::atomic<bool> stop{false};
    auto automate = [&](float high) {
        for (int i = 0; i < 400; ++i)
            effect.setParameter(kShiftPitch, (i % 2) ? high : 0.5f);
    };
    std::thread idler([&] {
        while (!stop.load())
            effect.dispatcher(effEditIdle, 0, 0, nullptr, 0.0f);
    });
    std::thread first(automate, 0.75f), second(automate, 1.0f);
    first.join();
    second.join();
    stop.store(true);
    idler.join();
    effect.dispatcher(effEditIdle, 0, 0, nullptr, 0.0f);
    const VstIntPtr present = effect.dispatcher(effVendorSpecific, kTractMorphLatencyRequest, 0, nullptr, 0.0f);
    EXPECT_EQ(effect.getAeffect()->initialDelay, present);
    ASSERT_FALSE(host.ioChanges.empty());
    EXPECT_EQ(host.ioChanges.back().initialDelay, present);
}
