// Pins the main panel's strip-chart controls and the display timer's panel
// half, on the real panels: the interval sets the display timer, the x gain
// and the seconds-per-division indicator and clears the chart; the shifts
// move the y axis by their sum on a value change and clear on commit; the
// range sets the y axis to +-10 x the range; a display tick between runs
// leaves the log alone; a refresh frame replaces the text box, writes the
// values-panel labels only while it is shown, and draws traces up to the
// highest one held, in the charted channels' colours.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "acq/live_display.h"
#include "acq/panels/acq_panels.h"
#include "acq/run_control.h"
#include "app/shell.h"
#include "platform/os/os.h"
#include "platform/uirt/uirt.h"
#include "tests/support/panel_fixture.h"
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

    int main_ = 0;
    int values_ = 0;
    int labels_[kModules][kChannels] = {};
};

TEST_F(StripControls, IntervalSetsTheDisplayTimerAndTheTimeAxis) {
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

TEST_F(StripControls, ShiftsMoveTheAxisOnAChangeAndClearOnCommit) {
    Plot(1.0);
    uirt::SetValue(main_, MAIN_STRIP_SHIFT_COARSE, 100);
    uirt::SetValue(main_, MAIN_STRIP_SHIFT_FINE, -3);
    Event(MAIN_STRIP_SHIFT_FINE, uirt::kEventValueChanged);
    EXPECT_EQ(g_display.strip_shift_coarse, 100);
    EXPECT_EQ(g_display.strip_shift_fine, -3);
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
    EXPECT_EQ(g_display.strip_range, 2.5);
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

}  // namespace
}  // namespace ostrel
