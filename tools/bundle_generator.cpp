// tm-bundle-generator: writes the Turtle of the LV2 bundle (manifest.ttl, tractmorph.ttl,
// presets.ttl), the VST2 bank of the same presets (an .fxb of parameter values) and one
// VST2 program file per preset (FXP_DIR/<name>.fxp). The plug-in has one program, so a
// host's bank loader gives it one of the five; a program file loads into it, one at a time.
//
//   tm-bundle-generator PRESET_TABLE BUNDLE_DIR FXB_FILE FXP_DIR [--ui]
//
// The port ranges and defaults come from the effect's own parameter table; the presets
// from the demo's table (tools/presets.txt), applied to an effect instance exactly as
// tractmorph-host --set applies them. --ui adds the X11 UI to the Turtle.

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "host/parameter_assignment.h"
#include "host/vst_instance.h"
#include "platform/lv2/lv2_ports.h"
#include "shell/app_effect.h"
#include "shell/lv2_plugin.h"
#include "parameters/parameter_table.h"

namespace {

// How an LV2 host should show each parameter's port.
enum class PortKind { plain, integer, enumeration, toggled, logarithmic };

// One row per parameter, found by parameter number. It holds only what controlPort cannot get from
// the parameter table: the port's symbol, how it is shown and its unit.
struct PortRow {
    const char* symbol;
    PortKind kind;
    const char* unit;   // units: name, or null
};

// Indexed by the same number as hostToInternal and parameterName, so the rows must stay in
// parameter order; swapping two would put one parameter's symbol and kind on another's range. The
// symbol is written both in the port description and in each preset's values, and a host pairs the
// two by that text.
const PortRow portRows[kNumParameters] = {
    {"shift_pitch", PortKind::integer, "semitone12TET"},
    {"vocal_range", PortKind::enumeration, nullptr},
    {"throat_width", PortKind::logarithmic, nullptr},
    {"throat_length", PortKind::logarithmic, nullptr},
    {"volume", PortKind::plain, "db"},
    {"bypass", PortKind::toggled, nullptr},
    {"mutation", PortKind::integer, nullptr},
    {"mutant_mix", PortKind::integer, "pc"},
    {"dialect", PortKind::integer, nullptr},
    {"alienize", PortKind::toggled, nullptr},
    {"tempo_sync", PortKind::toggled, nullptr},
    {"note_length", PortKind::enumeration, nullptr},
};

// Filled in two steps: readTable sets the name and the assignments, then evaluate computes both
// value arrays. The Turtle and bank writers need the second step done, because until then the
// arrays hold zeros.
struct Preset {
    std::string name;
    std::vector<tmhost::ParameterAssignment> assignments;
    float normalised[kNumParameters];   // what the VST2 bank stores
    float natural[kNumParameters];      // what the LV2 ports hold
};

// Shortest text that reads back as the same float; a Turtle number either way.
std::string number(float v)
{
    // The shortest form of a float is far below 48 characters. to_chars ignores the locale, so the
    // decimal point stays a point, and it adds no terminator, hence the string is built from the
    // two pointers.
    char text[48];
    auto r = std::to_chars(text, text + sizeof text, v);
    return std::string(text, r.ptr);
}

// The same as a Turtle decimal or double literal, never an integer one ("-5.0").
std::string decimal(float v)
{
    std::string text = number(v);
    // 5.0f comes from number as "5" and becomes "5.0", while "0.25" and "1e+20" already hold a
    // point or an exponent and stay as they are.
    if (text.find_first_of(".e") == std::string::npos)
        text += ".0";
    return text;
}

// Makes text fit between the double quotes of a Turtle string by putting a backslash before each
// quote and backslash: a"b becomes a\"b. Other characters pass through unchanged.
std::string escaped(const std::string& s)
{
    std::string out;
    for (char c : s) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out;
}

// Has the shape of a VST2 entry point, so VstInstance::create can take it as a factory. Nothing
// here keeps the pointer to the new object; its lifetime is up to whoever receives the AEffect.
AEffect* VSTCALLBACK makeEffect(audioMasterCallback host)
{
    return (new app_effect(host))->getAeffect();
}

// Each line is a name followed by key=value fields, all parted by '|'. "Deep|a=1|tempo=90" gives
// the preset Deep with the single assignment a=1. The first malformed line ends the read with
// false, though presets from earlier lines are already in the vector.
bool readTable(const std::string& path, std::vector<Preset>& presets)
{
    std::ifstream in(path);
    if (!in) {
        std::cerr << "tm-bundle-generator: cannot read " << path << "\n";
        return false;
    }
    std::string line;
    int lineNumber = 0;
    while (std::getline(in, line)) {
        // Counted before blank and '#' lines are skipped, so error messages give the line as an
        // editor numbers it.
        ++lineNumber;
        if (line.empty() || line[0] == '#')
            continue;
        std::stringstream fields(line);
        Preset p{};
        std::getline(fields, p.name, '|');
        std::string field;
        // An empty field between two bars counts as a field and fails the test for '=', but a
        // single bar at the end of the line adds none.
        while (std::getline(fields, field, '|')) {
            const auto eq = field.find('=');
            // The first '=' splits the field, so a value may itself contain one. "=5" is refused
            // for its empty key; "a=" passes here with an empty value and is left for
            // applyAssignment to judge.
            if (eq == std::string::npos || eq == 0) {
                std::cerr << path << ":" << lineNumber << ": \"" << field << "\" is no assignment\n";
                return false;
            }
            // Compares the whole key, not a prefix: "tempo_sync=1" has a key of ten characters,
            // differs from "tempo" and is kept.
            if (field.compare(0, eq, "tempo") == 0)
                continue;   // the demo's host tempo
            p.assignments.push_back({field.substr(0, eq), field.substr(eq + 1), false});
        }
        // The size is in bytes, so a non-ASCII character in UTF-8 counts more than once. The limit
        // also leaves at least five zero bytes in the 28-byte name field that program writes.
        if (p.name.empty() || p.name.size() >= 24) {
            std::cerr << path << ":" << lineNumber << ": a preset needs a name of 1 to 23 characters\n";
            return false;
        }
        presets.push_back(p);
    }
    // A table with no presets counts as a failure, so main stops before it writes an empty bank.
    return !presets.empty();
}

// The values of each preset: its assignments applied to a fresh instance through the
// binary interface, as the demo's host applies them. The natural value of each port is
// then checked the way the LV2 wrapper hands it over (as typed text, effString2Parameter):
// it must land on the same normalised value.
bool evaluate(Preset& p)
{
    std::string error;
    // Two separate instances: the first takes the preset's assignments, the second receives only
    // the port texts. Checking on the first would prove nothing, as it already holds the expected
    // values.
    auto instance = tmhost::VstInstance::create(makeEffect, tmhost::TransportSettings{}, error);
    auto check = tmhost::VstInstance::create(makeEffect, tmhost::TransportSettings{}, error);
    if (!instance || !check) {
        std::cerr << "tm-bundle-generator: " << error << "\n";
        return false;
    }
    // Assignments go in table order, and the first one refused ends the run.
    for (const auto& a : p.assignments)
        if (!tmhost::applyAssignment(*instance, a, error)) {
            std::cerr << "tm-bundle-generator: preset " << p.name << ": " << error << "\n";
            return false;
        }
    // Runs over all parameters, not just the assigned ones, so those the preset leaves out are
    // recorded with the values the fresh instance has.
    for (int32_t i = 0; i < kNumParameters; ++i) {
        p.normalised[i] = instance->getParameter(i);
        p.natural[i] = hostToInternal(i, p.normalised[i]);
        check->string2parameter(i, number(p.natural[i]));
        // The comparison is exact on purpose: number loses no bits, so a difference comes from the
        // conversion between natural and normalised values, and the LV2 preset and the VST2
        // program would then not set the same state.
        if (check->getParameter(i) != p.normalised[i]) {
            std::cerr << "tm-bundle-generator: preset " << p.name << ": port value " << number(p.natural[i])
                      << " of " << portRows[i].symbol << " does not give back " << number(p.normalised[i]) << "\n";
            return false;
        }
    }
    return true;
}

// Heads all three Turtle files. A prefix that a file does not use does no harm, but a term whose
// prefix is not declared here makes the file unparsable.
const char* prefixes =
    "@prefix atom: <http://lv2plug.in/ns/ext/atom#> .\n"
    "@prefix doap: <http://usefulinc.com/ns/doap#> .\n"
    "@prefix foaf: <http://xmlns.com/foaf/0.1/> .\n"
    "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
    "@prefix opts: <http://lv2plug.in/ns/ext/options#> .\n"
    "@prefix pprops: <http://lv2plug.in/ns/ext/port-props#> .\n"
    "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
    "@prefix rdf: <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
    "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
    "@prefix time: <http://lv2plug.in/ns/ext/time#> .\n"
    "@prefix ui: <http://lv2plug.in/ns/extensions/ui#> .\n"
    "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n"
    "@prefix urid: <http://lv2plug.in/ns/ext/urid#> .\n\n";

// Both manifest and presetsTurtle name a preset through this function; the two must agree, or a
// host could not connect the manifest's entry with the values in presets.ttl.
std::string presetUri(const Preset& p)
{
    return std::string(kLv2PluginUri) + "#preset-" + p.name;
}

bool writeFile(const std::string& path, const std::string& text)
{
    // Binary mode matters for the bank and program files, where a byte of value 10 must not be
    // expanded to a line ending. The stream creates no directories, so the target directory must
    // exist already.
    std::ofstream out(path, std::ios::binary);
    out << text;
    // A failed open leaves the stream in a failed state too, so this one test covers both opening
    // and writing.
    if (!out) {
        std::cerr << "tm-bundle-generator: cannot write " << path << "\n";
        return false;
    }
    return true;
}

// The manifest is what a host reads first to discover the bundle. It therefore holds only
// identities, binaries and labels, and sends the host to the other files through rdfs:seeAlso for
// the rest.
std::string manifest(const std::vector<Preset>& presets, bool withUi)
{
    std::ostringstream t;
    t << prefixes;
    t << "<" << kLv2PluginUri << ">\n    a lv2:Plugin ;\n    lv2:binary <" << kLv2DspBinary
      << "> ;\n    rdfs:seeAlso <tractmorph.ttl> .\n\n";
    if (withUi)
        t << "<" << kLv2UiUri << ">\n    a ui:X11UI ;\n    ui:binary <" << kLv2UiBinary
          << "> ;\n    rdfs:seeAlso <tractmorph.ttl> .\n\n";
    for (const auto& p : presets)
        t << "<" << presetUri(p) << ">\n    a pset:Preset ;\n    lv2:appliesTo <" << kLv2PluginUri
          << "> ;\n    rdfs:label \"" << escaped(p.name) << "\" ;\n    rdfs:seeAlso <presets.ttl> .\n\n";
    return t.str();
}

// Writes the inside of one port block; the caller writes the brackets. The maximum goes out
// without a semicolon, and each optional property after it brings its own leading " ;", so every
// combination of kind and unit ends correctly.
void controlPort(std::ostringstream& t, uint32_t index, int32_t parameter)
{
    const PortRow& row = portRows[parameter];
    // The ends of the normalised range give the port's limits, which relies on hostToInternal
    // rising from 0 to 1.
    const float low = hostToInternal(parameter, 0.0f);
    const float high = hostToInternal(parameter, 1.0f);
    const float def = hostToInternal(parameter, parameterDefault(parameter));
    t << "        a lv2:InputPort , lv2:ControlPort ;\n";
    t << "        lv2:index " << index << " ;\n";
    t << "        lv2:symbol \"" << row.symbol << "\" ;\n";
    t << "        lv2:name \"" << escaped(parameterName(parameter)) << "\" ;\n";
    t << "        lv2:default " << number(def) << " ;\n";
    t << "        lv2:minimum " << number(low) << " ;\n";
    t << "        lv2:maximum " << number(high);
    switch (row.kind) {
    case PortKind::integer:
        t << " ;\n        lv2:portProperty lv2:integer";
        break;
    case PortKind::toggled:
        t << " ;\n        lv2:portProperty lv2:toggled";
        break;
    case PortKind::logarithmic:
        t << " ;\n        lv2:portProperty pprops:logarithmic";
        break;
    case PortKind::enumeration: {
        t << " ;\n        lv2:portProperty lv2:integer , lv2:enumeration ;\n        lv2:scalePoint ";
        // Enumerations are taken to start at 0, with the maximum as the last entry: a maximum of 3
        // gives four scale points, 0 to 3.
        const int32_t count = static_cast<int32_t>(high) + 1;
        for (int32_t v = 0; v < count; ++v) {
            // The names the editor's menus show.
            const char* label = parameter == kVocalRange ? vocalRangeMenuName(v) : noteLengthName(v);
            t << (v ? " , " : "") << "[ rdfs:label \"" << escaped(label) << "\" ; rdf:value " << v << " ]";
        }
        break;
    }
    case PortKind::plain:
        break;
    }
    if (row.unit)
        t << " ;\n        units:unit units:" << row.unit;
    t << "\n";
}

// Ports are written as one list: four audio ports, the parameters, then latency, time and enabled.
// The audio indices come from the loop and the others from lv2ports, and together they must number
// the ports without gaps or repeats, as LV2 requires.
std::string pluginTurtle(bool withUi)
{
    const int32_t n = kNumParameters;
    std::ostringstream t;
    t << prefixes;
    t << "<" << kLv2PluginUri << ">\n";
    t << "    a lv2:Plugin , lv2:PitchPlugin ;\n";
    t << "    doap:name \"TractMorph\" ;\n";
    t << "    lv2:project [\n        a doap:Project ;\n        doap:name \"TractMorph\" ;\n"
      << "        doap:maintainer [ a foaf:Person ; foaf:name \"Halvard\" ]\n    ] ;\n";
    t << "    lv2:minorVersion 0 ;\n    lv2:microVersion 0 ;\n";
    t << "    lv2:optionalFeature lv2:hardRTCapable , urid:map , opts:options ;\n";
    if (withUi)
        t << "    ui:ui <" << kLv2UiUri << "> ;\n";
    const char* audio[4][3] = {{"lv2:InputPort", "in_left", "Input L"},
                               {"lv2:InputPort", "in_right", "Input R"},
                               {"lv2:OutputPort", "out_left", "Output L"},
                               {"lv2:OutputPort", "out_right", "Output R"}};
    t << "    lv2:port [\n";
    for (uint32_t i = 0; i < 4; ++i) {
        t << "        a " << audio[i][0] << " , lv2:AudioPort ;\n";
        t << "        lv2:index " << i << " ;\n        lv2:symbol \"" << audio[i][1] << "\" ;\n        lv2:name \""
          << audio[i][2] << "\"";
        // A mono host may leave the right channels unconnected.
        if (i == lv2ports::audioInRight || i == lv2ports::audioOutRight)
            t << " ;\n        lv2:portProperty lv2:connectionOptional";
        // Each block closes by opening the next one, so a further port must follow. Only the last
        // port, enabled, ends the list with "] .", and a port added after it would have to take
        // over that ending.
        t << "\n    ] , [\n";
    }
    for (int32_t p = 0; p < n; ++p) {
        controlPort(t, lv2ports::parameter(p), p);
        t << "    ] , [\n";
    }
    t << "        a lv2:OutputPort , lv2:ControlPort ;\n";
    t << "        lv2:index " << lv2ports::latency(n) << " ;\n";
    t << "        lv2:symbol \"latency\" ;\n        lv2:name \"Latency\" ;\n";
    t << "        lv2:designation lv2:latency ;\n";
    t << "        lv2:portProperty lv2:reportsLatency , lv2:integer ;\n";
    t << "        lv2:minimum 0 ;\n        lv2:maximum 192000 ;\n        units:unit units:frame\n";
    t << "    ] , [\n";
    t << "        a lv2:InputPort , atom:AtomPort ;\n";
    t << "        lv2:index " << lv2ports::time(n) << " ;\n";
    t << "        lv2:symbol \"time\" ;\n        lv2:name \"Time\" ;\n";
    t << "        atom:bufferType atom:Sequence ;\n        atom:supports time:Position ;\n";
    t << "        lv2:designation lv2:control\n";
    t << "    ] , [\n";
    t << "        a lv2:InputPort , lv2:ControlPort ;\n";
    t << "        lv2:index " << lv2ports::enabled(n) << " ;\n";
    t << "        lv2:symbol \"enabled\" ;\n        lv2:name \"Enabled\" ;\n";
    t << "        lv2:designation lv2:enabled ;\n";
    t << "        lv2:portProperty lv2:toggled , pprops:notOnGUI ;\n";
    // The default is 1, so a host that merely applies port defaults gets the plug-in running and
    // not bypassed.
    t << "        lv2:default 1 ;\n        lv2:minimum 0 ;\n        lv2:maximum 1\n";
    t << "    ] .\n";
    if (withUi) {
        t << "\n<" << kLv2UiUri << ">\n    a ui:X11UI ;\n";
        t << "    lv2:requiredFeature ui:idleInterface , ui:parent ;\n";
        t << "    lv2:optionalFeature ui:resize , ui:touch , <http://lv2plug.in/ns/ext/instance-access> ,\n"
          << "        <http://lv2plug.in/ns/ext/data-access> , urid:map , opts:options ;\n";
        t << "    opts:supportedOption ui:scaleFactor ;\n";
        t << "    lv2:extensionData ui:idleInterface , opts:interface .\n";
    }
    return t.str();
}

// Every preset lists a value for every parameter, so loading one replaces the whole state and
// nothing carries over from the preset before it.
std::string presetsTurtle(const std::vector<Preset>& presets)
{
    std::ostringstream t;
    t << prefixes;
    for (const auto& p : presets) {
        t << "<" << presetUri(p) << ">\n    a pset:Preset ;\n    lv2:appliesTo <" << kLv2PluginUri << "> ;\n";
        t << "    rdfs:label \"" << escaped(p.name) << "\" ;\n    lv2:port ";
        // Decimal literals throughout: hosts read a preset's values as floats, and some
        // skip values typed as integers.
        for (int32_t i = 0; i < kNumParameters; ++i)
            t << (i ? " , " : "") << "[\n        lv2:symbol \"" << portRows[i].symbol << "\" ;\n        pset:value "
              << decimal(p.natural[i]) << "\n    ]";
        t << " .\n\n";
    }
    return t.str();
}

// The VST2 bank: big-endian 'CcnK' chunks, an 'FxBk' bank (version 2, current program 0)
// of 'FxCk' programs, each the program name (28 bytes) and the normalised values. A
// program file is one such 'FxCk' chunk on its own.
void putInt(std::string& out, uint32_t v)
{
    // Highest byte first whatever the machine's own order: 0x01020304 is appended as 01 02 03 04.
    for (int shift = 24; shift >= 0; shift -= 8)
        out += static_cast<char>((v >> shift) & 0xff);
}

void putFloat(std::string& out, float v)
{
    // Copies the bit pattern instead of converting the value: 1.0f is 0x3F800000 and goes out as
    // 3F 80 00 00.
    uint32_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    putInt(out, bits);
}

void putMagic(std::string& out, const char* four)
{
    // The explicit length keeps the literal's terminating zero out of the file.
    out.append(four, 4);
}

// The body is built first because the size field counts only what follows it, not the magic and
// the size themselves. With twelve parameters the body is 20 + 28 + 48 = 96 bytes, and the whole
// chunk 104.
std::string program(const Preset& p, VstInt32 uniqueId, VstInt32 version)
{
    std::string body;
    putMagic(body, "FxCk");
    putInt(body, 1);   // format version
    putInt(body, static_cast<uint32_t>(uniqueId));
    putInt(body, static_cast<uint32_t>(version));
    putInt(body, kNumParameters);
    std::string name = p.name;
    name.resize(28, '\0');
    body += name;
    for (int32_t i = 0; i < kNumParameters; ++i)
        putFloat(body, p.normalised[i]);
    std::string out;
    putMagic(out, "CcnK");
    putInt(out, static_cast<uint32_t>(body.size()));
    return out + body;
}

// Programs are embedded as complete chunks, each with its own magic and size. With five presets of
// 104 bytes the size field is 24 + 124 + 520 = 668.
std::string bank(const std::vector<Preset>& presets, VstInt32 uniqueId, VstInt32 version)
{
    std::string programs;
    for (const auto& p : presets)
        programs += program(p, uniqueId, version);
    std::string body;
    putMagic(body, "FxBk");
    putInt(body, 2);   // format version
    putInt(body, static_cast<uint32_t>(uniqueId));
    putInt(body, static_cast<uint32_t>(version));
    putInt(body, static_cast<uint32_t>(presets.size()));
    putInt(body, 0);   // current program
    // Zero bytes that fill up the bank header; readers expect the first program at a fixed offset,
    // so the count must not change.
    body.append(124, '\0');
    body += programs;
    std::string out;
    putMagic(out, "CcnK");
    putInt(out, static_cast<uint32_t>(body.size()));
    return out + body;
}

}  // namespace

// All presets are read and evaluated before the first file is written, so a bad table or preset
// leaves existing output untouched. Returns 2 for wrong usage and 1 for any later failure.
int main(int argc, char** argv)
{
    if (argc < 5 || argc > 6 || (argc == 6 && std::strcmp(argv[5], "--ui") != 0)) {
        std::cerr << "usage: tm-bundle-generator PRESET_TABLE BUNDLE_DIR FXB_FILE FXP_DIR [--ui]\n";
        return 2;
    }
    const bool withUi = argc == 6;
    std::vector<Preset> presets;
    if (!readTable(argv[1], presets))
        return 1;
    for (auto& p : presets)
        if (!evaluate(p))
            return 1;

    const std::string dir = argv[2];
    // The bank names the plug-in by its unique ID and version, read from an instance.
    AEffect probe{};
    {
        // The lambda captures nothing, so it converts to the plain callback pointer VST2 wants. It
        // reports host version 2.4 and answers every other request with 0.
        app_effect effect([](AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) -> VstIntPtr {
            return opcode == audioMasterVersion ? 2400 : 0;
        });
        // Copied by value because the effect is destroyed at the end of this block. Afterwards
        // only plain numbers such as uniqueID and version may be read from the copy, as its
        // pointers refer to the dead object.
        probe = *effect.getAeffect();
    }
    // Written in this order, stopping at the first failure; files already written stay on disk.
    if (!writeFile(dir + "/manifest.ttl", manifest(presets, withUi)) ||
        !writeFile(dir + "/tractmorph.ttl", pluginTurtle(withUi)) ||
        !writeFile(dir + "/presets.ttl", presetsTurtle(presets)) ||
        !writeFile(argv[3], bank(presets, probe.uniqueID, probe.version)))
        return 1;
    // The preset name becomes the file name, so names must be unique in the table: a second preset
    // of the same name would overwrite the first one's file.
    for (const auto& p : presets)
        if (!writeFile(std::string(argv[4]) + "/" + p.name + ".fxp", program(p, probe.uniqueID, probe.version)))
            return 1;
    return 0;
}
