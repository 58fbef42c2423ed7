// ostrel-record end to end, as a script would run it, on the simulated
// default crate: each run in its own working and runtime folders, with a
// settings file that marks Alvo (slot 0) channels 0 (50 Hz sine, 5 V) and 1
// (1.25 V DC) for recording at 1000 Hz while every other module sits out
// (and holds one damaged field, repaired with the application's log line).
//
// - A 3 s run with live values every 0.5 s: the CSV header names exactly the
//   two channels with their unit, six lines follow, the DC channel's mean is
//   1.25 V within 0.1 %; the recording holds exactly floor(3 s x rate)
//   samples per channel, the first 3 s of each (read with ostrel-dump), and
//   its HDF5
//   export reads back with the same samples; the data server it started has
//   ended.
// - SIGINT in the middle of a run on a data server that was already running
//   (another settings file, given by option) ends it cleanly: exit 0, a
//   readable recording with every drained sample, the server left running.
// - ostrel-record killed with SIGKILL: the data server it started ends by
//   itself; a server started by hand, which a killed recorder had attached
//   to, keeps running.
// - The exit codes: bad arguments, no data server, an output folder that
//   cannot be made, and a recording that outgrows the file size limit.
// - The README's script example works as written.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "config/channel_table.h"
#include "config/settings_file.h"
#include "platform/os/os.h"
#include "tests/app/app_process.h"
#include "tests/support/h5_read.h"
#include "tests/support/signal_measure.h"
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
constexpr char kSettings[] = "Ostrel-FR17-4410.ini";
constexpr double kRate = 1000.0;   // Hz asked of each recorded channel
constexpr double kTick = 0.02;     // the recorder's main-timer tick, s
constexpr double kDcLevel = 1.25;  // V on Alvo channel 1

// The settings a user would have saved: Alvo channels 0 and 1 at 1000 Hz in
// the +-10 V range, marked for recording; every other module sits out runs.
void WritePreparedSettings(const fs::path& path) {
    static ConfigState s;
    s = ConfigState{};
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
    s.table[3][7].unit = 99;  // damaged: repaired on load with a log line
    ASSERT_EQ(SaveSettingsFile(path.string(), s), "");
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> v;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) v.push_back(line);
    return v;
}

std::vector<fs::path> Recordings(const fs::path& dir) {
    std::vector<fs::path> bins;
    if (!fs::is_directory(dir)) return bins;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().extension() == ".bin") bins.push_back(e.path());
    return bins;
}

// The seconds of data the recorder reports at its end (from the first
// data, as the run clock counts), and the seconds from the start of the
// crate to the last drain of the ring: the time the recording covers.
double ReportedDataSeconds(const std::string& err) {
    std::smatch m;
    const std::regex re("after ([0-9.]+) s of data");
    return std::regex_search(err, m, re) ? std::stod(m[1]) : -1.0;
}
double ReportedRunSeconds(const std::string& err) {
    std::smatch m;
    const std::regex re("run ([0-9.]+) s from the start of the crate");
    return std::regex_search(err, m, re) ? std::stod(m[1]) : -1.0;
}

using test_support::DumpOut;
DumpOut Dump(std::vector<std::string> args) { return test_support::RunDump(std::move(args)); }

// A recording's samples per channel (module 0 only) through ostrel-dump --csv.
struct Samples {
    std::map<int, std::vector<double>> value, time;
    std::map<int, std::vector<int>> raw;
};
Samples ReadCsv(const fs::path& bin) {
    Samples s;
    DumpOut d = Dump({"--csv", bin.string()});
    EXPECT_EQ(d.status, 0) << d.err;
    const std::vector<std::string> lines = Lines(d.out);
    for (std::size_t i = 1; i < lines.size(); ++i) {
        double t = 0, x = 0;
        int m = -1, k = -1, raw = 0;
        if (std::sscanf(lines[i].c_str(), "%lf,%d,%d,%d,%lf", &t, &m, &k, &raw, &x) != 5 ||
            m != 0) {
            ADD_FAILURE() << "unexpected CSV line " << lines[i];
            break;
        }
        s.value[k].push_back(x);
        s.time[k].push_back(t);
        s.raw[k].push_back(raw);
    }
    return s;
}

// The rate the crate achieved for Alvo channel `k`, from the recording's head.
double RecordedRate(const fs::path& bin, int k) {
    DumpOut d = Dump({bin.string()});
    std::smatch m;
    const std::regex re("module 0 channel " + std::to_string(k) + ": .*\\n.*rate ([0-9.e+]+) Hz");
    return std::regex_search(d.out, m, re) ? std::stod(m[1]) : -1.0;
}

TEST(OstrelRecord, ThreeSecondsWithLiveValuesRecordsAndExports) {
    TempDir cwd, run;
    WritePreparedSettings(cwd.path / kSettings);
    Proc p = app_test::Start(kRecord, {kRecord, "--duration", "3", "--interval=0.5", "-o", "runs"},
                             cwd.path, run.path, /*display=*/false, /*capture_stderr=*/true);
    ASSERT_GT(p.pid, 0);
    const int status = app_test::Wait(p, 60);
    const std::string out = ReadFile(p.out);
    const std::string err = ReadFile(p.err);
    SCOPED_TRACE("stderr:\n" + err);
    ASSERT_EQ(status, record::kExitOk);
    EXPECT_NE(err.find("started its data server"), std::string::npos);
    EXPECT_NE(err.find("settings: Ostrel-FR17-4410.ini (read)"), std::string::npos);
    // The application's repair line for the damaged field, as it logs it.
    EXPECT_NE(err.find("\nSettings: module 3 channel 7: reset to default: unit\n"),
              std::string::npos);
    EXPECT_NE(err.find("0 samples lost"), std::string::npos);

    // Live values: the header, then one line per 0.5 s of the 3 s.
    const std::vector<std::string> lines = Lines(out);
    ASSERT_EQ(lines.size(), 7u) << out;
    EXPECT_EQ(lines[0], "time,m0c0 [V],m0c1 [V]");
    double previous = 0;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        SCOPED_TRACE(lines[i]);
        double t = 0, sine = 0, dc = 0;
        ASSERT_EQ(std::sscanf(lines[i].c_str(), "%lf,%lf,%lf", &t, &sine, &dc), 3);
        EXPECT_GE(t, 0.5 * static_cast<double>(i));
        EXPECT_LT(t, 0.5 * static_cast<double>(i) + 0.5);
        EXPECT_GT(t, previous);
        previous = t;
        EXPECT_NEAR(dc, kDcLevel, 0.001 * kDcLevel);
        EXPECT_NEAR(sine, 0.0, 0.5);  // a whole number of 50 Hz periods, near enough
    }

    // The recording: each channel's first 3 s, floor(3 x rate) samples.
    const std::vector<fs::path> bins = Recordings(cwd.path / "runs");
    ASSERT_EQ(bins.size(), 1u);
    EXPECT_TRUE(
        std::regex_match(bins[0].filename().string(),
                         std::regex("FR17_4410_\\d\\d_\\d\\d_\\d{4}_\\d\\d_\\d\\d_\\d\\d\\.bin")));
    const double data_seconds = ReportedDataSeconds(err);
    ASSERT_GE(data_seconds, 3.0);
    EXPECT_LT(data_seconds, 3.0 + 10 * kTick) << "the main timer stalled";
    const double rate = RecordedRate(bins[0], 0);
    ASSERT_NEAR(rate, kRate, 1.0);
    const double run_seconds = ReportedRunSeconds(err);
    ASSERT_GE(run_seconds, data_seconds);
    const Samples s = ReadCsv(bins[0]);
    for (int k : {0, 1}) {
        SCOPED_TRACE(k);
        ASSERT_TRUE(s.value.count(k));
        EXPECT_EQ(s.value.at(k).size(), static_cast<std::size_t>(std::floor(3.0 * rate + 1e-9)));
    }
    EXPECT_EQ(s.value.size(), 2u);
    EXPECT_NEAR(test_support::Mean(s.value.at(1)), kDcLevel, 0.001 * kDcLevel);
    const test_support::SineMeasure sm = test_support::MeasureSine(s.value.at(0), s.time.at(0));
    EXPECT_NEAR(sm.frequency, 50.0, 0.5);
    EXPECT_NEAR(sm.amplitude, 5.0, 0.05);

    // Its HDF5 export: the same samples, raw and converted.
    const std::string h5 = (cwd.path / "run.h5").string();
    DumpOut d = Dump({"--hdf5", h5, bins[0].string()});
    ASSERT_EQ(d.status, 0) << d.err;
    const test_support::H5Contents c = test_support::ReadH5(cwd.path.string(), h5);
    ASSERT_EQ(c.status, 0);
    EXPECT_EQ(c.attrs.at("file_name_serial"), "FR17_4410");
    ASSERT_EQ(c.groups.size(), 2u);
    for (int k : {0, 1}) {
        SCOPED_TRACE(k);
        const test_support::H5Group& g = c.groups.at("m0c" + std::to_string(k));
        EXPECT_EQ(g.attrs.at("unit"), "V");
        EXPECT_NEAR(std::stod(g.attrs.at("rate")), rate, 1e-6);
        ASSERT_EQ(g.raw.size(), s.raw.at(k).size());
        ASSERT_EQ(g.value.size(), s.value.at(k).size());
        for (std::size_t i = 0; i < g.raw.size(); ++i) {
            if (g.raw[i] != s.raw.at(k)[i] ||
                std::abs(g.value[i] - s.value.at(k)[i]) > 1e-8 * (1 + std::abs(g.value[i]))) {
                ADD_FAILURE() << "sample " << i << " differs";
                break;
            }
        }
    }

    // The data server it started has ended and taken its socket along.
    EXPECT_FALSE(fs::exists(run.path / "ferrun-u0.sock"));
}

TEST(OstrelRecord, SigintEndsARunOnARunningServerCleanly) {
    TempDir cwd, run;
    WritePreparedSettings(cwd.path / "bench.ini");
    const std::string server_exe = kBin + "/ferrun_ds";
    Proc server = app_test::Start(server_exe, {server_exe, "-u2"}, cwd.path, run.path, false);
    ASSERT_GT(server.pid, 0);
    const fs::path sock = run.path / "ferrun-u2.sock";
    ASSERT_TRUE(app_test::WaitFor([&] { return fs::exists(sock); }, 10));

    Proc p = app_test::Start(
        kRecord,
        {kRecord, "-u", "2", "--settings", "bench.ini", "--output-dir", "runs", "--record", "m0c1"},
        cwd.path, run.path, false, true);
    ASSERT_GT(p.pid, 0);
    // Interrupt once it records and about a second of data has come.
    EXPECT_TRUE(app_test::WaitFor(
        [&] { return ReadFile(p.err).find("recording to") != std::string::npos; }, 20));
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    ::kill(p.pid, SIGINT);
    const int status = app_test::Wait(p, 30);
    const std::string err = ReadFile(p.err);
    SCOPED_TRACE("stderr:\n" + err);
    EXPECT_EQ(status, record::kExitOk);
    EXPECT_NE(err.find("attached to the running data server"), std::string::npos);
    EXPECT_NE(err.find("settings: bench.ini (read)"), std::string::npos);
    EXPECT_NE(err.find("interrupted (SIGINT)"), std::string::npos);
    EXPECT_EQ(ReadFile(p.out), "");  // no live values asked for

    // A whole recording of the one channel asked for, every drained sample.
    const std::vector<fs::path> bins = Recordings(cwd.path / "runs");
    ASSERT_EQ(bins.size(), 1u);
    const double data_seconds = ReportedDataSeconds(err);
    ASSERT_GT(data_seconds, 0.5);
    const double rate = RecordedRate(bins[0], 1);
    ASSERT_NEAR(rate, kRate, 1.0);
    const Samples s = ReadCsv(bins[0]);
    ASSERT_EQ(s.value.size(), 1u);
    ASSERT_TRUE(s.value.count(1));
    EXPECT_NEAR(static_cast<double>(s.value.at(1).size()), rate * ReportedRunSeconds(err),
                rate * kTick);
    EXPECT_NEAR(test_support::Mean(s.value.at(1)), kDcLevel, 0.001 * kDcLevel);

    // The server it found keeps running.
    EXPECT_EQ(::kill(server.pid, 0), 0);
    EXPECT_TRUE(fs::exists(sock));
    ::kill(server.pid, SIGTERM);
    EXPECT_EQ(app_test::Wait(server, 20), 0);
}

// The pid a data server wrote into its lock file in `run`, or 0.
pid_t ServerPidOf(const fs::path& run, int unit) {
    std::istringstream in(ReadFile(run / ("ferrun-u" + std::to_string(unit) + ".lock")));
    long pid = 0;
    in >> pid;
    return static_cast<pid_t>(pid);
}

// Whether process `pid` has ended (gone, or a zombie nobody reaped yet).
bool Ended(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text)) return true;
    const std::size_t close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() &&
           (text[close + 2] == 'Z' || text[close + 2] == 'X');
}

// Ends a data server a failed check left running (it is in a session of
// its own, out of the recorder's process group).
struct KillIfLeft {
    pid_t pid = 0;
    ~KillIfLeft() {
        if (pid > 0 && !Ended(pid)) ::kill(pid, SIGKILL);
    }
};

// ostrel-record killed outright during a recording: the data server it
// started sees its owner gone and no client attached and ends by itself, its
// socket removed. A server started by hand keeps running when a recorder
// attached to it is killed.
TEST(OstrelRecord, AKilledRecordersOwnServerEndsAndAServerStartedByHandStays) {
    TempDir cwd, run;
    WritePreparedSettings(cwd.path / kSettings);
    Proc p = app_test::Start(kRecord, {kRecord, "-o", "runs"}, cwd.path, run.path, false, true);
    ASSERT_GT(p.pid, 0);
    ASSERT_TRUE(app_test::WaitFor(
        [&] { return ReadFile(p.err).find("recording to") != std::string::npos; }, 20))
        << ReadFile(p.err);
    const pid_t server = ServerPidOf(run.path, 0);
    ASSERT_GT(server, 0);
    KillIfLeft guard{server};
    EXPECT_NE(ReadFile(p.err).find("started its data server"), std::string::npos);
    const fs::path sock = run.path / "ferrun-u0.sock";
    ASSERT_TRUE(fs::exists(sock));
    ::kill(p.pid, SIGKILL);
    EXPECT_EQ(app_test::Wait(p, 10), -2000);
    EXPECT_TRUE(app_test::WaitFor([&] { return Ended(server); }, 3.0)) << "the server still runs";
    EXPECT_FALSE(fs::exists(sock));
    // The server's standard error is the recorder's.
    EXPECT_NE(ReadFile(p.err).find("the program that started it (pid " + std::to_string(p.pid) +
                                   ") is gone and no client is attached"),
              std::string::npos)
        << ReadFile(p.err);

    // A server started by hand, a recorder attached to it and killed.
    const std::string server_exe = kBin + "/ferrun_ds";
    Proc by_hand = app_test::Start(server_exe, {server_exe, "-u0"}, cwd.path, run.path, false);
    ASSERT_GT(by_hand.pid, 0);
    ASSERT_TRUE(app_test::WaitFor([&] { return fs::exists(sock); }, 10));
    Proc q = app_test::Start(kRecord, {kRecord, "-o", "runs"}, cwd.path, run.path, false, true);
    ASSERT_GT(q.pid, 0);
    ASSERT_TRUE(app_test::WaitFor(
        [&] { return ReadFile(q.err).find("recording to") != std::string::npos; }, 20))
        << ReadFile(q.err);
    EXPECT_NE(ReadFile(q.err).find("attached to the running data server"), std::string::npos);
    ::kill(q.pid, SIGKILL);
    EXPECT_EQ(app_test::Wait(q, 10), -2000);
    // Longer than the owner check takes to end a server: this one stays.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(::waitpid(by_hand.pid, nullptr, WNOHANG), 0) << "the server started by hand ended";
    EXPECT_TRUE(fs::exists(sock));
    ::kill(by_hand.pid, SIGTERM);
    EXPECT_EQ(app_test::Wait(by_hand, 20), 0);
}

TEST(OstrelRecord, ExitCodes) {
    struct ArgCase {
        std::vector<std::string> args;
        const char* says;
    };
    const ArgCase bad[] = {
        {{"--unit", "4"}, "the unit must be 0 to 3"},
        {{"--duration", "0"}, "the duration must be"},
        {{"--record", "m8c0"}, "the channel list must be"},
        {{"--frobnicate"}, "unknown option"},
        {{"extra"}, "unexpected argument"},
    };
    for (const ArgCase& c : bad) {
        SCOPED_TRACE(c.args[0]);
        TempDir cwd, run;
        std::vector<std::string> argv = {kRecord};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        Proc p = app_test::Start(kRecord, argv, cwd.path, run.path, false, true);
        EXPECT_EQ(app_test::Wait(p, 10), record::kExitUsage);
        EXPECT_NE(ReadFile(p.err).find(c.says), std::string::npos) << ReadFile(p.err);
        EXPECT_FALSE(fs::exists(run.path / "ferrun-u0.sock"));  // nothing launched
    }

    {
        SCOPED_TRACE("help");
        TempDir cwd, run;
        Proc p = app_test::Start(kRecord, {kRecord, "--help"}, cwd.path, run.path, false, true);
        EXPECT_EQ(app_test::Wait(p, 10), record::kExitOk);
        EXPECT_EQ(ReadFile(p.out), record::kUsage);
    }
    {
        // A copy without a data server beside it: the application's two
        // lines, and the no-crate status.
        SCOPED_TRACE("no crate");
        TempDir cwd, run, bin;
        fs::copy_file(kRecord, bin.path / "ostrel-record");
        const std::string copy = (bin.path / "ostrel-record").string();
        Proc p = app_test::Start(copy, {copy, "-d", "1"}, cwd.path, run.path, false, true);
        EXPECT_EQ(app_test::Wait(p, 30), record::kExitNoCrate);
        const std::string err = ReadFile(p.err);
        EXPECT_NE(err.find("ERROR: cannot start data server.\n"), std::string::npos) << err;
        EXPECT_NE(err.find("ERROR: Ferrun not found.\n"), std::string::npos) << err;
        EXPECT_TRUE(Recordings(cwd.path).empty());
    }
    // Channels that are no inputs are refused once the crate is known: the
    // Cirra's channels 4..7 (words of its two-word samples), the Garro's
    // relays; nothing is recorded.
    const ArgCase no_input[] = {
        {{"--record", "m0c0,m1c4"}, "m1c4 is not an input: it is a word of another channel's "},
        {{"--record", "m4c3"}, "m4c3 is not an input: module 4 (Garro) has no inputs"},
    };
    for (const ArgCase& c : no_input) {
        SCOPED_TRACE(c.args[1]);
        TempDir cwd, run;
        std::vector<std::string> argv = {kRecord, "-d", "1", "-o", "runs"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        Proc p = app_test::Start(kRecord, argv, cwd.path, run.path, false, true);
        EXPECT_EQ(app_test::Wait(p, 30), record::kExitUsage);
        EXPECT_NE(ReadFile(p.err).find(c.says), std::string::npos) << ReadFile(p.err);
        EXPECT_TRUE(!fs::exists(cwd.path / "runs") || Recordings(cwd.path / "runs").empty());
    }
    {
        // A settings file named on the command line that is missing or no
        // settings image is an error; the crate's own file that is no
        // settings image is refused (the defaults run) and left as it is.
        SCOPED_TRACE("settings files");
        TempDir cwd, run;
        std::ofstream(cwd.path / "junk.ini") << "not a settings image";
        for (const char* file : {"missing.ini", "junk.ini"}) {
            SCOPED_TRACE(file);
            Proc p = app_test::Start(kRecord, {kRecord, "-d", "0.5", "-s", file, "-r", "none"},
                                     cwd.path, run.path, false, true);
            EXPECT_EQ(app_test::Wait(p, 30), record::kExitUsage);
            const std::string err = ReadFile(p.err);
            EXPECT_NE(err.find(std::string("--settings: ") + file), std::string::npos) << err;
        }
        std::ofstream(cwd.path / kSettings) << "not a settings image either";
        Proc p = app_test::Start(kRecord, {kRecord, "-d", "0.5", "-r", "none"}, cwd.path, run.path,
                                 false, true);
        EXPECT_EQ(app_test::Wait(p, 30), record::kExitOk) << ReadFile(p.err);
        EXPECT_NE(ReadFile(p.err).find(std::string(kSettings) + " is not a settings file: it holds "
                                                              "27 bytes"),
                  std::string::npos)
            << ReadFile(p.err);
        EXPECT_EQ(ReadFile(cwd.path / kSettings), "not a settings image either");
        EXPECT_FALSE(fs::exists(cwd.path / (std::string(kSettings) + ".bad")));
    }
    {
        SCOPED_TRACE("output folder");
        TempDir cwd, run;
        std::ofstream(cwd.path / "taken") << "a file, not a folder";
        Proc p = app_test::Start(kRecord, {kRecord, "-d", "1", "-o", "taken/runs"}, cwd.path,
                                 run.path, false, true);
        EXPECT_EQ(app_test::Wait(p, 10), record::kExitWrite);
        EXPECT_NE(ReadFile(p.err).find("taken/runs"), std::string::npos);
        EXPECT_FALSE(fs::exists(run.path / "ferrun-u0.sock"));
    }
    {
        // With the default settings (16 Alvo channels at about 20 kHz), two
        // recorded channels outgrow a 100 KiB file size limit: the write error
        // ends the run with the write-failure status, the file stays
        // readable up to where it could be written. The data server runs
        // without the limit (its shared ring is larger).
        SCOPED_TRACE("write failure");
        TempDir cwd, run;
        const std::string server_exe = kBin + "/ferrun_ds";
        Proc server = app_test::Start(server_exe, {server_exe}, cwd.path, run.path, false);
        ASSERT_TRUE(app_test::WaitFor([&] { return fs::exists(run.path / "ferrun-u0.sock"); }, 10));
        const std::string sh = "/bin/sh";
        Proc p = app_test::Start(
            sh, {sh, "-c", "ulimit -f 100; exec " + kRecord + " -d 30 -r m0c0,m0c1 -o runs"},
            cwd.path, run.path, false, true);
        EXPECT_EQ(app_test::Wait(p, 60), record::kExitWrite);
        const std::string err = ReadFile(p.err);
        EXPECT_NE(err.find("cannot write the recording"), std::string::npos) << err;
        EXPECT_NE(err.find("the recording failed"), std::string::npos) << err;
        const std::vector<fs::path> bins = Recordings(cwd.path / "runs");
        ASSERT_EQ(bins.size(), 1u);
        DumpOut d = Dump({bins[0].string()});
        EXPECT_EQ(d.status, 0) << d.err;
        ::kill(server.pid, SIGTERM);
        EXPECT_EQ(app_test::Wait(server, 20), 0);
    }
}

// The three lines of the README's headless example, run as written (with
// the build's own bin folder), on a fresh folder: a 10 s recording, its
// HDF5 export and a Python look at it.
TEST(OstrelRecord, ReadmeExampleWorks) {
    std::ifstream in(fs::path(OSTREL_SOURCE_DIR) / "README.md");
    ASSERT_TRUE(in);
    std::vector<std::string> script;
    bool inside = false, found = false;
    for (std::string line; std::getline(in, line);) {
        if (line.find("<!-- headless example: tested -->") != std::string::npos) {
            found = true;
            continue;
        }
        if (found && !inside && line == "```sh") {
            inside = true;
            continue;
        }
        if (inside && line == "```") break;
        if (inside) script.push_back(line);
    }
    ASSERT_EQ(script.size(), 3u) << "the README's example is three lines";

    TempDir cwd, run;
    std::string text = "set -e\n";
    for (std::string line : script) {
        const std::string prefix = "build/release/bin/";
        for (std::size_t at = 0; (at = line.find(prefix, at)) != std::string::npos;) {
            line.replace(at, prefix.size(), kBin + "/");
            at += kBin.size() + 1;
        }
        text += line + "\n";
    }
    std::ofstream(cwd.path / "example.sh") << text;
    const std::string sh = "/bin/sh";
    // Debian's python3 first, as on a fresh machine.
    setenv("PATH", ("/usr/bin:/bin:" + std::string(std::getenv("PATH"))).c_str(), 1);
    Proc p = app_test::Start(sh, {sh, "example.sh"}, cwd.path, run.path, false, true);
    ASSERT_EQ(app_test::Wait(p, 120), 0) << ReadFile(p.err);
    const std::string out = ReadFile(p.out);
    // Python prints the DC channel's sample count, mean and unit.
    std::smatch m;
    ASSERT_TRUE(std::regex_search(out, m, std::regex("^(\\d+) ([0-9.e+-]+) V\n$"))) << out;
    EXPECT_GT(std::stod(m[1]), 10 * 19000.0);  // 10 s at the default 19.9 kHz
    EXPECT_NEAR(std::stod(m[2]), kDcLevel, 0.001 * kDcLevel);
}

}  // namespace
}  // namespace ostrel

namespace ostrel {
namespace {

// Recordings that the 50 Hz sine of Alvo channel 0 starts, rising through
// 0 V, with 0.2 s before and 1 s after, five of them: each file holds
// 1.2 s of every recorded channel, its crossing lies at 0.2 s within one
// sample period, the sine runs on without a gap across the buffer's end
// (a 50 Hz fit leaves no residual), and the HDF5 export carries the
// crossing as trigger_time. No trigger before --duration ends the program
// with status 9; a buffer that cannot fit in memory is refused.
TEST(OstrelRecord, TriggeredRecordingsHoldTheSecondsAroundEachCrossing) {
    TempDir cwd, run;
    Proc p = app_test::Start(kRecord,
                             {kRecord, "-r", "m0c0,m0c15", "--trigger", "m0c0:rising:0", "--pre",
                              "0.2", "--post", "1", "--count", "5", "-o", "runs"},
                             cwd.path, run.path, false, true);
    ASSERT_GT(p.pid, 0);
    ASSERT_EQ(app_test::Wait(p, 120), record::kExitOk) << ReadFile(p.err);
    std::vector<fs::path> bins;
    for (const auto& e : fs::directory_iterator(cwd.path / "runs"))
        if (e.path().extension() == ".bin") bins.push_back(e.path());
    std::sort(bins.begin(), bins.end());
    ASSERT_EQ(bins.size(), 5u) << ReadFile(p.err);
    for (const fs::path& bin : bins) {
        SCOPED_TRACE(bin.filename().string());
        const std::string trigger = ReadFile(bin.string() + ".trigger");
        double crossing = NAN;
        const std::size_t at = trigger.find("crossing_time ");
        ASSERT_NE(at, std::string::npos) << trigger;
        crossing = std::stod(trigger.substr(at + 14));
        const test_support::DumpOut dump = test_support::RunDump({"--csv", bin.string()});
        ASSERT_EQ(dump.status, 0) << dump.err;
        const test_support::CsvChannels csv = test_support::CsvByChannel(dump.out);
        const test_support::CsvSeries& sine = csv.channels.at("m0c0");
        ASSERT_GT(sine.time.size(), 100u);
        const double period = sine.time[1] - sine.time[0];
        const double rate = 1 / period;
        for (const char* name : {"m0c0", "m0c15"}) {
            const double n = static_cast<double>(csv.channels.at(name).time.size());
            EXPECT_NEAR(n, 1.2 * rate, 1.0) << name;
        }
        EXPECT_NEAR(crossing, 0.2, period) << trigger;
        // The crossing: below 0 V before it, at or above after.
        std::size_t k = 0;
        while (k + 1 < sine.time.size() && sine.time[k + 1] <= crossing) ++k;
        EXPECT_LT(sine.value[k], 0.0);
        EXPECT_GE(sine.value[k + 1], 0.0);
        // 50 Hz through every sample: a least-squares fit of a sin + b cos + c.
        double ss = 0, sc = 0, cc = 0, s1 = 0, c1 = 0, n1 = 0, ys = 0, yc = 0, y1 = 0;
        for (std::size_t i = 0; i < sine.time.size(); ++i) {
            const double w = 2 * M_PI * 50 * sine.time[i];
            const double s = std::sin(w), c = std::cos(w), y = sine.value[i];
            ss += s * s, sc += s * c, cc += c * c, s1 += s, c1 += c, n1 += 1;
            ys += y * s, yc += y * c, y1 += y;
        }
        // Solve the 3 x 3 normal equations (Cramer).
        const double m[3][3] = {{ss, sc, s1}, {sc, cc, c1}, {s1, c1, n1}};
        const double r[3] = {ys, yc, y1};
        auto det = [](const double a[3][3]) {
            return a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
                   a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
                   a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
        };
        double coef[3];
        for (int j = 0; j < 3; ++j) {
            double a[3][3];
            for (int row = 0; row < 3; ++row)
                for (int col = 0; col < 3; ++col) a[row][col] = col == j ? r[row] : m[row][col];
            coef[j] = det(a) / det(m);
        }
        double worst = 0;
        for (std::size_t i = 0; i < sine.time.size(); ++i) {
            const double w = 2 * M_PI * 50 * sine.time[i];
            worst = std::max(worst, std::abs(sine.value[i] - coef[0] * std::sin(w) -
                                             coef[1] * std::cos(w) - coef[2]));
        }
        EXPECT_NEAR(std::hypot(coef[0], coef[1]), 5.0, 0.01);
        // A sample missing or doubled would jump the phase by 2 pi 50 / rate:
        // 80 mV at 20 kHz.
        EXPECT_LT(worst, 0.01);
    }
    // The export carries the crossing.
    const std::string h5 = (cwd.path / "t.h5").string();
    ASSERT_EQ(test_support::RunDump({"--hdf5", h5, bins[0].string()}).status, 0);
    const test_support::H5Contents c = test_support::ReadH5(cwd.path.string(), h5);
    ASSERT_EQ(c.status, 0);
    const std::string trigger = ReadFile(bins[0].string() + ".trigger");
    const double crossing = std::stod(trigger.substr(trigger.find("crossing_time ") + 14));
    EXPECT_NEAR(std::stod(c.attrs.at("trigger_time")), crossing, 1e-9);

    {
        SCOPED_TRACE("no trigger");
        TempDir cwd2, run2;
        Proc q = app_test::Start(kRecord,
                                 {kRecord, "-r", "m0c1", "--trigger", "m0c1:rising:100", "-d", "1",
                                  "-o", "runs"},
                                 cwd2.path, run2.path, false, true);
        EXPECT_EQ(app_test::Wait(q, 60), record::kExitNoTrigger);
        EXPECT_NE(ReadFile(q.err).find("no trigger came"), std::string::npos) << ReadFile(q.err);
        EXPECT_FALSE(fs::exists(cwd2.path / "runs") && !fs::is_empty(cwd2.path / "runs"));
    }
    {
        SCOPED_TRACE("too much before the trigger");
        TempDir cwd3, run3;
        Proc q = app_test::Start(kRecord,
                                 {kRecord, "-r", "m0c0", "--trigger", "m0c0:rising:0", "--pre",
                                  "10000000", "-o", "runs"},
                                 cwd3.path, run3.path, false, true);
        EXPECT_EQ(app_test::Wait(q, 60), record::kExitUsage);
        EXPECT_NE(ReadFile(q.err).find("MB of memory"), std::string::npos) << ReadFile(q.err);
    }
}

// On the crate's external start: every module waits for the signal, the
// program says it waits and writes nothing; ferrun_ds --fire-external
// starts them, and the file holds --post seconds of every recorded channel
// from the first sample (Alvo channel 1 at the crate description's 1.25 V),
// its trigger at 0 s. --pre is refused (nothing comes before the start), and
// no start before --duration ends with status 9 and no file.
TEST(OstrelRecord, OnTheExternalStartTheFileHoldsTheTimeAfterIt) {
    TempDir cwd, run;
    Proc p = app_test::Start(kRecord,
                             {kRecord, "-r", "m0c0,m0c1", "--trigger", "ext", "--post", "0.5", "-d", "60",
                              "-o", "runs"},
                             cwd.path, run.path, false, true);
    ASSERT_GT(p.pid, 0);
    struct EndAtExit {
        Proc& p;
        ~EndAtExit() { app_test::EndGroup(p); }
    } end{p};
    ASSERT_TRUE(app_test::WaitFor(
        [&] { return ReadFile(p.err).find("waiting for the external start") != std::string::npos; }, 30))
        << ReadFile(p.err);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_TRUE(!fs::exists(cwd.path / "runs") || fs::is_empty(cwd.path / "runs"));
    const std::string server = os::ExecutableDir() + "/ferrun_ds";
    Proc fire = app_test::Start(server, {server, "--fire-external", "-u0"}, cwd.path, run.path, false, true);
    ASSERT_EQ(app_test::Wait(fire, 30), 0) << ReadFile(fire.err);
    ASSERT_EQ(app_test::Wait(p, 60), record::kExitOk) << ReadFile(p.err);
    std::vector<fs::path> bins;
    for (const auto& e : fs::directory_iterator(cwd.path / "runs"))
        if (e.path().extension() == ".bin") bins.push_back(e.path());
    ASSERT_EQ(bins.size(), 1u) << ReadFile(p.err);
    const std::string trigger = ReadFile(bins[0].string() + ".trigger");
    EXPECT_NE(trigger.find("channel ext\n"), std::string::npos) << trigger;
    EXPECT_NE(trigger.find("crossing_time 0\n"), std::string::npos) << trigger;
    const test_support::DumpOut dump = test_support::RunDump({"--csv", bins[0].string()});
    ASSERT_EQ(dump.status, 0) << dump.err;
    const test_support::CsvChannels csv = test_support::CsvByChannel(dump.out);
    const test_support::CsvSeries& level = csv.channels.at("m0c1");
    ASSERT_GT(level.time.size(), 100u);
    const double rate = 1 / (level.time[1] - level.time[0]);
    for (const char* name : {"m0c0", "m0c1"})
        EXPECT_NEAR(static_cast<double>(csv.channels.at(name).time.size()), 0.5 * rate, 1.0) << name;
    double mean = 0;
    for (double v : level.value) mean += v;
    EXPECT_NEAR(mean / static_cast<double>(level.value.size()), 1.25, 0.002);

    const struct {
        const char* name;
        std::vector<std::string> args;
        int status;
        const char* says;
    } cases[] = {
        {"--pre", {"--pre", "0.2"}, record::kExitUsage, "--pre must be 0"},
        {"--count", {"--count", "2"}, record::kExitUsage, "--count must be 1"},
        {"no start", {"-d", "1"}, record::kExitNoTrigger, "no external start came"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir cwd2, run2;
        std::vector<std::string> argv = {kRecord, "-r", "m0c1", "--trigger", "ext", "-o", "runs"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        Proc q = app_test::Start(kRecord, argv, cwd2.path, run2.path, false, true);
        EXPECT_EQ(app_test::Wait(q, 60), c.status) << ReadFile(q.err);
        EXPECT_NE(ReadFile(q.err).find(c.says), std::string::npos) << ReadFile(q.err);
        EXPECT_FALSE(fs::exists(cwd2.path / "runs") && !fs::is_empty(cwd2.path / "runs"));
    }
}

}  // namespace
}  // namespace ostrel
