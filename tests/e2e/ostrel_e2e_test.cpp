// The whole application, end to end, on the simulated default crate: ostrel
// runs in process (OstrelMain) in its own working and runtime directories,
// starts its data server and reads a settings file prepared beforehand that
// marks Alvo (slot 0) channels 0 (50 Hz sine, 5 V) and 1 (1.25 V DC) for
// recording. From inside the event loop the test presses Go, switches the
// record switch on, lets the run go about three seconds, switches it off,
// presses Stop and closes the main window. Afterwards: the settings were
// saved whole and still mark the two channels, the data server has ended,
// exactly one recording named after the crate, date and time exists, and
// ostrel-dump reads it back with a valid header, exactly the two channels,
// the DC level within 0.1 % of the range, the sine's frequency and amplitude
// within 1 %, rate x recording time samples per channel within one
// main-timer tick, and no sample lost.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <csignal>
#include <fstream>
#include <string>
#include <vector>

#include "acq/panels/acq_panels.h"
#include "acq/recording_file.h"
#include "acq/run_control.h"
#include "acq/stream.h"
#include "app/shell.h"
#include "config/channel_table.h"
#include "config/module_programming.h"
#include "modules/kinds.h"
#include "config/settings_file.h"
#include "driver/driver_state.h"
#include "driver/report.h"
#include "platform/os/os.h"
#include "platform/uirt/uirt.h"
#include "table/table_state.h"
#include "tests/app/in_process_app.h"
#include "tests/support/signal_measure.h"
#include "tests/support/dump_run.h"
#include "tests/support/step_script.h"
#include "tools/ostrel-dump/dump.h"
#include "ui/panels.h"

namespace ostrel {
namespace {

using test_support::Dump;
using test_support::Now;

using app_test::TempDir;
namespace fs = std::filesystem;

constexpr char kSettings[] = "Ostrel-FR17-4410.ini";
constexpr double kRate = 1000.0;     // Hz asked of each recorded channel
constexpr double kRunFor = 3.0;      // seconds between record on and off
constexpr double kRangeSpan = 20.0;  // range 0 of the Alvo: -10 .. 10 V

// Monotonic times at which the main timer's callback returned, i.e. when
// each drain of the sample ring was done.
std::vector<double> g_drains;
int MainTimerSpy(int panel, int control, int event, void* data, int d1, int d2) {
    const int rc = CallMainTimer(panel, control, event, data, d1, d2);
    if (event == uirt::kEventTimerTick) g_drains.push_back(Now());
    return rc;
}

// `text` against `pattern`, where '#' stands for one decimal digit.
bool Matches(const std::string& text, const std::string& pattern) {
    if (text.size() != pattern.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool ok =
            pattern[i] == '#' ? (text[i] >= '0' && text[i] <= '9') : text[i] == pattern[i];
        if (!ok) return false;
    }
    return true;
}

class EndToEnd : public app_test::InProcessApp {
  protected:
    void SetUp() override {
        app_test::InProcessApp::SetUp();
        g_drains.clear();
    }
};

// The settings a user would have saved: Alvo channels 0 and 1 at 1000 Hz in
// the +-10 V range, marked for recording, the rest of the Alvo off (channel
// 0 on marks the module as configured); every other module sits out runs.
ConfigState PreparedSettings() {
    ConfigState s{};
    FerrunClear(s);
    for (int k = 0; k < 2; ++k) {
        ChannelRecord& r = s.table[0][k];
        r.flags |= kFlagOn;
        r.rate = kRate;
        r.range = 0;
        r.conversion = 1;
        r.record = 1;
    }
    for (int m = 1; m < kModules; ++m) s.table[m][0].passive = 1;
    return s;
}

TEST_F(EndToEnd, RunRecordAndQuitOnTheSimulatedCrate) {
    {
        static ConfigState prepared;
        prepared = PreparedSettings();
        ASSERT_EQ(SaveSettingsFile(kSettings, prepared), "");
    }

    // What the test sees from inside the loop.
    double rate0 = 0, rate1 = 0, tick = 0;
    double record_on = 0, record_off = 0;
    int server = 0;
    std::string lost_text, go_label_running, go_label_after;
    int record_switch_after = -1;
    bool ran = false;

    const int& p = g_app.main_panel;  // as the application loads it
    test_support::TestSteps script;
    script
        .Do("press Go",
            [&] {
                EXPECT_EQ(g_app.settings_loaded, 1);
                EXPECT_NE(TheDriver().driver_handle, 0);
                server = g_app.server_handle;
                rate0 = Channel(0, 0).rate;
                rate1 = Channel(0, 1).rate;
                tick = uirt::TimerInterval(p, ui::MAIN_TIMER);
                uirt::InstallCtrlCallback(p, ui::MAIN_TIMER, &MainTimerSpy, nullptr);
                // The Go button, through its control.
                EXPECT_EQ(uirt::CallCtrlCallback(p, ui::MAIN_GO, uirt::kEventCommit),
                          uirt::Status::kOk);
                ran = TheRun().run_state.load() == kRunRunning;
                go_label_running = uirt::GetLabel(p, ui::MAIN_GO);
            })
        // Once the run has settled.
        .After("switch the recording on", 0.5,
               [&] {
                   uirt::SetValue(p, ui::MAIN_RECORD, 1);
                   uirt::CallCtrlCallback(p, ui::MAIN_RECORD, uirt::kEventValueChanged);
                   uirt::CallCtrlCallback(p, ui::MAIN_RECORD, uirt::kEventCommit);
                   record_on = Now();
               })
        .After("switch the recording off", kRunFor,
               [&] {
                   record_off = Now();
                   uirt::SetValue(p, ui::MAIN_RECORD, 0);
                   uirt::CallCtrlCallback(p, ui::MAIN_RECORD, uirt::kEventValueChanged);
                   uirt::CallCtrlCallback(p, ui::MAIN_RECORD, uirt::kEventCommit);
               })
        .Step("press Stop",
              [&](const test_support::Tick& t) {
                  // Two ticks later the switch's off-request has been served.
                  if (t.elapsed < 2 * tick + 0.05) return test_support::Answer::kWait;
                  EXPECT_EQ(uirt::CallCtrlCallback(p, ui::MAIN_GO, uirt::kEventCommit),
                            uirt::Status::kOk);
                  go_label_after = uirt::GetLabel(p, ui::MAIN_GO);
                  record_switch_after = uirt::GetInt(p, ui::MAIN_RECORD);
                  lost_text = uirt::GetText(p, ui::MAIN_LOST_SAMPLES);
                  return test_support::Answer::kNext;
              })
        .Finally("close", [&] { CallQuit(p, uirt::kEventClose, nullptr, 0, 0); });
    script.Start();

    static char arg0[] = "ostrel";
    static char* argv[] = {arg0, nullptr};
    const int rc = OstrelMain(1, argv);

    EXPECT_EQ(rc, 0);
    ASSERT_TRUE(script.finished()) << "the event loop ended early";
    EXPECT_TRUE(ran);
    EXPECT_EQ(go_label_running, "Stop");
    EXPECT_EQ(go_label_after, "Go");
    EXPECT_EQ(record_switch_after, 0);
    EXPECT_EQ(lost_text, "0");
    EXPECT_NEAR(rate0, kRate, 1e-6);
    EXPECT_EQ(rate1, rate0);
    ASSERT_GT(tick, 0.0);

    // Quit saved the settings whole; they still mark the two channels.
    ASSERT_TRUE(fs::exists(kSettings));
    EXPECT_EQ(fs::file_size(kSettings), kSettingsFileBytes);
    {
        static ConfigState saved;
        std::memset(static_cast<void*>(&saved), 0, sizeof saved);
        ASSERT_TRUE(LoadSettingsFile(kSettings, saved).loaded);
        EXPECT_EQ(saved.table[0][0].record, 1);
        EXPECT_EQ(saved.table[0][1].record, 1);
        EXPECT_EQ(saved.table[0][2].record, 0);
    }
    // The data server has ended.
    ASSERT_NE(server, 0);
    EXPECT_TRUE(os::ExecutableHasEnded(server));

    // Exactly one recording, named serial_MM_DD_YYYY_HH_MM_SS.bin.
    std::vector<fs::path> bins;
    for (const auto& e : fs::directory_iterator(cwd_.path))
        if (e.path().extension() == ".bin") bins.push_back(e.path());
    ASSERT_EQ(bins.size(), 1u);
    const std::string name = bins[0].filename().string();
    EXPECT_TRUE(Matches(name, "FR17_4410_##_##_####_##_##_##.bin")) << name;

    // The header as ostrel-dump prints it.
    int dump_rc = -1;
    const std::string head = Dump({bins[0].string()}, &dump_rc);
    ASSERT_EQ(dump_rc, 0) << head;
    const std::size_t created = head.find("created: ");
    ASSERT_NE(created, std::string::npos) << head;
    EXPECT_TRUE(Matches(head.substr(created, 28), "created: ##-##-#### ##:##:##")) << head;
    EXPECT_NE(head.find("channels marked: 2\n"), std::string::npos) << head;
    EXPECT_NE(head.find("module 0 channel 0: mark 1,"), std::string::npos) << head;
    EXPECT_NE(head.find("module 0 channel 1: mark 1,"), std::string::npos) << head;
    EXPECT_NE(head.find("range -10 ... 10"), std::string::npos) << head;

    // The samples.
    const std::string csv = Dump({"--csv", bins[0].string()}, &dump_rc);
    ASSERT_EQ(dump_rc, 0);
    std::vector<double> sine, sine_t, dc;
    std::size_t pos = csv.find('\n') + 1;  // after the column names
    while (pos < csv.size()) {
        const std::size_t end = csv.find('\n', pos);
        const std::string line = csv.substr(pos, end - pos);
        pos = end == std::string::npos ? csv.size() : end + 1;
        double t = 0, x = 0;
        int m = -1, k = -1, raw = 0;
        ASSERT_EQ(std::sscanf(line.c_str(), "%lf,%d,%d,%d,%lf", &t, &m, &k, &raw, &x), 5) << line;
        ASSERT_EQ(m, 0) << line;
        ASSERT_TRUE(k == 0 || k == 1) << line;
        if (k == 0) {
            sine.push_back(x);
            sine_t.push_back(t);
        } else {
            dc.push_back(x);
        }
    }

    // Samples = rate x recording time, within one main-timer tick. The file
    // opens at the first tick after the switch goes on, and that tick's
    // drain takes everything since the drain before it; the file closes at
    // the first tick after the switch goes off, after its drain.
    ASSERT_FALSE(g_drains.empty());
    double from = 0, to = 0;
    for (double d : g_drains)
        if (d <= record_on) from = d;
    for (double d : g_drains)
        if (d >= record_off) {
            to = d;
            break;
        }
    ASSERT_GT(from, 0.0);
    ASSERT_GT(to, 0.0);
    // The ticks themselves may come late on a loaded machine; the count is
    // checked against the drains they actually did.
    EXPECT_GE(to - from, kRunFor);
    EXPECT_LE(to - from, kRunFor + 2 * tick + 2.0) << "the main timer stalled";
    const double expected = rate0 * (to - from);
    const double slack = rate0 * tick;
    SCOPED_TRACE("recording time " + std::to_string(to - from) + " s");
    EXPECT_NEAR(static_cast<double>(sine.size()), expected, slack);
    EXPECT_NEAR(static_cast<double>(dc.size()), expected, slack);

    // DC level within 0.1 % of the range.
    ASSERT_FALSE(dc.empty());
    EXPECT_NEAR(test_support::Mean(dc), 1.25, 0.001 * kRangeSpan);

    const test_support::SineMeasure sm = test_support::MeasureSine(sine, sine_t);
    ASSERT_GE(sm.crossings, 100u);
    EXPECT_NEAR(sm.frequency, 50.0, 0.01 * 50.0);
    EXPECT_NEAR(sm.amplitude, 5.0, 0.01 * 5.0);
}

// The data server killed (or hanging: SIGSTOP) during a run with a
// recording on: within about a second the run has stopped with a log line
// that says so, shown in the status line, no call blocks the UI thread for
// longer than its 2 s timeout, the recording is closed and reads back
// whole; Go then starts a new data server (or, the hanging one resumed,
// attaches to it again) and a run that delivers data again.
class LostCrate : public EndToEnd, public testing::WithParamInterface<int> {};

INSTANTIATE_TEST_SUITE_P(KilledOrHanging, LostCrate, testing::Values(SIGKILL, SIGSTOP),
                         [](const testing::TestParamInfo<int>& i) {
                             return std::string(i.param == SIGKILL ? "Killed" : "Hanging");
                         });

TEST_P(LostCrate, StopsTheRunAndGoStartsItAgain) {
    const int sig = GetParam();
    {
        static ConfigState prepared;
        prepared = PreparedSettings();
        ASSERT_EQ(SaveSettingsFile(kSettings, prepared), "");
    }
    double killed_at = 0, stopped_after = -1;
    double last_tick = 0, longest_gap = 0;  // the UI thread's longest stall after the loss
    bool ran_again = false, data_again = false, logged = false;
    std::string recording, status_line;
    pid_t server = 0;
    const fs::path lock = run_.path / "ferrun-u0.lock";
    const std::string kWaitForTheStop = "wait for the run to stop";
    const int& p = g_app.main_panel;
    test_support::TestSteps script;
    script.EveryTick([&](double now) {
        if (script.current() == kWaitForTheStop)
            longest_gap = std::max(longest_gap, now - last_tick);
        last_tick = now;
    });
    script
        .Do("press Go and switch the recording on",
            [&] {
                uirt::CallCtrlCallback(p, ui::MAIN_GO, uirt::kEventCommit);
                uirt::SetValue(p, ui::MAIN_RECORD, 1);
                uirt::CallCtrlCallback(p, ui::MAIN_RECORD, uirt::kEventCommit);
            })
        .After("lose the data server", 1.0,
               [&] {
                   recording = TheRecording().recording_name;
                   std::ifstream in(lock);
                   long pid = 0;
                   in >> pid;
                   ASSERT_GT(pid, 0);
                   server = static_cast<pid_t>(pid);
                   ::kill(server, sig);
                   killed_at = Now();
               })
        .Step(kWaitForTheStop,
              [&](const test_support::Tick& t) {
                  if (TheRun().run_state.load() == kRunRunning)
                      return script.WaitAtMost(10, [] { return "the run went on 10 s after the loss"; });
                  stopped_after = t.now - killed_at;
                  logged = Logged(
                      "ERROR: the data server stopped answering (1 s without a sign of "
                      "it); the run was stopped and the recording closed.");
                  status_line = uirt::GetText(p, ui::MAIN_STATUS);
                  if (sig == SIGSTOP) ::kill(server, SIGCONT);  // it answers again
                  return test_support::Answer::kNext;
              })
        .After("press Go again", 0.3,
               [&] {
                   uirt::CallCtrlCallback(p, ui::MAIN_GO, uirt::kEventCommit);
                   ran_again = TheRun().run_state.load() == kRunRunning;
               })
        .After("press Stop", 1.0,
               [&] {
                   data_again = TheRun().first_tick == 0 && TheStream().acc[0][1].total > 100;
                   uirt::CallCtrlCallback(p, ui::MAIN_GO, uirt::kEventCommit);
                   g_app.forget_settings = 1;
               })
        .Finally("close", [&] { CallQuit(p, uirt::kEventClose, nullptr, 0, 0); });
    script.Start();
    static char arg0[] = "ostrel";
    static char* argv[] = {arg0, nullptr};
    const int rc = OstrelMain(1, argv);
    EXPECT_EQ(rc, 0);
    ASSERT_TRUE(script.finished());
    // Seen within the second of the heartbeat and a tick or two.
    EXPECT_GE(stopped_after, 0.0);
    EXPECT_LT(stopped_after, 1.6);
    EXPECT_TRUE(logged);
    EXPECT_EQ(status_line.rfind("ERROR: the data server stopped answering", 0), 0u) << status_line;
    EXPECT_LT(longest_gap, 2.5);  // no call waited longer than its 2 s timeout
    EXPECT_TRUE(ran_again);
    EXPECT_TRUE(data_again);
    // The recording made before the loss reads back whole.
    ASSERT_FALSE(recording.empty());
    int dump_rc = -1;
    const std::string head = Dump({recording}, &dump_rc);
    EXPECT_EQ(dump_rc, 0) << head;
    EXPECT_NE(head.find("module 0 channel 1: mark 1,"), std::string::npos) << head;
}

}  // namespace
}  // namespace ostrel
