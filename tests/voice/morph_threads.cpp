// Cross-thread use of Morph_DSPObject: the audio thread runs processBlock on a voice
// while a parameter thread changes the throat, the reverse and the segment length.
// Built with ThreadSanitizer by run.sh; any data race fails the run.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "tests/voice/test_signals.h"
#include "voice/morph_dsp_object.h"

namespace {

TEST(MorphThreads, ParameterChangesDuringProcessingKeepOutputFinite)
{
    Morph_DSPObject morph;
    morph.setPitchRatio(std::pow(2.0, 7.0 / 12.0));
    morph.setMutation(8.0f);
    morph.setDryPercent(50.0f);
    const test_signals::Signal voice = test_signals::glottalGlide(150.0, 260.0, 44100);

    std::atomic<bool> done{false};
    std::atomic<int> lastLength{-1};   // k of the last length set, 0.5 + 0.1 k
    std::thread parameters([&] {
        for (int i = 0; !done.load(std::memory_order_relaxed); ++i) {
            morph.setThroatLength(0.5f + 0.1f * float(i % 16));
            lastLength.store(i % 16, std::memory_order_relaxed);
            morph.setThroatWidth(0.5 + 0.1 * (i % 16));
            morph.setReverse(i % 3 != 0);
            morph.setDialect(float(i % 101));
            morph.setSegmentLength(300 + 97 * (i % 50));
        }
    });

    test_signals::Signal out(voice.size());
    const int block = 64;
    long bad = 0;
    for (int pass = 0; pass < 4; ++pass) {
        for (size_t at = 0; at + block <= voice.size(); at += block) {
            float* in[2] = {const_cast<float*>(voice.data() + at), nullptr};
            float* o[2] = {out.data() + at, nullptr};
            morph.processBlock(in, o, block);
            for (int i = 0; i < block; ++i)
                bad += std::isfinite(out[at + i]) && std::fabs(out[at + i]) <= 1.0f ? 0 : 1;
        }
    }
    done.store(true, std::memory_order_relaxed);
    parameters.join();
    EXPECT_EQ(bad, 0);
    // While the map is rebuilt without pause, frames may keep the previous tube (the busy
    // flag); once the changes stop, the next frames (one per 201 samples) must take the
    // map of the last length set, order 50.
    for (size_t at = 0; at + block <= 4020; at += block) {
        float* in[2] = {const_cast<float*>(voice.data() + at), nullptr};
        float* o[2] = {out.data() + at, nullptr};
        morph.processBlock(in, o, block);
    }
    const int k = lastLength.load();
    ASSERT_GE(k, 0);
    EXPECT_EQ(morph.getModifiedCount(), int(double(0.5f + 0.1f * float(k)) * 49 + 1.001)) << "length index " << k;
}

}  // namespace
