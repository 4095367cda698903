// The plug-in as a host sees it: TractMorph.so loaded with dlopen, driven through its
// binary interface (processReplacing). Reports per host sample the time and, where the
// kernel lets a process count its own instructions (perf_event_open), the instructions;
// the heap and mapped memory one more instance takes; and how much of one core 64
// instances at 44.1 kHz use, with the instance count that would fit in real time.
//
// Threads: everything runs on the benchmark's thread, which plays the host's control
// and audio threads in turn, as a single-threaded offline host does.
#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <linux/perf_event.h>
#include <malloc.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

#include "platform/vst/aeffect.h"

namespace {

// User-space instructions retired by this thread; absent (ok() false) where the kernel
// or the container refuses the counter.
class InstructionCounter {
public:
    InstructionCounter()
    {
        perf_event_attr attr;
        std::memset(&attr, 0, sizeof attr);
        attr.type = PERF_TYPE_HARDWARE;
        attr.size = sizeof attr;
        attr.config = PERF_COUNT_HW_INSTRUCTIONS;
        attr.exclude_kernel = 1;
        attr.exclude_hv = 1;
        fd = static_cast<int>(syscall(SYS_perf_event_open, &attr, 0, -1, -1, 0));
    }
    ~InstructionCounter()
    {
        if (fd >= 0)
            close(fd);
    }
    bool ok() const { return fd >= 0; }
    std::uint64_t read() const
    {
        std::uint64_t v = 0;
        if (fd < 0 || ::read(fd, &v, sizeof v) != static_cast<ssize_t>(sizeof v))
            return 0;
        return v;
    }

private:
    int fd = -1;
};

VstIntPtr VSTCALLBACK hostCallback(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float)
{
    return opcode == audioMasterVersion ? 2400 : 0;
}

using EntryPoint = AEffect* (*)(audioMasterCallback);

EntryPoint entryPoint()
{
    static EntryPoint entry = [] {
        void* library = dlopen(TM_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
        if (!library)
            throw std::runtime_error(dlerror());
        return reinterpret_cast<EntryPoint>(dlsym(library, "VSTPluginMain"));
    }();
    return entry;
}

constexpr int blockFrames = 512;

// One instance, opened and resumed as a host does before playback.
struct Instance {
    AEffect* effect = nullptr;
    Instance(double rate, float shiftParameter)
    {
        effect = entryPoint()(hostCallback);
        if (!effect)
            throw std::runtime_error("VSTPluginMain returned no effect");
        effect->dispatcher(effect, effOpen, 0, 0, nullptr, 0.0f);
        effect->dispatcher(effect, effSetSampleRate, 0, 0, nullptr, static_cast<float>(rate));
        effect->dispatcher(effect, effSetBlockSize, 0, blockFrames, nullptr, 0.0f);
        if (shiftParameter >= 0.0f)
            effect->setParameter(effect, 0, shiftParameter);
        effect->dispatcher(effect, effMainsChanged, 0, 1, nullptr, 0.0f);
    }
    ~Instance()
    {
        effect->dispatcher(effect, effMainsChanged, 0, 0, nullptr, 0.0f);
        effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
    }
};

// A voice-like test input at the host rate: a 130 Hz source with two decaying
// resonances, 0.4 s voiced and 0.1 s silent so that the tracker loses and re-acquires
// the lock (the costs of unvoiced passages are in the figure too).
std::vector<float> testVoice(double rate, int length)
{
    std::vector<float> s(length);
    const double period = rate / 130.0;
    for (int i = 0; i < length; ++i) {
        const double seconds = i / rate;
        if (std::fmod(seconds, 0.5) > 0.4)
            continue;
        const double t = std::fmod(i, period) / rate;   // seconds into the period
        s[i] = float(0.4 * std::exp(-t * 1100.0) * std::sin(2.0 * M_PI * 700.0 * t) +
                     0.2 * std::exp(-t * 1700.0) * std::sin(2.0 * M_PI * 1200.0 * t));
    }
    return s;
}

void runBlock(Instance& instance, const std::vector<float>& voice, std::size_t& at,
              std::vector<float>& left, std::vector<float>& right)
{
    if (at + blockFrames > voice.size())
        at = 0;
    float* in[2] = {const_cast<float*>(voice.data() + at), const_cast<float*>(voice.data() + at)};
    float* out[2] = {left.data(), right.data()};
    instance.effect->processReplacing(instance.effect, in, out, blockFrames);
    at += blockFrames;
}

// Argument: host rate in Hz. The shift parameter 0.5833 is +4 semitones on the
// +-24 semitone scale of "Shift Pitch".
void processReplacing(benchmark::State& state)
{
    const double rate = static_cast<double>(state.range(0));
    Instance instance(rate, (24.0f + 4.0f) / 48.0f);
    const std::vector<float> voice = testVoice(rate, static_cast<int>(rate * 2.0));
    std::vector<float> left(blockFrames), right(blockFrames);
    std::size_t at = 0;
    for (int i = 0; i < 100; ++i)   // settle: lock, fill the averages
        runBlock(instance, voice, at, left, right);

    InstructionCounter counter;
    const std::uint64_t before = counter.read();
    for (auto _ : state) {
        runBlock(instance, voice, at, left, right);
        benchmark::DoNotOptimize(left.data());
        benchmark::ClobberMemory();
    }
    const double samples = double(state.iterations()) * blockFrames;
    state.counters["ns_per_sample"] =
        benchmark::Counter(samples, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    if (counter.ok())
        state.counters["instructions_per_sample"] = double(counter.read() - before) / samples;
}
BENCHMARK(processReplacing)->Arg(44100)->Arg(96000)->Arg(192000)->Unit(benchmark::kMicrosecond);

// Heap bytes in use plus memory mapped for large blocks.
std::size_t heapInUse()
{
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

// Memory one more instance takes once the process has one (the editor's bitmaps and
// other per-process data are then already there), at 192 kHz, the largest rate.
void memoryPerInstance(benchmark::State& state)
{
    std::unique_ptr<Instance> first(new Instance(192000.0, -1.0f));
    double bytes = 0.0;
    for (auto _ : state) {
        const std::size_t before = heapInUse();
        std::vector<std::unique_ptr<Instance>> more;
        for (int i = 0; i < 4; ++i)
            more.emplace_back(new Instance(192000.0, -1.0f));
        bytes = double(heapInUse() - before) / 4.0;
    }
    state.counters["MB_per_instance"] = bytes / (1024.0 * 1024.0);
}
BENCHMARK(memoryPerInstance)->Iterations(1)->Unit(benchmark::kMillisecond);

// 64 instances at 44.1 kHz (Shift Pitch +4), all processing one block in turn as a host
// does for 64 tracks: the share of one core they take and how many would fit.
void instancesOnOneCore(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    const double rate = 44100.0;
    std::vector<std::unique_ptr<Instance>> instances;
    for (int i = 0; i < count; ++i)
        instances.emplace_back(new Instance(rate, (24.0f + 4.0f) / 48.0f));
    const std::vector<float> voice = testVoice(rate, static_cast<int>(rate * 2.0));
    std::vector<float> left(blockFrames), right(blockFrames);
    std::vector<std::size_t> at(count);
    for (int i = 0; i < count; ++i)
        at[i] = (i * 977u * blockFrames) % voice.size();   // tracks not in step
    for (int b = 0; b < 20; ++b)
        for (int i = 0; i < count; ++i)
            runBlock(*instances[i], voice, at[i], left, right);

    double busy = 0.0;   // seconds spent processing
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < count; ++i)
            runBlock(*instances[i], voice, at[i], left, right);
        busy += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize(left.data());
    }
    const double audio = double(state.iterations()) * blockFrames / rate;   // seconds
    const double load = busy / audio;                                       // cores
    state.counters["core_load"] = load;
    state.counters["instances_fit"] = count / load;
}
BENCHMARK(instancesOnOneCore)->Arg(64)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace
