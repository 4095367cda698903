// The core under the threads a format's host uses at once: the audio thread processing
// blocks whose Shift Pitch changes at sample offsets, an automation thread setting Shift
// Pitch as well, a user-interface thread working the editor's link, and a thread that
// takes delay changes as a wrapper publishing them does. Run under ThreadSanitizer: any
// unsynchronised access in the core is reported as a race. And no change of the delay
// is lost: once the threads stop, the last figure taken is the delay in force.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "core/effect_core.h"

TEST(CoreThreads, OffsetChangesAutomationEditorAndDelayTakerTogether)
{
    EffectCore core;
    ASSERT_TRUE(core.prepare(48000.0, 256));
    int32_t taken = 0;
    ASSERT_TRUE(core.takeLatencyChanged(&taken));

    std::atomic<bool> stop{false};
    std::atomic<long> nonFinite{0};
    std::thread audio([&] {
        std::vector<float> in(256), out(256);
        for (size_t n = 0; n < in.size(); ++n)
            in[n] = 0.3f * static_cast<float>(std::sin(0.05 * static_cast<double>(n)));
        const float* ins[2] = {in.data(), nullptr};
        float* outs[2] = {out.data(), nullptr};
        for (int block = 0; block < 2000; ++block) {
            const ParameterChange changes[] = {{block % 200, kShiftPitch, static_cast<double>(block % 25 - 12)},
                                               {230, kVolume, -3.0}};
            ProcessTransport transport;
            transport.tempo = 100.0 + block % 7;
            transport.changes = changes;
            transport.changeCount = 2;
            core.process(ins, outs, ChannelCounts{1, 1}, 256, transport);
            for (float s : out)
                if (!std::isfinite(s))
                    nonFinite.fetch_add(1, std::memory_order_relaxed);
        }
        stop.store(true);
    });
    std::thread automation([&] {
        for (int i = 0; !stop.load(); ++i) {
            core.setNormalized(kShiftPitch, static_cast<float>(i % 49) / 48.0f);
            core.setParameter(kTempoSync, i % 2);
        }
    });
    std::thread editor([&] {
        EffectLink& link = core.editorLink();
        char text[32];
        for (int i = 0; !stop.load(); ++i) {
            link.getParameterDisplay(i % kNumParameters, text, sizeof text);
            link.setParameterAutomated(kMutation, static_cast<float>(i % 25) / 24.0f);
            link.takeOutputPeak();
        }
    });
    std::thread taker([&] {
        int32_t figure = 0;
        while (!stop.load())
            if (core.takeLatencyChanged(&figure))
                taken = figure;
    });
    audio.join();
    automation.join();
    editor.join();
    taker.join();

    // Whatever was pending when the threads stopped is taken now; a change dropped on
    // the way would leave the last figure taken stale for good.
    int32_t figure = 0;
    if (core.takeLatencyChanged(&figure))
        taken = figure;
    EXPECT_EQ(taken, core.latencySamples());
    EXPECT_FALSE(core.takeLatencyChanged());
    EXPECT_EQ(nonFinite.load(), 0);
}
