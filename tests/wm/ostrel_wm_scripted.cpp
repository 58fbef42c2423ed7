// ostrel_wm_scripted: the ostrel program (OstrelMain, unchanged) for the
// tests under a real window manager. Once start-up is done, the event loop
// runs and the main window is mapped, it writes "wm-u<N>.txt" into the
// working folder (written whole by a rename): its pid and the X window ids
// of its main window and of the windows it opened, and where on the screen
// the main window's Go button, Time display and Scope button are. With
// OSTREL_WM_SCRIPT=scope in its environment it first does what a user does to
// look at a signal: ticks "Oscilloscope" in the settings tree of Alvo
// channel 0, presses Go and, once the run goes, Scope and Data Display.
// It then runs until it is closed (SIGTERM closes the main window). Started
// with -mK it launches its copies by its own path, so each copy reports.
#include <unistd.h>

#include <QCoreApplication>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "acq/run_control.h"
#include "app/app_state.h"
#include "app/shell.h"
#include "platform/uirt/uirt.h"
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

void Report() {
    const std::string name = "wm-u" + std::to_string(g_app.unit_number) + ".txt";
    const std::string part = name + ".part";
    {
        std::ofstream out(part);
        out << "pid " << ::getpid() << '\n';
        out << "main " << WindowId(g_app.main_panel) << '\n';
        out << "scope " << WindowId(g_app.scope_panel) << '\n';
        out << "values " << WindowId(g_app.values_panel) << '\n';
        out << "go " << OnScreen(ui::MAIN_GO) << '\n';
        out << "time " << OnScreen(ui::MAIN_ELAPSED) << '\n';
        out << "scope_button " << OnScreen(ui::MAIN_SCOPE) << '\n';
    }
    std::rename(part.c_str(), name.c_str());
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
    enum { kStart, kRunning, kOpen, kShown, kDone } step = kStart;
    int ticks = 0;
    QTimer poll;
    poll.setInterval(50);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (step == kDone || QThread::currentThread()->loopLevel() == 0) return;
        const int main = g_app.main_panel;
        ++ticks;
        switch (step) {
            case kStart:
                if (!Exposed(main)) return;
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
                return;
        }
    });
    poll.start();
    return OstrelMain(argc, argv);
}
