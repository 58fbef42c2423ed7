// The spectrum view's cost per frame: one full frame of 65536 points on one
// slot (window from the table, RMS, FFTW real-to-complex transform,
// magnitudes, dB of the frame and of the average, the average's sum; the
// view ignores the curves), beside a bare FFTW r2c of the same length with
// the same planning flags, in the same run. Also the frame at 1024 points.
#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "scope/scope.h"
#include "scope/fft_view.h"

namespace {

using namespace ostrel;

void SetUpSlot(int points) {
    ResetScopeState();
    osc_init_fft();
    TheSpectrum().requested_points = points;
    osc_init_chan(0, 1, 2, 15, 16, 100000.0, 1.0, 20.0, 0.0, 1e-6);
    osc_fft_setup(0, 100000.0);
}

void FillFrame(int points) {
    FftChannel& f = TheSpectrum().fft[0];
    for (int j = 0; j < points; ++j)
        f.frame[j] = 5.0 * std::sin(2 * std::numbers::pi * 1000.0 * j / 100000.0);
    f.count = points;
}

void BM_SpectrumFrame(benchmark::State& state) {
    const int points = static_cast<int>(state.range(0));
    SetUpSlot(points);
    for (auto _ : state) {
        state.PauseTiming();
        FillFrame(points);
        state.ResumeTiming();
        osc_fft_draw_channel(0);
        benchmark::DoNotOptimize(TheSpectrum().fft[0].frame[1]);
    }
    state.SetItemsProcessed(state.iterations() * points);
    ResetScopeState();
}
BENCHMARK(BM_SpectrumFrame)->Arg(65536)->Arg(1024)->Unit(benchmark::kMicrosecond);

void BM_BareFftwR2c(benchmark::State& state) {
    const int points = static_cast<int>(state.range(0));
    double* in = fftw_alloc_real(static_cast<std::size_t>(points));
    fftw_complex* out = fftw_alloc_complex(static_cast<std::size_t>(points / 2 + 1));
    const fftw_plan plan = fftw_plan_dft_r2c_1d(points, in, out, FFTW_ESTIMATE);
    for (auto _ : state) {
        state.PauseTiming();
        for (int j = 0; j < points; ++j)
            in[j] = 5.0 * std::sin(2 * std::numbers::pi * 1000.0 * j / 100000.0);
        state.ResumeTiming();
        fftw_execute(plan);
        benchmark::DoNotOptimize(out[1][0]);
    }
    state.SetItemsProcessed(state.iterations() * points);
    fftw_destroy_plan(plan);
    fftw_free(out);
    fftw_free(in);
}
BENCHMARK(BM_BareFftwR2c)->Arg(65536)->Arg(1024)->Unit(benchmark::kMicrosecond);

}  // namespace
