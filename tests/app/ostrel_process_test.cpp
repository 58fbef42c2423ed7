// Pins the ostrel program from the outside: the command-line contract
// (messages on standard output and exit codes -1 .. -4, the usage for -h and
// --help with exit code 0), the processes it
// launches (the data server for its unit, further copies for -m), and the
// whole life on the simulated crate: closing it by SIGTERM saves
// "Ostrel-<serial>.ini" and ends the data server; without a data server it
// still runs and saves "Ostrel.ini".
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "platform/os/os.h"
#include "tests/app/app_process.h"

using namespace app_test;

namespace {

const std::string kOstrel = ostrel::os::ExecutableDir() + "/ostrel";
constexpr std::uintmax_t kSettingsBytes = 0xBC000 + 8;

struct ArgCase {
    std::vector<std::string> args;
    int exit_code;
    std::string out;
};

TEST(OstrelProcess, RefusedCommandLines) {
    const ArgCase cases[] = {
        {{"-u1", "-m2"}, -1, "Invalid number of arguments\n"},
        {{"-u4"}, -2, "Invalid argument\n"},
        {{"-u-1"}, -2, "Invalid argument\n"},
        {{"-m5"}, -2, "Invalid argument\n"},
        {{"junk"}, -2, "Invalid argument junk\n"},
        {{"-x3"}, -2, "Invalid argument -x3\n"},
    };
    for (const ArgCase& c : cases) {
        SCOPED_TRACE(c.args[0]);
        TempDir cwd, run;
        std::vector<std::string> argv = {kOstrel};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        Proc p = Start(kOstrel, argv, cwd.path, run.path);
        ASSERT_GT(p.pid, 0);
        EXPECT_EQ(Wait(p, 10), static_cast<unsigned char>(c.exit_code));
        EXPECT_EQ(ReadFile(p.out), c.out);
        EXPECT_FALSE(fs::exists(run.path / "ferrun-u0.sock"));  // nothing launched
    }
}

TEST(OstrelProcess, HelpPrintsTheUsageAndExitsZeroEvenWithoutADisplay) {
    for (const char* option : {"-h", "--help"}) {
        SCOPED_TRACE(option);
        TempDir cwd, run;
        Proc p = Start(kOstrel, {kOstrel, option}, cwd.path, run.path, /*display=*/false);
        ASSERT_GT(p.pid, 0);
        EXPECT_EQ(Wait(p, 10), 0);
        const std::string out = ReadFile(p.out);
        EXPECT_EQ(out.rfind("Usage: ostrel", 0), 0u) << out;
        for (const char* name : {"-u0 .. -u3", "-m0 .. -m4", "--help"})
            EXPECT_NE(out.find(name), std::string::npos) << name;
        EXPECT_FALSE(fs::exists(run.path / "ferrun-u0.sock"));  // nothing launched
    }
}

TEST(OstrelProcess, NoDisplayExitsMinus3AndMissingPanelsMinus4) {
    TempDir cwd, run;
    Proc p = Start(kOstrel, {kOstrel}, cwd.path, run.path, /*display=*/false);
    EXPECT_EQ(Wait(p, 10), static_cast<unsigned char>(-3));
    EXPECT_EQ(ReadFile(p.out), "");

    // A copy of the program in a folder without Ostrel.uir.
    TempDir bin;
    fs::copy_file(kOstrel, bin.path / "ostrel");
    const std::string copy = (bin.path / "ostrel").string();
    Proc q = Start(copy, {copy}, cwd.path, run.path);
    EXPECT_EQ(Wait(q, 10), static_cast<unsigned char>(-4));
    EXPECT_EQ(ReadFile(q.out), "");
}

// Starts ostrel, waits until it handles SIGTERM and `ready` holds, closes it
// by SIGTERM and returns its exit status.
template <class F>
int RunAndClose(const std::string& program, const std::vector<std::string>& argv,
                const fs::path& cwd, const fs::path& run, F ready) {
    Proc p = Start(program, argv, cwd, run);
    EXPECT_GT(p.pid, 0);
    EXPECT_TRUE(WaitFor([&] { return CatchesSigterm(p.pid); }, 10));
    EXPECT_TRUE(WaitFor(ready, 10));
    ::kill(p.pid, SIGTERM);
    return Wait(p, 20);
}

pid_t ServerPid(const fs::path& run, int unit) {
    std::string text = ReadFile(run / ("ferrun-u" + std::to_string(unit) + ".lock"));
    return text.empty() ? -1 : static_cast<pid_t>(std::atoi(text.c_str()));
}

TEST(OstrelProcess, OnTheSimulatedCrateClosingSavesTheSettingsAndEndsTheServer) {
    struct Case {
        std::vector<std::string> args;
        int unit;
    };
    for (const Case& c : {Case{{}, 0}, Case{{"-u3"}, 3}}) {
        SCOPED_TRACE(c.unit);
        TempDir cwd, run;
        std::vector<std::string> argv = {kOstrel};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const fs::path sock = run.path / ("ferrun-u" + std::to_string(c.unit) + ".sock");
        pid_t server = -1;
        const int status = RunAndClose(kOstrel, argv, cwd.path, run.path, [&] {
            server = ServerPid(run.path, c.unit);
            return fs::exists(sock) && server > 0;
        });
        EXPECT_EQ(status, 0);
        EXPECT_EQ(ReadFile(cwd.path / "stdout.txt"), "");
        // The default crate of unit N has the serial FR17-441N.
        const fs::path settings = cwd.path / ("Ostrel-FR17-441" + std::to_string(c.unit) + ".ini");
        ASSERT_TRUE(fs::exists(settings));
        EXPECT_EQ(fs::file_size(settings), kSettingsBytes);
        EXPECT_FALSE(fs::exists(cwd.path / "Ostrel.ini"));
        // The data server has ended and removed its socket.
        EXPECT_FALSE(fs::exists(sock));
        EXPECT_TRUE(WaitFor([&] { return ::kill(server, 0) != 0; }, 5));
    }
}

TEST(OstrelProcess, InstancesOptionLaunchesTheFurtherCopiesByTheirOwnPath) {
    // ostrel runs with a recording script as its argv[0], so the copies it
    // launches by that path write down their arguments.
    TempDir cwd, run, bin;
    const fs::path log = bin.path / "launched.txt";
    const fs::path script = bin.path / "ostrel-rec";
    {
        std::ofstream s(script);
        s << "#!/bin/sh\necho \"$*\" >> '" << log.string() << "'\n";
    }
    fs::permissions(script, fs::perms::owner_all);
    auto lines = [&] {
        std::set<std::string> out;
        std::istringstream in(ReadFile(log));
        for (std::string l; std::getline(in, l);) out.insert(l);
        return out;
    };
    const int status = RunAndClose(kOstrel, {script.string(), "-m4"}, cwd.path, run.path, [&] {
        return lines().size() >= 3 && fs::exists(run.path / "ferrun-u0.sock");
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(lines(), (std::set<std::string>{"-u1 --side-by-side", "-u2 --side-by-side",
                                              "-u3 --side-by-side"}));
    EXPECT_TRUE(fs::exists(cwd.path / "Ostrel-FR17-4410.ini"));  // unit 0 ran on its crate

    // -m1 starts no copy.
    TempDir cwd1, run1;
    fs::remove(log);
    EXPECT_EQ(RunAndClose(kOstrel, {script.string(), "-m1"}, cwd1.path, run1.path,
                          [&] { return fs::exists(run1.path / "ferrun-u0.sock"); }),
              0);
    EXPECT_FALSE(fs::exists(log));
}

TEST(OstrelProcess, WithoutADataServerItRunsAndSavesOstrelIni) {
    // A copy of the program beside its panels but without ferrun_ds.
    TempDir cwd, run, bin;
    fs::copy_file(kOstrel, bin.path / "ostrel");
    fs::copy_file(ostrel::os::ExecutableDir() + "/Ostrel.uir", bin.path / "Ostrel.uir");
    const std::string copy = (bin.path / "ostrel").string();
    const int status = RunAndClose(copy, {copy}, cwd.path, run.path, [] { return true; });
    EXPECT_EQ(status, 0);
    ASSERT_TRUE(fs::exists(cwd.path / "Ostrel.ini"));
    EXPECT_EQ(fs::file_size(cwd.path / "Ostrel.ini"), kSettingsBytes);
}

}  // namespace
