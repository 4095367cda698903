// The VST 3 effect with its threads at once, as a host runs it: the audio thread
// processes blocks with parameter changes while the UI thread sets and reads parameters,
// asks for texts, saves and loads the state and reads the delay. Run under
// ThreadSanitizer too (label threads): nothing may race, and the host hears of a delay
// change only from the UI thread.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "tests/vst3/vst3_test_host.h"

namespace {

using namespace vst3test;

// Loads the bundle, creates one effect object and reaches its three interfaces, then drives it
// from two threads at once. The spawned thread processes 400 blocks while the test's own thread
// plays the UI, and the two share the effect and the `done` flag. The calls the handler gathered
// are checked only after the join, and teardown follows, so the effect is never deactivated during
// a block.
TEST(Vst3Threads, AudioAndUiThreadsAtOnce)
{
    Module module(TM_VST3_MODULE_PATH);
    IPluginFactory* f = module.factory();
    ASSERT_NE(f, nullptr);
    PClassInfo info{};
    f->getClassInfo(0, &info);
    void* obj = nullptr;
    ASSERT_EQ(f->createInstance(info.cid, IComponent::iid.data(), &obj), kResultOk);
    f->release();
    auto* component = static_cast<IComponent*>(obj);
    IAudioProcessor* processor = query<IAudioProcessor>(component);
    IEditController* controller = query<IEditController>(component);
    ASSERT_TRUE(processor && controller);
    ComponentHandler handler;
    component->initialize(nullptr);
    controller->setComponentHandler(&handler);
    ProcessSetup setup{kRealtime, kSample32, 256, 48000.0};
    ASSERT_EQ(processor->setupProcessing(setup), kResultOk);
    ASSERT_EQ(component->setActive(1), kResultOk);

    std::atomic<bool> done{false};
    std::thread::id audioThread;
    std::thread audio([&] {
        // A plain variable is enough: it is written here and read only after join(), which orders
        // the two accesses.
        audioThread = std::this_thread::get_id();
        std::vector<float> in(256), out(256);
        for (size_t n = 0; n < in.size(); ++n)
            in[n] = 0.3f * static_cast<float>((n * 37) % 101) / 101.0f - 0.15f;
        float* ins[2] = {in.data(), in.data()};
        float* outs[2] = {out.data(), out.data()};
        AudioBusBuffers inBus{}, outBus{};
        inBus.numChannels = outBus.numChannels = 2;
        inBus.channelBuffers32 = ins;
        outBus.channelBuffers32 = outs;
        ParamChanges changes;
        ProcessContext context{};
        context.state = kTempoValid;
        for (int block = 0; block < 400; ++block) {
            changes.clear();
            // Block 13, for example, sets parameter 1 at offset 13 to 6/6 = 1.0. When block is a
            // multiple of 12, parameter 0 gets two changes in the same block.
            changes.add(static_cast<ParamID>(block % 12), block % 256, (block % 7) / 6.0);
            changes.add(0, 128, (block % 5) / 4.0);
            context.tempo = 90.0 + block % 60;
            ProcessData data{};
            data.symbolicSampleSize = kSample32;
            // Blocks 0, 9, 18 and so on carry parameter changes but no samples.
            data.numSamples = block % 9 == 0 ? 0 : 256;
            data.numInputs = data.numOutputs = 1;
            data.inputs = &inBus;
            data.outputs = &outBus;
            data.inputParameterChanges = &changes;
            data.processContext = &context;
            processor->process(data);
        }
        done = true;
    });

    int rounds = 0;
    // At least 50 rounds run even if the audio thread finishes first, so each of the 12 parameters
    // is visited four times or more.
    while (!done.load() || rounds < 50) {
        const ParamID id = static_cast<ParamID>(rounds % 12);
        // As 12 is a multiple of 3, a parameter gets the same value on every visit: parameter 4
        // always gets 0.5. The audio thread's changes supply the variation.
        controller->setParamNormalized(id, (rounds % 3) / 2.0);
        String128 text{};
        controller->getParamStringByValue(id, controller->getParamNormalized(id), text);
        processor->getLatencySamples();
        processor->getTailSamples();
        MemoryStream state;
        component->getState(&state);
        // Without the rewind, setState would start reading where getState stopped writing.
        state.rewind();
        component->setState(&state);
        ++rounds;
    }
    audio.join();

    for (const auto& c : handler.taken())
        EXPECT_NE(c.thread, audioThread) << "the host was called from process";
    component->setActive(0);
    controller->setComponentHandler(nullptr);
    component->terminate();
    controller->release();
    processor->release();
    // A count of zero shows that every reference taken above was given back, so this release must
    // come last.
    EXPECT_EQ(component->release(), 0u);
}

}  // namespace
