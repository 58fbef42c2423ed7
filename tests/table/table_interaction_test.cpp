// Pins the table click: which cell selects which channel, the relay toggle
// with its cell and driver mask, the choice of settings tree per kind and
// how the tree is filled from the channel record, and the rate label.
#include <gtest/gtest.h>

#include <array>

#include "acq/output_port.h"
#include "acq/run_control.h"
#include "table/table_interaction.h"
#include "tests/support/comma_locale.h"
#include "tests/table/editing_fixture.h"
#include "table/tree_items.h"

namespace ostrel {
namespace {


class TableClickTest : public EditingFixture {};

// The channel is the column - 2 and the module is 9 - the row: {33, 2} gives channel 31 of module
// 7. The rejected cells lie just outside columns 2 to 33 and rows 2 to 9, plus {0, 0}. Only slot 0
// holds a module, yet cells of slots 7 and 5 are selected as well, so selection does not need a
// module in the slot.
TEST_F(TableClickTest, CellsMapToModuleAndChannelAndOthersSelectNothing) {
    struct Case {
        CellPoint cell;
        bool selects;
        int module, channel;
    };
    const Case cases[] = {
        {{2, 9}, true, 0, 0},  {{33, 2}, true, 7, 31}, {{5, 4}, true, 5, 3},
        {{1, 9}, false, 0, 0}, {{2, 1}, false, 0, 0},  {{34, 9}, false, 0, 0},
        {{0, 0}, false, 0, 0}, {{2, 10}, false, 0, 0},
    };
    Crate({{0, TVK_KIND_ALVO}});
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "cell " << k.cell.column << "," << k.cell.row);
        // A starting selection that no case expects. It is consistent in itself, as module 6,
        // channel 9 is cell {11, 3}, and a click that selects nothing must leave it whole.
        TheTable().current_module = 6;
        TheTable().current_channel = 9;
        TheTable().current_cell = {11, 3};
        TableClick(k.cell, 300, 200);
        if (k.selects) {
            EXPECT_EQ(TheTable().current_module, k.module);
            EXPECT_EQ(TheTable().current_channel, k.channel);
            EXPECT_EQ(TheTable().current_cell.column, k.cell.column);
        } else {
            EXPECT_EQ(TheTable().current_module, 6);
            EXPECT_EQ(TheTable().current_channel, 9);
            EXPECT_EQ(TheTable().current_cell.column, 11);
            EXPECT_EQ(TheTable().current_cell.row, 3);
        }
    }
}

// Channels 2 and 3 are the two sides of the limit. The same click at x 500 puts the tree at 500
// for channel 2 and 150 further left, at 350, for channel 3; in both cases y moves up by 20, from
// 120 to 100.
TEST_F(TableClickTest, TreeIsPlacedFurtherLeftFromChannelThree) {
    Crate({{2, TVK_KIND_ALVO}});
    On(2, 16);
    Click(2, 2, 500, 120);
    EXPECT_EQ(ed.Tree(SettingsTree::kAlvo).x, 500);
    EXPECT_EQ(ed.Tree(SettingsTree::kAlvo).y, 100);
    Click(2, 3, 500, 120);
    EXPECT_EQ(ed.Tree(SettingsTree::kAlvo).x, 350);
    EXPECT_TRUE(ed.Tree(SettingsTree::kAlvo).visible);
    EXPECT_EQ(view.active_tree, SettingsTree::kAlvo);
    EXPECT_EQ(view.active_item, 0);
}

TEST_F(TableClickTest, RelayTogglesCellAndSendsWholeMask) {
    Crate({{1, TVK_KIND_GARRO}, {0, TVK_KIND_ALVO}});
    On(1, 8);
    On(0, 16);
    // The relay mask of the whole module is kept in the record of channel 1, whichever channel is
    // clicked, with one bit for each relay.
    Channel(1, 1).passive = 0x01;  // relay 0 already on
    Click(0, 4);                   // an Alvo tree is shown first
    ASSERT_EQ(TheTable().current_tree, SettingsTree::kAlvo);

    Click(1, 3);
    EXPECT_EQ(TheTable().current_tree, SettingsTree::kRelayMarker);
    // Channel 3 is bit 3, so 0x01 ^ 0x08 gives 0x09, and the second click brings back 0x01. Relay
    // 0 keeps its state throughout.
    EXPECT_EQ(Channel(1, 1).passive, 0x09);
    // Held by reference, so the checks after the second click read the redrawn cell.
    CellView& cell = view.ChannelCell(1, 3);
    // Closed: white on dark red; open: white on blue.
    EXPECT_EQ(cell.text, "DO: On");
    EXPECT_EQ(cell.background, 0xB00000);
    EXPECT_EQ(cell.text_colour, 0xFFFFFF);
    Click(1, 3);
    EXPECT_EQ(Channel(1, 1).passive, 0x01);
    EXPECT_EQ(cell.text, "DO: Off");
    EXPECT_EQ(cell.background, 0x0000FF);
    EXPECT_EQ(cell.text_colour, 0xFFFFFF);

    const auto relay = tvk_standin::Named("Garro_SetRelay");
    ASSERT_EQ(relay.size(), 2u);
    EXPECT_EQ(relay[0].slot, 1);
    EXPECT_EQ(relay[0].args.at(0), 0x09);
    EXPECT_EQ(relay[1].args.at(0), 0x01);
    // The tree shown before stays shown.
    EXPECT_TRUE(view.hidden_trees.empty());
    EXPECT_TRUE(ed.Tree(SettingsTree::kAlvo).visible);
}

// Mend: with the relay marker current, a channel of a kind without a tree
// (an output module channel that is on but not usable) toggles no relay.
TEST_F(TableClickTest, RelayMarkerDoesNotToggleRelaysOfOtherKinds) {
    Crate({{1, TVK_KIND_GARRO}, {3, TVK_KIND_FOLT}});
    On(1, 8);
    On(3, 8);
    Click(1, 0);
    // Drops the relay call made by the first click, so that an empty list below speaks for the
    // second click alone.
    tvk_standin::calls.clear();
    Click(3, 2);
    // A stray toggle would show up here, because the mask sits in channel 1 of the clicked slot.
    EXPECT_EQ(Channel(3, 1).passive, 0);
    EXPECT_TRUE(tvk_standin::Named("Garro_SetRelay").empty());
    // The marker remains current after a click that opens nothing, so it cannot by itself tell
    // whether the clicked cell is a relay; the module kind has to be checked.
    EXPECT_EQ(TheTable().current_tree, SettingsTree::kRelayMarker);
}

TEST_F(TableClickTest, OutputChannelGoesToTheOutputPortAndOffChannelsOpenNothing) {
    Crate({{4, TVK_KIND_FOLT}, {0, TVK_KIND_ALVO}});
    // This flag makes the output channel usable. The relay marker test above leaves it unset on a
    // Folt, and there no panel or tree opens.
    Channel(4, 2).flags |= kFlagOutOn;
    struct Opened final : OutputPort {
        void Start() override {}
        bool IsRunning() const override { return false; }
        void Discard() override {}
        void ReleaseWavBuffer() override {}
        void OpenPanel(int m, int c, int x, int y) override { opened = {m, c, x, y}; }
        // Starts at -1 so that a call that never came cannot be mistaken for module 0, channel 0.
        std::array<int, 4> opened{-1, -1, -1, -1};
    } output;
    InstallOutputPort(&output);
    Click(4, 2, 300, 50);
    // The port is a local object, so it is uninstalled before it goes out of scope and before the
    // next click.
    InstallOutputPort(nullptr);
    // The output panel gets the same upward shift of 20 as the trees: y 50 becomes 30, while x
    // stays at 300 for channel 2.
    EXPECT_EQ(output.opened, (std::array<int, 4>{4, 2, 300, 30}));
    EXPECT_EQ(TheTable().current_tree, SettingsTree::kNone);

    Click(0, 5);  // Alvo channel that is off
    // A channel that is off still becomes the current one; only the tree is withheld.
    EXPECT_EQ(TheTable().current_module, 0);
    EXPECT_EQ(TheTable().current_tree, SettingsTree::kNone);
}

TEST_F(TableClickTest, EachKindOpensItsTreeAndHidesThePreviousOne) {
    struct Case {
        int kind;
        int tc_mode;
        SettingsTree tree;
    };
    const Case cases[] = {
        {TVK_KIND_ALVO, 0, SettingsTree::kAlvo},
        {TVK_KIND_BEMO, 0, SettingsTree::kBemo},
        {TVK_KIND_CIRRA, 0, SettingsTree::kCirra},
        {TVK_KIND_DUNEL, 0, SettingsTree::kDunel},
        {TVK_KIND_ESKO, 0, SettingsTree::kEsko},
        {TVK_KIND_HENTO, 0, SettingsTree::kHento},
        {TVK_KIND_ILVA, 0, SettingsTree::kIlva},
        {TVK_KIND_JORNE, 0, SettingsTree::kJorne},
        {TVK_KIND_LUMBO, 1, SettingsTree::kLumboThermocouple},
        {TVK_KIND_LUMBO, 2, SettingsTree::kLumbo},
    };
    // The tree left open by the previous case. Channels and crate are cleared for each case but
    // the table state is not, so each row after the first also checks that the row before it is
    // hidden; reordering the rows is harmless, resetting the table state in the loop is not.
    SettingsTree before = SettingsTree::kNone;
    for (const Case& k : cases) {
        SCOPED_TRACE(static_cast<int>(k.tree));
        FerrunClear();
        crate = {};
        Crate({{3, k.kind}});
        On(3, 2);
        // Both Lumbo rows use the same module kind, and this field alone picks the tree: 1 opens
        // the thermocouple tree, 2 the plain one.
        Channel(3, 1).tc_mode = k.tc_mode;
        Channel(3, 1).counter_divisor = 250;
        view.hidden_trees.clear();
        Click(3, 1);
        EXPECT_EQ(TheTable().current_tree, k.tree);
        EXPECT_EQ(TheTable().previous_tree, before);
        EXPECT_TRUE(ed.Tree(k.tree).visible);
        if (before != SettingsTree::kNone) {
            ASSERT_EQ(view.hidden_trees.size(), 1u);
            EXPECT_EQ(view.hidden_trees[0], before);
        }
        if (k.tree == SettingsTree::kJorne) {
            EXPECT_EQ(ed.Item(k.tree, kTreeItemJorneCount).label, "250");
        }
        before = k.tree;
    }
}

TEST_F(TableClickTest, MarksAreFilledFromTheRecord) {
    Crate({{5, TVK_KIND_ALVO}});
    On(5, 16, 20000);
    ChannelRecord& r = Channel(5, 7);
    // Any slot will do for the ticks: trace 2 and scope slot 3 both count as charted and shown.
    r.trace = 2;
    r.scope_slot = 3;
    r.record = 1;
    r.flags |= kFlagRms | kFlagRemoveMean;
    // The external start is a module-wide setting read from channel 0, so it is set there although
    // channel 7 is clicked.
    Channel(5, 0).flags |= kFlagExtStart;
    r.conversion = 1;
    r.range = 2;
    Click(5, 7);
    const SettingsTree t = SettingsTree::kAlvo;
    EXPECT_TRUE(ed.Item(t, kTreeItemStrip).marked);
    EXPECT_TRUE(ed.Item(t, kTreeItemScope).marked);
    EXPECT_TRUE(ed.Item(t, kTreeItemRecord).marked);
    EXPECT_TRUE(ed.Item(t, kTreeItemRms).marked);
    EXPECT_FALSE(ed.Item(t, kTreeItemPerSecond).marked);
    EXPECT_TRUE(ed.Item(t, kTreeItemExtStart).marked);
    EXPECT_TRUE(ed.Item(t, kTreeItemRemoveMean).marked);
    EXPECT_TRUE(ed.Item(t, kTreeItemCalibrated).marked);
    // The range entry for range 2, set above.
    EXPECT_TRUE(ed.Item(t, 21).marked);
    EXPECT_TRUE(ed.Item(t, kTreeItemPhysical).dimmed);  // no physical coefficients
    EXPECT_EQ(ed.Item(t, kTreeItemRate).label, "Rate:  20.00 kHz");

    // Items 12 and 14 follow the clicked channel itself.
    Channel(5, 8).flags |= kFlagPerSecond;
    Click(5, 8);
    EXPECT_TRUE(ed.Item(t, kTreeItemPerSecond).marked);
    EXPECT_FALSE(ed.Item(t, kTreeItemRemoveMean).marked);
    EXPECT_TRUE(ed.Item(t, kTreeItemExtStart).marked);  // module-wide
}

TEST_F(TableClickTest, CheckBoxesOfferedByCountsRunAndView) {
    Crate({{0, TVK_KIND_LUMBO}});
    On(0, 4);
    const SettingsTree tc = SettingsTree::kLumboThermocouple;
    Channel(0, 1).tc_mode = 1;
    Channel(0, 1).conversion = 2;
    Channel(0, 1).sensor_type = 102;
    Channel(0, 2).tc_mode = 1;
    Channel(0, 2).trace = 4;
    Channel(0, 2).scope_slot = 1;
    // The counts are set by hand and do not match the records, where one channel is charted. The
    // click goes by the counts when it decides whether another channel may be added.
    TheTable().strip_channel_count = 8;
    TheTable().scope_channel_count = 4;

    Click(0, 1);
    EXPECT_FALSE(ed.Item(tc, kTreeItemStrip).check_box);  // a ninth channel
    EXPECT_FALSE(ed.Item(tc, kTreeItemScope).check_box);  // a fifth channel
    EXPECT_FALSE(ed.Item(tc, kTreeItemRms).check_box);    // thermocouple in physical view
    EXPECT_TRUE(ed.Item(tc, kTreeItemPhysical).marked);
    // No physical coefficients are set here either, but a thermocouple can be viewed in physical
    // units without them, unlike the Alvo channel in the test above.
    EXPECT_FALSE(ed.Item(tc, kTreeItemPhysical).dimmed);
    EXPECT_TRUE(ed.Item(tc, 26).marked);
    EXPECT_TRUE(ed.Item(tc, kTreeItemRecord).check_box);

    Click(0, 2);  // already charted and on the scope: keeps its boxes
    EXPECT_TRUE(ed.Item(tc, kTreeItemStrip).check_box);
    EXPECT_TRUE(ed.Item(tc, kTreeItemStrip).marked);
    EXPECT_TRUE(ed.Item(tc, kTreeItemScope).check_box);
    EXPECT_TRUE(ed.Item(tc, kTreeItemRms).check_box);

    EXPECT_FALSE(ed.Item(tc, kTreeItemRecord).dimmed);
    EXPECT_FALSE(ed.Item(tc, kTreeItemExtStart).dimmed);

    // During a run recording and the external start show their ticks,
    // dimmed; after it they can be changed again.
    Channel(0, 2).record = 1;
    // Set on channel 0 and seen through channel 2, as the setting belongs to the module.
    Channel(0, 0).flags |= kFlagExtStart;
    TheRun().run_state = kRunRunning;
    Click(0, 2);
    for (int item : {kTreeItemRecord, kTreeItemExtStart}) {
        SCOPED_TRACE(item);
        EXPECT_TRUE(ed.Item(tc, item).check_box);
        EXPECT_TRUE(ed.Item(tc, item).marked);
        EXPECT_TRUE(ed.Item(tc, item).dimmed);
    }
    Click(0, 1);  // not recorded: an empty box
    EXPECT_TRUE(ed.Item(tc, kTreeItemRecord).check_box);
    EXPECT_FALSE(ed.Item(tc, kTreeItemRecord).marked);
    // The run state is global and must not stay at running for later tests. The tree still shows
    // the old dimming until the next click fills it again.
    TheRun().run_state = kRunIdle;
    Click(0, 2);
    EXPECT_FALSE(ed.Item(tc, kTreeItemRecord).dimmed);
    EXPECT_TRUE(ed.Item(tc, kTreeItemRecord).marked);
}

// The view items and the sensor list show the clicked channel, not the
// ticks the channel shown before left behind.
TEST_F(TableClickTest, ViewAndSensorTicksFollowTheClickedChannel) {
    Crate({{0, TVK_KIND_LUMBO}});
    On(0, 4);
    const SettingsTree tc = SettingsTree::kLumboThermocouple;
    for (int c = 0; c < 4; ++c) Channel(0, c).tc_mode = 1;
    Channel(0, 0).conversion = 1;
    Channel(0, 0).sensor_type = 102;
    Channel(0, 1).conversion = 2;
    Channel(0, 1).sensor_type = 999;  // outside the list
    Channel(0, 2).conversion = 0;
    Channel(0, 2).sensor_type = 0;
    Click(0, 0);
    EXPECT_TRUE(ed.Item(tc, kTreeItemCalibrated).marked);
    EXPECT_TRUE(ed.Item(tc, 26).marked);
    Click(0, 1);
    EXPECT_TRUE(ed.Item(tc, kTreeItemPhysical).marked);
    EXPECT_FALSE(ed.Item(tc, kTreeItemCalibrated).marked);
    // Items 19 to 32 are the sensor list. The first click ticked item 26 for type 102, so a type
    // without an entry has to clear that tick and set no other.
    for (int item = 19; item <= 32; ++item) EXPECT_FALSE(ed.Item(tc, item).marked) << item;
    Click(0, 2);
    EXPECT_FALSE(ed.Item(tc, kTreeItemPhysical).marked);
    EXPECT_FALSE(ed.Item(tc, kTreeItemCalibrated).marked);
    // Type 0 belongs to the last entry of the list, so the sensor type is matched by value and not
    // used as a position. Conversion 0 likewise ticks neither of the two view items.
    EXPECT_TRUE(ed.Item(tc, 32).marked);  // type 0
}

// The Hento tree has no range list of its own: item 18 shows the module's
// half-range bit (bit 0 of channel 0's range), items 20 to 22 the clicked
// channel's gain pair (its range >> 1), never what the channel clicked
// before left ticked.
TEST_F(TableClickTest, HentoTicksFollowTheModuleBitAndTheClickedChannel) {
    Crate({{3, TVK_KIND_HENTO}});
    On(3, 3);
    const SettingsTree t = SettingsTree::kHento;
    struct Case {
        int channel;
        std::int32_t ch0_range, range;
        bool half;
        int gain_item;  // 0: none of 20-22
    };
    // Row {1, 5, 3}: channel 0's range 5 has bit 0 set, so the half range is ticked, and 3 >> 1 =
    // 1 gives item 20 + 1 = 21. Row {1, 0, 9}: the clicked range is odd but channel 0's is 0, so
    // there is no half range, and 9 >> 1 = 4 lies beyond the three gain items, so none is ticked.
    const Case cases[] = {
        {0, 5, 5, true, 22},  {1, 5, 3, true, 21}, {2, 4, 0, false, 20},
        {1, 4, 2, false, 21}, {2, 1, 1, true, 20}, {1, 0, 9, false, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "channel " << k.channel << " range " << k.range);
        // For channel 0 both lines write the same record and the second wins, so a row that clicks
        // channel 0 must give the same value twice.
        Channel(3, 0).range = k.ch0_range;
        Channel(3, k.channel).range = k.range;
        Click(3, k.channel);
        EXPECT_EQ(TheTable().current_tree, t);
        EXPECT_EQ(ed.Item(t, kTreeItemHentoHalfRange).marked, k.half);
        for (int item = kTreeItemHentoGainFirst; item <= kTreeItemHentoGainFirst + 2; ++item)
            EXPECT_EQ(ed.Item(t, item).marked, item == k.gain_item) << "item " << item;
        EXPECT_TRUE(ed.Tree(t).visible);
    }
}

// The number fills six characters with four significant digits, hence the two blanks before 20.00.
// The unit is chosen before rounding: 999.9999 stays in Hz and rounds to 1000.0, which uses up the
// spare blank. A number too wide for the field becomes six stars, as 1e12 does at 1000000 MHz.
TEST(RateLabel, FormatsByDecadeWithAPointInAnyLocale) {
    test_support::CommaLocale comma;  // the session's decimal comma never shows
    // Without a working comma locale the point in the labels would prove nothing, so the test
    // fails here and gives the reason.
    ASSERT_TRUE(comma.ok()) << comma.why();
    struct Case {
        double rate;
        const char* label;
    };
    const Case cases[] = {
        {20000, "Rate:  20.00 kHz"},    {250, "Rate:  250.0 Hz"},
        {3000000, "Rate:  3.000 MHz"},  {999.9999, "Rate: 1000.0 Hz"},
        {35156.25, "Rate:  35.16 kHz"}, {5, "Rate:  5.000 Hz"},
        {1e12, "Rate: ****** MHz"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.rate);
        EXPECT_EQ(RateLabel(k.rate), k.label);
    }
}

}  // namespace
}  // namespace ostrel
