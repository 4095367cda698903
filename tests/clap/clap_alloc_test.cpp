// No heap use inside TractMorph.clap's process (nor flush while active, nor reset):
// this program's operator new counts every allocation, the plug-in module's included
// (on Linux the module's calls resolve to the program's operator new).

#include <gtest/gtest.h>

#include <vector>

#include "parameters/parameter_table.h"
#include "tests/clap/clap_test_host.h"
#include "tests/common/counting_allocator.h"

using namespace clap_test;

namespace {

TEST(ClapAllocation, ProcessAndFlushAllocateNothing)
{
    ASSERT_NE(module().entry, nullptr) << "cannot load clap_entry from " << TM_CLAP_PATH;
    ASSERT_TRUE(module().entry->init(TM_CLAP_PATH));
    Host host;
    {
        Instance i(host);
        ASSERT_NE(i.plugin, nullptr);
        constexpr uint32_t kBlock = 256;
        ASSERT_TRUE(i.activate(48000.0, kBlock));

        // Everything the blocks need, made before counting: buffers, event lists (with
        // a Shift change that moves the delay, Alienize, a burst of Volume values), and
        // a transport with a changing tempo.
        std::vector<float> in0(kBlock, 0.1f), in1(kBlock, -0.1f), out0(kBlock), out1(kBlock);
        float* ins[2] = {in0.data(), in1.data()};
        float* outs[2] = {out0.data(), out1.data()};
        clap::AudioBuffer inBuf{ins, nullptr, 2, 0, 0};
        clap::AudioBuffer outBuf{outs, nullptr, 2, 0, 0};
        std::vector<std::unique_ptr<InputList>> lists;
        for (int b = 0; b < 8; ++b) {
            lists.push_back(std::make_unique<InputList>());
            lists.back()->value(3, kShiftPitch, b % 2 ? 7.0 : -3.0);
            lists.back()->value(10, kAlienize, b % 3 ? 1.0 : 0.0);
            lists.back()->value(11, kTempoSync, 1.0);
            for (uint32_t t = 0; t < kBlock; t += 2)
                lists.back()->value(t, kVolume, -12.0 + t * 0.05);
        }
        OutputList out;
        clap::EventTransport transport{};
        transport.header = {sizeof transport, 0, clap::kCoreEventSpace, clap::kEventTransport, 0};
        transport.flags = clap::kTransportHasTempo;
        clap::Process p{};
        p.frames_count = kBlock;
        p.transport = &transport;
        p.audio_inputs = &inBuf;
        p.audio_outputs = &outBuf;
        p.audio_inputs_count = 1;
        p.audio_outputs_count = 1;
        p.out_events = out.get();

        long allocations = -1;
        host.onAudioThread([&] {
            // One warm-up block, then counting.
            p.in_events = lists[0]->get();
            transport.tempo = 100.0;
            i.plugin->process(i.plugin, &p);
            const long before = counting_allocator::count();
            for (int b = 0; b < 400; ++b) {
                p.in_events = lists[static_cast<size_t>(b) % lists.size()]->get();
                transport.tempo = 90.0 + b % 50;
                p.frames_count = b % 5 == 0 ? 1 : kBlock - static_cast<uint32_t>(b % 7);
                i.plugin->process(i.plugin, &p);
                if (b % 50 == 0)
                    i.params()->flush(i.plugin, lists[1]->get(), out.get());
                if (b % 100 == 99) {
                    // reset runs on the audio thread too, between processing runs.
                    i.plugin->stop_processing(i.plugin);
                    i.plugin->reset(i.plugin);
                    i.plugin->start_processing(i.plugin);
                }
            }
            allocations = counting_allocator::count() - before;
        });
        EXPECT_EQ(allocations, 0);
        EXPECT_GT(host.restarts.load(), 0) << "the Shift changes moved the delay";
    }
    module().entry->deinit();
    for (const std::string& v : host.violations())
        ADD_FAILURE() << "thread rule: " << v;
}

// The counter sees the module's allocations at all (else the test above proves nothing):
// making an instance allocates.
TEST(ClapAllocation, TheCounterSeesTheModulesAllocations)
{
    ASSERT_NE(module().entry, nullptr);
    ASSERT_TRUE(module().entry->init(TM_CLAP_PATH));
    Host host;
    const clap::PluginFactory* f = factory();
    const long before = counting_allocator::count();
    const clap::Plugin* plugin = f->create_plugin(f, host.get(), "halvard.tractmorph");
    const long made = counting_allocator::count() - before;
    ASSERT_NE(plugin, nullptr);
    plugin->destroy(plugin);
    module().entry->deinit();
    EXPECT_GT(made, 0);
}

}  // namespace
