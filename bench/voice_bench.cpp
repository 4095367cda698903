// Cost of the whole voice chain (tracker, tract analysis and resynthesis, shifter,
// mutation, mix, segment reverse, output) per processing-rate sample.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "voice/morph_dsp_object.h"

namespace {

// A steady voiced signal: 150 Hz pulse-like source with a decaying resonance per
// period, so that the tracker locks and every frame is pitch-synchronous.
std::vector<float> voicedSignal(int length)
{
    std::vector<float> s(length);
    const double period = 44100.0 / 150.0;   // samples
    for (int i = 0; i < length; ++i) {
        const double t = std::fmod(i, period);
        s[i] = float(0.4 * std::exp(-t / 40.0) * std::sin(2.0 * M_PI * 700.0 * t / 44100.0) +
                     0.2 * std::exp(-t / 25.0) * std::sin(2.0 * M_PI * 1200.0 * t / 44100.0));
    }
    return s;
}

// Argument: 0 = defaults, 1 = all features on.
void morphBlock(benchmark::State& state)
{
    const bool allOn = state.range(0) != 0;
    const int frames = 512;
    Morph_DSPObject morph;
    if (allOn) {
        morph.setPitchRatio(std::pow(2.0, 7.0 / 12.0));   // +7 semitones
        morph.setThroatLength(1.5f);
        morph.setThroatWidth(0.8);
        morph.setMutation(8.0f);
        morph.setDryPercent(50.0f);
        morph.setReverse(true);
        morph.setDialect(10.0f);
    }
    const std::vector<float> voice = voicedSignal(44100);
    std::vector<float> out(frames);
    // Settle: lock the tracker and fill the averages before measuring.
    size_t at = 0;
    auto runBlock = [&] {
        if (at + frames > voice.size())
            at = 0;
        float* in[2] = {const_cast<float*>(voice.data() + at), nullptr};
        float* o[2] = {out.data(), nullptr};
        morph.processBlock(in, o, frames);
        at += frames;
    };
    for (int i = 0; i < 40; ++i)
        runBlock();
    for (auto _ : state) {
        runBlock();
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * frames);
    state.counters["ns_per_sample"] = benchmark::Counter(
        double(state.iterations()) * frames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(morphBlock)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
