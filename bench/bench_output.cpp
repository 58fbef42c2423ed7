// The output synthesis on one core: one half of the default crate's output
// area (2^18 words: 16384 frames of 8 codes) filled as the output timer
// fills it every 20 ms tick at most, with all 8 channels on. Reported:
// codes per second and the (CPU) time of one half, to hold against the
// 20 ms tick (goal: under 5 %, 1 ms). Sine and square waves, and the file
// copy.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "output/synthesis.h"

namespace {

using namespace ostrel;

constexpr std::size_t kFramesPerHalf = (1u << 18) / 16;

OutputSettings AllChannels(int mode) {
    OutputSettings s{};
    for (int k = 0; k < kOutputChannels; ++k) {
        s[k].on = true;
        s[k].mode = mode;
        s[k].rate = 37.0 * (k + 1);
        s[k].amplitude = 1.0 + k;
        s[k].phase = 15.0 * k;
        s[k].offset = 32768.0;
        s[k].gain = 3276.8;
    }
    return s;
}

void Report(benchmark::State& state) {
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kFramesPerHalf *
                            kOutputChannels);
}

void BM_FillSineHalf(benchmark::State& state) {
    const OutputSettings s = AllChannels(static_cast<int>(state.range(0)));
    std::vector<std::uint16_t> half(kFramesPerHalf * kOutputChannels);
    double t = 0;
    for (auto _ : state) {
        t = SynthesizeFrames(half.data(), kFramesPerHalf, s, 125000.0, t);
        benchmark::DoNotOptimize(half.data());
    }
    Report(state);
}
BENCHMARK(BM_FillSineHalf)->ArgName("out_mode")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_FillFileHalf(benchmark::State& state) {
    const OutputSettings s = AllChannels(0);
    const int channels = static_cast<int>(state.range(0));
    std::vector<std::int16_t> samples(kFramesPerHalf * channels, 1234);
    std::vector<std::uint16_t> half(kFramesPerHalf * kOutputChannels);
    for (auto _ : state) {
        CopyFileFrames(half.data(), kFramesPerHalf, s, samples.data(), kFramesPerHalf, channels);
        benchmark::DoNotOptimize(half.data());
    }
    Report(state);
}
BENCHMARK(BM_FillFileHalf)->ArgName("file_channels")->Arg(2)->Arg(8)->Unit(benchmark::kMicrosecond);

}  // namespace
