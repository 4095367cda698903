#pragma once

// Output files that are never half there: a result is written under a temporary name of its
// own, created exclusively in the target's folder, and replaces the target with one atomic
// rename (MoveFileExW with replace-existing and write-through on Windows). The target is
// never deleted first: a reader, or a second run writing the same name, always sees either
// the old file or one run's complete result, and the last run to finish wins. No existing
// regular file is ever opened for writing here, whatever its name.
//
// A target that exists and is no regular file (a FIFO, a device such as /dev/null) cannot
// be replaced, only written: it is opened and written directly. A symbolic link to a
// regular file stays a link; the file it points to is replaced.
//
// The temporaries alive at any moment are registered, so that a terminating signal
// (SIGINT, SIGTERM, SIGHUP, SIGPIPE) removes them before the process exits with 128 + the
// signal.

#include <cstdio>
#include <memory>
#include <string>

#include "host/audio_file.h"

namespace tmhost {

class PendingOutput {
public:
    // A new temporary beside `target`. Null with an error text that names the target's
    // folder (never the temporary) when it cannot be created. Any thread.
    static std::unique_ptr<PendingOutput> create(const std::string& target, std::string& error);
    ~PendingOutput();   // removes the temporary unless committed

    PendingOutput(const PendingOutput&) = delete;
    PendingOutput& operator=(const PendingOutput&) = delete;

    // The open temporary, read-write; the caller takes it over (and closes it) once.
    std::FILE* takeStream();
    // Puts the finished temporary in the target's place. The stream must be closed by now.
    bool commit(std::string& error);

private:
    PendingOutput(std::string target, std::string temporary, std::FILE* stream, int slot);
    static std::unique_ptr<PendingOutput> openDirect(const std::string& target, std::string& error);

    std::string target;
    std::string temporary;
    std::FILE* stream;
    int slot;   // in the registry the signal handler reads; -1 when writing the target directly
    bool committed = false;
};

// Writes a whole file safely (the --edit recording).
bool writeOutputFile(const std::string& target, const AudioData& audio, SampleFormat format, std::string& error);

// Main thread, at start-up: SIGINT, SIGTERM, SIGHUP and SIGPIPE remove every registered
// temporary and exit with status 128 + the signal; SIGXFSZ is ignored, so that a file-size
// limit makes the write fail (and be reported) instead of killing the process.
void installSignalCleanup();

// The folder part of `path` as it should be shown: "." for a bare name.
std::string folderOf(const std::string& path);

}  // namespace tmhost
