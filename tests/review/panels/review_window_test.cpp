// The review window on its real panel, offscreen: a recording opens as its
// lanes with the statistics of the view, equal to the last digit shown to
// what ostrel-dump --csv gives; the wheel zooms around the mouse and the
// keys step the view; a click and a right-click place the cursors, and the
// table reads the stretch between them; a recording without its summary
// gets one built; a file that is no recording, and one that grows while it
// is shown, say so.
#include "review/panels/review_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QWheelEvent>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <sstream>
#include <thread>

#include "acq/recording_file.h"
#include "acq/recording_summary.h"
#include "review/review_document.h"
#include "config/channel_table.h"
#include "tests/support/dump_run.h"
#include "tests/support/panel_clicks.h"
#include "tests/support/panel_fixture.h"
#include "tests/support/review_checks.h"
#include "tests/support/test_recording.h"

namespace ostrel {
namespace {

class ReviewWindowTest : public test_support::PanelTest {
  protected:
    void SetUp() override {
        LoadPanels({ui::BALANCE_PANEL});  // the callbacks; the window loads its own panel
        if (HasFatalFailure()) return;
        dir_ = (std::filesystem::temp_directory_path() / "ostrel_review_windowXXXXXX").string();
        ASSERT_NE(mkdtemp(dir_.data()), nullptr);
        path_ = test_support::WriteTestRecording(dir_, {.seconds = 4.0, .pair = false});
        ASSERT_FALSE(path_.empty());
    }
    void TearDown() override {
        CloseReviewWindows();
        std::filesystem::remove_all(dir_);
        PanelTest::TearDown();
    }

    // Opens a window and lets it work until it has loaded and is idle.
    int Open(const std::string& path) {
        const int panel = OpenReviewWindow(path, 0, {}, UirPath());
        EXPECT_GT(panel, 0);
        Settle(panel);
        return panel;
    }
    static void Settle(int panel) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        do {
            uirt::ProcessEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            const ReviewWindowState s = ReviewState(panel);
            if (!s.busy && !uirt::IsTimerEnabled(panel, ui::REVIEW_TIMER)) return;
        } while (std::chrono::steady_clock::now() < until);
        ADD_FAILURE() << "the review window did not settle";
    }
    // The panel pixel at fraction f across the plot area, halfway down.
    static QPoint At(int panel, double f) {
        const uirt::Rect a = uirt::PlotArea(panel, ui::REVIEW_GRAPH);
        return {a.left + static_cast<int>(std::lround(f * (a.width - 1))), a.top + a.height / 2};
    }
    static QWidget* Graph(int panel) {
        return test_support::PanelChild<QWidget>(panel, "lanes");
    }
    static QPoint InGraph(int panel, QPoint p) {
        return Graph(panel)->mapFrom(test_support::PanelWidget(panel), p);
    }

    void ExpectStatsRows(int panel, double t0, double t1) {
        test_support::ExpectReviewStatsRows(panel, path_, t0, t1, {"m1c0", "m1c5"});
    }

    std::string dir_, path_;
};

TEST_F(ReviewWindowTest, OpensAsLanesWithTheStatisticsOfTheView) {
    const int panel = Open(path_);
    const ReviewWindowState s = ReviewState(panel);
    ASSERT_TRUE(s.loaded) << s.message;
    EXPECT_EQ(s.lanes, (std::vector<std::string>{"m1c0", "m1c5"}));
    EXPECT_DOUBLE_EQ(s.t0, 0.0);
    EXPECT_NEAR(s.t1, 3.999, 1e-9);
    EXPECT_EQ(uirt::PlotCount(panel, ui::REVIEW_GRAPH), 2);
    EXPECT_NE(uirt::GetText(panel, ui::REVIEW_FILE_INFO).find("Recorded 2026-12-31 22:10:05"),
              std::string::npos);
    EXPECT_EQ(uirt::PanelTitle(panel), "Review: " + std::filesystem::path(path_).filename().string());
    ExpectStatsRows(panel, s.t0, s.t1);
    // Unticking a lane takes it off the graph.
    ASSERT_TRUE(test_support::ToggleTreeItem(panel, "laneTree", 0));
    EXPECT_EQ(ReviewState(panel).lanes, (std::vector<std::string>{"m1c5"}));
    EXPECT_EQ(uirt::PlotCount(panel, ui::REVIEW_GRAPH), 1);
}

TEST_F(ReviewWindowTest, TheWheelZoomsAroundTheMouseAndTheKeysStep) {
    const int panel = Open(path_);
    ASSERT_TRUE(ReviewState(panel).loaded);
    QWidget* graph = Graph(panel);
    const QPoint p = InGraph(panel, At(panel, 0.25));
    const ReviewWindowState before = ReviewState(panel);
    const double t = before.t0 + 0.25 * (before.t1 - before.t0);
    QWheelEvent wheel(QPointF(p), QPointF(graph->mapToGlobal(p)), QPoint(), QPoint(0, 120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(graph, &wheel);
    const ReviewWindowState zoomed = ReviewState(panel);
    EXPECT_NEAR(zoomed.t1 - zoomed.t0, 0.8 * (before.t1 - before.t0), 1e-9);
    EXPECT_NEAR(zoomed.t0 + 0.25 * (zoomed.t1 - zoomed.t0), t, 2e-3);  // within a pixel

    QTest::keyClick(graph, Qt::Key_Plus);
    EXPECT_NEAR(ReviewState(panel).t1 - ReviewState(panel).t0, 0.4 * (before.t1 - before.t0), 1e-9);
    QTest::keyClick(graph, Qt::Key_End);
    EXPECT_NEAR(ReviewState(panel).t1, before.t1, 1e-12);
    QTest::keyClick(graph, Qt::Key_Home);
    EXPECT_DOUBLE_EQ(ReviewState(panel).t0, 0.0);
    QTest::keyClick(graph, Qt::Key_0);
    EXPECT_DOUBLE_EQ(ReviewState(panel).t0, before.t0);
    EXPECT_DOUBLE_EQ(ReviewState(panel).t1, before.t1);

    // Zoomed in to single samples: the lane's points are the samples.
    for (int i = 0; i < 12; ++i) QTest::keyClick(graph, Qt::Key_Plus);
    const ReviewWindowState deep = ReviewState(panel);
    EXPECT_NEAR(deep.t1 - deep.t0, 8.0 / 1000, 1e-9);  // eight periods of the fastest channel
    ASSERT_FALSE(deep.plots.empty());
    const auto pts = uirt::PlotPoints(panel, ui::REVIEW_GRAPH, deep.plots[0]);
    EXPECT_GE(pts.size(), 7u);
    EXPECT_LE(pts.size(), 9u);
}

TEST_F(ReviewWindowTest, CursorsMarkTheStretchTheTableReads) {
    const int panel = Open(path_);
    ASSERT_TRUE(ReviewState(panel).loaded);
    QWidget* graph = Graph(panel);
    QTest::mouseClick(graph, Qt::LeftButton, {}, InGraph(panel, At(panel, 0.2)));
    QTest::mouseClick(graph, Qt::RightButton, {}, InGraph(panel, At(panel, 0.7)));
    Settle(panel);
    const double a = uirt::CursorPosition(panel, ui::REVIEW_GRAPH, 1).x;
    const double b = uirt::CursorPosition(panel, ui::REVIEW_GRAPH, 2).x;
    EXPECT_NEAR(a, 0.2 * 3.999, 0.01);
    EXPECT_NEAR(b, 0.7 * 3.999, 0.01);
    const std::string readout = uirt::GetText(panel, ui::REVIEW_CURSOR_TEXT);
    EXPECT_NE(readout.find("\u0394t"), std::string::npos) << readout;
    EXPECT_NE(readout.find("1/\u0394t"), std::string::npos) << readout;
    EXPECT_EQ(uirt::CellText(panel, ui::REVIEW_STATS, {5, 1}), "Mean (A…B)");
    ExpectStatsRows(panel, a, b);
    // The value at A is the sine's last sample at or before it.
    const double at_a = std::stod(uirt::CellText(panel, ui::REVIEW_STATS, {3, 2}));
    const double k = std::floor(a * 1000.0 + 1e-9);
    const double code = std::lround((5 * std::sin(2 * std::numbers::pi * 50 * k / 1000.0) + 10) * 3276.8);
    EXPECT_NEAR(at_a, code * 20.0 / 65536 - 10.0, 1e-6);
}

// The export writes what ostrel-dump writes for the shown channels between
// the cursors; a cancelled one writes nothing.
TEST_F(ReviewWindowTest, ExportWritesTheShownChannelsBetweenTheCursors) {
    const int panel = Open(path_);
    ASSERT_TRUE(ReviewState(panel).loaded);
    ASSERT_TRUE(test_support::ToggleTreeItem(panel, "laneTree", 1));  // m1c5 off
    QWidget* graph = Graph(panel);
    QTest::mouseClick(graph, Qt::LeftButton, {}, InGraph(panel, At(panel, 0.3)));
    QTest::mouseClick(graph, Qt::RightButton, {}, InGraph(panel, At(panel, 0.1)));
    Settle(panel);
    const double a = uirt::CursorPosition(panel, ui::REVIEW_GRAPH, 1).x;
    const double b = uirt::CursorPosition(panel, ui::REVIEW_GRAPH, 2).x;
    const std::string out = dir_ + "/stretch.csv";
    uirt::SetFileDialogHook([&](const uirt::FileSelectRequest& r, std::string& path) {
        EXPECT_TRUE(r.save);
        path = out;
        return uirt::kFileSelectNew;
    });
    QTest::mouseClick(test_support::PanelChild<QWidget>(panel, "exportCsvButton"), Qt::LeftButton);
    Settle(panel);
    uirt::SetFileDialogHook({});
    EXPECT_NE(ReviewState(panel).message.find("Exported 1 channel"), std::string::npos)
        << ReviewState(panel).message;
    char from[32], to[32];
    std::snprintf(from, sizeof from, "--from=%.17g", std::min(a, b));
    std::snprintf(to, sizeof to, "--to=%.17g", std::max(a, b));
    const test_support::DumpOut want =
        test_support::RunDump({"--csv", "--channels=m1c0", from, to, path_});
    ASSERT_EQ(want.status, 0) << want.err;
    std::ifstream in(out);
    std::stringstream got;
    got << in.rdbuf();
    EXPECT_EQ(got.str(), want.out);
    EXPECT_GT(std::count(want.out.begin(), want.out.end(), '\n'), 700);  // 0.8 s at 1 kHz
}

// The main window's button reviews the file chosen in a program of its
// own, with no shell between: the path arrives as it is.
TEST_F(ReviewWindowTest, TheMainWindowsButtonReviewsTheFileInAProgramOfItsOwn) {
    const std::string chosen = dir_ + "/a run; with $(spaces).bin";
    uirt::SetFileDialogHook([&](const uirt::FileSelectRequest& r, std::string& path) {
        EXPECT_FALSE(r.save);
        path = chosen;
        return uirt::kFileSelectExisting;
    });
    std::vector<std::vector<std::string>> started;
    SetReviewLauncher([&](const std::vector<std::string>& argv, std::string*) {
        started.push_back(argv);
        return true;
    });
    CallReviewRecording(0, 0, uirt::kEventCommit, nullptr, 0, 0);
    CallReviewRecording(0, 0, uirt::kEventValueChanged, nullptr, 0, 0);  // no press: nothing
    uirt::SetFileDialogHook([](const uirt::FileSelectRequest&, std::string&) {
        return uirt::kFileSelectCancel;
    });
    CallReviewRecording(0, 0, uirt::kEventCommit, nullptr, 0, 0);  // cancelled: nothing
    uirt::SetFileDialogHook({});
    SetReviewLauncher({});
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0], ReviewCommandLine(os::ExecutableDir(), chosen));
    EXPECT_EQ(started[0], (std::vector<std::string>{os::ExecutableDir() + "/ostrel", "--review",
                                                    chosen}));
    EXPECT_TRUE(ReviewPanels().empty());  // nothing opens in this program
}

TEST_F(ReviewWindowTest, ARecordingWithoutItsSummaryGetsOneBuilt) {
    const std::string summary = SummaryPathBeside(path_);
    std::filesystem::remove(summary);
    const int panel = Open(path_);
    const ReviewWindowState s = ReviewState(panel);
    ASSERT_TRUE(s.loaded) << s.message;
    EXPECT_NE(s.message.find("The summary was built"), std::string::npos) << s.message;
    EXPECT_EQ(OpenRecordingSummary(path_).fit, SummaryFit::kFits);
}

// A recording cut short reviews to its last whole sample and says so; one
// whose summary is another recording's gets its own built.
TEST_F(ReviewWindowTest, ACutRecordingOrAForeignSummarySaysSoAndShowsWhatIsWhole) {
    const std::string cut = dir_ + "/cut.bin";
    std::filesystem::copy_file(path_, cut);
    std::filesystem::resize_file(cut, std::filesystem::file_size(path_) - 6);  // inside a sample
    const int a = Open(cut);
    ASSERT_TRUE(ReviewState(a).loaded) << ReviewState(a).message;
    EXPECT_NE(ReviewState(a).message.find("cut short"), std::string::npos) << ReviewState(a).message;
    EXPECT_NE(ReviewState(a).message.find("left out"), std::string::npos) << ReviewState(a).message;
    EXPECT_EQ(uirt::PlotCount(a, ui::REVIEW_GRAPH), 2);
    CloseReviewWindows();

    // Another recording's summary beside it: found out, and built again.
    const std::string other = dir_ + "/other.bin";
    std::filesystem::copy_file(path_, other);
    {
        std::fstream f(other, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(20);  // the head's seconds: another recording's head
        f.put(42);
    }
    std::filesystem::copy_file(SummaryPathBeside(path_), SummaryPathBeside(other));
    ASSERT_TRUE(ReviewDocument::Prepare(other).build_summary);
    EXPECT_NE(ReviewDocument::Prepare(other).reason.find("another recording"), std::string::npos)
        << ReviewDocument::Prepare(other).reason;
    const int b = Open(other);
    ASSERT_TRUE(ReviewState(b).loaded) << ReviewState(b).message;
    EXPECT_NE(ReviewState(b).message.find("The summary was built"), std::string::npos)
        << ReviewState(b).message;
    EXPECT_EQ(OpenRecordingSummary(other).fit, SummaryFit::kFits);
}

TEST_F(ReviewWindowTest, AFileThatIsNoRecordingOrThatGrowsSaysSo) {
    const std::string junk = dir_ + "/notes.bin";
    std::ofstream(junk) << "not a recording\n";
    const int bad = Open(junk);
    EXPECT_FALSE(ReviewState(bad).loaded);
    EXPECT_EQ(ReviewState(bad).message.rfind("Cannot review this file: ", 0), 0u)
        << ReviewState(bad).message;
    EXPECT_EQ(uirt::PlotCount(bad, ui::REVIEW_GRAPH), 0);
    CloseReviewWindows();  // the test finds a window's widgets by its panel's name

    const int panel = Open(path_);
    ASSERT_TRUE(ReviewState(panel).loaded);
    const ReviewWindowState before = ReviewState(panel);
    {
        std::ofstream grow(path_, std::ios::binary | std::ios::app);
        const char sample[4] = {static_cast<char>(MakeTag(1, 0)), 0, 0, 0};
        for (int i = 0; i < 100; ++i) grow.write(sample, 4);
    }
    QTest::mouseClick(test_support::PanelChild<QWidget>(panel, "zoomInButton"), Qt::LeftButton);
    const ReviewWindowState after = ReviewState(panel);
    EXPECT_NE(after.message.find("has grown"), std::string::npos) << after.message;
    EXPECT_DOUBLE_EQ(before.t1 - before.t0, 2 * (after.t1 - after.t0));  // still the file opened
}

}  // namespace
}  // namespace ostrel
