#pragma once

#include <cstdint>

// The twelve parameters: one row each (parameterRow) with the name, labels, both
// mappings between the normalised value (0..1, what host and editor see) and the
// internal unit, the default, the display format, the editor's display tag and the
// properties a host asks for; the functions below read the rows. No state; callable
// from any thread.

enum ParameterIndex : int32_t {
    kShiftPitch = 0,     // semitones, -24..+24
    kVocalRange = 1,     // choice 0..3
    kThroatWidth = 2,    // factor 0.5..2
    kThroatLength = 3,   // factor 0.5..2
    kVolume = 4,         // dB, -12..+12
    kBypass = 5,         // switch
    kMutation = 6,       // 0..24
    kMutantMix = 7,      // percent wet, 0..100
    kDialect = 8,        // 0..100
    kAlienize = 9,       // switch
    kTempoSync = 10,     // switch
    kNoteLength = 11,    // choice 0..14
    kNumParameters = 12
};

constexpr int32_t kNumNoteLengths = 15;
constexpr int32_t kNumVocalRanges = 4;

// How a host should offer a parameter: a switch (two states), whole steps of the
// internal value between minInteger and maxInteger, or continuous with float steps.
enum class ParameterKind : int32_t { Continuous, Stepped, Switch };

struct ParameterRow {
    const char* name;              // the host's parameter name
    const char* label;             // unit text of the host's label request
    const char* shortLabel;        // at most 7 characters, for hosts with little room
    float (*toInternal)(float x);  // normalised -> internal, rounded as the effect stores it
    float (*toHost)(float v);      // internal -> normalised
    float defaultInternal;         // in the internal unit
    const char* numberFormat;      // printf format of the display text; null: the names below
    const char* const* names;      // display texts by internal value (switches: Off, On)
    int32_t nameCount;
    int32_t displayTag;            // four-character tag of the editor's value display, 0: none
    ParameterKind kind;
    int32_t minInteger, maxInteger;   // Stepped and Switch: internal range
    int32_t largeStepInteger;         // Stepped: a large step, internal units
    float stepFloat, smallStepFloat, largeStepFloat;   // Continuous: normalised steps
};

bool isParameterIndex(int32_t index);
// The row of a parameter; index must satisfy isParameterIndex.
const ParameterRow& parameterRow(int32_t index);

// Normalised value -> internal value, rounded to single precision, with the rounding or
// truncation of the member it is stored in already applied (so the result is exactly
// what the effect stores). x is expected within 0..1; 0 for an index above 11.
float hostToInternal(int32_t index, float x);
// Internal value -> normalised value, single precision; 0 for an index above 11.
float internalToHost(int32_t index, float v);
// Normalised default; 0 for an index above 11.
float parameterDefault(int32_t index);

// Texts; "-", " " and " " for an index above 11.
const char* parameterName(int32_t index);
const char* parameterLabel(int32_t index);
// Display text of internal value v, written into text (capacity bytes, terminator
// included). Numbers always use '.' as the decimal point, whatever the C locale.
void formatParameterDisplay(int32_t index, float v, char* text, int capacity);

// "4/4" .. "1/32T"; null outside 0..14.
const char* noteLengthName(int32_t index);
// "sopr", "alto", "bass", "inst"; null outside 0..3.
const char* vocalRangeName(int32_t index);
// The longer names the editor's menu lists (and an LV2 host, for the port's values):
// "soprano", "alto/tenor", "baritone/bass", "instrument"; null outside 0..3.
const char* vocalRangeMenuName(int32_t index);

// Reads a number from the start of text the way "%f" scanning into a float does in the
// "C" locale (leading white space, sign, decimal or "0x" hex digits, point, exponent,
// inf, nan; beyond the float range infinity, below it 0), into *value. False when text
// does not begin with a number.
bool scanLeadingNumber(const char* text, float* value);

// Internal value v clamped to the parameter's range (the internal values of normalised 0
// and 1); index must satisfy isParameterIndex.
float clampToRange(int32_t index, float v);
// The internal value a typed text asks for: the number at its start, clamped to the
// parameter's range, into *value. False, *value untouched, for an index above 11, a null
// text, a text that does not begin with a number, or NaN.
bool typedValue(int32_t index, const char* text, float* value);
