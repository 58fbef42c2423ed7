// The oscilloscope core with a view that records what it is shown, and
// helpers to attach slots and feed them samples. Every test starts from
// program start (ResetScopeState) and leaves it so.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "acq/stream.h"
#include "driver/report.h"
#include "scope/scope.h"

namespace ostrel::scope_test {

struct Plot {
    std::vector<double> x, y;
    std::int32_t colour = 0;
};

class RecordingView : public ScopeView {
  public:
    void ShowSlot(int slot, const SlotControls& c) override {
        slots[slot] = c;
        ++slot_calls;
    }
    void ShowTriggerCursor(std::int32_t colour, double x, double y) override {
        cursor_colour = colour;
        cursor_x = x;
        cursor_y = y;
    }
    void ShowTriggered(bool t) override { triggered = t; }
    void ShowTriggerStatus(std::string_view t) override { trigger_status = t; }
    void ShowFrameProgress(std::string_view t) override { frame_progress = t; }
    void SetTriggerModeControl(int m) override { mode_control = m; }
    void ShowTimeBaseLabel(std::string_view t) override { time_base_label = t; }
    void ShowPositionLabel(std::string_view t) override { position_label = t; }
    void SetPositionControl(double v) override {
        position_control = v;
        ++position_control_calls;
    }
    void SetPositionRange(double lo, double hi) override {
        position_min = lo;
        position_max = hi;
    }
    void SetTriggerControls(int c, int e) override {
        trigger_control = c;
        edge_control = e;
    }
    void SetTimeBaseControl(double v) override { time_base_control = v; }
    void SetTriggerLevelControl(double v) override { level_control = v; }
    void ClearPlots() override {
        plots.clear();
        ++clears;
    }
    void PlotTrace(std::span<const double> x, std::span<const double> y,
                   std::int32_t colour) override {
        plots.push_back({{x.begin(), x.end()}, {y.begin(), y.end()}, colour});
    }
    void ShowPanel() override { shown = true; }
    void HidePanel() override { shown = false; }
    void SetScopeButtonDimmed(bool d) override { button_dimmed = d ? 1 : 0; }
    void ShowMeasurements(const std::vector<ScopeMeasurement>& list) override {
        measurements = list;
    }
    void ShowCursors(const ScopeCursors& c, std::string_view readout) override {
        cursors = c;
        cursor_readout = readout;
    }

    SlotControls slots[kOscSlots];
    int slot_calls = 0;
    std::int32_t cursor_colour = -1;
    double cursor_x = 0, cursor_y = 0;
    bool triggered = false;
    std::string trigger_status, frame_progress;
    int mode_control = -99;
    std::string time_base_label, position_label;
    double position_control = 0;
    int position_control_calls = 0;
    double position_min = 0, position_max = 0;
    int trigger_control = -99, edge_control = -99;
    double time_base_control = 0;
    double level_control = 0;
    std::vector<Plot> plots;
    std::vector<ScopeMeasurement> measurements;
    ScopeCursors cursors;
    std::string cursor_readout;
    int clears = 0;
    bool shown = true;
    int button_dimmed = -1;
};

// Lines the scope logs, in order.
inline std::vector<std::string>& LoggedLines() {
    static std::vector<std::string> lines;
    return lines;
}

class ScopeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ResetScopeState();
        TheScope().view = &view_;
        std::memset(static_cast<void*>(&TheStream()), 0, sizeof TheStream());
        LoggedLines().clear();
        InstallLogSink({[](std::string_view l) { LoggedLines().emplace_back(l); }, nullptr});
    }
    void TearDown() override {
        ResetScopeState();
        InstallLogSink({});
    }

    // Slot `slot` shows module m channel c at `rate`, physical = raw (gain 1,
    // offset 0), 1 unit per division, in volts.
    static void Attach(int slot, double rate, int m = 0, int c = 0, double gain = 1.0,
                       double offset = 0.0) {
        osc_init_chan(slot, 1, m, c, /*unit V*/ 16, rate, 1.0, 20.0, offset, gain);
    }
    static void Detach(int slot) { osc_init_chan(slot, 0, 0, 0, 0, 0, 0, 0, 0, 0); }

    // The time base: v seconds per x unit, the span 40 v from the next re-arm.
    static void TimeBase(double v) { OscSetScan(v); }

    // Feeds `count` samples to `slot`, sample totals from `n0`, values f(n).
    static void Feed(int slot, double n0, int count, const std::function<std::int32_t(double)>& f) {
        for (int i = 0; i < count; ++i) osc_put_sample(slot, f(n0 + i), n0 + i);
    }

    RecordingView view_;
};

}  // namespace ostrel::scope_test
