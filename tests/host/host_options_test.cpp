/*
 * Feeds argument lists to the command-line parser and checks the ParseResult that comes back. An
 * accepted line is judged by its options and warnings, a refused one by a fragment of its error
 * text. The lists leave out the host's own name, so the first plain argument is the plug-in and
 * later ones are inputs. The tests share no state except the process-wide locale, which one of
 * them changes and puts back.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

#include "host/host_options.h"

using namespace tmhost;

namespace {

ParseResult parse(std::vector<std::string> args) { return parseHostOptions(args); }

}  // namespace

TEST(HostOptions, AcceptsTheDocumentedForms)
{
    // One line mixes the spellings a value can take: a separate argument (--tail 1.5), joined by
    // '=' (--tempo=120) and attached to a short letter (-b256). The input stands among the
    // options, so plain arguments need not come last.
    const ParseResult r = parse({"plug.so", "--set", "Shift Pitch=7", "--set=Dialect=a=b", "-n", "0=0.75",
                                 "-b256", "--tempo=120", "--tail", "1.5", "--keep-latency", "--bits", "32",
                                 "-j", "3", "-q", "--editor-png", "ed.png", "--editor-scale", "1.5", "in.wav", "-o",
                                 "out.wav"});
    ASSERT_TRUE(r.ok) << r.error;
    const HostOptions& o = r.options;
    EXPECT_EQ(o.pluginPath, "plug.so");
    EXPECT_EQ(o.inputs, std::vector<std::string>{"in.wav"});
    EXPECT_EQ(o.output, "out.wav");
    // An ASSERT, because the indexing below would run past the end of a shorter list.
    ASSERT_EQ(o.assignments.size(), 3u);
    // Order is kept, the value may hold '=' and the normalised form is marked.
    EXPECT_EQ(o.assignments[0].key, "Shift Pitch");
    EXPECT_EQ(o.assignments[0].value, "7");
    EXPECT_EQ(o.assignments[1].key, "Dialect");
    // Only the first '=' of "Dialect=a=b" separates, so the key is "Dialect" and the value "a=b".
    EXPECT_EQ(o.assignments[1].value, "a=b");
    EXPECT_FALSE(o.assignments[1].normalized);
    // This one is "0=0.75", given with -n; the two before it came through --set.
    EXPECT_TRUE(o.assignments[2].normalized);
    EXPECT_EQ(o.blockSize, 256);
    EXPECT_TRUE(o.hasTempo);
    EXPECT_DOUBLE_EQ(o.tempo, 120.0);
    EXPECT_DOUBLE_EQ(o.tailSeconds, 1.5);
    EXPECT_TRUE(o.keepLatency);
    // 32 bits selects floating-point samples, not 32-bit integers.
    EXPECT_EQ(o.format, SampleFormat::Float32);
    EXPECT_EQ(o.jobs, 3);
    EXPECT_TRUE(o.quiet);
    EXPECT_EQ(o.editorPng, "ed.png");
    EXPECT_DOUBLE_EQ(o.editorScale, 1.5);
}

TEST(HostOptions, BatchAndQueriesNeedNoOutputFile)
{
    // After "--" a leading dash no longer marks an option. Without it "-odd.wav" could be read as
    // -o with "dd.wav" attached, the way -b256 is read above.
    const ParseResult batch = parse({"plug.so", "a.wav", "b.flac", "--output-dir", "out", "--", "-odd.wav"});
    ASSERT_TRUE(batch.ok) << batch.error;
    // The extra parentheses keep the macro from splitting its arguments at the commas inside the
    // braces.
    EXPECT_EQ(batch.options.inputs, (std::vector<std::string>{"a.wav", "b.flac", "-odd.wav"}));
    EXPECT_FALSE(batch.options.hasTempo);

    // A query makes the line complete without an input; "p.so" alone is refused further down.
    for (const char* query : {"--info", "-l", "--editor-png=x.png"})
        EXPECT_TRUE(parse({"plug.so", query}).ok) << query;
    EXPECT_TRUE(parse({"--help"}).options.help);
}

TEST(HostOptions, TypeUnderOutputDirAndTheOldTempoLetter)
{
    struct Case {
        std::vector<std::string> args;
        std::string type;   // the output type parsed
        bool tempo;         // -t given a number: the tempo, with a warning
    };
    // -t has two readings. Text is an output type, stored in lower case without its leading dot
    // (".wav" gives "wav"); a number such as 97.5 is a tempo, leaves the type empty and adds one
    // warning.
    const Case cases[] = {
        {{"p.so", "a.wav", "-d", "out", "-t", "FLAC"}, "flac", false},
        {{"p.so", "a.wav", "-d", "out", "--type", ".wav"}, "wav", false},
        {{"p.so", "a.wav", "-d", "out", "--type=aiff"}, "aiff", false},
        {{"p.so", "a.wav", "-d", "out", "-t", "97.5"}, "", true},
    };
    for (const auto& c : cases) {
        const ParseResult r = parse(c.args);
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.options.outputType, c.type);
        EXPECT_EQ(r.options.hasTempo, c.tempo);
        EXPECT_EQ(r.warnings.size(), c.tempo ? 1u : 0u);
        if (c.tempo) {
            EXPECT_DOUBLE_EQ(r.options.tempo, 97.5);
        }
    }
    EXPECT_TRUE(parse({"--version"}).options.version);
}

TEST(HostOptions, NumbersDoNotFollowTheLocale)
{
    // A comma-decimal locale must not turn "1.5" into 1 or a failure.
    // The same German locale by its glibc and by its Windows C runtime name.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    // The second name is tried only when the first fails, and a failed setlocale leaves the
    // current locale as it was.
    const bool haveLocale =
        std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr || std::setlocale(LC_ALL, "German_Germany.1252") != nullptr;
    const ParseResult r = parse({"p.so", "--tail", "1.5", "--tempo", "97.25", "--info"});
    // Restored before the first ASSERT, which would return early and leave later tests in the
    // German locale. The name was copied into a string because a later setlocale call may
    // overwrite the buffer it came from.
    std::setlocale(LC_ALL, previous.c_str());
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_DOUBLE_EQ(r.options.tailSeconds, 1.5);
    EXPECT_DOUBLE_EQ(r.options.tempo, 97.25);
    // Comes last, so the checks above still count on a machine without the locale.
    if (!haveLocale)
        GTEST_SKIP() << "no German locale installed; parsed in the C locale only";
}

TEST(HostOptions, RejectsBadCommandLinesWithAReason)
{
    struct Case {
        std::vector<std::string> args;
        const char* expected;   // part of the error text
    };
    // Some rows also pin down which reading or complaint wins. "--tempo -5" takes -5 as the value,
    // not as an option; "-t 0" is refused as a tempo, not as a file type; and "--bogus" is
    // reported although the output is missing too.
    const Case cases[] = {
        {{}, "no plug-in"},
        {{"p.so"}, "no input file"},
        {{"p.so", "a.wav"}, "say where"},
        {{"p.so", "a.wav", "b.wav", "-o", "x.wav"}, "-o names one output"},
        {{"p.so", "a.wav", "-o", "x.wav", "-d", "dir"}, "not both"},
        {{"p.so", "a.wav", "-o", "x.wav", "--block", "0"}, "block size"},
        {{"p.so", "a.wav", "-o", "x.wav", "--block", "65537"}, "block size"},
        {{"p.so", "a.wav", "-o", "x.wav", "--block", "12x"}, "block size"},
        {{"p.so", "a.wav", "-o", "x.wav", "--tempo", "-5"}, "tempo"},
        {{"p.so", "a.wav", "-o", "x.wav", "--tempo", "nan"}, "tempo"},
        {{"p.so", "a.wav", "-o", "x.wav", "--tail", "-1"}, "tail"},
        {{"p.so", "a.wav", "-o", "x.wav", "--set", "Volume"}, "NAME=VALUE"},
        {{"p.so", "a.wav", "-o", "x.wav", "--set", "=3"}, "NAME=VALUE"},
        {{"p.so", "a.wav", "-o", "x.wav", "--set-normalized", "0=1.5"}, "0 to 1"},
        {{"p.so", "a.wav", "-o", "x.wav", "--set-normalized", "0=half"}, "0 to 1"},
        {{"p.so", "a.wav", "-o", "x.wav", "--bits", "12"}, "unknown bit depth"},
        {{"p.so", "a.wav", "-o", "x.wav", "--format", "mp3"}, "unknown format"},
        {{"p.so", "a.wav", "-o", "x.wav", "--jobs", "0"}, "jobs"},
        {{"p.so", "--editor-png", "e.png", "--editor-scale", "3"}, "--editor-scale takes 1, 1.5 or 2"},
        {{"p.so", "--editor-png", "e.png", "--editor-scale", "big"}, "--editor-scale takes 1, 1.5 or 2"},
        {{"p.so", "a.wav", "--bogus"}, "unknown option --bogus"},
        {{"p.so", "a.wav", "-Z"}, "unknown option -Z"},
        {{"p.so", "a.wav", "--output"}, "needs a value"},
        {{"p.so", "--info=yes"}, "takes no value"},
        {{"p.so", "a.wav", "-o", "x.wav", "-t", "flac"}, "applies to --output-dir"},
        {{"p.so", "a.wav", "-d", "o", "-t", "a/b"}, "file type"},
        {{"p.so", "a.wav", "-d", "o", "-t", "0"}, "tempo"},
    };
    for (const auto& c : cases) {
        // The arguments joined by spaces, to tell the rows apart in a failure message.
        std::string shown;
        for (const auto& a : c.args)
            shown += a + " ";
        const ParseResult r = parse(c.args);
        // EXPECT rather than ASSERT, so one wrongly accepted line does not hide the rows after it.
        EXPECT_FALSE(r.ok) << shown;
        EXPECT_NE(r.error.find(c.expected), std::string::npos) << shown << "-> " << r.error;
    }
}
