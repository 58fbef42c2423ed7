// Pins the channel table view on the main window: a full refresh drawn on
// the panel shows exactly what the in-memory view shows (texts, colours,
// bold, counts, trace colours, height), the header column names each slot's
// module ("3 Folt"), and the callbacks bound by name from the resource file
// (set_cfg_type, CallGetColor, set_dunel_bits) act through the controls.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/shell.h"
#include "config/cell_format.h"
#include "config/module_programming.h"
#include "modules/kinds.h"
#include "driver/driver_state.h"
#include "driver/report.h"
#include "platform/os/os.h"
#include "platform/uirt/uirt.h"
#include "table/grid_table_view.h"
#include "table/panels/panel_table_view.h"
#include "table/table_refresh.h"
#include "table/table_state.h"
#include "tests/support/offscreen.h"
#include "tests/support/panel_fixture.h"
#include "tests/support/tvk_standin.h"
#include "ui/panels.h"

using namespace ostrel;

namespace {

// Draws the channel table on real offscreen panels and reads the result back cell by cell. A test
// sets channel records, installs a PanelTableView over the two panels and calls TableRefresh,
// which draws through whichever view is installed at that moment; the comparison test first runs
// the same refresh into a GridTableView and takes that as the expected picture. The table,
// programming and driver state is global, so set-up rebuilds it and tear-down resets it. Log lines
// land in a file-level vector because the sink is a lambda without captures.
std::vector<std::string> g_log;

// Cells are addressed as {column, row}: the column is the channel + 2 and the row is 9 - slot, so
// slot 0 is the bottom row 9 and slot 7 is row 2. Cell {4, 4}, for example, is channel 2 of slot
// 5. Column 1 holds the module names.
class PanelTableViewTest : public test_support::PanelTest {
  protected:
    void SetUp() override {
        LoadPanels({ui::MAIN_PANEL, ui::VALUES_PANEL});
        // A fatal assertion inside LoadPanels only leaves LoadPanels, so set-up has to stop here
        // itself before it uses panels that were not loaded.
        if (HasFatalFailure()) return;
        main_ = Panel(ui::MAIN_PANEL);
        values_ = Panel(ui::VALUES_PANEL);
        FerrunClear();
        ResetProgrammingState();
        ResetTableState();
        tvk_standin::Reset();
        // Folt_ReadCC gets a record of its own; the other calibration reads share the second one.
        tvk_standin::script.cal = [](std::string_view call, int, const std::vector<double>&) {
            if (call == "Folt_ReadCC") return tvk_standin::Rec(32768.0f, 3276.8f, 0);
            return tvk_standin::Rec(-10.0f, 20.0f / 16384, 0x80);
        };
        std::memset(&crate_, 0, sizeof crate_);
        const int kinds[8] = {TVK_KIND_ALVO,  TVK_KIND_CIRRA, TVK_KIND_DUNEL, TVK_KIND_FOLT,
                              TVK_KIND_GARRO, TVK_KIND_ILVA,  TVK_KIND_JORNE, TVK_KIND_ESKO};
        for (int m = 0; m < 8; ++m) crate_.module_kind[m] = static_cast<std::uint16_t>(kinds[m]);
        TheDriver().driver_handle = 7;
        TheTable().configuration = &crate_;
        g_log.clear();
        InstallLogSink({[](std::string_view l) { g_log.emplace_back(l); }, nullptr});
    }
    void TearDown() override {
        // The installed view is a local of the test body and is already destroyed here, so the
        // pointer is dropped before anything else is reset.
        InstallTableView(nullptr);
        ResetTableState();
        ResetProgrammingState();
        InstallLogSink({});
        PanelTest::TearDown();
    }
    std::string Text(int column, int row) {
        return uirt::CellText(main_, ui::MAIN_TABLE, {column, row});
    }

    int main_ = 0, values_ = 0;
    TVK_Configuration crate_{};
    // Control ids on the values panel by slot and channel, handed to the view. They stay 0 except
    // where a test fills one in.
    int labels_[kModules][kChannels] = {};
};

TEST_F(PanelTableViewTest, TheRefreshOnThePanelMatchesTheModel) {
    // One charted channel (bold, its colour), one recorded (red).
    Channel(0, 1).trace = 1;
    // The trace number counts from 1 and strip_slots from 0, so trace 1 goes with strip_slots[0].
    Channel(0, 1).colour = 0x00C0FF;
    TheConfig().strip_slots[0] = 1;
    Channel(5, 2).record = 1;

    // The model: the same refresh into the in-memory view.
    GridTableView model;
    // The in-memory view has no layout, so it borrows the real control's height. Both passes then
    // remember the same designed height.
    model.table_height = uirt::CtrlGeometry(main_, ui::MAIN_TABLE).height;
    InstallTableView(&model);
    RememberTableHeight();
    TableRefresh();
    const int designed = TheTable().startup_table_height;

    // The second pass must start from the same table and programming state as the first. The
    // channel records are left alone, so the charted and recorded channels set above carry over,
    // but the configuration pointer has to be set again after the reset.
    ResetTableState();
    ResetProgrammingState();
    TheTable().configuration = &crate_;
    PanelTableView view(main_, values_, labels_);
    InstallTableView(&view);
    RememberTableHeight();
    EXPECT_EQ(TheTable().startup_table_height, designed);
    TableRefresh();

    int value_cells = 0;
    // Rows 2 to 9 are slots 7 down to 0 and columns 2 to 33 are channels 0 to 31, 256 cells in
    // all. For a cell the model leaves empty only the text is compared.
    for (int row = 2; row <= 9; ++row) {
        for (int col = 2; col <= 33; ++col) {
            SCOPED_TRACE(testing::Message() << "column " << col << " row " << row);
            const CellView& want = model.Cell(col, row);
            EXPECT_EQ(Text(col, row), want.text);
            if (want.text.empty()) continue;
            ++value_cells;
            EXPECT_EQ(uirt::CellBackground(main_, ui::MAIN_TABLE, {col, row}), want.background);
            EXPECT_EQ(uirt::CellTextColor(main_, ui::MAIN_TABLE, {col, row}), want.text_colour);
            EXPECT_EQ(uirt::IsCellBold(main_, ui::MAIN_TABLE, {col, row}), want.bold);
        }
    }
    // Guards against a hollow match: two blank tables would agree in the loop above.
    EXPECT_GT(value_cells, 60);
    EXPECT_EQ(Text(2, 6), "DAC");
    EXPECT_EQ(Text(2, 5), "DO: Off");
    EXPECT_EQ(uirt::CellBackground(main_, ui::MAIN_TABLE, {2, 5}), 0x0000FF);
    // Column 3, row 9 is channel 1 of slot 0, the charted one; column 4, row 4 below is channel 2
    // of slot 5, the recorded one.
    EXPECT_TRUE(uirt::IsCellBold(main_, ui::MAIN_TABLE, {3, 9}));
    EXPECT_EQ(uirt::CellBackground(main_, ui::MAIN_TABLE, {3, 9}), 0x00C0FF);
    EXPECT_EQ(uirt::CellBackground(main_, ui::MAIN_TABLE, {4, 4}), 0xFF0000);
    EXPECT_EQ(uirt::TraceCount(main_, ui::MAIN_STRIP), 1);
    EXPECT_EQ(uirt::TraceColor(main_, ui::MAIN_STRIP, 1), 0x00C0FF);
    EXPECT_EQ(uirt::GetText(main_, ui::MAIN_STRIP_COUNT), "1");
    EXPECT_EQ(uirt::GetText(main_, ui::MAIN_SCOPE_COUNT), "0");
    EXPECT_TRUE(uirt::IsVisible(main_, ui::MAIN_DUNEL_16BIT));
    // The refresh itself makes the table 12 lower, which is why the height is remembered before
    // it.
    EXPECT_EQ(uirt::CtrlGeometry(main_, ui::MAIN_TABLE).height, designed - 12);
    // The header column names each slot's module, as the model does, and
    // keeps the names when the grid is cleared.
    const char* const names[8] = {"0 Alvo", "1 Cirra", "2 Dunel", "3 Folt",
                                  "4 Garro", "5 Ilva", "6 Jorne", "7 Esko"};
    for (int m = 0; m < 8; ++m) {
        EXPECT_EQ(Text(1, 9 - m), names[m]);
        EXPECT_EQ(model.module_label[m], names[m]);
    }
    TableClear();
    for (int m = 0; m < 8; ++m) EXPECT_EQ(Text(1, 9 - m), names[m]);
    // A cleared value cell holds a single space, not an empty string.
    EXPECT_EQ(Text(2, 9), " ");
}

TEST_F(PanelTableViewTest, ValueLabelsOfCellsWithoutValuesAreBlanked) {
    // An existing control of the values panel serves as the label of slot 3, channel 0. It is
    // given a text first, so the empty string at the end can only come from the refresh.
    labels_[3][0] = uirt::FindControl(values_, "prototypeLabel");
    uirt::SetValue(values_, labels_[3][0], "12.5");
    PanelTableView view(main_, values_, labels_);
    InstallTableView(&view);
    TableRefresh();
    EXPECT_EQ(uirt::GetText(values_, labels_[3][0]), "");  // the Folt's DAC cell
}

TEST_F(PanelTableViewTest, CallbacksBoundByNameActThroughTheControls) {
    PanelTableView view(main_, values_, labels_);
    InstallTableView(&view);
    RememberTableHeight();
    TableRefresh();
    const std::string upper = Text(2, 9);

    // Lower limit switch: the pair flips and the cells show the lower ends.
    uirt::SetValue(main_, ui::MAIN_LOWER_LIMIT, 1);
    uirt::CallCtrlCallback(main_, ui::MAIN_LOWER_LIMIT, uirt::kEventCommit);
    EXPECT_EQ(TheTable().limit_view, kLimitLower);
    EXPECT_EQ(uirt::GetInt(main_, ui::MAIN_UPPER_LIMIT), 0);
    EXPECT_EQ(uirt::GetInt(main_, ui::MAIN_LOWER_LIMIT), 1);
    EXPECT_NE(Text(2, 9), upper);
    // The upper switch still reads 0 here, yet its callback restores the upper view and sets the
    // pair, so it does not depend on its own control's value.
    uirt::CallCtrlCallback(main_, ui::MAIN_UPPER_LIMIT, uirt::kEventCommit);
    EXPECT_EQ(Text(2, 9), upper);
    EXPECT_EQ(uirt::GetInt(main_, ui::MAIN_UPPER_LIMIT), 1);

    // Colour picker on a charted channel.
    Channel(0, 0).trace = 1;
    TheTable().current_module = 0;
    TheTable().current_channel = 0;
    // The current module, channel, cell and tree are set by hand to agree with each other: {2, 9}
    // is channel 0 of slot 0, an Alvo.
    TheTable().current_cell = {2, 9};
    TheTable().current_tree = SettingsTree::kAlvo;
    uirt::SetVisible(main_, ui::MAIN_COLOR, true);
    uirt::SetValue(main_, ui::MAIN_COLOR, 0x123456);
    uirt::CallCtrlCallback(main_, ui::MAIN_COLOR, uirt::kEventCommit);
    EXPECT_FALSE(uirt::IsVisible(main_, ui::MAIN_COLOR));
    EXPECT_EQ(Channel(0, 0).colour, 0x123456);
    EXPECT_EQ(uirt::CellBackground(main_, ui::MAIN_TABLE, {2, 9}), 0x123456);
    // The text takes the complement of the background: 0xFFFFFF - 0x123456 = 0xEDCBA9.
    EXPECT_EQ(uirt::CellTextColor(main_, ui::MAIN_TABLE, {2, 9}), 0xEDCBA9);
    EXPECT_EQ(uirt::TraceColor(main_, ui::MAIN_STRIP, 1), 0x123456);
    EXPECT_EQ(uirt::ActiveItem(main_, ui::MAIN_TREE_ALVO), 0);

    // Dunel switch: 16-bit mode, logged, the Dunel reprogrammed with the
    // 16-bit call by a full refresh.
    tvk_standin::Reset();
    uirt::SetValue(main_, ui::MAIN_DUNEL_16BIT, 1);
    uirt::CallCtrlCallback(main_, ui::MAIN_DUNEL_16BIT, uirt::kEventValueChanged);
    EXPECT_EQ(TheProgramming().dunel_16bit, 0);  // commit only
    uirt::CallCtrlCallback(main_, ui::MAIN_DUNEL_16BIT, uirt::kEventCommit);
    EXPECT_EQ(TheProgramming().dunel_16bit, 1);
    // The whole log is compared, so this also shows that the refresh, the limit switches and the
    // colour picker logged nothing.
    EXPECT_EQ(g_log, std::vector<std::string>{"dunel_16bits = 1"});
    EXPECT_EQ(tvk_standin::Named("Dunel_SetTable_16").size(), 1u);
    // The Alvo in slot 0 is read again too, which shows that the refresh covers more than the
    // Dunel's slot.
    EXPECT_EQ(tvk_standin::Named("Alvo_ReadCC").size(), 4u);
    uirt::SetValue(main_, ui::MAIN_DUNEL_16BIT, 0);
    uirt::CallCtrlCallback(main_, ui::MAIN_DUNEL_16BIT, uirt::kEventCommit);
    EXPECT_EQ(TheProgramming().dunel_16bit, 0);
    EXPECT_EQ(g_log.back(), "dunel_16bits = 0");
}

}  // namespace
