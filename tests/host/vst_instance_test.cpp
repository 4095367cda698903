// VstInstance against small plug-ins defined here, through the binary interface: what the
// host catches, what it clears, and what its observer and the host callback report.

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/vst_instance.h"
#include "platform/vst/aeffect.h"

using namespace tmhost;

namespace {

// One plug-in at a time: what the test wants it to do, switched by these globals.
struct Behaviour {
    bool throwInEntry = false;
    bool throwInDispatch = false;   // on effGetParamDisplay
    bool throwInProcess = false;
    bool ioChangedInProcess = false;
    bool accumulate = false;   // adds the input to the output, as the old process() did
};
Behaviour behaviour;
// Set by entry() and used by dispatch() and processReplacing() to call back into the host, so
// neither may ask for anything before entry() has returned an effect.
audioMasterCallback host = nullptr;
std::vector<double> tempiSeen;   // the tempo audioMasterGetTime answered in each block

// Heap-allocated in entry() and freed by the effClose dispatch; the host side only holds a pointer
// to the effect member.
struct Plugin {
    AEffect effect{};
};

VstIntPtr VSTCALLBACK dispatch(AEffect* e, VstInt32 opcode, VstInt32, VstIntPtr, void* ptr, float)
{
    switch (opcode) {
    case effClose:
        // The effect lives inside this object, so e dangles once this returns and must not be used
        // after effClose.
        delete static_cast<Plugin*>(e->object);
        return 1;
    case effGetParamDisplay:
        if (behaviour.throwInDispatch)
            throw std::runtime_error("display");
        std::snprintf(static_cast<char*>(ptr), 8, "x");
        return 0;
    case effSetSampleRate:
        host(e, audioMasterIOChanged, 0, 0, nullptr, 0.0f);
        return 0;
    default:
        return 0;
    }
}

void VSTCALLBACK processReplacing(AEffect* e, float** in, float** out, VstInt32 frames)
{
    // Thrown before the time request and the sample loop, so a failing block adds nothing to
    // tempiSeen and leaves the outputs as the host prepared them.
    if (behaviour.throwInProcess)
        throw std::runtime_error("process");
    if (behaviour.ioChangedInProcess)
        host(e, audioMasterIOChanged, 0, 0, nullptr, 0.0f);
    // The callback returns the address as an integer; a null one is recorded as tempo 0.
    const auto* time = reinterpret_cast<const VstTimeInfo*>(host(e, audioMasterGetTime, 0, 0, nullptr, 0.0f));
    tempiSeen.push_back(time ? time->tempo : 0.0);
    // In place, out[c] and in[c] are the same buffer, so accumulating reads the input twice: 0.25
    // + 0.25 = 0.5.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < frames; ++i)
            out[c][i] = behaviour.accumulate ? out[c][i] + in[c][i] : in[c][i];
}

void VSTCALLBACK setParameter(AEffect*, VstInt32, float) {}
float VSTCALLBACK getParameter(AEffect*, VstInt32) { return 0.0f; }

AEffect* VSTCALLBACK entry(audioMasterCallback callback)
{
    // Thrown before anything is allocated or host is replaced.
    if (behaviour.throwInEntry)
        throw std::runtime_error("entry");
    host = callback;
    auto* p = new Plugin();
    AEffect& e = p->effect;
    e.magic = kEffectMagic;
    e.dispatcher = dispatch;
    e.processReplacing = processReplacing;
    e.setParameter = setParameter;
    e.getParameter = getParameter;
    e.numInputs = 2;
    e.numOutputs = 2;
    e.numParams = 1;
    e.flags = effFlagsCanReplacing;
    // Back pointer from the effect to its owner, which effClose needs to delete the whole Plugin.
    e.object = p;
    return &e;
}

struct Recorder : InstanceObserver {
    int instances = 0, inside = 0, frames = 0, parameters = 0;
    bool balanced = true;   // every audioCallback(true) followed by audioCallback(false)
    std::vector<std::string> exceptions;

    void created() override { ++instances; }
    void audioCallback(bool in) override
    {
        // A true is only right at depth 0 and a false only at depth 1. Two trues in a row give
        // true == false, and the flag then stays false for the rest of the test. A final true left
        // open does not clear it, which is why inside is also compared with 0.
        balanced = balanced && in == (inside == 0);
        inside += in ? 1 : -1;
    }
    void processed(int n) override { frames += n; }
    void parameterSet() override { ++parameters; }
    void exceptionCaught(const char* call, VstInt32 opcode) override
    {
        // Call name and opcode in one string, such as "dispatcher 7", so a test can compare the
        // whole ordered list at once.
        exceptions.push_back(std::string(call) + " " + std::to_string(opcode));
    }
};

class VstInstanceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The switches are globals that outlive a test, so one left on would leak into the next.
        behaviour = Behaviour{};
        tempiSeen.clear();
    }

    // Creates, prepares and resumes an instance. A failed creation is recorded and returns null,
    // so callers assert the pointer before using it.
    std::unique_ptr<VstInstance> ready(const TransportSettings& transport = {})
    {
        std::string error;
        auto p = VstInstance::create(entry, transport, error, &recorder);
        EXPECT_TRUE(p) << error;
        if (p) {
            EXPECT_TRUE(p->prepare(44100.0, 64, 2, 2, error)) << error;
            p->resume();
        }
        return p;
    }

    // One block of `frames` through the plug-in; returns output channel 0. In place: the
    // outputs are the input buffers.
    std::vector<float> block(VstInstance& p, bool inPlace, int frames = 8)
    {
        // Refilled for every block because an in-place run overwrites the input with the output.
        in.assign(2, std::vector<float>(static_cast<size_t>(frames), 0.25f));
        // If the host did not clear these, an accumulating plug-in would return 9.25 instead of
        // 0.25.
        out.assign(2, std::vector<float>(static_cast<size_t>(frames), 9.0f));   // stale contents
        float* inPtr[2] = {in[0].data(), in[1].data()};
        float* outPtr[2] = {inPlace ? in[0].data() : out[0].data(), inPlace ? in[1].data() : out[1].data()};
        p.process(inPtr, outPtr, frames);
        return std::vector<float>(outPtr[0], outPtr[0] + frames);
    }

    // A fixture member, so it outlives the instances local to a test body that report to it.
    Recorder recorder;
    std::vector<std::vector<float>> in, out;
};

TEST_F(VstInstanceTest, ExceptionsOutOfThePluginAreCaughtAndReported)
{
    behaviour.throwInEntry = true;
    std::string error;
    EXPECT_FALSE(VstInstance::create(entry, TransportSettings{}, error, &recorder));
    EXPECT_NE(error.find("entry point threw"), std::string::npos) << error;
    // Must be off again before ready(), which goes through the same entry().
    behaviour.throwInEntry = false;

    auto p = ready();
    ASSERT_TRUE(p);
    behaviour.throwInDispatch = true;
    EXPECT_EQ(p->parameterDisplay(0), "");
    behaviour.throwInProcess = true;
    block(*p, false);
    // The list follows the order of the three calls above and also shows that nothing else threw.
    EXPECT_EQ(recorder.exceptions,
              (std::vector<std::string>{"entry point -1", "dispatcher 7", "processReplacing -1"}));
    EXPECT_TRUE(recorder.balanced);   // the in-process flag is cleared after an exception too
    EXPECT_EQ(recorder.inside, 0);
}

TEST_F(VstInstanceTest, SeparateOutputsAreClearedAndInPlaceOnesKeepTheInput)
{
    behaviour.accumulate = true;   // an accumulating plug-in shows what the host left in the outputs
    auto p = ready();
    ASSERT_TRUE(p);
    struct Case {
        bool inPlace;
        float expected;
    };
    // Separate outputs start at 0, giving 0 + 0.25; in place they start as the input, giving 0.25
    // + 0.25. These values are exact in binary, so plain equality holds.
    for (const Case c : {Case{false, 0.25f}, Case{true, 0.5f}})
        for (float v : block(*p, c.inPlace))
            EXPECT_EQ(v, c.expected) << (c.inPlace ? "in place" : "separate");
}

TEST_F(VstInstanceTest, ObserverAndCallbackCountWhatHappened)
{
    auto p = ready();
    ASSERT_TRUE(p);
    EXPECT_EQ(recorder.instances, 1);
    EXPECT_EQ(p->ioChanges(), 1);   // from effSetSampleRate, a dispatcher call
    EXPECT_EQ(p->ioChangesWhileProcessing(), 0);
    // Switched on only after ready(), so the one change counted so far comes from outside
    // processing.
    behaviour.ioChangedInProcess = true;
    block(*p, false, 5);
    block(*p, false, 7);
    p->setParameter(0, 0.5f);
    // One from preparing plus one from each of the two blocks; only the latter two count as made
    // while processing.
    EXPECT_EQ(p->ioChanges(), 3);
    EXPECT_EQ(p->ioChangesWhileProcessing(), 2);
    // 5 + 7 frames: the actual block lengths are summed, not the prepared size.
    EXPECT_EQ(recorder.frames, 12);
    EXPECT_EQ(recorder.parameters, 1);
    EXPECT_TRUE(recorder.balanced);
}

TEST_F(VstInstanceTest, TransportTempoFixedAbsentOrNewEveryBlock)
{
    struct Case {
        TransportSettings transport;
        bool changes;   // a different tempo in every block
    };
    TransportSettings fixed, hostile;
    fixed.hasTempo = hostile.hasTempo = true;
    fixed.tempo = hostile.tempo = 120.0;
    hostile.newTempoEveryBlock = true;
    for (const Case& c : {Case{TransportSettings{}, false}, Case{fixed, false}, Case{hostile, true}}) {
        // SetUp clears this once per test, but the cases share one test and each expects just its
        // own four blocks.
        tempiSeen.clear();
        auto p = ready(c.transport);
        ASSERT_TRUE(p);
        for (int i = 0; i < 4; ++i)
            block(*p, false);
        ASSERT_EQ(tempiSeen.size(), 4u);
        for (size_t i = 1; i < tempiSeen.size(); ++i) {
            if (c.changes) {
                EXPECT_NE(tempiSeen[i], tempiSeen[i - 1]);
                EXPECT_GE(tempiSeen[i], 40.0);
                EXPECT_LE(tempiSeen[i], 240.0);
            } else {
                EXPECT_EQ(tempiSeen[i], c.transport.hasTempo ? 120.0 : 0.0);   // 0: null time information
            }
        }
    }
}

}  // namespace
