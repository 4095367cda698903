// Tempo synchronisation: the note-length table, the host tempo read per block and the
// receiving-clock lamp.

#include <cmath>

#include "core/tempo_sync.h"
#include "tests/shell/effect_fixture.h"

namespace {
constexpr int32_t clockTag = fourCC("clk1");
}

TEST(TempoSyncLength, NoteLengthsOfOneBeat)
{
    // 120 bpm at 44100 Hz: one beat is 22050 samples. Lengths beyond the 96000-sample
    // reverse ring are limited to it.
    const struct {
        double rate;
        int factor;
        float tempo;
        int32_t note;
        int32_t length;
    } cases[] = {
        {44100, 1, 120, 4, 22050},    // "1/4"
        {44100, 1, 120, 0, 88200},    // "4/4"
        {44100, 1, 120, 11, 3675},    // "1/16T"
        {44100, 1, 120, 5, 14700},    // "1/4T": 22050 * 2/3
        {44100, 1, 120, 8, 7350},     // "1/8T": 22050 / 3
        {44100, 1, 120, 3, 33075},    // "1/4."
        {44100, 1, 120, 14, 1837},    // "1/32T": trunc(1837.5)
        {96000, 2, 120, 4, 24000},    // processing rate 48000 Hz
        // 80 bpm: beats per second rounded to single precision is 1.33333337, so one
        // beat at 48000 Hz is trunc(35999.999) = 35999 samples, not 36000.
        {48000, 1, 80, 4, 35999},
        {192000, 4, 120, 4, 24000},
        {44100, 1, 120, 99, 22050},   // an unknown index uses the beat
        {44100, 1, 100, 0, 96000},    // 105840 samples: limited
        {44100, 1, 1e-30f, 0, 96000}, // absurdly slow
        {44100, 1, 1e30f, 4, 1},      // absurdly fast: at least one sample
    };
    for (const auto& c : cases)
        EXPECT_EQ(syncSegmentLength(c.rate, c.factor, c.tempo, c.note), c.length)
            << c.rate << " Hz, " << c.tempo << " bpm, note " << c.note;
}

TEST(TempoSyncLength, HostTempoValues)
{
    EXPECT_EQ(sanitiseTempo(120.0), 120.0f);
    EXPECT_EQ(sanitiseTempo(120.00000001), 120.0f);   // single precision
    for (double bad : {0.0, -120.0, std::nan(""), HUGE_VAL, -HUGE_VAL, 1e300})
        EXPECT_EQ(sanitiseTempo(bad), 0.0f) << bad;
}

using TempoSync = EffectFixture;

TEST_F(TempoSync, HostTempoDrivesTheSegmentLengthAndTheLamp)
{
    effect->setParameter(kNoteLength, 4.0f / 14.0f);   // "1/4"
    effect->setParameter(kTempoSync, 1.0f);
    // No tempo yet: the lamp is hidden and Dialect sets the length.
    EXPECT_EQ(effect->recorder.hidden, std::vector<int32_t>{clockTag});
    EXPECT_TRUE(effect->recorder.shown.empty());
    const int dialectLength = dsp().getSegmentLength();

    host.setTempo(120.0);
    runBlock(32);
    EXPECT_EQ(host.lastTimeMask, kVstTempoValid);
    EXPECT_FLOAT_EQ(effect->getHostTempo(), 120.0f);
    EXPECT_EQ(dsp().getSegmentLength(), 22050);
    EXPECT_EQ(effect->recorder.shown, std::vector<int32_t>{clockTag});

    // An unchanged tempo recomputes nothing.
    runBlock(32);
    EXPECT_EQ(effect->recorder.shown.size(), 1u);

    // Time information without the tempo flag keeps the last tempo and length.
    host.setTempo(60.0, false);
    runBlock(32);
    EXPECT_FLOAT_EQ(effect->getHostTempo(), 120.0f);
    EXPECT_EQ(dsp().getSegmentLength(), 22050);
    EXPECT_EQ(effect->recorder.shown.size(), 1u);

    // Empty and malformed blocks still ask for the tempo: 90 bpm is 29400 samples a
    // beat at 44100 Hz.
    host.setTempo(90.0);
    effect->processReplacing(nullptr, nullptr, 0);
    EXPECT_FLOAT_EQ(effect->getHostTempo(), 90.0f);
    EXPECT_EQ(dsp().getSegmentLength(), 29400);
    host.setTempo(120.0);
    runBlock(0);
    EXPECT_EQ(dsp().getSegmentLength(), 22050);

    // A tempo the host cannot mean counts as none: Dialect again, lamp hidden.
    for (double bad : {std::nan(""), -90.0, HUGE_VAL}) {
        host.setTempo(120.0);
        runBlock(32);
        effect->recorder.clear();
        host.setTempo(bad);
        runBlock(32);
        EXPECT_EQ(effect->getHostTempo(), 0.0f) << bad;
        EXPECT_EQ(dsp().getSegmentLength(), dialectLength) << bad;
        EXPECT_EQ(effect->recorder.hidden, std::vector<int32_t>{clockTag}) << bad;
    }

    // A host without time information: tempo 0 from the first block on.
    host.setTempo(120.0);
    runBlock(32);
    host.giveTime = false;
    runBlock(32);
    EXPECT_EQ(effect->getHostTempo(), 0.0f);
    EXPECT_EQ(dsp().getSegmentLength(), dialectLength);
}

TEST_F(TempoSync, TempoWithoutSyncLeavesDialectInCharge)
{
    effect->setParameter(kDialect, 0.5f);
    const int dialectLength = dsp().getSegmentLength();
    host.setTempo(120.0);
    runBlock(32);
    EXPECT_EQ(dsp().getSegmentLength(), dialectLength);
    EXPECT_TRUE(effect->recorder.shown.empty());
    EXPECT_TRUE(effect->recorder.hidden.empty());   // the lamp is only touched while Tempo Sync is on

    // Switching sync on with a tempo known takes the synchronised length at once;
    // a Note Length change follows.
    effect->setParameter(kTempoSync, 1.0f);
    EXPECT_EQ(dsp().getSegmentLength(), 2 * 22050);   // default "2/4"
    effect->setParameter(kNoteLength, 0.0f);          // "4/4": 88200
    EXPECT_EQ(dsp().getSegmentLength(), 88200);
}

TEST_F(TempoSync, RateChangeRescalesTheSynchronisedLength)
{
    effect->setParameter(kNoteLength, 4.0f / 14.0f);
    effect->setParameter(kTempoSync, 1.0f);
    host.setTempo(120.0);
    runBlock(32);
    EXPECT_EQ(dsp().getSegmentLength(), 22050);
    effect->setSampleRate(96000.0f);
    effect->setBlockSize(512);
    EXPECT_EQ(dsp().getSegmentLength(), 24000);
}
