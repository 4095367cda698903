#include "host/file_job.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <system_error>
#include <vector>

#include "host/audio_file.h"
#include "host/parameter_assignment.h"
#include "host/png_file.h"

namespace fs = std::filesystem;

namespace tmhost {

namespace {

JobResult failed(const std::string& message)
{
    JobResult r;
    r.ok = false;
    r.error = message;
    return r;
}

// Replaces `to` by `from`; on Windows rename does not replace an existing file.
bool replaceFile(const std::string& from, const std::string& to, std::string& error)
{
    std::error_code ec;
    fs::rename(from, to, ec);
    if (ec) {
        std::error_code ignored;
        fs::remove(to, ignored);
        fs::rename(from, to, ec);
    }
    if (ec) {
        fs::remove(from, ec);
        error = "cannot write " + to;
        return false;
    }
    return true;
}

}  // namespace

std::string partialPath(const std::string& output)
{
    const fs::path p(output);
    return (p.parent_path() / ("." + p.stem().string() + ".partial" + p.extension().string())).string();
}

JobResult processFile(const HostOptions& options, PluginEntryProc entry, const std::string& input,
                      const std::string& output, const std::string& editorPng, std::atomic<int>& progress)
{
    AudioData in;
    std::string error;
    if (!readAudioFile(input, in, error))
        return failed(error);
    if (in.channels <= 0)
        return failed(input + ": no audio channels");

    TransportSettings transport;
    transport.hasTempo = options.hasTempo;
    transport.tempo = options.tempo;
    std::unique_ptr<VstInstance> plugin = VstInstance::create(entry, transport, error);
    if (!plugin)
        return failed(error);

    // The channels the host connects: as many as the file has, as far as the plug-in has pins.
    const int usedInputs = std::min(plugin->numInputs(), in.channels);
    const int usedOutputs = std::min(plugin->numOutputs(), in.channels);
    const int block = options.blockSize;
    if (!plugin->prepare(in.sampleRate, block, usedInputs, usedOutputs, error))
        return failed(error);
    for (const auto& a : options.assignments)
        if (!applyAssignment(*plugin, a, error))
            return failed(error);
    plugin->resume();

    JobResult result;
    result.latency = options.keepLatency ? 0 : plugin->latencySamples(result.warning);
    const auto tailFrames = static_cast<size_t>(std::llround(options.tailSeconds * in.sampleRate));
    const size_t inFrames = in.frames();
    const size_t outFrames = inFrames + tailFrames;
    const size_t skip = static_cast<size_t>(result.latency);
    const size_t totalFrames = outFrames + skip;   // the delay is flushed with extra silence

    // Planar buffers for every pin the plug-in has. Pins beyond the file's channels are not
    // connected; they still get a copy of a file channel, for plug-ins that ignore the
    // connection state and would otherwise process silence on them.
    const int numIn = plugin->numInputs(), numOut = plugin->numOutputs();
    std::vector<std::vector<float>> inBuf(static_cast<size_t>(std::max(numIn, 1)), std::vector<float>(block));
    std::vector<std::vector<float>> outBuf(static_cast<size_t>(numOut), std::vector<float>(block));
    std::vector<float*> inPtr, outPtr;
    for (auto& b : inBuf)
        inPtr.push_back(b.data());
    for (auto& b : outBuf)
        outPtr.push_back(b.data());

    AudioData out;
    out.channels = usedOutputs;
    out.sampleRate = in.sampleRate;
    out.samples.assign(outFrames * static_cast<size_t>(usedOutputs), 0.0f);

    const auto start = std::chrono::steady_clock::now();
    for (size_t pos = 0; pos < totalFrames;) {
        const int n = static_cast<int>(std::min<size_t>(static_cast<size_t>(block), totalFrames - pos));
        for (int c = 0; c < numIn; ++c) {
            const size_t src = static_cast<size_t>(c % in.channels);
            float* dst = inBuf[static_cast<size_t>(c)].data();
            for (int i = 0; i < n; ++i) {
                const size_t frame = pos + static_cast<size_t>(i);
                dst[i] = frame < inFrames ? in.samples[frame * static_cast<size_t>(in.channels) + src] : 0.0f;
            }
        }
        plugin->process(inPtr.data(), outPtr.data(), n);
        for (int i = 0; i < n; ++i) {
            const size_t frame = pos + static_cast<size_t>(i);
            if (frame < skip)
                continue;
            float* dst = &out.samples[(frame - skip) * static_cast<size_t>(usedOutputs)];
            for (int c = 0; c < usedOutputs; ++c)
                dst[c] = outBuf[static_cast<size_t>(c)][static_cast<size_t>(i)];
        }
        pos += static_cast<size_t>(n);
        progress.store(static_cast<int>(1000.0 * static_cast<double>(pos) / static_cast<double>(totalFrames)),
                       std::memory_order_relaxed);
    }
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    plugin->suspend();

    if (!editorPng.empty()) {
        RgbaImage image;
        if (!plugin->renderEditor(image, error))
            return failed(error);
        if (!writePng(editorPng, image, error))
            return failed(error);
    }
    plugin.reset();   // effClose

    for (float& s : out.samples) {
        if (!std::isfinite(s)) {
            s = 0.0f;
            ++result.nonFinite;
        }
        result.peak = std::max(result.peak, static_cast<double>(std::fabs(s)));
    }
    if (result.nonFinite > 0) {
        if (!result.warning.empty())
            result.warning += "; ";
        result.warning += "the plug-in produced " + std::to_string(result.nonFinite) +
                          " NaN or infinite samples, written as 0";
    }

    const std::string partial = partialPath(output);
    if (!writeAudioFile(partial, out, options.format, error)) {
        std::error_code ec;
        fs::remove(partial, ec);
        return failed(error);
    }
    if (!replaceFile(partial, output, error))
        return failed(error);

    result.ok = true;
    result.frames = outFrames;
    result.outputChannels = usedOutputs;
    result.seconds = static_cast<double>(outFrames) / in.sampleRate;
    const double processed = static_cast<double>(totalFrames) / in.sampleRate;
    result.realTimeFactor = elapsed > 0.0 ? processed / elapsed : INFINITY;
    progress.store(1000, std::memory_order_relaxed);
    return result;
}

}  // namespace tmhost
