// Pins what ticking and clicking the items of the settings trees does to the
// current channel: strip chart traces and counts, scope slots and counts,
// views, per-kind ranges and reprogramming with the scope re-attached,
// Lumbo sensor types, the Jorne rate, the module panels, and the Ilva
// autobalance and input readout against the driver stand-in.
#include <gtest/gtest.h>

#include <vector>

#include "acq/conversion.h"
#include "acq/run_control.h"
#include "config/module_programming.h"
#include "modules/kinds.h"
#include "table/channel_tree.h"
#include "table/table_refresh.h"
#include "tests/table/editing_fixture.h"
#include "table/tree_items.h"

namespace ostrel {
namespace {


class ChannelTreeTest : public EditingFixture {
  public:
    // Slot `m` of `kind` with 16 channels on; channel c clicked.
    void Open(int m, int kind, int c, int on = 16) {
        Crate({{m, kind}});
        On(m, on);
        Click(m, c);
    }
};

TEST_F(ChannelTreeTest, StripChartTakesTheFirstFreeTraceAndReleasesIt) {
    Open(0, TVK_KIND_ALVO, 5);
    TheConfig().strip_slots[0] = 1;  // traces 1 and 3 held by other channels
    TheConfig().strip_slots[2] = 1;
    TheTable().strip_channel_count = 2;
    Channel(0, 5).colour = 0x00FF00;

    TreeMarkChange(kTreeItemStrip, 1);
    EXPECT_EQ(Channel(0, 5).trace, 2);
    EXPECT_EQ(TheTable().strip_channel_count, 3);
    EXPECT_EQ(view.strip_trace_count, 3);
    EXPECT_EQ(view.strip_trace_colour[1], 0x00FF00);
    EXPECT_EQ(view.strip_indicator, 3);
    // The cell is drawn again by CellRefresh; the colours set here are the
    // current cell's before the redraw.
    EXPECT_EQ(TheConfig().strip_slots[1], 1);

    TreeMarkChange(kTreeItemStrip, 0);
    EXPECT_EQ(Channel(0, 5).trace, 0);
    EXPECT_EQ(TheConfig().strip_slots[1], 0);
    EXPECT_EQ(TheTable().strip_channel_count, 2);
    EXPECT_EQ(view.strip_indicator, 2);
}

TEST_F(ChannelTreeTest, UncolouredTraceIsBlackAndTheLastUntickKeepsOneTrace) {
    Open(0, TVK_KIND_ALVO, 1);
    Channel(0, 1).colour = 0xFFFFFF;
    TreeMarkChange(kTreeItemStrip, 1);
    EXPECT_EQ(Channel(0, 1).trace, 1);
    EXPECT_EQ(view.strip_trace_colour[0], 0x000000);
    EXPECT_EQ(view.strip_trace_count, 1);
    TreeMarkChange(kTreeItemStrip, 0);
    EXPECT_EQ(view.strip_trace_count, 1);  // 0 is not applied
    EXPECT_EQ(view.strip_indicator, 0);
    EXPECT_EQ(TheTable().strip_channel_count, 0);
}

// The cell after each tick shows what the channel is: red while recorded
// (charted or not), its trace colour while only charted, bold while charted.
TEST_F(ChannelTreeTest, EveryTickRedrawsTheCellAsRecordedOrCharted) {
    Open(0, TVK_KIND_ALVO, 5);
    Channel(0, 5).colour = 0x00FF00;
    const CellView& cell = view.ChannelCell(0, 5);
    struct Step {
        int item, state;
        std::int32_t background;
        bool bold;
    };
    const Step steps[] = {
        {kTreeItemStrip, 1, 0x00FF00, true},   // charted
        {kTreeItemRms, 1, 0x00FF00, true},     // another tick keeps the trace colour
        {kTreeItemRecord, 1, kRed, true},      // recorded and charted
        {kTreeItemStrip, 0, kRed, false},      // no longer charted, still recorded
        {kTreeItemStrip, 1, kRed, true},       // charted again while recorded
        {kTreeItemRecord, 0, 0x00FF00, true},  // no longer recorded
        {kTreeItemStrip, 0, kWhite, false},
    };
    for (const Step& st : steps) {
        SCOPED_TRACE(testing::Message() << "item " << st.item << " to " << st.state);
        TreeMarkChange(st.item, st.state);
        EXPECT_EQ(cell.background, st.background);
        EXPECT_EQ(cell.bold, st.bold);
    }
    // A new colour of a recorded charted channel goes to its trace; the
    // cell stays red.
    TreeMarkChange(kTreeItemStrip, 1);
    TreeMarkChange(kTreeItemRecord, 1);
    GetColorCommit(0x102030);
    EXPECT_EQ(cell.background, kRed);
    EXPECT_EQ(view.strip_trace_colour[Channel(0, 5).trace - 1], 0x102030);
}

// During a run the recording and external-start ticks of a tree opened
// before it cannot be changed: the tick goes back, the record keeps it.
TEST_F(ChannelTreeTest, RecordAndExternalStartTicksAreKeptDuringARun) {
    Open(0, TVK_KIND_ALVO, 3);
    const SettingsTree t = SettingsTree::kAlvo;
    Channel(0, 3).record = 1;
    TheRun().run_state = kRunRunning;
    ed.Item(t, kTreeItemRecord).marked = false;  // the user's untick
    TreeMarkChange(kTreeItemRecord, 0);
    EXPECT_EQ(Channel(0, 3).record, 1);
    EXPECT_TRUE(ed.Item(t, kTreeItemRecord).marked);
    ed.Item(t, kTreeItemExtStart).marked = true;
    TreeMarkChange(kTreeItemExtStart, 1);
    EXPECT_FALSE(Channel(0, 0).flags & kFlagExtStart);
    EXPECT_FALSE(ed.Item(t, kTreeItemExtStart).marked);
    TreeMarkChange(kTreeItemRms, 1);  // the other items still act
    EXPECT_TRUE(Channel(0, 3).flags & kFlagRms);

    TheRun().run_state = kRunIdle;
    TreeMarkChange(kTreeItemRecord, 0);
    EXPECT_EQ(Channel(0, 3).record, 0);
}

// Mend: slot flags that are all held while the count says 7 (a settings
// file whose flags no channel uses) must not chart a channel on trace 0.
TEST_F(ChannelTreeTest, NoFreeTraceChartsNothingAndCountsNothing) {
    Open(0, TVK_KIND_ALVO, 1);
    for (auto& s : TheConfig().strip_slots) s = 1;
    TheTable().strip_channel_count = 7;
    TreeMarkChange(kTreeItemStrip, 1);
    EXPECT_EQ(Channel(0, 1).trace, 0);
    EXPECT_EQ(TheTable().strip_channel_count, 7);
    TreeMarkChange(kTreeItemStrip, 0);  // untick of a channel never charted
    EXPECT_EQ(TheTable().strip_channel_count, 7);
    for (auto s : TheConfig().strip_slots) EXPECT_EQ(s, 1);
}

TEST_F(ChannelTreeTest, ScopeAttachCountsAndStopsWithTheLastChannel) {
    Open(2, TVK_KIND_ALVO, 4);
    TheRun().run_state = kRunRunning;
    Channel(0, 0).scope_slot = 1;  // slot 1 held elsewhere (no count: off crate)

    TreeMarkChange(kTreeItemScope, 1);
    EXPECT_EQ(Channel(2, 4).scope_slot, 2);
    EXPECT_EQ(TheTable().scope_channel_count, 1);
    EXPECT_FALSE(ed.scope_buttons_dimmed);
    EXPECT_EQ(view.scope_indicator, 1);
    ASSERT_FALSE(scope.calls.empty());
    EXPECT_EQ(scope.calls.front().slot, 1);
    EXPECT_EQ(scope.calls.front().enable, 1);
    EXPECT_EQ(scope.calls.front().module, 2);
    EXPECT_EQ(scope.calls.front().channel, 4);

    scope.calls.clear();
    TreeMarkChange(kTreeItemScope, 0);
    EXPECT_EQ(Channel(2, 4).scope_slot, 0);
    EXPECT_EQ(TheTable().scope_channel_count, 0);
    ASSERT_FALSE(scope.calls.empty());
    EXPECT_EQ(scope.calls.front().slot, 1);
    EXPECT_EQ(scope.calls.front().enable, 0);
    EXPECT_EQ(scope.stops.size(), 1u);
    EXPECT_EQ(scope.spectrum_stops.size(), 1u);
}

// When no slot is free the count stays and an untick detaches nothing.
TEST_F(ChannelTreeTest, NoFreeScopeSlotLeavesCountsAlone) {
    Open(0, TVK_KIND_ALVO, 3);
    scope.allocate = [] { return 0; };
    TheTable().scope_channel_count = 2;
    TreeMarkChange(kTreeItemScope, 1);
    EXPECT_EQ(Channel(0, 3).scope_slot, 0);
    EXPECT_EQ(TheTable().scope_channel_count, 2);
    TreeMarkChange(kTreeItemScope, 0);
    EXPECT_EQ(TheTable().scope_channel_count, 2);
    EXPECT_TRUE(scope.calls.empty());
}

TEST_F(ChannelTreeTest, RangeItemsReprogramAndReattachTheScope) {
    struct Case {
        int kind;
        int item;
        int range;
        const char* table_call;
    };
    const Case cases[] = {
        {TVK_KIND_ALVO, 21, 2, "Alvo_SetTable"},
        {TVK_KIND_BEMO, 20, 1, "Bemo_SetTable"},
        {TVK_KIND_ESKO, 20, 1, "Esko_SetTable"},
        {TVK_KIND_ILVA, 23, 4, "Ilva_SetTable"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.table_call);
        FerrunClear();
        crate = {};
        Open(1, k.kind, 3, 8);
        Channel(1, 3).scope_slot = 2;
        tvk_standin::calls.clear();
        scope.calls.clear();
        TreeMarkChange(k.item, 1);
        EXPECT_EQ(Channel(1, 3).range, k.range);
        EXPECT_EQ(tvk_standin::Named(k.table_call).size(), 1u);
        ASSERT_EQ(scope.calls.size(), 1u);
        EXPECT_EQ(scope.calls[0].slot, 1);
        EXPECT_EQ(scope.calls[0].channel, 3);
    }
}

TEST_F(ChannelTreeTest, DunelRangeIsModuleWide) {
    Open(4, TVK_KIND_DUNEL, 6, 8);
    TreeMarkChange(20, 1);
    EXPECT_EQ(Channel(4, 0).range, 1);
    for (int k = 0; k < 8; ++k) EXPECT_EQ(Channel(4, k).range, 1) << k;
    EXPECT_EQ(tvk_standin::Named("Dunel_SetTable").size(), 1u);
}

TEST_F(ChannelTreeTest, HentoGainCombinesWithTheModuleBit) {
    Open(3, TVK_KIND_HENTO, 5, 16);
    TreeMarkChange(kTreeItemHentoHalfRange, 1);
    EXPECT_EQ(Channel(3, 0).range & 1, 1);
    TreeMarkChange(21, 1);
    EXPECT_EQ(Channel(3, 5).range, 3);
    TreeMarkChange(kTreeItemHentoHalfRange, 0);
    EXPECT_EQ(Channel(3, 0).range & 1, 0);
    TreeMarkChange(21, 1);
    EXPECT_EQ(Channel(3, 5).range, 2);
    TreeMarkChange(23, 1);  // the panel item is no gain
    EXPECT_EQ(Channel(3, 5).range, 2);
    EXPECT_FALSE(tvk_standin::Named("Hento_SetTable").empty());
}

TEST_F(ChannelTreeTest, PhysicalAndCalibratedViewsOfAThermocouple) {
    Crate({{0, TVK_KIND_LUMBO}});
    On(0, 4);
    Channel(0, 2).tc_mode = 1;
    Channel(0, 2).conversion = 1;
    Channel(0, 2).flags |= kFlagRms;
    Click(0, 2);
    const SettingsTree t = SettingsTree::kLumboThermocouple;
    TreeMarkChange(kTreeItemPhysical, 1);
    EXPECT_EQ(Channel(0, 2).conversion, 2);
    EXPECT_FALSE(ed.Item(t, kTreeItemRms).check_box);
    ed.Item(t, kTreeItemRms).marked = false;
    TreeMarkChange(kTreeItemCalibrated, 1);
    EXPECT_EQ(Channel(0, 2).conversion, 1);
    EXPECT_TRUE(ed.Item(t, kTreeItemRms).check_box);
    EXPECT_TRUE(ed.Item(t, kTreeItemRms).marked);
}

TEST_F(ChannelTreeTest, FlagItemsWriteTheRecord) {
    Open(0, TVK_KIND_ESKO, 2, 8);
    TreeMarkChange(kTreeItemRms, 1);
    TreeMarkChange(kTreeItemPerSecond, 1);
    TreeMarkChange(kTreeItemRemoveMean, 1);
    TreeMarkChange(kTreeItemExtStart, 1);
    TreeMarkChange(kTreeItemRecord, 1);
    TreeMarkChange(kTreeItemMarkA, 1);
    const ChannelRecord& r = Channel(0, 2);
    EXPECT_TRUE(r.flags & kFlagRms);
    EXPECT_TRUE(r.flags & kFlagPerSecond);
    EXPECT_TRUE(r.flags & kFlagRemoveMean);
    EXPECT_FALSE(r.flags & kFlagExtStart);
    EXPECT_TRUE(Channel(0, 0).flags & kFlagExtStart);
    EXPECT_EQ(r.record, 1);
    EXPECT_EQ(r.mark_a, 1);
    TreeMarkChange(kTreeItemPerSecond, 0);
    EXPECT_FALSE(Channel(0, 2).flags & kFlagPerSecond);
    EXPECT_TRUE(Channel(0, 2).flags & kFlagRms);
}

// The limits seen by the thermocouple range function at each call.
struct TcRangeCall {
    int type;
    double low, high;
};
std::vector<TcRangeCall> g_tc_calls;

void RecordingTcRange(int type, double* low, double* high) {
    g_tc_calls.push_back({type, *low, *high});
    TC_range(type, low, high);
}

// A sensor change takes the limits of the thermocouple input's every-call
// step: back to -10 ... 75 first, then narrowed or widened to the chosen
// type; so the range function always starts from -10 ... 75, and type 0
// (which the range function leaves alone) shows -10 ... 75, never the span
// of the type chosen before.
TEST_F(ChannelTreeTest, LumboSensorChangeResetsTheLimitsBeforeTheThermocoupleRange) {
    TheTable().tc_range = &RecordingTcRange;
    Crate({{6, TVK_KIND_LUMBO}});
    On(6, 4);
    TheTable().kemmo_config[6][1] = TVK_LUMBO_THERMOCOUPLE;
    Channel(6, 1).tc_mode = 1;
    Click(6, 1);
    ASSERT_EQ(TheTable().current_tree, SettingsTree::kLumboThermocouple);
    const int types[14] = {1, 2, 3, 4, 5, 6, 101, 102, 201, 202, 203, 204, 205, 0};
    // Every item, then type 0 straight after a wide type.
    std::vector<int> items;
    for (int item = 19; item <= 32; ++item) items.push_back(item);
    items.push_back(21);
    items.push_back(32);
    for (int item : items) {
        const int type = types[item - 19];
        SCOPED_TRACE(testing::Message() << "item " << item << ", type " << type);
        g_tc_calls.clear();
        TreeMarkChange(item, 1);
        EXPECT_EQ(Channel(6, 1).sensor_type, type);
        ASSERT_FALSE(g_tc_calls.empty());
        for (const TcRangeCall& call : g_tc_calls) {
            EXPECT_EQ(call.type, type);
            EXPECT_EQ(call.low, -10);
            EXPECT_EQ(call.high, 75);
        }
        double lo = -10, hi = 75;
        TC_range(type, &lo, &hi);
        EXPECT_EQ(Channel(6, 1).phys_low, lo);
        EXPECT_EQ(Channel(6, 1).phys_high, hi);
    }
    EXPECT_EQ(Channel(6, 1).phys_low, -10);  // type 0 after type 3
    EXPECT_EQ(Channel(6, 1).phys_high, 75);
}

TEST_F(ChannelTreeTest, JorneRateFollowsTheView) {
    Open(5, TVK_KIND_JORNE, 1, 2);
    Channel(5, 1).conversion = 2;
    TreeMarkChange(kTreeItemMarkB, 1);
    EXPECT_EQ(Channel(5, 1).rate, 250.0);
    EXPECT_EQ(ed.Item(SettingsTree::kJorne, kTreeItemRate).label, "Rate:  250.0 Hz");
    Channel(5, 1).conversion = 1;
    TreeMarkChange(kTreeItemMarkB, 0);
    EXPECT_EQ(Channel(5, 1).rate, 3000000.0);
    EXPECT_EQ(ed.Item(SettingsTree::kJorne, kTreeItemRate).label, "Rate:  3.000 MHz");
}

TEST_F(ChannelTreeTest, RelayMarkerIgnoresTreeEvents) {
    Open(0, TVK_KIND_ALVO, 2);
    Crate({{1, TVK_KIND_GARRO}});
    On(1, 8);
    Click(1, 2);
    TreeMarkChange(kTreeItemRecord, 1);
    TreeClick(kTreeItemColour, 10, 10);
    EXPECT_EQ(Channel(1, 2).record, 0);
    EXPECT_FALSE(ed.colour_picker_shown);
}

TEST_F(ChannelTreeTest, ClicksHidePanelsAndOpenThemOnlyWhenIdle) {
    Open(2, TVK_KIND_ALVO, 4, 6);
    Channel(2, 0).rate = 1000;
    ed.Panel(ModulePanel::kBalance).visible = true;
    ed.Panel(ModulePanel::kOutput).visible = true;
    TheRun().run_state = kRunRunning;
    TreeClick(kTreeItemAlvoPanel, 300, 200);
    EXPECT_FALSE(ed.Panel(ModulePanel::kAlvo).visible);
    EXPECT_FALSE(ed.Panel(ModulePanel::kOutput).visible);
    EXPECT_TRUE(ed.Panel(ModulePanel::kBalance).visible);

    TheRun().run_state = kRunIdle;
    TreeClick(kTreeItemAlvoPanel, 300, 200);
    const PanelView& p = ed.Panel(ModulePanel::kAlvo);
    EXPECT_TRUE(p.visible);
    EXPECT_EQ(p.x, 290);
    EXPECT_EQ(p.y, 190);
    EXPECT_EQ(p.value.at(PanelControl::kChannelCount), 6);
    EXPECT_EQ(p.value.at(PanelControl::kCommonGround), 0);
    EXPECT_DOUBLE_EQ(p.maximum.at(PanelControl::kRate), 400000.0 / 6);
    EXPECT_EQ(p.value.at(PanelControl::kRate), 1000);

    TreeClick(kTreeItemColour, 120, 80);
    EXPECT_FALSE(ed.Panel(ModulePanel::kAlvo).visible);
    EXPECT_TRUE(ed.colour_picker_shown);
    EXPECT_EQ(ed.colour_picker_x, 110);
    TreeClick(kTreeItemClose, 0, 0);
    ASSERT_FALSE(view.hidden_trees.empty());
    EXPECT_EQ(view.hidden_trees.back(), SettingsTree::kAlvo);
}

TEST_F(ChannelTreeTest, PanelsAreFilledFromTheModule) {
    Crate({{1, TVK_KIND_CIRRA}, {2, TVK_KIND_HENTO}, {3, TVK_KIND_JORNE}, {4, TVK_KIND_ILVA}});
    On(1, 8, 70312.5);
    Channel(1, 1).flags |= kFlagSensorPower;
    Channel(1, 3).flags |= kFlagSensorPower;
    OpenCirraPanel(1, 50, 50);
    const PanelView& cirra = ed.Panel(ModulePanel::kCirra);
    EXPECT_EQ(cirra.value.at(PanelControl::kCirraRate), 2);
    EXPECT_EQ(cirra.value.at(PanelControl::kCirraPower0), 0);
    EXPECT_EQ(cirra.value.at(PanelControl::kCirraPower1), 1);
    EXPECT_EQ(cirra.value.at(PanelControl::kCirraPower3), 1);

    On(2, 10, 12500);
    OpenRate16Panel(2, 50, 50);
    EXPECT_EQ(ed.Panel(ModulePanel::kRate16).value.at(PanelControl::kChannelCount), 10);
    EXPECT_DOUBLE_EQ(ed.Panel(ModulePanel::kRate16).maximum.at(PanelControl::kRate), 100000.0);

    On(3, 2);
    Channel(3, 1).counter_divisor = 77;
    OpenJornePanel(3, 1, 50, 50);
    EXPECT_EQ(ed.Panel(ModulePanel::kJorne).value.at(PanelControl::kJorneDivisor), 77);

    // A module with channel 0 off gives no division by zero.
    OpenIlvaPanel(4, 50, 50);
    EXPECT_EQ(ed.Panel(ModulePanel::kIlva).value.at(PanelControl::kChannelCount), 0);
    EXPECT_DOUBLE_EQ(ed.Panel(ModulePanel::kIlva).maximum.at(PanelControl::kRate), 250000.0);
}

TEST_F(ChannelTreeTest, IlvaAutoBalanceCopiesTheDriversResults) {
    Open(3, TVK_KIND_ILVA, 1, 4);
    for (int k = 0; k < 4; ++k) {
        tvk_standin::script.ilva_balance[k] = tvk_standin::Rec(10.0f + k, 0.5f, 0);
        Channel(3, k).range = 1;
    }
    TreeClick(kTreeItemIlvaBalance, 100, 100);
    const auto calls = tvk_standin::Named("Ilva_AutoBalance");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].slot, 3);
    EXPECT_EQ(calls[0].items.size(), 4u);
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(Channel(3, k).cal[1][0], 10.0 + k);
        EXPECT_EQ(Channel(3, k).cal[1][1], 0.5);
    }
    EXPECT_EQ(ed.Panel(ModulePanel::kBalance).times_shown, 1);
    EXPECT_FALSE(ed.Panel(ModulePanel::kBalance).visible);
}

// The event loop does not run while the driver balances, so the panel is
// painted, busy, before the call: at the call it is up and has been drawn.
TEST_F(ChannelTreeTest, IlvaAutoBalancePaintsTheBusyPanelBeforeTheCall) {
    Open(3, TVK_KIND_ILVA, 1, 4);
    std::vector<GridEditingView::BalanceProgress> at_call;
    bool visible_at_call = false;
    tvk_standin::script.on_call = [&](std::string_view call, int) {
        if (call != "Ilva_AutoBalance") return;
        at_call = ed.balance_progress;
        visible_at_call = ed.Panel(ModulePanel::kBalance).visible;
    };
    TreeClick(kTreeItemIlvaBalance, 100, 100);
    ASSERT_EQ(tvk_standin::Named("Ilva_AutoBalance").size(), 1u);
    EXPECT_TRUE(visible_at_call);
    ASSERT_EQ(at_call.size(), 1u);
    EXPECT_EQ(at_call[0].total, 0);  // busy: one call, no measure
    EXPECT_TRUE(at_call[0].panel_visible);
    EXPECT_FALSE(ed.Panel(ModulePanel::kBalance).visible);
}

TEST_F(ChannelTreeTest, IlvaReadoutZeroesThePresentInput) {
    Open(3, TVK_KIND_ILVA, 1, 3);
    SetIlvaChTable(3);  // the shared items name channels 0..2
    for (int k = 0; k < 3; ++k) TheProgramming().ilva_balance[k] = tvk_standin::Rec(0.0f, 2.0f, 0);
    // Channel 0 reads 100, channel 1 alternates 5 and 6 (mean 5.5 -> 5),
    // channel 2 reads -3 (shift: -3).
    int n1 = 0;
    tvk_standin::script.ilva_adc = [&](int, int ch) -> std::int16_t {
        if (ch == 0) return 100;
        if (ch == 1) return (n1++ % 2) ? 6 : 5;
        return -3;
    };
    TreeClick(kTreeItemIlvaReadout, 100, 100);
    EXPECT_EQ(tvk_standin::Named("Ilva_GetAdc").size(), 3u * 128);
    EXPECT_EQ(Channel(3, 0).cal[0][0], -200.0);
    EXPECT_EQ(Channel(3, 1).cal[0][0], -10.0);
    EXPECT_EQ(Channel(3, 2).cal[0][0], 6.0);
    EXPECT_EQ(Channel(3, 1).cal[0][1], 2.0);
    EXPECT_FALSE(ed.Panel(ModulePanel::kBalance).visible);
}

// At every reading the balance panel is up and painted with the readings
// done so far (at most 16 behind), counting up to all of them.
TEST_F(ChannelTreeTest, IlvaReadoutShowsItsProgressAtEveryReading) {
    Open(3, TVK_KIND_ILVA, 1, 3);
    SetIlvaChTable(3);
    struct Seen {
        bool visible;
        int done, total;  // the last progress painted; -1 when none yet
    };
    std::vector<Seen> seen;
    tvk_standin::script.on_call = [&](std::string_view call, int) {
        if (call != "Ilva_GetAdc") return;
        const auto& p = ed.balance_progress;
        seen.push_back({ed.Panel(ModulePanel::kBalance).visible, p.empty() ? -1 : p.back().done,
                        p.empty() ? -1 : p.back().total});
    };
    TreeClick(kTreeItemIlvaReadout, 100, 100);
    const int all = 3 * 128;
    ASSERT_EQ(seen.size(), std::size_t(all));
    for (int i = 0; i < all; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(seen[i].visible);
        EXPECT_EQ(seen[i].total, all);
        EXPECT_LE(seen[i].done, i);  // readings done before this one
        EXPECT_GT(seen[i].done, i - 16);
        if (i > 0) {
            EXPECT_GE(seen[i].done, seen[i - 1].done);
        }
    }
    ASSERT_FALSE(ed.balance_progress.empty());
    EXPECT_EQ(ed.balance_progress.back().done, all);
    for (const auto& p : ed.balance_progress) EXPECT_TRUE(p.panel_visible);
    EXPECT_FALSE(ed.Panel(ModulePanel::kBalance).visible);
}

}  // namespace
}  // namespace ostrel
