// Cost of the tracker and output chain per sample at 44100 Hz, on a locked, shifted
// glottal vowel (period 220 samples, +7 semitones, mutation on, 30 % dry).

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "tests/voice/test_signals.h"
#include "voice/track_dsp_object.h"

namespace {

void processVoicedBlocks(benchmark::State& state)
{
    const int block = static_cast<int>(state.range(0));
    Track_DSPObject t;
    t.setPitchRatio(std::pow(2.0, 7.0 / 12.0));
    t.setMutation(4.0f);
    t.setDryPercent(30.0f);
    const test_signals::Signal voice = test_signals::glottalVowel(220, 1 << 16);
    std::vector<float> out(static_cast<std::size_t>(block));
    std::size_t at = 0;
    auto next = [&] {
        if (at + static_cast<std::size_t>(block) > voice.size())
            at = 0;
        float* ins[2] = {const_cast<float*>(voice.data() + at), nullptr};
        float* outs[2] = {out.data(), nullptr};
        t.processBlock(ins, outs, block);
        at += static_cast<std::size_t>(block);
    };
    // Settle into lock before measuring.
    for (int i = 0; i < 44100 / block + 1; ++i)
        next();
    for (auto _ : state) {
        next();
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * block);
    state.counters["ns/sample"] = benchmark::Counter(
        static_cast<double>(state.iterations() * block),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["locked"] = t.isAcquiring() ? 0.0 : 1.0;
}

}  // namespace

BENCHMARK(processVoicedBlocks)->Arg(64)->Arg(512);
