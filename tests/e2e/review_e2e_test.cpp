// A recording of the default simulated crate reviewed as a user reviews it:
// ostrel-record records the 50 Hz sine (Alvo channel 0), the square of
// channel 2 and the 1 kHz sine of channel 15; the review window (with its
// own oscilloscope and spectrum, as `ostrel --review` has them) shows every
// channel's statistics as ostrel-dump --csv gives them, and the stretch
// played into the spectrum reads the 1 kHz sine at 1000 Hz, -20.0 dB, RMS
// 0.7071, as on the live crate; played into the scope, it draws frames.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <thread>

#include "acq/run_control.h"
#include "app/session.h"
#include "app/shell.h"
#include "platform/os/os.h"
#include "platform/uirt/uirt.h"
#include "review/panels/review_window.h"
#include "scope/scope.h"
#include "tests/app/app_process.h"
#include "tests/support/offscreen.h"
#include "tests/support/panel_clicks.h"
#include "tests/support/review_checks.h"
#include "tools/ostrel-record/options.h"
#include "ui/panels.h"

namespace ostrel {
namespace {

namespace fs = std::filesystem;
const std::string kRecord = os::ExecutableDir() + "/ostrel-record";

// Lets the window work until `done` holds (or 30 s pass).
template <class F>
bool RunUntil(F done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < until) {
        uirt::ProcessEvents();
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

TEST(ReviewE2e, ADefaultCrateRecordingReadsAsOstrelDumpAndItsSpectrumAsTheLiveCrate) {
    app_test::TempDir cwd, run;
    app_test::Proc p = app_test::Start(kRecord,
                                       {kRecord, "-d", "3", "-r", "m0c0,m0c2,m0c15", "-o", "runs"},
                                       cwd.path, run.path, /*display=*/false, /*capture_stderr=*/true);
    ASSERT_GT(p.pid, 0);
    ASSERT_EQ(app_test::Wait(p, 120), record::kExitOk) << app_test::ReadFile(p.err);
    std::vector<fs::path> bins;
    for (const auto& e : fs::directory_iterator(cwd.path / "runs"))
        if (e.path().extension() == ".bin") bins.push_back(e.path());
    ASSERT_EQ(bins.size(), 1u);
    const std::string bin = bins[0].string();

    ScopedSession session;
    test_support::InitOffscreenRunTime();
    uirt::Reset();
    ui::ClearCallbacks();
    RegisterAllCallbacks();
    const std::string uir = os::ExecutableDir() + "/" + ui::kResourceFileName;
    ASSERT_TRUE(InstallReviewInstruments(uir));
    const int panel = OpenReviewWindow(bin, 0, {}, uir);
    ASSERT_GT(panel, 0);
    ASSERT_TRUE(RunUntil([&] {
        const ReviewWindowState s = ReviewState(panel);
        return s.loaded && !s.busy && !uirt::IsTimerEnabled(panel, ui::REVIEW_TIMER);
    })) << ReviewState(panel).message;
    const ReviewWindowState s = ReviewState(panel);
    EXPECT_EQ(s.lanes, (std::vector<std::string>{"m0c0", "m0c2", "m0c15"}));
    test_support::ExpectReviewStatsRows(panel, bin, s.t0, s.t1, {"m0c0", "m0c2", "m0c15"});
    // The crate description's truth, in the same table: the ±5 V sine's
    // peaks, the square's −1.5 V and 2.5 V.
    EXPECT_NEAR(std::stod(uirt::CellText(panel, ui::REVIEW_STATS, {9, 2})), 10.0, 0.02);
    EXPECT_NEAR(std::stod(uirt::CellText(panel, ui::REVIEW_STATS, {6, 3})), -1.5, 0.01);
    EXPECT_NEAR(std::stod(uirt::CellText(panel, ui::REVIEW_STATS, {7, 3})), 2.5, 0.01);

    // The spectrum over the first second: slot 2 holds channel 15.
    QWidget* graph = test_support::PanelChild<QWidget>(panel, "lanes");
    const uirt::Rect a = uirt::PlotArea(panel, ui::REVIEW_GRAPH);
    auto at = [&](double f) {
        return graph->mapFrom(test_support::PanelWidget(panel),
                              QPoint(a.left + static_cast<int>(f * (a.width - 1)), a.top + 20));
    };
    QTest::mouseClick(graph, Qt::LeftButton, {}, at(0.05));
    QTest::mouseClick(graph, Qt::RightButton, {}, at(0.40));
    uirt::CallCtrlCallback(panel, ui::REVIEW_SPECTRUM, uirt::kEventCommit);
    EXPECT_TRUE(ReviewState(panel).playing);
    ASSERT_TRUE(RunUntil([&] { return !ReviewState(panel).playing; }));
    ASSERT_TRUE(RunUntil([&] { return !uirt::GetText(g_app.fft_panel, ui::FFT_PEAK_2).empty(); }));
    uirt::ProcessEvents();
    EXPECT_EQ(uirt::GetText(g_app.fft_panel, ui::FFT_PEAK_2), "peak 1000.0 Hz -20.0 dB");
    EXPECT_NEAR(uirt::GetDouble(g_app.fft_panel, ui::FFT_RMS_2), 0.7071, 0.00005);
    EXPECT_EQ(uirt::GetText(g_app.fft_panel, ui::FFT_LABEL_2).rfind("mod 0 ch 15", 0), 0u)
        << uirt::GetText(g_app.fft_panel, ui::FFT_LABEL_2);

    // Played into the scope, the stretch draws frames.
    const std::uint64_t frames = TheScope().frames;
    uirt::CallCtrlCallback(panel, ui::REVIEW_SCOPE, uirt::kEventCommit);
    ASSERT_TRUE(RunUntil([&] { return TheScope().frames > frames + 2; }));
    EXPECT_GT(TheScope().points[0], 100);

    CloseReviewWindows();
    UninstallReviewInstruments();
    uirt::Reset();
    ui::ClearCallbacks();
}

}  // namespace
}  // namespace ostrel
