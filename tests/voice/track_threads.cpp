// Track_DSPObject under concurrent use: one thread plays the host's audio thread while
// another plays the user-interface and automation threads. Built with ThreadSanitizer
// by run.sh, which then reports any unsynchronised crossing.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "dsp/biquad_filter.h"
#include "tests/voice/test_signals.h"
#include "voice/track_dsp_object.h"

using namespace test_signals;

namespace {

struct RangeDesign {
    biQuad_Filter::Coefficients low, low15;
};

bool same(const biQuad_Filter::Coefficients& a, const biQuad_Filter::Coefficients& b)
{
    return a.b0 == b.b0 && a.b1 == b.b1 && a.b2 == b.b2 && a.a1 == b.a1 && a.a2 == b.a2;
}

RangeDesign designFor(double rate, int range)
{
    biQuad_Filter low, low15;
    low.setRate(rate);
    low15.setRate(rate);
    low.setLowpass(Track_DSPObject::rangeCutoff(range), 0.707);
    low15.setLowpass(1.5 * Track_DSPObject::rangeCutoff(range), 0.707);
    return {low.coefficients(), low15.coefficients()};
}

// A tracker whose next design, once armed, holds the design claim until released: the
// designing thread stops inside its design, as a preempted control thread would.
class PausingTrack : public Track_DSPObject {
public:
    std::atomic<bool> armed{false};
    std::atomic<bool> inside{false};
    std::atomic<bool> released{false};
    std::atomic<bool> gaveUp{false};

protected:
    void designClaimed() override
    {
        if (!armed.exchange(false))
            return;
        inside.store(true);
        // Only a hang guard: the releasing thread needs microseconds unless it is stuck
        // waiting for this design.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!released.load()) {
            if (std::chrono::steady_clock::now() > limit) {
                gaveUp.store(true);
                return;
            }
            std::this_thread::yield();
        }
    }
};

}  // namespace

// Automation on the audio thread while the control thread is inside a design: the
// audio thread's setVocalRange returns without the control thread's design finishing
// (a lock would hold it until the control thread let go, and the control thread here
// lets go only once that call has returned), and the range it asked for is not lost:
// the claim's holder designs it before letting go.
TEST(TrackThreads, AudioThreadSetterNeverWaitsForADesignInProgress)
{
    constexpr double rate = 44100.0;
    PausingTrack t;
    t.armed.store(true);
    std::thread control([&] { t.setVocalRange(0); });
    while (!t.inside.load())
        std::this_thread::yield();

    // This thread plays the audio thread from here on.
    t.setVocalRange(3);
    t.released.store(true);
    control.join();
    EXPECT_FALSE(t.gaveUp.load()) << "the audio thread's setter waited for the design";

    std::vector<float> in(64, 0.1f), out(64);
    float* ins[2] = {in.data(), nullptr};
    float* outs[2] = {out.data(), nullptr};
    t.processBlock(ins, outs, 64);
    const RangeDesign want = designFor(rate, 3);
    EXPECT_TRUE(same(t.analysisFilter(0).coefficients(), want.low));
    EXPECT_TRUE(same(t.analysisFilter(1).coefficients(), want.low15));
}

// The hammering alternates between storms, stormBlocks audio blocks of every setter
// (the vocal range among them), and quiet stretches: the range stays fixed while the
// other setters and readers go on, until the audio thread reports that the tracker has
// locked in this stretch (see RaceStretch) or quietLimit blocks have passed. Measured
// in audio blocks, not time, so that what a run covers does not depend on how the two
// threads happen to be scheduled: a range change every few dozen samples keeps the
// tracker from locking, however fast the audio runs.
constexpr long stormBlocks = 50;
// A steady vowel with a fixed range locks within about 2000 samples (8 blocks) from
// whatever state a storm left; 400 blocks (about 2.4 s of audio) is only a bound.
constexpr long quietLimit = 400;
constexpr long minimumStretches = 3;

// Shared with onBlock: the number (1, 2, ...) of the current quiet stretch, 0 during a
// storm, and the last stretch in which the audio thread saw a lock.
struct RaceStretch {
    std::atomic<long> quiet{0};
    std::atomic<long> lockedIn{0};

    // Audio thread, after a block.
    void report(bool locked)
    {
        const long stretch = quiet.load();
        if (stretch != 0 && locked)
            lockedIn.store(stretch);
    }
};

struct RaceCoverage {
    long stretches = 0;
    long lockedStretches = 0;
};

// Runs `voice` in a loop on an audio thread (blocks of changing size, stereo output)
// while this thread hammers every setter and reader for at least `minimumBlocks`
// audio blocks and minimumStretches quiet stretches. `onBlock(out, n, stretch)` runs on
// the audio thread after each block; `onSnapshot` gets every scope snapshot on this
// thread.
template <typename OnBlock, typename OnSnapshot>
RaceCoverage race(Track_DSPObject& t, const Signal& voice, long minimumBlocks, OnBlock onBlock,
                  OnSnapshot onSnapshot)
{
    std::atomic<bool> stop{false};
    std::atomic<long> blocks{0};
    RaceStretch stretch;
    std::thread audio([&] {
        std::vector<float> out0(600), out1(600);
        std::size_t at = 0;
        int block = 1;
        while (!stop.load()) {
            block = block % 509 + 31;
            if (at + static_cast<std::size_t>(block) > voice.size())
                at = 0;
            float* ins[2] = {const_cast<float*>(voice.data() + at), nullptr};
            float* outs[2] = {out0.data(), out1.data()};
            t.processBlock(ins, outs, block);
            at += static_cast<std::size_t>(block);
            onBlock(out0.data(), block, stretch);
            blocks.fetch_add(1);
        }
    });
    std::vector<float> inputTrace(1000), outputTrace(1000);
    int i = 0;
    const auto hammer = [&](bool changeRange) {
        if (changeRange)
            t.setVocalRange(i % 5);   // 4 is clamped to 3
        t.setPitchRatio(std::pow(2.0, (i % 49 - 24) / 12.0));
        t.setGain(0.5 + (i % 3) * 0.5);
        t.setBypass(i % 7 == 0);
        t.setMutation(static_cast<float>(i % 25));
        t.setDryPercent(static_cast<float>(i % 101));
        const double peak = t.takePeak();
        EXPECT_TRUE(peak >= 0.0 && peak <= Track_DSPObject::clipLevel) << peak;
        (void)t.getDryLatency();
        t.strobeSnapshot(inputTrace.data(), outputTrace.data(), 1000);
        onSnapshot(inputTrace, outputTrace);
        ++i;
    };
    RaceCoverage coverage;
    while (blocks.load() < minimumBlocks || coverage.stretches < minimumStretches) {
        for (const long end = blocks.load() + stormBlocks; blocks.load() < end;)
            hammer(true);
        const long number = ++coverage.stretches;
        t.setVocalRange(static_cast<int>(number % 4));
        stretch.quiet.store(number);
        for (const long end = blocks.load() + quietLimit;
             stretch.lockedIn.load() != number && blocks.load() < end;)
            hammer(false);
        stretch.quiet.store(0);
        coverage.lockedStretches += stretch.lockedIn.load() == number ? 1 : 0;
    }
    stop.store(true);
    audio.join();
    return coverage;
}

// With a locked, shifted and modulated voice, settings changing all the time, the
// output stays finite and within the clip, and after every block the running
// analysis cascade holds one whole design (both low-passes of the same range). Every
// quiet stretch locks the tracker, so each following storm starts on a locked tracker.
TEST(TrackThreads, SettersRaceTheAudioThread)
{
    constexpr double rate = 44100.0;
    RangeDesign designs[4];
    for (int range = 0; range < 4; ++range)
        designs[range] = designFor(rate, range);
    Track_DSPObject t;
    t.setStereoOutput(true);
    const Signal voice = glottalVowel(220, 1 << 16);
    bool finite = true, wholeDesigns = true;
    const RaceCoverage coverage = race(
        t, voice, 3000,
        [&](const float* out, int n, RaceStretch& stretch) {
            for (int i = 0; i < n; ++i)
                finite = finite && std::isfinite(out[i]) &&
                         std::fabs(out[i]) <= static_cast<float>(Track_DSPObject::clipLevel);
            const auto low = t.analysisFilter(0).coefficients();
            const auto low15 = t.analysisFilter(1).coefficients();
            bool whole = false;
            for (const RangeDesign& d : designs)
                whole = whole || (same(low, d.low) && same(low15, d.low15));
            wholeDesigns = wholeDesigns && whole;
            stretch.report(!t.isAcquiring());
        },
        [](const std::vector<float>& in, const std::vector<float>& out) {
            for (std::size_t k = 0; k < in.size(); ++k)
                ASSERT_TRUE(std::isfinite(in[k]) && std::isfinite(out[k]));
        });
    EXPECT_TRUE(finite);
    EXPECT_TRUE(wholeDesigns);
    EXPECT_GE(coverage.stretches, minimumStretches);
    EXPECT_EQ(coverage.lockedStretches, coverage.stretches);   // the race covered the locked tracker too
}

// A staircase input has a different value at every position of its 65536-sample
// loop, rising by 2^-16 per sample, and never locks (so the scope marks follow the
// writer). Every snapshot must be one contiguous stretch of it going back in time: a
// trace torn between two publishes (at least 256 samples apart) would show a step of
// 256 * 2^-16 or more. The loop's restart may appear once.
TEST(TrackThreads, ScopeSnapshotsAreWhole)
{
    constexpr int loop = 1 << 16;
    constexpr double step = 1.0 / loop;
    Signal voice(loop);
    for (int i = 0; i < loop; ++i)
        voice[i] = static_cast<float>(-0.5 + i * step);
    Track_DSPObject t;
    long traces = 0, whole = 0;
    race(
        t, voice, 3000, [](const float*, int, RaceStretch&) {},
        [&](const std::vector<float>& in, const std::vector<float>&) {
            if (in.back() == 0.0f)
                return;   // reaches back before the first sample (or nothing published)
            ++traces;
            int jumps = 0;
            for (std::size_t k = 0; k + 1 < in.size(); ++k)
                if (std::fabs((in[k] - in[k + 1]) - step) > 0.25 * step)
                    ++jumps;
            whole += jumps <= 1 ? 1 : 0;
        });
    EXPECT_EQ(whole, traces);
    EXPECT_GT(traces, 0);
}
