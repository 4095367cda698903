// Cost of the oversampling frame alone (decimation cascade, hook call, interpolation
// cascade) with a hook that only copies, reported per host sample.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "dsp/downsample_dsp.h"

namespace {

class CopyFrame : public Downsample_DSP {
public:
    void setProcessRate(double) override {}
    void setProcessBlockSize(int) override {}
    void processBlock(float** inputs, float** outputs, int frames) override
    {
        for (int c = 0; c < (isStereoOutput() ? 2 : 1); ++c) {
            const float* source = (c == 1 && isStereoInput()) ? inputs[1] : inputs[0];
            for (int n = 0; n < frames; ++n)
                outputs[c][n] = source[n];
        }
    }
};

// Arguments: host rate in Hz, block size in host frames, stereo (0/1).
void frameBlock(benchmark::State& state)
{
    const double rate = static_cast<double>(state.range(0));
    const int frames = static_cast<int>(state.range(1));
    const bool stereo = state.range(2) != 0;

    CopyFrame frame;
    frame.setHostRate(rate);
    frame.setHostBlockSize(frames);
    frame.setStereoInput(stereo);
    frame.setStereoOutput(stereo);

    std::vector<float> in0(frames), in1(frames), out0(frames), out1(frames);
    for (int n = 0; n < frames; ++n) {
        in0[n] = static_cast<float>(0.5 * std::sin(0.031 * n));
        in1[n] = static_cast<float>(0.25 * std::sin(0.017 * n));
    }
    float* inputs[2] = {in0.data(), in1.data()};
    float* outputs[2] = {out0.data(), out1.data()};

    for (auto _ : state) {
        frame.processHostBlock(inputs, outputs, frames);
        benchmark::DoNotOptimize(out0.data());
        benchmark::ClobberMemory();
    }
    const double samples = static_cast<double>(state.iterations()) * frames;
    state.SetItemsProcessed(static_cast<int64_t>(samples));
    // Seconds per host frame (printed with an SI prefix, "38n" = 38 ns):
    // kIsRate | kInvert turns frames per second into seconds per frame.
    state.counters["s_per_frame"] = benchmark::Counter(
        samples, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(frameBlock)
    ->ArgNames({"rate", "frames", "stereo"})
    ->Args({96000, 512, 0})
    ->Args({192000, 512, 0})
    ->Args({192000, 512, 1})
    ->Args({96000, 64, 0})
    ->Args({192000, 4096, 0});

}  // namespace
