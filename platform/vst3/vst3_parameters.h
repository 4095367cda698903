#pragma once

// The twelve parameters as a VST 3 host sees them, from the one parameter table
// (parameters/parameter_table.h): ids 0..11 in the table's order, the table's names,
// short names and units, and the normalised values of the format.
//
// A stepped parameter (the table's Stepped and Switch kinds) has stepCount = its number
// of steps less one, and its normalised value is step / stepCount, the format's rule for
// discrete values: Shift Pitch +12 is step 36 of 48, 0.75. From the host's side a value
// x of such a parameter is step min(stepCount, floor(x * (stepCount + 1))), so a host
// that shows the steps as a list or moves a knob across them lands on the step it shows.
// The plain value of a step is the table's internal value (semitones, the choice index,
// 0/1). Vocal Range therefore reads 0, 1/3, 2/3, 1 here where the VST2 parameter reads
// 0, 0.25, 0.5, 0.75: both name the same four choices.
// A continuous parameter has stepCount 0, its plain value in the table's internal unit,
// and the table's mappings both ways.
//
// No state; any thread.

#include <cstdint>

#include "platform/vst3/vst3_audio.h"

namespace vst3params {

using vst3::ParamID;
using vst3::ParamValue;

bool isParameter(ParamID id);
// stepCount of ParameterInfo: 48 Shift Pitch, 3 Vocal Range, 24 Mutation, 14 Note Length,
// 1 the switches, 0 the continuous parameters.
int32_t stepCount(ParamID id);
// kCanAutomate for all, kIsList for the named choices (Vocal Range, Note Length), kIsBypass
// for Bypass.
int32_t flags(ParamID id);
// Normalised (clamped into 0..1) -> plain; NaN stays NaN (the core ignores it).
double toPlain(ParamID id, ParamValue normalized);
// Plain (clamped into the range; a stepped one rounded to its step) -> normalised.
ParamValue toNormalized(ParamID id, double plain);
// The ParameterInfo of id; false for an id that is no parameter.
bool describe(ParamID id, vst3::ParameterInfo& info);
// The display text of a normalised value (the VST2 display texts), terminated.
void displayText(ParamID id, ParamValue normalized, char* text, int capacity);
// A typed or listed text back to a normalised value: a number in the display's unit, as
// the VST2 text request takes it (clamped into the range), or one of the names a stepped
// parameter shows ("1/8", "alto", "On"). False when it names no value.
bool parseText(ParamID id, const char* text, ParamValue* normalized);

}  // namespace vst3params
