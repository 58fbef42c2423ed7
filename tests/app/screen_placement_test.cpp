// Everything a user must reach lies on a 1280 x 800 screen, whatever the
// unit's panel offset (0 and 120 pixels): the whole program runs in process
// on the offscreen platform with one such screen, on three simulated crates
// that together hold every input kind. For each module, clicks on its first
// and its last channel that is on open the kind's settings tree, which must
// lie inside the main window, show every item (scrolled to if need be) and
// hide on Escape; the tree's colour item opens the colour picker inside the
// main window; the tree's module item opens the module dialog, which must
// lie inside the screen with its window frame, leave the clicked cell in
// view where the screen has room for that, and close on Escape. A copy
// alone keeps its main window wholly on the screen, 40 pixels per unit
// further right and down as far as there is room; side by side (copies of
// -m) it starts the full 40 pixels per unit further on, for every unit 0 to
// 3. Across the crates every one of
// the ten trees and seven module dialogs is seen. The live-value box under
// the channel table shows its header and all eight module rows at once, each
// channel's cell under its column of the table, also in a larger window,
// where the table, the log box and the strip chart take the room without
// overlap and the table's columns widen. The panels opened from the
// main window (scope, spectrum, values, output, module panels) are windows
// of their own owned by it, kept above it, and go cleanly at shutdown.
#include <QApplication>
#include <QPlainTextEdit>
#include <QPointer>
#include <QWindow>
#include <QScrollBar>
#include <QTest>
#include <QTableWidget>
#include <QTextBlock>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <string>

#include "app/app_state.h"
#include "acq/live_display.h"
#include "acq/conversion.h"
#include "acq/panels/acq_panels.h"
#include "acq/stream.h"
#include "app/shell.h"
#include "config/channel_table.h"
#include "driver/driver_state.h"
#include "platform/uirt/uirt.h"
#include "table/panels/panel_table_view.h"
#include "table/table_refresh.h"
#include "table/table_state.h"
#include "tests/app/in_process_app.h"
#include "tests/support/panel_clicks.h"
#include "ui/panel_ids.h"

using namespace ostrel;
using namespace app_test;
using test_support::ClickCell;
using test_support::ClickTreeItem;
using test_support::PanelChild;
using test_support::PanelWidget;

namespace {

// The item of each tree that opens its module dialog, and the dialog.
struct DialogItem {
    int item;
    int AppState::*panel;
};
const std::map<SettingsTree, DialogItem> kDialogs = {
    {SettingsTree::kAlvo, {ui::TREE_ITEM_ALVO_PANEL, &AppState::alvo_panel}},
    {SettingsTree::kBemo, {ui::TREE_ITEM_BEMO_PANEL, &AppState::bemo_panel}},
    {SettingsTree::kCirra, {ui::TREE_ITEM_CIRRA_PANEL, &AppState::cirra_panel}},
    {SettingsTree::kDunel, {ui::TREE_ITEM_DUNEL_PANEL, &AppState::rate16_panel}},
    {SettingsTree::kEsko, {ui::TREE_ITEM_ESKO_PANEL, &AppState::esko_panel}},
    {SettingsTree::kHento, {ui::TREE_ITEM_HENTO_PANEL, &AppState::rate16_panel}},
    {SettingsTree::kIlva, {ui::TREE_ITEM_ILVA_PANEL, &AppState::ilva_panel}},
    {SettingsTree::kJorne, {ui::TREE_ITEM_JORNE_COUNT, &AppState::jorne_panel}},
};

bool Inside(uirt::Rect r, uirt::Rect area) {
    return r.width > 0 && r.height > 0 && r.left >= area.left && r.top >= area.top &&
           r.left + r.width <= area.left + area.width && r.top + r.height <= area.top + area.height;
}

bool Overlap(uirt::Rect a, uirt::Rect b) {
    return a.left < b.left + b.width && b.left < a.left + a.width && a.top < b.top + b.height &&
           b.top < a.top + a.height;
}

// The screen rectangle of the channel table's cell of (module, channel).
uirt::Rect CellOnScreen(int main_panel, int module, int channel) {
    auto* t = PanelChild<QTableWidget>(main_panel, "channelTable");
    if (t == nullptr) return {};
    const QRect r = t->visualRect(t->model()->index(7 - module, channel));
    const QPoint at = t->viewport()->mapToGlobal(r.topLeft());
    return {at.x(), at.y(), r.width(), r.height()};
}

std::string Show(uirt::Rect r) {
    char text[64];
    std::snprintf(text, sizeof text, "(%d, %d, %d x %d)", r.left, r.top, r.width, r.height);
    return text;
}

class ScreenPlacement : public InProcessApp, public ::testing::WithParamInterface<int> {
  protected:
    // Runs the program for `unit` on the crate described by `crate_file`
    // (empty: the built-in default) and walks every module's flows.
    void WalkCrate(const std::string& crate_file, int unit) {
        SCOPED_TRACE(crate_file.empty() ? std::string("default crate") : crate_file);
        uirt::Reset();
        ui::ClearCallbacks();
        NewSession();
        const fs::path description = cwd_.path / ("ferrun-u" + std::to_string(unit) + ".json");
        fs::remove(description);
        if (!crate_file.empty()) fs::copy_file(crate_file, description);
        std::vector<std::string> args;
        if (unit != 0) args.push_back("-u" + std::to_string(unit));
        const int rc = RunMain(args, [&] {
            EXPECT_NE(TheDriver().driver_handle, 0);
            Walk(unit);
            g_app.forget_settings = 1;
            Close();
        });
        EXPECT_EQ(rc, 0);
    }

    void Walk(int unit) {
        const int main = g_app.main_panel;
        const uirt::Rect screen = uirt::ScreenArea(main);
        ASSERT_EQ(screen.width, 1280);
        ASSERT_EQ(screen.height, 800);
        ExpectMainWindowPlaced(unit);
        const uirt::Rect client = uirt::PanelGeometry(main);
        const uirt::Rect main_area{0, 0, client.width, client.height};

        for (int m = 0; m < kModules; ++m) {
            std::vector<int> on;
            for (int c = 0; c < 16; ++c)
                if (Channel(m, c).flags & kFlagOn) on.push_back(c);
            if (on.empty()) continue;
            const int kind = TheDriver().configuration.module_kind[m];
            if (kind == TVK_KIND_GARRO || kind == TVK_KIND_FOLT) continue;
            for (int c : {on.front(), on.back()}) {
                SCOPED_TRACE("module " + std::to_string(m) + " channel " + std::to_string(c));
                ASSERT_TRUE(ClickCell(main, m, c));
                const SettingsTree tree = TheTable().current_tree;
                const int id = TreeControl(tree);
                ASSERT_NE(id, 0) << "no tree opened";
                const std::string name = uirt::ControlObjectName(main, id);
                trees_seen_.insert(name);
                ASSERT_TRUE(uirt::IsVisible(main, id));
                EXPECT_TRUE(Inside(uirt::CtrlGeometry(main, id), main_area))
                    << name << " " << Show(uirt::CtrlGeometry(main, id)) << " in "
                    << Show(main_area);
                // Every item can be brought into view and clicked.
                auto* widget = PanelChild<QTreeWidget>(main, name.c_str());
                ASSERT_NE(widget, nullptr);
                const int last = uirt::TreeItemCount(main, id) - 1;
                QTreeWidgetItem* item = test_support::TreeItem(widget, last);
                widget->scrollToItem(item);
                EXPECT_TRUE(widget->viewport()->rect().contains(widget->visualItemRect(item)))
                    << name << ": item " << last << " out of reach";

                // The colour picker.
                ASSERT_TRUE(ClickTreeItem(main, name.c_str(), ui::TREE_ITEM_COLOUR));
                EXPECT_TRUE(uirt::IsVisible(main, ui::MAIN_COLOR));
                EXPECT_TRUE(Inside(uirt::CtrlGeometry(main, ui::MAIN_COLOR), main_area))
                    << "colour picker " << Show(uirt::CtrlGeometry(main, ui::MAIN_COLOR));
                uirt::SetVisible(main, ui::MAIN_COLOR, false);

                // The module dialog, closed with Escape.
                if (auto d = kDialogs.find(tree); d != kDialogs.end()) {
                    const int panel = g_app.*(d->second.panel);
                    ASSERT_TRUE(ClickTreeItem(main, name.c_str(), d->second.item));
                    ASSERT_TRUE(uirt::IsPanelVisible(panel)) << uirt::PanelName(panel);
                    dialogs_seen_.insert(uirt::PanelName(panel));
                    const uirt::Rect frame = uirt::PanelFrameGeometry(panel);
                    EXPECT_TRUE(Inside(frame, screen))
                        << uirt::PanelName(panel) << " " << Show(frame);
                    // It leaves the clicked cell in view where the screen
                    // has room for it above or below the cell.
                    const uirt::Rect cell = CellOnScreen(main, m, c);
                    const bool room = cell.top - screen.top >= frame.height ||
                                      screen.top + screen.height - (cell.top + cell.height) >=
                                          frame.height;
                    if (room) {
                        EXPECT_FALSE(Overlap(frame, cell))
                            << uirt::PanelName(panel) << " " << Show(frame) << " covers cell "
                            << Show(cell);
                    }
                    QTest::keyClick(PanelWidget(panel), Qt::Key_Escape);
                    EXPECT_FALSE(uirt::IsPanelVisible(panel));
                }

                // Escape hides the tree.
                QTest::keyClick(widget, Qt::Key_Escape);
                EXPECT_FALSE(uirt::IsVisible(main, id)) << name;
            }
        }
        ExpectMainWindowPlaced(unit);
    }

    // A copy alone: the main window's frame lies wholly on the screen, 40
    // pixels per unit from the screen's top left corner as far as the
    // screen has room for that.
    static void ExpectMainWindowPlaced(int unit) {
        const uirt::Rect screen = uirt::ScreenArea(g_app.main_panel);
        const uirt::Rect f = uirt::PanelFrameGeometry(g_app.main_panel);
        EXPECT_TRUE(Inside(f, screen)) << "main window " << Show(f);
        const int d = kUnitPanelOffset * unit;
        EXPECT_EQ(f.left, std::min(screen.left + d, screen.left + screen.width - f.width))
            << "main window " << Show(f);
        EXPECT_EQ(f.top, std::min(screen.top + d, screen.top + screen.height - f.height))
            << "main window " << Show(f);
    }

    std::set<std::string> trees_seen_;
    std::set<std::string> dialogs_seen_;
};

TEST_P(ScreenPlacement, EveryTreeAndModuleDialogLiesOnTheScreen) {
    const int unit = GetParam();
    WalkCrate("", unit);
    WalkCrate(OSTREL_CRATES_DIR "/analog-lab.json", unit);
    WalkCrate(OSTREL_CRATES_DIR "/temperature-rig.json", unit);
    EXPECT_EQ(trees_seen_, (std::set<std::string>{"alvoTree", "bemoTree", "cirraTree", "dunelTree",
                                                  "eskoTree", "hentoTree", "ilvaTree", "jorneTree",
                                                  "lumboTree", "lumboTcTree"}));
    EXPECT_EQ(dialogs_seen_,
              (std::set<std::string>{"alvo_panel", "bemo_panel", "cirra_panel", "rate16_panel",
                                     "esko_panel", "ilva_panel", "jorne_panel"}));
}

INSTANTIATE_TEST_SUITE_P(UnitOffsets, ScreenPlacement, ::testing::Values(0, 3),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return "Unit" + std::to_string(info.param);
                         });

class UnitCascade : public InProcessApp {};

TEST_F(UnitCascade, EveryUnitsWindowsStartFortyPixelsPerUnitFurtherOnSideBySide) {
    // The main window is nearly as large as the screen: the copies of -m
    // must not all be pushed back to the same place.
    for (int unit = 0; unit <= 3; ++unit) {
        SCOPED_TRACE("unit " + std::to_string(unit));
        uirt::Reset();
        ui::ClearCallbacks();
        NewSession();
        const std::vector<std::string> args =
            unit == 0 ? std::vector<std::string>{}
                      : std::vector<std::string>{"-u" + std::to_string(unit), "--side-by-side"};
        const int rc = RunMain(args, [&] {
            const int d = kUnitPanelOffset * unit;
            const uirt::Rect screen = uirt::ScreenArea(g_app.main_panel);
            const uirt::Rect f = uirt::PanelFrameGeometry(g_app.main_panel);
            EXPECT_EQ((uirt::Point{f.left, f.top}), (uirt::Point{screen.left + d, screen.top + d}))
                << Show(f);
            if (unit == 0) {
                EXPECT_TRUE(Inside(f, screen)) << Show(f);
            }
            // Nothing shrinks: the main window keeps its designed size.
            EXPECT_EQ(uirt::PanelGeometry(g_app.main_panel).width, 1260);
            EXPECT_EQ(uirt::PanelGeometry(g_app.main_panel).height, 760);
            // A module dialog opened in the corner stays clear of it too,
            // inside the screen.
            uirt::MovePanel(g_app.alvo_panel, {screen.left, screen.top});
            uirt::ShowPanel(g_app.alvo_panel);
            const uirt::Rect a = uirt::PanelFrameGeometry(g_app.alvo_panel);
            EXPECT_EQ((uirt::Point{a.left, a.top}), (uirt::Point{screen.left + d, screen.top + d}));
            EXPECT_TRUE(Inside(a, screen)) << Show(a);
            g_app.forget_settings = 1;
            Close();
        });
        EXPECT_EQ(rc, 0);
    }
}

class PanelOwner : public InProcessApp {};

TEST_F(PanelOwner, PanelsOpenedFromTheMainWindowAreWindowsAboveItAndGoCleanly) {
    std::vector<QPointer<QWidget>> panels;
    const int rc = RunMain({}, [&] {
        QWidget* main = PanelWidget(g_app.main_panel);
        ASSERT_NE(main, nullptr);
        for (const PanelSlot* s = kPanelList; s->resource_id != 0; ++s) {
            const int panel = g_app.*(s->handle);
            QWidget* w = PanelWidget(panel);
            ASSERT_NE(w, nullptr) << uirt::PanelName(panel);
            panels.emplace_back(w);
            if (panel == g_app.main_panel) continue;
            SCOPED_TRACE(uirt::PanelName(panel));
            EXPECT_TRUE(w->isWindow());
            EXPECT_EQ(w->parentWidget(), main);
        }
        // Shown, an owned panel is a window of its own kept above the main
        // window, and moves without it.
        for (int panel : {g_app.scope_panel, g_app.output_panel, g_app.alvo_panel,
                          g_app.values_panel}) {
            SCOPED_TRACE(uirt::PanelName(panel));
            QWidget* w = PanelWidget(panel);
            const uirt::Rect main_at = uirt::PanelGeometry(g_app.main_panel);
            uirt::MovePanel(panel, {main_at.left + 200, main_at.top + 150});
            ASSERT_EQ(uirt::ShowPanel(panel), uirt::Status::kOk);
            uirt::ProcessEvents();
            ASSERT_NE(w->windowHandle(), nullptr);
            EXPECT_NE(w->windowHandle(), main->windowHandle());
            EXPECT_EQ(w->windowHandle()->transientParent(), main->windowHandle());
            EXPECT_TRUE(uirt::IsPanelVisible(panel));
            const uirt::Rect before = uirt::PanelGeometry(panel);
            const uirt::Point to{before.left == 30 ? 20 : 30, before.top == 30 ? 20 : 30};
            uirt::MovePanel(panel, to);
            EXPECT_EQ((uirt::Point{uirt::PanelGeometry(panel).left, uirt::PanelGeometry(panel).top}),
                      to);
            EXPECT_EQ(uirt::PanelGeometry(g_app.main_panel), main_at);
            // The main window raised again does not hide it.
            uirt::ShowPanel(g_app.main_panel);
            EXPECT_TRUE(uirt::IsPanelVisible(panel));
        }
        g_app.forget_settings = 1;
        Close();  // with the owned panels still shown
    });
    EXPECT_EQ(rc, 0);
    // Shutdown discarded every panel, owned ones before their owner, and
    // each widget is deleted once.
    EXPECT_TRUE(uirt::Panels().empty());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (const QPointer<QWidget>& w : panels) EXPECT_TRUE(w.isNull());
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_TRUE(w->objectName().isEmpty() || !w->objectName().endsWith("_panel"))
            << w->objectName().toStdString();
}

class LiveValueBox : public InProcessApp {};

TEST_F(LiveValueBox, ShowsTheHeaderAndEveryModuleRowAtOnce) {
    const int rc = RunMain({}, [&] {
        const int main = g_app.main_panel;
        // The text the display refresh writes: a channel header, then one
        // row per module from 7 down to 0, sixteen 6-character fields each.
        std::string text(kLiveLabelChars - 1, ' ');
        for (int c = 0; c < 16; ++c) text += "    " + std::to_string(c % 10) + " ";
        for (int m = 7; m >= 0; --m) {
            text += '\n';
            text += std::to_string(m) + std::string(kLiveLabelChars - 1, ' ');
            for (int c = 0; c < 16; ++c) text += " -0.00";
        }
        ASSERT_EQ(uirt::SetValue(main, ui::MAIN_LOG, text), uirt::Status::kOk);
        auto* box = PanelChild<QPlainTextEdit>(main, "logBox");
        ASSERT_NE(box, nullptr);
        ASSERT_EQ(box->document()->blockCount(), 9);
        const QRect view = box->viewport()->rect();
        for (QTextBlock b = box->document()->begin(); b.isValid(); b = b.next()) {
            QTextCursor cursor(b);
            cursor.movePosition(QTextCursor::EndOfBlock);
            const QRect r = box->cursorRect(cursor);
            EXPECT_TRUE(r.top() >= view.top() && r.bottom() <= view.bottom())
                << "line " << b.blockNumber() << " at y " << r.top() << ".." << r.bottom()
                << ", box " << view.height();
        }
        EXPECT_EQ(box->verticalScrollBar()->maximum(), 0);  // nothing to scroll to
        // Each channel's cell stands under its column of the channel table,
        // past the row labels, and the last one is wholly in view.
        auto* table = PanelChild<QTableWidget>(main, "channelTable");
        ASSERT_NE(table, nullptr);
        QWidget* window = PanelWidget(main);
        const QTextBlock line = box->document()->findBlockByNumber(1);
        for (int c = 0; c < 16; ++c) {
            QTextCursor cursor(line);
            cursor.setPosition(line.position() + kLiveLabelChars + 6 * c);
            const int cell_x = box->viewport()->mapTo(window, box->cursorRect(cursor).topLeft()).x();
            const int column_x =
                table->viewport()->mapTo(window, QPoint(table->columnViewportPosition(c), 0)).x();
            EXPECT_NEAR(cell_x, column_x, 3) << "channel " << c;
        }
        QTextCursor end(line);
        end.movePosition(QTextCursor::EndOfBlock);
        EXPECT_LE(box->cursorRect(end).left(), view.right()) << "line cut off";
        g_app.forget_settings = 1;
        Close();
    });
    EXPECT_EQ(rc, 0);
}

// The main window made larger, in either channel view and in an order that
// switches the view while the window is large: the channel table takes a
// share of the room, the log box and the strip chart keep below it without
// overlap and the right-hand column keeps to the right edge, all inside
// the window; the 16 channel columns widen in whole characters of the log
// box's font (32 stay as designed, more of them in view), and the live
// text the display refresh writes for that width stands under its
// columns. Back at the designed size everything is as designed.
TEST_F(LiveValueBox, StaysUnderTheColumnsOfATableThatTakesTheRoom) {
    const int rc = RunMain({}, [&] {
        const int main = g_app.main_panel;
        auto* table = PanelChild<QTableWidget>(main, "channelTable");
        auto* box = PanelChild<QPlainTextEdit>(main, "logBox");
        QWidget* window = PanelWidget(main);
        ASSERT_NE(table, nullptr);
        ASSERT_NE(box, nullptr);
        const uirt::Rect designed = uirt::PanelGeometry(main);
        ASSERT_EQ(TheTable().visible_channel_count, 16);
        const uirt::Rect table_designed = uirt::CtrlGeometry(main, ui::MAIN_TABLE);
        const int six = uirt::TextWidth(main, ui::MAIN_LOG, "000000");
        const std::vector<int> right_column = {
            uirt::FindControl(main, "runGroup"),    uirt::FindControl(main, "cellsGroup"),
            uirt::FindControl(main, "windowsGroup"), uirt::FindControl(main, "countsGroup"),
            uirt::FindControl(main, "stripGroup"),  uirt::FindControl(main, "settingsGroup")};
        struct Case {
            int width, height;  // the window's client area
            bool wide;          // a 32-channel module: 32 columns that scroll
        };
        const Case cases[] = {
            {1600, 950, false},
            {1900, 1000, true},  // to 32 columns while large
            {1900, 1000, false},
            {designed.width, designed.height, false},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) +
                         (c.wide ? ", 32 columns" : ", 16 columns"));
            ASSERT_EQ(uirt::ResizePanel(main, c.width, c.height), uirt::Status::kOk);
            TheTable().wide_module_count = c.wide ? 1 : 0;
            UpdateChannelColumns();
            uirt::ProcessEvents();
            ASSERT_EQ(uirt::PanelGeometry(main).width, c.width);
            const int dw = c.width - designed.width, dh = c.height - designed.height;

            // Where the controls lie.
            const uirt::Rect client{0, 0, c.width, c.height};
            const uirt::Rect t = uirt::CtrlGeometry(main, ui::MAIN_TABLE);
            const uirt::Rect log = uirt::CtrlGeometry(main, ui::MAIN_LOG);
            const uirt::Rect strip = uirt::CtrlGeometry(main, ui::MAIN_STRIP);
            const uirt::Rect status = uirt::CtrlGeometry(main, ui::MAIN_STATUS);
            EXPECT_EQ(t.width, table_designed.width + dw) << Show(t);
            // Designed for 16 columns; 32 have the scroll bar under them.
            EXPECT_EQ(t.height, table_designed.height + (c.wide ? 12 : 0) +
                                    static_cast<int>(0.2 * dh + 0.5))
                << Show(t);
            const std::vector<uirt::Rect> stacked = {t, log, strip, status};
            for (std::size_t i = 0; i < stacked.size(); ++i) {
                EXPECT_TRUE(Inside(stacked[i], client)) << i << " " << Show(stacked[i]);
                for (std::size_t j = i + 1; j < stacked.size(); ++j)
                    EXPECT_FALSE(Overlap(stacked[i], stacked[j]))
                        << Show(stacked[i]) << " " << Show(stacked[j]);
                for (int id : right_column) {
                    const uirt::Rect g = uirt::CtrlGeometry(main, id);
                    EXPECT_TRUE(Inside(g, client)) << Show(g);
                    EXPECT_FALSE(Overlap(stacked[i], g)) << Show(stacked[i]) << " " << Show(g);
                }
            }
            EXPECT_EQ(uirt::CtrlGeometry(main, right_column[0]).left + 288 + 8, c.width);

            // The columns, in whole characters of the log box's font.
            const int chars = LiveCellChars(main);
            const int column = uirt::ColumnWidth(main, ui::MAIN_TABLE, 2);
            EXPECT_EQ(column, uirt::TextWidth(main, ui::MAIN_LOG, std::string(chars, '0')));
            const int room = table->viewport()->width();
            int in_view = 0;
            for (int k = 0; k < 32; ++k)
                if (!table->isColumnHidden(k) &&
                    table->columnViewportPosition(k) + table->columnWidth(k) <= room)
                    ++in_view;
            if (c.wide) {
                EXPECT_EQ(column, six);
                EXPECT_EQ(in_view, std::min(32, room / six));
                EXPECT_GT(in_view, dw > 200 ? 16 : 15);
            } else {
                // The 16 fill the width to less than a character each.
                EXPECT_EQ(in_view, 16);
                EXPECT_TRUE(table->isColumnHidden(16));
                EXPECT_LE(16 * column, room);
                EXPECT_GT(16 * uirt::TextWidth(main, ui::MAIN_LOG, std::string(chars + 1, '0')),
                          room);
                EXPECT_EQ(chars > 6, dw >= 300) << chars;
            }

            // The live text the display refresh writes for that width.
            DisplayInput in;
            in.visible_channel_count = TheTable().visible_channel_count;
            in.cell_chars = chars;
            DisplayFrame frame;
            DisplayRefresh(TheStream(), TheConfig(), TheConversion(), TheDisplay(), in, frame);
            if (c.wide) table->horizontalScrollBar()->setValue(2 * column);  // scrolled on
            ShowDisplayFrame(main, g_app.values_panel, nullptr, frame, false);
            uirt::ProcessEvents();
            const QTextBlock line = box->document()->findBlockByNumber(1);
            ASSERT_EQ(line.length() - 1, kLiveLabelChars + chars * in.visible_channel_count);
            const QRect view = box->viewport()->rect();
            int checked = 0;
            for (int k = 0; k < in.visible_channel_count; ++k) {
                const int left = table->columnViewportPosition(k);
                if (left < 0 || left + table->columnWidth(k) > room) continue;  // not in view
                for (int edge : {0, 1}) {
                    QTextCursor cursor(line);
                    cursor.setPosition(line.position() + kLiveLabelChars + chars * (k + edge));
                    const QRect r = box->cursorRect(cursor);
                    EXPECT_TRUE(view.contains(r.topLeft())) << "channel " << k;
                    const int cell_x = box->viewport()->mapTo(window, r.topLeft()).x();
                    const int column_x = table->viewport()
                                             ->mapTo(window, QPoint(left + edge * column, 0))
                                             .x();
                    EXPECT_NEAR(cell_x, column_x, 3) << "channel " << k << " edge " << edge;
                }
                ++checked;
            }
            EXPECT_EQ(checked, in_view);
        }
        // As designed again.
        EXPECT_EQ(uirt::CtrlGeometry(main, ui::MAIN_TABLE).width, table_designed.width);
        EXPECT_EQ(uirt::CtrlGeometry(main, ui::MAIN_TABLE).height, table_designed.height);
        EXPECT_EQ(LiveCellChars(main), kLiveCellChars);
        g_app.forget_settings = 1;
        Close();
    });
    EXPECT_EQ(rc, 0);
}

}  // namespace
