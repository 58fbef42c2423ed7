// Pins what CellRefresh draws: the six keys of limit view and conversion
// and the sentinel of any other key, the cell text layout with prefix, unit
// and "/s", the record colours, the Cirra display bound, the output ("DAC")
// and relay ("DO: Off") cells, the blanking of values-panel labels, and the
// limit switches that redraw only when the view changes.
#include "table/cell_refresh.h"

#include <gtest/gtest.h>

#include "config/cell_format.h"
#include "table_fixture.h"

namespace ostrel {
namespace {

using tvk_standin::Rec;

class CellRefreshTest : public TableFixture {};

TEST_F(CellRefreshTest, KeysSelectTheRangeEndRepresentationAndUnit) {
    ChannelRecord base{};
    SetChannelDefaults(base);
    base.flags = kFlagOn;
    base.raw_min = -50;
    base.raw_max = 8191;
    base.range = 1;
    base.range_low[1] = -156.25;
    base.range_high[1] = 156.25;
    base.range_scale[1] = 1000;
    base.unit = 16;
    base.phys_low = -50;
    base.phys_high = 200;
    base.phys_unit = 23;
    struct Case {
        std::int32_t limit_view;
        int conversion;
        bool per_second;
        const char* text;
    };
    const Case cases[] = {
        {kLimitUpper, 0, false, "  8191 "},
        {kLimitLower, 0, false, " -50.0 "},
        {kLimitUpper, 1, false, " 156.2 mV"},
        {kLimitLower, 1, false, "  -156 mV"},
        {kLimitUpper, 2, false, " 200.0 C\u00b0"},
        {kLimitLower, 2, false, " -50.0 C\u00b0"},
        {kLimitUpper, 3, false, " ***** "},
        {kLimitLower, 7, false, " ***** "},
        {kLimitUpper, 0, true, "  8191 /s"},
        {kLimitUpper, 1, true, " 156.2 mV/s"},
        {kLimitLower, 2, true, " -50.0 C\u00b0/s"},
        // The key is an OR: a conversion carrying the view's own bit still
        // selects the same row.
        {kLimitUpper, 17, false, " 156.2 mV"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ChannelRecord rec = base;
        rec.conversion = c.conversion;
        if (c.per_second) rec.flags |= kFlagPerSecond;
        EXPECT_EQ(CellValueText(rec, c.limit_view), c.text);
    }
    // Scale 1 in volts: no prefix.
    ChannelRecord volts = base;
    volts.range = 0;
    volts.range_high[0] = 10;
    EXPECT_EQ(CellValueText(volts, kLimitUpper), " 10.00 V");
    // Scale 0 (no calibration yet) gives no prefix.
    volts.range_scale[0] = 0;
    EXPECT_EQ(CellValueText(volts, kLimitUpper), " 10.00 V");
    // Micro shows as UTF-8.
    volts.range_scale[0] = 1e6;
    EXPECT_EQ(CellValueText(volts, kLimitUpper), " 10.00 \u00b5V");
}

TEST_F(CellRefreshTest, ValueCellColoursFollowTheRecordFlag) {
    Crate({{0, TVK_KIND_ALVO}});
    ChannelRecord& rec = Channel(0, 2);
    rec.flags = kFlagOn;
    rec.conversion = 0;
    rec.raw_max = 8191;
    view.ChannelCell(0, 2).bold = true;
    CellRefresh(0, 2, 0);
    EXPECT_EQ(view.Cell(4, 9).text, "  8191 ");
    EXPECT_EQ(view.Cell(4, 9).background, kWhite);
    EXPECT_EQ(view.Cell(4, 9).text_colour, kBlack);
    EXPECT_TRUE(view.Cell(4, 9).bold);  // bold is left alone
    EXPECT_FALSE(view.value_label_cleared[0][2]);

    rec.record = 1;
    CellRefresh(0, 2, 0);
    EXPECT_EQ(view.ChannelCell(0, 2).background, kRed);
    EXPECT_EQ(view.ChannelCell(0, 2).text_colour, kWhite);
}

// Every redraw of a value cell gives the same colours: the recorded mark
// first, then the trace colour of a charted channel.
TEST_F(CellRefreshTest, ARecordedCellIsRedChartedOrNotAndAChartedOneKeepsItsColour) {
    struct Case {
        int record, trace;
        std::int32_t colour, background, text;
    };
    const Case cases[] = {
        {0, 0, 0x00FF00, kWhite, kBlack},     // neither: the colour is not shown
        {1, 0, 0x00FF00, kRed, kWhite},       // recorded
        {0, 3, 0x00FF00, 0x00FF00, 0xFF00FF}, // charted: its colour, complement text
        {0, 3, 0xFFFFFF, kWhite, kBlack},     // charted without a colour
        {1, 3, 0x00FF00, kRed, kWhite},       // recorded and charted
        {7, 1, 0x123456, kRed, kWhite},       // any non-zero record field
    };
    Crate({{0, TVK_KIND_ALVO}});
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "record " << k.record << " trace " << k.trace);
        ChannelRecord& rec = Channel(0, 2);
        rec.flags = kFlagOn;
        rec.record = k.record;
        rec.trace = k.trace;
        rec.colour = k.colour;
        const CellColours want = ValueCellColours(rec);
        EXPECT_EQ(want.background, k.background);
        EXPECT_EQ(want.text_colour, k.text);
        CellRefresh(0, 2, 0);
        EXPECT_EQ(view.ChannelCell(0, 2).background, k.background);
        EXPECT_EQ(view.ChannelCell(0, 2).text_colour, k.text);
    }
}

TEST_F(CellRefreshTest, ChannelsThatShowNoValue) {
    Crate({{7, TVK_KIND_CIRRA}, {6, TVK_KIND_FOLT}, {5, TVK_KIND_GARRO}, {4, TVK_KIND_ALVO}});
    for (int c = 0; c < 8; ++c) Channel(7, c).flags = kFlagOn;
    for (int m : {4, 5, 6, 7})
        for (int c = 0; c < 32; ++c) view.ChannelCell(m, c).text = "old";

    // Cirra shows values in channels 0..3 only; the others are untouched.
    for (int c = 0; c < 8; ++c) CellRefresh(7, c, 0);
    for (int c = 0; c < 4; ++c) EXPECT_NE(view.ChannelCell(7, c).text, "old") << c;
    for (int c = 4; c < 8; ++c) {
        EXPECT_EQ(view.ChannelCell(7, c).text, "old") << c;
        EXPECT_TRUE(view.value_label_cleared[7][c]) << c;
    }

    // An output channel shows "DAC" whether it is on or not, colours kept.
    TheTable().cal_scratch[0] = Rec(32768, 1, 0);
    Channel(6, 0).flags = kFlagOn;
    view.ChannelCell(6, 0).background = 0x123456;
    CellRefresh(6, 0, 1);
    CellRefresh(6, 1, 1);
    EXPECT_EQ(view.ChannelCell(6, 0).text, "DAC");
    EXPECT_EQ(view.ChannelCell(6, 0).background, 0x123456);
    EXPECT_EQ(view.ChannelCell(6, 1).text, "DAC");
    EXPECT_TRUE(view.value_label_cleared[6][0]);
    EXPECT_TRUE(view.value_label_cleared[6][1]);
    // An unusable output channel that is off is left as it was.
    TheTable().cal_scratch[0] = Rec(0, 1, 0);
    CellRefresh(6, 2, 1);
    EXPECT_EQ(view.ChannelCell(6, 2).text, "old");

    // A relay shows "DO: Off" in blue when drawn by the full refresh ...
    Channel(5, 3).flags = kFlagOn;
    CellRefresh(5, 3, 1);
    EXPECT_EQ(view.ChannelCell(5, 3).text, "DO: Off");
    EXPECT_EQ(view.ChannelCell(5, 3).background, kBlue);
    EXPECT_EQ(view.ChannelCell(5, 3).text_colour, kWhite);
    EXPECT_TRUE(view.value_label_cleared[5][3]);
    // ... and as a value cell when drawn later, being on.
    CellRefresh(5, 3, 0);
    EXPECT_EQ(view.ChannelCell(5, 3).text, "  1.00 ");
    EXPECT_EQ(view.ChannelCell(5, 3).background, kWhite);

    // A channel that is off is untouched; its value label is blanked.
    CellRefresh(4, 9, 0);
    EXPECT_EQ(view.ChannelCell(4, 9).text, "old");
    EXPECT_TRUE(view.value_label_cleared[4][9]);

    // Beyond the visible channel count nothing shows a value.
    Channel(4, 20).flags = kFlagOn;
    CellRefresh(4, 20, 0);
    EXPECT_EQ(view.ChannelCell(4, 20).text, "old");
    TheTable().visible_channel_count = 32;
    CellRefresh(4, 20, 0);
    EXPECT_NE(view.ChannelCell(4, 20).text, "old");

    // Outside the table: nothing.
    const int writes = view.cell_text_writes;
    CellRefresh(8, 0, 1);
    CellRefresh(0, 32, 1);
    CellRefresh(-1, 0, 0);
    EXPECT_EQ(view.cell_text_writes, writes);
}

TEST_F(CellRefreshTest, AlvoRangeInMillivoltsShowsWithItsPrefix) {
    Crate({{3, TVK_KIND_ALVO}});
    TheTable().cal_scratch[0] = Rec(0, 1, 4 << 5);
    TheTable().cal_scratch[1] = Rec(0, 1, 4 << 5);
    TheTable().cal_scratch[2] = Rec(0, 1, 4 << 5);
    TheTable().cal_scratch[3] = Rec(0, 1, 3 << 5);
    ChannelRecord& rec = Channel(3, 0);
    rec.flags = kFlagOn;
    rec.range = 3;
    CellRefresh(3, 0, 1);
    EXPECT_EQ(view.ChannelCell(3, 0).text, " 156.2 mV");
}

TEST_F(CellRefreshTest, LimitSwitchesRedrawOnlyWhenTheViewChanges) {
    const LimitSwitchChange up = SelectLimitView(kLimitLower, true);
    EXPECT_EQ(up.limit_view, kLimitUpper);
    EXPECT_TRUE(up.upper_on);
    EXPECT_FALSE(up.lower_on);
    EXPECT_TRUE(up.changed);
    const LimitSwitchChange same = SelectLimitView(kLimitLower, false);
    EXPECT_EQ(same.limit_view, kLimitLower);
    EXPECT_FALSE(same.upper_on);
    EXPECT_TRUE(same.lower_on);
    EXPECT_FALSE(same.changed);

    Crate({{0, TVK_KIND_ALVO}, {7, TVK_KIND_HENTO}});
    for (int m : {0, 7}) {
        Channel(m, 0).flags = kFlagOn;
        Channel(m, 0).conversion = 0;
        Channel(m, 0).raw_min = -50;
        Channel(m, 0).raw_max = 8191;
    }
    const int lower_id = 2;
    // Pressing the switch that is already on redraws nothing.
    EXPECT_EQ(set_cfg_type(0, view.upper_switch_id, kEventCommit, nullptr, 0, 0), 0);
    EXPECT_EQ(view.cell_text_writes, 0);
    EXPECT_TRUE(view.upper_switch);
    EXPECT_FALSE(view.lower_switch);
    // Other events are ignored.
    set_cfg_type(0, lower_id, 2, nullptr, 0, 0);
    EXPECT_EQ(TheTable().limit_view, kLimitUpper);
    // The lower switch redraws every displayed cell of every module.
    set_cfg_type(0, lower_id, kEventCommit, nullptr, 0, 0);
    EXPECT_EQ(TheTable().limit_view, kLimitLower);
    EXPECT_FALSE(view.upper_switch);
    EXPECT_TRUE(view.lower_switch);
    EXPECT_EQ(view.ChannelCell(0, 0).text, " -50.0 ");
    EXPECT_EQ(view.ChannelCell(7, 0).text, " -50.0 ");
    EXPECT_EQ(view.cell_text_writes, 2);  // only the two cells that are on show text
    for (int m = 0; m < 8; ++m)
        for (int c = 0; c < 32; ++c) {
            const bool shows_value = c == 0 && (m == 0 || m == 7);
            EXPECT_EQ(view.value_label_cleared[m][c], c < 16 && !shows_value) << m << "," << c;
        }
    // And again: no change, no redraw.
    set_cfg_type(0, lower_id, kEventCommit, nullptr, 0, 0);
    EXPECT_EQ(view.cell_text_writes, 2);
}

}  // namespace
}  // namespace ostrel
