// app_shots DIR: starts Ostrel offscreen on the simulated default crate (its
// own data server in a private runtime folder, a scratch working folder, so
// no settings file of yours is read or written) and writes pictures of the
// main window after start-up: DIR/main_upper.png (upper range ends) and
// DIR/main_lower.png (lower range ends); then charts module 2 channel 0,
// runs for four seconds and writes DIR/main_running.png.
#include <stdlib.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QThread>
#include <QTimer>
#include <cstdio>
#include <filesystem>
#include <string>

#include "app/shell.h"
#include "platform/uirt/uirt.h"
#include "table/channel_tree.h"
#include "table/table_interaction.h"
#include "table/table_view.h"
#include "ui/panel_ids.h"

namespace fs = std::filesystem;

namespace {

bool Save(int panel, const fs::path& file) {
    uirt::ProcessEvents();
    if (uirt::SavePanelPng(panel, file.string()) != uirt::Status::kOk) {
        std::fprintf(stderr, "cannot write %s\n", file.c_str());
        return false;
    }
    std::printf("%s\n", file.c_str());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: app_shots DIR\n");
        return 2;
    }
    const fs::path out = fs::absolute(argv[1]);
    fs::create_directories(out);
    std::string scratch = (fs::temp_directory_path() / "ostrel-shots-XXXXXX").string();
    if (::mkdtemp(scratch.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("OSTREL_RUNTIME_DIR", scratch.c_str(), 1);
    fs::current_path(scratch);

    static int qargc = 1;
    static char arg0[] = "ostrel";
    static char* qargv[] = {arg0, nullptr};
    if (uirt::Init(qargc, qargv) != uirt::Status::kOk) {
        std::fprintf(stderr, "cannot start the run time: %s\n", uirt::LastError().c_str());
        return 1;
    }
    bool ok = false;
    QTimer poll;
    poll.setInterval(50);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (ok || QThread::currentThread()->loopLevel() == 0) return;
        poll.stop();
        using namespace ostrel;
        const int p = g_app.main_panel;
        ok = Save(p, out / "main_upper.png");
        uirt::SetValue(p, ui::MAIN_LOWER_LIMIT, 1);
        uirt::CallCtrlCallback(p, ui::MAIN_LOWER_LIMIT, uirt::kEventCommit);
        ok = Save(p, out / "main_lower.png") && ok;
        // Chart module 2 channel 0 in its colour as set up (white: drawn in
        // black) on a +-10 scale and run for a few display intervals.
        TableClick({ChannelColumn(0), ModuleRow(2)}, 200, 200);
        TreeMarkChange(ui::TREE_ITEM_STRIP, 1);
        TreeClick(ui::TREE_ITEM_CLOSE, 0, 0);
        uirt::SetValue(p, ui::MAIN_STRIP_INTERVAL, 0.1);
        uirt::CallCtrlCallback(p, ui::MAIN_STRIP_INTERVAL, uirt::kEventCommit);
        uirt::SetValue(p, ui::MAIN_STRIP_RANGE, 1.0);
        uirt::CallCtrlCallback(p, ui::MAIN_STRIP_RANGE, uirt::kEventValueChanged);
        uirt::CallCtrlCallback(p, ui::MAIN_GO, uirt::kEventCommit);
        QTimer::singleShot(4000, [&, p] {
            ok = Save(p, out / "main_running.png") && ok;
            uirt::CallCtrlCallback(p, ui::MAIN_GO, uirt::kEventCommit);  // stop
            g_app.forget_settings = 1;  // leave no settings file behind
            Quit();
        });
    });
    poll.start();
    char* args[] = {arg0, nullptr};
    const int rc = ostrel::OstrelMain(1, args);
    std::error_code ec;
    fs::current_path(out, ec);
    fs::remove_all(scratch, ec);
    return rc == 0 && ok ? 0 : 1;
}
