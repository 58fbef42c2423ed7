// Faults injected into real processes: ostrel-record and the data server it
// starts, each in its own working and runtime folders.
//
// - The recorder is suspended (SIGSTOP) for longer than the crate's ring
//   holds, then resumed: it reports the samples lost, the run goes on to its
//   end, and the count is exact: the samples in the recording (every channel
//   of the crate is recorded) and the samples reported lost add up to what
//   the crate wrote, to the sample.
// - The data server is killed (SIGKILL) or hangs (SIGSTOP) during a run: the
//   recorder says so and ends within about a second of the loss with its own
//   exit status, and the recording it closes is whole and readable.
// - A client of the data server that never reads its replies is dropped by
//   the server, and a recording beside it loses nothing.
// - Another program stops the crate during a recording: the recorder says
//   which module's data stopped and ends with its own status; the file is
//   whole.
// - A second program on a unit that a live one controls is refused, naming
//   the unit and the other's process id, and the first one's run goes on
//   untouched; once the first has ended, the unit is free again.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/os.h"
#include "platform/tvk/protocol.h"
#include "tests/support/tvk_raw_client.h"
#include "tests/app/app_process.h"
#include "tests/support/dump_run.h"
#include "tools/ostrel-dump/dump.h"
#include "tools/ostrel-record/options.h"

namespace ostrel {
namespace {

using app_test::Proc;
using app_test::ReadFile;
using app_test::TempDir;
namespace fs = std::filesystem;

const std::string kBin = os::ExecutableDir();
const std::string kRecord = kBin + "/ostrel-record";

// One counter module: 2 channels at 3 MHz, 6 M samples/s; the ring holds
// about 2.8 s of it.
constexpr char kOneCounter[] = R"({
  "serial": "FR17-FAULT",
  "modules": [
    {"slot": 0, "kind": "Jorne", "channels": [
      {"channel": 0, "source": "pulse", "frequency": 1000},
      {"channel": 1, "source": "pulse", "frequency": 25000, "duty": 0.3}]}
  ]
})";

unsigned long long Number(const std::string& text, const std::string& pattern) {
    std::smatch m;
    if (!std::regex_search(text, m, std::regex(pattern))) return 0;
    return std::stoull(m[1]);
}

// The one recording a run left in `dir` (beside its summary), or "" (a
// failure says so).
std::string OnlyRecording(const fs::path& dir) {
    std::vector<fs::path> bins;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().extension() == ".bin") bins.push_back(e.path());
    EXPECT_EQ(bins.size(), 1u);
    return bins.size() == 1 ? bins[0].string() : std::string();
}

// Whether the recorder says it records (within 20 s of its start).
bool Records(const Proc& p) {
    return app_test::WaitFor(
        [&] { return ReadFile(p.err).find("recording to") != std::string::npos; }, 20);
}

// The one recording in `dir` exists and ostrel-dump reads it whole.
testing::AssertionResult RecordingReadsWhole(const fs::path& dir) {
    const std::string bin = OnlyRecording(dir);
    if (bin.empty()) return testing::AssertionFailure() << "no recording in " << dir;
    const test_support::DumpOut d = test_support::RunDump({bin});
    if (d.status != kDumpOk) return testing::AssertionFailure() << bin << ": " << d.err;
    return testing::AssertionSuccess();
}

TEST(Faults, SuspendedLongerThanTheRingLosesExactlyWhatTheCrateSays) {
    TempDir cwd, run;
    std::ofstream(cwd.path / "ferrun-u3.json") << kOneCounter;
    Proc p = app_test::Start(kRecord, {kRecord, "-u3", "-d", "7", "-r", "m0c0,m0c1", "-o", "runs"},
                             cwd.path, run.path, false, true);
    ASSERT_GT(p.pid, 0);
    ASSERT_TRUE(Records(p));
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    ::kill(p.pid, SIGSTOP);
    std::this_thread::sleep_for(std::chrono::milliseconds(4500));  // the ring holds ~2.8 s
    ::kill(p.pid, SIGCONT);
    const int status = app_test::Wait(p, 60);
    const std::string err = ReadFile(p.err);
    SCOPED_TRACE("stderr:\n" + err);
    EXPECT_EQ(status, record::kExitLost);
    EXPECT_NE(err.find("sample ring overrun"), std::string::npos);
    EXPECT_NE(err.find("duration reached"), std::string::npos);  // the run went on

    const unsigned long long lost = Number(err, R"((\d+) samples lost \(the crate wrote)");
    const unsigned long long wrote = Number(err, R"(the crate wrote (\d+)\))");
    EXPECT_GT(lost, 1'000'000u);  // more than a second and a half of data
    // The recording as ostrel-dump counts it.
    const std::string bin = OnlyRecording(cwd.path / "runs");
    ASSERT_FALSE(bin.empty());
    const test_support::DumpOut dumped = test_support::RunDump({bin});
    ASSERT_EQ(dumped.status, kDumpOk) << dumped.err;
    const std::string& header = dumped.out;
    const unsigned long long recorded = Number(header, R"(\nsamples: (\d+)\n)");
    EXPECT_GT(recorded, 0u);
    EXPECT_EQ(recorded + lost, wrote) << header;
}

// The pid a running data server wrote into its lock file.
pid_t ServerPid(const fs::path& run, int unit) {
    std::ifstream in(run / ("ferrun-u" + std::to_string(unit) + ".lock"));
    long pid = 0;
    in >> pid;
    return static_cast<pid_t>(pid);
}

double Seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The disk fills during a recording (a file-size limit on the recorder):
// the reason is said, the recording is closed and reads back whole up to
// its last complete sample, nothing is lost, and the recorder (whose work
// is the recording) ends at once with its write-failure status. (The
// application's run goes on without its recording: RunRecordTest.)
TEST(Faults, AFullDiskClosesTheRecordingWholeAndSaysWhy) {
    TempDir cwd, run;
    std::ofstream(cwd.path / "ferrun-u3.json") << kOneCounter;
    constexpr rlim_t kLimit = 6'000'000;  // about a quarter of a second of the crate's data
    // The data server runs without the limit (its shared segment is a file
    // too); the recorder attaches to it.
    const std::string server_exe = kBin + "/ferrun_ds";
    Proc server = app_test::Start(server_exe, {server_exe, "-p3", "-u3"}, cwd.path, run.path, false,
                                  false);
    ASSERT_GT(server.pid, 0);
    ASSERT_TRUE(app_test::WaitFor([&] { return ServerPid(run.path, 3) > 0; }, 20));
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit small = old;
    small.rlim_cur = kLimit;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);  // inherited by the recorder only
    Proc p = app_test::Start(kRecord, {kRecord, "-u3", "-d", "3", "-r", "m0c0,m0c1", "-o", "runs"},
                             cwd.path, run.path, false, true);
    setrlimit(RLIMIT_FSIZE, &old);
    ASSERT_GT(p.pid, 0);
    const int status = app_test::Wait(p, 60);
    const std::string err = ReadFile(p.err);
    SCOPED_TRACE("stderr:\n" + err);
    EXPECT_EQ(status, record::kExitWrite);
    EXPECT_NE(err.find(std::strerror(EFBIG)), std::string::npos);
    EXPECT_NE(err.find("the recording failed after"), std::string::npos);
    EXPECT_NE(err.find("\nostrel-record: 0 samples lost"), std::string::npos);
    const std::string bin = OnlyRecording(cwd.path / "runs");
    ASSERT_FALSE(bin.empty());
    EXPECT_LE(fs::file_size(bin), kLimit);
    EXPECT_GT(fs::file_size(bin), kLimit / 2);
    EXPECT_EQ(test_support::RunDump({"--csv", bin}).status, kDumpOk);
    ::kill(server.pid, SIGTERM);  // the recorder leaves a server it did not start running
    app_test::Wait(server, 20);
}

// Ctrl+C in a terminal reaches the whole foreground process group: the
// recorder ends its run cleanly (drained, file closed, the server it
// started ended), and the data server, in a session of its own, is not
// hit first, so nothing reads as a lost connection.
TEST(Faults, CtrlCEndsTheRecorderCleanlyAndNotItsServerFirst) {
    TempDir cwd, run;
    Proc p = app_test::Start(kRecord, {kRecord, "-u1", "-r", "m0c0", "-o", "runs"}, cwd.path,
                             run.path, false, true);
    ASSERT_GT(p.pid, 0);
    ASSERT_TRUE(Records(p));
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    const pid_t server = ServerPid(run.path, 1);
    ASSERT_GT(server, 0);
    ASSERT_NE(::getpgid(server), p.pid);  // not in the terminal's group
    ::kill(-p.pid, SIGINT);               // what the terminal does on Ctrl+C
    const int status = app_test::Wait(p, 30);
    const std::string err = ReadFile(p.err);
    SCOPED_TRACE("stderr:\n" + err);
    EXPECT_EQ(status, record::kExitOk);
    EXPECT_NE(err.find("interrupted (SIGINT)"), std::string::npos);
    EXPECT_EQ(err.find("was lost"), std::string::npos);
    EXPECT_EQ(err.find("stopped answering"), std::string::npos);
    EXPECT_TRUE(app_test::WaitFor([&] { return ::kill(server, 0) != 0; }, 10));  // ended with it
    EXPECT_TRUE(RecordingReadsWhole(cwd.path / "runs"));
}

TEST(Faults, ALostOrHangingServerEndsTheRecorderWithinASecond) {
    for (const int sig : {SIGKILL, SIGSTOP}) {
        SCOPED_TRACE(sig == SIGKILL ? "killed" : "hanging");
        TempDir cwd, run;
        Proc p = app_test::Start(kRecord, {kRecord, "-u2", "-r", "m0c0,m0c1", "-o", "runs"},
                                 cwd.path, run.path, false, true);
        ASSERT_GT(p.pid, 0);
        ASSERT_TRUE(Records(p));
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
        const pid_t server = ServerPid(run.path, 2);
        ASSERT_GT(server, 0);
        const double t0 = Seconds();
        ::kill(server, sig);
        const int status = app_test::Wait(p, 30);
        const double took = Seconds() - t0;
        if (sig == SIGSTOP) {
            ::kill(server, SIGKILL);  // the recorder never ends a server that hangs
            ::kill(server, SIGCONT);
        }
        const std::string err = ReadFile(p.err);
        SCOPED_TRACE("stderr:\n" + err);
        EXPECT_EQ(status, record::kExitCrateLost);
        EXPECT_NE(err.find("the data server stopped answering"), std::string::npos);
        // Seen within a second (and a tick), then the file closed: no call
        // waited for its timeout on the way out.
        EXPECT_LT(took, 2.0);
        EXPECT_TRUE(RecordingReadsWhole(cwd.path / "runs"));
    }
}

// A client of the data server that sends requests and never reads the
// replies, beside a recording: the server drops that client and goes on,
// and the recording loses nothing and ends as asked.
TEST(Faults, AClientThatDoesNotReadItsRepliesCostsARecorderNothing) {
    TempDir cwd, run;
    Proc p = app_test::Start(kRecord, {kRecord, "-u2", "-d", "4", "-r", "m0c0,m0c1", "-o", "runs"},
                             cwd.path, run.path, false, true);
    ASSERT_GT(p.pid, 0);
    ASSERT_TRUE(Records(p));
    const int fd = test_support::RawClient((run.path / "ferrun-u2.sock").string());
    ASSERT_GE(fd, 0);
    tvk::Request rq = test_support::RawRequest(tvk::Op::kGetConfiguration, 0);
    int sent = 0;
    for (; sent < 100000; ++sent) {
        rq.seq = static_cast<std::uint32_t>(sent + 1);
        if (::send(fd, &rq, sizeof rq, MSG_DONTWAIT | MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof rq))
            break;
    }
    EXPECT_LT(sent, 100000);  // dropped: it takes no more
    const int status = app_test::Wait(p, 30);
    ::close(fd);
    const std::string err = ReadFile(p.err);
    SCOPED_TRACE("stderr:\n" + err);
    EXPECT_EQ(status, record::kExitOk);
    EXPECT_NE(err.find("duration reached"), std::string::npos);
    EXPECT_NE(err.find("\nostrel-record: 0 samples lost"), std::string::npos);
    EXPECT_TRUE(RecordingReadsWhole(cwd.path / "runs"));
}

// Another program stops the crate in the middle of a recording: the data
// stops while the data server lives. The recorder says which module went
// quiet and ends with its own status, well before its duration, and the
// recording is whole.
TEST(Faults, DataThatStopsWhileTheServerLivesEndsTheRecorderWithItsOwnStatus) {
    TempDir cwd, run;
    Proc p = app_test::Start(kRecord, {kRecord, "-u2", "-d", "15", "-r", "m0c0,m0c1", "-o", "runs"},
                             cwd.path, run.path, false, true);
    ASSERT_GT(p.pid, 0);
    ASSERT_TRUE(Records(p));
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    const int fd = test_support::RawClient((run.path / "ferrun-u2.sock").string());
    ASSERT_GE(fd, 0);
    const tvk::Request rq = test_support::RawRequest(tvk::Op::kStop, 1);
    ASSERT_EQ(::send(fd, &rq, sizeof rq, MSG_NOSIGNAL), static_cast<ssize_t>(sizeof rq));
    tvk::Reply rp{};
    ASSERT_EQ(::recv(fd, &rp, sizeof rp, 0), static_cast<ssize_t>(sizeof rp));
    EXPECT_EQ(rp.status, tvk::kOk);
    const double t0 = Seconds();
    const int status = app_test::Wait(p, 30);
    const double took = Seconds() - t0;
    ::close(fd);
    const std::string err = ReadFile(p.err);
    SCOPED_TRACE("stderr:\n" + err);
    EXPECT_EQ(status, record::kExitStalled);
    EXPECT_NE(err.find("module 0 delivered no data for 1."), std::string::npos);
    EXPECT_NE(err.find("a module stopped delivering data after"), std::string::npos);
    EXPECT_LT(took, 3.0);  // a second of quiet, then the recording closed
    EXPECT_TRUE(RecordingReadsWhole(cwd.path / "runs"));
}

TEST(Faults, ASecondProgramOnAControlledUnitIsRefused) {
    TempDir cwd, run, cwd2;
    Proc first = app_test::Start(kRecord, {kRecord, "-u1", "-d", "4", "-r", "m0c1", "-o", "runs"},
                                 cwd.path, run.path, false, true);
    ASSERT_GT(first.pid, 0);
    ASSERT_TRUE(Records(first));
    // Another folder, the same unit (the same runtime folder: the same user).
    Proc second = app_test::Start(kRecord, {kRecord, "-u1", "-d", "1", "-o", "runs"}, cwd2.path,
                                  run.path, false, true);
    EXPECT_EQ(app_test::Wait(second, 20), record::kExitInUse);
    const std::string refused = ReadFile(second.err);
    EXPECT_NE(refused.find("unit 1 is controlled by another program (process " +
                           std::to_string(first.pid) + ")"),
              std::string::npos)
        << refused;
    EXPECT_FALSE(fs::exists(cwd2.path / "runs"));  // it did nothing
    // The first run was not disturbed.
    EXPECT_EQ(app_test::Wait(first, 30), record::kExitOk) << ReadFile(first.err);
    EXPECT_NE(ReadFile(first.err).find("duration reached"), std::string::npos);
    // The unit is free again.
    Proc third = app_test::Start(kRecord, {kRecord, "-u1", "-d", "0.5", "-r", "none"}, cwd2.path,
                                 run.path, false, true);
    EXPECT_EQ(app_test::Wait(third, 30), record::kExitOk) << ReadFile(third.err);
}

}  // namespace
}  // namespace ostrel
