// ostrel_wm_scripted: the ostrel program (OstrelMain, unchanged) for the
// tests under a real window manager. Once start-up is done, the event loop
// runs and the main window is mapped, it writes "wm-u<N>.txt" into the
// working folder (written whole by a rename): its pid and the X window ids
// of its main window and of the windows it opened, and where on the screen
// the main window's Go button, Time display and Scope button are; and how
// the main window is laid out: its client area, the channel table, log
// box, strip chart, status line and right-hand column, and how the live
// text stands under the table's columns. It writes the file again whenever
// that changes (the window resized, a new refresh). With
// OSTREL_WM_SCRIPT=scope in its environment it first does what a user does to
// look at a signal: ticks "Oscilloscope" in the settings tree of Alvo
// channel 0, presses Go and, once the run goes, Scope and Data Display;
// with OSTREL_WM_SCRIPT=run it presses Go and reports once the live text is
// there. It then runs until it is closed (SIGTERM closes the main window).
// Started with -mK it launches its copies by its own path, so each copy
// reports.
#include <unistd.h>

#include <QCoreApplication>
#include <QPlainTextEdit>
#include <QTableWidget>
#include <QTextBlock>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "acq/live_display.h"
#include "acq/panels/acq_panels.h"
#include "acq/run_control.h"
#include "app/app_state.h"
#include "app/shell.h"
#include "platform/uirt/uirt.h"
#include "table/table_state.h"
#include "tests/support/panel_clicks.h"
#include "ui/panel_ids.h"

using namespace ostrel;

namespace {

unsigned long long WindowId(int panel) {
    QWidget* w = test_support::PanelWidget(panel);
    return w != nullptr && w->isVisible() ? static_cast<unsigned long long>(w->winId()) : 0;
}

// The screen rectangle of a control of the main window.
std::string OnScreen(int control) {
    const uirt::Rect p = uirt::PanelGeometry(g_app.main_panel);
    const uirt::Rect c = uirt::CtrlGeometry(g_app.main_panel, control);
    return std::to_string(p.left + c.left) + " " + std::to_string(p.top + c.top) + " " +
           std::to_string(c.width) + " " + std::to_string(c.height);
}

std::string Text(const uirt::Rect& r) {
    return std::to_string(r.left) + " " + std::to_string(r.top) + " " + std::to_string(r.width) +
           " " + std::to_string(r.height);
}

// The right-hand column of the main window on the screen: the box around
// its groups.
std::string RightColumn() {
    const int main = g_app.main_panel;
    const uirt::Rect p = uirt::PanelGeometry(main);
    int left = 1 << 30, top = 1 << 30, right = 0, bottom = 0;
    for (const char* name : {"runGroup", "cellsGroup", "windowsGroup", "countsGroup",
                             "stripGroup", "settingsGroup"}) {
        const uirt::Rect g = uirt::CtrlGeometry(main, uirt::FindControl(main, name));
        left = std::min(left, g.left);
        top = std::min(top, g.top);
        right = std::max(right, g.left + g.width);
        bottom = std::max(bottom, g.top + g.height);
    }
    return Text({p.left + left, p.top + top, right - left, bottom - top});
}

// How the live text stands under the channel table's columns: the cell
// width of its lines in characters (from the header line), the table's
// column width in characters of the log box's font, how many channel
// columns are wholly in view, and the most pixels by which an edge of a
// channel's cell on module 7's line misses its column's edge.
std::string LiveTextLines() {
    auto* table = test_support::PanelChild<QTableWidget>(g_app.main_panel, "channelTable");
    auto* box = test_support::PanelChild<QPlainTextEdit>(g_app.main_panel, "logBox");
    QWidget* window = test_support::PanelWidget(g_app.main_panel);
    if (table == nullptr || box == nullptr || window == nullptr) return {};
    const int visible = TheTable().visible_channel_count;
    const std::string header = box->document()->firstBlock().text().toStdString();
    const int text_chars = static_cast<int>(header.size()) - (kLiveLabelChars - 1);
    const int cell_chars = visible > 0 && text_chars % visible == 0 ? text_chars / visible : 0;
    const int room = table->viewport()->width();
    const QTextBlock line = box->document()->findBlockByNumber(1);
    int in_view = 0, misalign = 0;
    for (int k = 0; k < visible && cell_chars > 0 && line.isValid(); ++k) {
        const int left = table->columnViewportPosition(k);
        const int width = table->columnWidth(k);
        if (table->isColumnHidden(k) || left < 0 || left + width > room) continue;
        ++in_view;
        for (int edge : {0, 1}) {
            QTextCursor cursor(line);
            cursor.setPosition(line.position() +
                               std::min(line.length() - 1,
                                        kLiveLabelChars + cell_chars * (k + edge)));
            const int cell_x =
                box->viewport()->mapTo(window, box->cursorRect(cursor).topLeft()).x();
            const int column_x =
                table->viewport()->mapTo(window, QPoint(left + edge * width, 0)).x();
            misalign = std::max(misalign, std::abs(cell_x - column_x));
        }
    }
    return "lines " + std::to_string(box->document()->blockCount()) + "\ncell_chars " +
           std::to_string(cell_chars) + "\ncolumn_chars " +
           std::to_string(LiveCellChars(g_app.main_panel)) + "\nin_view " +
           std::to_string(in_view) + "\nmisalign " + std::to_string(misalign) + "\n";
}

std::string ReportText() {
    std::ostringstream out;
    out << "pid " << ::getpid() << '\n';
    out << "main " << WindowId(g_app.main_panel) << '\n';
    out << "scope " << WindowId(g_app.scope_panel) << '\n';
    out << "values " << WindowId(g_app.values_panel) << '\n';
    out << "go " << OnScreen(ui::MAIN_GO) << '\n';
    out << "time " << OnScreen(ui::MAIN_ELAPSED) << '\n';
    out << "scope_button " << OnScreen(ui::MAIN_SCOPE) << '\n';
    out << "client " << Text(uirt::PanelGeometry(g_app.main_panel)) << '\n';
    out << "table " << OnScreen(ui::MAIN_TABLE) << '\n';
    out << "log " << OnScreen(ui::MAIN_LOG) << '\n';
    out << "strip " << OnScreen(ui::MAIN_STRIP) << '\n';
    out << "status " << OnScreen(ui::MAIN_STATUS) << '\n';
    out << "right " << RightColumn() << '\n';
    out << LiveTextLines();
    return out.str();
}

// Writes the report when it says something new.
void Report() {
    static std::string written;
    const std::string text = ReportText();
    if (text == written) return;
    const std::string name = "wm-u" + std::to_string(g_app.unit_number) + ".txt";
    const std::string part = name + ".part";
    {
        std::ofstream out(part);
        out << text;
    }
    std::rename(part.c_str(), name.c_str());
    written = text;
}

bool Exposed(int panel) {
    QWidget* w = test_support::PanelWidget(panel);
    return w != nullptr && w->windowHandle() != nullptr && w->windowHandle()->isExposed();
}

}  // namespace

int main(int argc, char** argv) {
    if (uirt::Init(argc, argv) != uirt::Status::kOk) return OstrelMain(argc, argv);
    const char* script = std::getenv("OSTREL_WM_SCRIPT");
    const bool scope = script != nullptr && std::string(script) == "scope";
    const bool run = script != nullptr && std::string(script) == "run";
    enum { kStart, kRunning, kOpen, kShown, kDone } step = kStart;
    int ticks = 0;
    QTimer poll;
    poll.setInterval(50);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (QThread::currentThread()->loopLevel() == 0) return;
        const int main = g_app.main_panel;
        ++ticks;
        switch (step) {
            case kStart:
                if (!Exposed(main)) return;
                if (run) {
                    uirt::CallCtrlCallback(main, ui::MAIN_GO, uirt::kEventCommit);
                    step = kRunning;
                    return;
                }
                if (!scope) {
                    step = kShown;
                    return;
                }
                if (test_support::ClickCell(main, 0, 0) &&
                    test_support::ToggleTreeItem(main, "alvoTree", ui::TREE_ITEM_SCOPE))
                    uirt::SetVisible(main, ui::MAIN_TREE_ALVO, false);
                uirt::CallCtrlCallback(main, ui::MAIN_GO, uirt::kEventCommit);
                step = kRunning;
                return;
            case kRunning:
                if (TheRun().run_state.load() == kRunIdle) return;
                if (run) {
                    // The live text: a header and eight module lines.
                    if (uirt::LineCount(main, ui::MAIN_LOG) != 9) return;
                    step = kShown;
                    ticks = 0;
                    return;
                }
                uirt::CallCtrlCallback(main, ui::MAIN_SCOPE, uirt::kEventCommit);
                uirt::CallCtrlCallback(main, ui::MAIN_DATA_DISPLAY, uirt::kEventCommit);
                step = kOpen;
                return;
            case kOpen:
                if (!Exposed(g_app.scope_panel) || !Exposed(g_app.values_panel)) return;
                step = kShown;
                ticks = 0;
                return;
            case kShown:
                // A few ticks more: the window manager frames and places the
                // windows it was just given.
                if (ticks < 6) return;
                Report();
                step = kDone;
                return;
            case kDone:
                Report();  // again when something changed
                return;
        }
    });
    poll.start();
    return OstrelMain(argc, argv);
}
