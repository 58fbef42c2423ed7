// Pins the main panel's strip-chart controls and the display timer's panel
// half, on the real panels: the interval sets the display timer, the x gain
// and the seconds-per-division indicator and clears the chart; the shifts
// move the y axis by their sum on a value change and clear on commit; the
// range sets the y axis to +-10 x the range; a display tick between runs
// leaves the log alone; a refresh frame replaces the text box, writes the
// values-panel labels only while it is shown, and draws traces up to the
// highest one held, in the charted channels' colours.
#include <QApplication>
#include <QImage>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <string>

#include "acq/live_display.h"
#include "acq/panels/acq_panels.h"
#include "acq/run_control.h"
#include "app/shell.h"
#include "config/cell_format.h"
#include "platform/os/os.h"
#include "platform/uirt/uirt.h"
#include "tests/support/comma_locale.h"
#include "tests/support/panel_fixture.h"
#include "table/table_state.h"
#include "ui/panels.h"

namespace ostrel {
namespace {

using namespace ostrel::ui;

class StripControls : public test_support::PanelTest {
  protected:
    void SetUp() override {
        LoadPanels({MAIN_PANEL, VALUES_PANEL});
        if (HasFatalFailure()) return;
        ResetRunControlState();
        ResetLiveDisplayState();
        main_ = Panel(MAIN_PANEL);
        values_ = Panel(VALUES_PANEL);
        for (int m = 0; m < kModules; ++m)
            for (int k = 0; k < kChannels; ++k)
                labels_[m][k] = uirt::DuplicateCtrl(values_, VALUES_PROTO, values_, "",
                                                    {24 + 97 * m, 19 + 18 * k});
        InstallAcqPanels(main_, values_, labels_);
        LinkTableCounts();
    }
    void TearDown() override {
        UninstallAcqPanels();
        ResetRunControlState();
        PanelTest::TearDown();
    }
    void Event(int control, int event) {
        ASSERT_EQ(uirt::CallCtrlCallback(main_, control, event), uirt::Status::kOk);
    }
    void Plot(double v) {
        const double points[] = {v};
        uirt::SetTraceCount(main_, MAIN_STRIP, 1);
        uirt::PlotStripChart(main_, MAIN_STRIP, points);
    }
    std::size_t Points(int trace = 1) { return uirt::TracePoints(main_, MAIN_STRIP, trace).size(); }
    QWidget* Top() {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName().toStdString() == uirt::PanelName(main_)) return w;
        return nullptr;
    }

    int main_ = 0;
    int values_ = 0;
    int labels_[kModules][kChannels] = {};
};

TEST_F(StripControls, IntervalSetsTheDisplayTimerAndTheTimeAxis) {
    test_support::CommaLocale comma;  // the indicator reads "2.5" in any session
    ASSERT_TRUE(comma.ok()) << comma.why();
    Plot(1.0);
    uirt::SetValue(main_, MAIN_STRIP_INTERVAL, 0.5);
    Event(MAIN_STRIP_INTERVAL, uirt::kEventValueChanged);
    EXPECT_EQ(uirt::TimerInterval(main_, MAIN_DISP_TIMER), 1.0);  // commit only
    Event(MAIN_STRIP_INTERVAL, uirt::kEventCommit);
    EXPECT_DOUBLE_EQ(uirt::TimerInterval(main_, MAIN_DISP_TIMER), 0.5);
    EXPECT_DOUBLE_EQ(uirt::XGain(main_, MAIN_STRIP), 0.5);
    EXPECT_EQ(uirt::GetText(main_, MAIN_STRIP_TIME_PER_DIV), "2.5");
    EXPECT_EQ(Points(), 0u);
}

// The time axis scrolls with the points and its lines lie at whole
// divisions of time since the chart started, so its labels read round
// times (20, 25, 30 s ... after 119 points at 1 s, not 19, 24, 29).
TEST_F(StripControls, TimeAxisLabelsAreWholeDivisionsAndScrollWithThePoints) {
    uirt::ProcessEvents();
    struct Case {
        double interval;
        int rounds;
        double first_x;          // points from the left edge to the first line
        double first_value;      // its time, seconds
    } cases[] = {
        {1.0, 0, 0, 0},     {1.0, 100, 0, 0},   {1.0, 119, 1, 20},
        {1.0, 123, 2, 25},  {0.5, 157, 3, 30},  {0.2, 1003, 2, 181},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.interval << " s, " << c.rounds << " points");
        uirt::SetValue(main_, MAIN_STRIP_INTERVAL, c.interval);
        Event(MAIN_STRIP_INTERVAL, uirt::kEventCommit);  // clears the chart
        for (int i = 0; i < c.rounds; ++i) Plot(i % 7);
        const std::vector<uirt::StripTick> ticks = uirt::StripChartTicks(main_, MAIN_STRIP);
        ASSERT_GE(ticks.size(), 20u);
        EXPECT_NEAR(ticks.front().x, c.first_x, 1e-9);
        const double division = 5 * c.interval;  // 100 points on 20 divisions
        const double start = std::max(0, c.rounds - 100);
        int labelled = 0;
        for (std::size_t i = 0; i < ticks.size(); ++i) {
            EXPECT_NEAR(ticks[i].x, c.first_x + 5.0 * static_cast<double>(i), 1e-9) << i;
            if (ticks[i].label.empty()) continue;
            ++labelled;
            const double value = std::stod(ticks[i].label);
            EXPECT_NEAR(value, (start + ticks[i].x) * c.interval, 1e-6) << ticks[i].label;
            // A whole number of divisions: a round time.
            EXPECT_NEAR(value / division, std::round(value / division), 1e-6) << ticks[i].label;
        }
        EXPECT_GE(labelled, 3);
        EXPECT_NEAR((start + ticks.front().x) * c.interval, c.first_value, 1e-6);
    }
}

TEST_F(StripControls, ShiftsMoveTheAxisOnAChangeAndClearOnCommit) {
    Plot(1.0);
    uirt::SetValue(main_, MAIN_STRIP_SHIFT_COARSE, 100);
    uirt::SetValue(main_, MAIN_STRIP_SHIFT_FINE, -3);
    Event(MAIN_STRIP_SHIFT_FINE, uirt::kEventValueChanged);
    EXPECT_EQ(TheDisplay().strip_shift_coarse, 100);
    EXPECT_EQ(TheDisplay().strip_shift_fine, -3);
    EXPECT_EQ(uirt::YOffset(main_, MAIN_STRIP), 97.0);
    EXPECT_EQ(Points(), 1u);
    Event(MAIN_STRIP_SHIFT_COARSE, uirt::kEventCommit);
    EXPECT_EQ(Points(), 0u);
    EXPECT_EQ(uirt::YOffset(main_, MAIN_STRIP), 97.0);
}

TEST_F(StripControls, RangeSetsTheVerticalScale) {
    Plot(1.0);
    uirt::SetValue(main_, MAIN_STRIP_RANGE, 2.5);
    Event(MAIN_STRIP_RANGE, uirt::kEventValueChanged);
    EXPECT_EQ(TheDisplay().strip_range, 2.5);
    EXPECT_EQ(uirt::AxisRange(main_, MAIN_STRIP, uirt::Axis::kY), (uirt::Range{-25.0, 25.0}));
    EXPECT_EQ(Points(), 1u);
    Event(MAIN_STRIP_RANGE, uirt::kEventCommit);
    EXPECT_EQ(Points(), 0u);
}

TEST_F(StripControls, DisplayTickBetweenRunsLeavesTheLog) {
    uirt::AppendLine(main_, MAIN_LOG, "ERROR: Ferrun not found.");
    Event(MAIN_DISP_TIMER, uirt::kEventTimerTick);
    ASSERT_EQ(uirt::LineCount(main_, MAIN_LOG), 1);
    EXPECT_EQ(uirt::LineText(main_, MAIN_LOG, 0), "ERROR: Ferrun not found.");
}

TEST_F(StripControls, FrameOnThePanels) {
    DisplayFrame frame{};
    frame.text = "    0 \n7 _____\n6 xxxx-";
    for (auto& row : frame.label_set)
        for (bool& b : row) b = false;
    frame.label_set[2][3] = true;
    std::snprintf(frame.label[2][3], kValueLabelChars, "%s", "    12.500000");
    frame.strip_traces = 3;
    frame.strip_points[0] = 1.0;
    frame.strip_points[1] = std::numeric_limits<double>::quiet_NaN();
    frame.strip_points[2] = 3.0;
    frame.strip_colour[0] = 0x112233;
    frame.strip_colour[1] = 0x000000;
    frame.strip_colour[2] = 0x445566;
    uirt::AppendLine(main_, MAIN_LOG, "an older line");
    uirt::SetTraceCount(main_, MAIN_STRIP, 2);  // as the table refresh counted

    ShowDisplayFrame(main_, values_, labels_, frame, false);
    ASSERT_EQ(uirt::LineCount(main_, MAIN_LOG), 3);
    EXPECT_EQ(uirt::LineText(main_, MAIN_LOG, 1), "7 _____");
    EXPECT_EQ(uirt::GetText(values_, labels_[2][3]), "");  // panel not shown
    ASSERT_EQ(uirt::TraceCount(main_, MAIN_STRIP), 3);
    EXPECT_EQ(uirt::TraceColor(main_, MAIN_STRIP, 1), 0x112233);
    EXPECT_EQ(uirt::TraceColor(main_, MAIN_STRIP, 3), 0x445566);
    EXPECT_EQ(uirt::TracePoints(main_, MAIN_STRIP, 3), std::vector<double>{3.0});

    ShowDisplayFrame(main_, values_, labels_, frame, true);
    EXPECT_EQ(uirt::GetText(values_, labels_[2][3]), "    12.500000");
    EXPECT_EQ(uirt::GetText(values_, labels_[2][4]), "");
    EXPECT_EQ(Points(3), 2u);

    frame.strip_traces = 0;  // nothing charted: no point
    ShowDisplayFrame(main_, values_, labels_, frame, false);
    EXPECT_EQ(Points(3), 2u);
}

// Relative luminance and contrast ratio of sRGB colours (the WCAG formulas).
double Luminance(QRgb c) {
    auto linear = [](int c8) {
        const double v = c8 / 255.0;
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(qRed(c)) + 0.7152 * linear(qGreen(c)) + 0.0722 * linear(qBlue(c));
}
double Contrast(QRgb a, QRgb b) {
    const double la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// A channel nobody gave a colour (white) charts in black. On the main
// panel's plot area every trace must show: each pixel a trace changes
// contrasts with the plot area at least 3:1, for that default, for strong
// colours and for pale or dark ones a user may pick.
TEST_F(StripControls, EveryTraceStandsOutOnThePlotArea) {
    uirt::ShowPanel(main_);
    uirt::ProcessEvents();
    QWidget* top = Top();
    ASSERT_NE(top, nullptr);
    const uirt::Rect area = uirt::PlotArea(main_, MAIN_STRIP);
    ASSERT_GT(area.width, 100);
    const int colours[] = {StripTraceColour(0xFFFFFF),
                           0xFF0000,
                           0x0000FF,
                           0x00A000,
                           0xFFFF00,
                           0xFFFF80,
                           0x00FFFF,
                           0xE0E0E0,
                           0x202020};
    for (int colour : colours) {
        SCOPED_TRACE(testing::Message() << std::hex << colour);
        uirt::ClearStripChart(main_, MAIN_STRIP);
        uirt::SetTraceCount(main_, MAIN_STRIP, 1);
        uirt::SetTraceColor(main_, MAIN_STRIP, 1, colour);
        const QImage before = top->grab().toImage();
        for (int i = 0; i < 100; ++i) Plot(60 * std::sin(i * 0.2));
        const QImage after = top->grab().toImage();
        // The plot area's colour: the most common pixel of the empty area.
        std::map<QRgb, int> census;
        for (int y = area.top; y < area.top + area.height; ++y)
            for (int x = area.left; x < area.left + area.width; ++x) ++census[before.pixel(x, y)];
        const QRgb plot_area =
            std::max_element(census.begin(), census.end(), [](const auto& a, const auto& b) {
                return a.second < b.second;
            })->first;
        int changed = 0, faint = 0;
        for (int y = area.top + 1; y < area.top + area.height - 1; ++y)
            for (int x = area.left + 1; x < area.left + area.width - 1; ++x) {
                if (after.pixel(x, y) == before.pixel(x, y)) continue;
                ++changed;
                if (Contrast(after.pixel(x, y), plot_area) < 3.0) ++faint;
            }
        EXPECT_GT(changed, area.width / 2);  // the trace was drawn
        EXPECT_EQ(faint, 0);
    }
    EXPECT_EQ(uirt::TraceColor(main_, MAIN_STRIP, 1), 0x202020);  // the colour set
}

// The status line under the chart: always visible (the live values cover
// the log box during a run), the latest line of the log; a failure shows in
// its own colour and stays over later ordinary lines until a run starts.
TEST_F(StripControls, StatusLineShowsTheLatestLineAndKeepsAFailureUntilTheNextRun) {
    const uirt::Rect status = uirt::CtrlGeometry(main_, MAIN_STATUS);
    const uirt::Rect log = uirt::CtrlGeometry(main_, MAIN_LOG);
    const uirt::Rect chart = uirt::CtrlGeometry(main_, MAIN_STRIP);
    EXPECT_TRUE(uirt::IsVisible(main_, MAIN_STATUS));
    EXPECT_GE(status.top, log.top + log.height);
    EXPECT_GE(status.top, chart.top + chart.height);

    ShowStatusLine("Recording to FR17_4410_01_02_2027_10_00_00.bin");
    EXPECT_EQ(uirt::GetText(main_, MAIN_STATUS), "Recording to FR17_4410_01_02_2027_10_00_00.bin");
    const int ordinary = uirt::TextColor(main_, MAIN_STATUS);

    const char* failure = "ERROR: the data server stopped answering (1 s without a sign of it)";
    ShowStatusLine(failure);
    EXPECT_EQ(uirt::GetText(main_, MAIN_STATUS), failure);
    EXPECT_NE(uirt::TextColor(main_, MAIN_STATUS), ordinary);
    ShowStatusLine("Recording closed: 12 samples.");
    EXPECT_EQ(uirt::GetText(main_, MAIN_STATUS), failure);  // not overwritten unseen
    ShowStatusLine("WARNING: the disk is not keeping up with the recording (x).");
    EXPECT_EQ(uirt::GetText(main_, MAIN_STATUS),
              "WARNING: the disk is not keeping up with the recording (x).");

    ASSERT_NE(TheRun().panel, nullptr);
    TheRun().panel->ShowRunActive(true);  // the next run: the failure has been seen
    EXPECT_EQ(uirt::GetText(main_, MAIN_STATUS), "");
    ShowStatusLine("Run started.");
    EXPECT_EQ(uirt::GetText(main_, MAIN_STATUS), "Run started.");
    EXPECT_EQ(uirt::TextColor(main_, MAIN_STATUS), ordinary);
}

}  // namespace
}  // namespace ostrel
