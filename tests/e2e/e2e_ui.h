// What the end-to-end tests do on the running application's panels as a
// user would: find a panel's window, click a table cell, tick or click a
// settings tree item. UI thread only; the application must be running (OstrelMain).
#pragma once

#include <QApplication>
#include <QTableWidget>
#include <QTest>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <gtest/gtest.h>

#include "platform/uirt/uirt.h"
#include "table/table_view.h"
#include "ui/panels.h"

namespace ostrel::e2e {

// The top-level window of a loaded panel, or null.
inline QWidget* Top(int panel) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName().toStdString() == uirt::PanelName(panel)) return w;
    return nullptr;
}

// Clicks the middle of the table cell of (module, channel) with the mouse.
inline bool ClickCell(int panel, int module, int channel) {
    auto* t = Top(panel)->findChild<QTableWidget*>("channelTable");
    if (t == nullptr) return false;
    const uirt::Cell want{ChannelColumn(channel), ModuleRow(module)};
    for (int r = 0; r < t->rowCount(); ++r)
        for (int c = 0; c < t->columnCount(); ++c) {
            const QPoint centre = t->visualRect(t->model()->index(r, c)).center();
            const QPoint p = t->viewport()->mapTo(Top(panel), centre);
            if (uirt::CellFromPoint(panel, ui::MAIN_TABLE, {p.x(), p.y()}) == want) {
                QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, centre);
                return true;
            }
        }
    return false;
}

// Ticks item `item` of the tree `name` with the space key.
inline void TickTreeItem(int panel, const char* name, int item) {
    auto* tree = Top(panel)->findChild<QTreeWidget*>(name);
    ASSERT_NE(tree, nullptr);
    QTreeWidgetItemIterator it(tree);
    it += item;
    tree->setFocus();
    tree->setCurrentItem(*it);
    QTest::keyClick(tree, Qt::Key_Space);
}

// Clicks item `item` of the tree `name` with the mouse (an item that acts).
inline void ClickTreeItem(int panel, const char* name, int item) {
    auto* tree = Top(panel)->findChild<QTreeWidget*>(name);
    ASSERT_NE(tree, nullptr);
    QTreeWidgetItemIterator it(tree);
    it += item;
    ASSERT_NE(*it, nullptr);
    tree->scrollToItem(*it);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(*it).center());
}

}  // namespace ostrel::e2e
