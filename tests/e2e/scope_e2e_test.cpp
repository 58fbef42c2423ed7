// The oscilloscope end to end, on the simulated default crate: ostrel runs
// in process (OstrelMain) with settings that switch the Alvo's channel 0 on
// at 10 kHz in its +-10 V range (the crate feeds it a 50 Hz sine of 5 V).
// From inside the event loop the test does what a user does: clicks the
// channel's cell, ticks Scope in its settings tree, presses Go and Scope,
// chooses 2 ms per division, 2 V per division, trigger on trace 1 rising
// through 0 V, and waits for frames drawn with those settings. The drawn
// trace rises through 0 V at x = 0 within one group of samples, its
// extremes are +-5 V within 2 %, and a picture of the scope panel goes to
// the build tree (scope_shots/scope_e2e.png). Stop hides the scope panel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "acq/run_control.h"
#include "app/shell.h"
#include "config/channel_table.h"
#include "config/settings_file.h"
#include "driver/driver_state.h"
#include "platform/uirt/uirt.h"
#include "scope/scope.h"
#include "table/table_state.h"
#include "table/table_view.h"
#include "tests/app/in_process_app.h"
#include "tests/e2e/e2e_ui.h"
#include "tests/support/panel_clicks.h"
#include "tests/support/step_script.h"
#include "ui/panels.h"

namespace ostrel {
namespace {

constexpr char kSettings[] = "Ostrel-FR17-4410.ini";
constexpr double kRate = 10000.0;
constexpr double kVoltsPerDiv = 2.0;
constexpr double kSecondsPerDiv = 2e-3;

using e2e::ClickCell;
using e2e::TickTreeItem;

using ScopeEndToEnd = app_test::InProcessApp;

TEST_F(ScopeEndToEnd, TriggeredSineOnTheSimulatedCrate) {
    {
        static ConfigState prepared;
        FerrunClear(prepared);
        ChannelRecord& r = prepared.table[0][0];
        r.flags |= kFlagOn;
        r.rate = kRate;
        r.range = 0;
        r.conversion = 1;
        for (int m = 1; m < kModules; ++m) prepared.table[m][0].passive = 1;
        ASSERT_EQ(SaveSettingsFile(kSettings, prepared), "");
    }

    std::uint64_t frames_at_setup = 0;
    std::vector<uirt::PointF> trace;
    int trace_colour = -1, plots = 0;
    std::string label;
    bool scope_shown = false, scope_shown_after_stop = true, button_was_dimmed = false;
    int slot = -1;
    const int& p = g_app.main_panel;  // the panels as the application loads them
    const int& s = g_app.scope_panel;
    test_support::TestSteps script;
    script
        .Do("click the channel and tick Scope in its tree",
            [&] {
                EXPECT_NE(TheDriver().driver_handle, 0);
                EXPECT_TRUE(ClickCell(p, 0, 0));
                EXPECT_TRUE(uirt::IsVisible(p, ui::MAIN_TREE_ALVO));
                TickTreeItem(p, "alvoTree", ui::TREE_ITEM_SCOPE);
                slot = Channel(0, 0).scope_slot;
            })
        .Do("press Go",
            [&] {
                uirt::CallCtrlCallback(p, ui::MAIN_GO, uirt::kEventCommit);
                button_was_dimmed = uirt::IsDimmed(p, ui::MAIN_SCOPE);
            })
        .After("open the scope", 0.3,
               [&] {
                   uirt::CallCtrlCallback(p, ui::MAIN_SCOPE, uirt::kEventCommit);
                   scope_shown = uirt::IsPanelVisible(s);
               })
        .Do("set the scope up",
            [&] {
                test_support::CommitValue(s, ui::SCOPE_TIMEBASE, kSecondsPerDiv);
                test_support::CommitValue(s, ui::SCOPE_SCALE[0], kVoltsPerDiv);
                test_support::CommitValue(s, ui::SCOPE_TRIG_CHAN, 0);
                test_support::CommitValue(s, ui::SCOPE_TRIG_EDGE, 1);
                test_support::CommitValue(s, ui::SCOPE_TRIG_LEVEL, 0.0);
                frames_at_setup = TheScope().frames;
            })
        // The frame after the next is taken entirely with these settings.
        .Until(
            "wait for frames", 20, [&] { return TheScope().frames >= frames_at_setup + 2; },
            [&] { return "no frame drawn; frames " + std::to_string(TheScope().frames); },
            [&] {
                plots = uirt::PlotCount(s, ui::SCOPE_GRAPH);
                for (int h = 1; h < 1000 && trace.empty(); ++h) {
                    trace = uirt::PlotPoints(s, ui::SCOPE_GRAPH, h);
                    if (!trace.empty()) trace_colour = uirt::PlotColor(s, ui::SCOPE_GRAPH, h);
                }
                label = uirt::GetText(s, ui::SCOPE_LABEL[0]);
                uirt::ProcessEvents();
                const std::filesystem::path dir = OSTREL_SHOTS_DIR;
                std::filesystem::create_directories(dir);
                EXPECT_EQ(uirt::SavePanelPng(s, (dir / "scope_e2e.png").string()),
                          uirt::Status::kOk);
            })
        .Finally("stop and close", [&] {
            uirt::CallCtrlCallback(p, ui::MAIN_GO, uirt::kEventCommit);
            scope_shown_after_stop = uirt::IsPanelVisible(s);
            Close();
        });
    script.Start();
    static char arg0[] = "ostrel";
    static char* argv[] = {arg0, nullptr};
    const int rc = OstrelMain(1, argv);

    EXPECT_EQ(rc, 0);
    ASSERT_TRUE(script.finished());
    EXPECT_EQ(slot, 1);
    EXPECT_FALSE(button_was_dimmed);  // a channel on the scope and a run
    EXPECT_TRUE(scope_shown);
    EXPECT_FALSE(scope_shown_after_stop);
    EXPECT_EQ(label, "mod 0 ch 0: 2 V/div");
    EXPECT_EQ(plots, 1);
    EXPECT_EQ(trace_colour, 0x00C000);
    ASSERT_GT(trace.size(), 300u);

    // One group is one sample here: S / period / 1000 < 1. In x units:
    const double group = (1 / kRate) / kSecondsPerDiv;
    // The rising crossing of 0 V nearest to x = 0, between two points.
    double crossing = 1e9;
    for (std::size_t i = 1; i < trace.size(); ++i) {
        const uirt::PointF a = trace[i - 1], b = trace[i];
        if (a.y < 0 && b.y >= 0) {
            const double x = a.x + (b.x - a.x) * (0 - a.y) / (b.y - a.y);
            if (std::fabs(x) < std::fabs(crossing)) crossing = x;
        }
    }
    EXPECT_LE(std::fabs(crossing), group) << "the trace crosses 0 V at x = " << crossing;
    double lo = 1e9, hi = -1e9;
    for (const uirt::PointF& pt : trace) {
        if (pt.x < -10 || pt.x > 10) continue;
        lo = std::min(lo, pt.y * kVoltsPerDiv);
        hi = std::max(hi, pt.y * kVoltsPerDiv);
    }
    EXPECT_NEAR(hi, 5.0, 0.1);
    EXPECT_NEAR(lo, -5.0, 0.1);
}

// The scope's measurements, math and saving on the live simulated crate:
// Alvo channels 0 (50 Hz, 5 V), 2 (2 Hz square, -1.5 V to 2.5 V) and 15
// (1 kHz, 1 V) on traces 1 to 3 at 10 kHz, trace 4 the math trace
// T1 - T3. At 5 ms/div the sine measures 10.00 V peak-to-peak, RMS
// 3.536 V, 50.00 Hz and the difference RMS 3.606 V (sqrt(3.536^2 +
// 0.707^2)); at 100 ms/div the square 4.00 V peak-to-peak, duty 50 % and
// mean 0.50 V. Save data and Save picture write the frame and the graph,
// and the spectrum reads the math trace's RMS as the scope measures it.
TEST_F(ScopeEndToEnd, MeasurementsAndAMathTraceOnTheSimulatedCrate) {
    {
        static ConfigState prepared;
        FerrunClear(prepared);
        // The module scans channels 0..n-1: channel 15 needs all 16 on.
        for (int c = 0; c < 16; ++c) {
            ChannelRecord& r = prepared.table[0][c];
            r.flags |= kFlagOn;
            r.rate = kRate;
            r.range = 0;
            r.conversion = 1;
        }
        for (int m = 1; m < kModules; ++m) prepared.table[m][0].passive = 1;
        ASSERT_EQ(SaveSettingsFile(kSettings, prepared), "");
    }
    const int& p = g_app.main_panel;
    const int& s = g_app.scope_panel;
    std::uint64_t frames = 0;
    auto value = [](int slot, Measure m) {
        for (const ScopeMeasurement& e : TheScope().measurements)
            if (e.slot == slot && e.what == m && e.valid) return e.value;
        return std::nan("");
    };
    std::string table_cell, math_label, csv_head;
    double sine_pp = NAN, sine_rms = NAN, sine_f = NAN, diff_rms = NAN;
    double square_pp = NAN, square_duty = NAN, square_mean = NAN;
    bool png = false;
    double math_spectrum_rms = NAN;
    std::string math_spectrum_label;
    const std::string dir = std::filesystem::current_path().string();
    test_support::TestSteps script;
    script
        .Do("put channels 0, 2 and 15 on the scope",
            [&] {
                for (int c : {0, 2, 15}) {
                    EXPECT_TRUE(ClickCell(p, 0, c)) << c;
                    TickTreeItem(p, "alvoTree", ui::TREE_ITEM_SCOPE);
                }
            })
        .Do("press Go", [&] { uirt::CallCtrlCallback(p, ui::MAIN_GO, uirt::kEventCommit); })
        .After("open the scope", 0.3,
               [&] { uirt::CallCtrlCallback(p, ui::MAIN_SCOPE, uirt::kEventCommit); })
        .Do("measure, and the math trace T1 - T3 on trace 4",
            [&] {
                test_support::CommitValue(s, ui::SCOPE_TIMEBASE, 5e-3);
                test_support::CommitValue(s, ui::SCOPE_TRIG_CHAN, 0);
                test_support::CommitValue(s, ui::SCOPE_TRIG_LEVEL, 0.0);
                for (Measure m : {Measure::kPeakToPeak, Measure::kRms, Measure::kFrequency}) {
                    uirt::SetValue(s, ui::SCOPE_MEASURE_TRACE, 0);
                    uirt::SetValue(s, ui::SCOPE_MEASURE_WHAT, static_cast<int>(m));
                    uirt::CallCtrlCallback(s, ui::SCOPE_MEASURE_ADD, uirt::kEventCommit);
                }
                uirt::SetValue(s, ui::SCOPE_MATH_SLOT, 3);
                uirt::SetValue(s, ui::SCOPE_MATH_OP, static_cast<int>(MathOp::kDifference));
                uirt::SetValue(s, ui::SCOPE_MATH_A, 0);
                uirt::SetValue(s, ui::SCOPE_MATH_B, 2);
                uirt::CallCtrlCallback(s, ui::SCOPE_MATH_SHOW, uirt::kEventCommit);
                math_label = uirt::GetText(s, ui::SCOPE_LABEL[3]);
                uirt::SetValue(s, ui::SCOPE_MEASURE_TRACE, 3);
                uirt::SetValue(s, ui::SCOPE_MEASURE_WHAT, static_cast<int>(Measure::kRms));
                uirt::CallCtrlCallback(s, ui::SCOPE_MEASURE_ADD, uirt::kEventCommit);
                frames = TheScope().frames;
            })
        .Until(
            "wait for frames at 5 ms/div", 20, [&] { return TheScope().frames >= frames + 3; },
            [&] {
                const ScopeState& g = TheScope();
                std::ostringstream why;
                why << "frames " << g.frames << ", attached " << g.attached << ", state " << g.state
                    << ", trigger at " << g.trigger_time << ", slots (enabled/complete/first)";
                for (const ScopeChannel& c : g.osc_live)
                    why << " " << c.enabled << "/" << c.complete << "/" << c.first_time;
                return why.str();
            },
            [&] {
                sine_pp = value(0, Measure::kPeakToPeak);
                sine_rms = value(0, Measure::kRms);
                sine_f = value(0, Measure::kFrequency);
                diff_rms = value(3, Measure::kRms);
                table_cell = uirt::CellText(s, ui::SCOPE_MEASURE_TABLE, {3, 2});
                uirt::SetFileDialogHook([&](const uirt::FileSelectRequest& r, std::string& path) {
                    path = dir + "/" + r.default_spec;
                    return uirt::kFileSelectNew;
                });
                uirt::CallCtrlCallback(s, ui::SCOPE_SAVE_DATA, uirt::kEventCommit);
                uirt::CallCtrlCallback(s, ui::SCOPE_SAVE_PICTURE, uirt::kEventCommit);
                uirt::SetFileDialogHook({});
                std::ifstream in(dir + "/scope.csv");
                std::getline(in, csv_head);
                png = std::filesystem::file_size(dir + "/scope.png") > 1000;
            })
        .Do("open the spectrum", [&] { uirt::CallCtrlCallback(p, ui::MAIN_FFT, uirt::kEventCommit); })
        .Until(
            "wait for the math trace's spectrum", 20,
            [&] { return !uirt::GetText(g_app.fft_panel, ui::FFT_RMS_3).empty(); },
            [&] { return std::string("no RMS of trace 4 in the spectrum"); },
            [&] {
                math_spectrum_rms = uirt::GetDouble(g_app.fft_panel, ui::FFT_RMS_3);
                math_spectrum_label = uirt::GetText(g_app.fft_panel, ui::FFT_LABEL[3]);
            })
        .Do("measure the square at 100 ms/div",
            [&] {
                test_support::CommitValue(s, ui::SCOPE_TIMEBASE, 0.1);
                test_support::CommitValue(s, ui::SCOPE_TRIG_CHAN, 1);
                test_support::CommitValue(s, ui::SCOPE_TRIG_LEVEL, 0.5);
                for (Measure m : {Measure::kPeakToPeak, Measure::kDuty, Measure::kMean}) {
                    uirt::SetValue(s, ui::SCOPE_MEASURE_TRACE, 1);
                    uirt::SetValue(s, ui::SCOPE_MEASURE_WHAT, static_cast<int>(m));
                    uirt::CallCtrlCallback(s, ui::SCOPE_MEASURE_ADD, uirt::kEventCommit);
                }
                frames = TheScope().frames;
            })
        .Until(
            "wait for frames at 100 ms/div", 30, [&] { return TheScope().frames >= frames + 2; },
            [&] { return "frames " + std::to_string(TheScope().frames); },
            [&] {
                square_pp = value(1, Measure::kPeakToPeak);
                square_duty = value(1, Measure::kDuty);
                square_mean = value(1, Measure::kMean);
            })
        .Finally("stop and close", [&] {
            uirt::CallCtrlCallback(p, ui::MAIN_GO, uirt::kEventCommit);
            Close();
        });
    script.Start();
    static char arg0[] = "ostrel";
    static char* argv[] = {arg0, nullptr};
    EXPECT_EQ(OstrelMain(1, argv), 0);
    ASSERT_TRUE(script.finished());

    EXPECT_NEAR(sine_pp, 10.0, 0.01);
    EXPECT_NEAR(sine_rms, 3.536, 0.002);
    EXPECT_NEAR(sine_f, 50.0, 0.01);
    EXPECT_NEAR(diff_rms, std::sqrt(3.5355 * 3.5355 + 0.7071 * 0.7071), 0.003);
    EXPECT_EQ(table_cell, MeasureText(sine_pp, "V"));
    EXPECT_EQ(math_label.rfind("Math T1 \u2212 T3", 0), 0u) << math_label;
    EXPECT_EQ(csv_head.rfind("time (s),trace 1 m0c0 (V),trace 2 m0c2 (V),trace 3 m0c15 (V),trace 4 ", 0),
              0u)
        << csv_head;
    EXPECT_TRUE(png);
    // The spectrum takes the math trace like any trace: its RMS the same.
    EXPECT_NEAR(math_spectrum_rms, std::sqrt(3.5355 * 3.5355 + 0.7071 * 0.7071), 0.01);
    EXPECT_EQ(math_spectrum_label.rfind("T1 \u2212 T3; ", 0), 0u) << math_spectrum_label;
    EXPECT_NEAR(square_pp, 4.0, 0.01);
    EXPECT_NEAR(square_duty, 50.0, 0.5);
    EXPECT_NEAR(square_mean, 0.5, 0.01);
}

}  // namespace
}  // namespace ostrel
