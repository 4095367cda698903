/*
 * Converts between a host's normalised values, the plain values of the parameter table and text,
 * for ids that are indices into that table. toPlain and toNormalized carry the rules: stepped rows
 * are worked out here from minInteger and maxInteger, continuous ones go through hostToInternal
 * and internalToHost. The rest build on them: describe normalises the table's default, displayText
 * formats what toPlain returns, and parseText ends in toNormalized. An id outside the table gets
 * 0, false or an empty text before a row is looked up.
 */
#include "platform/vst3/vst3_parameters.h"

#include <cmath>
#include <cstring>

#include "parameters/parameter_table.h"

namespace vst3params {

namespace {

bool stepped(const ParameterRow& row)
{
    return row.kind != ParameterKind::Continuous;
}

double clampUnit(double x)
{
    return x < 0.0 ? 0.0 : (x > 1.0 ? 1.0 : x);
}

}  // namespace

bool isParameter(ParamID id)
{
    return id < static_cast<ParamID>(kNumParameters);
}

int32_t stepCount(ParamID id)
{
    if (!isParameter(id))
        return 0;
    const ParameterRow& row = parameterRow(static_cast<int32_t>(id));
    return stepped(row) ? row.maxInteger - row.minInteger : 0;
}

int32_t flags(ParamID id)
{
    if (!isParameter(id))
        return 0;
    int32_t f = vst3::kCanAutomate;
    if (id == kVocalRange || id == kNoteLength)
        f |= vst3::kIsList;
    if (id == kBypass)
        f |= vst3::kIsBypass;
    return f;
}

double toPlain(ParamID id, ParamValue normalized)
{
    if (!isParameter(id))
        return 0.0;
    // Caught before clampUnit, which would pass NaN on, since both of its comparisons are false
    // for it.
    if (std::isnan(normalized))
        return normalized;
    const int32_t index = static_cast<int32_t>(id);
    const ParameterRow& row = parameterRow(index);
    const double x = clampUnit(normalized);
    if (stepped(row)) {
        const int32_t steps = row.maxInteger - row.minInteger;
        // Cuts 0..1 into steps + 1 equal bands. With 3 steps, 0.6 gives floor(2.4) = 2, while 1.0
        // gives 4, one past the last step, and is pulled back to 3.
        double step = std::floor(x * (steps + 1));
        if (step > steps)
            step = steps;
        return row.minInteger + step;
    }
    return hostToInternal(index, static_cast<float>(x));
}

ParamValue toNormalized(ParamID id, double plain)
{
    if (!isParameter(id) || std::isnan(plain))
        return 0.0;
    const int32_t index = static_cast<int32_t>(id);
    const ParameterRow& row = parameterRow(index);
    if (stepped(row)) {
        const int32_t steps = row.maxInteger - row.minInteger;
        // In a range that starts at -24, a plain value of -3.6 rounds to -4 and becomes step 20.
        double step = std::round(plain) - row.minInteger;
        step = step < 0.0 ? 0.0 : (step > steps ? steps : step);
        // A stepped row needs maxInteger above minInteger, or this divides by zero. toPlain finds
        // step s of n again, because s / n * (n + 1) is s + s / n, which floors to s below the top
        // step.
        return step / steps;
    }
    const float v = clampToRange(index, static_cast<float>(plain));
    return clampUnit(internalToHost(index, v));
}

bool describe(ParamID id, vst3::ParameterInfo& info)
{
    if (!isParameter(id))
        return false;
    const int32_t index = static_cast<int32_t>(id);
    const ParameterRow& row = parameterRow(index);
    std::memset(&info, 0, sizeof(info));
    info.id = id;
    vst3::copyText(info.title, row.name);
    vst3::copyText(info.shortTitle, row.shortLabel);
    // The table's label is a single space where the unit is none; a host shows "" better.
    vst3::copyText(info.units, std::strcmp(row.label, " ") == 0 ? "" : row.label);
    info.stepCount = stepCount(id);
    info.defaultNormalizedValue = toNormalized(id, row.defaultInternal);
    info.unitId = 0;   // the root unit
    info.flags = flags(id);
    return true;
}

void displayText(ParamID id, ParamValue normalized, char* text, int capacity)
{
    if (!text || capacity <= 0)
        return;
    if (!isParameter(id) || std::isnan(normalized)) {
        text[0] = '\0';
        return;
    }
    formatParameterDisplay(static_cast<int32_t>(id), static_cast<float>(toPlain(id, normalized)), text, capacity);
}

bool parseText(ParamID id, const char* text, ParamValue* normalized)
{
    if (!isParameter(id) || !text || !normalized)
        return false;
    const int32_t index = static_cast<int32_t>(id);
    const ParameterRow& row = parameterRow(index);
    if (row.names) {
        // The names first: "1/8" is a name of Note Length before it is the number 1.
        const char* p = text;
        while (*p == ' ')
            ++p;
        // A name's position in the row is its step above minInteger. The comparison is exact: case
        // and trailing spaces count.
        for (int32_t i = 0; i < row.nameCount; ++i) {
            if (std::strcmp(p, row.names[i]) == 0) {
                *normalized = toNormalized(id, row.minInteger + i);
                return true;
            }
        }
        if (index == kVocalRange) {
            for (int32_t i = 0; i < kNumVocalRanges; ++i) {
                if (std::strcmp(p, vocalRangeMenuName(i)) == 0) {
                    *normalized = toNormalized(id, i);
                    return true;
                }
            }
        }
    }
    // No name matched, so the whole text is read as a number; on failure *normalized keeps its old
    // value.
    float plain = 0.0f;
    if (!typedValue(index, text, &plain))
        return false;
    // A typed number reaches the effect as the VST2 text request takes it: clamped, then
    // through the table's mapping to the value the effect stores.
    const float stored = hostToInternal(index, internalToHost(index, plain));
    *normalized = toNormalized(id, stored);
    return true;
}

}  // namespace vst3params
