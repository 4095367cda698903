#pragma once

#include <cstdint>

// The twelve parameters: indices, names, labels, display texts, the mappings between
// the normalised value (0..1, what host and editor see) and the internal unit, and the
// defaults. Pure functions; no state, callable from any thread.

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

bool isParameterIndex(int32_t index);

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

// Reads a number from the start of text the way "%f" scanning into a float does in the
// "C" locale (leading white space, sign, decimal or "0x" hex digits, point, exponent,
// inf, nan; beyond the float range infinity, below it 0), into *value. False when text
// does not begin with a number.
bool scanLeadingNumber(const char* text, float* value);
