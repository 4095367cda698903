// `tractmorph-host validate`: the command line. The harness is host/validator_session.cpp,
// the checks host/validator_checks.cpp.

#include "host/validator.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "host/plugin_library.h"
#include "host/validator_session.h"

namespace tmhost {

namespace {

// Goes to standard output for --help, which exits 0, and to standard error after a usage error,
// which exits 2.
const char* kUsage = "usage: tractmorph-host validate PLUGIN [--strictness 1..10] [--seed N]\n";

// Decimal text to a number within low..high. `out` is written on success alone, so a caller's
// value survives a refusal.
bool parseNumber(const std::string& text, long low, long high, long& out)
{
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    // strtol leaves `end` at the first character it could not use, so "12x" stops at the x and is
    // refused. An empty text would end at its terminator and read as 0, hence the separate test.
    if (text.empty() || *end != '\0' || v < low || v > high)
        return false;
    out = v;
    return true;
}

}  // namespace

int runValidator(const std::vector<std::string>& args)
{
    Settings s;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        long v = 0;
        if (a == "--help" || a == "-h") {
            std::printf("%s", kUsage);
            return 0;
        }
        if (a == "--strictness" || a == "--seed") {
            // The bound on i is tested first, so an option in last place never reads past the
            // arguments.
            if (i + 1 >= args.size() ||
                !parseNumber(args[i + 1], a == "--seed" ? 0 : 1, a == "--seed" ? 0xFFFFFFFFL : 10, v)) {
                std::fprintf(stderr, "tractmorph-host validate: %s needs %s\n%s", a.c_str(),
                             a == "--seed" ? "a number 0..4294967295" : "a number 1..10", kUsage);
                return 2;
            }
            if (a == "--seed")
                s.seed = static_cast<uint32_t>(v);
            else
                s.strictness = static_cast<int>(v);
            // Steps over the option's value, which would otherwise be taken for the plug-in path
            // in the next round.
            ++i;
        } else if (!a.empty() && a[0] == '-') {
            std::fprintf(stderr, "tractmorph-host validate: unknown option %s\n%s", a.c_str(), kUsage);
            return 2;
        } else if (s.pluginPath.empty()) {
            s.pluginPath = a;
        } else {
            std::fprintf(stderr, "tractmorph-host validate: one plug-in only\n%s", kUsage);
            return 2;
        }
    }
    if (s.pluginPath.empty()) {
        std::fprintf(stderr, "%s", kUsage);
        return 2;
    }
    std::string error;
    PluginEntryProc entry = nullptr;
    std::unique_ptr<PluginLibrary> library = openPlugin(s.pluginPath, entry, error);
    if (!library) {
        std::fprintf(stderr, "tractmorph-host validate: %s\n", error.c_str());
        return 1;
    }
    // `entry` points into the library, so the session takes ownership of the library along with
    // it.
    Session session(s, entry, std::move(library));
    return session.run();
}

}  // namespace tmhost
