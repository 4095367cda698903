#pragma once

// Command-line options of tractmorph-host. Parsing is pure (no file or plug-in access) so that
// it can be tested on its own; everything that needs the plug-in (parameter names, value texts)
// or the file system (inputs exist, outputs differ from inputs) is checked later, in main.

#include <string>
#include <vector>

#include "host/sample_format.h"

namespace tmhost {

// Longest tail, seconds: the --tail option's bound, and the cap on a plug-in's own figure.
constexpr double kMaxTailSeconds = 3600.0;

// One --set or --set-normalized, kept in command-line order: later assignments win.
struct ParameterAssignment {
    std::string key;     // parameter name (case-insensitive) or index
    std::string value;   // the plug-in's own text, or a normalised value 0..1
    bool normalized = false;
};

struct HostOptions {
    std::string pluginPath;
    std::vector<std::string> inputs;
    std::string output;       // -o: only with a single input
    std::string outputDir;    // --output-dir: one output per input, same file name
    std::string outputType;   // -t: the extension of every output under --output-dir (lower case, no dot)
    std::vector<ParameterAssignment> assignments;
    bool hasTempo = false;
    double tempo = 0.0;       // beats per minute
    int blockSize = 512;      // host samples per process call
    double tailSeconds = 0.0; // extra output after the end of the input (when tailGiven)
    bool tailGiven = false;   // --tail given; else the plug-in's reported tail
    bool keepLatency = false;
    SampleFormat format = SampleFormat::Default;
    int jobs = 0;             // files processed at once; 0 = one per hardware thread
    bool info = false;
    bool list = false;
    bool quiet = false;
    bool help = false;
    bool version = false;
    std::string editorPng;    // render the plug-in's editor into this PNG after processing
    bool edit = false;        // --edit: the editor in a window while the input plays, looping
    double editorScale = 0.0; // --editor-scale: 1, 1.5 or 2 for --editor-png and --edit; 0: the plug-in's own
};

struct ParseResult {
    bool ok = false;
    std::string error;        // set when !ok
    std::vector<std::string> warnings;   // accepted, but worth telling the user
    HostOptions options;
};

// Parses the arguments after the program name. Long options take their value either as the
// next argument or after '=' (--block=256); "--" ends the options.
ParseResult parseHostOptions(const std::vector<std::string>& args);

// The --help text (on Windows it says that the build reads and writes WAV only).
std::string hostUsage(const std::string& programName);
// The --version text.
std::string hostVersion(const std::string& programName);

// Locale-independent number parsing of a whole string (no trailing characters allowed).
bool parseDouble(const std::string& text, double& value);
bool parseInt(const std::string& text, int& value);

}  // namespace tmhost
