// Pins run control against a driver stand-in and an in-memory ring: the
// start sequence and its driver calls in order (no active module: every
// module reported inactive and nothing else), the start modes, samples in
// the ring before the press never decoded, the run clock starting at the
// first tick with data, the stop time (0 and 1 stop when the elapsed time
// first shows 1), the stop with and without the output thread's handshake,
// a new start clearing the accumulators, the record switch served by the
// main timer (open, close, not capable, failed open), and ring overruns:
// one log line per tick, the run's total on the panel, nothing without.
#include "acq/run_control.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <chrono>

#include <atomic>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "acq/output_port.h"
#include "acq/recording_file.h"
#include "config/scope_port.h"
#include "driver/driver_state.h"
#include "driver/report.h"
#include "tests/support/fake_scope.h"
#include "tests/support/tvk_standin.h"

namespace ostrel {
namespace {

using tvk_standin::Call;

// The main-panel controls as run control leaves them.
struct MemoryRunPanel : RunPanel {
    void SetGoLabel(std::string_view l) override { go_label = l; }
    void ShowRunActive(bool a) override { run_active = a; }
    void ShowRecordingStatus(std::string_view t) override { recording_status = t; }
    void SetElapsedText(std::string_view t) override { elapsed = t; }
    void SetStopTimeValue(std::uint32_t s) override { stop_time_shown = s; }
    void SetRecordSwitch(bool on) override {
        record_switch = on;
        ++record_switch_sets;
    }
    void ShowLostSamples(std::uint64_t n) override { lost = n; }
    void SetScopeButtonDimmed(bool d) override { scope_dimmed = d; }
    void SetFftButtonDimmed(bool d) override { fft_dimmed = d; }
    void SetDunelSwitchDimmed(bool d) override { dunel_dimmed = d; }
    void StartStripChart() override { ++strip_starts; }

    std::string go_label = "Go";
    bool run_active = false;
    std::string recording_status;
    std::string elapsed;
    std::uint32_t stop_time_shown = 0;
    bool record_switch = false;
    int record_switch_sets = 0;
    std::uint64_t lost = 12345;  // set by every start
    bool scope_dimmed = true;
    bool fft_dimmed = true;
    bool dunel_dimmed = false;
    int strip_starts = 0;
};

// The data server's side of the shared segment. Address fields are offsets
// from the start of the struct; 0 is no address, so the ring starts later.
struct FakeSegment {
    std::uint64_t pad;
    // The ring holds 1024 words, or 512 samples. The length must agree with the ring_length that
    // SetUp stores, since Push wraps by that field.
    std::uint16_t ring[1024];
    std::uint32_t write_index;
    // Counts all words ever written and does not wrap with the ring, so more than a ring's worth
    // of new words between two ticks can be told from a few.
    std::uint64_t words_written;
    std::uint32_t ring_length;
    std::uint16_t output[16];
    std::uint32_t block_index;
    std::uint32_t output_length;
};

// Collects the lines sent to the log sink; SetUp empties it, so tests can check the exact number
// of lines.
std::vector<std::string> g_log;

// An output generator whose thread is simulated by the test: Start is noted
// among the driver calls, so that its place in the start sequence shows.
struct FakeOutput final : OutputPort {
    void Start() override { tvk_standin::calls.push_back({"StartOutput"}); }
    // Start does not set this flag. A test sets timer_exists itself when the stop should go
    // through the handshake with an output thread; otherwise the stop finds no such thread.
    bool IsRunning() const override { return timer_exists.load(); }
    void Discard() override {
        timer_exists = false;
        ++discarded;
    }
    void ReleaseWavBuffer() override { ++wav_releases; }
    void OpenPanel(int, int, int, int) override {}

    std::atomic<bool> timer_exists{false};
    std::atomic<int> discarded{0};
    int wav_releases = 0;
};

class RunControlTest : public ::testing::Test {
  protected:
    void SetUp() override {
        FerrunClear();
        ResetRunControlState();
        TheStream() = StreamState{};
        CloseRecording(TheRecording());
        TheRecording() = RecordingState{};
        tvk_standin::Reset();
        g_log.clear();
        InstallLogSink({[](std::string_view line) { g_log.emplace_back(line); }, nullptr});

        seg_ = std::make_unique<FakeSegment>();
        seg_->ring_length = 1024;
        seg_->output_length = 16;
        TheDriver() = DriverState{};
        TheDriver().driver_handle = 5;
        TVK_Configuration& c = TheDriver().configuration;
        c.ring = offsetof(FakeSegment, ring);
        c.ring_write_index = offsetof(FakeSegment, write_index);
        c.words_written = offsetof(FakeSegment, words_written);
        c.ring_length = offsetof(FakeSegment, ring_length);
        c.output_buffer = offsetof(FakeSegment, output);
        c.output_block_index = offsetof(FakeSegment, block_index);
        c.output_length = offsetof(FakeSegment, output_length);
        std::strcpy(c.serial, "FR-TEST");
        FakeSegment* seg = seg_.get();
        tvk_standin::script.address = [seg](std::int32_t, std::uint32_t off) -> void* {
            return off == 0 ? nullptr : reinterpret_cast<char*>(seg) + off;
        };
        TheRun().panel = &panel_;
        InstallOutputPort(&output_);
        InstallScopePort(&scope_);
    }
    void TearDown() override {
        InstallOutputPort(nullptr);
        InstallScopePort(nullptr);
        CloseRecording(TheRecording());
        InstallLogSink({});
        ResetRunControlState();
        TheDriver() = DriverState{};
        tvk_standin::Reset();
    }

    // The data server writes one tagged sample.
    void Push(int module, int channel, std::uint16_t value) {
        FakeSegment& s = *seg_;
        s.ring[s.write_index] = MakeTag(module, channel);
        s.ring[s.write_index + 1] = value;
        s.write_index = (s.write_index + 2) % s.ring_length;
        s.words_written += 2;
    }
    void Module(int m, std::uint16_t flags) { Channel(m, 0).flags = flags; }
    static std::vector<Call> Calls(std::string_view name) { return tvk_standin::Named(name); }
    // Names of the driver calls made so far, without GetLastError.
    static std::vector<std::string> CallNames() {
        std::vector<std::string> out;
        for (const Call& c : tvk_standin::calls)
            if (c.name != "GetLastError") out.push_back(c.name);
        return out;
    }
    void StartAt(double t) {
        MainTimerTick(t);
        GoPressed();
        ASSERT_EQ(TheRun().run_state.load(), kRunRunning);
    }

    MemoryRunPanel panel_;
    std::unique_ptr<FakeSegment> seg_;
    FakeOutput output_;
    test_support::FakeScope scope_;
};

TEST_F(RunControlTest, NoActiveModuleReportsEveryModuleInactiveAndStartsNothing) {
    TheStream().baseline[3][4].sum[0] = 99;
    TheStream().baseline[3][4].count = 7;
    Module(4, kFlagOn);
    Channel(4, 0).passive = 1;  // relays: never part of a run
    GoPressed();
    EXPECT_EQ(TheRun().run_state.load(), kRunIdle);
    EXPECT_EQ(TheRun().any_module_active, 0);
    const auto active = Calls("MOD_SetActive");
    ASSERT_EQ(active.size(), 8u);
    for (int slot = 0; slot < 8; ++slot) {
        EXPECT_EQ(active[slot].slot, slot);
        EXPECT_EQ(active[slot].args.at(0), 0.0) << slot;
    }
    EXPECT_EQ(CallNames(), std::vector<std::string>(8, "MOD_SetActive"));
    EXPECT_EQ(panel_.go_label, "Go");
    EXPECT_EQ(panel_.lost, 12345u);  // panel untouched
    EXPECT_EQ(TheStream().baseline[3][4].sum[0], 0);
    EXPECT_EQ(TheStream().baseline[3][4].count, 0);
}

TEST_F(RunControlTest, StartSequenceInOrder) {
    Module(0, kFlagOn);
    Module(3, kFlagOutOn);  // an output module takes part through out_on
    Module(4, kFlagOn);
    Channel(4, 0).passive = 1;
    TheRun().stop_time = 30;
    TheTableLink().scope_channel_count = [] { return 1; };

    StartAt(10.2);
    std::vector<std::string> expected(8, "MOD_SetActive");
    for (const char* n : {"Prepare", "StartOutput", "MOD_SetStartMode", "Start"})
        expected.push_back(n);
    EXPECT_EQ(CallNames(), expected);
    const auto active = Calls("MOD_SetActive");
    for (int slot = 0; slot < 8; ++slot)
        EXPECT_EQ(active[slot].args.at(0), slot == 0 || slot == 3 ? 1.0 : 0.0) << slot;
    EXPECT_EQ(Calls("Prepare").at(0).args.at(0), 100.0);
    EXPECT_TRUE(TheDriver().crate.bound());
    EXPECT_EQ(TheRun().first_tick, 1);
    EXPECT_EQ(TheRun().any_module_active, 1);
    EXPECT_EQ(panel_.go_label, "Stop");
    EXPECT_TRUE(panel_.run_active);
    EXPECT_EQ(panel_.elapsed, "Time: 0");
    EXPECT_EQ(panel_.stop_time_shown, 30u);
    EXPECT_EQ(panel_.lost, 0u);
    EXPECT_FALSE(panel_.scope_dimmed);  // a channel is on the scope
    EXPECT_FALSE(panel_.fft_dimmed);
    EXPECT_TRUE(panel_.dunel_dimmed);
    EXPECT_EQ(panel_.strip_starts, 1);  // the strip chart starts again with the run
    EXPECT_EQ(TheRun().run_start_seconds, 10.0);
}

// A run that cannot start is not started, with the reason logged: the
// sample ring out of reach (nothing could be drained), or the crate refusing
// to start. Go stays Go, nothing is decoded, the next press tries again.
TEST_F(RunControlTest, ARunThatCannotStartIsNotStarted) {
    struct Case {
        const char* name;
        bool ring;
        std::int32_t start_result;
        const char* logged;
    } cases[] = {{"ring out of reach", false, 0, "sample ring"},
                 {"start refused", true, -1, "the crate did not start"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        if (!c.ring) tvk_standin::script.address = {};
        tvk_standin::script.start_result = c.start_result;
        Module(0, kFlagOn);
        panel_.go_label = "Go";
        MainTimerTick(1.0);
        GoPressed();
        EXPECT_EQ(TheRun().run_state.load(), kRunIdle);
        EXPECT_EQ(panel_.go_label, "Go");
        EXPECT_EQ(panel_.strip_starts, 0);  // the last run's chart stays
        EXPECT_EQ(Calls("Start").size(), c.ring ? 1u : 0u);
        bool found = false;
        for (const std::string& l : g_log) found |= l.find(c.logged) != std::string::npos;
        EXPECT_TRUE(found) << testing::PrintToString(g_log);
        Push(0, 0, 1);
        MainTimerTick(1.5);
        EXPECT_EQ(TheStream().acc[0][0].count, 0);
    }
}

TEST_F(RunControlTest, ScopeAndFftDimmedWithoutScopeChannels) {
    Module(0, kFlagOn);
    // Both flags are true by default, so they are cleared first; otherwise the test would pass
    // even if the start left them alone.
    panel_.scope_dimmed = panel_.fft_dimmed = false;
    StartAt(1);
    EXPECT_TRUE(panel_.scope_dimmed);
    EXPECT_TRUE(panel_.fft_dimmed);
}

TEST_F(RunControlTest, StartModes) {
    struct Case {
        const char* name;
        std::vector<std::pair<int, std::uint16_t>> modules;  // slot, channel-0 flags
        std::vector<std::pair<int, int>> calls;              // slot, mode
        int ext_start_all;
    };
    const std::uint16_t on = kFlagOn, ext = kFlagExtStart, out = kFlagOutOn;
    const Case cases[] = {
        {"all on start at once", {{0, on}, {2, on}}, {{255, 0}}, 0},
        {"all on wait: one broadcast", {{0, on | ext}, {2, on | ext}}, {{255, 0}, {255, 1}}, 1},
        {"some wait", {{0, on | ext}, {2, on}}, {{255, 0}, {0, 1}}, 0},
        {"an output waits", {{0, on}, {3, out | ext}}, {{255, 0}, {3, 1}}, 0},
        {"only an output, waiting", {{3, out | ext}}, {{255, 0}, {3, 1}}, 0},
        {"a module that is off does not wait", {{0, on}, {5, ext}}, {{255, 0}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FerrunClear();
        tvk_standin::Reset();
        TheRun().ext_start_all = 0;
        for (auto [slot, flags] : c.modules) Module(slot, flags);
        SetStartModes();
        std::vector<std::pair<int, int>> got;
        for (const Call& call : Calls("MOD_SetStartMode"))
            got.emplace_back(call.slot, static_cast<int>(call.args.at(0)));
        EXPECT_EQ(got, c.calls);
        EXPECT_EQ(TheRun().ext_start_all, c.ext_start_all);
    }
}

TEST_F(RunControlTest, SamplesInTheRingBeforeThePressAreNeverDecoded) {
    Module(0, kFlagOn);
    for (int i = 0; i < 10; ++i) Push(0, 0, 1000);
    StartAt(5.0);
    MainTimerTick(5.1);
    EXPECT_EQ(TheRun().first_tick, 1);  // nothing new yet
    EXPECT_EQ(TheStream().acc[0][0].count, 0);
    Push(0, 0, 7);
    Push(0, 0, 9);
    MainTimerTick(5.2);
    EXPECT_EQ(TheRun().first_tick, 0);
    EXPECT_EQ(TheStream().acc[0][0].count, 2);
    EXPECT_EQ(TheStream().acc[0][0].sum, 16.0);
}

TEST_F(RunControlTest, RunClockStartsAtTheFirstTickWithData) {
    Module(0, kFlagOn);
    StartAt(100.3);
    MainTimerTick(101.5);
    MainTimerTick(102.9);
    EXPECT_EQ(panel_.elapsed, "Time: 0");
    EXPECT_EQ(TheRun().elapsed_seconds, 0u);
    Push(0, 1, 5);
    MainTimerTick(103.7);  // data: the clock restarts at 103
    EXPECT_EQ(TheRun().run_start_seconds, 103.0);
    EXPECT_EQ(panel_.elapsed, "Time: 0");
    MainTimerTick(103.99);
    EXPECT_EQ(panel_.elapsed, "Time: 0");
    MainTimerTick(104.01);
    EXPECT_EQ(panel_.elapsed, "Time: 1");
    MainTimerTick(110.5);
    EXPECT_EQ(panel_.elapsed, "Time: 7");
    EXPECT_EQ(TheRun().run_state.load(), kRunRunning);  // default stop time never ends it
}

TEST_F(RunControlTest, StopTimeEndsTheRunWhenTheElapsedTimeReachesIt) {
    struct Case {
        std::uint32_t stop_time;
        double stops_at;  // first tick at which the run has stopped
        const char* shown;
    };
    for (const Case& c : {Case{0, 51.0, "Time: 1"}, Case{1, 51.0, "Time: 1"},
                          Case{2, 52.0, "Time: 2"}, Case{5, 55.0, "Time: 5"}}) {
        SCOPED_TRACE(c.stop_time);
        tvk_standin::calls.clear();
        Module(0, kFlagOn);
        TheRun().stop_time = c.stop_time;
        StartAt(49.5);
        Push(0, 0, 1);
        MainTimerTick(50.0);  // first data: the clock starts at 50
        for (double t = 50.5; t < c.stops_at; t += 0.5) {
            MainTimerTick(t);
            ASSERT_EQ(TheRun().run_state.load(), kRunRunning) << t;
        }
        MainTimerTick(c.stops_at);
        EXPECT_EQ(TheRun().run_state.load(), kRunIdle);
        EXPECT_EQ(Calls("Stop").size(), 1u);
        EXPECT_EQ(panel_.go_label, "Go");
        EXPECT_EQ(panel_.elapsed, c.shown);
    }
}

TEST_F(RunControlTest, SecondPressStops) {
    Module(0, kFlagOn | kFlagExtStart);
    StartAt(3);
    EXPECT_EQ(TheRun().ext_start_all, 1);
    panel_.record_switch = true;
    tvk_standin::Reset();
    GoPressed();
    EXPECT_EQ(TheRun().run_state.load(), kRunIdle);
    EXPECT_EQ(CallNames(), (std::vector<std::string>{"Stop", "MOD_SetStartMode"}));
    EXPECT_EQ(Calls("MOD_SetStartMode").at(0).slot, 255);
    EXPECT_EQ(Calls("MOD_SetStartMode").at(0).args.at(0), 0.0);
    EXPECT_EQ(TheRun().ext_start_all, 0);
    EXPECT_FALSE(panel_.record_switch);
    EXPECT_EQ(panel_.go_label, "Go");
    EXPECT_FALSE(panel_.run_active);
    EXPECT_FALSE(panel_.dunel_dimmed);
    EXPECT_TRUE(panel_.scope_dimmed);  // no scope layer: the stop dims both buttons
    EXPECT_TRUE(panel_.fft_dimmed);
}

TEST_F(RunControlTest, StopCallsTheScopeAndSpectrumStops) {
    TheTableLink().scope_channel_count = [] { return 1; };
    Module(0, kFlagOn);
    StartAt(3);
    EXPECT_FALSE(panel_.scope_dimmed);
    GoPressed();
    EXPECT_EQ(scope_.stops, std::vector<std::int32_t>{kRunIdle});
    EXPECT_EQ(scope_.spectrum_stops, std::vector<std::int32_t>{kRunIdle});
    EXPECT_TRUE(panel_.scope_dimmed);
    EXPECT_TRUE(panel_.fft_dimmed);
    EXPECT_EQ(output_.wav_releases, 1);
}

TEST_F(RunControlTest, StopWithOutputWaitsForTheOutputThread) {
    output_.timer_exists = true;
    Module(0, kFlagOn);
    StartAt(3);
    tvk_standin::Reset();
    std::atomic<bool> saw_request{false};
    std::thread output([&] {
        // The output thread's tick: on a stop request it stops the crate and
        // writes 0.
        while (TheRun().run_state.load() != kRunStopRequested) std::this_thread::yield();
        saw_request = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        TheRun().run_state.store(kRunIdle);
    });
    GoPressed();
    output.join();
    EXPECT_TRUE(saw_request);
    EXPECT_EQ(TheRun().run_state.load(), kRunIdle);
    EXPECT_EQ(output_.discarded.load(), 1);
    EXPECT_TRUE(Calls("Stop").empty());  // the output thread stopped the crate
    EXPECT_EQ(Calls("MOD_SetStartMode").size(), 1u);
    EXPECT_EQ(panel_.go_label, "Go");
    EXPECT_TRUE(g_log.empty());
}

// An output thread that never answers: the UI thread gives up after the
// bound, says so in the log, stops the crate itself and finishes the stop.
TEST_F(RunControlTest, StopHandshakeGivesUpAfterTheBound) {
    output_.timer_exists = true;
    Module(0, kFlagOn);
    StartAt(3);
    tvk_standin::Reset();
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(RequestOutputStop(std::chrono::milliseconds(50)));
    const auto waited = std::chrono::steady_clock::now() - t0;
    EXPECT_GE(waited, std::chrono::milliseconds(50));
    EXPECT_EQ(TheRun().run_state.load(), kRunIdle);
    EXPECT_EQ(Calls("Stop").size(), 1u);
    EXPECT_EQ(output_.discarded.load(), 1);
    ASSERT_EQ(g_log.size(), 1u);
    EXPECT_NE(g_log[0].find("did not stop the crate within 50 ms"), std::string::npos) << g_log[0];
}

// The same through the Stop button, with the default bound.
TEST_F(RunControlTest, StopButtonReturnsWhenTheOutputThreadNeverAnswers) {
    output_.timer_exists = true;
    Module(0, kFlagOn);
    StartAt(3);
    tvk_standin::Reset();
    const auto t0 = std::chrono::steady_clock::now();
    GoPressed();
    const auto waited = std::chrono::steady_clock::now() - t0;
    EXPECT_GE(waited, kOutputStopBound);
    EXPECT_EQ(TheRun().run_state.load(), kRunIdle);
    EXPECT_EQ(Calls("Stop").size(), 1u);
    EXPECT_EQ(Calls("MOD_SetStartMode").size(), 1u);
    EXPECT_EQ(panel_.go_label, "Go");
    EXPECT_EQ(g_log.size(), 1u);
}

// A lost crate with the output thread running: the run stops at once, with
// no call to the server from either thread (each would wait for its
// timeout) and the output thread discarded.
TEST_F(RunControlTest, ALostCrateStopsWithoutWaitingForTheOutputThread) {
    output_.timer_exists = true;
    Module(0, kFlagOn);
    StartAt(3);
    tvk_standin::Reset();
    TheRun().crate_lost = 1;
    const auto t0 = std::chrono::steady_clock::now();
    StopRun();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, kOutputStopBound / 4);
    EXPECT_EQ(TheRun().run_state.load(), kRunIdle);
    EXPECT_EQ(output_.discarded.load(), 1);
    EXPECT_TRUE(tvk_standin::calls.empty());
    EXPECT_EQ(panel_.go_label, "Go");
}

// Go after a lost crate: the crate is reached again first (the server
// started again, or attached); when that fails, the reason is logged and no
// run starts; when it works, the run starts as usual.
TEST_F(RunControlTest, GoAfterALostCrateReachesItFirstOrSaysWhyNot) {
    Module(0, kFlagOn);
    struct Case {
        bool reachable;
        std::int32_t state;
        const char* logged;
    } cases[] = {{false, kRunIdle, "the crate is not reachable; the run was not started"},
                 {true, kRunRunning, "The crate answers again."}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reachable);
        g_log.clear();
        TheRun().crate_lost = 1;
        int tries = 0;
        TheRun().reconnect = [&] {
            ++tries;
            return c.reachable;
        };
        MainTimerTick(1.0);
        GoPressed();
        EXPECT_EQ(tries, 1);
        EXPECT_EQ(TheRun().run_state.load(), c.state);
        EXPECT_EQ(TheRun().crate_lost, c.reachable ? 0 : 1);
        bool found = false;
        for (const std::string& l : g_log) found |= l.find(c.logged) != std::string::npos;
        EXPECT_TRUE(found) << testing::PrintToString(g_log);
        EXPECT_EQ(Calls("Start").size(), c.reachable ? 1u : 0u);
        if (TheRun().run_state.load() != kRunIdle) GoPressed();  // stop
        TheRun().reconnect = nullptr;
    }
}

TEST_F(RunControlTest, NewStartClearsSumsSquaresAndCounts) {
    Module(0, kFlagOn);
    Channel(0, 1).flags = kFlagOn | kFlagRms;
    Channel(0, 1).cal[0][1] = 1.0;  // value = raw
    StartAt(1);
    Push(0, 0, 100);
    Push(0, 1, 200);
    MainTimerTick(1.5);
    ASSERT_EQ(TheStream().acc[0][1].count, 1);
    ASSERT_GT(TheStream().acc[0][1].sum_sq, 0.0);
    TheStream().acc[0][0].previous = 3.0;
    GoPressed();  // stop
    GoPressed();  // start again
    for (int k : {0, 1}) {
        const ChannelAccumulators& a = TheStream().acc[0][k];
        EXPECT_EQ(a.sum, 0.0) << k;
        EXPECT_EQ(a.sum_sq, 0.0) << k;
        EXPECT_EQ(a.count, 0) << k;
        EXPECT_EQ(a.total, 0.0) << k;
        EXPECT_EQ(a.previous, kNoPrevious) << k;
    }
}

TEST_F(RunControlTest, StopTimeControlValue) {
    const std::pair<double, std::uint32_t> cases[] = {
        {0, 0}, {1, 1}, {59.9, 59}, {4294967295.0, kNoStopTime}, {1e12, kNoStopTime}, {-3, 0}};
    for (auto [value, expected] : cases) {
        SetStopTime(value);
        EXPECT_EQ(TheRun().stop_time, expected) << value;
    }
}

// Recording through the switch, in a private working directory.
class RunRecordTest : public RunControlTest {
  protected:
    void SetUp() override {
        RunControlTest::SetUp();
        old_cwd_ = std::filesystem::current_path();
        std::string tmpl = (std::filesystem::temp_directory_path() / "ostrel_runrecXXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
        std::filesystem::current_path(dir_);
    }
    void TearDown() override {
        RunControlTest::TearDown();
        std::filesystem::current_path(old_cwd_);
        std::filesystem::remove_all(dir_);
    }
    // The recordings in the folder (each with its summary beside it).
    std::vector<std::filesystem::path> Files() const {
        std::vector<std::filesystem::path> out;
        for (const auto& e : std::filesystem::directory_iterator(dir_))
            if (e.path().extension() == ".bin") out.push_back(e.path());
        return out;
    }

    std::filesystem::path old_cwd_;
    std::string dir_;
};

TEST_F(RunRecordTest, SwitchOnWhileIdleOpensAtTheFirstTickAndOffCloses) {
    Module(0, kFlagOn);
    Channel(0, 1).flags = kFlagOn;
    Channel(0, 1).record = 1;
    RecordSwitchChanged(true);
    MainTimerTick(1.0);  // idle: the request waits
    EXPECT_TRUE(Files().empty());
    StartAt(2.0);
    EXPECT_EQ(TheRun().record_capable, 1);
    MainTimerTick(2.1);
    ASSERT_EQ(Files().size(), 1u);
    const std::string name = Files()[0].filename().string();
    EXPECT_EQ(name.substr(0, 8), "FR_TEST_");
    EXPECT_EQ(TheRecording().recording_active, 1);
    // The panel names the file being written and its size (the head).
    EXPECT_EQ(panel_.recording_status, "Recording: 26.6 kB written\n" + name);
    Push(0, 0, 11);  // not recorded
    Push(0, 1, 22);
    Push(0, 1, 33);
    MainTimerTick(2.2);
    RecordSwitchChanged(false);
    Push(0, 1, 44);
    MainTimerTick(2.3);  // the drain comes first, then the close
    EXPECT_EQ(TheRecording().recording_active, 0);
    EXPECT_EQ(TheRecording().recording_file, -1);
    EXPECT_EQ(std::filesystem::file_size(Files()[0]), kRecordingDataOffset + 3 * 4);
    EXPECT_TRUE(std::filesystem::exists(Files()[0].string() + ".summary"));
    // The close is logged with the name and the samples written, and noted
    // on the panel.
    EXPECT_EQ(g_log,
              (std::vector<std::string>{"Recording " + name + " closed, 3 samples written."}));
    EXPECT_EQ(panel_.recording_status, "Closed: 3 samples written\n" + name);
}

TEST_F(RunRecordTest, NotRecordCapableTurnsTheSwitchBackOffAndSaysHowToMarkAChannel) {
    Module(0, kFlagOn);
    Channel(0, 20).flags = kFlagOn;  // beyond the 16 displayed channels
    Channel(0, 20).record = 1;
    Channel(0, 1).record = 1;  // off
    StartAt(2.0);
    EXPECT_EQ(TheRun().record_capable, 0);
    panel_.record_switch = true;
    RecordSwitchChanged(true);
    MainTimerTick(2.1);
    EXPECT_FALSE(panel_.record_switch);
    EXPECT_TRUE(Files().empty());
    EXPECT_EQ(TheRecording().record_on_request, 0);
    // The user is told why the switch went off, and how to mark a channel.
    ASSERT_EQ(g_log.size(), 1u);
    EXPECT_NE(g_log[0].find("no channel that takes part in the run is marked for recording"),
              std::string::npos)
        << g_log[0];
    EXPECT_NE(g_log[0].find("tick \"Record to file\""), std::string::npos) << g_log[0];
}

TEST_F(RunRecordTest, FailedOpenIsLoggedAndTheSwitchSetOff) {
    Module(0, kFlagOn);
    Channel(0, 0).record = 1;
    StartAt(2.0);
    std::filesystem::remove(dir_);  // the working directory is gone
    panel_.record_switch = true;
    RecordSwitchChanged(true);
    MainTimerTick(2.1);
    EXPECT_FALSE(panel_.record_switch);
    EXPECT_EQ(TheRecording().recording_active, 0);
    ASSERT_EQ(g_log.size(), 1u);
    EXPECT_NE(g_log[0].find("FR_TEST_"), std::string::npos) << g_log[0];
    EXPECT_NE(g_log[0].find("No such file"), std::string::npos) << g_log[0];
    std::filesystem::create_directory(dir_);
}

TEST_F(RunRecordTest, FailedBlockWriteIsLoggedClosedAndTheSwitchSetOff) {
    // The child runs the test afresh, so the recording's writing thread is
    // its own (a forked child would have none).
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Module(0, kFlagOn);
    Channel(0, 0).record = 1;
    StartAt(2.0);
    RecordSwitchChanged(true);
    panel_.record_switch = true;
    MainTimerTick(2.1);
    ASSERT_EQ(TheRecording().recording_active, 1);
    // In a child process: the file may grow by 100 bytes beyond its head,
    // so the first block (512 samples) fails to write.
    const auto child = [this] {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlim_t limit = kRecordingDataOffset + 100;
        rlimit rl{limit, limit};
        if (setrlimit(RLIMIT_FSIZE, &rl) != 0) std::_Exit(3);
        // The writing thread finds the failure; a later tick ends the
        // recording (within a couple of seconds, whatever the machine's load).
        double t = 2.2;
        for (int n = 0; n < 200 && TheRecording().recording_active; ++n, t += 0.1) {
            if (n < 2) {
                for (int i = 0; i < 300; ++i) Push(0, 0, static_cast<std::uint16_t>(i));
            }
            MainTimerTick(t);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // The failure, then the close with what reached the file: the 25
        // whole samples (100 bytes) that fit under the limit.
        const bool ok = g_log.size() == 2 && !panel_.record_switch &&
                        TheRecording().recording_active == 0 && TheRecording().recording_file == -1 &&
                        g_log[0].find("FR_TEST_") != std::string::npos &&
                        g_log[1].find("closed, 25 samples written.") != std::string::npos &&
                        TheRun().run_state.load() == kRunRunning;
        for (const std::string& l : g_log) std::fprintf(stderr, "log: %s\n", l.c_str());
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);  // the child's own folder
        std::_Exit(ok ? 0 : 1);
    };
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "log: .*FR_TEST_");
}

TEST_F(RunRecordTest, StopClosesTheRecordingAndSetsTheSwitchOff) {
    Module(0, kFlagOn);
    Channel(0, 0).record = 1;
    StartAt(2.0);
    RecordSwitchChanged(true);
    panel_.record_switch = true;
    MainTimerTick(2.1);
    Push(0, 0, 5);
    MainTimerTick(2.2);
    GoPressed();
    EXPECT_EQ(TheRecording().recording_active, 0);
    EXPECT_EQ(TheRecording().recording_file, -1);
    EXPECT_FALSE(panel_.record_switch);
    ASSERT_EQ(Files().size(), 1u);
    EXPECT_EQ(std::filesystem::file_size(Files()[0]), kRecordingDataOffset + 4);
    ASSERT_EQ(g_log.size(), 1u);
    EXPECT_EQ(g_log[0],
              "Recording " + Files()[0].filename().string() + " closed, 1 sample written.");
}

TEST_F(RunControlTest, OverrunLogsOneLinePerTickAndKeepsTheRunTotal) {
    Module(0, kFlagOn);
    StartAt(1.0);
    Push(0, 0, 1);
    MainTimerTick(1.1);
    EXPECT_TRUE(g_log.empty());
    EXPECT_EQ(panel_.lost, 0u);

    for (int i = 0; i < 600; ++i) Push(0, 0, 2);  // 1200 words: more than the ring
    MainTimerTick(1.2);
    ASSERT_EQ(g_log.size(), 1u);
    EXPECT_NE(g_log[0].find("600 samples lost"), std::string::npos) << g_log[0];
    EXPECT_EQ(panel_.lost, 600u);
    EXPECT_EQ(TheStream().acc[0][0].count, 1);  // overwritten words are not decoded

    Push(0, 0, 3);
    MainTimerTick(1.3);  // a tick without overrun adds no line
    EXPECT_EQ(g_log.size(), 1u);
    EXPECT_EQ(TheStream().acc[0][0].count, 2);

    for (int i = 0; i < 520; ++i) Push(0, 0, 2);
    MainTimerTick(1.4);
    ASSERT_EQ(g_log.size(), 2u);
    EXPECT_NE(g_log[1].find("520 samples lost"), std::string::npos) << g_log[1];
    EXPECT_EQ(panel_.lost, 1120u);

    GoPressed();
    GoPressed();  // a new run starts from 0
    EXPECT_EQ(panel_.lost, 0u);
}

}  // namespace
}  // namespace ostrel
