// The oscilloscope on one core: osc_put_sample per sample (four slots fed
// in turn, as the stream interleaves them) while waiting for a trigger that
// never comes (crossing test on every trigger-slot sample, rings wrapping)
// and in free run (frames completing and re-armed without drawing), beside
// the floor of a call and one masked store per sample; and one
// osc_draw of four slots with 1000 points each onto the scope graph of the
// real scope panel rendered offscreen, with and without the repaint that
// follows.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <numbers>
#include <string>
#include <vector>

#include "scope/scope.h"

#ifdef OSTREL_BENCH_PANELS
#include "app/shell.h"
#include "platform/os/os.h"
#include "platform/uirt/uirt.h"
#include "scope/panels/scope_panels.h"
#include "ui/panels.h"
#endif

namespace {

using namespace ostrel;

constexpr int kSignal = 4096;  // samples of the test signal, repeated

// One period of a sine of 20000 counts around 32768 per 4096 samples.
const std::vector<std::int32_t>& Signal() {
    static const std::vector<std::int32_t> s = [] {
        std::vector<std::int32_t> v(kSignal);
        for (int i = 0; i < kSignal; ++i)
            v[i] = 32768 + static_cast<std::int32_t>(
                               std::lround(20000 * std::sin(2 * std::numbers::pi * i / kSignal)));
        return v;
    }();
    return s;
}

void AttachFour(double rate) {
    for (int s = 0; s < kOscSlots; ++s)
        osc_init_chan(s, 1, 0, s, 16, rate, 1, 20, -10, 20.0 / 65536);
}

// The floor of any intake: a call per sample that does one masked store
// into one of four rings.
struct Floor {
    std::int32_t ring[kOscSlots][131072];
    std::int32_t head[kOscSlots];
};
[[gnu::noinline]] void FloorPut(Floor& f, std::int32_t slot, std::int32_t raw) {
    const std::int32_t h = (f.head[slot] + 1) & 131071;
    f.head[slot] = h;
    f.ring[slot][h] = raw;
}

void BM_PutSampleFloor(benchmark::State& state) {
    static Floor f{};
    const std::int32_t* sig = Signal().data();
    std::int64_t n = 0;
    for (auto _ : state) {
        for (int i = 0; i < 1024; ++i) {
            const std::int32_t raw = sig[n & (kSignal - 1)];
            FloorPut(f, 0, raw);
            FloorPut(f, 1, raw);
            FloorPut(f, 2, raw);
            FloorPut(f, 3, raw);
            ++n;
        }
        benchmark::DoNotOptimize(f.head);
    }
    state.SetItemsProcessed(state.iterations() * 1024 * kOscSlots);
    state.SetLabel("a call and a masked store, for scale");
}
BENCHMARK(BM_PutSampleFloor);

void BM_PutSample(benchmark::State& state) {
    const bool free_run = state.range(0) != 0;
    ResetScopeState();
    AttachFour(100000);
    OscSetScan(1e-3);  // 40 ms: 4000 samples a span
    if (!free_run) {
        OscSetTriggerChannel(0);
        OscSetTriggerLevel(100.0);  // far above the signal: never crosses
    }
    osc_start();
    const std::int32_t* sig = Signal().data();
    double n = 0;
    std::int64_t frames = 0;
    for (auto _ : state) {
        // 1024 rounds of one sample per slot.
        for (int i = 0; i < 1024; ++i) {
            const std::int32_t raw = sig[static_cast<std::int64_t>(n) & (kSignal - 1)];
            osc_put_sample(0, raw, n);
            osc_put_sample(1, raw, n);
            osc_put_sample(2, raw, n);
            osc_put_sample(3, raw, n);
            n += 1;
        }
        if (TheScope().state == kOscFrameComplete) {
            osc_rearm(kOscAcquiring);
            ++frames;
        }
    }
    state.SetItemsProcessed(state.iterations() * 1024 * kOscSlots);
    state.counters["frames"] = static_cast<double>(frames);
    state.SetLabel(free_run ? "free run, frames re-armed" : "waiting for a trigger");
    ResetScopeState();
}
BENCHMARK(BM_PutSample)->Arg(0)->Arg(1);

#ifdef OSTREL_BENCH_PANELS
// The real scope panel, loaded once for the process and shown offscreen.
struct ScopePanel {
    int main_panel = 0;
    int scope_panel = 0;
    bool ok = false;

    ScopePanel() {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static int argc = 1;
        static char arg0[] = "bench_scope";
        static char* argv[] = {arg0, nullptr};
        if (uirt::Init(argc, argv) != uirt::Status::kOk) return;
        RegisterAllCallbacks();  // every name the panels carry
        const std::string uir = os::ExecutableDir() + "/" + ui::kResourceFileName;
        main_panel = ui::LoadPanel(uir, ui::MAIN_PANEL);
        scope_panel = ui::LoadPanel(uir, ui::SCOPE_PANEL);
        if (main_panel <= 0 || scope_panel <= 0) return;
        for (int t : {ui::MAIN_TIMER, ui::MAIN_DISP_TIMER})
            uirt::SetTimerEnabled(main_panel, t, false);
        uirt::SetTimerEnabled(scope_panel, ui::SCOPE_TIMER, false);
        uirt::ShowPanel(scope_panel);
        ok = true;
    }
};

// Fills all four slots with one complete frame of the signal.
void FillFrame() {
    double n = 0;
    const std::int32_t* sig = Signal().data();
    while (TheScope().state == kOscAcquiring) {
        const std::int32_t raw = sig[static_cast<std::int64_t>(n * 3) & (kSignal - 1)];
        for (int s = 0; s < kOscSlots; ++s) osc_put_sample(s, raw + 2000 * s, n);
        n += 1;
    }
}

void BM_Draw(benchmark::State& state) {
    static ScopePanel p;
    if (!p.ok) {
        state.SkipWithError(("panels not loaded: " + uirt::LastError()).c_str());
        return;
    }
    const bool repaint = state.range(0) != 0;
    ResetScopeState();
    InstallScopePanels(p.main_panel, p.scope_panel);
    // S / period = 1999: one sample per point, a window of 999.5 samples,
    // so each trace is cut at its 1000 points.
    AttachFour(99950);
    OscSetScan(5e-4);
    osc_start();
    std::int64_t points = 0;
    for (auto _ : state) {
        state.PauseTiming();
        FillFrame();
        if (repaint) uirt::ProcessEvents();
        state.ResumeTiming();
        osc_draw();
        if (repaint) uirt::ProcessEvents();
        for (int s = 0; s < kOscSlots; ++s) points += TheScope().points[s];
    }
    state.counters["points"] =
        benchmark::Counter(static_cast<double>(points), benchmark::Counter::kAvgIterations);
    state.SetLabel(repaint ? "4 x 1000 points, with the repaint" : "4 x 1000 points");
    UninstallScopePanels();
    ResetScopeState();
}
BENCHMARK(BM_Draw)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
#endif  // OSTREL_BENCH_PANELS

}  // namespace
