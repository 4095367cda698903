#pragma once

// Processing one audio file through a fresh plug-in instance, as a DAW renders a track:
// read, open the plug-in, set the parameters, resume, process in blocks, suspend, close,
// write. Runs on a worker thread; several jobs run at once on different instances.

#include <atomic>
#include <cstddef>
#include <string>

#include "host/host_options.h"
#include "host/vst_instance.h"

namespace tmhost {

struct JobResult {
    bool ok = false;
    std::string error;
    std::string warning;
    size_t frames = 0;            // output frames written
    double seconds = 0.0;         // of audio written
    double realTimeFactor = 0.0;  // seconds of audio per second of processing (plug-in calls only)
    double peak = 0.0;            // largest absolute output sample, 1.0 = full scale
    int latency = 0;              // host samples trimmed from the start
    size_t nonFinite = 0;         // NaN or infinite samples the plug-in produced (written as 0)
    int outputChannels = 0;
};

// `progress` receives the finished fraction in thousandths (0..1000) as the job advances.
// With `editorPng` non-empty the editor is rendered into that file after processing.
JobResult processFile(const HostOptions& options, PluginEntryProc entry, const std::string& input,
                      const std::string& output, const std::string& editorPng, std::atomic<int>& progress);

// The temporary name a result is written under before it replaces `output` (same
// directory and extension, so the format is still known from it).
std::string partialPath(const std::string& output);

}  // namespace tmhost
