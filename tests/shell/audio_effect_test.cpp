// The VST layer itself: descriptor defaults, the editor hand-over, the host requests the
// bases wrap, and the entry points' guarantee that no exception reaches the host.

#include <gtest/gtest.h>

#include <stdexcept>

#include "dsp/verify.h"
#include "platform/vst/aeffeditor.h"
#include "platform/vst/audioeffectx.h"
#include "tests/shell/fake_host.h"

namespace {

// Drives the effect base classes through two probes: an effect whose processing, parameter, rate
// and version overrides first throw whatever its mode selects, and an editor that counts idles and
// records its own deletion. Apart from the host-request test, the tests take the AEffect from
// getAeffect and call its function pointers as a host would, then check the answers and what
// reached the probe. The mode starts as none, so the same overrides also serve as plain working
// ones. Deletion is reported through bools that live outside the probes, because the probes are
// gone when the check runs.
enum class Throw { none, verify, standard, other };

// The int has no base class, so a handler for std::exception alone would let it through; the entry
// points have to catch everything.
void raise(Throw kind)
{
    switch (kind) {
    case Throw::verify:
        throw VerifyFailed{};
    case Throw::standard:
        throw std::runtime_error("failed");
    case Throw::other:
        throw 42;
    case Throw::none:
        break;
    }
}

class ProbeEffect : public AudioEffectX {
public:
    // The 3 is the parameter count and must match the size of values. A non-null destroyed must
    // outlive the effect, since the destructor writes through it.
    ProbeEffect(audioMasterCallback cb, bool* destroyed = nullptr) : AudioEffectX(cb, 1, 3), destroyed(destroyed) {}
    ~ProbeEffect() override
    {
        if (destroyed)
            *destroyed = true;
    }
    void processReplacing(float**, float** outputs, VstInt32 frames) override
    {
        // Throws before the first write, so a failing block leaves the buffers as they were. Only
        // channel 0 is filled.
        raise(mode);
        for (VstInt32 n = 0; n < frames; ++n)
            outputs[0][n] = 0.5f;
    }
    void setParameter(VstInt32 index, float value) override
    {
        raise(mode);
        // The index is not checked here: only 0 to 2 are valid.
        values[index] = value;
    }
    float getParameter(VstInt32 index) override
    {
        raise(mode);
        return values[index];
    }
    void setSampleRate(float rate) override
    {
        raise(mode);
        // Reached only when nothing was thrown, so a failing call leaves the base's stored rate
        // alone.
        AudioEffectX::setSampleRate(rate);
    }
    VstInt32 getVendorVersion() override
    {
        raise(mode);
        // Non-zero, so that a real answer can be told from the 0 given after an exception.
        return 7;
    }
    Throw mode = Throw::none;
    float values[3] = {};
    bool* destroyed;
};

class ProbeEditor : public AEffEditor {
public:
    // Unlike in ProbeEffect, destroyed must not be null: the destructor writes through it
    // unconditionally.
    ProbeEditor(AudioEffect* e, bool* destroyed) : AEffEditor(e), destroyed(destroyed) {}
    ~ProbeEditor() override { *destroyed = true; }
    // Hands out the address of the member, not a copy, so the rectangle is valid only while this
    // editor lives.
    bool getRect(ERect** r) override
    {
        *r = &rect;
        return true;
    }
    bool open(void* p) override
    {
        // The probe keeps no open state itself; isOpen() depends on the base seeing this call.
        AEffEditor::open(p);
        return true;
    }
    void idle() override { ++idles; }
    // ERect is ordered top, left, bottom, right: 525 high and 558 wide.
    ERect rect{0, 0, 525, 558};
    int idles = 0;
    bool* destroyed;
};

}  // namespace

TEST(AudioEffectLayer, DescriptorCarriesTheEntryPointsAndDefaults)
{
    FakeHost host;
    ProbeEffect effect(FakeHost::callback);
    AEffect* e = effect.getAeffect();
    EXPECT_EQ(e->magic, fourCC("VstP"));
    EXPECT_EQ(e->object, &effect);
    EXPECT_EQ(e->numPrograms, 1);
    EXPECT_EQ(e->numParams, 3);
    EXPECT_EQ(e->version, 1);
    EXPECT_EQ(e->initialDelay, 0);
    EXPECT_EQ(e->flags, 0);
    // An assertion that stops the test, because the calls below go through these pointers.
    ASSERT_TRUE(e->dispatcher && e->process && e->processReplacing && e->processDoubleReplacing &&
                e->setParameter && e->getParameter);
    EXPECT_FLOAT_EQ(effect.getSampleRate(), 44100.0f);
    EXPECT_EQ(effect.getBlockSize(), 1024);

    // The flag setters raise and clear exactly their bit.
    effect.canProcessReplacing();
    effect.canMono();
    effect.hasVu(true);
    effect.hasVu(false);
    EXPECT_EQ(e->flags, effFlagsCanReplacing | effFlagsCanMono);

    // Requests reach the virtuals through the C dispatcher.
    e->dispatcher(e, effSetSampleRate, 0, 0, nullptr, 48000.0f);
    EXPECT_FLOAT_EQ(effect.getSampleRate(), 48000.0f);
    // The block size travels in the value argument, whereas the sample rate above uses the float
    // one.
    e->dispatcher(e, effSetBlockSize, 0, 256, nullptr, 0.0f);
    EXPECT_EQ(effect.getBlockSize(), 256);
    e->setParameter(e, 1, 0.25f);
    EXPECT_FLOAT_EQ(e->getParameter(e, 1), 0.25f);
}

TEST(AudioEffectLayer, NoExceptionReachesTheHostAndTheObjectStaysUsable)
{
    FakeHost host;
    ProbeEffect effect(FakeHost::callback);
    AEffect* e = effect.getAeffect();
    float out[4] = {};
    // Both channels share one buffer, which also serves as the input.
    float* outs[2] = {out, out};
    for (Throw kind : {Throw::verify, Throw::standard, Throw::other}) {
        effect.mode = kind;
        EXPECT_NO_THROW(e->setParameter(e, 0, 0.5f));
        // The getter throws as well, so this 0 is the wrapper's fallback and not a value read from
        // the probe.
        EXPECT_EQ(e->getParameter(e, 0), 0.0f);
        EXPECT_EQ(e->dispatcher(e, effGetVendorVersion, 0, 0, nullptr, 0.0f), 0);
        EXPECT_NO_THROW(e->dispatcher(e, effSetSampleRate, 0, 0, nullptr, 96000.0f));
        EXPECT_NO_THROW(e->processReplacing(e, outs, outs, 4));
    }
    effect.mode = Throw::none;
    EXPECT_EQ(e->dispatcher(e, effGetVendorVersion, 0, 0, nullptr, 0.0f), 7);
    e->processReplacing(e, outs, outs, 4);
    // The throwing blocks never got to their write loop, so out still held 0 and the 0.5 must come
    // from this last block.
    EXPECT_EQ(out[3], 0.5f);
}

TEST(AudioEffectLayer, EditorIsOwnedAndServesTheEditRequests)
{
    FakeHost host;
    bool first = false, second = false;
    {
        ProbeEffect effect(FakeHost::callback);
        AEffect* e = effect.getAeffect();
        // No editor: the edit requests answer 0 and touch nothing.
        ERect* rect = nullptr;
        EXPECT_EQ(e->dispatcher(e, effEditGetRect, 0, 0, &rect, 0.0f), 0);
        EXPECT_EQ(e->dispatcher(e, effEditOpen, 0, 0, nullptr, 0.0f), 0);
        e->dispatcher(e, effEditIdle, 0, 0, nullptr, 0.0f);

        // The effect takes ownership in setEditor, so this pointer must not be used once the
        // second editor is set.
        auto* editor = new ProbeEditor(&effect, &first);
        effect.setEditor(editor);
        EXPECT_TRUE(e->flags & effFlagsHasEditor);
        EXPECT_EQ(e->dispatcher(e, effEditGetRect, 0, 0, &rect, 0.0f), 1);
        ASSERT_NE(rect, nullptr);
        EXPECT_EQ(rect->right, 558);
        EXPECT_EQ(e->dispatcher(e, effEditGetRect, 0, 0, nullptr, 0.0f), 0);   // no place to write
        EXPECT_EQ(e->dispatcher(e, effEditOpen, 0, 0, &host, 0.0f), 1);
        EXPECT_TRUE(editor->isOpen());
        e->dispatcher(e, effEditIdle, 0, 0, nullptr, 0.0f);
        // One and not two: the earlier idle request came before there was an editor.
        EXPECT_EQ(editor->idles, 1);
        e->dispatcher(e, effEditClose, 0, 0, nullptr, 0.0f);
        EXPECT_FALSE(editor->isOpen());

        // Replacing the editor deletes the old one; the base deletes the last.
        effect.setEditor(new ProbeEditor(&effect, &second));
        EXPECT_TRUE(first);
        EXPECT_FALSE(second);
    }
    // The inner scope has ended the effect's life, and with it that of its last editor.
    EXPECT_TRUE(second);
}

TEST(AudioEffectLayer, EffCloseDeletesTheObject)
{
    FakeHost host;
    bool destroyed = false;
    // Must come from new, because effClose deletes it. After that request only the outside bool
    // may be read.
    auto* effect = new ProbeEffect(FakeHost::callback, &destroyed);
    AEffect* e = effect->getAeffect();
    EXPECT_EQ(e->dispatcher(e, effClose, 0, 0, nullptr, 0.0f), 1);
    EXPECT_TRUE(destroyed);
}

TEST(AudioEffectLayer, HostRequests)
{
    FakeHost host;
    ProbeEffect effect(FakeHost::callback);

    // One call has two results, checked in turn: the value is stored through the virtual
    // setParameter, and the host is told of it.
    effect.setParameterAutomated(2, 0.75f);
    EXPECT_FLOAT_EQ(effect.values[2], 0.75f);
    ASSERT_EQ(host.automated.size(), 1u);
    EXPECT_EQ(host.automated[0].index, 2);
    EXPECT_FLOAT_EQ(host.automated[0].value, 0.75f);

    EXPECT_TRUE(effect.beginEdit(1));
    EXPECT_TRUE(effect.endEdit(1));
    EXPECT_EQ(host.beginEdits, std::vector<VstInt32>{1});
    EXPECT_EQ(host.endEdits, std::vector<VstInt32>{1});
    effect.masterIdle();
    EXPECT_EQ(host.idles, 1);

    host.setTempo(99.0);
    VstTimeInfo* info = effect.getTimeInfo(kVstTempoValid);
    // Compares addresses: the effect passes on the host's own structure, not a copy.
    EXPECT_EQ(info, &host.time);
    EXPECT_EQ(host.lastTimeMask, kVstTempoValid);
    host.giveTime = false;
    EXPECT_EQ(effect.getTimeInfo(kVstTempoValid), nullptr);

    // audioMasterPinConnected answers 0 for a connected pin.
    host.inputPinAnswer = 0;
    host.outputPinAnswer = 1;
    EXPECT_TRUE(effect.isInputConnected(1));
    EXPECT_FALSE(effect.isOutputConnected(1));
    // A host that answers 0 for its version is reported as version 1.
    host.version = 0;
    EXPECT_EQ(effect.getMasterVersion(), 1);

    // Without a host callback: pins connected, no time information, nothing to report.
    ProbeEffect alone(nullptr);
    EXPECT_TRUE(alone.isInputConnected(1));
    EXPECT_TRUE(alone.isOutputConnected(1));
    EXPECT_EQ(alone.getTimeInfo(kVstTempoValid), nullptr);
    // The value is still stored although there is no host to tell.
    alone.setParameterAutomated(0, 1.0f);
    EXPECT_FLOAT_EQ(alone.values[0], 1.0f);
}

TEST(AudioEffectLayer, DoublePrecisionCallbackWritesSilence)
{
    FakeHost host;
    ProbeEffect effect(FakeHost::callback);
    AEffect* e = effect.getAeffect();
    // Starts at 1 so that the zeros checked below must have been written by the callback.
    double l[3] = {1, 1, 1}, r[3] = {1, 1, 1};
    double* outs[2] = {l, r};
    e->processDoubleReplacing(e, outs, outs, 3);
    for (int n = 0; n < 3; ++n)
        EXPECT_TRUE(l[n] == 0.0 && r[n] == 0.0);
    e->processDoubleReplacing(e, nullptr, nullptr, 3);   // null arrays: nothing
}
