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
#include "platform/fourcc.h"

namespace {

const char* const noteNames[kNumNoteLengths] = {
    "4/4", "3/4", "2/4", "1/4.", "1/4", "1/4T", "1/8.", "1/8", "1/8T", "1/16.", "1/16", "1/16T", "1/32.", "1/32", "1/32T",
};

const char* const rangeNames[kNumVocalRanges] = {"sopr", "alto", "bass", "inst"};
const char* const rangeMenuNames[kNumVocalRanges] = {"soprano", "alto/tenor", "baritone/bass", "instrument"};
const char* const switchNames[2] = {"Off", "On"};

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

// The normalised value of step v of a parameter that truncates steps * x: v / steps may
// round to just below the step in single precision (53 / 100 is 0.52999997, which
// truncates to 52), so it moves up to the next float where it would.
float truncatedStepToHost(float v, float steps)
{
    float x = v / steps;
    if (truncToZero(steps * x) < v)
        x = std::nextafter(x, 2.0f);
    return x;
}

void copyText(const char* source, char* text, int capacity)
{
    if (capacity <= 0)
        return;
    std::snprintf(text, static_cast<size_t>(capacity), "%s", source);
}

// --- the mappings, normalised x <-> internal v ---------------------------------------

float shiftToInternal(float x) { return static_cast<float>(roundToInt(48.0f * x - 24.0f)); }
float shiftToHost(float v) { return (v + 24.0f) / 48.0f; }

float rangeToInternal(float x)
{
    // The 0.01 bias keeps 0.75 (and values just below it from a knob) on "inst".
    float v = truncToZero(4.0f * x + 0.01f);
    return v < 0.0f ? 0.0f : (v > 3.0f ? 3.0f : v);
}
float rangeToHost(float v) { return v * 0.25f; }

float throatToInternal(float x) { return expCurve(throatLow, throatMid, throatHigh, x); }
float throatToHost(float v) { return expCurveInverse(throatLow, throatMid, throatHigh, v); }

float volumeToInternal(float x) { return (x - 0.5f) * 24.0f; }
float volumeToHost(float v) { return v / 24.0f + 0.5f; }

float switchToInternal(float x) { return x != 0.0f ? 1.0f : 0.0f; }
float switchToHost(float v) { return v != 0.0f ? 1.0f : 0.0f; }

float mutationToInternal(float x) { return truncToZero(24.0f * x); }
float mutationToHost(float v) { return truncatedStepToHost(v, 24.0f); }

float mixToInternal(float x) { return truncToZero(100.0f * x); }
float mixToHost(float v) { return truncatedStepToHost(v, 100.0f); }

float dialectToInternal(float x) { return truncToZero(expCurve(dialectLow, dialectMid, dialectHigh, x) + 0.5f); }
float dialectToHost(float v) { return expCurveInverse(dialectLow, dialectMid, dialectHigh, v); }

float noteToInternal(float x)
{
    float scaled = 14.0f * x;
    if (scaled > 14.0f)
        scaled = 14.0f;
    return truncToZero(scaled + 0.01f);
}
float noteToHost(float v) { return v / 14.0f; }

using K = ParameterKind;

// In index order. Continuous steps are normalised: Throat and Dialect a hundredth of the
// travel, Mutant Mix one percent, Volume a tenth of a decibel (a whole decibel large).
const ParameterRow rows[kNumParameters] = {
    // name, label, short, to internal, to host, default, format, names, count, display tag,
    // kind, min, max, large step, float step, small, large
    {"Shift Pitch", "semitones", "Shift", shiftToInternal, shiftToHost, 0.0f, "%3.0f", nullptr, 0, fourCC("detu"),
     K::Stepped, -24, 24, 12, 0.0f, 0.0f, 0.0f},
    {"Vocal Range", " ", "Range", rangeToInternal, rangeToHost, 1.0f, nullptr, rangeNames, kNumVocalRanges, 0,
     K::Stepped, 0, 3, 1, 0.0f, 0.0f, 0.0f},
    {"Throat Width", " ", "Width", throatToInternal, throatToHost, 1.0f, "%4.2f", nullptr, 0, fourCC("area"),
     K::Continuous, 0, 0, 0, 0.01f, 0.001f, 0.1f},
    {"Throat Length", " ", "Length", throatToInternal, throatToHost, 1.0f, "%4.2f", nullptr, 0, fourCC("stre"),
     K::Continuous, 0, 0, 0, 0.01f, 0.001f, 0.1f},
    {"Volume", "dB", "Volume", volumeToInternal, volumeToHost, 0.0f, "%4.1f", nullptr, 0, fourCC("gain"),
     K::Continuous, 0, 0, 0, 1.0f / 240.0f, 1.0f / 2400.0f, 1.0f / 24.0f},
    {"Bypass", " ", "Bypass", switchToInternal, switchToHost, 0.0f, nullptr, switchNames, 2, 0,
     K::Switch, 0, 1, 1, 0.0f, 0.0f, 0.0f},
    {"Mutation", " ", "Mutate", mutationToInternal, mutationToHost, 0.0f, "%3.0f", nullptr, 0, fourCC("prm2"),
     K::Stepped, 0, 24, 4, 0.0f, 0.0f, 0.0f},
    {"Mutant Mix", " ", "Mix", mixToInternal, mixToHost, 100.0f, "%3.0f", nullptr, 0, fourCC("prm3"),
     K::Continuous, 0, 0, 0, 0.01f, 0.01f, 0.1f},
    {"Dialect", " ", "Dialect", dialectToInternal, dialectToHost, 10.0f, "%3.0f", nullptr, 0, fourCC("prm4"),
     K::Continuous, 0, 0, 0, 0.01f, 0.001f, 0.1f},
    {"Alienize Btn", " ", "Alien", switchToInternal, switchToHost, 0.0f, nullptr, switchNames, 2, 0,
     K::Switch, 0, 1, 1, 0.0f, 0.0f, 0.0f},
    {"Tempo Sync Btn", " ", "Sync", switchToInternal, switchToHost, 0.0f, nullptr, switchNames, 2, 0,
     K::Switch, 0, 1, 1, 0.0f, 0.0f, 0.0f},
    {"Note Length", " ", "Note", noteToInternal, noteToHost, 2.0f, nullptr, noteNames, kNumNoteLengths,
     fourCC("tmpT"), K::Stepped, 0, 14, 3, 0.0f, 0.0f, 0.0f},
};

}  // namespace

bool isParameterIndex(int32_t index)
{
    return index >= 0 && index < kNumParameters;
}

const ParameterRow& parameterRow(int32_t index)
{
    return rows[index];
}

float hostToInternal(int32_t index, float x)
{
    return isParameterIndex(index) ? rows[index].toInternal(x) : 0.0f;
}

float internalToHost(int32_t index, float v)
{
    return isParameterIndex(index) ? rows[index].toHost(v) : 0.0f;
}

float parameterDefault(int32_t index)
{
    return isParameterIndex(index) ? rows[index].toHost(rows[index].defaultInternal) : 0.0f;
}

const char* parameterName(int32_t index)
{
    return isParameterIndex(index) ? rows[index].name : "-";
}

const char* parameterLabel(int32_t index)
{
    return isParameterIndex(index) ? rows[index].label : " ";
}

const char* noteLengthName(int32_t index)
{
    return index >= 0 && index < kNumNoteLengths ? noteNames[index] : nullptr;
}

const char* vocalRangeName(int32_t index)
{
    return index >= 0 && index < kNumVocalRanges ? rangeNames[index] : nullptr;
}

const char* vocalRangeMenuName(int32_t index)
{
    return index >= 0 && index < kNumVocalRanges ? rangeMenuNames[index] : nullptr;
}

void formatParameterDisplay(int32_t index, float v, char* text, int capacity)
{
    if (!text || capacity <= 0)
        return;
    if (!isParameterIndex(index)) {
        copyText(" ", text, capacity);
        return;
    }
    const ParameterRow& row = rows[index];
    if (row.numberFormat) {
        formatNumber(row.numberFormat, v, text, capacity);
        return;
    }
    const int32_t entry = row.kind == ParameterKind::Switch ? (v != 0.0f ? 1 : 0) : static_cast<int32_t>(v);
    copyText(entry >= 0 && entry < row.nameCount ? row.names[entry] : " ", text, capacity);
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

float clampToRange(int32_t index, float v)
{
    const float low = hostToInternal(index, 0.0f);
    const float high = hostToInternal(index, 1.0f);
    return v < low ? low : (v > high ? high : v);
}

bool typedValue(int32_t index, const char* text, float* value)
{
    float v = 0.0f;
    if (!text || !isParameterIndex(index) || !scanLeadingNumber(text, &v) || std::isnan(v))
        return false;
    *value = clampToRange(index, v);
    return true;
}
