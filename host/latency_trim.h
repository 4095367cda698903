#pragma once

// How the host lines a plug-in's output up with its input, as a DAW with delay
// compensation does: the delay the plug-in states (initialDelay, read after resume and again
// after each audioMasterIOChanged; see VstInstance::latencySamples) is dropped from the start
// of the output, and the caller feeds as many extra frames of silence after the input so
// that the end of the processed audio comes out too.

#include <cstddef>
#include <string>
#include <vector>

#include "host/vst_instance.h"

namespace tmhost {

class LatencyTrim {
public:
    // Reads the plug-in's delay now (after resume). With `keep` nothing is trimmed.
    // Warnings about an implausible figure go to `warnings`, each once.
    LatencyTrim(VstInstance& plugin, bool keep, std::vector<std::string>& warnings);

    // Host frames dropped from the start of the output.
    size_t frames() const { return trimmed; }

    // After each processed block, before its output is written. A new delay announced
    // before any output was written (and not behind what has been processed) replaces the
    // old figure; one announced later is kept out, with a warning.
    // `processed`: frames through the plug-in before this block; `written`: frames written.
    void afterBlock(size_t processed, size_t written);

    // Of the block of `n` frames that starts at frame `processed`, the leading frames that
    // belong to the delay.
    size_t leadingFrames(size_t processed, size_t n) const;

private:
    int readNow();

    VstInstance& plugin;
    const bool keep;
    std::vector<std::string>& warnings;
    int ioChangesSeen = 0;
    size_t trimmed = 0;
};

}  // namespace tmhost
