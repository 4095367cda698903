// The twelve parameters as host and editor see them: mappings, texts, defaults, bad
// values, text entry and the program store.

#include <clocale>
#include <cmath>
#include <string>

#include "dsp/curve_helpers.h"
#include "tests/shell/effect_fixture.h"

namespace {

struct MappingCase {
    VstInt32 index;
    float x;            // normalised value sent
    float internal;     // the stored internal value
    const char* text;   // display text
    float readBack;     // getParameter afterwards: the normalised form of the internal value
};

// Expected values from the documented mappings: Shift Pitch 48x-24 rounded, Vocal Range
// trunc(4x+0.01), Dialect (16^x-1)*100/15 rounded, Note Length trunc(14x+0.01), the
// throat curve 0.5*4^x, Volume (x-0.5)*24; read back as (v+24)/48, v/4, the curves'
// inverses, v/24+0.5, v/24, v/100, v/14 and exactly 1 or 0 for the switches.
const MappingCase mappingCases[] = {
    {kShiftPitch, 0.51f, 0.0f, "  0", 0.5f},      // 0.48 semitones rounds to 0
    {kShiftPitch, 0.0f, -24.0f, "-24", 0.0f},
    {kShiftPitch, 1.0f, 24.0f, " 24", 1.0f},
    {kShiftPitch, 0.75f, 12.0f, " 12", 0.75f},
    {kVocalRange, 0.0f, 0.0f, "sopr", 0.0f},
    {kVocalRange, 0.25f, 1.0f, "alto", 0.25f},
    {kVocalRange, 0.5f, 2.0f, "bass", 0.5f},
    {kVocalRange, 0.748f, 3.0f, "inst", 0.75f},    // the 0.01 bias
    {kVocalRange, 1.0f, 3.0f, "inst", 0.75f},      // never beyond 3
    {kThroatWidth, 0.0f, 0.5f, "0.50", 0.0f},
    {kThroatWidth, 1.0f, 2.0f, "2.00", 1.0f},
    {kThroatLength, 0.5f, 1.0f, "1.00", 0.5f},
    {kThroatLength, 0.25f, 0.70710678f, "0.71", 0.25f},
    {kVolume, 0.0f, -12.0f, "-12.0", 0.0f},
    {kVolume, 0.75f, 6.0f, " 6.0", 0.75f},
    {kBypass, 1e-6f, 1.0f, "On", 1.0f},           // any non-zero value switches on
    {kBypass, 0.0f, 0.0f, "Off", 0.0f},
    {kMutation, 1.0f, 24.0f, " 24", 1.0f},
    {kMutation, 0.5f, 12.0f, " 12", 0.5f},
    {kMutantMix, 0.5f, 50.0f, " 50", 0.5f},
    {kDialect, 0.5f, 20.0f, " 20", 0.5f},
    {kDialect, 1.0f, 100.0f, "100", 1.0f},
    {kDialect, 0.0f, 0.0f, "  0", 0.0f},
    {kAlienize, 0.3f, 1.0f, "On", 1.0f},
    {kTempoSync, 1e-30f, 1.0f, "On", 1.0f},
    {kNoteLength, 13.0f / 14.0f, 13.0f, "1/32", 13.0f / 14.0f},
    {kNoteLength, 1.0f, 14.0f, "1/32T", 1.0f},
    {kNoteLength, 0.0f, 0.0f, "4/4", 0.0f},
    {kNoteLength, 4.0f / 14.0f, 4.0f, "1/4", 4.0f / 14.0f},
};

}  // namespace

using ParameterModel = EffectFixture;

TEST_F(ParameterModel, MappingsAndDisplayTexts)
{
    for (const MappingCase& c : mappingCases) {
        SCOPED_TRACE(testing::Message() << "index " << c.index << " x " << c.x);
        // Within a few float steps: the curve mappings are computed in single precision.
        EXPECT_NEAR(hostToInternal(c.index, c.x), c.internal, 4e-6f * std::fabs(c.internal) + 1e-7f);
        effect->setParameter(c.index, c.x);
        EXPECT_EQ(display(c.index), c.text);
        // Within a few float steps (the curve inverses run in single precision).
        EXPECT_NEAR(effect->getParameter(c.index), c.readBack, 4e-7f);
        EXPECT_FLOAT_EQ(effect->program(0).values[c.index], c.x);
    }
}

TEST_F(ParameterModel, SwitchesReadBackExactlyOneOrZero)
{
    for (VstInt32 index : {kBypass, kAlienize, kTempoSync}) {
        effect->setParameter(index, 1e-7f);
        EXPECT_EQ(effect->getParameter(index), 1.0f);
        effect->setParameter(index, 0.0f);
        EXPECT_EQ(effect->getParameter(index), 0.0f);
    }
}

TEST_F(ParameterModel, DefaultsAndTheirTexts)
{
    // Dialect 10 on the curve through 0, 20, 100: x = ln(1 + 10*15/100) / ln 16.
    const float dialectDefault = static_cast<float>(std::log(2.5) / std::log(16.0));
    const float expected[kNumParameters] = {0.5f, 0.25f, 0.5f, 0.5f, 0.5f, 0.0f,
                                            0.0f, 1.0f, dialectDefault, 0.0f, 0.0f, 2.0f / 14.0f};
    const char* texts[kNumParameters] = {"  0", "alto", "1.00", "1.00", " 0.0", "Off",
                                         "  0", "100", " 10", "Off", "Off", "2/4"};
    app_effect fresh(FakeHost::callback);
    for (VstInt32 i = 0; i < kNumParameters; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(fresh.getParameterDefault(i), expected[i], 1e-6f);
        EXPECT_NEAR(fresh.getParameter(i), expected[i], 1e-6f);
        EXPECT_NEAR(fresh.program(0).values[i], expected[i], 1e-6f);
        char text[80] = {};
        fresh.getParameterDisplay(i, text);
        EXPECT_STREQ(text, texts[i]);
    }
    EXPECT_NEAR(fresh.getParameterDefault(kDialect), 0.3305f, 1e-4f);
    EXPECT_EQ(fresh.getParameterDefault(12), 0.0f);
}

TEST_F(ParameterModel, NamesAndLabelsAreWrittenWhole)
{
    const char* names[kNumParameters] = {"Shift Pitch", "Vocal Range", "Throat Width", "Throat Length",
                                         "Volume",      "Bypass",      "Mutation",     "Mutant Mix",
                                         "Dialect",     "Alienize Btn", "Tempo Sync Btn", "Note Length"};
    for (VstInt32 i = 0; i < kNumParameters; ++i) {
        char name[80] = {}, label[80] = {};
        effect->getParameterName(i, name);
        effect->getParameterLabel(i, label);
        EXPECT_STREQ(name, names[i]);
        EXPECT_STREQ(label, i == kShiftPitch ? "semitones" : i == kVolume ? "dB" : " ");
    }
}

TEST_F(ParameterModel, IndicesOutsideTheTableAndBadValues)
{
    char name[8] = {}, label[8] = {}, text[8] = {};
    for (VstInt32 index : {12, 100, -1}) {
        effect->getParameterName(index, name);
        effect->getParameterLabel(index, label);
        effect->getParameterDisplay(index, text);
        EXPECT_STREQ(name, "-");
        EXPECT_STREQ(label, " ");
        EXPECT_STREQ(text, " ");
        EXPECT_EQ(effect->getParameter(index), 0.0f);
        effect->setParameter(index, 0.9f);   // ignored, no out-of-bounds store
    }
    EXPECT_TRUE(effect->recorder.parameters.empty());

    // Outside 0..1 counts as the nearest end, also in the program record.
    effect->setParameter(kShiftPitch, 3.0f);
    EXPECT_EQ(display(kShiftPitch), " 24");
    EXPECT_EQ(effect->program(0).values[kShiftPitch], 1.0f);
    effect->setParameter(kNoteLength, -2.0f);
    EXPECT_EQ(display(kNoteLength), "4/4");
    EXPECT_EQ(effect->program(0).values[kNoteLength], 0.0f);
    // NaN names no value: nothing changes, nothing is sent on.
    effect->recorder.clear();
    const double ratioBefore = dsp().getPitchRatio();
    effect->setParameter(kShiftPitch, std::nanf(""));
    EXPECT_EQ(display(kShiftPitch), " 24");
    EXPECT_EQ(dsp().getPitchRatio(), ratioBefore);
    EXPECT_TRUE(effect->recorder.parameters.empty());

    // Null text buffers are left alone.
    effect->getParameterName(0, nullptr);
    effect->getParameterDisplay(0, nullptr);
    effect->getParameterLabel(0, nullptr);
    effect->getProgramName(nullptr);
}

TEST_F(ParameterModel, EveryChangeReachesTheDspObjectAndTheEditor)
{
    effect->setParameter(kShiftPitch, 0.75f);
    EXPECT_DOUBLE_EQ(dsp().getPitchRatio(), 2.0);   // +12 semitones
    // +1 semitone: 2^(1/12) rounded to single precision before it goes on as a double.
    effect->setParameter(kShiftPitch, 25.0f / 48.0f);
    const float semitone = static_cast<float>(std::pow(2.0, 1.0 / 12.0));
    EXPECT_EQ(dsp().getPitchRatio(), static_cast<double>(semitone));
    EXPECT_NE(dsp().getPitchRatio(), std::pow(2.0, 1.0 / 12.0));
    effect->setParameter(kVolume, 1.0f);
    EXPECT_DOUBLE_EQ(dsp().getGain(), static_cast<double>(static_cast<float>(std::pow(10.0, 12.0 / 20.0))));
    effect->setParameter(kMutantMix, 0.25f);
    EXPECT_DOUBLE_EQ(dsp().getDryFraction(), 0.75);   // 75 % dry
    effect->setParameter(kBypass, 1.0f);
    EXPECT_TRUE(dsp().isBypass());
    effect->setParameter(kAlienize, 1.0f);
    EXPECT_TRUE(dsp().isReverseEnabled());
    effect->setParameter(kThroatLength, 1.0f);
    EXPECT_DOUBLE_EQ(dsp().getThroatLength(), 2.0);
    effect->setParameter(kVocalRange, 0.0f);
    EXPECT_EQ(dsp().getVocalRange(), 0);

    ASSERT_EQ(effect->recorder.parameters.size(), 8u);
    EXPECT_EQ(effect->recorder.parameters[0].index, kShiftPitch);
    EXPECT_FLOAT_EQ(effect->recorder.parameters[0].value, 0.75f);

    // Tempo Sync switches the editor's layout before the control refresh.
    effect->setParameter(kTempoSync, 1.0f);
    EXPECT_EQ(effect->recorder.layouts, std::vector<bool>{true});
    effect->setParameter(kTempoSync, 0.0f);
    EXPECT_EQ(effect->recorder.layouts, (std::vector<bool>{true, false}));
}

TEST_F(ParameterModel, TextEntry)
{
    struct TextCase {
        VstInt32 index;
        const char* text;
        float normalised;
    };
    const TextCase cases[] = {
        {kShiftPitch, "12", 0.75f},      // +12 semitones
        {kShiftPitch, "40", 1.0f},       // clamped to +24
        {kShiftPitch, "-40", 0.0f},      // clamped to -24
        {kShiftPitch, "1e400", 1.0f},    // beyond double: infinity, clamped to +24
        {kShiftPitch, "1e-400", 0.5f},   // below double: 0 semitones
        {kShiftPitch, "-1e400", 0.0f},
        {kShiftPitch, "0x0C", 0.75f},    // "%f" reads hex: 12 semitones
        {kShiftPitch, "0xg", 0.5f},      // "0x" without a hex digit reads as 0
        {kShiftPitch, "  -6 semis", 0.375f},
        {kVolume, "6.0", 0.75f},
        {kVolume, "+1e1", 10.0f / 24.0f + 0.5f},
        {kVolume, "-1e39", 0.0f},        // beyond float: -infinity, clamped to -12 dB
        {kMutantMix, "50", 0.5f},
        {kVocalRange, "7", 0.75f},       // clamped to 3, "inst"
        {kNoteLength, "13", 13.0f / 14.0f},
        {kBypass, "1", 1.0f},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.text);
        char text[32];
        std::snprintf(text, sizeof text, "%s", c.text);
        EXPECT_TRUE(effect->string2parameter(c.index, text));
        EXPECT_FLOAT_EQ(effect->getParameter(c.index), c.normalised);
    }

    // Every whole number of the stepped and percent parameters comes back as typed, and
    // comes back again when the host stores getParameter's answer and sets it later,
    // where the truncating mapping of the plain normalised value would fall a unit
    // short (Mutant Mix 53 and 59).
    for (int32_t index : {kShiftPitch, kMutation, kMutantMix, kDialect}) {
        const int low = static_cast<int>(hostToInternal(index, 0.0f));
        const int high = static_cast<int>(hostToInternal(index, 1.0f));
        for (int v = low; v <= high; ++v) {
            char text[16], expected[16];
            std::snprintf(text, sizeof text, "%d", v);
            std::snprintf(expected, sizeof expected, "%3d", v);
            effect->string2parameter(index, text);
            EXPECT_EQ(display(index), expected) << index;
            const float stored = effect->getParameter(index);
            effect->setParameter(index, 0.0f);
            effect->setParameter(index, stored);
            EXPECT_EQ(display(index), expected) << index << " restored";
        }
    }

    // Text that is not a number is taken without changing anything.
    effect->setParameter(kShiftPitch, 0.75f);
    for (const char* bad : {"abc", "", "-", "--3", "nan", " . "}) {
        char text[16];
        std::snprintf(text, sizeof text, "%s", bad);
        EXPECT_TRUE(effect->string2parameter(kShiftPitch, text)) << bad;
        EXPECT_FLOAT_EQ(effect->getParameter(kShiftPitch), 0.75f) << bad;
    }
    EXPECT_TRUE(effect->string2parameter(kShiftPitch, nullptr));
    char twelve[] = "12";
    EXPECT_TRUE(effect->string2parameter(12, twelve));
}

TEST_F(ParameterModel, TextsIgnoreTheNumericLocale)
{
    // A host running in a comma-decimal locale still gets "1.00" and may type "6.5".
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    std::string saved = previous ? previous : "C";
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8"))
        GTEST_SKIP() << "de_DE.UTF-8 locale not installed";
    effect->setParameter(kThroatWidth, 0.5f);
    std::string width = display(kThroatWidth);
    char text[] = "6.5";
    effect->string2parameter(kVolume, text);
    std::string volume = display(kVolume);
    std::setlocale(LC_NUMERIC, saved.c_str());
    EXPECT_EQ(width, "1.00");
    EXPECT_EQ(volume, " 6.5");
}

TEST_F(ParameterModel, ProgramStore)
{
    char name[64] = {};
    effect->getProgramName(name);
    EXPECT_STREQ(name, "defAult");
    EXPECT_TRUE(effect->getProgramNameIndexed(5, 0, name));   // category ignored
    EXPECT_STREQ(name, "defAult");
    std::snprintf(name, sizeof name, "untouched");
    EXPECT_FALSE(effect->getProgramNameIndexed(0, 1, name));
    EXPECT_FALSE(effect->getProgramNameIndexed(0, -1, name));
    EXPECT_STREQ(name, "untouched");

    // A long name keeps 23 characters and the terminator: the 24 bytes a host's buffer
    // holds.
    std::string longName(70, 'n');
    effect->setProgramName(&longName[0]);
    char back[80] = {};
    effect->getProgramName(back);
    EXPECT_EQ(std::string(back), std::string(23, 'n'));
}

TEST_F(ParameterModel, SetProgramReappliesEveryStoredValueInIndexOrder)
{
    effect->setParameter(kShiftPitch, 0.75f);
    effect->setParameter(kBypass, 1.0f);
    // Disturb the DSP object behind the effect's back; setProgram must send again.
    dsp().setPitchRatio(0.5);
    dsp().setBypass(false);
    effect->recorder.clear();

    effect->setProgram(0);
    ASSERT_EQ(effect->recorder.parameters.size(), static_cast<size_t>(kNumParameters));
    for (VstInt32 i = 0; i < kNumParameters; ++i) {
        EXPECT_EQ(effect->recorder.parameters[i].index, i);
        EXPECT_FLOAT_EQ(effect->recorder.parameters[i].value, effect->program(0).values[i]);
    }
    EXPECT_DOUBLE_EQ(dsp().getPitchRatio(), 2.0);
    EXPECT_TRUE(dsp().isBypass());

    // A program that does not exist changes nothing.
    effect->recorder.clear();
    effect->setProgram(1);
    effect->setProgram(-1);
    EXPECT_TRUE(effect->recorder.parameters.empty());
    EXPECT_EQ(effect->getProgram(), 0);
}
