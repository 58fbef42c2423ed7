// ostrel_scripted: the ostrel program (OstrelMain, unchanged) with a user's
// hand in it, for the end-to-end test of several units side by side. Once
// start-up is done and the event loop runs, it does what a user of unit N
// would do in its window: a mouse click on the Alvo (slot 0) cell of channel
// N and a tick of the strip-chart item in the tree that opens. Then it
// writes "scripted-u<N>.txt" into the working folder (its pid, its window
// title and the channel charted, one per line; written whole by a rename)
// and goes on running until it is closed (SIGTERM closes the main window).
// Started with -mK it launches its copies by its own path, so every unit is
// scripted the same way.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "app/app_state.h"
#include "app/shell.h"
#include "config/channel_table.h"
#include "platform/uirt/uirt.h"
#include "tests/support/panel_clicks.h"
#include "tools/step_script.h"
#include "ui/panel_ids.h"

using namespace ostrel;

namespace {

void Report(int unit, const std::string& title, int trace) {
    const std::string name = "scripted-u" + std::to_string(unit) + ".txt";
    const std::string part = name + ".part";
    {
        std::ofstream out(part);
        out << ::getpid() << '\n' << title << '\n' << trace << '\n';
    }
    std::rename(part.c_str(), name.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    // The run time first, so the timer below has its application; start-up
    // finds it there. Without a display OstrelMain fails as ostrel does.
    if (uirt::Init(argc, argv) != uirt::Status::kOk) return OstrelMain(argc, argv);
    int trace = 0;
    steps::StepScript script;
    script
        .Do("click the channel's cell and tick the strip chart",
            [&] {
                const int main = g_app.main_panel;
                if (test_support::ClickCell(main, 0, g_app.unit_number) &&
                    test_support::ToggleTreeItem(main, "alvoTree", ui::TREE_ITEM_STRIP)) {
                    trace = Channel(0, g_app.unit_number).trace;
                    uirt::SetVisible(main, ui::MAIN_TREE_ALVO, false);
                }
            })
        .Finally("report",
                 [&] { Report(g_app.unit_number, uirt::PanelTitle(g_app.main_panel), trace); });
    script.Start(50);
    return OstrelMain(argc, argv);
}
