// Mouse clicks and key presses on the real panels, as a user makes them:
// a click in the middle of a channel-table cell, on a settings-tree item,
// a tick of a tree item with the space key. For the screenshot tool and the
// tests (tests/support/panel_clicks.h); offscreen or on a display. Qt
// Widgets and Qt Test; UI thread only.
#pragma once

#include <QApplication>
#include <QTableWidget>
#include <QTest>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <string>

#include "platform/uirt/uirt.h"
#include "table/table_view.h"
#include "ui/panel_ids.h"

namespace ostrel::clicks {

// The top-level widget of a loaded panel, or null.
inline QWidget* PanelWidget(int panel) {
    const std::string name = uirt::PanelName(panel);
    for (QWidget* w : QApplication::topLevelWidgets())
        if (!name.empty() && w->objectName().toStdString() == name) return w;
    return nullptr;
}

template <class W>
W* PanelChild(int panel, const char* object_name) {
    QWidget* top = PanelWidget(panel);
    return top ? top->findChild<W*>(object_name) : nullptr;
}

// Sets a control's value and commits it, as a user who types a value and
// presses Enter (or picks an item) does: the control's callback gets the
// commit event.
inline void CommitValue(int panel, int control, double value) {
    uirt::SetValue(panel, control, value);
    uirt::CallCtrlCallback(panel, control, uirt::kEventCommit);
}

// Clicks the middle of the channel table's cell of (module, channel) on the
// main panel. False when the cell is not on the table.
inline bool ClickCell(int main_panel, int module, int channel) {
    auto* t = PanelChild<QTableWidget>(main_panel, "channelTable");
    QWidget* top = PanelWidget(main_panel);
    if (t == nullptr || top == nullptr) return false;
    const uirt::Cell want{ChannelColumn(channel), ModuleRow(module)};
    for (int r = 0; r < t->rowCount(); ++r) {
        for (int c = 0; c < t->columnCount(); ++c) {
            const QRect cell = t->visualRect(t->model()->index(r, c));
            if (!t->viewport()->rect().contains(cell.center())) continue;
            const QPoint p = t->viewport()->mapTo(top, cell.center());
            if (uirt::CellFromPoint(main_panel, ui::MAIN_TABLE, {p.x(), p.y()}) == want) {
                QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, cell.center());
                return true;
            }
        }
    }
    return false;
}

// The tree item at a depth-first index, or null.
inline QTreeWidgetItem* TreeItem(QTreeWidget* tree, int index) {
    int i = 0;
    for (QTreeWidgetItemIterator it(tree); *it; ++it, ++i)
        if (i == index) return *it;
    return nullptr;
}

// Clicks the middle of a settings-tree item (scrolled into view first, as a
// user would scroll to it). False when the tree or the item is missing or
// the tree is hidden.
inline bool ClickTreeItem(int panel, const char* tree_name, int index) {
    auto* tree = PanelChild<QTreeWidget>(panel, tree_name);
    if (tree == nullptr || tree->isHidden()) return false;
    QTreeWidgetItem* item = TreeItem(tree, index);
    if (item == nullptr) return false;
    tree->scrollToItem(item);
    const QRect r = tree->visualItemRect(item);
    if (!tree->viewport()->rect().contains(r.center())) return false;
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, r.center());
    return true;
}

// Ticks or unticks a tree item's check box with the space key.
inline bool ToggleTreeItem(int panel, const char* tree_name, int index) {
    auto* tree = PanelChild<QTreeWidget>(panel, tree_name);
    if (tree == nullptr || tree->isHidden()) return false;
    QTreeWidgetItem* item = TreeItem(tree, index);
    if (item == nullptr) return false;
    tree->setFocus();
    tree->setCurrentItem(item);
    QTest::keyClick(tree, Qt::Key_Space);
    return true;
}

}  // namespace ostrel::clicks
