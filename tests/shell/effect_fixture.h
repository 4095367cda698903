/*
 * Gives the app_effect tests a ready effect whose editor notifications are recorded instead of
 * drawn. EditorLinkedEffect points editorLink at its own recorder, and EffectFixture builds,
 * configures and resumes such an effect before each test. Tests then change parameters or run
 * blocks and read the recorder, the sample buffers or the DSP object.
 */
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "shell/app_effect.h"
#include "shell/effect_editor.h"
#include "tests/shell/fake_host.h"
#include "voice/morph_dsp_object.h"

// Records what the effect tells its editor.
struct RecordingEditor : EffectEditor {
    struct Call {
        VstInt32 index;
        float value;
    };
    std::vector<Call> parameters;
    std::vector<bool> layouts;
    std::vector<int32_t> shown, hidden;

    void setParameter(VstInt32 index, float value) override { parameters.push_back({index, value}); }
    void setTempoSyncLayout(bool on) override { layouts.push_back(on); }
    void showView(int32_t tag) override { shown.push_back(tag); }
    void hideView(int32_t tag) override { hidden.push_back(tag); }
    void clear()
    {
        parameters.clear();
        layouts.clear();
        shown.clear();
        hidden.clear();
    }
};

// The effect with a recording editor attached where the real editor would be.
class EditorLinkedEffect : public app_effect {
public:
    // The link is set after the base constructor has finished, so notifications from app_effect's
    // own construction are not recorded.
    explicit EditorLinkedEffect(audioMasterCallback cb) : app_effect(cb) { editorLink = &recorder; }
    RecordingEditor recorder;
};

// A running effect: host callback, effect at a given rate and block size, resumed.
class EffectFixture : public ::testing::Test {
protected:
    void start(float rate = 44100.0f, VstInt32 block = 512)
    {
        effect.reset(new EditorLinkedEffect(FakeHost::callback));
        effect->setSampleRate(rate);
        effect->setBlockSize(block);
        effect->resume();
        // Drops what the set-up itself reported, so a test sees only the calls it causes.
        effect->recorder.clear();
    }
    void SetUp() override { start(); }

    // One block of a 220 Hz tone (stereo), returns the output of channel 0.
    std::vector<float> runBlock(int frames, float amplitude = 0.3f)
    {
        in0.assign(static_cast<size_t>(frames), 0.0f);
        in1.assign(static_cast<size_t>(frames), 0.0f);
        // 7 lies far outside the default input's range of 0.3, so samples left unwritten stand
        // out.
        out0.assign(static_cast<size_t>(frames), 7.0f);
        out1.assign(static_cast<size_t>(frames), 7.0f);
        for (int n = 0; n < frames; ++n) {
            // 0.0313 is about 2 pi * 220 / 44100, so the tone is 220 Hz only at 44100 Hz. Adding
            // phase continues the sine across blocks without a jump.
            in0[static_cast<size_t>(n)] = amplitude * static_cast<float>(std::sin(0.0313 * (phase + n)));
            in1[static_cast<size_t>(n)] = in0[static_cast<size_t>(n)];
        }
        phase += frames;
        float* ins[2] = {in0.data(), in1.data()};
        float* outs[2] = {out0.data(), out1.data()};
        effect->processReplacing(ins, outs, frames);
        return out0;
    }

    std::string display(VstInt32 index)
    {
        // Zeroed, so an effect that writes nothing yields an empty string.
        char text[80] = {};
        effect->getParameterDisplay(index, text);
        return text;
    }

    Morph_DSPObject& dsp() { return *effect->morphProcessor(); }

    // Declared before effect and therefore destroyed after it.
    FakeHost host;
    std::unique_ptr<EditorLinkedEffect> effect;
    std::vector<float> in0, in1, out0, out1;
    long phase = 0;
};
