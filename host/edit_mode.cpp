#include "host/edit_mode.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/audio_file.h"
#include "host/edit_window.h"
#include "host/file_identity.h"
#include "host/native_path.h"
#include "host/output_file.h"
#include "host/parameter_assignment.h"
#include "host/plugin_library.h"
#include "host/vst_instance.h"

namespace tmhost {

namespace {

constexpr double kSilenceRate = 44100.0;   // Hz, without an input
constexpr int kSilenceChannels = 2;
constexpr auto kIdleInterval = std::chrono::milliseconds(20);   // 50 Hz editor idle
// An audio thread that fell this far behind (a stalled machine) starts a new schedule
// instead of bursting to catch up.
constexpr auto kMaxLag = std::chrono::milliseconds(200);
// Seconds of output the audio thread can run ahead of the user-interface thread that
// collects it for --output; more is dropped (and reported).
constexpr double kFifoSeconds = 4.0;

// Ctrl-C or a termination request ends the run as closing the window does (the output
// is still written). Set by the signal handler, read by the user-interface loop.
volatile std::sig_atomic_t stopRequested = 0;

extern "C" void requestStop(int)
{
    stopRequested = 1;
}

constexpr int kExitUsage = 2;

int fail(const std::string& message, int status = 1)
{
    std::fprintf(stderr, "tractmorph-host: error: %s\n", message.c_str());
    return status;
}

// Single producer (the audio thread), single consumer (the user-interface thread), no
// locks: each side owns one index; release/acquire publish the samples between them.
class SampleFifo {
public:
    explicit SampleFifo(size_t capacity) : buffer(capacity) {}

    // Audio thread. All or nothing; false (nothing written) when there is no room.
    bool push(const float* samples, size_t count)
    {
        const size_t w = writeIndex.load(std::memory_order_relaxed);
        const size_t r = readIndex.load(std::memory_order_acquire);
        if (buffer.size() - (w - r) < count)
            return false;
        for (size_t i = 0; i < count; ++i)
            buffer[(w + i) % buffer.size()] = samples[i];
        writeIndex.store(w + count, std::memory_order_release);
        return true;
    }
    // User-interface thread: appends everything available to `out`.
    void drainInto(std::vector<float>& out)
    {
        const size_t r = readIndex.load(std::memory_order_relaxed);
        const size_t w = writeIndex.load(std::memory_order_acquire);
        for (size_t i = r; i != w; ++i)
            out.push_back(buffer[i % buffer.size()]);
        readIndex.store(w, std::memory_order_release);
    }

private:
    std::vector<float> buffer;
    std::atomic<size_t> writeIndex{0};
    std::atomic<size_t> readIndex{0};
};

// The audio thread's work: blocks of the looping input through the plug-in, each
// started when its time has come on the steady clock.
struct Player {
    VstInstance& plugin;
    const AudioData& input;
    int blockSize;
    SampleFifo* recording;   // null without --output
    int recordChannels;      // output channels recorded: as many as the input has, up to the plug-in's
    std::atomic<bool> running{true};
    std::atomic<size_t> droppedFrames{0};

    void run()
    {
        const int inChannels = plugin.numInputs();
        const int outChannels = plugin.numOutputs();
        const size_t block = static_cast<size_t>(blockSize);
        // Everything the loop touches is allocated here, before the first block.
        std::vector<std::vector<float>> ins(static_cast<size_t>(std::max(inChannels, 1)), std::vector<float>(block));
        std::vector<std::vector<float>> outs(static_cast<size_t>(std::max(outChannels, 1)), std::vector<float>(block));
        std::vector<float*> inPtrs, outPtrs;
        for (auto& c : ins)
            inPtrs.push_back(c.data());
        for (auto& c : outs)
            outPtrs.push_back(c.data());
        const size_t recorded = static_cast<size_t>(std::min(recordChannels, outChannels));
        std::vector<float> interleaved(block * recorded);
        const size_t frames = input.frames();
        const int fileChannels = input.channels;
        size_t position = 0;
        const auto blockTime = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(static_cast<double>(blockSize) / input.sampleRate));
        auto deadline = std::chrono::steady_clock::now();

        while (running.load(std::memory_order_relaxed)) {
            for (size_t i = 0; i < block; ++i) {
                for (int c = 0; c < inChannels; ++c) {
                    // A mono file feeds every input; extra inputs of a stereo file's plug-in get its last channel.
                    const int from = std::min(c, fileChannels - 1);
                    ins[static_cast<size_t>(c)][i] =
                        frames ? input.samples[position * static_cast<size_t>(fileChannels) + static_cast<size_t>(from)]
                               : 0.0f;
                }
                if (frames && ++position == frames)
                    position = 0;   // loop
            }
            plugin.process(inPtrs.data(), outPtrs.data(), blockSize);
            if (recording && recorded > 0) {
                for (size_t i = 0; i < block; ++i)
                    for (size_t c = 0; c < recorded; ++c)
                        interleaved[i * recorded + c] = outs[c][i];
                if (!recording->push(interleaved.data(), interleaved.size()))
                    droppedFrames.fetch_add(block, std::memory_order_relaxed);
            }
            // Real-time pace: the host's stand-in for a sound card asking for the next block.
            deadline += blockTime;
            const auto now = std::chrono::steady_clock::now();
            if (now - deadline > kMaxLag)
                deadline = now;
            std::this_thread::sleep_until(deadline);
        }
    }
};

// The window's title: the effect's name, and the parameter the user changes in the editor
// with its value as the editor shows it ("TractMorph - Vocal Range: baritone/bass").
std::string windowTitle(VstInstance& plugin, const std::string& name)
{
    const int p = plugin.lastEditedParameter();
    if (p < 0 || p >= plugin.numParams())
        return name;
    std::string value = plugin.editorText(p, plugin.getParameter(p));
    if (value.empty()) {
        value = cleanText(plugin.parameterDisplay(p));
        const std::string label = cleanText(plugin.parameterLabel(p));
        if (!label.empty())
            value += " " + label;
    }
    return name + " - " + cleanText(plugin.parameterName(p)) + ": " + value;
}

}  // namespace

int runEditMode(const HostOptions& o)
{
    std::string error;
    PluginEntryProc entry = nullptr;
    const std::unique_ptr<PluginLibrary> library = openPlugin(o.pluginPath, entry, error);
    if (!library)
        return fail(error);

    AudioData input;
    if (!o.inputs.empty()) {
        if (!readAudioFile(o.inputs.front(), input, error))
            return fail(o.inputs.front() + ": " + error);
    } else {
        input.channels = kSilenceChannels;
        input.sampleRate = kSilenceRate;
    }
    if (!o.output.empty() && !canWriteAudioFile(o.output, o.format, error))
        return fail(o.output + ": " + error);
    // As in the file mode: the recording never replaces what is played.
    for (const auto& in : o.inputs)
        if (!o.output.empty() && mayReplace(o.output, in))
            return fail("refusing to overwrite the input file " + in + " (output " + o.output + ")", kExitUsage);

    TransportSettings transport;
    transport.hasTempo = o.hasTempo;
    transport.tempo = o.tempo;
    std::unique_ptr<VstInstance> plugin = VstInstance::create(entry, transport, error);
    if (!plugin)
        return fail(o.pluginPath + ": " + error);
    const int channels = std::max(1, std::min(plugin->numInputs(), 2));
    if (!plugin->prepare(input.sampleRate, o.blockSize, channels, channels, error))
        return fail(o.pluginPath + ": " + error);
    for (const auto& a : o.assignments)
        if (!applyAssignment(*plugin, a, error))
            return fail(error);

    if (o.editorScale > 0.0)
        plugin->setEditorScale(o.editorScale);
    ERect* rect = nullptr;
    if (plugin->dispatch(effEditGetRect, 0, 0, &rect) == 0 || !rect || rect->right <= rect->left ||
        rect->bottom <= rect->top)
        return fail(o.pluginPath + ": the plug-in has no editor");
    const int width = rect->right - rect->left;
    const int height = rect->bottom - rect->top;
    // The effect's name as its file says it ("TractMorph" for .../TractMorph.so).
    std::string name = narrowName(nativePath(o.pluginPath).stem());
    if (name.empty())
        name = cleanText(plugin->dispatchText(effGetEffectName));
    std::string title = windowTitle(*plugin, name);
    std::unique_ptr<EditWindow> window = EditWindow::create(title, width, height, error);
    if (!window)
        return fail(error);
    // The editor may change its size (its own size menu): the window follows.
    plugin->setSizeWindowHandler([&window](int w, int h) { return window->resize(w, h); });
    if (plugin->dispatch(effEditOpen, 0, 0, window->parentHandle()) == 0)
        return fail(o.pluginPath + ": the editor did not open");

    // The recording keeps the input's channel count (a mono take gives a mono file).
    const int recordChannels = std::max(1, std::min(plugin->numOutputs(), input.channels));
    std::unique_ptr<SampleFifo> fifo;
    if (!o.output.empty())
        fifo.reset(new SampleFifo(static_cast<size_t>(kFifoSeconds * input.sampleRate) *
                                  static_cast<size_t>(recordChannels)));
    std::vector<float> played;
    plugin->resume();
    Player player{*plugin, input, o.blockSize, fifo.get(), recordChannels};
    std::thread audio([&player] { player.run(); });

    std::signal(SIGINT, requestStop);
    std::signal(SIGTERM, requestStop);
    while (!stopRequested && window->pump()) {
        plugin->dispatch(effEditIdle);
        const std::string now = windowTitle(*plugin, name);
        if (now != title) {
            title = now;
            window->setTitle(title);
        }
        if (fifo)
            fifo->drainInto(played);
        std::this_thread::sleep_for(kIdleInterval);
    }

    installSignalCleanup();
    player.running.store(false);
    audio.join();
    if (fifo)
        fifo->drainInto(played);
    plugin->dispatch(effEditClose);
    plugin->setSizeWindowHandler(nullptr);
    window.reset();
    plugin->suspend();

    if (!o.output.empty()) {
        AudioData out;
        out.channels = recordChannels;
        out.sampleRate = input.sampleRate;
        out.samples = std::move(played);
        if (!writeOutputFile(o.output, out, o.format, error))
            return fail(o.output + ": " + error);
        if (player.droppedFrames.load() > 0)
            std::fprintf(stderr, "warning: %zu frames were played but not recorded\n", player.droppedFrames.load());
        if (!o.quiet)
            std::printf("%s: %zu frames (%.2f s) of what was played\n", o.output.c_str(), out.frames(),
                        static_cast<double>(out.frames()) / out.sampleRate);
    }
    return 0;
}

}  // namespace tmhost
