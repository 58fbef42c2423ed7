// Pins the scope on its real panels, offscreen: the Scope button opens the
// panel only during a run and dims itself; the controls reach the scope
// through their callbacks (trigger source, edge and level, time base and its
// label, position, per-slot scale, offset and zero); the scale controls take
// no value that is not positive; a frame is drawn on the graph in the slot
// colours with the labels in those colours on the graph's ground; a double
// click with the mouse at the graph's vertical centre sets the level that
// puts the cursor there, with the geometry read before the panel was ever
// shown; closing the panel stops the scope and gives the Scope button back.
// Writes scope_panel.png (a triggered frame of three traces) to the build
// tree.
#include <QApplication>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <numbers>
#include <string>

#include "acq/run_control.h"
#include "acq/stream.h"
#include "app/shell.h"
#include "platform/os/os.h"
#include "platform/uirt/uirt.h"
#include "scope/panels/scope_panel_view.h"
#include "scope/panels/scope_panels.h"
#include "scope/scope.h"
#include "scope/scope_format.h"
#include "tests/support/offscreen.h"
#include "ui/panels.h"

namespace ostrel {
namespace {

using namespace ostrel::ui;

QWidget* Top(int panel) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName().toStdString() == uirt::PanelName(panel)) return w;
    return nullptr;
}

// An Alvo-like channel: offset-binary counts, -10 .. 10 V.
constexpr double kGain = 20.0 / 65536;
constexpr double kOffset = -10.0;
std::int32_t Counts(double volts) {
    return static_cast<std::int32_t>(std::lround((volts - kOffset) / kGain));
}

class ScopePanel : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { test_support::InitOffscreenRunTime(); }
    void SetUp() override {
        uirt::Reset();
        ui::ClearCallbacks();
        ResetScopeState();
        ResetRunControlState();
        std::memset(static_cast<void*>(&TheStream()), 0, sizeof TheStream());
        RegisterAllCallbacks();
        const std::string uir = os::ExecutableDir() + "/" + ui::kResourceFileName;
        main_ = ui::LoadPanel(uir, MAIN_PANEL);
        scope_ = ui::LoadPanel(uir, SCOPE_PANEL);
        ASSERT_GT(main_, 0) << uirt::LastError();
        ASSERT_GT(scope_, 0) << uirt::LastError();
        InstallScopePanels(main_, scope_);
        ReadScopeGraphGeometry(scope_);  // as start-up does, before any show
    }
    void TearDown() override {
        UninstallScopePanels();
        ResetScopeState();
        ResetRunControlState();
        uirt::Reset();
        ui::ClearCallbacks();
    }
    void Commit(int control) {
        ASSERT_EQ(uirt::CallCtrlCallback(scope_, control, uirt::kEventCommit), uirt::Status::kOk);
    }
    void Set(int control, double value) {
        ASSERT_EQ(uirt::SetValue(scope_, control, value), uirt::Status::kOk);
        Commit(control);
    }
    // The run starts and the user presses Scope.
    void Open() {
        TheRun().run_state = kRunRunning;
        uirt::SetDimmed(main_, MAIN_SCOPE, false);
        ASSERT_EQ(uirt::CallCtrlCallback(main_, MAIN_SCOPE, uirt::kEventCommit), uirt::Status::kOk);
    }
    // Feeds every attached slot its signal (seconds -> volts) until a frame
    // is complete, then ticks the scope timer and draws as the stream does.
    void Frame(const std::function<double(int slot, double t)>& volts, double rate) {
        double n = 0;
        while (TheScope().state == kOscAcquiring && n < 1e6) {
            for (int s = 0; s < kOscSlots; ++s)
                if (TheScope().osc_live[s].enabled)
                    osc_put_sample(s, Counts(volts(s, n / rate)), n);
            n += 1;
        }
        ASSERT_EQ(TheScope().state, kOscFrameComplete);
        ASSERT_EQ(uirt::CallCtrlCallback(scope_, SCOPE_TIMER, uirt::kEventTimerTick),
                  uirt::Status::kOk);
        ASSERT_EQ(TheScope().draw_due, 1);
        TheScope().draw_due = 0;
        osc_draw();
    }

    int main_ = 0, scope_ = 0;
};

TEST_F(ScopePanel, ScopeButtonOpensThePanelOnlyDuringARun) {
    uirt::SetDimmed(main_, MAIN_SCOPE, false);
    ASSERT_EQ(uirt::CallCtrlCallback(main_, MAIN_SCOPE, uirt::kEventCommit), uirt::Status::kOk);
    EXPECT_FALSE(uirt::IsPanelVisible(scope_));
    EXPECT_EQ(TheScope().state, kOscStopped);

    osc_init_chan(0, 1, 0, 0, 16, 10000, 1, 20, kOffset, kGain);
    Open();
    EXPECT_TRUE(uirt::IsPanelVisible(scope_));
    EXPECT_EQ(TheScope().state, kOscAcquiring);
    // The button stays usable while the scope is open; pressed again it
    // brings the scope to the front as it is, without starting it again
    // (which would set the time base control back).
    EXPECT_FALSE(uirt::IsDimmed(main_, MAIN_SCOPE));
    ASSERT_EQ(uirt::SetValue(scope_, SCOPE_TIMEBASE, 1e-3), uirt::Status::kOk);
    ASSERT_EQ(uirt::CallCtrlCallback(main_, MAIN_SCOPE, uirt::kEventCommit), uirt::Status::kOk);
    EXPECT_TRUE(uirt::IsPanelVisible(scope_));
    EXPECT_EQ(uirt::GetDouble(scope_, SCOPE_TIMEBASE), 1e-3);
    ASSERT_EQ(uirt::SetValue(scope_, SCOPE_TIMEBASE, 5e-3), uirt::Status::kOk);
    // The first channel's time base: 1000 samples of 10 kHz on 20 divisions.
    EXPECT_EQ(uirt::GetText(scope_, SCOPE_TIMEBASE_LABEL), " 5.0 ms");
    EXPECT_EQ(uirt::GetDouble(scope_, SCOPE_TIMEBASE), 5e-3);
    EXPECT_EQ(uirt::GetText(scope_, SCOPE_XPOS_LABEL), " 0.000 s");
    EXPECT_EQ(uirt::GetInt(scope_, SCOPE_TRIG_MODE), kOscTriggerAuto);
    EXPECT_EQ(uirt::GetText(scope_, SCOPE_LABEL[0]), "mod 0 ch 0: 1 V/div");
    EXPECT_EQ(uirt::Suffix(scope_, SCOPE_OFFSET[0]), " V");
    // Empty slots name no channel and their controls are dimmed.
    for (int slot = 0; slot < kOscSlots; ++slot) {
        SCOPED_TRACE(slot);
        if (slot > 0) {
            EXPECT_EQ(uirt::GetText(scope_, SCOPE_LABEL[slot]),
                      "Trace " + std::to_string(slot + 1) + ": no channel");
        }
        for (const int* table : {SCOPE_SCALE, SCOPE_OFFSET, SCOPE_ZERO})
            EXPECT_EQ(uirt::IsDimmed(scope_, table[slot]), slot > 0);
    }
    EXPECT_EQ(uirt::TextColor(scope_, SCOPE_LABEL[0]), 0x00C000);
    EXPECT_EQ(uirt::TextBackground(scope_, SCOPE_LABEL[0]), kOscLabelBackground);
    EXPECT_EQ(uirt::TextColor(scope_, SCOPE_LABEL[1]), 0);
    EXPECT_EQ(uirt::TextBackground(scope_, SCOPE_LABEL[1]), uirt::kTransparent);
    EXPECT_EQ(uirt::NumericRange(scope_, SCOPE_XPOS), (uirt::Range{-10, 10}));

    // The timer does nothing once the run is over.
    TheRun().run_state = kRunIdle;
    ASSERT_EQ(uirt::CallCtrlCallback(scope_, SCOPE_TIMER, uirt::kEventTimerTick),
              uirt::Status::kOk);
    EXPECT_EQ(TheScope().draw_due, 0);
}

TEST_F(ScopePanel, ControlsReachTheScope) {
    osc_init_chan(2, 1, 1, 4, 16, 10000, 1, 20, kOffset, kGain);
    Open();
    Set(SCOPE_TRIG_CHAN, 2);
    EXPECT_EQ(TheScope().trigger_channel, 2);
    Set(SCOPE_TRIG_EDGE, 0);
    EXPECT_EQ(TheScope().trigger_edge, 0);
    Set(SCOPE_TRIG_LEVEL, 2.5);
    EXPECT_EQ(TheScope().trigger_level, 2.5);
    EXPECT_EQ(TheScope().trigger_raw, Counts(2.5));
    EXPECT_EQ(uirt::CursorColor(scope_, SCOPE_GRAPH, 1), 0x606000);
    EXPECT_EQ(uirt::CursorPosition(scope_, SCOPE_GRAPH, 1), (uirt::PointF{10, 2.5}));

    Set(SCOPE_TIMEBASE, 1e-3);
    EXPECT_DOUBLE_EQ(TheScope().span_setting, 0.04);
    EXPECT_EQ(uirt::GetText(scope_, SCOPE_TIMEBASE_LABEL), " 1.0 ms");
    Set(SCOPE_XPOS, -4);
    EXPECT_EQ(TheScope().user_position, 4);

    Set(SCOPE_SCALE[2], 0.05);
    EXPECT_EQ(TheScope().osc_settings[2].volts_per_div, 0.05);
    EXPECT_EQ(uirt::GetText(scope_, SCOPE_LABEL[2]), "mod 1 ch 4: 50 mV/div");
    Set(SCOPE_OFFSET[2], -0.125);
    EXPECT_EQ(TheScope().osc_settings[2].display_offset, -0.125);
    // A slot's control table: another slot's controls do not touch slot 2.
    Set(SCOPE_SCALE[1], 3);
    EXPECT_EQ(TheScope().osc_settings[2].volts_per_div, 0.05);
    EXPECT_EQ(TheScope().osc_settings[1].volts_per_div, 3);

    // The re-arm applies position and span: the trigger sits at -4 units.
    osc_rearm(1);
    EXPECT_EQ(TheScope().position, 4);
    EXPECT_EQ(uirt::GetText(scope_, SCOPE_XPOS_LABEL), "-4.000 ms");  // the control's sign
}

TEST_F(ScopePanel, ScaleControlsTakeNoValueThatIsNotPositive) {
    osc_init_chan(0, 1, 0, 0, 16, 10000, 1, 20, kOffset, kGain);
    Open();
    for (int slot = 0; slot < kOscSlots; ++slot) {
        SCOPED_TRACE(slot);
        const uirt::Range r = uirt::NumericRange(scope_, SCOPE_SCALE[slot]);
        EXPECT_GT(r.min, 0);
        // What the user can enter is clamped to the range: never 0 or less.
        for (double v : {0.0, -2.0}) {
            Set(SCOPE_SCALE[slot], v);
            EXPECT_EQ(uirt::GetDouble(scope_, SCOPE_SCALE[slot]), r.min);
            EXPECT_EQ(TheScope().osc_settings[slot].volts_per_div, r.min);
        }
        // Typed into the box: the minus sign is not taken.
        QWidget* box = Top(scope_)->findChild<QWidget*>(
            QString::fromStdString(uirt::ControlObjectName(scope_, SCOPE_SCALE[slot])));
        ASSERT_NE(box, nullptr);
        box->setFocus();
        QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(box, "-3");
        QTest::keyClick(box, Qt::Key_Return);
        EXPECT_GT(uirt::GetDouble(scope_, SCOPE_SCALE[slot]), 0);
        EXPECT_GT(TheScope().osc_settings[slot].volts_per_div, 0);
    }
}

TEST_F(ScopePanel, FindZeroOnTheTriggerSlotMovesOffsetAndLevel) {
    osc_init_chan(1, 1, 0, 1, 16, 10000, 1, 20, kOffset, kGain);
    Open();
    Set(SCOPE_TRIG_CHAN, 1);
    Set(SCOPE_SCALE[1], 1);
    TheStream().acc[0][1].mean = Counts(1.23);  // the live display's mean, raw
    const double x = Counts(1.23) * kGain + kOffset;
    Commit(SCOPE_ZERO[1]);
    EXPECT_NEAR(uirt::GetDouble(scope_, SCOPE_OFFSET[1]), -x, 0.05);  // 1 decimal at 1 V/div
    EXPECT_EQ(TheScope().osc_settings[1].display_offset, uirt::GetDouble(scope_, SCOPE_OFFSET[1]));
    EXPECT_NEAR(uirt::GetDouble(scope_, SCOPE_TRIG_LEVEL), x, 0.5e-4);  // 4 decimals
    EXPECT_EQ(TheScope().trigger_level, uirt::GetDouble(scope_, SCOPE_TRIG_LEVEL));

    // Another slot: only its offset.
    osc_init_chan(3, 1, 0, 3, 16, 10000, 1, 20, kOffset, kGain);
    osc_rearm(1);
    TheStream().acc[0][3].mean = Counts(-2.0);
    Commit(SCOPE_ZERO[3]);
    EXPECT_NEAR(TheScope().osc_settings[3].display_offset, 2.0, 0.05);
    EXPECT_EQ(TheScope().trigger_level, uirt::GetDouble(scope_, SCOPE_TRIG_LEVEL));
    // A slot that is not live: nothing.
    Commit(SCOPE_ZERO[0]);
    EXPECT_EQ(TheScope().osc_settings[0].display_offset, 0);
}

TEST_F(ScopePanel, DoubleClickAtTheGraphsCentreSetsTheLevelUnderTheCursor) {
    osc_init_chan(0, 1, 0, 0, 16, 10000, 1, 20, kOffset, kGain);
    Open();
    uirt::ProcessEvents();
    Set(SCOPE_TRIG_CHAN, 0);
    ASSERT_GT(TheScope().graph_height, 0);
    EXPECT_EQ(TheScope().graph_divisions, 10);
    // Where the plot area is now the panel is shown.
    const uirt::Rect area = uirt::PlotArea(scope_, SCOPE_GRAPH);
    EXPECT_EQ(area.top, TheScope().graph_top);
    EXPECT_EQ(area.height, TheScope().graph_height);
    const uirt::Rect graph = uirt::CtrlGeometry(scope_, SCOPE_GRAPH);
    QWidget* widget = Top(scope_)->findChild<QWidget*>("graph");
    ASSERT_NE(widget, nullptr);
    const QPoint centre(area.left + area.width / 2 - graph.left,
                        area.top + area.height / 2 - graph.top);
    for (double offset : {0.0, 0.5}) {
        SCOPED_TRACE(offset);
        Set(SCOPE_OFFSET[0], offset);
        Set(SCOPE_TRIG_LEVEL, 3.0);
        QTest::mouseDClick(widget, Qt::LeftButton, {}, centre);
        EXPECT_EQ(TheScope().trigger_level, -offset);
        EXPECT_EQ(uirt::GetDouble(scope_, SCOPE_TRIG_LEVEL), -offset);
        EXPECT_EQ(uirt::CursorPosition(scope_, SCOPE_GRAPH, 1).y, 0.0);
    }
}

TEST_F(ScopePanel, AFrameIsDrawnInTheSlotColoursAndClosingStops) {
    // Three traces: 50 Hz 5 V, 200 Hz 1 V shifted up, a 100 Hz square of
    // +-1 V shifted down; slot 2 left free.
    osc_init_chan(0, 1, 0, 0, 16, 10000, 1, 20, kOffset, kGain);
    osc_init_chan(1, 1, 0, 16, 16, 10000, 1, 20, kOffset, kGain);
    osc_init_chan(3, 1, 0, 2, 16, 10000, 1, 20, kOffset, kGain);
    Open();
    Set(SCOPE_TIMEBASE, 2e-3);  // 40 ms on screen
    Set(SCOPE_TRIG_CHAN, 0);
    Set(SCOPE_TRIG_LEVEL, 0.0);
    Set(SCOPE_SCALE[0], 2);
    Set(SCOPE_SCALE[1], 0.5);
    Set(SCOPE_OFFSET[1], 1.4);  // 2.8 divisions up
    Set(SCOPE_SCALE[3], 1);
    Set(SCOPE_OFFSET[3], -3.5);  // 3.5 divisions down
    osc_rearm(1);
    auto volts = [](int slot, double t) {
        switch (slot) {
            case 0: return 5 * std::sin(2 * std::numbers::pi * 50 * t);
            case 1: return std::sin(2 * std::numbers::pi * 200 * t);
            default: return std::fmod(t * 100, 1.0) < 0.5 ? -1.0 : 1.0;
        }
    };
    Frame(volts, 10000);
    EXPECT_EQ(uirt::GetInt(scope_, SCOPE_TRIGGERED), 0);  // re-armed after the draw
    ASSERT_EQ(uirt::PlotCount(scope_, SCOPE_GRAPH), 3);
    // Plots in slot order, in the slot colours; the 50 Hz trace rises
    // through 0 V at x = 0 and reaches +-2.5 divisions.
    int first = 1;
    while (uirt::PlotPoints(scope_, SCOPE_GRAPH, first).empty()) ++first;
    EXPECT_EQ(uirt::PlotColor(scope_, SCOPE_GRAPH, first), 0x00C000);
    EXPECT_EQ(uirt::PlotColor(scope_, SCOPE_GRAPH, first + 1), 0x00C0C0);
    EXPECT_EQ(uirt::PlotColor(scope_, SCOPE_GRAPH, first + 2), 0xC000C0);
    const auto sine = uirt::PlotPoints(scope_, SCOPE_GRAPH, first);
    double lo = 1e9, hi = -1e9;
    for (std::size_t i = 1; i < sine.size(); ++i) {
        lo = std::min(lo, sine[i].y);
        hi = std::max(hi, sine[i].y);
        if (sine[i - 1].x < 0 && sine[i].x >= 0) {
            EXPECT_LT(sine[i - 1].y, 0.02);
            EXPECT_GT(sine[i].y, -0.02);
        }
    }
    EXPECT_NEAR(hi, 2.5, 0.05);
    EXPECT_NEAR(lo, -2.5, 0.05);
    EXPECT_EQ(uirt::GetText(scope_, SCOPE_LABEL[1]), "mod 0 ch 16: 0.5 V/div");

    // A second frame with the panel shown, and its picture for the eye.
    Frame(volts, 10000);
    uirt::ProcessEvents();
    const std::filesystem::path dir = OSTREL_SHOTS_DIR;
    std::filesystem::create_directories(dir);
    EXPECT_EQ(uirt::SavePanelPng(scope_, (dir / "scope_panel.png").string()), uirt::Status::kOk);

    // Closing the panel stops the scope; channels and a run: Scope is back.
    Top(scope_)->close();
    EXPECT_FALSE(uirt::IsPanelVisible(scope_));
    EXPECT_EQ(TheScope().state, kOscStopped);
    EXPECT_FALSE(uirt::IsDimmed(main_, MAIN_SCOPE));
}

// The time-base ring offers the core's steps (the first channel's time base
// and Autoset pick among them); the mode selector reaches the scope; Autoset
// on the panel sets the time base, scale, offset and level controls from a
// frame; a slow frame's progress is shown under the graph.
TEST_F(ScopePanel, TimeBaseStepsTriggerModeAutosetAndProgress) {
    ASSERT_EQ(uirt::ItemCount(scope_, SCOPE_TIMEBASE), static_cast<int>(std::size(kOscTimeBaseSteps)));
    for (int i = 0; i < uirt::ItemCount(scope_, SCOPE_TIMEBASE); ++i)
        EXPECT_EQ(uirt::ItemValue(scope_, SCOPE_TIMEBASE, i), kOscTimeBaseSteps[i]) << i;

    osc_init_chan(0, 1, 0, 0, 16, 10000, 1, 20, kOffset, kGain);
    Open();
    Set(SCOPE_TRIG_CHAN, 0);
    Set(SCOPE_TRIG_MODE, kOscTriggerNormal);
    EXPECT_EQ(TheScope().trigger_mode, kOscTriggerNormal);
    Set(SCOPE_TRIG_MODE, kOscTriggerAuto);
    EXPECT_EQ(TheScope().trigger_mode, kOscTriggerAuto);

    Set(SCOPE_TIMEBASE, 1e-5);
    Set(SCOPE_SCALE[0], 0.01);
    Commit(SCOPE_AUTOSET);
    EXPECT_EQ(TheScope().autoset_look, 1);
    auto sine = [](int, double t) { return 2 + 4 * std::sin(2 * std::numbers::pi * 50 * t); };
    Frame(sine, 10000);  // the look: one frame decides
    ASSERT_EQ(TheScope().autoset_look, 0);
    EXPECT_EQ(uirt::GetDouble(scope_, SCOPE_TIMEBASE), TheScope().span_setting / 40);
    const double periods = 20 * uirt::GetDouble(scope_, SCOPE_TIMEBASE) * 50;
    EXPECT_GE(periods, 2);
    EXPECT_LE(periods, 5);
    EXPECT_EQ(uirt::GetDouble(scope_, SCOPE_SCALE[0]), TheScope().osc_settings[0].volts_per_div);
    EXPECT_NEAR(uirt::GetDouble(scope_, SCOPE_OFFSET[0]), -2, 0.01);
    EXPECT_NEAR(uirt::GetDouble(scope_, SCOPE_TRIG_LEVEL), 2, 0.01);
    EXPECT_EQ(uirt::GetText(scope_, SCOPE_LABEL[0]),
              "mod 0 ch 0: " + ftostr_with_prefix(TheScope().osc_settings[0].volts_per_div, "%.3g %s") +
                  "V/div");

    // A level out of the sine's reach: auto mode draws all the same and
    // says so; normal mode waits and says so.
    Set(SCOPE_TRIG_LEVEL, 9.0);
    Frame(sine, 10000);
    EXPECT_EQ(uirt::GetText(scope_, SCOPE_TRIG_STATUS), "auto");
    Set(SCOPE_TRIG_MODE, kOscTriggerNormal);
    for (int n = 0; n < 5000; ++n) osc_put_sample(0, Counts(sine(0, n / 10000.0)), n);
    ASSERT_EQ(uirt::CallCtrlCallback(scope_, SCOPE_TIMER, uirt::kEventTimerTick), uirt::Status::kOk);
    EXPECT_EQ(TheScope().state, kOscAcquiring);
    EXPECT_EQ(uirt::GetText(scope_, SCOPE_TRIG_STATUS), "waiting for trigger");
    uirt::ProcessEvents();
    const std::filesystem::path dir = OSTREL_SHOTS_DIR;
    std::filesystem::create_directories(dir);
    EXPECT_EQ(uirt::SavePanelPng(scope_, (dir / "scope_panel_waiting.png").string()),
              uirt::Status::kOk);

    // 0.5 s per division: 20 s frames in free run show how far they are.
    Set(SCOPE_TRIG_CHAN, -1);
    Set(SCOPE_TIMEBASE, 0.5);
    for (int n = 0; n <= 3200; ++n) osc_put_sample(0, Counts(0), n);
    ASSERT_EQ(uirt::CallCtrlCallback(scope_, SCOPE_TIMER, uirt::kEventTimerTick), uirt::Status::kOk);
    EXPECT_EQ(uirt::GetText(scope_, SCOPE_PROGRESS), "collecting 0.3 s of 20.0 s");
    uirt::ProcessEvents();
    EXPECT_EQ(uirt::SavePanelPng(scope_, (dir / "scope_panel_slow.png").string()),
              uirt::Status::kOk);
}

}  // namespace
}  // namespace ostrel

namespace ostrel {
namespace {

// The instrument's controls on the real panel: Hide, the measurement
// list's Add / Remove / Reset, the math row with a refusal logged, Roll,
// and the cursors placed by Shift- and Ctrl-clicks on the graph and moved
// by a drag, with their readout under the graph.
TEST_F(ScopePanel, TheInstrumentsControlsReachTheScope) {
    osc_init_chan(0, 1, 1, 4, 16, 10000, 1, 20, kOffset, kGain);
    osc_init_chan(1, 1, 1, 5, 16, 10000, 1, 20, kOffset, kGain);
    Open();
    Set(SCOPE_HIDE[1], 1);
    EXPECT_EQ(TheScope().hidden, 2u);
    Set(SCOPE_HIDE[1], 0);
    EXPECT_EQ(TheScope().hidden, 0u);

    uirt::SetValue(scope_, SCOPE_MEASURE_TRACE, 1);
    uirt::SetValue(scope_, SCOPE_MEASURE_WHAT, static_cast<int>(Measure::kRms));
    Commit(SCOPE_MEASURE_ADD);
    ASSERT_EQ(TheScope().measurements.size(), 1u);
    EXPECT_EQ(TheScope().measurements[0].slot, 1);
    EXPECT_EQ(uirt::CellText(scope_, SCOPE_MEASURE_TABLE, {2, 2}), "RMS");
    Frame([](int, double t) { return 2 * std::sin(2 * 3.14159265358979 * 100 * t); }, 10000);
    EXPECT_EQ(uirt::CellText(scope_, SCOPE_MEASURE_TABLE, {3, 2}), "1.414 V");
    EXPECT_EQ(uirt::CellText(scope_, SCOPE_MEASURE_TABLE, {7, 2}), "1");
    Commit(SCOPE_MEASURE_RESET);
    EXPECT_EQ(uirt::CellText(scope_, SCOPE_MEASURE_TABLE, {7, 2}), "0");
    Commit(SCOPE_MEASURE_REMOVE);
    EXPECT_TRUE(TheScope().measurements.empty());

    // Trace 1 shows a channel: no math there; trace 3 takes it.
    uirt::SetValue(scope_, SCOPE_MATH_SLOT, 0);
    Commit(SCOPE_MATH_SHOW);
    EXPECT_FALSE(TheScope().math[0].on);
    uirt::SetValue(scope_, SCOPE_MATH_SLOT, 2);
    uirt::SetValue(scope_, SCOPE_MATH_OP, static_cast<int>(MathOp::kSum));
    Commit(SCOPE_MATH_SHOW);
    EXPECT_TRUE(TheScope().math[2].on);
    EXPECT_EQ(uirt::GetText(scope_, SCOPE_LABEL[2]).rfind("Math T1 + T2", 0), 0u);
    Commit(SCOPE_MATH_OFF);
    EXPECT_FALSE(TheScope().math[2].on);

    Set(SCOPE_ROLL, 1);
    EXPECT_TRUE(TheScope().roll);

    // Cursors with the keyboard's modifiers held, as a user clicks.
    QWidget* graph = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == "scope_panel") graph = w->findChild<QWidget*>("graph");
    ASSERT_NE(graph, nullptr);
    const uirt::Rect a = uirt::PlotArea(scope_, SCOPE_GRAPH);
    const QPoint top_left = graph->mapFrom(graph->window(), QPoint(a.left, a.top));
    auto at = [&](double x, double y) {  // graph units to the widget's pixels
        return top_left + QPoint(static_cast<int>((x + 10) / 20 * (a.width - 1)),
                                 static_cast<int>((5 - y) / 10 * (a.height - 1)));
    };
    QTest::mouseClick(graph, Qt::LeftButton, Qt::ShiftModifier, at(-5, 0));
    QTest::mouseClick(graph, Qt::RightButton, Qt::ShiftModifier, at(5, 0));
    QTest::mouseClick(graph, Qt::LeftButton, Qt::ControlModifier, at(0, 2));
    EXPECT_TRUE(TheScope().cursors.time_on[0] && TheScope().cursors.time_on[1]);
    EXPECT_NEAR(TheScope().cursors.time[0], -5, 0.05);
    EXPECT_NEAR(TheScope().cursors.level[0], 2, 0.05);
    EXPECT_EQ(uirt::CursorStyle(uirt::GetCursorStyle(scope_, SCOPE_GRAPH, 2)),
              uirt::CursorStyle::kVertical);
    EXPECT_EQ(uirt::CursorColor(scope_, SCOPE_GRAPH, 4), 0xA0A0FF);
    EXPECT_NE(uirt::GetText(scope_, SCOPE_CURSOR_TEXT).find("\u0394t"), std::string::npos)
        << uirt::GetText(scope_, SCOPE_CURSOR_TEXT);
    // A drag that starts on cursor B takes it along.
    QTest::mousePress(graph, Qt::LeftButton, {}, at(5, -3));
    QTest::mouseMove(graph, at(6, -3));
    QTest::mouseMove(graph, at(7, -3));
    QTest::mouseRelease(graph, Qt::LeftButton, {}, at(7, -3));
    EXPECT_NEAR(TheScope().cursors.time[1], 7, 0.05);
    EXPECT_NEAR(TheScope().cursors.time[0], -5, 0.05);
}

}  // namespace
}  // namespace ostrel
