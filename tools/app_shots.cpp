// app_shots DIR: starts Ostrel offscreen on a 1280 x 800 screen on the
// simulated crate (its own data server in a private runtime folder, a
// scratch working folder, so no settings file of yours is read or written)
// and writes pictures of what a user sees:
//   main_upper.png, main_lower.png   the main window after start-up, cells
//                                    at their upper and lower range ends
//   main_running.png                 the main window after four seconds of
//                                    a run charting module 2 channel 0 in
//                                    its colour as set up (white: drawn in
//                                    black) on a +-10 scale
//   screen_run_recording.png         the whole screen during a run with a
//                                    recording being written
//   screen_tc_tree.png               the thermocouple settings tree opened
//                                    from the bottom row (a crate with its
//                                    thermocouple module in slot 0), unit 3
//   screen_alvo_dialog.png           the Alvo "Rate and channels" dialog
//                                    opened from slot 0's tree, unit 3
// Each scene is one run of the program (start-up to quit) in its own
// scratch folder, removed afterwards.
#include <stdlib.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QThread>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "acq/run_control.h"
#include "app/app_state.h"
#include "app/session.h"
#include "app/shell.h"
#include "config/channel_table.h"
#include "driver/report.h"
#include "platform/uirt/uirt.h"
#include "table/cell_refresh.h"
#include "table/channel_tree.h"
#include "modules/kinds.h"
#include "table/table_interaction.h"
#include "table/table_view.h"
#include "tools/panel_clicks.h"
#include "ui/panel_ids.h"
#include "ui/panels.h"

namespace fs = std::filesystem;
using namespace ostrel;

namespace {

fs::path g_out;
bool g_ok = true;

void Save(int panel, const char* name) {
    uirt::ProcessEvents();
    const fs::path file = g_out / name;
    if (uirt::SavePanelPng(panel, file.string()) != uirt::Status::kOk) {
        std::fprintf(stderr, "cannot write %s\n", file.c_str());
        g_ok = false;
        return;
    }
    std::printf("%s\n", file.c_str());
}

void SaveScreen(const char* name) {
    uirt::ProcessEvents();
    const fs::path file = g_out / name;
    if (uirt::SaveScreenPng(file.string()) != uirt::Status::kOk) {
        std::fprintf(stderr, "cannot write %s\n", file.c_str());
        g_ok = false;
        return;
    }
    std::printf("%s\n", file.c_str());
}

// Lets the event loop run (timers tick, the display refreshes) for a while.
void RunFor(double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        uirt::ProcessEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void Fail(const char* what) {
    std::fprintf(stderr, "app_shots: %s\n", what);
    g_ok = false;
}

// One run of the program with `args` in a fresh scratch folder holding
// `crate_file` as the unit's crate description (none: the default crate);
// `scene` runs once start-up is done and the event loop runs, and quits.
void Scene(std::vector<std::string> args, const std::string& crate_file,
           const std::function<void()>& scene) {
    std::string scratch = (fs::temp_directory_path() / "ostrel-shots-XXXXXX").string();
    if (::mkdtemp(scratch.data()) == nullptr) {
        std::perror("mkdtemp");
        g_ok = false;
        return;
    }
    setenv("OSTREL_RUNTIME_DIR", scratch.c_str(), 1);
    const fs::path old_cwd = fs::current_path();
    fs::current_path(scratch);
    int unit = 0;
    for (const std::string& a : args)
        if (a.rfind("-u", 0) == 0) unit = std::atoi(a.c_str() + 2);
    if (!crate_file.empty())
        fs::copy_file(crate_file,
                      fs::path(scratch) / ("ferrun-u" + std::to_string(unit) + ".json"));

    uirt::Reset();
    ui::ClearCallbacks();
    // A session of its own for each scene, with the shell as at start.
    ScopedSession session;
    g_app = AppState{};
    bool done = false;
    QTimer poll;
    poll.setInterval(50);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (done || QThread::currentThread()->loopLevel() == 0) return;
        done = true;
        poll.stop();
        scene();
        g_app.forget_settings = 1;  // leave no settings file behind
        Quit();
    });
    poll.start();
    args.insert(args.begin(), "ostrel");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int rc = OstrelMain(static_cast<int>(args.size()), argv.data());
    if (rc != 0 || !done) {
        std::fprintf(stderr, "app_shots: ostrel ended with %d: %s\n", rc,
                     uirt::LastError().c_str());
        g_ok = false;
    }
    uirt::Reset();
    InstallLogSink({});
    fs::current_path(old_cwd);
    std::error_code ec;
    fs::remove_all(scratch, ec);
}

void StartUpScene() {
    const int p = g_app.main_panel;
    Save(p, "main_upper.png");
    uirt::SetValue(p, ui::MAIN_LOWER_LIMIT, 1);
    uirt::CallCtrlCallback(p, ui::MAIN_LOWER_LIMIT, uirt::kEventCommit);
    Save(p, "main_lower.png");
}

// Module 2 channel 0 charted in its colour as set up, on a +-10 scale, for
// a few display intervals.
void ChartScene() {
    const int p = g_app.main_panel;
    TableClick({ChannelColumn(0), ModuleRow(2)}, 200, 200);
    TreeMarkChange(ui::TREE_ITEM_STRIP, 1);
    TreeClick(ui::TREE_ITEM_CLOSE, 0, 0);
    uirt::SetValue(p, ui::MAIN_STRIP_INTERVAL, 0.1);
    uirt::CallCtrlCallback(p, ui::MAIN_STRIP_INTERVAL, uirt::kEventCommit);
    uirt::SetValue(p, ui::MAIN_STRIP_RANGE, 1.0);
    uirt::CallCtrlCallback(p, ui::MAIN_STRIP_RANGE, uirt::kEventValueChanged);
    uirt::CallCtrlCallback(p, ui::MAIN_GO, uirt::kEventCommit);
    RunFor(4.0);
    Save(p, "main_running.png");
    uirt::CallCtrlCallback(p, ui::MAIN_GO, uirt::kEventCommit);  // stop
}

// Three Alvo channels recorded and charted, the run going for a few display
// refreshes with the record switch on.
void RunScene() {
    const int p = g_app.main_panel;
    for (int c = 0; c < 3; ++c) {
        Channel(0, c).record = 1;
        CellRefresh(0, c, 0);
        if (!clicks::ClickCell(p, 0, c) ||
            !clicks::ToggleTreeItem(p, "alvoTree", ui::TREE_ITEM_STRIP))
            Fail("cannot chart an Alvo channel");
    }
    uirt::SetVisible(p, ui::MAIN_TREE_ALVO, false);
    uirt::SetValue(p, ui::MAIN_STRIP_RANGE, 1.0);  // +-10 V
    uirt::CallCtrlCallback(p, ui::MAIN_STRIP_RANGE, uirt::kEventValueChanged);
    uirt::SetValue(p, ui::MAIN_STRIP_INTERVAL, 0.1);
    uirt::CallCtrlCallback(p, ui::MAIN_STRIP_INTERVAL, uirt::kEventCommit);
    uirt::CallCtrlCallback(p, ui::MAIN_GO, uirt::kEventCommit);
    RunFor(1.2);
    uirt::SetValue(p, ui::MAIN_RECORD, 1);
    uirt::CallCtrlCallback(p, ui::MAIN_RECORD, uirt::kEventValueChanged);
    uirt::CallCtrlCallback(p, ui::MAIN_RECORD, uirt::kEventCommit);
    RunFor(3.5);
    SaveScreen("screen_run_recording.png");
    uirt::CallCtrlCallback(p, ui::MAIN_GO, uirt::kEventCommit);
    RunFor(0.2);
    Save(p, "main_after_recording.png");
}

void TcTreeScene() {
    const int p = g_app.main_panel;
    if (!clicks::ClickCell(p, 0, 0)) Fail("cannot click the thermocouple channel");
    uirt::ProcessEvents();
    if (!uirt::IsVisible(p, ui::MAIN_TREE_LUMBO_TC)) Fail("the thermocouple tree did not open");
    SaveScreen("screen_tc_tree.png");
}

void AlvoDialogScene() {
    const int p = g_app.main_panel;
    if (!clicks::ClickCell(p, 0, 12)) Fail("cannot click the Alvo channel");
    if (!clicks::ClickTreeItem(p, "alvoTree", ui::TREE_ITEM_ALVO_PANEL))
        Fail("cannot click the tree's dialog item");
    uirt::ProcessEvents();
    if (!uirt::IsPanelVisible(g_app.alvo_panel)) Fail("the Alvo dialog did not open");
    SaveScreen("screen_alvo_dialog.png");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: app_shots DIR\n");
        return 2;
    }
    g_out = fs::absolute(argv[1]);
    fs::create_directories(g_out);
    setenv("QT_QPA_PLATFORM", "offscreen:configfile=" OSTREL_SHOTS_SCREEN, 1);

    static int qargc = 1;
    static char arg0[] = "ostrel";
    static char* qargv[] = {arg0, nullptr};
    if (uirt::Init(qargc, qargv) != uirt::Status::kOk) {
        std::fprintf(stderr, "cannot start the run time: %s\n", uirt::LastError().c_str());
        return 1;
    }
    Scene({}, "", StartUpScene);
    Scene({}, "", ChartScene);
    Scene({}, "", RunScene);
    Scene({"-u3"}, OSTREL_CRATES_DIR "/temperature-rig.json", TcTreeScene);
    Scene({"-u3"}, "", AlvoDialogScene);
    return g_ok ? 0 : 1;
}
