// The spectrum view end to end, on the simulated default crate: ostrel runs
// in process with settings that switch the Alvo's channels 0 to 15 on in
// their +-10 V range (the crate feeds channel 15 a 1 kHz sine of 1 V). The
// module scans its 16 channels from a 36 MHz clock, so a channel's rate is
// 36 MHz / (16 D) for a whole divisor D. No such rate puts a bin of a
// power-of-two frame exactly on 1000 Hz (that needs D a multiple of 1125,
// which puts 1000 Hz at or beyond half the rate); D = 323 comes closest for
// 1024 points: 6965.944 Hz per channel, bin 147 at 999.994 Hz, 0.0009 of a
// bin from the sine, where the window's loss is below 1e-5 dB. The test
// clicks channel 15's cell, ticks Scope in its tree, presses Go and FFT,
// waits for averaged frames, puts the graph cursor on the average's peak
// (as a click on it would) and reads the cursor readout: 1000.0 Hz at
// -20.0 dB (1 V on a 20 V span), and the RMS display: 0.7071. A picture of the
// spectrum panel goes to the build tree (scope_shots/spectrum_e2e.png).
// Then the flat-top window (chosen on the panel's ring) reads the sine at
// -20.00 dB within 0.02 dB, and the unit ring shows the same peak as
// 20 log10(1 / sqrt 2) = -3.01 dBV and 1 / sqrt 2 = 0.7071 Vrms (a second
// picture, scope_shots/spectrum_e2e_vrms.png). Stop hides the spectrum
// panel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

#include "acq/run_control.h"
#include "app/shell.h"
#include "config/channel_table.h"
#include "config/settings_file.h"
#include "driver/driver_state.h"
#include "platform/uirt/uirt.h"
#include "scope/scope.h"
#include "scope/fft_view.h"
#include "table/table_state.h"
#include "table/table_view.h"
#include "tests/app/in_process_app.h"
#include "tests/e2e/e2e_ui.h"
#include "tests/support/step_script.h"
#include "ui/panels.h"

namespace ostrel {
namespace {

constexpr char kSettings[] = "Ostrel-FR17-4410.ini";
// Asked per channel; the crate's divisor for 16 x 6966 Hz is 323.
constexpr double kRequestedRate = 6966.0;
constexpr double kAchievedRate = 36e6 / 323 / 16;

using e2e::ClickCell;
using e2e::TickTreeItem;

using SpectrumEndToEnd = app_test::InProcessApp;

TEST_F(SpectrumEndToEnd, OneKilohertzSineReadsAtTheCursor) {
    {
        static ConfigState prepared;
        FerrunClear(prepared);
        // The module scans channels 0..n-1: channel 15 needs all 16 on.
        for (int c = 0; c < 16; ++c) {
            ChannelRecord& r = prepared.table[0][c];
            r.flags |= kFlagOn;
            r.rate = kRequestedRate;
            r.range = 0;
            r.conversion = 1;
        }
        for (int m = 1; m < kModules; ++m) prepared.table[m][0].passive = 1;
        ASSERT_EQ(SaveSettingsFile(kSettings, prepared), "");
    }

    std::string readout, label, rms, peak_dbv, peak_vrms;
    double flat_top = 0, dbv = 0, vrms = 0;
    uirt::Range vrms_axis{};
    // The highest point of the average curve of the channel's slot.
    auto top_of_average = [&] {
        const int slot = Channel(0, 15).scope_slot - 1;
        const std::vector<uirt::PointF> avg = uirt::PlotPoints(
            g_app.fft_panel, ui::FFT_GRAPH, TheSpectrum().fft[slot].plot_average);
        if (avg.empty()) return std::nan("");
        return std::max_element(avg.begin(), avg.end(), [](auto a, auto b) {
                   return a.y < b.y;
               })->y;
    };
    double peak_x = 0, peak_y = 0, span = 0, rate = 0, record_rate = 0;
    int points = 0, plots = 0;
    bool shown = false, shown_after_stop = true;
    const int& p = g_app.main_panel;  // the panels as the application loads them
    const int& f = g_app.fft_panel;
    test_support::TestSteps script;
    script
        .Do("click the channel and tick Scope in its tree",
            [&] {
                EXPECT_NE(TheDriver().driver_handle, 0);
                EXPECT_TRUE(ClickCell(p, 0, 15));
                TickTreeItem(p, "alvoTree", ui::TREE_ITEM_SCOPE);
            })
        .Do("press Go", [&] { uirt::CallCtrlCallback(p, ui::MAIN_GO, uirt::kEventCommit); })
        .After("open the spectrum", 0.3,
               [&] {
                   uirt::CallCtrlCallback(p, ui::MAIN_FFT, uirt::kEventCommit);
                   shown = uirt::IsPanelVisible(f);
               })
        .Step("wait for averaged frames and put the cursor on the peak",
              [&](const test_support::Tick&) {
                  const int slot = Channel(0, 15).scope_slot - 1;
                  if (slot < 0 || TheSpectrum().fft[slot].sum_count < 5)
                      return script.WaitAtMost(20, [] { return "no spectrum frames"; });
                  // The cursor on the average curve's highest point.
                  const std::vector<uirt::PointF> avg =
                      uirt::PlotPoints(f, ui::FFT_GRAPH, TheSpectrum().fft[slot].plot_average);
                  if (avg.empty()) return test_support::Answer::kWait;
                  const auto top = std::max_element(
                      avg.begin(), avg.end(), [](auto a, auto b) { return a.y < b.y; });
                  peak_x = top->x;
                  peak_y = top->y;
                  uirt::SetCursorPosition(f, ui::FFT_GRAPH, 1, *top);
                  points = TheSpectrum().fft[slot].points;
                  span = TheScope().osc_settings[slot].span;
                  rate = 1 / TheScope().osc_settings[slot].period;
                  record_rate = Channel(0, 15).rate;
                  return test_support::Answer::kNext;
              })
        // The readout follows the cursor at the next scope tick.
        .After("read the cursor", 0.4,
               [&] {
                   const int slot = Channel(0, 15).scope_slot - 1;
                   readout = uirt::GetText(f, ui::FFT_READOUT);
                   label = uirt::GetText(f, ui::FFT_LABEL[slot]);
                   rms = uirt::GetText(f, ui::FFT_RMS[slot]);
                   plots = uirt::PlotCount(f, ui::FFT_GRAPH);
                   uirt::ProcessEvents();
                   const std::filesystem::path dir = OSTREL_SHOTS_DIR;
                   std::filesystem::create_directories(dir);
                   EXPECT_EQ(uirt::SavePanelPng(f, (dir / "spectrum_e2e.png").string()),
                             uirt::Status::kOk);
               })
        .Do("choose the flat-top window",
            [&] {
                uirt::SetValue(f, ui::FFT_WINDOW, static_cast<int>(FftWindow::kFlatTop));
                uirt::CallCtrlCallback(f, ui::FFT_WINDOW, uirt::kEventCommit);
            })
        .Step("wait for averaged flat-top frames",
              [&](const test_support::Tick&) {
                  const int slot = Channel(0, 15).scope_slot - 1;
                  if (TheSpectrum().fft[slot].sum_count < 5)
                      return script.WaitAtMost(20, [] { return "no flat-top frames"; });
                  flat_top = top_of_average();
                  return test_support::Answer::kNext;
              })
        .Do("show dBV, then Vrms",
            [&] {
                const int slot = Channel(0, 15).scope_slot - 1;
                uirt::SetValue(f, ui::FFT_UNIT, static_cast<int>(FftUnit::kDbv));
                uirt::CallCtrlCallback(f, ui::FFT_UNIT, uirt::kEventCommit);
                dbv = top_of_average();
                peak_dbv = uirt::GetText(f, ui::FFT_PEAK[slot]);
                uirt::SetValue(f, ui::FFT_UNIT, static_cast<int>(FftUnit::kVrms));
                uirt::CallCtrlCallback(f, ui::FFT_UNIT, uirt::kEventCommit);
                vrms = top_of_average();
                peak_vrms = uirt::GetText(f, ui::FFT_PEAK[slot]);
                vrms_axis = uirt::AxisRange(f, ui::FFT_GRAPH, uirt::Axis::kY);
                uirt::ProcessEvents();
                const std::filesystem::path dir = OSTREL_SHOTS_DIR;
                EXPECT_EQ(uirt::SavePanelPng(f, (dir / "spectrum_e2e_vrms.png").string()),
                          uirt::Status::kOk);
            })
        .Finally("stop and close", [&] {
            uirt::CallCtrlCallback(p, ui::MAIN_GO, uirt::kEventCommit);
            shown_after_stop = uirt::IsPanelVisible(f);
            Close();
        });
    script.Start();
    static char arg0[] = "ostrel";
    static char* argv[] = {arg0, nullptr};
    const int rc = OstrelMain(1, argv);

    EXPECT_EQ(rc, 0);
    ASSERT_TRUE(script.finished());
    EXPECT_TRUE(shown);
    EXPECT_FALSE(shown_after_stop);
    EXPECT_EQ(points, 1024);
    EXPECT_EQ(label, "mod 0 ch 15; 1K pts");
    EXPECT_EQ(plots, 2);  // the latest frame and the average
    // The rate in force is the module's achieved rate, in the channel record
    // and on the spectrum's frequency axis alike.
    EXPECT_NEAR(record_rate, kAchievedRate, 1e-6);
    EXPECT_NEAR(rate, kAchievedRate, 1e-6);
    // The peak is bin 147, 0.006 Hz below 1000 Hz.
    EXPECT_NEAR(peak_x, 147 * kAchievedRate / points, 1e-9);
    EXPECT_NEAR(peak_x, 1000.0, 0.01);
    // 1 V on a 20 V span reads 20 log10(2 x 1 / 20) = -20 dB, and the RMS
    // display the sine's RMS, 1 / sqrt 2.
    EXPECT_DOUBLE_EQ(span, 20.0);
    const double expected = -20.0;
    EXPECT_NEAR(peak_y, expected, 0.05) << "expected " << expected;
    const double shown_rms = std::stod(rms);
    EXPECT_NEAR(shown_rms, 1 / std::sqrt(2.0), 0.005 / std::sqrt(2.0));
    std::printf("rate %.6f Hz, peak %.4f Hz at %.4f dB, expected %.4f dB, RMS %s\n", rate, peak_x,
                peak_y, expected, rms.c_str());
    char want[96];
    std::snprintf(want, sizeof want, "X = %8.1f Hz         Y = %6.1f dB", peak_x, peak_y);
    EXPECT_EQ(readout, want);
    EXPECT_NE(readout.find("X =   1000.0 Hz"), std::string::npos) << readout;

    // The flat-top window: -20.00 dB within 0.02 dB; the same peak in dBV
    // and Vrms.
    std::printf("flat-top %.4f dB, %.4f dBV (%s), %.5f Vrms (%s)\n", flat_top, dbv,
                peak_dbv.c_str(), vrms, peak_vrms.c_str());
    EXPECT_NEAR(flat_top, -20.0, 0.02);
    EXPECT_NEAR(dbv, 20 * std::log10(1 / std::sqrt(2.0)), 0.02);
    EXPECT_NEAR(dbv, -3.01, 0.02);
    EXPECT_NEAR(vrms, 1 / std::sqrt(2.0), 0.0017);  // 0.02 dB of 0.7071
    EXPECT_EQ(peak_dbv.rfind("peak 1000.0 Hz -3.0 dBV", 0), 0u) << peak_dbv;
    EXPECT_EQ(peak_vrms.rfind("peak 1000.0 Hz 0.70", 0), 0u) << peak_vrms;
    EXPECT_EQ(vrms_axis.min, 0);
    EXPECT_DOUBLE_EQ(vrms_axis.max, 1.4);  // seven divisions of 0.2 V
}

}  // namespace
}  // namespace ostrel
