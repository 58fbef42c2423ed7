// scope_cpu [SECONDS]: the CPU share of the whole application with the
// oscilloscope open on four channels. Starts Ostrel in this process on the
// simulated default crate (its own data server in a private runtime folder,
// a scratch working folder holding a settings file that puts Alvo channels
// 0 to 3 on scope slots 1 to 4, so no settings file of yours is read or
// written), presses Go, opens the scope (2 ms per division, trigger on slot
// 0 rising through 0 V), lets it settle for 3 s and then measures SECONDS
// (default 30) of CPU time of this process (all its threads: panels, the
// live display, the drain of the sample ring, the scope) and of the data
// server against the wall clock. Prints one line per process and the
// number of scope frames drawn, then stops the run and quits without saving.
//
// scope_cpu --soak [SECONDS]: the same on the crate's ceiling (eight counter
// modules, 2 channels at 3 MHz each: 48 M samples/s, crates/full-rate.json)
// with every channel recorded and the scope (4 traces) and spectrum open;
// prints the lost samples, the CPU of the process, of its UI thread and of
// the data server, the write rate, the recording queue's high-water mark and
// the longest stall of the UI thread (how late a 10 ms timer came).
//
// The panels are shown, so run it under a display; scripts/scope_cpu_share.sh
// and scripts/soak.sh run it under a virtual one (xvfb-run).
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "acq/recording_file.h"
#include "acq/run_control.h"
#include "acq/stream.h"
#include "app/shell.h"
#include "config/channel_table.h"
#include "config/settings_file.h"
#include "driver/driver_state.h"
#include "platform/uirt/uirt.h"
#include "scope/scope.h"
#include "table/table_state.h"
#include "tools/panel_clicks.h"
#include "tools/step_script.h"
#include "ui/panel_ids.h"

namespace fs = std::filesystem;

namespace {

// User + system CPU seconds of this process, all threads.
double OwnCpu() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_utime.tv_usec * 1e-6 + u.ru_stime.tv_sec +
           u.ru_stime.tv_usec * 1e-6;
}

// The pid of this process's child named `name`, or 0.
int ChildNamed(const std::string& name) {
    const int self = getpid();
    for (const auto& e : fs::directory_iterator("/proc")) {
        const std::string pid = e.path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(e.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        const auto open = line.find('(');
        const auto close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 2));
        char state = 0;
        int ppid = 0;
        rest >> state >> ppid;
        if (ppid == self && line.substr(open + 1, close - open - 1) == name) return std::stoi(pid);
    }
    return 0;
}

// User + system CPU seconds of process `pid` (0 when it cannot be read), or
// of one of its threads when `tid` is set.
double ProcessCpu(int pid, int tid = 0) {
    if (pid <= 0) return 0;
    std::ifstream stat("/proc/" + std::to_string(pid) +
                       (tid > 0 ? "/task/" + std::to_string(tid) : std::string()) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return 0;
    std::istringstream rest(line.substr(line.rfind(')') + 2));
    std::string field;
    double utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) utime = std::stod(field);
        if (i == 15) stime = std::stod(field);
    }
    return (utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

}  // namespace

int main(int argc, char** argv) {
    const bool soak = argc > 1 && std::string(argv[1]) == "--soak";
    if (soak) {
        --argc;
        ++argv;
    }
    const double seconds = argc > 1 ? std::atof(argv[1]) : (soak ? 120.0 : 30.0);
    if (argc > 2 || !(seconds > 0)) {
        std::fprintf(stderr, "usage: scope_cpu [--soak] [SECONDS]\n");
        return 2;
    }
    std::string scratch = (fs::temp_directory_path() / "ostrel-scope-cpu-XXXXXX").string();
    if (::mkdtemp(scratch.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    setenv("OSTREL_RUNTIME_DIR", scratch.c_str(), 1);
    const fs::path home = fs::current_path();
    fs::current_path(scratch);
    {
        // Defaults everywhere; Alvo channels 0 to 3 on the scope. In the
        // soak: the full-rate crate, every channel recorded, the first
        // channel of four modules on the scope.
        static ostrel::ConfigState settings;
        ostrel::FerrunClear(settings);
        std::string name = "Ostrel-FR17-4410.ini";
        if (soak) {
            fs::copy_file(fs::path(OSTREL_CRATES_DIR) / "full-rate.json", "ferrun-u0.json");
            name = "Ostrel-FR17-9048.ini";
            for (int m = 0; m < ostrel::kModules; ++m)
                for (int k = 0; k < 2; ++k) {
                    settings.table[m][k].record = 1;
                    settings.table[m][k].flags |= ostrel::kFlagOn;
                }
            for (int k = 0; k < 4; ++k) settings.table[k][0].scope_slot = k + 1;
        } else {
            for (int k = 0; k < 4; ++k) settings.table[0][k].scope_slot = k + 1;
        }
        const std::string error = ostrel::SaveSettingsFile(name, settings);
        if (!error.empty()) {
            std::fprintf(stderr, "cannot write the settings: %s\n", error.c_str());
            return 1;
        }
    }

    static int qargc = 1;
    static char arg0[] = "ostrel";
    static char* qargv[] = {arg0, nullptr};
    if (uirt::Init(qargc, qargv) != uirt::Status::kOk) {
        std::fprintf(stderr, "cannot start the run time (no display?): %s\n",
                     uirt::LastError().c_str());
        return 1;
    }

    using namespace ostrel;
    steps::StepScript script;
    const std::string kMeasure = "measure";
    double cpu0 = 0, server0 = 0, wall0 = 0, ui0 = 0;
    std::uint64_t lost0 = 0, bytes0 = 0;
    // The longest stall of the UI thread: how much later than its 10 ms a
    // timer came, during the measurement.
    double last_beat = 0, longest_stall = 0;
    QTimer beat;
    beat.setTimerType(Qt::PreciseTimer);
    beat.setInterval(10);
    QObject::connect(&beat, &QTimer::timeout, [&] {
        const double now = steps::Now();
        if (script.current() == kMeasure && last_beat > 0)
            longest_stall = std::max(longest_stall, now - last_beat - 0.010);
        last_beat = now;
    });
    beat.start();
    std::uint64_t frames0 = 0;
    int server_pid = 0;
    bool ok = false;
    const int& p = g_app.main_panel;  // the panels as the application loads them
    const int& s = g_app.scope_panel;
    script.OnFailure([](const std::string& what) { std::fprintf(stderr, "%s\n", what.c_str()); });
    script
        .Do("press Go",
            [&] {
                if (TheDriver().driver_handle == 0) {
                    script.Fail("the simulated crate did not answer");
                    return;
                }
                std::printf("scope channels: %d\n", TheTable().scope_channel_count);
                std::fflush(stdout);
                uirt::CallCtrlCallback(p, ui::MAIN_GO, uirt::kEventCommit);
            })
        .After("open the scope", 1.0,
               [&] {
                   uirt::CallCtrlCallback(p, ui::MAIN_SCOPE, uirt::kEventCommit);
                   clicks::CommitValue(s, ui::SCOPE_TIMEBASE, 2e-3);
                   // The counters of the soak crate only count up: a level
                   // would be crossed once at most, so the soak's scope runs
                   // free and draws every frame.
                   clicks::CommitValue(s, ui::SCOPE_TRIG_CHAN, soak ? -1 : 0);
                   clicks::CommitValue(s, ui::SCOPE_TRIG_EDGE, 1);
                   clicks::CommitValue(s, ui::SCOPE_TRIG_LEVEL, 0.0);
                   if (soak) {
                       uirt::CallCtrlCallback(p, ui::MAIN_FFT, uirt::kEventCommit);
                       uirt::SetValue(p, ui::MAIN_RECORD, 1);
                       uirt::CallCtrlCallback(p, ui::MAIN_RECORD, uirt::kEventCommit);
                   }
               })
        .After("settle", 3.0,
               [&] {
                   server_pid = ChildNamed("ferrun_ds");
                   wall0 = steps::Now();
                   cpu0 = OwnCpu();
                   server0 = ProcessCpu(server_pid);
                   frames0 = TheScope().frames;
                   ui0 = ProcessCpu(getpid(), getpid());
                   lost0 = TheStream().lost_samples;
                   bytes0 = TheRecording().bytes_written;
               })
        .Step(kMeasure, [&](const steps::Tick& t) {
            if (t.now - wall0 < seconds) return steps::Answer::kWait;
            const double wall = steps::Now() - wall0;
            const double cpu = OwnCpu() - cpu0;
            const double server = ProcessCpu(server_pid) - server0;
            std::printf("ostrel: %.1f %% of one core over %.1f s (%.2f s CPU), scope open on %d "
                        "channels, %llu frames drawn, run %s\n",
                        100 * cpu / wall, wall, cpu, TheTable().scope_channel_count,
                        static_cast<unsigned long long>(TheScope().frames - frames0),
                        TheRun().run_state.load() == kRunRunning ? "going" : "stopped");
            if (server_pid > 0)
                std::printf("ferrun_ds: %.1f %% of one core\n", 100 * server / wall);
            if (soak) {
                std::printf("UI thread: %.1f %% of one core, longest stall %.0f ms\n",
                            100 * (ProcessCpu(getpid(), getpid()) - ui0) / wall,
                            1000 * longest_stall);
                std::printf("lost samples: %llu; recording %s, written at %.1f MB/s, "
                            "queue high-water %.1f MB, %llu waits for the disk\n",
                            static_cast<unsigned long long>(TheStream().lost_samples - lost0),
                            TheRecording().recording_file >= 0 ? "open" : "CLOSED",
                            (TheRecording().bytes_written - bytes0) / wall / 1e6,
                            (TheRecording().writer ? TheRecording().writer->figures().high_water_bytes
                                                : TheRecording().queue_high_water) / 1e6,
                            static_cast<unsigned long long>(
                                TheRecording().writer ? TheRecording().writer->figures().waits
                                                   : TheRecording().writer_waits));
            }
            std::fflush(stdout);
            ok = TheRun().run_state.load() == kRunRunning && TheScope().frames > frames0;
            if (soak)
                ok = ok && TheStream().lost_samples == lost0 && TheRecording().recording_file >= 0;
            uirt::CallCtrlCallback(p, ui::MAIN_GO, uirt::kEventCommit);  // stop
            g_app.forget_settings = 1;  // leave no settings file behind
            if (soak && !TheRecording().recording_name.empty()) {
                std::error_code rm;
                fs::remove(TheRecording().recording_name, rm);  // the scratch goes anyway
            }
            return steps::Answer::kNext;
        })
        .Finally("quit", [] { Quit(); });
    script.Start(50);
    char* args[] = {arg0, nullptr};
    const int rc = OstrelMain(1, args);
    std::error_code ec;
    fs::current_path(home, ec);
    fs::remove_all(scratch, ec);
    return rc == 0 && ok ? 0 : 1;
}
