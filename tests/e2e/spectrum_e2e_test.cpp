// The spectrum view end to end, on the simulated default crate: ostrel runs
// in process with settings that switch the Alvo's channel 15 on at 8 kHz in
// its +-10 V range (the crate feeds it a 1 kHz sine of 1 V). The test
// clicks the channel's cell, ticks Scope in its tree, presses Go and FFT,
// waits for averaged frames, puts the graph cursor on the average's peak
// (as a click on it would) and reads the cursor readout: the bin nearest
// 1000 Hz at the level the normalisation gives 1 V on a 20 V span, less at
// most the window's scalloping loss (the module's achieved rate is not
// exactly 8 kHz, so 1000 Hz falls between bins). A picture of the spectrum panel goes to the build tree
// (scope_shots/spectrum_e2e.png). Stop hides the spectrum panel.
#include <QApplication>
#include <QTableWidget>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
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
#include "scope/spectrum.h"
#include "table/table_state.h"
#include "table/table_view.h"
#include "tests/app/in_process_app.h"
#include "ui/panels.h"

namespace ostrel {
namespace {

constexpr char kSettings[] = "Ostrel-FR17-4410.ini";
constexpr double kRate = 8000.0;

double Now() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + ts.tv_nsec * 1e-9;
}

QWidget* Top(int panel) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName().toStdString() == uirt::PanelName(panel)) return w;
    return nullptr;
}

// Clicks the middle of the table cell of (module, channel) with the mouse.
bool ClickCell(int panel, int module, int channel) {
    auto* t = Top(panel)->findChild<QTableWidget*>("channelTable");
    if (t == nullptr) return false;
    const uirt::Cell want{ChannelColumn(channel), ModuleRow(module)};
    for (int r = 0; r < t->rowCount(); ++r)
        for (int c = 0; c < t->columnCount(); ++c) {
            const QPoint centre = t->visualRect(t->model()->index(r, c)).center();
            const QPoint p = t->viewport()->mapTo(Top(panel), centre);
            if (uirt::CellFromPoint(panel, ui::MAIN_TABLE, {p.x(), p.y()}) == want) {
                QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, centre);
                return true;
            }
        }
    return false;
}

// Ticks item `item` of the tree `name` with the space key.
void TickTreeItem(int panel, const char* name, int item) {
    auto* tree = Top(panel)->findChild<QTreeWidget*>(name);
    ASSERT_NE(tree, nullptr);
    QTreeWidgetItemIterator it(tree);
    it += item;
    tree->setFocus();
    tree->setCurrentItem(*it);
    QTest::keyClick(tree, Qt::Key_Space);
}

using SpectrumEndToEnd = app_test::InProcessApp;

TEST_F(SpectrumEndToEnd, OneKilohertzSineReadsAtTheCursor) {
    {
        static ConfigState prepared;
        FerrunClear(prepared);
        ChannelRecord& r = prepared.table[0][15];
        r.flags |= kFlagOn;
        r.rate = kRate;
        r.range = 0;
        r.conversion = 1;
        for (int m = 1; m < kModules; ++m) prepared.table[m][0].passive = 1;
        ASSERT_EQ(SaveSettingsFile(kSettings, prepared), "");
    }

    enum Step { kTick, kGo, kOpen, kWait, kRead, kStop, kDone } step = kTick;
    double step_time = 0;
    std::string readout, label, rms;
    double peak_x = 0, peak_y = 0, span = 0, rate = 0;
    int points = 0, plots = 0;
    bool shown = false, shown_after_stop = true;
    QTimer driver;
    driver.setInterval(10);
    QObject::connect(&driver, &QTimer::timeout, [&] {
        if (QThread::currentThread()->loopLevel() == 0) return;
        const int p = g_app.main_panel;
        const int f = g_app.fft_panel;
        const double now = Now();
        switch (step) {
            case kTick:
                EXPECT_NE(g_driver.driver_handle, 0);
                EXPECT_TRUE(ClickCell(p, 0, 15));
                TickTreeItem(p, "alvoTree", ui::TREE_ITEM_SCOPE);
                step = kGo;
                break;
            case kGo:
                uirt::CallCtrlCallback(p, ui::MAIN_GO, uirt::kEventCommit);
                step = kOpen;
                step_time = now;
                break;
            case kOpen:
                if (now - step_time < 0.3) return;
                uirt::CallCtrlCallback(p, ui::MAIN_FFT, uirt::kEventCommit);
                shown = uirt::IsPanelVisible(f);
                step = kWait;
                step_time = now;
                break;
            case kWait: {
                const int slot = Channel(0, 15).scope_slot - 1;
                if (slot < 0 || g_spectrum.fft[slot].sum_count < 5) {
                    if (now - step_time > 20) {
                        ADD_FAILURE() << "no spectrum frames";
                        step = kStop;
                    }
                    return;
                }
                // The cursor on the average curve's highest point.
                const std::vector<uirt::PointF> avg =
                    uirt::PlotPoints(f, ui::FFT_GRAPH, g_spectrum.fft[slot].plot_average);
                if (avg.empty()) return;
                const auto top = std::max_element(
                    avg.begin(), avg.end(), [](auto a, auto b) { return a.y < b.y; });
                peak_x = top->x;
                peak_y = top->y;
                uirt::SetCursorPosition(f, ui::FFT_GRAPH, 1, *top);
                points = g_spectrum.fft[slot].points;
                span = g_scope.osc_settings[slot].span;
                rate = 1 / g_scope.osc_settings[slot].period;
                step = kRead;
                step_time = now;
                break;
            }
            case kRead: {
                // The readout follows the cursor at the next scope tick.
                if (now - step_time < 0.4) return;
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
                step = kStop;
                break;
            }
            case kStop:
                uirt::CallCtrlCallback(p, ui::MAIN_GO, uirt::kEventCommit);
                shown_after_stop = uirt::IsPanelVisible(f);
                step = kDone;
                Close();
                break;
            case kDone:
                break;
        }
    });
    driver.start();
    static char arg0[] = "ostrel";
    static char* argv[] = {arg0, nullptr};
    const int rc = OstrelMain(1, argv);
    driver.stop();

    EXPECT_EQ(rc, 0);
    ASSERT_EQ(step, kDone);
    EXPECT_TRUE(shown);
    EXPECT_FALSE(shown_after_stop);
    EXPECT_EQ(points, 1024);
    EXPECT_EQ(label, "mod 0 ch 15; 1K pts");
    EXPECT_EQ(plots, 2);  // the latest frame and the average
    // The module's achieved rate puts the bins where it does: the peak is the
    // bin nearest 1000 Hz, and between bins the level is at most the
    // window's scalloping loss (0.83 dB) below the on-bin level.
    const double bin = rate / points;
    EXPECT_LE(std::fabs(peak_x - 1000.0), bin / 2 + 1e-9) << "rate " << rate;
    // 1 V at a bin: 1 x mean(w) x 4.688334593 / span.
    double sw = 0;
    const double a = std::numbers::pi / (points - 1);
    for (int i = 0; i < points; ++i)
        sw += 0.35875 - 0.48829 * std::cos(2 * a * i) + 0.14128 * std::cos(4 * a * i) -
              0.01168 * std::cos(6 * a * i);
    ASSERT_GT(span, 0);
    const double expected = 20 * std::log10(1.0 * sw / points * kFftAmplitudeFactor / span);
    EXPECT_LE(peak_y, expected + 0.05);
    EXPECT_GE(peak_y, expected - 0.83 - 0.05);
    char want[96];
    std::snprintf(want, sizeof want, "X = %8.1f Hz         Y = %6.1f dB", peak_x, peak_y);
    EXPECT_EQ(readout, want);
    EXPECT_NE(rms, " ");
}

}  // namespace
}  // namespace ostrel
