// Channel editing on the real main window: a mouse click on a crate cell of
// the channel table opens the module's settings tree beside it, filled from
// the record; ticking the strip-chart item of the real tree charts the
// channel (record, counts, cell); a click on a relay cell toggles it. The
// main window with the open tree is written as a PNG for review.
#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTableWidget>
#include <QTest>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "acq/run_control.h"
#include "app/shell.h"
#include "config/module_programming.h"
#include "modules/kinds.h"
#include "driver/driver_state.h"
#include "platform/os/os.h"
#include "platform/uirt/uirt.h"
#include "table/channel_tree.h"
#include "table/panels/panel_table_view.h"
#include "table/table_interaction.h"
#include "table/table_refresh.h"
#include "table/table_state.h"
#include "tests/support/offscreen.h"
#include "tests/support/panel_fixture.h"
#include "tests/support/tvk_standin.h"
#include "ui/panels.h"

using namespace ostrel;

namespace {

class EditingPanelTest : public test_support::PanelTest {
  protected:
    void SetUp() override {
        LoadPanels({ui::MAIN_PANEL, ui::VALUES_PANEL, ui::ALVO_PANEL, ui::BALANCE_PANEL});
        if (HasFatalFailure()) return;
        panels_.main_panel = Panel(ui::MAIN_PANEL);
        values_ = Panel(ui::VALUES_PANEL);
        panels_.alvo_panel = Panel(ui::ALVO_PANEL);
        panels_.balance_panel = Panel(ui::BALANCE_PANEL);
        FerrunClear();
        ResetProgrammingState();
        ResetTableState();
        ResetEditingState();
        tvk_standin::Reset();
        tvk_standin::script.cal = [](std::string_view, int, const std::vector<double>&) {
            return tvk_standin::Rec(-10.0f, 20.0f / 65536, 0x80);
        };
        std::memset(&crate_, 0, sizeof crate_);
        crate_.module_kind[0] = TVK_KIND_ALVO;
        crate_.module_kind[2] = TVK_KIND_GARRO;
        TheDriver().driver_handle = 7;
        TheTable().configuration = &crate_;
        table_view_ = std::make_unique<PanelTableView>(panels_.main_panel, values_);
        editing_view_ = std::make_unique<PanelEditingView>(panels_);
        InstallTableView(table_view_.get());
        TheEditing().view = editing_view_.get();
        RememberTableHeight();
        TableRefresh();
        uirt::ShowPanel(panels_.main_panel);
        uirt::ProcessEvents();
    }
    void TearDown() override {
        TheRun().run_state = kRunIdle;
        ResetEditingState();
        InstallTableView(nullptr);
        ResetTableState();
        ResetProgrammingState();
        PanelTest::TearDown();
    }

    QWidget* Top(int panel = 0) {
        const std::string name = uirt::PanelName(panel ? panel : panels_.main_panel);
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName().toStdString() == name) return w;
        return nullptr;
    }
    template <typename W>
    W* Child(const char* name) {
        QWidget* top = Top();
        return top ? top->findChild<W*>(name) : nullptr;
    }

    // Clicks the middle of the table cell of (module, channel) with the mouse.
    void ClickCell(int module, int channel) {
        auto* t = Child<QTableWidget>("channelTable");
        ASSERT_NE(t, nullptr);
        QWidget* top = Top();
        const uirt::Cell want{ChannelColumn(channel), ModuleRow(module)};
        for (int r = 0; r < t->rowCount(); ++r)
            for (int c = 0; c < t->columnCount(); ++c) {
                const QPoint centre = t->visualRect(t->model()->index(r, c)).center();
                const QPoint p = t->viewport()->mapTo(top, centre);
                if (uirt::CellFromPoint(panels_.main_panel, ui::MAIN_TABLE, {p.x(), p.y()}) ==
                    want) {
                    QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, centre);
                    return;
                }
            }
        FAIL() << "no cell for module " << module << " channel " << channel;
    }

    EditingPanels panels_;
    int values_ = 0;
    TVK_Configuration crate_{};
    std::unique_ptr<PanelTableView> table_view_;
    std::unique_ptr<PanelEditingView> editing_view_;
};

TEST_F(EditingPanelTest, ClickOpensTheTreeAndTickingChartsTheChannel) {
    const int main = panels_.main_panel;
    Channel(0, 4).colour = 0x3070C0;
    Channel(0, 4).flags |= kFlagRms;
    ClickCell(0, 4);
    EXPECT_EQ(TheTable().current_module, 0);
    EXPECT_EQ(TheTable().current_channel, 4);
    ASSERT_EQ(TheTable().current_tree, SettingsTree::kAlvo);
    EXPECT_TRUE(uirt::IsVisible(main, ui::MAIN_TREE_ALVO));
    EXPECT_TRUE(uirt::IsMarked(main, ui::MAIN_TREE_ALVO, ui::TREE_ITEM_RMS));
    EXPECT_TRUE(uirt::IsMarked(main, ui::MAIN_TREE_ALVO, ui::TREE_ITEM_RANGE_FIRST));
    EXPECT_EQ(uirt::TreeItemLabel(main, ui::MAIN_TREE_ALVO, ui::TREE_ITEM_RATE),
              "Rate:  20.00 kHz");
    EXPECT_TRUE(uirt::IsItemDimmed(main, ui::MAIN_TREE_ALVO, ui::TREE_ITEM_PHYSICAL));

    const std::string dir = std::string(OSTREL_SHOTS_DIR);
    std::filesystem::create_directories(dir);
    EXPECT_EQ(uirt::SavePanelPng(main, dir + "/main_panel_alvo_tree.png"), uirt::Status::kOk);

    // Tick the strip-chart item of the tree as the user does.
    auto* tree = Child<QTreeWidget>("alvoTree");
    ASSERT_NE(tree, nullptr);
    QTreeWidgetItemIterator it(tree);
    it += ui::TREE_ITEM_STRIP;
    tree->setFocus();
    tree->setCurrentItem(*it);
    QTest::keyClick(tree, Qt::Key_Space);
    EXPECT_TRUE(uirt::IsMarked(main, ui::MAIN_TREE_ALVO, ui::TREE_ITEM_STRIP));
    EXPECT_EQ(Channel(0, 4).trace, 1);
    EXPECT_EQ(TheTable().strip_channel_count, 1);
    EXPECT_EQ(uirt::GetInt(main, ui::MAIN_STRIP_COUNT), 1);
    const uirt::Cell cell{ChannelColumn(4), ModuleRow(0)};
    // The cell's redraw after the tick shows the trace colour, bold.
    EXPECT_EQ(uirt::CellBackground(main, ui::MAIN_TABLE, cell), 0x3070C0);
    EXPECT_TRUE(uirt::IsCellBold(main, ui::MAIN_TABLE, cell));
    // Recorded as well: red, still bold; the mark stays through a full
    // refresh (a re-activation of the crate).
    it = QTreeWidgetItemIterator(tree);
    it += ui::TREE_ITEM_RECORD;
    tree->setCurrentItem(*it);
    QTest::keyClick(tree, Qt::Key_Space);
    EXPECT_EQ(Channel(0, 4).record, 1);
    EXPECT_EQ(uirt::CellBackground(main, ui::MAIN_TABLE, cell), 0xFF0000);
    TableRefresh();
    EXPECT_EQ(uirt::CellBackground(main, ui::MAIN_TABLE, cell), 0xFF0000);
    EXPECT_EQ(uirt::CellTextColor(main, ui::MAIN_TABLE, cell), 0xFFFFFF);
    EXPECT_TRUE(uirt::IsCellBold(main, ui::MAIN_TABLE, cell));
    // The module was programmed again after the tick.
    EXPECT_FALSE(tvk_standin::Named("Alvo_SetTable").empty());
}

// During a run the tree of a recorded channel shows its "Record to file"
// tick, dimmed: the user cannot untick it, and the record keeps it.
TEST_F(EditingPanelTest, DuringARunARecordedChannelsTreeShowsItsTickDimmed) {
    const int main = panels_.main_panel;
    Channel(0, 3).record = 1;
    TableRefresh();
    TheRun().run_state = kRunRunning;
    ClickCell(0, 3);
    ASSERT_EQ(TheTable().current_tree, SettingsTree::kAlvo);
    EXPECT_EQ(uirt::GetMarkType(main, ui::MAIN_TREE_ALVO, ui::TREE_ITEM_RECORD),
              uirt::MarkType::kCheckBox);
    EXPECT_TRUE(uirt::IsMarked(main, ui::MAIN_TREE_ALVO, ui::TREE_ITEM_RECORD));
    EXPECT_TRUE(uirt::IsItemDimmed(main, ui::MAIN_TREE_ALVO, ui::TREE_ITEM_RECORD));
    auto* tree = Child<QTreeWidget>("alvoTree");
    ASSERT_NE(tree, nullptr);
    QTreeWidgetItemIterator it(tree);
    it += ui::TREE_ITEM_RECORD;
    EXPECT_EQ((*it)->checkState(0), Qt::Checked);
    tree->setFocus();
    tree->setCurrentItem(*it);
    QTest::keyClick(tree, Qt::Key_Space);
    EXPECT_EQ(Channel(0, 3).record, 1);
    EXPECT_EQ((*it)->checkState(0), Qt::Checked);
    EXPECT_EQ(uirt::CellBackground(main, ui::MAIN_TABLE, {ChannelColumn(3), ModuleRow(0)}),
              0xFF0000);
}

// The readout blocks the event loop for all its readings. At every reading
// the balance panel is on screen, painted (the window system holds its
// picture: what a user sees, not a fresh rendering), with a progress that
// grows; the picture at the last reading differs from the first.
TEST_F(EditingPanelTest, IlvaReadoutPaintsTheBalancePanelWithItsProgress) {
    const int balance = panels_.balance_panel;
    crate_.module_kind[4] = TVK_KIND_ILVA;
    TableRefresh();
    for (int c = 0; c < kChannels; ++c) {  // two leading channels on
        auto& flags = Channel(4, c).flags;
        flags = static_cast<std::uint16_t>(c < 2 ? (flags | kFlagOn) : (flags & ~kFlagOn));
    }
    SetIlvaChTable(4);
    TheTable().current_module = 4;
    TheTable().current_channel = 0;
    QWidget* top = Top(balance);
    ASSERT_NE(top, nullptr);

    struct Seen {
        bool visible;
        double progress;
        QImage screen;  // null: the window system holds no picture of the panel
    };
    std::vector<Seen> seen;
    tvk_standin::script.on_call = [&](std::string_view call, int) {
        if (call != "Ilva_GetAdc") return;
        const QPixmap shot = top->screen()->grabWindow(top->winId());
        seen.push_back({uirt::IsPanelVisible(balance),
                        uirt::GetDouble(balance, ui::BALANCE_PROGRESS), shot.toImage()});
    };
    IlvaReadout(4, 300, 200);
    tvk_standin::script.on_call = nullptr;

    ASSERT_EQ(seen.size(), 2u * 128);
    for (std::size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(seen[i].visible);
        ASSERT_FALSE(seen[i].screen.isNull());
        EXPECT_EQ(seen[i].screen.size(), top->size());
        if (i > 0) {
            EXPECT_GE(seen[i].progress, seen[i - 1].progress);
        }
    }
    EXPECT_EQ(uirt::NumericRange(balance, ui::BALANCE_PROGRESS).max, 256);
    EXPECT_EQ(seen.front().progress, 0);
    EXPECT_EQ(seen.back().progress, 240);  // painted every 16 readings
    EXPECT_NE(seen.front().screen, seen.back().screen);
    EXPECT_FALSE(uirt::IsPanelVisible(balance));

    const std::string dir = std::string(OSTREL_SHOTS_DIR);
    std::filesystem::create_directories(dir);
    EXPECT_TRUE(seen[seen.size() / 2].screen.save(
        QString::fromStdString(dir + "/balance_panel_during_readout.png")));
}

TEST_F(EditingPanelTest, RelayCellToggles) {
    const int main = panels_.main_panel;
    const uirt::Cell cell{ChannelColumn(3), ModuleRow(2)};
    ClickCell(2, 3);
    EXPECT_EQ(uirt::CellText(main, ui::MAIN_TABLE, cell), "DO: On");
    EXPECT_EQ(uirt::CellBackground(main, ui::MAIN_TABLE, cell), 0xB00000);
    EXPECT_EQ(uirt::CellTextColor(main, ui::MAIN_TABLE, cell), 0xFFFFFF);
    ClickCell(2, 3);
    EXPECT_EQ(uirt::CellText(main, ui::MAIN_TABLE, cell), "DO: Off");
    EXPECT_EQ(Channel(2, 1).passive, 0);
    EXPECT_EQ(tvk_standin::Named("Garro_SetRelay").size(), 2u);
}

}  // namespace
