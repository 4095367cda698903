// The built TractMorph.clap through our own CLAP host: the entry and its factory, the
// descriptor, instances made and destroyed in numbers, every extension's answers, the
// parameters against the parameter table, the state through streams that move a few
// bytes at a time, the latency rule, and the thread rules of every call the plug-in
// makes to its host (checked by the host after each test).

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "parameters/parameter_table.h"
#include "tests/clap/clap_test_host.h"

using namespace clap_test;

namespace {

// Drives the module through its C interface as a host would, with one Host shared by all instances
// of a test, whose counters, logs and recorded violations are the evidence. SetUp and TearDown
// bracket each test with one init and one deinit; the instances are locals of the test body and so
// are gone before the deinit. Most tests change parameters through a flush or through events in a
// processed block, then read back values, delay and the requests the host received. Because the
// host is shared, its counts add up over a test, and expected numbers such as the restarts build
// on the earlier steps.
class ClapPluginTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(module().entry, nullptr) << "cannot load clap_entry from " << TM_CLAP_PATH;
        ASSERT_TRUE(module().entry->init(TM_CLAP_PATH));
    }
    void TearDown() override
    {
        module().entry->deinit();
        // Violations are gathered by the host during the calls and reported here, so a test fails
        // for a broken thread rule even when its own checks passed.
        for (const std::string& v : host.violations())
            ADD_FAILURE() << "thread rule: " << v;
    }

    // Checks with EXPECT because a function that returns a value cannot use the ASSERT macros; the
    // caller gets the instance either way.
    std::unique_ptr<Instance> make()
    {
        auto i = std::make_unique<Instance>(host);
        EXPECT_NE(i->plugin, nullptr);
        return i;
    }

    // A second of a stereo voice-like signal (the same on both channels).
    static std::vector<std::vector<float>> stereoNoise(double rate, double seconds)
    {
        // The fixed seed gives the same samples on each call, so runs can be repeated exactly.
        uint32_t state = 1;
        auto white = [&] {
            state = state * 1664525u + 1013904223u;
            // The upper 24 bits of the state, scaled to -1 up to just below 1. The first state is
            // 1015568748, which shifted is 3967065 and gives about -0.527.
            return static_cast<double>(state >> 8) / 8388608.0 - 1.0;
        };
        std::vector<float> v(static_cast<size_t>(rate * seconds));
        double y = 0.0;
        for (float& s : v) {
            // A one-pole low-pass that dulls the noise. The weights add up to 1, so the result
            // cannot leave the range of the input.
            y = 0.9 * y + 0.1 * white();
            s = static_cast<float>(y);
        }
        return {v, v};
    }

    Host host;
};

// ---------------------------------------------------------------- entry, factory, descriptor

TEST_F(ClapPluginTest, EntryFactoryAndDescriptorAreTractMorphs)
{
    const clap::PluginEntry* e = module().entry;
    EXPECT_EQ(e->clap_version.major, 1u);
    // An unknown or null factory id has to be answered with null and not with the plug-in factory.
    EXPECT_EQ(e->get_factory("clap.no-such-factory"), nullptr);
    EXPECT_EQ(e->get_factory(nullptr), nullptr);
    const clap::PluginFactory* f = factory();
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(f->get_plugin_count(f), 1u);
    // With a count of 1, index 1 is the first one out of range.
    EXPECT_EQ(f->get_plugin_descriptor(f, 1), nullptr);

    const clap::PluginDescriptor* d = f->get_plugin_descriptor(f, 0);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->clap_version.major, 1u);
    EXPECT_STREQ(d->id, "halvard.tractmorph");
    EXPECT_STREQ(d->name, "TractMorph");
    EXPECT_STREQ(d->vendor, "Halvard");
    EXPECT_STREQ(d->version, TM_EXPECTED_VERSION);
    std::vector<std::string> features;
    // The feature list ends with a null pointer; a missing list reads as an empty one and then
    // fails the comparison.
    for (const char* const* p = d->features; p && *p; ++p)
        features.push_back(*p);
    EXPECT_EQ(features, (std::vector<std::string>{"audio-effect", "pitch-shifter", "stereo", "mono"}));
    for (const char* text : {d->url, d->manual_url, d->support_url, d->description})
        EXPECT_NE(text, nullptr) << "hosts print these without checking";

    // Only our id, only with a host, only a host of interface version 1.
    EXPECT_EQ(f->create_plugin(f, host.get(), "halvard.other"), nullptr);
    EXPECT_EQ(f->create_plugin(f, host.get(), nullptr), nullptr);
    EXPECT_EQ(f->create_plugin(f, nullptr, "halvard.tractmorph"), nullptr);
    // A copy of the working host in which only the version differs, so the refusal can have no
    // other cause.
    clap::Host old = *host.get();
    old.clap_version = {0, 9, 0};
    EXPECT_EQ(f->create_plugin(f, &old, "halvard.tractmorph"), nullptr);
    const clap::Plugin* p = f->create_plugin(f, host.get(), "halvard.tractmorph");
    ASSERT_NE(p, nullptr);
    // Compares the pointers: the instance must hand out the factory's own descriptor, not a copy
    // with the same text.
    EXPECT_EQ(p->desc, d);
    p->destroy(p);
}

TEST_F(ClapPluginTest, InitCountsAndNoPluginIsMadeOnceEveryInitWasUndone)
{
    // The count runs 1 from SetUp, 2, 1, then 0, where creation is refused; the surplus deinit
    // must leave it at 0, and the last init brings it back to 1.
    const clap::PluginEntry* e = module().entry;
    ASSERT_TRUE(e->init(TM_CLAP_PATH));   // a second init, as some hosts do
    e->deinit();
    // Fetched while the module is initialised and used again after the last deinit, so it is
    // create_plugin itself that has to refuse.
    const clap::PluginFactory* f = factory();
    // Still initialised once (by SetUp): instances may be made.
    const clap::Plugin* p = f->create_plugin(f, host.get(), "halvard.tractmorph");
    ASSERT_NE(p, nullptr);
    p->destroy(p);
    e->deinit();
    EXPECT_EQ(f->create_plugin(f, host.get(), "halvard.tractmorph"), nullptr);
    e->deinit();   // one too many: ignored
    ASSERT_TRUE(e->init(TM_CLAP_PATH));   // for TearDown's deinit
}

TEST_F(ClapPluginTest, ManyInstancesAreMadeRunAndDestroyed)
{
    const auto input = stereoNoise(44100.0, 0.05);
    // In sequence, each through a whole life; then many alive at once.
    for (int i = 0; i < 30; ++i) {
        // A local of the loop body, so each instance is destroyed before the next is made, also on
        // the early continue.
        Instance instance(host);
        ASSERT_NE(instance.plugin, nullptr);
        // Leaves out every third instance; the others alternate between the two rates by odd and
        // even index.
        if (i % 3 == 0)
            continue;   // made and destroyed without activation
        ASSERT_TRUE(instance.activate(i % 2 ? 48000.0 : 44100.0, 256));
        instance.run(input, 256);
    }
    std::vector<std::unique_ptr<Instance>> alive;
    // Twelve active instances share one host and run in turn, so state kept per module instead of
    // per instance could show up here.
    for (int i = 0; i < 12; ++i) {
        alive.push_back(make());
        ASSERT_TRUE(alive.back()->activate(44100.0, 128));
    }
    for (auto& a : alive)
        a->run(input, 128);
    alive.clear();
}

// ---------------------------------------------------------------- extensions

TEST_F(ClapPluginTest, OffersItsExtensionsAndNoOthers)
{
    auto i = make();
    for (const char* id : {clap::kExtAudioPorts, clap::kExtAudioPortsConfig, clap::kExtParams, clap::kExtLatency,
                           clap::kExtTail, clap::kExtState, clap::kExtGui, clap::kExtRender, clap::kExtTimerSupport})
        EXPECT_NE(i->plugin->get_extension(i->plugin, id), nullptr) << id;
#ifdef _WIN32
    EXPECT_EQ(i->plugin->get_extension(i->plugin, clap::kExtPosixFdSupport), nullptr);
#else
    EXPECT_NE(i->plugin->get_extension(i->plugin, clap::kExtPosixFdSupport), nullptr);
#endif
    // An id that merely begins like a known one must not match, so ids have to be compared whole.
    for (const char* id : {"clap.note-ports", "clap.voice-info", "clap.params.x", ""})
        EXPECT_EQ(i->plugin->get_extension(i->plugin, id), nullptr) << id;
    EXPECT_EQ(i->plugin->get_extension(i->plugin, nullptr), nullptr);

    const auto* render = i->ext<clap::PluginRender>(clap::kExtRender);
    EXPECT_FALSE(render->has_hard_realtime_requirement(i->plugin));
    EXPECT_TRUE(render->set(i->plugin, clap::kRenderOffline));
    EXPECT_TRUE(render->set(i->plugin, clap::kRenderRealtime));
    // Neither of the two render modes, so it has to be refused.
    EXPECT_FALSE(render->set(i->plugin, 7));

    // No tail without Alienize; with it, two segments' worth.
    const auto* tail = i->ext<clap::PluginTail>(clap::kExtTail);
    ASSERT_TRUE(i->activate(44100.0));
    EXPECT_EQ(tail->get(i->plugin), 0u);
    // No block is processed between this change and the next reading, so the tail has to follow
    // the parameter at once.
    i->set(kAlienize, 1.0);
    EXPECT_GT(tail->get(i->plugin), 0u);
}

TEST_F(ClapPluginTest, PortsAreOneStereoPairOrOneMonoPairOnRequest)
{
    auto i = make();
    const auto* ports = i->ext<clap::PluginAudioPorts>(clap::kExtAudioPorts);
    const auto* configs = i->ext<clap::PluginAudioPortsConfig>(clap::kExtAudioPortsConfig);
    // Checks both directions against one layout. An ASSERT inside a lambda leaves only the lambda,
    // so the test goes on after a failure here.
    auto expectPorts = [&](uint32_t channels, const char* type) {
        for (bool input : {true, false}) {
            SCOPED_TRACE(input ? "input" : "output");
            ASSERT_EQ(ports->count(i->plugin, input), 1u);
            clap::AudioPortInfo info{};
            ASSERT_TRUE(ports->get(i->plugin, 0, input, &info));
            EXPECT_EQ(info.channel_count, channels);
            EXPECT_STREQ(info.port_type, type);
            EXPECT_TRUE(info.flags & clap::kAudioPortIsMain);
            // The plug-in names no pair of ports for in-place work, so a host has to give it
            // separate input and output buffers.
            EXPECT_EQ(info.in_place_pair, clap::kInvalidId);
            EXPECT_GT(std::strlen(info.name), 0u);
            EXPECT_FALSE(ports->get(i->plugin, 1, input, &info));
        }
    };
    expectPorts(2, "stereo");

    ASSERT_EQ(configs->count(i->plugin), 2u);
    // A set drops duplicates, so two entries at the end prove that the two configurations have
    // different ids.
    std::set<clap::Id> ids;
    for (uint32_t k = 0; k < 2; ++k) {
        clap::AudioPortsConfig c{};
        ASSERT_TRUE(configs->get(i->plugin, k, &c));
        ids.insert(c.id);
        EXPECT_TRUE(c.has_main_input && c.has_main_output);
        EXPECT_EQ(c.main_input_channel_count, c.main_output_channel_count);
        EXPECT_STREQ(c.main_input_port_type, c.main_input_channel_count == 1 ? "mono" : "stereo");
    }
    EXPECT_EQ(ids.size(), 2u);
    clap::AudioPortsConfig none{};
    EXPECT_FALSE(configs->get(i->plugin, 2, &none));

    clap::AudioPortsConfig mono{};
    ASSERT_TRUE(configs->get(i->plugin, 1, &mono));
    ASSERT_EQ(mono.main_input_channel_count, 1u);
    // Configurations are listed by index but selected by id, so the id comes from the entry just
    // read. The ports must show the new layout right away.
    ASSERT_TRUE(configs->select(i->plugin, mono.id));
    expectPorts(1, "mono");
    EXPECT_FALSE(configs->select(i->plugin, 99));
    // Not while active.
    ASSERT_TRUE(i->activate(44100.0));
    EXPECT_FALSE(configs->select(i->plugin, 0));
    // The refused calls must leave the mono layout chosen earlier in place.
    expectPorts(1, "mono");
}

// ---------------------------------------------------------------- params

TEST_F(ClapPluginTest, ParametersHaveTheTablesNamesRangesDefaultsAndFlags)
{
    // Short names that keep the table below readable.
    constexpr clap::ParamInfoFlags A = clap::kParamIsAutomatable, S = clap::kParamIsStepped,
                                   E = clap::kParamIsEnum, B = clap::kParamIsBypass;
    struct Row {
        const char* name;
        double min, max, def;
        clap::ParamInfoFlags flags;
    };
    // Plain units as the LV2 ports have them: semitones, choices by index, factors, dB,
    // switches 0/1, percent; Dialect's default 10 sits on its curve's third.
    const Row rows[kNumParameters] = {
        {"Shift Pitch", -24, 24, 0, A | S},    {"Vocal Range", 0, 3, 1, A | S | E},
        {"Throat Width", 0.5, 2, 1, A},        {"Throat Length", 0.5, 2, 1, A},
        {"Volume", -12, 12, 0, A},             {"Bypass", 0, 1, 0, A | S | B},
        {"Mutation", 0, 24, 0, A | S},         {"Mutant Mix", 0, 100, 100, A},
        {"Dialect", 0, 100, 10, A},            {"Alienize Btn", 0, 1, 0, A | S},
        {"Tempo Sync Btn", 0, 1, 0, A | S},    {"Note Length", 0, 14, 2, A | S | E},
    };
    auto i = make();
    const clap::PluginParams* params = i->params();
    ASSERT_EQ(params->count(i->plugin), static_cast<uint32_t>(kNumParameters));
    for (int32_t k = 0; k < kNumParameters; ++k) {
        SCOPED_TRACE(k);
        clap::ParamInfo info;
        // Filled with a nonzero pattern, so a field or a string terminator that get_info forgets
        // to write shows up as a wrong value instead of passing as zero.
        std::memset(&info, 0x55, sizeof info);
        ASSERT_TRUE(params->get_info(i->plugin, static_cast<uint32_t>(k), &info));
        // The id is the parameter's index in the table, which is why the tests can use the table's
        // constants as ids.
        EXPECT_EQ(info.id, static_cast<clap::Id>(k));
        EXPECT_STREQ(info.name, rows[k].name);
        EXPECT_STREQ(info.name, parameterName(k));
        EXPECT_STREQ(info.module, "");
        EXPECT_EQ(info.flags, rows[k].flags);
        EXPECT_DOUBLE_EQ(info.min_value, rows[k].min);
        EXPECT_DOUBLE_EQ(info.max_value, rows[k].max);
        // Allows for the rounding of a default that comes out of the table's conversion; the exact
        // comparison against that conversion follows below.
        EXPECT_NEAR(info.default_value, rows[k].def, 1e-6);
        // The table's own ends and default, exactly.
        EXPECT_EQ(info.min_value, hostToInternal(k, 0.0f));
        EXPECT_EQ(info.max_value, hostToInternal(k, 1.0f));
        EXPECT_EQ(info.default_value, hostToInternal(k, parameterDefault(k)));
        EXPECT_EQ(i->value(static_cast<clap::Id>(k)), info.default_value);
    }
    clap::ParamInfo info{};
    // The number of parameters is the first index and the first id that does not exist.
    EXPECT_FALSE(params->get_info(i->plugin, kNumParameters, &info));
    double v = 0.0;
    EXPECT_FALSE(params->get_value(i->plugin, kNumParameters, &v));
    EXPECT_FALSE(params->get_value(i->plugin, clap::kInvalidId, &v));
}

TEST_F(ClapPluginTest, ValueTextsAreTheVst2TextsAndReadBack)
{
    auto i = make();
    const clap::PluginParams* params = i->params();
    struct Case {
        clap::Id id;
        double value;
        const char* text;
    };
    // The VST2 display texts of the values the effect would store.
    const Case cases[] = {
        {kShiftPitch, 12, " 12"},       {kShiftPitch, -24, "-24"},     {kShiftPitch, 3.6, "  4"},
        {kVocalRange, 0, "sopr"},       {kVocalRange, 3, "inst"},      {kThroatWidth, 1.25, "1.25"},
        {kVolume, -3.5, "-3.5"},        {kVolume, 40, "12.0"},         {kBypass, 1, "On"},
        {kBypass, 0, "Off"},            {kMutantMix, 55, " 55"},       {kNoteLength, 7, "1/8"},
        {kNoteLength, 14, "1/32T"},     {kTempoSync, 1, "On"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.id) + " " + std::to_string(c.value));
        char text[64];
        ASSERT_TRUE(params->value_to_text(i->plugin, c.id, c.value, text, sizeof text));
        EXPECT_STREQ(text, c.text);
        // Lies outside the ranges of the parameters tried here, so a call that reports success
        // without writing a result is noticed.
        double back = -99;
        ASSERT_TRUE(params->text_to_value(i->plugin, c.id, text, &back));
        double stored = c.value;
        clap::ParamInfo info{};
        params->get_info(i->plugin, c.id, &info);
        // Works out what the effect would keep, first clamped and then rounded if stepped: volume
        // 40 becomes 12, a shift of 3.6 becomes 4. The text must read back as that value, not as
        // the one passed in.
        stored = std::min(info.max_value, std::max(info.min_value, stored));
        if (info.flags & clap::kParamIsStepped)
            stored = std::round(stored);
        EXPECT_NEAR(back, stored, 1e-6);
    }
    // Every named step reads back as itself (names first: "1/8" is step 7, not 1).
    for (clap::Id id : {clap::Id(kVocalRange), clap::Id(kNoteLength), clap::Id(kBypass), clap::Id(kAlienize)}) {
        clap::ParamInfo info{};
        params->get_info(i->plugin, id, &info);
        // These parameters have whole-numbered steps, and adding 1.0 is exact for them, so the
        // loop reaches the last step: 15 rounds for the note length, from 0 to 14.
        for (double v = info.min_value; v <= info.max_value; v += 1.0) {
            char text[64];
            double back = -1;
            ASSERT_TRUE(params->value_to_text(i->plugin, id, v, text, sizeof text));
            ASSERT_TRUE(params->text_to_value(i->plugin, id, text, &back)) << text;
            EXPECT_EQ(back, v) << text;
        }
    }
    double v = 0;
    EXPECT_TRUE(params->text_to_value(i->plugin, kShiftPitch, "40", &v));
    EXPECT_EQ(v, 24.0) << "typed numbers are clamped to the range";
    EXPECT_TRUE(params->text_to_value(i->plugin, kVocalRange, "baritone/bass", &v));
    EXPECT_EQ(v, 2.0) << "the menu's names are understood too";
    EXPECT_FALSE(params->text_to_value(i->plugin, kVolume, "loud", &v));
    EXPECT_FALSE(params->text_to_value(i->plugin, kNumParameters, "1", &v));
    // Room for two characters and the terminator, so \"1/32T\" is cut to \"1/\" and the call still
    // succeeds.
    char small[3];
    ASSERT_TRUE(params->value_to_text(i->plugin, kNoteLength, 14, small, sizeof small));
    EXPECT_STREQ(small, "1/") << "cut to the host's buffer, terminated";
    // Not a number has no text, so the call fails instead of printing something the host would
    // show.
    EXPECT_FALSE(params->value_to_text(i->plugin, kVolume, std::nan(""), small, sizeof small));
    EXPECT_FALSE(params->value_to_text(i->plugin, kNumParameters, 1, small, sizeof small));
}

TEST_F(ClapPluginTest, FlushAppliesValuesOutsideProcessingAsTheEffectStoresThem)
{
    auto i = make();
    // Stepped parameters are rounded when they are stored: 3.6 becomes 4.
    i->set(kShiftPitch, 3.6);
    EXPECT_EQ(i->value(kShiftPitch), 4.0);
    i->set(kVolume, -40.0);
    EXPECT_EQ(i->value(kVolume), -12.0);
    // Sent while the stored value is -12 and not the default 0, so a reset to the default would be
    // noticed as well.
    i->set(kVolume, std::nan(""));
    EXPECT_EQ(i->value(kVolume), -12.0) << "NaN is ignored";
    i->set(kNumParameters, 1.0);   // no such parameter: nothing happens
    // Rounding to the nearest step would give 0 here; a switch is on for anything above 0.
    i->set(kBypass, 0.3);
    EXPECT_EQ(i->value(kBypass), 1.0) << "any value above off switches on, as in VST2";

    // Events of other spaces and types are not parameter values.
    InputList in;
    // Has the type number of a parameter value but belongs to another event space, so a check of
    // the type alone would wrongly apply it.
    clap::EventParamValue foreign{};
    foreign.header = {sizeof foreign, 0, 7, clap::kEventParamValue, 0};
    foreign.param_id = kMutation;
    foreign.value = 5;
    in.add(&foreign, sizeof foreign);
    // The opposite case: the core space, but a modulation instead of a value. Both events aim at
    // 5, inside the parameter's range, so applying either would be visible.
    clap::EventParamMod mod{};
    mod.header = {sizeof mod, 0, clap::kCoreEventSpace, clap::kEventParamMod, 0};
    mod.param_id = kMutation;
    mod.amount = 5;
    in.add(&mod, sizeof mod);
    OutputList out;
    i->params()->flush(i->plugin, in.get(), out.get());
    EXPECT_EQ(i->value(kMutation), 0.0);
    EXPECT_TRUE(out.events.empty()) << "the host's own changes are not echoed";
    // Both lists may be missing; the call only has to return.
    i->params()->flush(i->plugin, nullptr, nullptr);
}

// ---------------------------------------------------------------- latency

TEST_F(ClapPluginTest, LatencyIs1120At44kAndAShiftChangeAsksForARestart)
{
    auto i = make();
    const clap::PluginLatency* latency = i->latency();
    ASSERT_TRUE(i->activate(44100.0, 512));
    EXPECT_EQ(latency->get(i->plugin), 1120u);
    EXPECT_EQ(host.latencyChanges, 0);
    const auto input = stereoNoise(44100.0, 0.1);
    i->run(input, 512);
    EXPECT_EQ(host.restarts.load(), 0);

    // Shift +12 as the host's automation, inside a block: the delay becomes 1220, and
    // since an active plug-in's delay may not change under the host, it asks for a
    // restart and keeps reporting the figure the host works with.
    i->run(input, 512, {{700, kShiftPitch, 12.0}});
    EXPECT_EQ(i->value(kShiftPitch), 12.0);
    EXPECT_EQ(host.restarts.load(), 1);
    EXPECT_EQ(latency->get(i->plugin), 1120u);
    i->run(input, 512);
    EXPECT_EQ(host.restarts.load(), 1) << "one change, one request";

    // The host restarts: the new figure at activation, told to its latency extension.
    i->deactivate();
    ASSERT_TRUE(i->activate(44100.0, 512));
    // Still 0 until now: the host's latency extension hears of a new figure during activation, the
    // only time it may change.
    EXPECT_EQ(host.latencyChanges, 1);
    EXPECT_EQ(latency->get(i->plugin), 1220u);

    // A change while deactivated needs no restart; the next activation reports it.
    i->deactivate();
    i->set(kShiftPitch, 0.0);
    EXPECT_EQ(host.restarts.load(), 1);
    ASSERT_TRUE(i->activate(44100.0, 512));
    EXPECT_EQ(latency->get(i->plugin), 1120u);
    // Going back from 1220 to 1120 is a change too, and is announced like the first.
    EXPECT_EQ(host.latencyChanges, 2);

    // A change through a main-thread flush asks too, never from inside that call (a
    // host may restart inside the request): while processing, from the next block...
    const int callbacks = host.callbacks.load();
    i->set(kShiftPitch, -7.0);
    EXPECT_EQ(host.restarts.load(), 1);
    // The first block after the flush makes the request that the flush itself had to hold back.
    i->run(input, 512);
    EXPECT_EQ(host.restarts.load(), 2);
    // ... and while active but not processing, from on_main_thread.
    i->stopProcessing();
    i->set(kShiftPitch, 3.0);
    EXPECT_EQ(host.restarts.load(), 2);
    // No block will come while processing is stopped, so the plug-in must have asked for
    // on_main_thread as its next chance to make the request.
    EXPECT_GT(host.callbacks.load(), callbacks);
    i->onMainThread();
    EXPECT_EQ(host.restarts.load(), 3);
    i->onMainThread();
    EXPECT_EQ(host.restarts.load(), 3) << "one change, one request";
}

TEST_F(ClapPluginTest, RatesOutsideTheCoresRangeAreRefusedAtActivation)
{
    auto i = make();
    // 7999 and 384001 lie just outside the limits. NaN needs its own case because each ordered
    // comparison with it is false, so a test for too small or too large alone would let it pass.
    for (double rate : {0.0, 7999.0, 384001.0, -44100.0, std::numeric_limits<double>::quiet_NaN(),
                        std::numeric_limits<double>::infinity()}) {
        SCOPED_TRACE(rate);
        EXPECT_FALSE(i->plugin->activate(i->plugin, rate, 1, 512));
    }
    EXPECT_TRUE(host.logged(clap::kLogError)) << "the host is told why";
    // Both limits belong to the range. The instance refused above is used again here, so a failed
    // activation must not leave it marked active.
    for (double rate : {8000.0, 384000.0, 96000.0}) {
        SCOPED_TRACE(rate);
        ASSERT_TRUE(i->activate(rate, 512));
        i->deactivate();
    }
    // A second activate without a deactivate is refused, not a second preparation.
    ASSERT_TRUE(i->activate(44100.0, 512));
    EXPECT_FALSE(i->plugin->activate(i->plugin, 48000.0, 1, 512));
}

// ---------------------------------------------------------------- state

TEST_F(ClapPluginTest, StateRoundTripsThroughStreamsThatMoveAFewBytesAtATime)
{
    auto a = make();
    // Each of these values differs from its default, so a parameter lost in saving or loading
    // shows up in the new instance.
    const std::vector<std::pair<clap::Id, double>> settings = {
        {kShiftPitch, -5}, {kVocalRange, 3}, {kThroatWidth, 1.5}, {kVolume, -2.5},
        {kMutation, 7},    {kMutantMix, 40}, {kDialect, 60},      {kNoteLength, 9}, {kTempoSync, 1}};
    for (const auto& s : settings)
        a->set(s.first, s.second);
    MemoryStream stream;
    // Moves at most 7 bytes per call, so save has to go on from where the last write stopped.
    stream.step = 7;
    ASSERT_TRUE(a->state()->save(a->plugin, &stream.out));
    ASSERT_GT(stream.bytes.size(), 7u);
    EXPECT_GT(stream.calls, 1) << "the chunk went in several writes";

    auto b = make();
    // Reads in other portions than were written, so load cannot depend on how the chunk was
    // divided. The call count starts again at 0 to cover the reads alone.
    stream.step = 5;
    stream.calls = 0;
    ASSERT_TRUE(b->state()->load(b->plugin, &stream.in));
    EXPECT_GT(stream.calls, 2);
    // Goes over the whole table, including the parameters left at their defaults, and compares
    // exactly: the state must not lose precision.
    for (int32_t k = 0; k < kNumParameters; ++k)
        EXPECT_EQ(b->value(static_cast<clap::Id>(k)), a->value(static_cast<clap::Id>(k))) << k;
    EXPECT_GE(host.rescans, 1) << "the host rereads the values";

    // A stream that fails on writing: save fails.
    MemoryStream failing;
    // The first writes still succeed and a later one fails, so save has to look at the result of
    // each write.
    failing.step = 3;
    failing.failAfter = 6;
    EXPECT_FALSE(a->state()->save(a->plugin, &failing.out));
}

TEST_F(ClapPluginTest, AChunkThatCannotBeReadIsRefusedAndChangesNothing)
{
    auto source = make();
    source->set(kShiftPitch, 9);
    MemoryStream good;
    ASSERT_TRUE(source->state()->save(source->plugin, &good.out));
    const std::vector<uint8_t> chunk = good.bytes;

    // One unreadable input; SIZE_MAX stands for a stream that does not fail by itself.
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        size_t failAfter;
    };
    std::vector<uint8_t> badMagic = chunk;
    // Flipping all bits of the first byte is certain to change it, whatever it was.
    badMagic[0] ^= 0xff;
    const Case cases[] = {
        {"empty", {}, SIZE_MAX},
        {"half a chunk", std::vector<uint8_t>(chunk.begin(), chunk.begin() + chunk.size() / 2), SIZE_MAX},
        {"wrong magic", badMagic, SIZE_MAX},
        {"text", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'}, SIZE_MAX},
        {"a stream failing midway", chunk, chunk.size() / 2},
    };
    auto target = make();
    // Volume 6 and Alienize on differ from the source's settings, and the source's shift of 9
    // differs from the 0 here. A chunk applied in part would therefore show in one of the three
    // values checked for each case.
    target->set(kVolume, 6);
    target->set(kAlienize, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryStream stream;
        stream.bytes = c.bytes;
        stream.step = 11;
        stream.failAfter = c.failAfter;
        EXPECT_FALSE(target->state()->load(target->plugin, &stream.in));
        EXPECT_EQ(target->value(kVolume), 6.0);
        EXPECT_EQ(target->value(kAlienize), 1.0);
        EXPECT_EQ(target->value(kShiftPitch), 0.0);
    }
    EXPECT_TRUE(host.logged(clap::kLogWarning));
    // The good chunk still loads afterwards.
    good.position = 0;
    ASSERT_TRUE(target->state()->load(target->plugin, &good.in));
    EXPECT_EQ(target->value(kShiftPitch), 9.0);
    // The source never set its volume, so its default 0 replaces the 6: a load sets the whole
    // state and does not merge it into the current one.
    EXPECT_EQ(target->value(kVolume), 0.0);
}

TEST_F(ClapPluginTest, LoadingAStateThatChangesTheDelayWhileActiveAsksForARestart)
{
    auto source = make();
    // An octave up needs the longer delay, so loading this state into an instance activated at
    // shift 0 calls for a new figure.
    source->set(kShiftPitch, 12);
    MemoryStream stream;
    ASSERT_TRUE(source->state()->save(source->plugin, &stream.out));
    auto target = make();
    ASSERT_TRUE(target->activate(44100.0));
    ASSERT_EQ(target->latency()->get(target->plugin), 1120u);
    ASSERT_TRUE(target->state()->load(target->plugin, &stream.in));
    EXPECT_EQ(host.restarts.load(), 0) << "not from inside the load";
    // 441 frames in blocks of 256 make two blocks, yet only one request may come of them.
    target->run(stereoNoise(44100.0, 0.01), 256);
    EXPECT_EQ(host.restarts.load(), 1) << "the next block asks";
}

// ---------------------------------------------------------------- threads

TEST_F(ClapPluginTest, MainThreadCallsFromAnotherThreadAreReportedAsTheHostsFault)
{
    auto i = make();
    // The captures are references, which is sound because the thread is joined before anything
    // they refer to goes away.
    std::thread other([&] {
        const clap::PluginLatency* latency = i->latency();
        latency->get(i->plugin);
    });
    other.join();
    // Searches all the log entries for one that blames the host and names the extension, since
    // other messages may stand beside it.
    bool misbehaving = false;
    for (const auto& l : host.logs())
        misbehaving = misbehaving || (l.first == clap::kLogHostMisbehaving && l.second.find("latency") != std::string::npos);
    EXPECT_TRUE(misbehaving);
}

TEST_F(ClapPluginTest, WithoutAnyHostExtensionEverythingStillWorks)
{
    // Switched off before the instance is made, so the plug-in finds the extensions missing from
    // the start and has to check each one before using it.
    host.offerThreadCheck = host.offerLog = host.offerParams = host.offerLatency = false;
    host.offerTimers = host.offerFds = false;
    auto i = make();
    // Refused for its rate, with no log extension to say so: the failure path must cope with that
    // too.
    EXPECT_FALSE(i->plugin->activate(i->plugin, 1000.0, 1, 64));
    ASSERT_TRUE(i->activate(44100.0, 64));
    const auto input = stereoNoise(44100.0, 0.02);
    i->run(input, 64, {{10, kShiftPitch, 5.0}});
    // A restart is requested through the host structure itself and not through an extension, so it
    // works here as well.
    EXPECT_EQ(host.restarts.load(), 1);
    MemoryStream s;
    ASSERT_TRUE(i->state()->save(i->plugin, &s.out));
    ASSERT_TRUE(i->state()->load(i->plugin, &s.in));
    const auto* gui = i->ext<clap::PluginGui>(clap::kExtGui);
#ifndef _WIN32
    // No timer or fd support: no way to run an editor without a loop of our own. The
    // window system is still named as supported: hosts ask while scanning, with a host
    // that offers nothing yet, and keep the answer.
    EXPECT_TRUE(gui->is_api_supported(i->plugin, "x11", false));
    EXPECT_FALSE(gui->create(i->plugin, "x11", false));
#else
    EXPECT_TRUE(gui->is_api_supported(i->plugin, "win32", false));
#endif
}

TEST_F(ClapPluginTest, GuiAnswersBeforeAnyWindowExists)
{
    auto i = make();
    const auto* gui = i->ext<clap::PluginGui>(clap::kExtGui);
    const char* api = nullptr;
    // Starts as true, so the false expected below has to be written by the plug-in.
    bool floating = true;
    ASSERT_TRUE(gui->get_preferred_api(i->plugin, &api, &floating));
#ifdef _WIN32
    EXPECT_STREQ(api, "win32");
#else
    EXPECT_STREQ(api, "x11");
#endif
    EXPECT_FALSE(floating);
    EXPECT_TRUE(gui->is_api_supported(i->plugin, api, false));
    EXPECT_FALSE(gui->is_api_supported(i->plugin, api, true)) << "embedded only";
    EXPECT_FALSE(gui->is_api_supported(i->plugin, "cocoa", false));
    EXPECT_FALSE(gui->create(i->plugin, "wayland", false));
    // Succeeds without a parent window; the size questions that follow are answered before any
    // window exists.
    ASSERT_TRUE(gui->create(i->plugin, api, false));
    EXPECT_FALSE(gui->create(i->plugin, api, false)) << "one editor at a time";
    uint32_t w = 0, h = 0;
    ASSERT_TRUE(gui->get_size(i->plugin, &w, &h));
    EXPECT_EQ(w, 558u);
    EXPECT_EQ(h, 525u);
    EXPECT_FALSE(gui->can_resize(i->plugin));
    // Both directions start as resizable, so the plug-in has to clear them itself.
    clap::GuiResizeHints hints{true, true, false, 0, 0};
    ASSERT_TRUE(gui->get_resize_hints(i->plugin, &hints)) << "a host logs a complaint without hints";
    EXPECT_FALSE(hints.can_resize_horizontally || hints.can_resize_vertically);
    w = 800;
    h = 600;
    // A size of the host's choosing is replaced by the editor's own, whereas set_size below
    // refuses the same 800 by 600.
    ASSERT_TRUE(gui->adjust_size(i->plugin, &w, &h));
    EXPECT_EQ(w, 558u);
    EXPECT_EQ(h, 525u);
    EXPECT_TRUE(gui->set_size(i->plugin, 558, 525));
    EXPECT_FALSE(gui->set_size(i->plugin, 800, 600));
    // The host's scale: the editor's sizes at 1.5 and 2 (the nearest of 1, 1.5, 2).
    struct ScaleCase {
        double scale;
        uint32_t width, height;
    };
    // Each size is the base of 558 by 525 times the chosen step: 1.4 goes to 1.5 and gives 837 by
    // 787.5, rounded up to 788. After each change set_size has to accept the new size.
    for (const ScaleCase& c : {ScaleCase{2.0, 1116, 1050}, ScaleCase{1.4, 837, 788}, ScaleCase{1.0, 558, 525}}) {
        SCOPED_TRACE(c.scale);
        ASSERT_TRUE(gui->set_scale(i->plugin, c.scale));
        ASSERT_TRUE(gui->get_size(i->plugin, &w, &h));
        EXPECT_EQ(w, c.width);
        EXPECT_EQ(h, c.height);
        EXPECT_TRUE(gui->set_size(i->plugin, c.width, c.height));
    }
    EXPECT_FALSE(gui->set_scale(i->plugin, 0.0));
    EXPECT_FALSE(gui->set_scale(i->plugin, std::nan("")));
    clap::Window none{};
    none.api = api;
    none.ptr = nullptr;
    EXPECT_FALSE(gui->set_parent(i->plugin, &none)) << "no window to live in";
    // With set_parent refused there is nothing to show the editor in, so show has to fail too.
    EXPECT_FALSE(gui->show(i->plugin));
    gui->destroy(i->plugin);
    gui->destroy(i->plugin);   // once more: nothing happens
    // The refused calls must not have left a timer or a descriptor registered with the host.
    EXPECT_TRUE(host.timers.empty());
    EXPECT_TRUE(host.fds.empty());
}

}  // namespace
