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

}  // namespace
}  // namespace ostrel
