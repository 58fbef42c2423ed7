// The spectrum view's cost per frame: one full frame on one slot (window
// from the table, RMS, FFTW real-to-complex transform, magnitudes, the
// average's sum, the latest frame's and the average's curves in dB handed
// to a view as wide as the panel's graph, the peak readout), beside a bare
// FFTW r2c of the same length planned with the same flags (FFTW_MEASURE),
// in the same run: at 65536 and 1024 points, and at 65536 points with peak
// hold on and a span of 200 Hz (a curve per bin of the span).
//
// Also the time the first plan of a length takes when the frame length is
// set up: measured (no wisdom) and from the wisdom file of an earlier run.
// The wisdom file goes to XDG_CACHE_HOME, which every benchmark program
// has in its temporary folder (tests/support/test_session.cpp).
#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <numbers>
#include <vector>

#include "scope/fft_view.h"
#include "scope/scope.h"

namespace {

using namespace ostrel;

// A view with the panel graph's plot width that looks at the curves it is
// handed and keeps nothing (drawing them is the panel's cost, not the
// core's).
class CurveView final : public SpectrumView {
  public:
    void ShowSlotLabel(int, std::string_view, std::int32_t) override {}
    void ShowHideToggle(int, bool, bool) override {}
    void ShowRms(int, std::string_view) override {}
    void ShowPeak(int, std::string_view) override {}
    int PlotCurve(std::span<const double> x, std::span<const double> y, std::int32_t) override {
        benchmark::DoNotOptimize(x.back() + y.back());
        return 1;
    }
    void DeletePlot(int) override {}
    void SetAxes(double, double, double, double) override {}
    int PlotWidth() override { return 740; }
    void ReadCursor(double* x, double* y) override { *x = *y = 0; }
    void SetCursor(double, double) override {}
    void ShowReadout(std::string_view) override {}
    void SetPointsControl(int) override {}
    void ShowSettings(const SpectrumSettings&) override {}
    void ShowPanel() override {}
    void HidePanel() override {}
    void SetFftButtonDimmed(bool) override {}
};
CurveView g_view;

void SetUpSlot(int points) {
    ResetScopeState();
    osc_init_fft();
    TheSpectrum().view = &g_view;
    TheSpectrum().requested_points = points;
    osc_init_chan(0, 1, 2, 15, 16, 100000.0, 1.0, 20.0, 0.0, 1e-6);
    osc_fft_setup(0, 100000.0);
    // The measured plan, as the view has it after its first second.
    FftWaitForPlans();
}

void FillFrame(int points) {
    FftChannel& f = TheSpectrum().fft[0];
    for (int j = 0; j < points; ++j)
        f.frame[j] = 5.0 * std::sin(2 * std::numbers::pi * 1000.0 * j / 100000.0);
    f.count = points;
}

void RunFrames(benchmark::State& state, int points) {
    for (auto _ : state) {
        state.PauseTiming();
        FillFrame(points);
        state.ResumeTiming();
        osc_fft_draw_channel(0);
        benchmark::DoNotOptimize(TheSpectrum().fft[0].sum[1]);
    }
    state.SetItemsProcessed(state.iterations() * points);
    state.counters["measured_plan"] = FftPlanMeasured(points) ? 1 : 0;
}

void BM_SpectrumFrame(benchmark::State& state) {
    const int points = static_cast<int>(state.range(0));
    SetUpSlot(points);
    RunFrames(state, points);
    ResetScopeState();
}
BENCHMARK(BM_SpectrumFrame)->Arg(65536)->Arg(1024)->Unit(benchmark::kMicrosecond);

void BM_SpectrumFrameHoldAndSpan(benchmark::State& state) {
    const int points = static_cast<int>(state.range(0));
    SetUpSlot(points);
    OscFftSetPeakHold(true);
    OscFftSetSpan(900, 1100);
    RunFrames(state, points);
    OscFftSetPeakHold(false);
    OscFftSetSpan(0, 0);
    ResetScopeState();
}
BENCHMARK(BM_SpectrumFrameHoldAndSpan)->Arg(65536)->Unit(benchmark::kMicrosecond);

void BM_BareFftwR2c(benchmark::State& state) {
    const int points = static_cast<int>(state.range(0));
    FftWaitForPlans();  // the planner is the spectrum's until its plans are made
    double* in = fftw_alloc_real(static_cast<std::size_t>(points));
    fftw_complex* out = fftw_alloc_complex(static_cast<std::size_t>(points / 2 + 1));
    const fftw_plan plan = fftw_plan_dft_r2c_1d(points, in, out, FFTW_MEASURE);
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

// The first set-up of a length in a run: until its measured plan is there
// (the quick plan serves meanwhile), with no wisdom file and with the file
// an earlier run wrote. The time the set-up itself holds the UI thread is
// reported as setup_ms.
void FirstPlan(benchmark::State& state, bool with_wisdom) {
    const int points = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        FftForgetPlans();
        std::error_code ec;
        if (!with_wisdom) {
            std::filesystem::remove(FftWisdomPath(), ec);
        } else if (!std::filesystem::exists(FftWisdomPath())) {
            SetUpSlot(points);  // an earlier run
            FftForgetPlans();
        }
        ResetScopeState();
        osc_init_fft();
        TheSpectrum().view = &g_view;
        TheSpectrum().requested_points = points;
        osc_init_chan(0, 1, 2, 15, 16, 100000.0, 1.0, 20.0, 0.0, 1e-6);
        FftForgetPlans();
        state.ResumeTiming();
        const auto t0 = std::chrono::steady_clock::now();
        osc_fft_setup(0, 100000.0);
        const auto t1 = std::chrono::steady_clock::now();
        FftWaitForPlans();
        state.counters["setup_ms"] = std::chrono::duration<double, std::milli>(t1 - t0).count();
        state.counters["from_wisdom"] = FftLastPlanTiming().from_wisdom ? 1 : 0;
    }
    ResetScopeState();
}
void BM_FirstPlanWithoutWisdom(benchmark::State& state) {
    FirstPlan(state, false);
}
void BM_FirstPlanFromWisdom(benchmark::State& state) {
    FirstPlan(state, true);
}
BENCHMARK(BM_FirstPlanWithoutWisdom)->Arg(65536)->Arg(1024)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstPlanFromWisdom)->Arg(65536)->Arg(1024)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
