// The spectrum on its real panel, offscreen: the window and unit rings, the
// peak-hold switch and the span controls reach the spectrum through their
// callbacks, and settings read from a file are shown on them; a frame draws
// its curves on the graph within the span and in the unit's axis, the long
// frame reduced to the graph's columns; Save CSV and Save PNG ask where (a
// file-dialog hook stands in for the dialog), write the file whole and
// leave nothing else; a cancelled dialog writes nothing and a folder that
// is not there is said. Writes fft_panel.png (the panel with two traces,
// peak hold on, in dBV) to the build tree.
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>

#include "acq/run_control.h"
#include "platform/uirt/uirt.h"
#include "scope/fft_view.h"
#include "scope/panels/scope_panels.h"
#include "scope/scope.h"
#include "tests/support/panel_fixture.h"
#include "ui/panel_ids.h"

namespace ostrel {
namespace {

using namespace ostrel::ui;
namespace fs = std::filesystem;

class FftPanel : public test_support::PanelTest {
  protected:
    void SetUp() override {
        LoadPanels({MAIN_PANEL, FFT_PANEL});
        if (HasFatalFailure()) return;
        ResetScopeState();
        main_ = Panel(MAIN_PANEL);
        fft_ = Panel(FFT_PANEL);
        InstallSpectrumPanel(main_, fft_);
        osc_init_fft();
        dir_ = fs::temp_directory_path() / ("fft-panel-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override {
        uirt::SetFileDialogHook({});
        UninstallSpectrumPanel();
        ResetScopeState();
        fs::remove_all(dir_);
        PanelTest::TearDown();
    }
    void Commit(int control) {
        ASSERT_EQ(uirt::CallCtrlCallback(fft_, control, uirt::kEventCommit), uirt::Status::kOk);
    }
    // A channel of 1 V per 1e6 counts on a +-10 V range.
    void Attach(int slot, double rate, int points) {
        OscFftSetPoints(points);
        osc_init_chan(slot, 1, 0, 15 - slot, 16, rate, 1.0, 20.0, 0.0, 1e-6);
        osc_start_fft();
    }
    void Frame(int slot, double amplitude, double bin) {
        const int n = TheSpectrum().fft[slot].points;
        for (int j = 0; j < n; ++j)
            osc_fft_put_sample(slot, static_cast<int>(std::lround(
                                         1e6 * amplitude *
                                         std::sin(2 * std::numbers::pi * bin * j / n))));
    }
    int main_ = 0, fft_ = 0;
    fs::path dir_;
};

TEST_F(FftPanel, ControlsReachTheSpectrum) {
    uirt::SetValue(fft_, FFT_WINDOW, 2);
    Commit(FFT_WINDOW);
    EXPECT_EQ(TheSpectrum().settings.window, FftWindow::kFlatTop);
    uirt::SetValue(fft_, FFT_UNIT, 1);
    Commit(FFT_UNIT);
    EXPECT_EQ(TheSpectrum().settings.unit, FftUnit::kDbv);
    uirt::SetValue(fft_, FFT_PEAK_HOLD, 1);
    Commit(FFT_PEAK_HOLD);
    EXPECT_TRUE(TheSpectrum().settings.peak_hold);
    uirt::SetValue(fft_, FFT_SPAN_START, 900.0);
    uirt::SetValue(fft_, FFT_SPAN_STOP, 1100.0);
    Commit(FFT_SPAN_STOP);
    EXPECT_EQ(TheSpectrum().settings.span_start, 900);
    EXPECT_EQ(TheSpectrum().settings.span_stop, 1100);
    Commit(FFT_SPAN_FULL);
    EXPECT_EQ(TheSpectrum().settings.span_stop, 0);
    EXPECT_EQ(uirt::GetDouble(fft_, FFT_SPAN_START), 0);
    EXPECT_EQ(uirt::GetDouble(fft_, FFT_SPAN_STOP), 0);
    // The rings' items are the settings' values.
    EXPECT_EQ(uirt::ItemCount(fft_, FFT_WINDOW), kFftWindowCount);
    EXPECT_EQ(uirt::ItemCount(fft_, FFT_UNIT), kFftUnitCount);
    EXPECT_EQ(uirt::ItemLabel(fft_, FFT_UNIT, 2), FftUnitName(FftUnit::kVrms));

    // Settings read from a file show on the controls.
    OscFftApplySettings({FftWindow::kRectangular, FftUnit::kVrms, false, 50, 5000});
    EXPECT_EQ(uirt::GetInt(fft_, FFT_WINDOW), 3);
    EXPECT_EQ(uirt::GetInt(fft_, FFT_UNIT), 2);
    EXPECT_EQ(uirt::GetInt(fft_, FFT_PEAK_HOLD), 0);
    EXPECT_EQ(uirt::GetDouble(fft_, FFT_SPAN_START), 50);
    EXPECT_EQ(uirt::GetDouble(fft_, FFT_SPAN_STOP), 5000);
}

TEST_F(FftPanel, CurvesOnTheGraphInTheSpanAndUnit) {
    // 64K points at 65536 Hz: 32768 bins, more than the graph's columns.
    Attach(0, 65536, 65536);
    Frame(0, 1, 1000);
    osc_draw_fft();
    const int width = uirt::PlotArea(fft_, FFT_GRAPH).width;
    ASSERT_GT(width, 600);
    const FftChannel& f = TheSpectrum().fft[0];
    auto points = uirt::PlotPoints(fft_, FFT_GRAPH, f.plot_average);
    EXPECT_EQ(static_cast<int>(points.size()), width);
    const auto top = std::max_element(points.begin(), points.end(),
                                      [](auto a, auto b) { return a.y < b.y; });
    EXPECT_EQ(top->x, 1000);  // the peak's own bin survives the reduction
    EXPECT_NEAR(top->y, -20.0, 0.01);
    EXPECT_EQ(uirt::AxisRange(fft_, FFT_GRAPH, uirt::Axis::kX).max, 32768);
    EXPECT_EQ(uirt::AxisRange(fft_, FFT_GRAPH, uirt::Axis::kY).min, -140);

    uirt::SetValue(fft_, FFT_SPAN_START, 990.0);
    uirt::SetValue(fft_, FFT_SPAN_STOP, 1010.0);
    Commit(FFT_SPAN_START);
    points = uirt::PlotPoints(fft_, FFT_GRAPH, f.plot_average);
    EXPECT_EQ(points.size(), 21u);  // 990 .. 1010 Hz, one bin each
    EXPECT_EQ(uirt::AxisRange(fft_, FFT_GRAPH, uirt::Axis::kX).min, 990);
    EXPECT_EQ(uirt::AxisRange(fft_, FFT_GRAPH, uirt::Axis::kX).max, 1010);

    uirt::SetValue(fft_, FFT_UNIT, 2);
    Commit(FFT_UNIT);
    const uirt::Range y = uirt::AxisRange(fft_, FFT_GRAPH, uirt::Axis::kY);
    EXPECT_EQ(y.min, 0);
    EXPECT_DOUBLE_EQ(y.max, 1.4);  // autoscaled: 7 divisions of 0.2 above 0.7071 Vrms
    EXPECT_EQ(uirt::GetText(fft_, FFT_PEAK[0]), "peak 1000.0 Hz 0.7071 Vrms");

    uirt::SetValue(fft_, FFT_PEAK_HOLD, 1);
    Commit(FFT_PEAK_HOLD);
    Frame(0, 1, 1000);
    osc_draw_fft();
    EXPECT_EQ(uirt::PlotCount(fft_, FFT_GRAPH), 3);
}

// Both saves through the dialog hook: the name offered, the file written
// whole, nothing else in its folder; cancelled, nothing; a folder that is
// not there, the reason in the status line.
TEST_F(FftPanel, SavesTheShownDataAsCsvAndTheGraphAsPng) {
    Attach(0, 10240, 1024);
    Attach(1, 10240, 1024);
    uirt::SetValue(fft_, FFT_UNIT, 1);
    Commit(FFT_UNIT);
    Frame(0, 1, 100);
    Frame(1, 0.5, 200);
    osc_draw_fft();
    std::string offered;
    fs::path answer;
    int answers = 0;
    uirt::SetFileDialogHook([&](const uirt::FileSelectRequest& r, std::string& path) {
        ++answers;
        offered = r.default_spec;
        EXPECT_TRUE(r.save);
        if (answer.empty()) return uirt::kFileSelectCancel;
        path = answer.string();
        return uirt::kFileSelectNew;
    });
    auto only_file = [&](const fs::path& p) {
        int entries = 0;
        for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir_)) ++entries;
        return entries == 1 && fs::exists(p);
    };

    answer = dir_ / "levels.csv";
    Commit(FFT_SAVE_CSV);
    EXPECT_EQ(offered, "spectrum.csv");
    ASSERT_TRUE(only_file(answer));
    std::stringstream csv;
    csv << std::ifstream(answer).rdbuf();
    EXPECT_EQ(csv.str(), FormatSpectrumCsv());
    EXPECT_EQ(csv.str().substr(0, csv.str().find('\n')),
              "frequency (Hz),trace 1 average (dBV),trace 1 latest (dBV),"
              "trace 2 average (dBV),trace 2 latest (dBV)");
    EXPECT_EQ(uirt::GetText(fft_, FFT_SAVE_STATUS), "Saved " + answer.string());
    fs::remove(answer);

    answer = dir_ / "graph.png";
    Commit(FFT_SAVE_PNG);
    EXPECT_EQ(offered, "spectrum.png");
    ASSERT_TRUE(only_file(answer));
    std::ifstream png(answer, std::ios::binary);
    char magic[8] = {};
    png.read(magic, 8);
    EXPECT_EQ(std::string(magic + 1, 3), "PNG");
    EXPECT_GT(fs::file_size(answer), 1000u);
    fs::remove(answer);

    answer.clear();  // cancelled
    Commit(FFT_SAVE_CSV);
    Commit(FFT_SAVE_PNG);
    EXPECT_TRUE(fs::is_empty(dir_));

    for (int control : {FFT_SAVE_CSV, FFT_SAVE_PNG}) {
        answer = dir_ / "missing" / "file";
        Commit(control);
        EXPECT_EQ(uirt::GetText(fft_, FFT_SAVE_STATUS).rfind("Not saved: " + answer.string(), 0),
                  0u)
            << uirt::GetText(fft_, FFT_SAVE_STATUS);
        EXPECT_TRUE(fs::is_empty(dir_));
    }
    EXPECT_EQ(answers, 6);

    // The picture of the panel for the reader, with peak hold on.
    uirt::SetValue(fft_, FFT_PEAK_HOLD, 1);
    Commit(FFT_PEAK_HOLD);
    Frame(0, 2, 100);
    Frame(1, 0.5, 200);
    osc_draw_fft();
    Frame(0, 1, 100);
    Frame(1, 0.5, 200);
    osc_draw_fft();
    const fs::path shots = OSTREL_SHOTS_DIR;
    fs::create_directories(shots);
    EXPECT_EQ(uirt::SavePanelPng(fft_, (shots / "fft_panel.png").string()), uirt::Status::kOk);
}

}  // namespace
}  // namespace ostrel
