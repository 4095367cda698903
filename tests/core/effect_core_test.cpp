// The format-neutral effect: parameter changes at sample offsets, the state chunk, the
// tail, the delay's change flag, the rates it refuses and what its editor link hands to
// a host.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/effect_core.h"
#include "tests/common/test_audio.h"
#include "voice/morph_dsp_object.h"

namespace {

using test_audio::firstDifference;

constexpr double kRate = 44100.0;
constexpr int32_t kBlock = 512;

// A voice-like signal: a 180 Hz source of decaying harmonics with a little noise, so the
// tracker locks and every stage of the voice does something.
std::vector<float> voice(size_t frames, double rate = kRate)
{
    std::vector<float> x(frames);
    uint32_t noise = 12345;
    for (size_t n = 0; n < frames; ++n) {
        const double phase = 2.0 * M_PI * 180.0 * static_cast<double>(n) / rate;
        double s = 0.0;
        for (int h = 1; h <= 12; ++h)
            s += std::sin(h * phase) / h;
        noise = noise * 1664525u + 1013904223u;
        x[n] = static_cast<float>(0.25 * s + 0.002 * (static_cast<double>(noise >> 8) / 8388608.0 - 1.0));
    }
    return x;
}

std::unique_ptr<EffectCore> preparedCore(double rate = kRate, int32_t block = kBlock)
{
    auto core = std::make_unique<EffectCore>();
    EXPECT_TRUE(core->prepare(rate, block));
    return core;
}

// Runs frames of mono input from input[from] through core, into output[from].
void run(EffectCore& core, const std::vector<float>& input, std::vector<float>& output, size_t from, int32_t frames,
         const std::vector<ParameterChange>& changes = {})
{
    const float* in[2] = {input.data() + from, nullptr};
    float* out[2] = {output.data() + from, nullptr};
    ProcessTransport transport;
    transport.changes = changes.data();
    transport.changeCount = static_cast<int32_t>(changes.size());
    core.process(in, out, ChannelCounts{1, 1}, frames, transport);
}

// ---------------------------------------------------------------- sample offsets

// A block with changes at offsets equals the same block cut at those offsets with the
// values set between the pieces; before the first offset it equals the block without
// changes, and the change shows from its offset on.
TEST(SampleOffsetChanges, TakeEffectFromTheirSampleAsASplitBlockDoes)
{
    struct Case {
        const char* name;
        std::vector<ParameterChange> changes;
        std::vector<int32_t> cuts;   // where the split run cuts the block (ascending)
    };
    const Case cases[] = {
        {"volume at 200", {{200, kVolume, 6.0}}, {200}},
        {"shift at 1", {{1, kShiftPitch, 12.0}}, {1}},
        {"bypass at 511", {{511, kBypass, 1.0}}, {511}},
        {"two changes, one offset", {{300, kVolume, -6.0}, {300, kMutation, 8.0}}, {300}},
        {"three offsets", {{64, kVolume, 3.0}, {250, kVolume, -9.0}, {400, kMutantMix, 40.0}}, {64, 250, 400}},
        // Offsets out of the block are clamped into it.
        {"past the end", {{5000, kVolume, 6.0}}, {511}},
    };
    const std::vector<float> input = voice(kBlock * 12);
    const size_t last = kBlock * 11;   // the changes come in the twelfth block
    for (const Case& c : cases) {
        auto sampleAccurate = preparedCore(), split = preparedCore(), unchanged = preparedCore();
        std::vector<float> a(input.size()), b(input.size()), u(input.size());
        for (size_t done = 0; done < last; done += kBlock) {
            run(*sampleAccurate, input, a, done, kBlock);
            run(*split, input, b, done, kBlock);
            run(*unchanged, input, u, done, kBlock);
        }
        run(*sampleAccurate, input, a, last, kBlock, c.changes);
        run(*unchanged, input, u, last, kBlock);
        int32_t at = 0;
        size_t next = 0;
        for (int32_t cut : c.cuts) {
            run(*split, input, b, last + static_cast<size_t>(at), cut - at);
            for (; next < c.changes.size() && std::min(c.changes[next].offset, kBlock - 1) == cut; ++next)
                split->setParameter(c.changes[next].index, c.changes[next].value);
            at = cut;
        }
        run(*split, input, b, last + static_cast<size_t>(at), kBlock - at);

        EXPECT_EQ(firstDifference(a, b), SIZE_MAX) << c.name;
        const size_t changedFrom = firstDifference(a, u);
        EXPECT_EQ(changedFrom, last + static_cast<size_t>(c.cuts.front())) << c.name;
        for (const ParameterChange& change : c.changes)
            EXPECT_EQ(sampleAccurate->parameter(change.index), split->parameter(change.index)) << c.name;
    }
}

// An empty block still takes its changes, and null channel pointers read as silence or
// are skipped.
TEST(SampleOffsetChanges, EmptyBlocksAndMissingChannels)
{
    auto core = preparedCore();
    const ParameterChange change{0, kShiftPitch, -5.0};
    ProcessTransport transport;
    transport.changes = &change;
    transport.changeCount = 1;
    core->process(nullptr, nullptr, ChannelCounts{}, 0, transport);
    EXPECT_EQ(core->parameter(kShiftPitch), -5.0);

    // No input channel is the same as silence; a missing output is skipped and the
    // other is written as with both.
    auto silent = preparedCore(), reference = preparedCore();
    std::vector<float> zeros(kBlock, 0.0f), fromSilence(kBlock), second(kBlock), fromNull(kBlock, 7.0f);
    const float* nullIn[2] = {nullptr, nullptr};
    const float* zeroIn[2] = {zeros.data(), zeros.data()};
    float* oneOut[2] = {fromNull.data(), nullptr};
    float* bothOut[2] = {fromSilence.data(), second.data()};
    for (int block = 0; block < 4; ++block) {
        reference->process(zeroIn, bothOut, ChannelCounts{2, 2}, kBlock, ProcessTransport{});
        silent->process(nullIn, oneOut, ChannelCounts{2, 2}, kBlock, ProcessTransport{});
        EXPECT_EQ(firstDifference(fromNull, fromSilence), SIZE_MAX) << "block " << block;
    }
}

// ---------------------------------------------------------------- state chunk

void putU32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void putField(std::vector<uint8_t>& out, const char* tag, const std::vector<uint8_t>& value)
{
    out.insert(out.end(), tag, tag + 4);
    putU32(out, static_cast<uint32_t>(value.size()));
    out.insert(out.end(), value.begin(), value.end());
}

std::vector<uint8_t> parameterValue(uint32_t index, double v)
{
    std::vector<uint8_t> out;
    putU32(out, index);
    uint64_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    putU32(out, static_cast<uint32_t>(bits));
    putU32(out, static_cast<uint32_t>(bits >> 32));
    return out;
}

// magic, version, field byte count, fields.
std::vector<uint8_t> chunk(uint32_t version, const std::vector<uint8_t>& fields)
{
    std::vector<uint8_t> out = {'T', 'M', 's', 't'};
    putU32(out, version);
    putU32(out, static_cast<uint32_t>(fields.size()));
    out.insert(out.end(), fields.begin(), fields.end());
    return out;
}

// Settings away from every default, continuous ones off their steps.
void setAway(EffectCore& core)
{
    const double values[kNumParameters] = {7, 3, 0.731, 1.618, -4.4, 1, 13, 37, 55, 1, 1, 9};
    for (int32_t i = 0; i < kNumParameters; ++i)
        core.setParameter(i, values[i]);
    core.setEditorScale(1.5f);
}

std::vector<double> parameters(const EffectCore& core)
{
    std::vector<double> v;
    for (int32_t i = 0; i < kNumParameters; ++i)
        v.push_back(core.parameter(i));
    return v;
}

TEST(StateChunk, RoundTripsEveryValueExactly)
{
    EffectCore saved;
    setAway(saved);
    const std::vector<uint8_t> state = saved.saveState();
    ASSERT_GE(state.size(), 12u);
    EXPECT_EQ(std::string(state.begin(), state.begin() + 4), "TMst");
    EXPECT_EQ(state[4], EffectCore::stateVersion);

    auto loaded = preparedCore();
    ASSERT_TRUE(loaded->loadState(state.data(), state.size()));
    EXPECT_EQ(parameters(*loaded), parameters(saved));
    EXPECT_EQ(loaded->editorScale(), 1.5f);
    EXPECT_EQ(loaded->saveState(), state);
    // The voice got the loaded settings, not just the table.
    EXPECT_TRUE(loaded->voice().isBypass());
    EXPECT_TRUE(loaded->voice().isReverseEnabled());
}

// Nothing changes on a chunk that cannot be read: every truncation, a foreign magic, a
// field running past the end, a known field of the wrong size, a value that is no number.
TEST(StateChunk, UnreadableChunksAreRefusedWithNothingChanged)
{
    EffectCore source;
    setAway(source);
    const std::vector<uint8_t> good = source.saveState();

    std::vector<std::pair<std::string, std::vector<uint8_t>>> bad;
    for (size_t n = 0; n < good.size(); ++n)
        bad.push_back({"truncated to " + std::to_string(n), std::vector<uint8_t>(good.begin(), good.begin() + n)});
    std::vector<uint8_t> foreign = good;
    foreign[0] = 'X';
    bad.push_back({"foreign magic", foreign});
    std::vector<uint8_t> overrun;
    putField(overrun, "parm", parameterValue(0, 3.0));
    std::vector<uint8_t> overrunChunk = chunk(1, overrun);
    overrunChunk[12 + 4] = 200;   // the field's length, past the end
    bad.push_back({"field past the end", overrunChunk});
    std::vector<uint8_t> shortField;
    putField(shortField, "parm", {0, 0, 0, 0, 0, 0, 0, 0});
    bad.push_back({"parameter field of 8 bytes", chunk(1, shortField)});
    std::vector<uint8_t> nan;
    putField(nan, "parm", parameterValue(0, std::numeric_limits<double>::quiet_NaN()));
    bad.push_back({"NaN value", chunk(1, nan)});
    std::vector<uint8_t> brokenScale;
    putField(brokenScale, "escl", {0, 0, 0x80, 0x7f});   // +Inf
    bad.push_back({"infinite editor scale", chunk(1, brokenScale)});
    bad.push_back({"version 0", chunk(0, {})});

    auto target = preparedCore();
    target->setParameter(kShiftPitch, -11.0);
    target->setParameter(kThroatWidth, 1.25);
    target->setEditorScale(2.0f);
    const std::vector<double> before = parameters(*target);
    for (const auto& b : bad) {
        EXPECT_FALSE(target->loadState(b.second.data(), b.second.size())) << b.first;
        EXPECT_EQ(parameters(*target), before) << b.first;
        EXPECT_EQ(target->editorScale(), 2.0f) << b.first;
    }
    EXPECT_FALSE(target->loadState(nullptr, 40));
}

// A later version's chunk: fields this one does not know (a new tag, a parameter index
// past the twelve) are skipped, the known ones load, the missing ones take defaults.
TEST(StateChunk, LaterVersionWithExtraFieldsLoads)
{
    std::vector<uint8_t> fields;
    putField(fields, "xtra", {1, 2, 3, 4, 5, 6, 7});
    putField(fields, "parm", parameterValue(kShiftPitch, 5.0));
    putField(fields, "parm", parameterValue(12, 99.0));
    putField(fields, "parm", parameterValue(kThroatLength, 1.5));
    putField(fields, "parm", parameterValue(kVolume, 1e300));   // far out of range: the end
    putField(fields, "escl", {0, 0, 0, 0x40});   // 2.0f
    putField(fields, "zzzz", {});
    std::vector<uint8_t> later = chunk(7, fields);
    later.push_back(0xee);   // bytes after the fields belong to no field

    auto core = preparedCore();
    setAway(*core);
    ASSERT_TRUE(core->loadState(later.data(), later.size()));
    EXPECT_EQ(core->parameter(kShiftPitch), 5.0);
    EXPECT_EQ(core->parameter(kThroatLength), 1.5);
    EXPECT_EQ(core->parameter(kVolume), 12.0);
    EXPECT_EQ(core->editorScale(), 2.0f);
    for (int32_t i : {kVocalRange, kBypass, kMutantMix, kDialect, kNoteLength})
        EXPECT_EQ(core->parameter(i), parameterRow(i).defaultInternal) << parameterName(i);
}

TEST(StateChunk, EditorScaleIsOneOfThree)
{
    EffectCore core;
    EXPECT_EQ(core.editorScale(), 1.0f);
    const std::pair<float, float> cases[] = {{1.5f, 1.5f}, {2.0f, 2.0f}, {1.7f, 1.5f}, {9.0f, 2.0f}, {0.0f, 1.0f},
                                             {1.2f, 1.0f}};
    for (const auto& c : cases) {
        core.setEditorScale(c.first);
        EXPECT_EQ(core.editorScale(), c.second) << c.first;
    }
    core.setEditorScale(std::nanf(""));
    EXPECT_EQ(core.editorScale(), 1.0f);
}

// The scale is the user's choice of size: a chunk holds it once one was made, and a
// chunk without one gives a core with none (the editor then follows host and screen).
TEST(StateChunk, HoldsTheEditorScaleOnlyOnceChosen)
{
    EffectCore unchosen;
    EXPECT_FALSE(unchosen.editorScaleChosen());
    const std::vector<uint8_t> without = unchosen.saveState();
    EffectCore chosen;
    chosen.setEditorScale(2.0f);
    EXPECT_TRUE(chosen.editorScaleChosen());
    const std::vector<uint8_t> with = chosen.saveState();
    EXPECT_EQ(with.size(), without.size() + 12) << "one tagged field of 4 bytes";

    EffectCore target;
    target.setEditorScale(1.5f);
    ASSERT_TRUE(target.loadState(without.data(), without.size()));
    EXPECT_FALSE(target.editorScaleChosen());
    EXPECT_EQ(target.editorScale(), 1.0f);
    EXPECT_EQ(target.editorLink().getEditorScale(), 0.0f) << "the editor sees no choice";
    ASSERT_TRUE(target.loadState(with.data(), with.size()));
    EXPECT_TRUE(target.editorScaleChosen());
    EXPECT_EQ(target.editorLink().getEditorScale(), 2.0f);
    // The editor's pick goes through the link into the next chunk.
    target.editorLink().setEditorScale(1.5f);
    EffectCore reloaded;
    const std::vector<uint8_t> picked = target.saveState();
    ASSERT_TRUE(reloaded.loadState(picked.data(), picked.size()));
    EXPECT_EQ(reloaded.editorScale(), 1.5f);
}

// ---------------------------------------------------------------- delay and tail

TEST(ReportedFigures, LatencyChangeIsTakenOnceAndAChangeBackIsNone)
{
    EffectCore core;
    EXPECT_FALSE(core.takeLatencyChanged());   // 0 before any rate, as taken
    ASSERT_TRUE(core.prepare(kRate, kBlock));
    int32_t latency = -1;
    EXPECT_TRUE(core.takeLatencyChanged(&latency));
    EXPECT_EQ(latency, core.latencySamples());
    EXPECT_GT(latency, 0);
    EXPECT_FALSE(core.takeLatencyChanged());
    core.setParameter(kShiftPitch, 12.0);
    EXPECT_TRUE(core.takeLatencyChanged(&latency));
    EXPECT_EQ(latency, core.latencySamples());
    core.setParameter(kShiftPitch, 0.0);
    core.setParameter(kShiftPitch, 12.0);
    EXPECT_FALSE(core.takeLatencyChanged());
}

// The tail is measured: after a burst that ends anywhere in a segment, nothing above
// -100 dB comes later than delay + tail, and the latest output of some ending comes
// after delay + three quarters of the two reversed segments (so a figure without them
// would lose audio).
TEST(ReportedFigures, TailCoversTheReversedSegmentsAfterTheInputStops)
{
    auto plain = preparedCore();
    EXPECT_EQ(plain->tailSamples(), 0);

    struct Rate {
        double rate;
        int factor;
    };
    for (const Rate r : {Rate{kRate, 1}, Rate{96000.0, 2}, Rate{192000.0, 4}}) {
        int64_t latest = 0;
        int32_t tail = 0, twoSegments = 0;
        for (int ending = 0; ending < 4; ++ending) {
            auto core = preparedCore(r.rate);
            core->setParameter(kAlienize, 1.0);
            core->setParameter(kDialect, 0.0);   // the shortest segment: 960 samples
            tail = core->tailSamples();
            twoSegments = 2 * core->voice().getSegmentLength() * r.factor;
            EXPECT_GE(tail, twoSegments) << r.rate;
            const size_t burst = static_cast<size_t>(0.3 * r.rate) + static_cast<size_t>(ending * tail / 8);
            std::vector<float> input = voice(burst, r.rate);
            input.resize(burst + static_cast<size_t>(4 * tail + core->latencySamples()), 0.0f);
            std::vector<float> output(input.size(), 0.0f);
            for (size_t done = 0; done < input.size(); done += kBlock)
                run(*core, input, output, done, static_cast<int32_t>(std::min<size_t>(kBlock, input.size() - done)));
            size_t last = 0;
            for (size_t n = 0; n < output.size(); ++n)
                if (std::fabs(output[n]) > 1e-5f)
                    last = n;
            const int64_t after = static_cast<int64_t>(last) - static_cast<int64_t>(burst) - core->latencySamples();
            EXPECT_LE(after, tail) << r.rate << " Hz, ending " << ending;
            latest = std::max(latest, after);
        }
        EXPECT_GT(latest, 3 * twoSegments / 4) << r.rate;
    }
}

// ---------------------------------------------------------------- rates

// Rates outside the range, or no number: prepare refuses, the audio passes through with
// every output written (the second from the first input when there is no second), and
// the delay is 0.
TEST(Rates, RefusedRatesPassAudioThroughToEveryOutput)
{
    const double refused[] = {1.0, 7999.0, 400000.0, 1e9, 0.0, -1.0, std::nan(""), INFINITY};
    const std::vector<float> input = voice(256);
    for (double rate : refused) {
        EffectCore core;
        EXPECT_FALSE(core.prepare(rate, 256)) << rate;
        EXPECT_FALSE(core.isPrepared()) << rate;
        std::vector<float> left(256, 7.0f), right(256, 7.0f);
        const float* in[2] = {input.data(), nullptr};
        float* out[2] = {left.data(), right.data()};
        core.process(in, out, ChannelCounts{1, 2}, 256, ProcessTransport{});
        EXPECT_EQ(left, input) << rate;
        EXPECT_EQ(right, input) << rate;
        EXPECT_EQ(core.latencySamples(), 0) << rate;
    }
    EffectCore core;
    EXPECT_TRUE(core.prepare(8000.0, 256));
    EXPECT_TRUE(core.prepare(384000.0, 256));
}

// ---------------------------------------------------------------- editor link

struct RecordingSink : HostEditSink {
    std::vector<std::string> calls;
    EffectCore* core = nullptr;
    void beginEdit(int32_t index) override { calls.push_back("begin " + std::to_string(index)); }
    void performEdit(int32_t index, float normalized) override
    {
        // The core has stored the value by now.
        calls.push_back("perform " + std::to_string(index) + " " + std::to_string(normalized) + " plain " +
                        std::to_string(core->parameter(index)));
    }
    void endEdit(int32_t index) override { calls.push_back("end " + std::to_string(index)); }
};

TEST(EditorLink, GesturesStoreThenReachTheHost)
{
    EffectCore core;
    RecordingSink sink;
    sink.core = &core;
    EffectLink& link = core.editorLink();
    link.beginEdit(kShiftPitch);
    link.setParameterAutomated(kShiftPitch, 0.75f);   // +12 semitones
    link.endEdit(kShiftPitch);
    EXPECT_EQ(core.parameter(kShiftPitch), 12.0);   // without a sink the core still changes

    core.setHostEditSink(&sink);
    link.beginEdit(kVolume);
    link.setParameterAutomated(kVolume, 1.5f);   // clamped to 1: +12 dB
    link.endEdit(kVolume);
    EXPECT_TRUE(link.setParameterFromText(kMutantMix, "53"));
    EXPECT_FALSE(link.setParameterFromText(kMutantMix, "many"));
    const std::vector<std::string> expected = {"begin 4", "perform 4 1.000000 plain 12.000000", "end 4"};
    EXPECT_EQ(sink.calls, expected);
    EXPECT_EQ(core.parameter(kMutantMix), 53.0);   // 53 / 100 must not truncate to 52

    char text[16] = {};
    link.getParameterDisplay(kShiftPitch, text, sizeof text);
    EXPECT_STREQ(text, " 12");
    EXPECT_EQ(link.getParameter(kShiftPitch), 0.75f);
    core.setHostEditSink(nullptr);
}

}  // namespace
