// tm-realtime: the plug-in as a real-time host runs it, block by block. TractMorph.so is
// loaded with dlopen and driven through processReplacing in small blocks on a spoken
// voice (raw signed 16-bit mono at the host rate), and the program prints a Markdown
// table of:
//   - the cost of each block, taken as its minimum over several fresh instances (each
//     instance processes the whole voice in turn, so the machine's noise, which strikes
//     one instance's block and not the others', drops out): median, 99th and 99.9th
//     percentile and worst block, the worst against the median; once with every setting
//     held and once with Shift Pitch automated (a new value every 50 blocks, set on the
//     audio thread between two blocks as hosts deliver automation);
//   - the minor and major page faults inside processReplacing (getrusage(RUSAGE_THREAD)
//     around each call) in the first block and in all the blocks after it, for the first
//     instance of a fresh process, which is what a host opening a session sees;
//   - the resident memory one instance holds after 10 s of processing: the growth of the
//     process's resident set over 16 instances, divided by 16.
// Each figure comes from a child process of its own (fork), so no measurement sees the
// pages another one left behind.
//
//   tm-realtime --speech RATE FILE.raw [--seconds S] [--block FRAMES] [--instances K]
//               [--shift SEMITONES]

#include <dlfcn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/vst/aeffect.h"

namespace {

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

// "Shift Pitch" (parameter 0) on its +-24 semitone scale.
float shiftParameter(double semitones)
{
    return static_cast<float>((24.0 + semitones) / 48.0);
}

struct Options {
    double rate = 44100.0;
    std::vector<float> voice;
    double seconds = 30.0;
    int block = 32;
    int instances = 5;
    double shift = 4.0;
};

// One instance, opened and resumed as a host does before playback.
struct Instance {
    AEffect* effect = nullptr;
    Instance(const Options& o)
    {
        effect = entryPoint()(hostCallback);
        if (!effect)
            throw std::runtime_error("VSTPluginMain returned no effect");
        effect->dispatcher(effect, effOpen, 0, 0, nullptr, 0.0f);
        effect->dispatcher(effect, effSetSampleRate, 0, 0, nullptr, static_cast<float>(o.rate));
        effect->dispatcher(effect, effSetBlockSize, 0, o.block, nullptr, 0.0f);
        effect->setParameter(effect, 0, shiftParameter(o.shift));
        effect->dispatcher(effect, effMainsChanged, 0, 1, nullptr, 0.0f);
    }
    ~Instance()
    {
        effect->dispatcher(effect, effMainsChanged, 0, 0, nullptr, 0.0f);
        effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
    }
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;
};

// The automated Shift Pitch: a new value every 50 blocks, round this list.
constexpr int automationInterval = 50;
constexpr double automatedShifts[] = {4.0, 7.0, -5.0, 12.0, 0.0, -12.0, 2.0, 5.0};

// Drives one instance through the voice in blocks; calls measure(k, call) around block k.
template <typename Measure>
void play(Instance& instance, const Options& o, bool automate, Measure measure)
{
    const int frames = o.block;
    const std::size_t total = std::min(o.voice.size(), static_cast<std::size_t>(o.seconds * o.rate));
    std::vector<float> left(frames), right(frames);
    AEffect* e = instance.effect;
    int k = 0;
    for (std::size_t at = 0; at + frames <= total; at += frames, ++k) {
        if (automate && k > 0 && k % automationInterval == 0) {
            const int n = sizeof automatedShifts / sizeof automatedShifts[0];
            e->setParameter(e, 0, shiftParameter(automatedShifts[(k / automationInterval) % n]));
        }
        float* in[2] = {const_cast<float*>(o.voice.data() + at), const_cast<float*>(o.voice.data() + at)};
        float* out[2] = {left.data(), right.data()};
        measure(k, [&] { e->processReplacing(e, in, out, frames); });
    }
}

// ---- the measurements, each run in a child --------------------------------------------

struct BlockCosts {
    double median = 0, p99 = 0, p999 = 0, worst = 0, first = 0;
    int worstBlock = 0;
    int blocks = 0;
};

BlockCosts blockCosts(const Options& o, bool automate)
{
    std::vector<double> best;
    for (int i = 0; i < o.instances; ++i) {
        Instance instance(o);
        std::vector<double> t;
        play(instance, o, automate, [&](int, auto call) {
            const auto start = std::chrono::steady_clock::now();
            call();
            t.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
        });
        if (best.empty())
            best = t;
        for (std::size_t k = 0; k < t.size(); ++k)
            best[k] = std::min(best[k], t[k]);
    }
    BlockCosts c;
    c.blocks = static_cast<int>(best.size());
    if (best.size() < 2)
        return c;
    c.first = best[0];
    // Every block after the first (which meets cold caches; reported on its own).
    std::vector<double> rest(best.begin() + 1, best.end());
    const auto at = std::max_element(rest.begin(), rest.end());
    c.worst = *at;
    c.worstBlock = static_cast<int>(at - rest.begin()) + 1;
    std::sort(rest.begin(), rest.end());
    auto quantile = [&](double q) { return rest[static_cast<std::size_t>(q * (rest.size() - 1))]; };
    c.median = quantile(0.5);
    c.p99 = quantile(0.99);
    c.p999 = quantile(0.999);
    return c;
}

struct Faults {
    long firstMinor = 0, firstMajor = 0, laterMinor = 0, laterMajor = 0;
    int blocksWithFaults = 0;
};

Faults pageFaults(const Options& o, bool automate)
{
    Faults f;
    Instance instance(o);
    play(instance, o, automate, [&](int k, auto call) {
        rusage before, after;
        getrusage(RUSAGE_THREAD, &before);
        call();
        getrusage(RUSAGE_THREAD, &after);
        const long minor = after.ru_minflt - before.ru_minflt;
        const long major = after.ru_majflt - before.ru_majflt;
        if (k == 0) {
            f.firstMinor = minor;
            f.firstMajor = major;
        } else {
            f.laterMinor += minor;
            f.laterMajor += major;
            f.blocksWithFaults += (minor + major) > 0;
        }
    });
    return f;
}

long residentBytes()
{
    FILE* f = std::fopen("/proc/self/statm", "r");
    if (!f)
        return 0;
    long size = 0, resident = 0;
    if (std::fscanf(f, "%ld %ld", &size, &resident) != 2)
        resident = 0;
    std::fclose(f);
    return resident * sysconf(_SC_PAGESIZE);
}

constexpr int memoryInstances = 16;
constexpr double memorySeconds = 10.0;

double residentPerInstance(const Options& o)
{
    // One instance first, so that what the process holds once (the library's data, the
    // editor's tables) is not counted per instance.
    Options first = o;
    first.seconds = 1.0;
    Instance warm(first);
    play(warm, first, false, [](int, auto call) { call(); });

    Options ten = o;
    ten.seconds = memorySeconds;
    const long before = residentBytes();
    std::vector<Instance*> all;
    for (int i = 0; i < memoryInstances; ++i) {
        all.push_back(new Instance(ten));
        play(*all.back(), ten, false, [](int, auto call) { call(); });
    }
    const long after = residentBytes();
    for (Instance* i : all)
        delete i;
    return double(after - before) / memoryInstances;
}

// Runs fn in a child process and returns what it wrote (a fixed-size record).
template <typename T, typename Fn>
T inChild(Fn fn)
{
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        throw std::runtime_error("pipe failed");
    const pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        close(pipeEnds[0]);
        int status = 0;
        try {
            const T value = fn();
            if (write(pipeEnds[1], &value, sizeof value) != static_cast<ssize_t>(sizeof value))
                status = 1;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "tm-realtime: %s\n", e.what());
            status = 1;
        }
        close(pipeEnds[1]);
        _exit(status);
    }
    close(pipeEnds[1]);
    T value{};
    const ssize_t got = read(pipeEnds[0], &value, sizeof value);
    close(pipeEnds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (got != static_cast<ssize_t>(sizeof value) || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("a measurement failed");
    return value;
}

bool readRaw16(const char* path, std::vector<float>& out)
{
    FILE* f = std::fopen(path, "rb");
    if (!f)
        return false;
    unsigned char pair[2];
    while (std::fread(pair, 1, 2, f) == 2) {
        const int code = static_cast<int16_t>(pair[0] | (pair[1] << 8));
        out.push_back(static_cast<float>(code / 32768.0));
    }
    std::fclose(f);
    return !out.empty();
}

int usage()
{
    std::fprintf(stderr, "usage: tm-realtime --speech RATE FILE.raw [--seconds S] [--block FRAMES] "
                         "[--instances K] [--shift SEMITONES]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--speech" && i + 2 < argc) {
            o.rate = std::atof(argv[i + 1]);
            if (!(o.rate > 0.0) || !readRaw16(argv[i + 2], o.voice)) {
                std::fprintf(stderr, "tm-realtime: cannot read %s\n", argv[i + 2]);
                return 2;
            }
            i += 2;
        } else if (a == "--seconds" && i + 1 < argc) {
            o.seconds = std::atof(argv[++i]);
        } else if (a == "--block" && i + 1 < argc) {
            o.block = std::atoi(argv[++i]);
        } else if (a == "--instances" && i + 1 < argc) {
            o.instances = std::atoi(argv[++i]);
        } else if (a == "--shift" && i + 1 < argc) {
            o.shift = std::atof(argv[++i]);
        } else {
            return usage();
        }
    }
    if (o.voice.empty() || o.block < 1 || o.instances < 1 || !(o.seconds > 0.0))
        return usage();
    if (o.voice.size() < o.seconds * o.rate)
        o.seconds = o.voice.size() / o.rate;
    if (o.voice.size() < memorySeconds * o.rate) {
        std::fprintf(stderr, "tm-realtime: the voice must last %g s at least\n", memorySeconds);
        return 2;
    }

    try {
        // Faults first: each child is a fresh process, as a host opening a session is.
        const Faults held = inChild<Faults>([&] { return pageFaults(o, false); });
        const Faults automated = inChild<Faults>([&] { return pageFaults(o, true); });
        const double resident = inChild<double>([&] { return residentPerInstance(o); });
        const BlockCosts steady = inChild<BlockCosts>([&] { return blockCosts(o, false); });
        const BlockCosts moving = inChild<BlockCosts>([&] { return blockCosts(o, true); });

        std::printf("%g s of speech at %g Hz, %d-sample blocks, Shift Pitch %+g; block cost = minimum over "
                    "%d fresh instances, in microseconds.\n\n",
                    o.seconds, o.rate, o.block, o.shift, o.instances);
        std::printf("| Shift Pitch | blocks | first block | median | 99th pct | 99.9th pct | worst (block) | "
                    "worst / median |\n|---|---|---|---|---|---|---|---|\n");
        for (const auto& [name, c] : {std::pair<const char*, BlockCosts>{"held", steady},
                                      std::pair<const char*, BlockCosts>{"automated every 50 blocks", moving}}) {
            std::printf("| %s | %d | %.1f | %.2f | %.2f | %.2f | %.2f (%d) | %.2f |\n", name, c.blocks, c.first,
                        c.median, c.p99, c.p999, c.worst, c.worstBlock, c.median > 0 ? c.worst / c.median : 0.0);
        }
        std::printf("\n| Shift Pitch | page faults in the first block (minor / major) | after it (minor / major) | "
                    "blocks with a fault after the first |\n|---|---|---|---|\n");
        for (const auto& [name, f] : {std::pair<const char*, Faults>{"held", held},
                                      std::pair<const char*, Faults>{"automated every 50 blocks", automated}}) {
            std::printf("| %s | %ld / %ld | %ld / %ld | %d |\n", name, f.firstMinor, f.firstMajor, f.laterMinor,
                        f.laterMajor, f.blocksWithFaults);
        }
        std::printf("\nResident memory per instance after %g s of processing (growth over %d instances): "
                    "%.2f MB\n",
                    memorySeconds, memoryInstances, resident / (1024.0 * 1024.0));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tm-realtime: %s\n", e.what());
        return 1;
    }
    return 0;
}
