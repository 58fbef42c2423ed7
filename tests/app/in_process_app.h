// The whole application run in the test process (OstrelMain) on the
// offscreen platform, in its own working and runtime directories, with an
// acquisition session of its own (every subsystem at program start) for
// each test, made again by NewSession.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/session.h"
#include "app/shell.h"
#include "driver/report.h"
#include "platform/uirt/uirt.h"
#include "tests/app/app_process.h"
#include "tests/support/offscreen.h"
#include "ui/panel_ids.h"
#include "ui/panels.h"

namespace app_test {

class InProcessApp : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { ostrel::test_support::InitOffscreenRunTime(); }
    void SetUp() override {
        old_cwd_ = fs::current_path();
        fs::current_path(cwd_.path);
        setenv("OSTREL_RUNTIME_DIR", run_.path.c_str(), 1);
        uirt::Reset();
        ostrel::ui::ClearCallbacks();
        NewSession();
    }
    void TearDown() override {
        uirt::Reset();
        session_.reset();
        fs::current_path(old_cwd_);
    }
    // A fresh session, and the shell's own state as at program start.
    void NewSession() {
        session_.reset();
        session_.emplace();
        ostrel::g_app = ostrel::AppState{};
    }

    // Runs OstrelMain with `args`; `in_loop` runs once the event loop runs
    // and must end it (CallQuit, CallForget) or arrange for it to end.
    // Returns main's result.
    int RunMain(std::vector<std::string> args, std::function<void()> in_loop) {
        args.insert(args.begin(), "ostrel");
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        int argc = static_cast<int>(args.size());
        bool done = false;
        QTimer poll;
        poll.setInterval(20);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (done || QThread::currentThread()->loopLevel() == 0) return;
            done = true;
            in_loop();
        });
        poll.start();
        const int rc = ostrel::OstrelMain(argc, argv.data());
        EXPECT_TRUE(done);
        return rc;
    }

    static std::vector<std::string> LogLines() {
        using ostrel::g_app;
        std::vector<std::string> lines;
        for (int i = 0; i < uirt::LineCount(g_app.main_panel, ostrel::ui::MAIN_LOG); ++i)
            lines.push_back(uirt::LineText(g_app.main_panel, ostrel::ui::MAIN_LOG, i));
        return lines;
    }
    static bool Logged(const std::string& line) {
        const auto lines = LogLines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    static void Close() {
        ostrel::CallQuit(ostrel::g_app.main_panel, uirt::kEventClose, nullptr, 0, 0);
    }

    TempDir cwd_, run_;
    fs::path old_cwd_;
    std::optional<ostrel::ScopedSession> session_;
};

}  // namespace app_test
