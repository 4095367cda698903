// The LV2 wrapper's run() on the audio thread uses no heap: every port changing on every
// run, tempo events, the host's bypass, runs longer than the announced block and runs of
// odd length. The wrapper (tm_lv2) is linked into this program, whose operator new counts.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/lv2/lv2_effect.h"
#include "tests/common/counting_allocator.h"
#include "tests/lv2/lv2_test_host.h"

namespace {

const void* noExtensions(const char*)
{
    return nullptr;
}

TEST(Lv2Heap, RunAllocatesNothing)
{
    static const LV2_Descriptor descriptor = Lv2EffectInstance::makeDescriptor("urn:test:heap", noExtensions);
    Lv2TestInstance plugin(&descriptor, 48000.0, 256);
    ASSERT_NE(plugin.handle, nullptr);
    std::vector<float> in(3000), out[2] = {std::vector<float>(3000), std::vector<float>(3000)};
    for (size_t n = 0; n < in.size(); ++n)
        in[n] = 0.3f * static_cast<float>(std::sin(0.037 * static_cast<double>(n)));
    plugin.connectAudio(in.data(), in.data(), out[0].data(), out[1].data());
    plugin.activate();
    plugin.run(256);   // the first run takes every port's value

    // Values of each port in its plain units, visited in turn.
    const float values[tmports::numParameters][3] = {
        {12, -7, 0}, {0, 3, 1}, {0.6f, 1.9f, 1}, {1.7f, 0.5f, 1}, {-6, 6, 0}, {1, 0, 0},
        {8, 24, 0},  {40, 0, 100}, {0, 100, 10}, {1, 0, 1}, {1, 0, 1}, {14, 0, 2},
    };
    const uint32_t lengths[] = {256, 1, 3000, 255, 17, 512};
    long inRun = 0;   // allocations inside run() only (the test host's own are not counted)
    for (int round = 0; round < 12; ++round) {
        for (int i = 0; i < tmports::numParameters; ++i)
            plugin.controls[i] = values[i][round % 3];
        plugin.enabled = round % 4 == 3 ? 0.0f : 1.0f;
        if (round % 2 == 0)
            plugin.sendTempo(90.0f + static_cast<float>(round));
        const long before = counting_allocator::count();
        plugin.run(lengths[round % 6]);
        inRun += counting_allocator::count() - before;
    }
    EXPECT_EQ(inRun, 0);
    for (float v : out[0])
        ASSERT_TRUE(std::isfinite(v));
}

}  // namespace
