// Cross-thread use of Morph_DSPObject: the audio thread runs processBlock on a voice
// while a parameter thread changes the throat, the reverse and the segment length.
// Built with ThreadSanitizer by run.sh; any data race fails the run.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "dsp/biquad_filter.h"
#include "tests/voice/morph_probe.h"
#include "tests/voice/test_signals.h"
#include "voice/morph_dsp_object.h"

namespace {

// Source-coefficient updates back to back while the audio thread corrects with them.
// Set k (1..18) has 19 coefficients of k / 4096 each; on a constant input of 1 the
// corrected sample is 1 - 19 k / 4096, exactly. A set torn between two updates k and k'
// (m coefficients of one, 19 - m of the other, 0 < m < 19) sums to a value that is no
// multiple of 19 / 4096, because k - k' is not a multiple of 19: every corrected sample,
// read back from the analysis frames, must be one whole set.
TEST(MorphThreads, SourceCoefficientUpdatesArriveWhole)
{
    constexpr int count = Morph_DSPObject::maxSourceCoefficients;
    MorphProbe probe;
    std::atomic<bool> started{false}, done{false};
    std::thread control([&] {
        double set[count];
        for (int i = 0; !done.load(std::memory_order_relaxed); ++i) {
            const int k = i % 18 + 1;
            std::fill(set, set + count, k / 4096.0);
            if (i % 2 == 0)
                probe.setSourceAnalysisCoefficients(count, set);
            else
                probe.setSourceSynthesisCoefficients(count, set);
            started.store(true);
        }
    });
    while (!started.load())
        std::this_thread::yield();

    long checked = 0, torn = 0, bad = 0;
    for (int frame = 0; frame < 2000; ++frame) {
        for (int i = 0; i < Morph_DSPObject::frameInterval; ++i)
            bad += std::isfinite(probe.feed(1.0)) ? 0 : 1;
        // The probe never holds a period: the last frame, taken at the first of these
        // 201 samples, holds the 441 corrected samples (10 ms) before it; from the fifth
        // frame on they all lie past the first 19, where the input history is all ones.
        if (frame < 4)
            continue;
        const double* f = probe.getFrameBuffer();
        for (int j = 0; j < probe.getLastFrameLength(); ++j, ++checked) {
            const double units = (1.0 - f[j]) * 4096.0 / 19.0;
            torn += units == std::floor(units) && units >= 0.0 && units <= 18.0 ? 0 : 1;
        }
    }
    done.store(true);
    control.join();
    EXPECT_EQ(torn, 0);
    EXPECT_EQ(bad, 0);
    EXPECT_GT(checked, 0);
}

// Automation reaching the redesigning setters on the control thread and on the audio
// thread at once (hosts deliver it on either). After every block the audio thread
// checks that what it runs is whole: the tracker's analysis low-passes are one range's
// design, and the last modified tube is the section map of one order and one length
// set (as many synthesis coefficients as sections, its ends the analysed tube's ends).
TEST(MorphThreads, RedesignsFromBothThreadsStayWhole)
{
    constexpr double rate = 44100.0;
    constexpr int orders[] = {30, 40, 50, 55};
    constexpr float lengths[] = {0.5f, 0.75f, 1.0f, 1.5f, 2.0f};
    biQuad_Filter::Coefficients low[4], low15[4];
    for (int range = 0; range < 4; ++range) {
        biQuad_Filter a, b;
        a.setRate(rate);
        b.setRate(rate);
        a.setLowpass(Morph_DSPObject::rangeCutoff(range), 0.707);
        b.setLowpass(1.5 * Morph_DSPObject::rangeCutoff(range), 0.707);
        low[range] = a.coefficients();
        low15[range] = b.coefficients();
    }
    const auto same = [](const biQuad_Filter::Coefficients& x, const biQuad_Filter::Coefficients& y) {
        return x.b0 == y.b0 && x.b1 == y.b1 && x.b2 == y.b2 && x.a1 == y.a1 && x.a2 == y.a2;
    };
    const auto automate = [&](Morph_DSPObject& m, int i) {
        m.setVocalRange(i % 4);
        m.setThroatLength(lengths[i % 5]);
        m.setOrder(orders[(i / 5) % 4]);
    };

    Morph_DSPObject morph;
    const test_signals::Signal voice = test_signals::glottalGlide(150.0, 260.0, 44100);
    std::atomic<bool> started{false}, done{false};
    std::thread control([&] {
        for (int i = 0; !done.load(std::memory_order_relaxed); ++i) {
            automate(morph, i);
            started.store(true);
        }
    });
    while (!started.load())
        std::this_thread::yield();

    const int block = 64;
    test_signals::Signal out(block);
    long bad = 0, torn = 0, tubes = 0;
    int b = 0;
    for (int pass = 0; pass < 3; ++pass) {
        for (size_t at = 0; at + block <= voice.size(); at += block, ++b) {
            float* in[2] = {const_cast<float*>(voice.data() + at), nullptr};
            float* o[2] = {out.data(), nullptr};
            morph.processBlock(in, o, block);
            if (b % 3 == 0)
                automate(morph, b / 3 + 7);
            for (int i = 0; i < block; ++i)
                bad += std::isfinite(out[i]) && std::fabs(out[i]) <= 1.0f ? 0 : 1;

            bool wholeRange = false;
            for (int range = 0; range < 4; ++range)
                wholeRange = wholeRange || (same(morph.analysisFilter(0).coefficients(), low[range]) &&
                                            same(morph.analysisFilter(1).coefficients(), low15[range]));
            torn += wholeRange ? 0 : 1;

            const int slot = morph.getCurrentSlot();
            const int p = morph.getAnalysisOrder(slot);
            if (morph.getLastFrameStatus() != 0 || p == 0)
                continue;
            ++tubes;
            const int c = morph.getModifiedCount();
            bool mapped = false;
            for (float length : lengths)
                mapped = mapped || c == Morph_DSPObject::sectionCountFor(p, length);
            const double* A = morph.getAreas();
            const double* M = morph.getModifiedAreas();
            // Width 1: the last section sits exactly on the analysed far end.
            const bool whole = mapped && morph.getSynthesisOrder(slot) == c && M[c - 1] == A[p - 1] &&
                               (c == 1 || M[0] == A[0]);
            torn += whole ? 0 : 1;
        }
    }
    done.store(true);
    control.join();
    EXPECT_EQ(bad, 0);
    EXPECT_EQ(torn, 0);
    EXPECT_GT(tubes, 0);   // the checks above saw successful frames
}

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
            lastLength.store(i % 16);
            morph.setThroatWidth(0.5 + 0.1 * (i % 16));
            morph.setReverse(i % 3 != 0);
            morph.setDialect(float(i % 101));
            morph.setSegmentLength(300 + 97 * (i % 50));
        }
    });
    // The audio starts once the parameter thread runs, so that the audio races it
    // however late that thread is scheduled.
    while (lastLength.load() < 0)
        std::this_thread::yield();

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
    // Once the changes stop, the next frame (one per 201 samples) must take the map of
    // the last length set, order 50.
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
