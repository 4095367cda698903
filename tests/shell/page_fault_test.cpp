// Page faults on the audio thread: once the host has resumed the effect and its first
// block has run, processing takes no page fault, whatever the voice does (locks, loses
// its period, falls silent), with Alienize on and Shift Pitch automated. Faults are
// counted with getrusage(RUSAGE_THREAD) around each processReplacing call. Its own
// program, so that the effect's large buffers come fresh from the system (as in a host
// opening a session) rather than from memory an earlier test already used.

#include <gtest/gtest.h>

#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "shell/app_effect.h"
#include "tests/shell/fake_host.h"
#include "tests/voice/test_signals.h"

namespace {

long threadFaults()
{
    rusage r{};
    getrusage(RUSAGE_THREAD, &r);
    return r.ru_minflt + r.ru_majflt;
}

// Sung phrases with glides and pauses, 6 s at 44.1 kHz: long enough for every ring,
// the segment reverse's included, to wrap round.
test_signals::Signal phrases()
{
    using namespace test_signals;
    Signal s;
    for (int k = 0; k < 6; ++k) {
        s = concat(s, glottalGlide(150.0 + 40.0 * k, 260.0 - 20.0 * k, 30000));
        s = concat(s, silence(k % 2 ? 14100 : 4000));
    }
    while (s.size() < 6u * 44100u)
        s = concat(s, s);
    s.resize(6u * 44100u);
    return s;
}

}  // namespace

TEST(PageFaults, NoneWhileProcessingAfterTheFirstBlock)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's shadow memory faults on its own";
#endif
    // Large blocks always as their own fresh mappings, however the allocator adapts.
    mallopt(M_MMAP_THRESHOLD, 64 * 1024);
    FakeHost host;
    FakeHost::current = &host;
    std::unique_ptr<app_effect> effect(new app_effect(FakeHost::callback));
    constexpr int block = 32;
    effect->setSampleRate(44100.0f);
    effect->setBlockSize(block);
    effect->setParameter(0, (24.0f + 4.0f) / 48.0f);   // Shift Pitch +4
    effect->setParameter(kAlienize, 1.0f);
    effect->resume();

    const test_signals::Signal voice = phrases();
    std::vector<float> left(block), right(block);
    long afterFirst = 0;
    int blocksWithFaults = 0;
    for (std::size_t at = 0, k = 0; at + block <= voice.size(); at += block, ++k) {
        if (k > 0 && k % 50 == 0)   // automation on the audio thread, between blocks
            effect->setParameter(0, static_cast<float>((k / 50) % 7) / 6.0f);
        float* in[2] = {const_cast<float*>(voice.data() + at), const_cast<float*>(voice.data() + at)};
        float* out[2] = {left.data(), right.data()};
        const long before = threadFaults();
        effect->processReplacing(in, out, block);
        const long faults = threadFaults() - before;
        if (k > 0) {
            afterFirst += faults;
            blocksWithFaults += faults > 0;
        }
    }
    EXPECT_EQ(afterFirst, 0) << "in " << blocksWithFaults << " blocks";
    FakeHost::current = nullptr;
}
