/*
 * Runs the built host as a child process and turns its exit status and captured text into a
 * RunResult that tests can check. run() goes through a shell and blocks until the host ends;
 * start() forks and returns at once, and its Child must then go to finish(), which waits and
 * collects the same result. Both capture into dot files in the fixture's folder, so a later run()
 * overwrites the text of an earlier one. Tests place input with writeAudio and inspect results
 * with readAudio, listRow and strayFiles.
 */
#pragma once

// Running the built tractmorph-host as a separate process, in a scratch directory.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "host/audio_file.h"
#include "host/host_options.h"
#include "host/wav_codec.h"
#include "tests/host/test_folder.h"

namespace hosttest {

namespace fs = std::filesystem;

struct RunResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

inline std::string shellQuote(const std::string& s)
{
    std::string q = "'";
    // A single quote can't be escaped inside single quotes, so it closes the string, adds an
    // escaped quote and reopens: it's becomes 'it'\''s'.
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// A fresh folder per test, and the built host run as a process in it.
class ScratchDir : public TestFolder {
protected:
    RunResult run(const std::vector<std::string>& args) const
    {
        std::string cmd = shellQuote(TM_HOST_BINARY);
        for (const auto& a : args)
            cmd += " " + shellQuote(a);
        const fs::path out = dir / ".stdout", err = dir / ".stderr";
        // Empty stdin keeps the host from waiting on the terminal.
        cmd += " >" + shellQuote(out.string()) + " 2>" + shellQuote(err.string()) + " </dev/null";
        const int status = std::system(cmd.c_str());
        RunResult r;
        // Death by a signal maps to 128 plus its number, as shells report it: signal 9 gives 137.
        r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        r.out = readText(out);
        r.err = readText(err);
        return r;
    }

    // The host started in the background; `fileSizeLimit` (bytes, 0 = none) becomes its
    // RLIMIT_FSIZE, as `ulimit -f` would set it.
    struct Child {
        pid_t pid = -1;
        fs::path out, err;
    };
    // Children running at the same time need different tags, or they would share capture files.
    Child start(const std::vector<std::string>& args, const std::string& tag, rlim_t fileSizeLimit = 0) const
    {
        Child c;
        c.out = dir / (".stdout-" + tag);
        c.err = dir / (".stderr-" + tag);
        std::vector<std::string> argv = {TM_HOST_BINARY};
        argv.insert(argv.end(), args.begin(), args.end());
        // These pointers refer into argv's strings, so argv must be complete before they are taken
        // and unchanged until execv.
        std::vector<char*> cargv;
        for (auto& a : argv)
            cargv.push_back(&a[0]);
        cargv.push_back(nullptr);
        c.pid = ::fork();
        // In the child, a failed execv ends in _exit, which skips the exit handlers and stdio
        // buffers inherited from the test process; 127 is the shell's code for a command not
        // found.
        if (c.pid == 0) {
            if (fileSizeLimit > 0) {
                const rlimit limit{fileSizeLimit, fileSizeLimit};
                ::setrlimit(RLIMIT_FSIZE, &limit);
            }
            const int in = ::open("/dev/null", O_RDONLY);
            const int out = ::open(c.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int err = ::open(c.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(in, 0);
            ::dup2(out, 1);
            ::dup2(err, 2);
            ::execv(cargv[0], cargv.data());
            ::_exit(127);
        }
        return c;
    }
    // Call once per Child: waitpid reaps the process, and the capture files are complete only
    // after that.
    static RunResult finish(const Child& c)
    {
        int status = 0;
        ::waitpid(c.pid, &status, 0);
        RunResult r;
        r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        r.out = readText(c.out);
        r.err = readText(c.err);
        return r;
    }

    // Files in the scratch directory other than the test's own and `keep`.
    std::vector<std::string> strayFiles(const std::vector<std::string>& keep) const
    {
        std::vector<std::string> stray;
        for (const auto& e : fs::recursive_directory_iterator(dir)) {
            const std::string name = e.path().filename().string();
            // The prefix match also covers the tagged captures of start().
            if (name.rfind(".stdout", 0) == 0 || name.rfind(".stderr", 0) == 0 || e.is_directory())
                continue;
            if (std::find(keep.begin(), keep.end(), fs::relative(e.path(), dir).string()) == keep.end())
                stray.push_back(fs::relative(e.path(), dir).string());
        }
        return stray;
    }

    // Float samples avoid rounding to integer steps. A failed ASSERT leaves only this helper, and
    // the test carries on.
    void writeAudio(const std::string& name, const tmhost::AudioData& audio) const
    {
        std::string error;
        ASSERT_TRUE(tmhost::wav::writeFile(path(name), audio, tmhost::SampleFormat::Float32, error)) << error;
    }

    // ASSERT needs a void function, so a failed read is recorded and the test still gets an
    // AudioData back.
    tmhost::AudioData readAudio(const std::string& name) const
    {
        tmhost::AudioData audio;
        std::string error;
        EXPECT_TRUE(tmhost::readAudioFile(path(name), audio, error)) << error;
        return audio;
    }
};

// The line of a --list table that names `parameter`, split into its columns.
inline std::vector<std::string> listRow(const std::string& listing, const std::string& parameter)
{
    size_t pos = 0;
    while (pos < listing.size()) {
        const size_t end = listing.find('\n', pos);
        const std::string line = listing.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        pos = end == std::string::npos ? listing.size() : end + 1;
        // Columns are separated by two or more spaces (names may hold single spaces).
        std::vector<std::string> cols;
        std::string cur;
        size_t spaces = 0;
        for (char c : line) {
            if (c == ' ') {
                ++spaces;
                continue;
            }
            // Spaces are judged when the next character arrives: "  0  Shift Pitch   24" gives
            // "0", "Shift Pitch", "24". Leading and trailing spaces add nothing, and a blank
            // column merges into its gap, moving later columns up by one.
            if (spaces >= 2 && !cur.empty()) {
                cols.push_back(cur);
                cur.clear();
            } else if (spaces == 1 && !cur.empty()) {
                cur += ' ';
            }
            spaces = 0;
            cur += c;
        }
        if (!cur.empty())
            cols.push_back(cur);
        if (cols.size() >= 2 && cols[1] == parameter)
            return cols;
    }
    // Empty when no row matches, so check the size before indexing.
    return {};
}

}  // namespace hosttest
