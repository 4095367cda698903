#pragma once

// Applying --set and --set-normalized to a plug-in instance, using only what any VST 2
// plug-in offers: parameter names, display texts and effString2Parameter.

#include <string>

#include "host/host_options.h"
#include "host/vst_instance.h"

namespace tmhost {

// A parameter by index ("3") or by name, compared without case and surrounding blanks; a
// name also answers without a trailing " Btn" ("Alienize" for "Alienize Btn").
bool findParameter(const VstInstance& plugin, const std::string& key, int& index, std::string& error);

// Applies one assignment. A text value goes to the plug-in's effString2Parameter when it is a
// number (optionally followed by the parameter's label: "-6 dB"); a text that is no number
// ("bass", "On", "1/4T") is matched against the plug-in's own display texts, without case,
// then as the beginning of one value's display text or editor text (our plug-in's menu
// names: "bari" for "baritone/bass", "tenor" for "alto/tenor"), or as an editor's longer
// text for a display text ("soprano" for "sopr"); a beginning that several values share
// is refused with them listed. A plug-in that does not convert numbers gets the value
// whose display shows the nearest number.
// A number outside the range the display shows is clamped to its end; a number between the
// steps of a stepped parameter is set to the step the plug-in's display rounds it to; both
// with a text for the user in `warning` naming the parameter, the value asked and the value
// set. Fails, leaving the parameter as it was, for an unknown name or a text the plug-in
// cannot show.
bool applyAssignment(VstInstance& plugin, const ParameterAssignment& assignment, std::string& error,
                     std::string* warning = nullptr);

}  // namespace tmhost
