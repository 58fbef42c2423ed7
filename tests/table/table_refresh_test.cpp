// Pins the full table refresh against the driver stand-in: the calibration
// reads per kind and their order before the programming, the Bemo store
// filled from the extended read, the output module chosen once, each Lumbo
// module initialised from its own codes, strip-chart colours and scope
// re-attachment with counts rebuilt from zero. Also the column count and
// height, the row labels (slot and kind), the grid clearing and the colour
// picker's commit.
#include "table/table_refresh.h"
#include "config/module_programming.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "config/cell_format.h"
#include "table/cell_refresh.h"
#include "table_fixture.h"

namespace ostrel {
namespace {

using tvk_standin::Named;
using tvk_standin::Rec;

constexpr std::uint8_t kVolt = 4 << 5;

class TableRefreshTest : public TableFixture {
  public:
    void SetUp() override {
        TableFixture::SetUp();
        // Every read answers with a record that names the call's slot and
        // first argument, in volts.
        tvk_standin::script.cal = [](std::string_view call, int slot,
                                     const std::vector<double>& a) {
            if (call == "Folt_ReadCC")
                return Rec(a[0] == 3 ? 0.0f : 32000.0f + float(a[0]), 0.5f, 0);
            return Rec(float(slot * 100 + a.back()), 1e-3f, kVolt);
        };
        tvk_standin::script.bemo_extended = [](int slot, TVK_CalRecord* recs) {
            for (int i = 0; i < 144; ++i) recs[i] = Rec(float(slot * 1000 + i), 1e-4f, 0x1F);
        };
        view.table_height = 300;
        RememberTableHeight();
    }

    // Names of the driver calls made for `slot` (calls without a slot that
    // come in between, such as item building, are left out).
    static std::vector<std::string> CallsFor(int slot) {
        std::vector<std::string> names;
        for (const auto& c : tvk_standin::calls)
            if (c.slot == slot) names.push_back(c.name);
        return names;
    }
};

TEST_F(TableRefreshTest, FullRefreshOfAMixedCrate) {
    Crate({{0, TVK_KIND_ALVO},
           {1, TVK_KIND_BEMO},
           {2, TVK_KIND_CIRRA},
           {3, TVK_KIND_DUNEL},
           {4, TVK_KIND_ESKO},
           {5, TVK_KIND_FOLT},
           {6, TVK_KIND_GARRO},
           {7, TVK_KIND_HENTO}});
    // Strip-chart and scope channels, as a settings file left them: counted
    // only when on before the refresh.
    // (Channel 0 stays off, so that the preparation runs.)
    for (auto [m, c] : {std::pair{0, 2}, std::pair{7, 1}}) Channel(m, c).flags |= kFlagOn;
    Channel(0, 2).trace = 3;
    Channel(0, 2).colour = 0x00FF00;
    Channel(7, 1).trace = 1;   // white: black trace, white cell with black text
    Channel(4, 10).trace = 4;  // off: coloured, but not counted
    Channel(4, 10).colour = 0x0000AA;
    Channel(1, 1).scope_slot = 2;
    Channel(2, 0).scope_slot = 1;

    TableRefresh();

    // Calibration reads come before each module's programming.
    EXPECT_EQ(CallsFor(0),
              (std::vector<std::string>{"Alvo_ReadCC", "Alvo_ReadCC", "Alvo_ReadCC", "Alvo_ReadCC",
                                        "Alvo_SetTable", "Alvo_SetAdcRate"}));
    EXPECT_EQ(CallsFor(1),
              (std::vector<std::string>{"Bemo_ReadCC", "Bemo_ReadCC", "Bemo_ReadCC",
                                        "Bemo_Ostrel_ReadCC", "Bemo_SetTable", "Bemo_SetAdcRate"}));
    EXPECT_EQ(CallsFor(2), (std::vector<std::string>{
                               "Cirra_ReadCC", "Cirra_ReadCC", "Cirra_ReadCC", "Cirra_ReadCC",
                               "Alvo_SetTable", "Cirra_SetSensorPower", "Cirra_SetInputRate"}));
    EXPECT_EQ(CallsFor(3), (std::vector<std::string>{"Dunel_ReadCC", "Dunel_ReadCC",
                                                     "Dunel_SetTable", "Dunel_SetInputRate"}));
    EXPECT_EQ(CallsFor(4).size(), 16u + 2u);
    EXPECT_EQ(CallsFor(5), std::vector<std::string>(8, "Folt_ReadCC"));
    EXPECT_TRUE(CallsFor(6).empty());
    EXPECT_EQ(CallsFor(7).size(), 6u + 3u);

    // Read arguments.
    const auto bemo = Named("Bemo_ReadCC");
    ASSERT_EQ(bemo.size(), 3u);
    EXPECT_EQ(bemo[0].args, (std::vector<double>{0, 0, 1}));
    EXPECT_EQ(bemo[1].args, (std::vector<double>{0, 0, 0}));
    EXPECT_EQ(bemo[2].args, (std::vector<double>{0, 0, 2}));
    const auto hento = Named("Hento_ReadCC");
    ASSERT_EQ(hento.size(), 6u);
    for (int j = 0; j < 6; ++j)
        EXPECT_EQ(hento[j].args, (std::vector<double>{double(j & 1), double(j >> 1)}));
    const auto esko = Named("Esko_ReadCC");
    ASSERT_EQ(esko.size(), 16u);
    EXPECT_EQ(esko[5].args, (std::vector<double>{2, 1}));

    // Preparation and programming: Alvo channels 0..15 at 20 kHz.
    for (int c = 0; c < 16; ++c) EXPECT_EQ(Channel(0, c).rate, 20000.0);
    EXPECT_EQ(Named("Alvo_SetAdcRate")[0].args[0], 320000.0);
    // Calibration of Alvo range 2 came from its read.
    EXPECT_EQ(Channel(0, 4).cal[2][0], 2.0);

    // Bemo: the store is filled from the extended read's three blocks and
    // the channel rows come from the 16-channel set; the unit from the
    // module-level reads.
    const BemoCalStore& store = TheProgramming().bemo_cal;
    EXPECT_EQ(store.mode16[1][5][2].offset, 1000 + 0 * 48 + 2 * 16 + 5);
    EXPECT_EQ(store.mode32[1][5][1].offset, 1000 + 1 * 48 + 1 * 16 + 5);
    EXPECT_EQ(store.mode32[1][21][0].offset, 1000 + 2 * 48 + 0 * 16 + 5);
    EXPECT_EQ(Channel(1, 5).cal[2][0], 1000 + 2 * 16 + 5);
    EXPECT_FLOAT_EQ(Channel(1, 5).cal[2][1], 1e-4f);
    EXPECT_EQ(Channel(1, 5).unit, 16);
    EXPECT_EQ(Channel(1, 20).cal[0][0], 0.0);  // 16-channel mode: channel 20 not loaded

    // Cells.
    EXPECT_EQ(view.ChannelCell(0, 0).text, " 10.00 V");
    EXPECT_EQ(view.ChannelCell(0, 15).text, " 10.00 V");
    EXPECT_EQ(view.ChannelCell(0, 16).text, "");  // beyond the 16 visible columns
    // Cirra: the upper end is 16777215 x gain, too wide for a cell.
    EXPECT_EQ(view.ChannelCell(2, 3).text, " ***** V");
    EXPECT_EQ(Channel(2, 3).range_low[0], 203.0);
    EXPECT_EQ(view.ChannelCell(2, 4).text, "");  // Cirra shows channels 0..3 only
    EXPECT_EQ(view.ChannelCell(4, 7).text, "  5.00 V");
    EXPECT_EQ(view.ChannelCell(4, 8).text, "");  // an Esko module has 8 channels
    for (int c = 0; c < 8; ++c) {
        EXPECT_EQ(view.ChannelCell(5, c).text, c == 3 ? "" : "DAC") << c;
        EXPECT_EQ(view.ChannelCell(6, c).text, "DO: Off") << c;
        EXPECT_EQ(view.ChannelCell(6, c).background, kBlue);
    }
    EXPECT_EQ(TheProgramming().output_module_slot.load(), 5);
    EXPECT_TRUE(view.dunel_switch_visible);

    // Strip chart: counts from the records, trace colours, bold complement
    // cells.
    EXPECT_EQ(TheTable().strip_channel_count, 2);
    EXPECT_EQ(view.strip_trace_count, 2);
    EXPECT_EQ(view.strip_indicator, 2);
    EXPECT_EQ(view.strip_trace_colour[2], 0x00FF00);
    EXPECT_EQ(view.strip_trace_colour[0], 0);
    EXPECT_EQ(view.strip_trace_colour[3], 0x0000AA);
    const CellView& green = view.ChannelCell(0, 2);
    EXPECT_TRUE(green.bold);
    EXPECT_EQ(green.background, 0x00FF00);
    EXPECT_EQ(green.text_colour, 0xFF00FF);
    const CellView& white = view.ChannelCell(7, 1);
    EXPECT_TRUE(white.bold);
    EXPECT_EQ(white.background, 0xFFFFFF);
    EXPECT_EQ(white.text_colour, 0);

    // Scope: both re-scope.calls, counted from zero.
    ASSERT_EQ(scope.calls.size(), 2u);
    EXPECT_EQ(scope.calls[0].slot, 1);
    EXPECT_EQ(scope.calls[0].module, 1);
    EXPECT_EQ(scope.calls[0].channel, 1);
    EXPECT_EQ(scope.calls[1].slot, 0);
    EXPECT_EQ(scope.calls[1].module, 2);
    EXPECT_EQ(TheTable().scope_channel_count, 2);
    EXPECT_EQ(view.scope_indicator, 2);

    EXPECT_EQ(TheTable().visible_channel_count, 16);
    EXPECT_EQ(view.table_height, 288);
    EXPECT_FALSE(view.scroll_bar);
}

// Settings as a saved file brings them back: recorded channels (one also
// charted), a charted one. The start's refresh and every re-activation's
// show each recorded cell red, a charted one bold.
TEST_F(TableRefreshTest, RecordedChannelsAreRedAfterTheStartAndEveryReactivation) {
    Crate({{0, TVK_KIND_ALVO}, {3, TVK_KIND_LUMBO}});
    tvk_standin::script.kemmo[3] = {TVK_LUMBO_IN_PM10, TVK_LUMBO_THERMOCOUPLE};
    for (int c = 0; c < 16; ++c) Channel(0, c).flags |= kFlagOn;
    Channel(0, 2).record = 1;
    Channel(0, 2).trace = 1;
    Channel(0, 2).colour = 0x00FF00;
    Channel(0, 5).record = 1;
    Channel(0, 7).trace = 2;
    Channel(0, 7).colour = 0x0000AA;
    Channel(3, 1).record = 1;
    TheConfig().strip_slots[0] = TheConfig().strip_slots[1] = 1;
    for (int refresh = 0; refresh < 2; ++refresh) {
        SCOPED_TRACE(refresh == 0 ? "start" : "re-activation");
        TableRefresh();
        for (auto [m, c] : {std::pair{0, 2}, std::pair{0, 5}, std::pair{3, 1}}) {
            SCOPED_TRACE(m * 100 + c);
            EXPECT_NE(view.ChannelCell(m, c).text, "");
            EXPECT_EQ(view.ChannelCell(m, c).background, kRed);
            EXPECT_EQ(view.ChannelCell(m, c).text_colour, kWhite);
        }
        EXPECT_TRUE(view.ChannelCell(0, 2).bold);
        EXPECT_FALSE(view.ChannelCell(0, 5).bold);
        EXPECT_EQ(view.strip_trace_colour[0], 0x00FF00);  // the trace keeps its colour
        EXPECT_EQ(view.ChannelCell(0, 7).background, 0x0000AA);
        EXPECT_TRUE(view.ChannelCell(0, 7).bold);
        EXPECT_EQ(view.ChannelCell(0, 6).background, kWhite);
    }
}

TEST_F(TableRefreshTest, ASecondRefreshRebuildsTheCountsAndSkipsTheOutputModule) {
    Crate({{0, TVK_KIND_ALVO}, {1, TVK_KIND_FOLT}, {2, TVK_KIND_DUNEL}});
    for (int c = 1; c < 5; ++c) Channel(0, c).flags |= kFlagOn;
    Channel(0, 1).trace = 1;
    Channel(0, 3).trace = 2;
    Channel(0, 4).scope_slot = 4;
    Channel(2, 2).scope_slot = 3;
    TableRefresh();
    EXPECT_EQ(TheTable().strip_channel_count, 2);
    EXPECT_EQ(TheTable().scope_channel_count, 2);
    EXPECT_EQ(Named("Folt_ReadCC").size(), 8u);
    view.ChannelCell(1, 0).text = "old";

    tvk_standin::calls.clear();
    TableRefresh();
    EXPECT_EQ(TheTable().strip_channel_count, 2);
    EXPECT_EQ(TheTable().scope_channel_count, 2);
    EXPECT_EQ(view.strip_indicator, 2);
    EXPECT_EQ(view.scope_indicator, 2);
    EXPECT_EQ(scope.calls.size(), 4u);
    EXPECT_TRUE(Named("Folt_ReadCC").empty());
    EXPECT_EQ(view.ChannelCell(1, 0).text, "old");
    EXPECT_EQ(TheProgramming().output_module_slot.load(), 1);
    // The other modules are read and programmed again.
    EXPECT_EQ(Named("Alvo_ReadCC").size(), 4u);
    EXPECT_EQ(Named("Dunel_SetTable").size(), 1u);
}

TEST_F(TableRefreshTest, OnlyTheFirstOutputModuleIsUsed) {
    Crate({{2, TVK_KIND_FOLT}, {4, TVK_KIND_FOLT}});
    for (int c = 0; c < 8; ++c) view.ChannelCell(4, c).text = "old";
    TableRefresh();
    EXPECT_EQ(TheProgramming().output_module_slot.load(), 2);
    EXPECT_TRUE(CallsFor(4).empty());
    EXPECT_EQ(CallsFor(2).size(), 8u);
    for (int c = 0; c < 8; ++c) {
        EXPECT_EQ(view.ChannelCell(4, c).text, "old");
        EXPECT_FALSE(Channel(4, c).flags & kFlagOutOn);
    }
    EXPECT_EQ(view.ChannelCell(2, 0).text, "DAC");
}

TEST_F(TableRefreshTest, EachLumboModuleIsInitialisedFromItsOwnCodes) {
    Crate({{2, TVK_KIND_LUMBO}, {3, TVK_KIND_LUMBO}});
    tvk_standin::script.kemmo[2] = {TVK_LUMBO_THERMOCOUPLE, TVK_LUMBO_IN_PM10};
    tvk_standin::script.kemmo[3] = {TVK_LUMBO_COUNTER, 0, TVK_LUMBO_TEMP_SENSOR};
    TableRefresh();
    EXPECT_EQ(Named("Kemmo_GetConfiguration").size(), 2u);
    EXPECT_EQ(Channel(2, 0).tc_mode, 1);
    EXPECT_EQ(Channel(2, 0).raw_max, 8191);
    EXPECT_EQ(Channel(2, 1).range_high[0], 10);
    EXPECT_FALSE(Channel(2, 2).flags & kFlagOn);
    EXPECT_EQ(Channel(3, 0).counter_kind, 1);
    EXPECT_EQ(Channel(3, 0).raw_max, 9999);
    EXPECT_FALSE(Channel(3, 1).flags & kFlagOn);
    EXPECT_EQ(Channel(3, 2).tc_mode, 2);
    // Lumbo calibration is read per channel that has a sub-module.
    EXPECT_EQ(Named("Lumbo_ReadCC").size(), 4u);
    EXPECT_EQ(Channel(3, 2).cal[0][0], 302);
    EXPECT_EQ(view.ChannelCell(2, 0).text, " 75.00 V");

    // A later redraw of the first module (after a tree action) keeps its own
    // sub-modules' settings, although the second module was refreshed last.
    CellRefresh(2, 0, 0);
    EXPECT_EQ(Channel(2, 0).tc_mode, 1);
    EXPECT_EQ(Channel(2, 0).phys_unit, kUnitCelsius);
    CellRefresh(3, 0, 0);
    EXPECT_EQ(Channel(3, 0).tc_mode, 0);
}

TEST_F(TableRefreshTest, IlvaIsProgrammedBeforeItsCellsAndJorneHasNoCalibration) {
    Crate({{0, TVK_KIND_ILVA}, {1, TVK_KIND_JORNE}, {2, 99}});
    for (int k = 0; k < 16; ++k) tvk_standin::script.ilva_balance[k] = Rec(0.25f * k, 2e-6f, 0);
    TableRefresh();
    ASSERT_EQ(Named("Ilva_SetTable").size(), 1u);
    EXPECT_EQ(Named("Ilva_SetTable")[0].items.size(), 16u);
    EXPECT_EQ(Channel(0, 3).cal[0][0], 0.75);
    EXPECT_EQ(Channel(0, 3).phys_high, 7.0);
    EXPECT_EQ(view.ChannelCell(0, 3).text, " 35.00 mV");
    EXPECT_EQ(Channel(0, 0).rate, 10000);

    EXPECT_EQ(CallsFor(1).size(), 0u);
    EXPECT_EQ(Channel(1, 0).counter_divisor, 1000);
    EXPECT_EQ(view.ChannelCell(1, 1).text, " 10.00 V");
    EXPECT_EQ(view.ChannelCell(1, 2).text, "");

    EXPECT_TRUE(CallsFor(2).empty());
    EXPECT_FALSE(Channel(2, 0).flags & kFlagOn);
}

TEST_F(TableRefreshTest, ABemoModuleInWideModeOpensThirtyTwoColumns) {
    Crate({{1, TVK_KIND_BEMO}});
    Channel(1, 0).flags = kFlagOn | kFlagMode32;
    for (int c = 0; c < 32; ++c) {
        Channel(1, c).flags |= kFlagOn;
        Channel(1, c).rate = 1000;
    }
    TableRefresh();
    EXPECT_EQ(TheTable().wide_module_count, 1);
    EXPECT_EQ(TheTable().visible_channel_count, 32);
    EXPECT_TRUE(view.scroll_bar);
    EXPECT_EQ(view.table_height, 300);
    EXPECT_EQ(Channel(1, 20).cal[1][0], 1000 + 2 * 48 + 1 * 16 + 4);
    EXPECT_EQ(view.ChannelCell(1, 31).text, " 10.00 V");
    EXPECT_EQ(Named("Bemo_SetTable")[0].items.size(), 32u);

    // Back to 16 channels.
    TheTable().wide_module_count = 0;
    UpdateChannelColumns();
    EXPECT_EQ(TheTable().visible_channel_count, 16);
    EXPECT_FALSE(view.scroll_bar);
    EXPECT_EQ(view.table_height, 288);
}

TEST_F(TableRefreshTest, EachRowIsLabelledWithItsSlotAndItsModulesKind) {
    // Slots 1, 4 and 7 empty; slot 6 holds a kind this program does not know.
    Crate({{0, TVK_KIND_LUMBO},
           {2, TVK_KIND_FOLT},
           {3, TVK_KIND_JORNE},
           {5, TVK_KIND_BEMO},
           {6, 29}});
    TableRefresh();
    const std::array<std::string, 8> want = {"0 Lumbo", "1", "2 Folt", "3 Jorne",
                                             "4",       "5 Bemo", "6", "7"};
    EXPECT_EQ(view.module_label, want);
    // A crate that changed its modules is labelled anew by the next refresh.
    Crate({{1, TVK_KIND_GARRO}, {2, TVK_KIND_EMPTY}});
    TableRefresh();
    EXPECT_EQ(view.module_label[1], "1 Garro");
    EXPECT_EQ(view.module_label[2], "2");
}

TEST_F(TableRefreshTest, TableClearBlanksEveryModuleRow) {
    for (int row = 1; row <= 9; ++row)
        for (int col = 1; col <= 33; ++col) {
            view.SetCellText(col, row, "x");
            view.SetCellColours(col, row, kRed, kWhite);
        }
    TheTable().previous_tree = SettingsTree::kBemo;
    view.colour_picker_visible = true;
    TableClear();
    for (int col = 1; col <= 33; ++col) {
        EXPECT_EQ(view.Cell(col, 1).text, "x");
        for (int row = 2; row <= 9; ++row) {
            EXPECT_EQ(view.Cell(col, row).text, " ");
            EXPECT_EQ(view.Cell(col, row).background, kWhite);
            EXPECT_EQ(view.Cell(col, row).text_colour, kBlack);
        }
    }
    EXPECT_FALSE(view.colour_picker_visible);
    EXPECT_EQ(view.hidden_trees,
              (std::vector<SettingsTree>{SettingsTree::kAlvo, SettingsTree::kLumbo}));
    EXPECT_EQ(TheTable().previous_tree, SettingsTree::kNone);
}

TEST_F(TableRefreshTest, ColourPickerCommit) {
    TheTable().current_module = 2;
    TheTable().current_channel = 5;
    TheTable().current_cell = {7, 7};
    TheTable().current_tree = SettingsTree::kHento;
    view.colour_picker_visible = true;
    view.colour_picker_value = 0x336699;

    // Other events are ignored.
    CallGetColor(0, 0, 2, nullptr, 0, 0);
    EXPECT_TRUE(view.colour_picker_visible);

    // Not charted: only the record changes.
    view.Cell(7, 7).background = kRed;
    CallGetColor(0, 0, kEventCommit, nullptr, 0, 0);
    EXPECT_FALSE(view.colour_picker_visible);
    EXPECT_EQ(Channel(2, 5).colour, 0x336699);
    EXPECT_EQ(view.Cell(7, 7).background, kRed);
    EXPECT_EQ(view.active_tree, SettingsTree::kHento);
    EXPECT_EQ(view.active_item, 0);

    // Charted: cell and trace too; white draws a black trace.
    Channel(2, 5).trace = 6;
    view.colour_picker_value = 0xFFFFFF;
    CallGetColor(0, 0, kEventCommit, nullptr, 0, 0);
    EXPECT_EQ(view.Cell(7, 7).background, 0xFFFFFF);
    EXPECT_EQ(view.Cell(7, 7).text_colour, 0);
    EXPECT_EQ(view.strip_trace_colour[5], 0);
    EXPECT_EQ(Channel(2, 5).colour, 0xFFFFFF);
    GetColorCommit(0x102030);
    EXPECT_EQ(view.Cell(7, 7).background, 0x102030);
    EXPECT_EQ(view.Cell(7, 7).text_colour, 0xEFDFCF);
    EXPECT_EQ(view.strip_trace_colour[5], 0x102030);
}

// A click outside the channel cells leaves the current module and channel
// outside the table; the colour then has no channel to go to.
TEST_F(TableRefreshTest, ColourPickerCommitWithoutAChannelCellChangesNothing) {
    for (auto [module, channel] : {std::pair{9 - 1, 3}, std::pair{2, -1}, std::pair{0, 32}}) {
        SCOPED_TRACE(module * 100 + channel);
        FerrunClear();
        TheTable().current_module = module;
        TheTable().current_channel = channel;
        view.colour_picker_visible = true;
        GetColorCommit(0x123456);
        EXPECT_FALSE(view.colour_picker_visible);
        for (int m = 0; m < kModules; ++m)
            for (int c = 0; c < kChannels; ++c) ASSERT_EQ(Channel(m, c).colour, 0xFFFFFF);
    }
}

}  // namespace
}  // namespace ostrel
