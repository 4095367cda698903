#include "host/file_job.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "host/audio_file.h"
#include "host/latency_trim.h"
#include "host/output_file.h"
#include "host/parameter_assignment.h"
#include "host/png_file.h"

namespace tmhost {

namespace {

// An output sample at least this loud counts as clipped. A plug-in's own clipper may stop a
// hair short of 1.0 (TractMorph's at 0.99999, -0.0001 dBFS), and a sample at this level is
// full scale in a 16-bit file: its largest code, 32767 / 32768.
constexpr float kClipLevel = 32767.0f / 32768.0f;

JobResult failed(const std::string& message)
{
    JobResult r;
    r.ok = false;
    r.error = message;
    return r;
}

std::string wholeNumber(double x)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.0f", x);
    return text;
}

// One plug-in instance and the file channels it carries.
struct Lane {
    std::unique_ptr<VstInstance> plugin;
    int firstChannel = 0;   // of the file
    int channels = 0;       // file channels in and out of this instance
    std::vector<std::vector<float>> in, out;   // planar, one per pin
    std::vector<float*> inPtr, outPtr;
};

// Creates, prepares and resumes the instance of `lane`.
bool startLane(Lane& lane, const HostOptions& options, PluginEntryProc entry, double rate, std::string& error)
{
    TransportSettings transport;
    transport.hasTempo = options.hasTempo;
    transport.tempo = options.tempo;
    if (!lane.plugin) {
        lane.plugin = VstInstance::create(entry, transport, error);
        if (!lane.plugin)
            return false;
    }
    VstInstance& p = *lane.plugin;
    const int block = options.blockSize;
    if (!p.prepare(rate, block, std::min(p.numInputs(), lane.channels), lane.channels, error))
        return false;
    for (const auto& a : options.assignments)
        if (!applyAssignment(p, a, error))
            return false;
    // Pins beyond the file's channels are not connected; they still get a copy of a file
    // channel, for plug-ins that ignore the connection state and would otherwise process
    // silence on them.
    lane.in.assign(static_cast<size_t>(std::max(p.numInputs(), 1)), std::vector<float>(static_cast<size_t>(block)));
    lane.out.assign(static_cast<size_t>(p.numOutputs()), std::vector<float>(static_cast<size_t>(block)));
    for (auto& b : lane.in)
        lane.inPtr.push_back(b.data());
    for (auto& b : lane.out)
        lane.outPtr.push_back(b.data());
    p.resume();
    return true;
}

// Reads up to `frames` frames, fewer only at the end of the audio or at a decoding error.
size_t readBlock(AudioReader& reader, float* samples, size_t frames)
{
    size_t got = 0;
    while (got < frames) {
        const size_t n = reader.read(samples + got * static_cast<size_t>(reader.channels()), frames - got);
        if (n == 0)
            break;
        got += n;
    }
    return got;
}

// One channel of interleaved frames (`stride` samples apart) into a buffer of its own, and
// back: a plain copy for a single channel.
void deinterleave(const float* from, size_t stride, size_t frames, float* to)
{
    if (stride == 1) {
        std::copy_n(from, frames, to);
        return;
    }
    for (size_t i = 0; i < frames; ++i)
        to[i] = from[i * stride];
}

void interleave(const float* from, size_t frames, float* to, size_t stride)
{
    if (stride == 1) {
        std::copy_n(from, frames, to);
        return;
    }
    for (size_t i = 0; i < frames; ++i)
        to[i * stride] = from[i];
}

struct OutputScan {
    float peak = 0.0f;      // largest magnitude once non-finite samples are 0
    size_t nonFinite = 0;   // NaN and infinite samples, now 0
    size_t clipped = 0;     // at or beyond kClipLevel
};

// Sets non-finite samples to 0 and measures the rest. Written on the samples' bit patterns
// without branches, so that the compiler runs it in vector registers: with the sign bit
// cleared, a float is finite exactly when its pattern is below that of infinity, and
// patterns of non-negative floats order as the floats do. Integer operations only, so a
// build for wider registers (picked at load where the system can) counts the same.
#if defined(__linux__) && defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
__attribute__((target_clones("avx2", "default")))
#endif
OutputScan scanOutput(float* samples, size_t count)
{
    static_assert(sizeof(float) == sizeof(int32_t), "a float is 32 bits");
    const auto bits = [](float f) {
        int32_t b;
        std::memcpy(&b, &f, sizeof b);
        return b;
    };
    const int32_t infinity = bits(std::numeric_limits<float>::infinity());
    const int32_t clipLevel = bits(kClipLevel);
    OutputScan scan;
    int32_t peak = 0;
    // Counted per run in 32 bits (vector lanes), a run short enough never to overflow them.
    constexpr size_t run = size_t{1} << 30;
    for (size_t from = 0; from < count; from += run) {
        const size_t to = std::min(count, from + run);
        int32_t nonFinite = 0, clipped = 0;
        for (size_t i = from; i < to; ++i) {
            int32_t s;
            std::memcpy(&s, samples + i, sizeof s);
            const int32_t magnitude = s & 0x7fffffff;
            // All ones for a finite sample, else 0 (the difference of two non-negative
            // 32-bit values cannot overflow).
            const int32_t finite = (magnitude - infinity) >> 31;
            s &= finite;
            std::memcpy(samples + i, &s, sizeof s);
            const int32_t kept = magnitude & finite;
            nonFinite += finite + 1;
            clipped -= (clipLevel - 1 - kept) >> 31;
            peak = kept > peak ? kept : peak;
        }
        scan.nonFinite += static_cast<size_t>(nonFinite);
        scan.clipped += static_cast<size_t>(clipped);
    }
    std::memcpy(&scan.peak, &peak, sizeof peak);
    return scan;
}

std::string count(size_t n, const char* what)
{
    return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
}

}  // namespace

JobResult processFile(const HostOptions& options, PluginEntryProc entry, const std::string& input,
                      const std::string& output, const std::string& editorPng, std::atomic<int>& progress)
{
    std::string error;
    const std::unique_ptr<AudioReader> reader = openAudioReader(input, error);
    if (!reader)
        return failed(error);
    const int channels = reader->channels();
    const double rate = reader->sampleRate();

    // The first instance tells whether the file fits: the rates it processes and its pins.
    std::vector<Lane> lanes(1);
    {
        TransportSettings transport;
        transport.hasTempo = options.hasTempo;
        transport.tempo = options.tempo;
        lanes[0].plugin = VstInstance::create(entry, transport, error);
        if (!lanes[0].plugin)
            return failed(error);
    }
    double lowest = 0, highest = 0;
    if (lanes[0].plugin->hostRateRange(lowest, highest) && !(rate >= lowest && rate <= highest))
        return failed("the file's rate of " + wholeNumber(rate) + " Hz is outside the rates the plug-in processes (" +
                      wholeNumber(lowest) + " to " + wholeNumber(highest) + " Hz)");
    const int outputs = lanes[0].plugin->numOutputs();
    if (outputs <= 0)
        return failed("the plug-in has no audio outputs");
    // One instance carries the file when it has a pin for every channel both ways. A
    // plug-in with fewer inputs (a mono-in, stereo-out effect) would never hear the other
    // channels, so they too go through an instance each. A plug-in without inputs (an
    // instrument) hears none of them either way.
    const int inputs = lanes[0].plugin->numInputs();
    if (channels <= outputs && (inputs <= 0 || channels <= inputs)) {
        lanes[0].channels = channels;
    } else {
        lanes.resize(static_cast<size_t>(channels));
        for (int c = 0; c < channels; ++c) {
            lanes[static_cast<size_t>(c)].firstChannel = c;
            lanes[static_cast<size_t>(c)].channels = 1;
        }
    }
    for (Lane& lane : lanes)
        if (!startLane(lane, options, entry, rate, error))
            return failed(error);

    JobResult result;
    result.instances = static_cast<int>(lanes.size());
    result.outputChannels = channels;
    LatencyTrim trim(*lanes[0].plugin, options.keepLatency, result.warnings);

    // The output exists only as our temporary until it is complete.
    const std::unique_ptr<PendingOutput> pending = PendingOutput::create(output, error);
    if (!pending)
        return failed(output + ": " + error);
    // --tail, else the longest tail the instances report (read with their settings in place).
    size_t tailFrames = static_cast<size_t>(std::llround(options.tailSeconds * rate));
    if (!options.tailGiven)
        for (Lane& lane : lanes)
            tailFrames = std::max(tailFrames, static_cast<size_t>(lane.plugin->tailSamples(kMaxTailSeconds)));
    const int64_t announced = reader->announcedFrames();
    const int64_t expected = announced < 0 ? -1 : announced + static_cast<int64_t>(tailFrames);
    const std::unique_ptr<AudioWriter> writer =
        createAudioWriter(pending->takeStream(), output, channels, rate, options.format, error, expected);
    if (!writer)
        return failed(output + ": " + error);

    const size_t block = static_cast<size_t>(options.blockSize);
    const size_t perFrame = static_cast<size_t>(channels);
    const bool floatOutput = options.format == SampleFormat::Float32;
    std::vector<float> inBlock(block * perFrame), outBlock(block * perFrame);

    size_t inFrames = 0;        // frames read from the input
    bool inputEnded = false;
    size_t processed = 0;       // frames through the plug-in, silence after the end included
    size_t written = 0;         // frames written to the output
    double pluginSeconds = 0.0;
    for (;;) {
        size_t got = 0;
        if (!inputEnded) {
            got = readBlock(*reader, inBlock.data(), block);
            inFrames += got;
            inputEnded = got < block;
        }
        std::fill(inBlock.begin() + static_cast<std::ptrdiff_t>(got * perFrame), inBlock.end(), 0.0f);
        size_t n = block;
        if (inputEnded) {
            const size_t total = inFrames + tailFrames + trim.frames();   // the delay flushed with silence
            n = std::min(block, total > processed ? total - processed : 0);
            if (n == 0)
                break;
        }

        const auto start = std::chrono::steady_clock::now();
        for (Lane& lane : lanes) {
            const size_t pins = lane.in.size();
            for (size_t pin = 0; pin < pins; ++pin) {
                const size_t src = static_cast<size_t>(lane.firstChannel) + pin % static_cast<size_t>(lane.channels);
                deinterleave(inBlock.data() + src, perFrame, n, lane.in[pin].data());
            }
            lane.plugin->process(lane.inPtr.data(), lane.outPtr.data(), static_cast<int>(n));
            for (int c = 0; c < lane.channels; ++c) {
                const size_t dst = static_cast<size_t>(lane.firstChannel + c);
                interleave(lane.out[static_cast<size_t>(c)].data(), n, outBlock.data() + dst, perFrame);
            }
        }
        pluginSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

        trim.afterBlock(processed, written);
        const size_t first = trim.leadingFrames(processed, n);
        float* keep = outBlock.data() + first * perFrame;
        const size_t keptSamples = (n - first) * perFrame;
        const OutputScan scan = scanOutput(keep, keptSamples);
        result.nonFinite += scan.nonFinite;
        result.clipped += scan.clipped;
        result.peak = std::max(result.peak, static_cast<double>(scan.peak));
        if (n > first && !writer->write(keep, n - first, error))
            return failed(output + ": " + error);
        written += n - first;
        processed += n;
        if (announced > 0) {
            const double total = static_cast<double>(announced) + static_cast<double>(tailFrames + trim.frames());
            progress.store(static_cast<int>(std::min(999.0, 1000.0 * static_cast<double>(processed) / total)),
                           std::memory_order_relaxed);
        }
    }
    result.latency = static_cast<int>(trim.frames());
    for (Lane& lane : lanes)
        lane.plugin->suspend();

    // The editor is drawn before the instances close; its picture is written once the
    // audio is in place, so a picture that cannot be made or written never costs the render.
    RgbaImage image;
    std::string editorError;
    if (!editorPng.empty() && options.editorScale > 0.0)
        lanes[0].plugin->setEditorScale(options.editorScale);
    const bool rendered = editorPng.empty() || lanes[0].plugin->renderEditor(image, editorError);
    lanes.clear();   // effClose

    if (!writer->finish(error))
        return failed(output + ": " + error);
    if (!pending->commit(error))
        return failed(error);

    // What the input could not give. libsndfile drops the frames of a damaged stretch when
    // its decoder finds its way back, and stops where it cannot: either way the output
    // holds what was decoded, and the frames lost are counted against the announcement.
    const std::string problem = reader->problem();
    const bool shortOfAnnounced = announced >= 0 && static_cast<uint64_t>(announced) > inFrames;
    if (!problem.empty() || shortOfAnnounced) {
        result.inputDamaged = true;
        const std::string of = announced >= 0 ? " of " + std::to_string(announced) : std::string();
        std::string text = problem.empty()
                               ? "only " + std::to_string(inFrames) + of + " frames could be read (damaged or cut short)"
                               : "decoding stopped after " + std::to_string(inFrames) + of + " frames (" + problem + ")";
        if (shortOfAnnounced)
            text += "; " + count(static_cast<size_t>(announced) - inFrames, "frame") + " lost";
        result.warnings.push_back(text + "; the output holds what was decoded");
    }
    if (result.nonFinite > 0)
        result.warnings.push_back("the plug-in produced " + std::to_string(result.nonFinite) +
                                  " NaN or infinite samples, written as 0");
    if (result.clipped > 0)
        result.warnings.push_back(floatOutput ? count(result.clipped, "sample") +
                                                    " at or beyond full scale (kept as they are: float output)"
                                              : "clipped " + count(result.clipped, "sample"));

    result.ok = true;
    result.frames = written;
    result.seconds = static_cast<double>(written) / rate;
    result.realTimeFactor = pluginSeconds > 0.0 ? static_cast<double>(processed) / rate / pluginSeconds : INFINITY;
    if (!editorPng.empty() && !(rendered && writePng(editorPng, image, editorError))) {
        result.ok = false;
        result.error = editorError + " (" + output + " was written)";
    }
    progress.store(1000, std::memory_order_relaxed);
    return result;
}

}  // namespace tmhost
