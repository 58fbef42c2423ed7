// Display refresh of a full crate: 8 modules x 32 channels, all on, each
// with new samples. The computing half (values, conversion, the text table,
// the values-panel texts, the strip points) alone, and the panel half on the
// real panels rendered offscreen (text box, 256 value labels, strip chart,
// then the events that repaint them).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "acq/panels/acq_panels.h"
#include "acq/conversion.h"
#include "acq/live_display.h"
#include "app/shell.h"
#include "platform/os/os.h"
#include "platform/uirt/uirt.h"
#include "ui/panels.h"

namespace {

using namespace ostrel;

// The values double as the first benchmark argument, which BM_DisplayRefreshCompute casts back to
// Mode.
enum Mode { kMean, kThermocouple, kRms };

// Holds what a DisplayRefresh call works on, set up as a full crate with every channel on. One
// object serves all iterations of a run, so conv and ds carry over from one refresh to the next.
struct Crate {
    std::unique_ptr<ConfigState> cfg = std::make_unique<ConfigState>();
    std::unique_ptr<StreamState> st = std::make_unique<StreamState>();
    std::unique_ptr<DisplayFrame> frame = std::make_unique<DisplayFrame>();
    ConversionState conv{};
    LiveDisplayState ds{};

    explicit Crate(Mode mode) {
        FerrunClear(*cfg);
        for (int m = 0; m < kModules; ++m) {
            for (int k = 0; k < kChannels; ++k) {
                ChannelRecord& r = cfg->table[m][k];
                r.flags = kFlagOn;
                r.conversion = 1;
                r.range = 0;
                r.cal[0][0] = -10.0;
                // Taken as offset and slope, these map count 0 to -10, 8192 to 0 and 16384 to 10.
                r.cal[0][1] = 20.0 / 16384;
                if (mode == kThermocouple) {
                    r.conversion = 2;
                    r.tc_mode = 1;
                    r.sensor_type = 3;  // K
                    // With the means that Fill sets, 9000 to 9534, offset and slope now give 10 to
                    // 15.34.
                    r.cal[0][1] = 0.01;
                    r.cal[0][0] = -80.0;
                } else if (mode == kRms) {
                    // Added to kFlagOn and not put in its place, so the channel stays on and keeps
                    // the linear calibration.
                    r.flags |= kFlagRms;
                }
            }
        }
        // Traces are numbered from 1 and lie on the diagonal: trace 1 is module 0 channel 0, trace
        // 2 is module 1 channel 1. This needs kStripTraces to be no larger than kModules.
        for (int t = 0; t < kStripTraces; ++t) {
            cfg->strip_slots[t] = 1;
            cfg->table[t][t].trace = t + 1;
        }
    }
    // What one display period of samples leaves in the accumulators.
    void Fill() {
        // The values are assigned and not added up, so each iteration starts from the same
        // accumulators. Every sum is 1000 times a chosen mean: module 2, channel 3 gets 9000 + 51
        // + 2 = 9053.
        for (int m = 0; m < kModules; ++m) {
            for (int k = 0; k < kChannels; ++k) {
                ChannelAccumulators& a = st->acc[m][k];
                a.sum = 1000.0 * (9000 + 17 * k + m);
                a.sum_sq = 1000.0 * 4.0;
                a.count = 1000;
            }
        }
    }
};

void BM_DisplayRefreshCompute(benchmark::State& state) {
    Crate c(static_cast<Mode>(state.range(0)));
    const DisplayInput in{32, 8, state.range(1) != 0};
    for (auto _ : state) {
        // Fill runs inside the timed loop, so writing its 256 accumulators is part of the measured
        // time.
        c.Fill();
        DisplayRefresh(*c.st, *c.cfg, c.conv, c.ds, in, *c.frame);
        benchmark::DoNotOptimize(c.frame->text.data());
    }
    // One item is one channel, so the reported rate is channels per second.
    state.SetItemsProcessed(state.iterations() * kModules * kChannels);
    state.SetLabel(std::string(state.range(0) == kMean           ? "mean"
                               : state.range(0) == kThermocouple ? "thermocouple"
                                                                 : "rms") +
                   (state.range(1) ? ", values panel" : ""));
}
// Six runs: each mode without and with the values panel.
BENCHMARK(BM_DisplayRefreshCompute)
    ->ArgsProduct({{kMean, kThermocouple, kRms}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

// The real panels, loaded once for the process.
struct Panels {
    int main_panel = 0;
    int values_panel = 0;
    int value_label[kModules][kChannels] = {};
    bool ok = false;

    Panels() {
        // Has to be set before uirt::Init, since Qt picks its platform when the application object
        // is created.
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        // Static because Qt needs argc and argv to stay valid for as long as the application
        // object lives.
        static int argc = 1;
        static char arg0[] = "bench_display";
        static char* argv[] = {arg0, nullptr};
        if (uirt::Init(argc, argv) != uirt::Status::kOk) return;
        RegisterAllCallbacks();  // every name the panels carry
        const std::string uir = os::ExecutableDir() + "/" + ui::kResourceFileName;
        main_panel = ui::LoadPanel(uir, ui::MAIN_PANEL);
        values_panel = ui::LoadPanel(uir, ui::VALUES_PANEL);
        // Leaves ok false, which the benchmark reports as an error instead of measuring.
        if (main_panel <= 0 || values_panel <= 0) return;
        // The timers stay out of the measurement.
        uirt::SetTimerEnabled(main_panel, ui::MAIN_TIMER, false);
        uirt::SetTimerEnabled(main_panel, ui::MAIN_DISP_TIMER, false);
        // The same positions as in BuildValueGrid, but without the headers, the channel numbers
        // and the resizing of the prototype.
        for (int m = 0; m < kModules; ++m)
            for (int k = 0; k < kChannels; ++k)
                value_label[m][k] =
                    uirt::DuplicateCtrl(values_panel, ui::VALUES_PROTO, values_panel, std::nullopt,
                                        {24 + 97 * m, 19 + 18 * k});
        uirt::ShowPanel(main_panel);
        uirt::ShowPanel(values_panel);
        ok = true;
    }
};

void BM_DisplayRefreshPanels(benchmark::State& state) {
    // Loaded on the first call and kept, because the benchmark library may call this function
    // several times and both arguments use the same panels.
    static Panels p;
    if (!p.ok) {
        state.SkipWithError(("panels not loaded: " + uirt::LastError()).c_str());
        return;
    }
    Crate c(kMean);
    const bool values = state.range(0) != 0;
    const DisplayInput in{32, 8, values};
    for (auto _ : state) {
        c.Fill();
        DisplayRefresh(*c.st, *c.cfg, c.conv, c.ds, in, *c.frame);
        ShowDisplayFrame(p.main_panel, p.values_panel, p.value_label, *c.frame, values);
        uirt::ProcessEvents();  // the repaint
    }
    state.SetLabel(values ? "text box, strip chart, 256 value labels" : "text box, strip chart");
}
BENCHMARK(BM_DisplayRefreshPanels)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
