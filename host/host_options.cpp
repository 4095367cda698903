/*
 * Turns command-line words into a HostOptions value and builds the usage and version texts. One
 * table drives both parsing and help: an entry holds an option's names, its help text and an
 * action that checks the value and stores it. parseHostOptions() looks up each option, runs its
 * action and stops at the first error; only after the whole line is read does it split the
 * remaining words into plug-in and inputs and check which options go together. The number parsers
 * are strict: they take the whole text or leave the target untouched.
 */
#include "host/host_options.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <functional>
#include <sstream>

#include "host/audio_file.h"

namespace tmhost {

namespace {

constexpr int kMaxBlockSize = 65536;      // host samples; far above what any DAW announces
constexpr double kMaxTempo = 999.0;       // beats per minute
constexpr int kMaxJobs = 256;

// What an option does with its value (empty for a flag). Answers an error text, or "".
using OptionAction = std::function<std::string(HostOptions&, const std::string&)>;

// The parser uses `valueName` to decide whether an option consumes a value, and hostUsage() prints
// it. `help` may hold line breaks, which hostUsage() indents, so the text itself carries no
// padding.
struct OptionEntry {
    const char* longName;     // without the leading "--"
    char shortName;           // 0 when there is none
    const char* valueName;    // null for a flag
    std::string help;
    OptionAction apply;
};

#ifdef _WIN32
// A constant rather than a macro test at each use: both wordings are compiled on every platform,
// and a plain `if` picks one.
constexpr bool kWavOnly = true;    // the built-in codec, no libsndfile
#else
constexpr bool kWavOnly = false;
#endif

std::string outputHelp()
{
    if (kWavOnly)
        return "write the result to FILE (one input only), a .wav file:\n"
               "this build reads and writes WAV only";
    return std::string("write the result to FILE (one input only); the format follows\n"
                       "the extension: ") + writableExtensions();
}

std::string typeHelp()
{
    if (kWavOnly)
        return "under --output-dir: the output type; this build writes wav only";
    return "under --output-dir: write every result as type EXT (wav, flac,\n"
           "aiff, ogg); by default each keeps its input's extension, or\n"
           "becomes .wav when that cannot be written (.mp3)";
}

// An option whose value is a whole number from 1 to `most`, kept in `field`; `what` names
// it in the error text.
OptionAction countOption(int HostOptions::*field, int most, const char* what)
{
    // The lambda lives on in the option table after this call returns, so it captures by value.
    // `what` is copied as a pointer only and has to outlive the table, as a string literal does.
    return [field, most, what](HostOptions& o, const std::string& v) {
        // The number is stored before its range is tested: "--block 65537" reaches the field and
        // is then refused. That does no harm, because failure() answers with a fresh result that
        // does not carry these options.
        if (!parseInt(v, o.*field) || o.*field < 1 || o.*field > most)
            return std::string(what) + " must be a whole number from 1 to " + std::to_string(most) + ", got \"" + v + "\"";
        return std::string();
    };
}

std::string tempoOption(HostOptions& o, const std::string& v)
{
    // Both --tempo and a numeric -t end here. 0.5 and 999 pass; 0 and 999.5 are refused.
    if (!parseDouble(v, o.tempo) || !(o.tempo > 0.0 && o.tempo <= kMaxTempo))
        return "tempo must be a number above 0 and up to 999, got \"" + v + "\"";
    // Kept apart from the value, so that a run without the option can tell that no tempo was
    // given.
    o.hasTempo = true;
    return std::string();
}

std::string typeOption(HostOptions& o, const std::string& v)
{
    std::string t = v;
    // Only one leading dot is dropped: ".WAV" becomes "wav", while "..wav" keeps a dot and is
    // refused below.
    if (!t.empty() && t[0] == '.')
        t.erase(0, 1);
    // tolower() is undefined for negative values other than EOF, which a plain char can hold for
    // non-ASCII bytes; hence the detour through unsigned char.
    for (char& c : t)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Separators and further dots are refused, so the type stays a single extension and cannot
    // alter the path. Whether the type can be written is not checked here.
    if (t.empty() || t.find_first_of("/\\.") != std::string::npos)
        return "expected a file type such as wav or flac, got \"" + v + "\"";
    o.outputType = t;
    return std::string();
}

std::string assignment(HostOptions& o, const std::string& text, bool normalized)
{
    // The first '=' splits, so a value may contain more of them: "A=b=c" gives key "A" and value
    // "b=c". An empty name is refused, an empty text value is not.
    const auto eq = text.find('=');
    if (eq == std::string::npos || eq == 0)
        return "expected NAME=VALUE, got \"" + text + "\"";
    ParameterAssignment a;
    a.key = text.substr(0, eq);
    a.value = text.substr(eq + 1);
    a.normalized = normalized;
    // Only the range is checked here; the assignment keeps the value as text. For --set the text
    // is the plug-in's own, so it cannot be judged before the plug-in is loaded.
    if (normalized) {
        double v = 0;
        if (!parseDouble(a.value, v) || !(v >= 0.0 && v <= 1.0))
            return "normalised value must be a number from 0 to 1, got \"" + a.value + "\"";
    }
    // Command-line order is kept, and processFile() applies the assignments in that order, so a
    // repeated parameter is set again by the later one.
    o.assignments.push_back(a);
    return "";
}

std::string sampleFormatOption(HostOptions& o, const std::string& v, const char* what)
{
    // --format and --bits share this function and accept the same names; `what` only changes the
    // error text.
    if (!sampleFormatFromName(v, o.format))
        return std::string("unknown ") + what + " \"" + v + "\" (use 16, 24 or float)";
    return "";
}

// The option table; --help is generated from it, so a new option (the editor window, say)
// is one entry here.
const std::vector<OptionEntry>& optionTable()
{
    // Built once, on the first call, and never changed afterwards, so the entry pointers that
    // findLong() and findShort() hand out stay valid. The order here is the order in --help.
    static const std::vector<OptionEntry> table = {
        {"output", 'o', "FILE", outputHelp(),
         [](HostOptions& o, const std::string& v) { o.output = v; return std::string(); }},
        {"output-dir", 'd', "DIR", "write each result to DIR under the input's file name\n"
                                   "(DIR is created if missing)",
         [](HostOptions& o, const std::string& v) { o.outputDir = v; return std::string(); }},
        {"type", 't', "EXT", typeHelp(), typeOption},
        {"set", 's', "NAME=TEXT", "set a parameter, by name or index, to a value given as the\n"
                                  "plug-in's own text (\"Shift Pitch=7\", \"Vocal Range=bass\")",
         [](HostOptions& o, const std::string& v) { return assignment(o, v, false); }},
        {"set-normalized", 'n', "NAME=X", "set a parameter to the normalised value X (0..1)",
         [](HostOptions& o, const std::string& v) { return assignment(o, v, true); }},
        {"tempo", 0, "BPM", "give the plug-in a host tempo (otherwise it gets no time info)", tempoOption},
        {"block", 'b', "N", "process in blocks of N samples (default 512)",
         countOption(&HostOptions::blockSize, kMaxBlockSize, "block size")},
        {"tail", 0, "SECONDS",
         "keep processing SECONDS of silence after the input ends (default: the\n"
         "tail the plug-in reports, where it reports one; 0: the input's length)",
         [](HostOptions& o, const std::string& v) {
             // The limit comes from kMaxTailSeconds but the message spells out 3600, so the two
             // have to change together.
             if (!parseDouble(v, o.tailSeconds) || !(o.tailSeconds >= 0.0 && o.tailSeconds <= kMaxTailSeconds))
                 return "tail must be a number of seconds from 0 to 3600, got \"" + v + "\"";
             // Tells "--tail 0" from no --tail at all: processFile() asks the plug-in for its tail
             // only when this flag is unset.
             o.tailGiven = true;
             return std::string();
         }},
        {"keep-latency", 0, nullptr, "do not trim the plug-in's reported delay from the output",
         [](HostOptions& o, const std::string&) { o.keepLatency = true; return std::string(); }},
        {"format", 'f', "FMT", "output samples: 16, 24 (default) or float",
         [](HostOptions& o, const std::string& v) { return sampleFormatOption(o, v, "format"); }},
        {"bits", 0, "N", "same as --format: 16, 24 or 32 (float)",
         [](HostOptions& o, const std::string& v) { return sampleFormatOption(o, v, "bit depth"); }},
        {"jobs", 'j', "N", "process up to N files at once (default: one per CPU)",
         countOption(&HostOptions::jobs, kMaxJobs, "jobs")},
        {"editor-png", 0, "FILE", "render the plug-in's editor into a PNG after processing",
         [](HostOptions& o, const std::string& v) { o.editorPng = v; return std::string(); }},
        {"editor-scale", 0, "S", "draw the editor at display scale 1, 1.5 or 2 (--editor-png and\n"
                                 "--edit; 2 gives a window twice as wide and high)",
         [](HostOptions& o, const std::string& v) {
             double scale = 0.0;
             // Comparing doubles exactly works because 1, 1.5 and 2 have exact binary forms:
             // "1.50" passes, "1.25" does not. The local variable keeps a refused scale out of the
             // options.
             if (!parseDouble(v, scale) || (scale != 1.0 && scale != 1.5 && scale != 2.0))
                 return std::string("--editor-scale takes 1, 1.5 or 2, not \"") + v + "\"";
             o.editorScale = scale;
             return std::string();
         }},
        {"edit", 0, nullptr, "open the plug-in's editor in a window and play the input through\n"
                             "it in real time, looping, until the window is closed; -o then\n"
                             "receives everything played",
         [](HostOptions& o, const std::string&) { o.edit = true; return std::string(); }},
        {"input", 0, "FILE", "an input file (the same as giving it after the plug-in)",
         [](HostOptions& o, const std::string& v) { o.inputs.push_back(v); return std::string(); }},
        {"info", 'i', nullptr, "print the plug-in's descriptor: name, vendor, version, category,\n"
                               "flags, inputs and outputs",
         [](HostOptions& o, const std::string&) { o.info = true; return std::string(); }},
        {"list", 'l', nullptr, "list the parameters (index, name, value text, label) after any\n"
                               "--set has been applied",
         [](HostOptions& o, const std::string&) { o.list = true; return std::string(); }},
        {"quiet", 'q', nullptr, "no progress bar and no per-file summary (warnings are\n"
                                "still shown)",
         [](HostOptions& o, const std::string&) { o.quiet = true; return std::string(); }},
        {"version", 0, nullptr, "show the version",
         [](HostOptions& o, const std::string&) { o.version = true; return std::string(); }},
        {"help", 'h', nullptr, "show this help",
         [](HostOptions& o, const std::string&) { o.help = true; return std::string(); }},
    };
    return table;
}

const OptionEntry* findLong(const std::string& name)
{
    // Names must match in full; abbreviations such as "--out" are not found.
    for (const auto& entry : optionTable())
        if (name == entry.longName)
            return &entry;
    return nullptr;
}

const OptionEntry* findShort(char c)
{
    // 0 marks an entry without a short name, so it must never count as a match.
    for (const auto& entry : optionTable())
        if (entry.shortName != 0 && entry.shortName == c)
            return &entry;
    return nullptr;
}

// The whole text as a number, with an optional leading '+'; false, and `value`
// untouched, for anything else.
template <typename Number>
bool parseNumber(const std::string& text, Number& value)
{
    if (text.empty())
        return false;
    const char* first = text.data();
    const char* last = first + text.size();
    // from_chars does not accept a plus sign, so it is skipped here. A lone "+" leaves an empty
    // range, which from_chars reports as an error.
    if (*first == '+')
        ++first;
    Number v = 0;
    const auto res = std::from_chars(first, last, v);
    // An overflow shows up in `ec`, trailing text in `ptr`: "12ab" stops at the 'a', before
    // `last`. from_chars skips no blanks and ignores the locale, so the decimal sign is a point
    // everywhere.
    if (res.ec != std::errc() || res.ptr != last)
        return false;
    value = v;
    return true;
}

ParseResult failure(const std::string& message)
{
    ParseResult r;
    r.ok = false;
    r.error = message;
    return r;
}

}  // namespace

bool parseDouble(const std::string& text, double& value)
{
    double v = 0;
    // from_chars reads "inf" and "nan" as numbers, so they have to be turned away here, before the
    // callers' range checks.
    if (!parseNumber(text, v) || !std::isfinite(v))
        return false;
    value = v;
    return true;
}

bool parseInt(const std::string& text, int& value)
{
    // For an int, "1.5" fails because parsing stops at the point.
    return parseNumber(text, value);
}

ParseResult parseHostOptions(const std::vector<std::string>& args)
{
    ParseResult result;
    HostOptions& o = result.options;
    std::vector<std::string> positional;
    bool optionsEnded = false;

    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Options and positional words may come in any order. A lone "-" and an empty word are too
        // short to be options and count as positional.
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            positional.push_back(arg);
            continue;
        }
        // Only the first "--" is swallowed; a later one already falls under the test above and
        // becomes positional.
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }

        const OptionEntry* entry = nullptr;
        std::string value;
        bool hasInlineValue = false;
        std::string shown;
        if (arg[1] == '-') {
            std::string name = arg.substr(2);
            // The first '=' ends the option name, so "--set=Shift Pitch=7" gives name "set" and
            // value "Shift Pitch=7". With "--output=" the value is empty but still counts as
            // given, so the next word is not consumed.
            const auto eq = name.find('=');
            if (eq != std::string::npos) {
                // The value has to be taken before `name` is cut, since both come from the same
                // string.
                value = name.substr(eq + 1);
                name = name.substr(0, eq);
                hasInlineValue = true;
            }
            entry = findLong(name);
            shown = "--" + name;
        } else {
            // A short option; its value may be attached (-b256) or the next argument.
            entry = findShort(arg[1]);
            shown = arg.substr(0, 2);
            // All that follows the letter is the value: "-b256" gives "256". Flags therefore
            // cannot be bundled: "-iq" reads as -i with the value "q" and is refused below.
            if (arg.size() > 2) {
                value = arg.substr(2);
                hasInlineValue = true;
            }
        }
        if (entry == nullptr)
            return failure("unknown option " + shown);

        if (entry->valueName != nullptr) {
            if (!hasInlineValue) {
                if (i + 1 >= args.size())
                    return failure(shown + " needs a value (" + entry->valueName + ")");
                // The increment keeps the loop from reading the value again as a word of its own.
                // The next word is taken even if it starts with '-', so "--tail -1" reaches the
                // range check instead of failing as an unknown option.
                value = args[++i];
            }
        } else if (hasInlineValue) {
            return failure(shown + " takes no value");
        }
        std::string err;
        double number = 0;
        // `shown` limits this to the short form: "-t 120" sets the tempo, "-t flac" the type, and
        // "--type 120" still goes to the type option. A number outside the tempo range is an
        // error, not a type.
        if (shown == "-t" && parseDouble(value, number)) {
            // -t once gave the tempo: a number there still does, with a word on the change.
            err = tempoOption(o, value);
            if (err.empty())
                result.warnings.push_back("-t " + value + " is taken as --tempo " + value +
                                          "; -t now names the output type");
        } else {
            err = entry->apply(o, value);
        }
        // An empty text means success. The option is prefixed here, so the actions need not know
        // under which name they were called.
        if (!err.empty())
            return failure(shown + ": " + err);
    }

    // Help and version need no plug-in, so they return before the checks below. A bad option
    // anywhere on the line has already ended the parse with an error.
    if (o.help || o.version) {
        result.ok = true;
        return result;
    }
    if (positional.empty())
        return failure("no plug-in given");
    o.pluginPath = positional.front();
    // The first positional word is the plug-in even when --input is used. Files from --input are
    // already in the list and stay ahead of the positional ones.
    o.inputs.insert(o.inputs.end(), positional.begin() + 1, positional.end());

    if (o.edit) {
        // One input or none (silence); the output is optional.
        if (o.inputs.size() > 1)
            return failure("--edit plays one input file");
        if (!o.outputDir.empty())
            return failure("--edit writes at most one output: use -o FILE");
        // Returns before the remaining checks, which would demand an output for the input.
        result.ok = true;
        return result;
    }

    // Information, the parameter list and the editor picture can be produced without audio; a run
    // with none of these needs an input.
    if (o.inputs.empty() && !o.info && !o.list && o.editorPng.empty())
        return failure("no input file given (or use --info, --list or --editor-png)");
    if (!o.output.empty() && !o.outputDir.empty())
        return failure("give either -o or --output-dir, not both");
    // Having no input at all is refused here too, for example -o together with --list alone.
    if (!o.output.empty() && o.inputs.size() != 1)
        return failure("-o names one output file; with several inputs use --output-dir");
    if (!o.outputType.empty() && o.outputDir.empty())
        return failure("-t/--type applies to --output-dir; with -o the file name's extension gives the type");
    // This holds even with --info or --list: as soon as an input is named, its result needs a
    // place.
    if (!o.inputs.empty() && o.output.empty() && o.outputDir.empty())
        return failure("say where to write the result: -o FILE or --output-dir DIR");

    result.ok = true;
    return result;
}

std::string hostUsage(const std::string& programName)
{
    std::ostringstream s;
    s << "Usage: " << programName << " PLUGIN [options] INPUT...\n"
      << "       " << programName << " PLUGIN --edit [--input FILE] [-o FILE]\n"
      << "       " << programName << " validate PLUGIN [--strictness 1..10] [--seed N]\n"
      << "\n"
      << "Runs audio files through a VST 2.4 plug-in (any plug-in binary, loaded as a DAW\n"
      << "loads it) and writes the results. Several inputs are processed in parallel, one\n"
      << "plug-in instance each (one per channel for a file with more channels than the\n"
      << "plug-in has inputs or outputs). The plug-in's own delay is trimmed so that the\n"
      << "output lines up with the input. An input file is never overwritten; an output\n"
      << "appears only when it is complete. A damaged input is processed up to the damage,\n"
      << "with a warning, and the run ends with status 1.\n";
    if (kWavOnly)
        s << "This build reads and writes WAV files only.\n";
    s << "\n"
      << "Options:\n";
    for (const auto& entry : optionTable()) {
        std::string head = "  ";
        // Four blanks stand in for a missing "-x, ", so the long names line up.
        head += entry.shortName != 0 ? std::string("-") + entry.shortName + ", " : std::string("    ");
        head += "--";
        head += entry.longName;
        if (entry.valueName != nullptr) {
            head += ' ';
            head += entry.valueName;
        }
        constexpr size_t kHelpColumn = 32;
        // A copy, because the indentation below is inserted into the text and the table is const.
        std::string help = entry.help;
        std::string indent(kHelpColumn, ' ');
        size_t pos = 0;
        while ((pos = help.find('\n', pos)) != std::string::npos) {
            help.insert(pos + 1, indent);
            // Steps over the line break and the indent just inserted; otherwise find() would meet
            // the same break again and the loop would never end.
            pos += 1 + indent.size();
        }
        // The help starts at column 32 with at least two blanks before it; a longer head gets a
        // line to itself. "  -b, --block N" is 15 characters long and is padded with 17 blanks.
        if (head.size() + 2 > kHelpColumn)
            s << head << "\n" << indent << help << "\n";
        else
            s << head << std::string(kHelpColumn - head.size(), ' ') << help << "\n";
    }
    s << "\n"
      << "Examples:\n"
      << "  " << programName << " build/TractMorph.so --set \"Shift Pitch=-5\" voice.wav -o deep.wav\n"
      << "  " << programName << " build/TractMorph.so --list --set \"Vocal Range=bass\"\n"
      << "  " << programName << " build/TractMorph.so --set \"Alienize Btn=On\" --set \"Tempo Sync Btn=On\" \\\n"
      << "      --tempo 120 --output-dir out/ a.wav " << (kWavOnly ? "b.wav" : "b.flac") << " c.wav\n"
      << "\n"
      << "Exit status:\n"
      << "  0    every file was processed\n"
      << "  1    a file or the plug-in failed: an input missing, unreadable or damaged,\n"
      << "       a sample rate the plug-in does not process, an output not written\n"
      << "  2    bad command line: an unknown option, parameter or value, an output name\n"
      << "       that cannot be written (unknown type, a folder, a missing folder)\n"
      << "  129, 130, 141, 143  stopped by SIGHUP, SIGINT, SIGPIPE (the reader of the output\n"
      << "       went away, as with | head) or SIGTERM; no partial output left\n";
    return s.str();
}

std::string hostVersion(const std::string& programName)
{
#ifndef TM_HOST_VERSION
// Used when the build does not define the version; a build that does must define it as a string,
// since it is joined to text below.
#define TM_HOST_VERSION "unknown"
#endif
    return programName + " " + TM_HOST_VERSION + (kWavOnly ? " (WAV only)" : " (libsndfile)") + "\n";
}

bool sampleFormatFromName(const std::string& name, SampleFormat& format)
{
    // Names match exactly, including case, and `format` stays untouched for an unknown one. "32"
    // means floating point, as there is no 32-bit integer choice here.
    if (name == "16" || name == "pcm16") {
        format = SampleFormat::Pcm16;
    } else if (name == "24" || name == "pcm24") {
        format = SampleFormat::Pcm24;
    } else if (name == "32" || name == "float" || name == "float32") {
        format = SampleFormat::Float32;
    } else {
        return false;
    }
    return true;
}

}  // namespace tmhost
