#include "parameters/parameter_table.h"

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dsp/curve_helpers.h"

namespace {

const char* const names[kNumParameters] = {
    "Shift Pitch", "Vocal Range", "Throat Width", "Throat Length", "Volume",         "Bypass",
    "Mutation",    "Mutant Mix",  "Dialect",      "Alienize Btn",  "Tempo Sync Btn", "Note Length",
};

const char* const labels[kNumParameters] = {
    "semitones", " ", " ", " ", "dB", " ", " ", " ", " ", " ", " ", " ",
};

const char* const noteNames[kNumNoteLengths] = {
    "4/4", "3/4", "2/4", "1/4.", "1/4", "1/4T", "1/8.", "1/8", "1/8T", "1/16.", "1/16", "1/16T", "1/32.", "1/32", "1/32T",
};

const char* const rangeNames[kNumVocalRanges] = {"sopr", "alto", "bass", "inst"};

// The throat factors follow the exponential curve through 0.5, 1 and 2; Dialect the
// curve through 0, 20 and 100 (so its default 10 sits near a third of the travel).
constexpr float throatLow = 0.5f, throatMid = 1.0f, throatHigh = 2.0f;
constexpr float dialectLow = 0.0f, dialectMid = 20.0f, dialectHigh = 100.0f;

// Truncation toward zero in single precision.
float truncToZero(float v)
{
    return std::trunc(v);
}

// printf with '.' as the decimal point whatever LC_NUMERIC says: the display texts go
// to hosts that show them as they are.
void formatNumber(const char* format, float v, char* text, int capacity)
{
    std::snprintf(text, static_cast<size_t>(capacity), format, static_cast<double>(v));
    for (char* p = text; *p; ++p)
        if (*p == ',')
            *p = '.';
}

// For a number from_chars found beyond the double range, [begin, end) without sign
// or "0x": true when it is too large rather than too small. Decided by the place of its
// first significant digit plus its exponent (a hex digit is four binary places against
// the binary 'p' exponent), as strtod tells overflow from underflow.
bool isBeyondDoubleTooLarge(const char* begin, const char* end, bool hex)
{
    const char exponentMark = hex ? 'p' : 'e';
    auto isMark = [&](char c) { return std::tolower(static_cast<unsigned char>(c)) == exponentMark; };
    const char* q = begin;
    while (q < end && *q == '0')
        ++q;
    double place = 0.0;   // digits before the point, or minus the zeros after it
    if (q < end && *q == '.') {
        for (++q; q < end && *q == '0'; ++q)
            place -= 1.0;
    } else {
        for (; q < end && *q != '.' && !isMark(*q); ++q)
            place += 1.0;
    }
    const char* mark = std::find_if(begin, end, isMark);
    // strtol saturates an absurd exponent instead of overflowing.
    const double exponent = mark < end ? static_cast<double>(std::strtol(mark + 1, nullptr, 10)) : 0.0;
    return place * (hex ? 4.0 : 1.0) + exponent > 0.0;
}

void copyText(const char* source, char* text, int capacity)
{
    if (capacity <= 0)
        return;
    std::snprintf(text, static_cast<size_t>(capacity), "%s", source);
}

}  // namespace

bool isParameterIndex(int32_t index)
{
    return index >= 0 && index < kNumParameters;
}

float hostToInternal(int32_t index, float x)
{
    switch (index) {
    case kShiftPitch:
        return static_cast<float>(roundToInt(48.0f * x - 24.0f));
    case kVocalRange: {
        // The 0.01 bias keeps 0.75 (and values just below it from a knob) on "inst".
        float v = truncToZero(4.0f * x + 0.01f);
        return v < 0.0f ? 0.0f : (v > 3.0f ? 3.0f : v);
    }
    case kThroatWidth:
    case kThroatLength:
        return expCurve(throatLow, throatMid, throatHigh, x);
    case kVolume:
        return (x - 0.5f) * 24.0f;
    case kBypass:
    case kAlienize:
    case kTempoSync:
        return x != 0.0f ? 1.0f : 0.0f;
    case kMutation:
        return truncToZero(24.0f * x);
    case kMutantMix:
        return truncToZero(100.0f * x);
    case kDialect:
        return truncToZero(expCurve(dialectLow, dialectMid, dialectHigh, x) + 0.5f);
    case kNoteLength: {
        float scaled = 14.0f * x;
        if (scaled > 14.0f)
            scaled = 14.0f;
        return truncToZero(scaled + 0.01f);
    }
    default:
        return 0.0f;
    }
}

float internalToHost(int32_t index, float v)
{
    switch (index) {
    case kShiftPitch:
        return (v + 24.0f) / 48.0f;
    case kVocalRange:
        return v * 0.25f;
    case kThroatWidth:
    case kThroatLength:
        return expCurveInverse(throatLow, throatMid, throatHigh, v);
    case kVolume:
        return v / 24.0f + 0.5f;
    case kBypass:
    case kAlienize:
    case kTempoSync:
        return v != 0.0f ? 1.0f : 0.0f;
    case kMutation:
        return v / 24.0f;
    case kMutantMix:
        return v / 100.0f;
    case kDialect:
        return expCurveInverse(dialectLow, dialectMid, dialectHigh, v);
    case kNoteLength:
        return v / 14.0f;
    default:
        return 0.0f;
    }
}

float parameterDefault(int32_t index)
{
    switch (index) {
    case kShiftPitch:
        return 0.5f;     // 0 semitones
    case kVocalRange:
        return 0.25f;    // "alto"
    case kThroatWidth:
    case kThroatLength:
        return 0.5f;     // factor 1
    case kVolume:
        return 0.5f;     // 0 dB
    case kMutantMix:
        return 1.0f;     // 100 % wet
    case kDialect:
        return internalToHost(kDialect, 10.0f);
    case kNoteLength:
        return 2.0f / 14.0f;   // "2/4"
    default:
        return 0.0f;     // switches off, Mutation 0, indices above 11
    }
}

const char* parameterName(int32_t index)
{
    return isParameterIndex(index) ? names[index] : "-";
}

const char* parameterLabel(int32_t index)
{
    return isParameterIndex(index) ? labels[index] : " ";
}

const char* noteLengthName(int32_t index)
{
    return index >= 0 && index < kNumNoteLengths ? noteNames[index] : nullptr;
}

const char* vocalRangeName(int32_t index)
{
    return index >= 0 && index < kNumVocalRanges ? rangeNames[index] : nullptr;
}

void formatParameterDisplay(int32_t index, float v, char* text, int capacity)
{
    if (!text || capacity <= 0)
        return;
    switch (index) {
    case kShiftPitch:
    case kMutation:
    case kMutantMix:
    case kDialect:
        formatNumber("%3.0f", v, text, capacity);
        return;
    case kThroatWidth:
    case kThroatLength:
        formatNumber("%4.2f", v, text, capacity);
        return;
    case kVolume:
        formatNumber("%4.1f", v, text, capacity);
        return;
    case kBypass:
    case kAlienize:
    case kTempoSync:
        copyText(v != 0.0f ? "On" : "Off", text, capacity);
        return;
    case kVocalRange: {
        const char* name = vocalRangeName(static_cast<int32_t>(v));
        copyText(name ? name : " ", text, capacity);
        return;
    }
    case kNoteLength: {
        const char* name = noteLengthName(static_cast<int32_t>(v));
        copyText(name ? name : " ", text, capacity);
        return;
    }
    default:
        copyText(" ", text, capacity);
        return;
    }
}

bool scanLeadingNumber(const char* text, float* value)
{
    if (!text || !value)
        return false;
    const char* p = text;
    while (*p && std::isspace(static_cast<unsigned char>(*p)))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    // from_chars reads the "C"-locale form whatever the process locale is. It takes a
    // '-' of its own, which "%f" scanning does not take after a sign, and no "0x"
    // prefix, which "%f" does take.
    if (*p == '-')
        return false;
    const char* end = p + std::strlen(p);
    double parsed = 0.0;
    const bool hex = p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && p[2] != '-';
    std::from_chars_result result{p, std::errc::invalid_argument};
    const char* digits = p;
    if (hex) {
        digits = p + 2;
        result = std::from_chars(digits, end, parsed, std::chars_format::hex);
    }
    if (result.ec == std::errc::invalid_argument) {
        // Not hex after all ("0x" and no hex digit reads as 0, as "%f" does).
        digits = p;
        result = std::from_chars(p, end, parsed, std::chars_format::general);
    }
    if (result.ec == std::errc::result_out_of_range)
        parsed = isBeyondDoubleTooLarge(digits, result.ptr, digits != p) ? HUGE_VAL : 0.0;
    else if (result.ec != std::errc())
        return false;
    // As "%f" scanning into a float: a magnitude beyond the float range reads as
    // infinity (converting such a double to float is undefined).
    const float magnitude = parsed > static_cast<double>(FLT_MAX) ? HUGE_VALF : static_cast<float>(parsed);
    *value = negative ? -magnitude : magnitude;
    return true;
}
