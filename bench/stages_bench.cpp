// Per-stage costs of the voice path at 44100 Hz, in ns per processing sample. The
// tracker with the shifter at +7 semitones, the oversampling frame and the whole
// processReplacing have their own programs (track_bench, frame_bench, plugin_bench).
//
// The tract hook is driven through MorphProbe, which feeds a chosen held period with
// every sample (here the voice's own period, as a locked tracker would), so the figures
// leave out the tracker. The hook runs an analysis frame on one sample in every 201 and
// the per-sample filtering (source correction, whitening, source colouring,
// resynthesis, coefficient change-over) on every sample. The two cannot be separated by
// a setting, but the frame always falls on the first sample of each run of 201 after a
// restart, so "filter" times only the other 200 samples of each run and "frame" only
// that one sample, with a manual clock (three clock reads per run, for every part).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <vector>

#include "dsp/glottal.h"
#include "tests/voice/morph_probe.h"
#include "tests/voice/test_signals.h"
#include "voice/track_dsp_object.h"

namespace {

constexpr double rate = 44100.0;
constexpr double voicePeriod = 220.0;   // samples, about 200 Hz

// The source filters the effect loads for its speaking style at 44.1 kHz.
void loadSourceFilters(Morph_DSPObject& voice)
{
    glottal model;
    model.setRate(rate);
    const int16_t style = 2;
    const double length = model.pulseLengthRatio(style);
    const double rise = model.riseExponent(style);
    const double fall = model.fallExponent(style);
    int16_t count = 0;
    const double* analysis = model.sourceAnalysisFilter(style, length, rise, fall, &count);
    voice.setSourceAnalysisCoefficients(count, analysis);   // copied before the next build
    count = 0;
    const double* synthesis = model.sourceSynthesisFilter(style, length, rise, fall, &count);
    voice.setSourceSynthesisCoefficients(count, synthesis);
}

void reportPerSample(benchmark::State& state, double samples)
{
    state.SetItemsProcessed(static_cast<int64_t>(samples));
    state.counters["ns_per_sample"] =
        benchmark::Counter(samples, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

enum HookPart { wholeHook = 0, filterOnly = 1, frameOnly = 2 };

// Arguments: throat length x100, throat width x100, part (HookPart). One iteration is
// one run of frameInterval samples starting with a frame sample.
void tractHook(benchmark::State& state)
{
    const double length = static_cast<double>(state.range(0)) / 100.0;
    const double width = static_cast<double>(state.range(1)) / 100.0;
    const auto part = static_cast<HookPart>(state.range(2));
    constexpr int run = Morph_DSPObject::frameInterval;

    MorphProbe probe;
    loadSourceFilters(probe);
    probe.setThroatLength(static_cast<float>(length));
    probe.setThroatWidth(width);
    probe.restart();

    const test_signals::Signal voice = test_signals::glottalVowel(voicePeriod, 1 << 16);
    std::size_t at = 0;
    double sink = 0.0;
    auto feedRun = [&](int from, int to) {
        for (int i = from; i < to; ++i) {
            sink += probe.feed(voice[at], voicePeriod);
            if (++at == voice.size())
                at = 0;
        }
    };
    // Settle the five-frame averages and the filter memories (one second).
    for (int r = 0; r < 220; ++r)
        feedRun(0, run);

    long long frames = 0;
    long long aligned = 0;   // runs whose first sample started a coefficient change-over
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        feedRun(0, 1);
        const auto t1 = std::chrono::steady_clock::now();
        const bool started = probe.getCoefficientProgress() < 1.0;
        feedRun(1, run);
        const auto t2 = std::chrono::steady_clock::now();
        const auto timed = part == wholeHook ? t2 - t0 : part == frameOnly ? t1 - t0 : t2 - t1;
        state.SetIterationTime(std::chrono::duration<double>(timed).count());
        aligned += started && probe.getCoefficientProgress() == 1.0;
        ++frames;
        benchmark::DoNotOptimize(sink);
    }
    // Every frame starts a change-over that ends within the run; 1 means the frames
    // fell on the first sample of every run, as the split assumes.
    state.counters["frame_aligned"] =
        frames > 0 ? static_cast<double>(aligned) / static_cast<double>(frames) : 0.0;
    state.counters["sections"] = probe.getModifiedCount();
    // Per sample: the whole hook and the frame over all samples of the runs (the frame's
    // share of the hook's cost), the filtering over the samples it alone ran on.
    const double runs = static_cast<double>(frames);
    reportPerSample(state, part == filterOnly ? runs * (run - 1) : runs * run);
    if (part == frameOnly)
        state.counters["s_per_frame"] =
            benchmark::Counter(runs, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Arguments: segment length in samples (0 = reverse off). postSample per sample.
void segmentReverse(benchmark::State& state)
{
    const int segment = static_cast<int>(state.range(0));
    constexpr int block = 512;
    MorphProbe probe;
    probe.setReverse(segment > 0);
    if (segment > 0)
        probe.setSegmentLength(segment);
    probe.restart();
    const test_signals::Signal voice = test_signals::glottalVowel(voicePeriod, 1 << 16);
    std::size_t at = 0;
    double sink = 0.0;
    for (int i = 0; i < SegmentReverse::ringLength; ++i) {   // fill the ring
        sink += probe.post(voice[at]);
        at = (at + 1) % voice.size();
    }
    for (auto _ : state) {
        for (int i = 0; i < block; ++i) {
            sink += probe.post(voice[at]);
            if (++at == voice.size())
                at = 0;
        }
        benchmark::DoNotOptimize(sink);
    }
    reportPerSample(state, static_cast<double>(state.iterations()) * block);
}

// Argument: pitch ratio x10000. Track_DSPObject::processBlock on a locked glottal
// vowel, no mutation, fully wet, blocks of 512.
void shifterRatio(benchmark::State& state)
{
    const double ratio = static_cast<double>(state.range(0)) / 10000.0;
    constexpr int block = 512;
    Track_DSPObject t;
    t.setPitchRatio(ratio);
    const test_signals::Signal voice = test_signals::glottalVowel(voicePeriod, 1 << 16);
    std::vector<float> out(block);
    std::size_t at = 0;
    auto next = [&] {
        if (at + block > voice.size())
            at = 0;
        float* ins[2] = {const_cast<float*>(voice.data() + at), nullptr};
        float* outs[2] = {out.data(), nullptr};
        t.processBlock(ins, outs, block);
        at += block;
    };
    for (int i = 0; i < static_cast<int>(rate) / block + 1; ++i)   // lock first
        next();
    for (auto _ : state) {
        next();
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    reportPerSample(state, static_cast<double>(state.iterations()) * block);
    state.counters["locked"] = t.isAcquiring() ? 0.0 : 1.0;
    state.counters["ratio_in_use"] = t.getRatioInUse();
}

}  // namespace

BENCHMARK(tractHook)
    ->ArgNames({"length_x100", "width_x100", "part"})
    ->Args({100, 100, wholeHook})
    ->Args({100, 100, filterOnly})
    ->Args({100, 100, frameOnly})
    ->UseManualTime();
BENCHMARK(tractHook)
    ->ArgNames({"length_x100", "width_x100", "part"})
    ->Args({100, 80, wholeHook})
    ->Args({200, 80, wholeHook})
    ->Args({100, 80, filterOnly})
    ->Args({200, 80, filterOnly})
    ->Args({100, 80, frameOnly})
    ->Args({200, 80, frameOnly})
    ->UseManualTime();
BENCHMARK(segmentReverse)->ArgName("segment")->Arg(0)->Arg(960)->Arg(95040);
BENCHMARK(shifterRatio)->ArgName("ratio_x10000")->Arg(10000)->Arg(14983)->Arg(5000);
