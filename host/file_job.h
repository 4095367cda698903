#pragma once

// Processing one audio file through fresh plug-in instances, as a DAW renders a track:
// open the input, open the plug-in, set the parameters, resume, then read, process and
// write block by block (memory does not grow with the file), suspend, close, and put the
// finished output in place atomically. Runs on a worker thread; several jobs run at once
// on different instances.
//
// Channels: a file with no more channels than the plug-in has inputs and outputs goes
// through one instance; a file with more (a 6-channel file through a stereo plug-in, a
// stereo file through a mono-in, stereo-out one) goes through one instance per channel,
// each fed that channel as a mono voice, so no channel is dropped.

#include <atomic>
#include <cstddef>
#include <string>
#include <vector>

#include "host/host_options.h"
#include "host/vst_instance.h"

namespace tmhost {

struct JobResult {
    bool ok = false;              // an output was written
    bool inputDamaged = false;    // ok, but the input could not be read to its announced end
    std::string error;            // when !ok
    std::vector<std::string> warnings;
    size_t frames = 0;            // output frames written
    double seconds = 0.0;         // of audio written
    double realTimeFactor = 0.0;  // seconds of audio per second of processing (plug-in calls only)
    double peak = 0.0;            // largest absolute output sample, 1.0 = full scale
    int latency = 0;              // host samples trimmed from the start
    size_t nonFinite = 0;         // NaN or infinite samples the plug-in produced (written as 0)
    size_t clipped = 0;           // output samples at or beyond full scale
    int outputChannels = 0;
    int instances = 0;            // plug-in instances the file went through
};

// `progress` receives the finished fraction in thousandths (0..1000) as the job advances.
// With `editorPng` non-empty the editor is rendered into that file after processing.
JobResult processFile(const HostOptions& options, PluginEntryProc entry, const std::string& input,
                      const std::string& output, const std::string& editorPng, std::atomic<int>& progress);

}  // namespace tmhost
