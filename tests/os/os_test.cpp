// Pins the POSIX stand-ins: memory size and locked-memory limits, page
// locking, programs started with an argument vector (never a shell) and
// their ending, the date and time text formats, file deletion and the
// executable's folder.
#include "platform/os/os.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace os = ostrel::os;

namespace {

std::string TempPath(const std::string& name) {
    return (std::filesystem::temp_directory_path() /
            ("ostrel_os_test_" + std::to_string(getpid()) + "_" + name))
        .string();
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Polls until the program has ended or `seconds` pass.
bool WaitEnded(int handle, double seconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        if (os::ExecutableHasEnded(handle)) return true;
        os::Delay(0.01);
    }
    return os::ExecutableHasEnded(handle);
}

}  // namespace

TEST(PhysicalMemory, MatchesMeminfo) {
    auto bytes = os::PhysicalMemoryBytes();
    ASSERT_TRUE(bytes.has_value());
    std::ifstream in("/proc/meminfo");
    std::string key, unit;
    std::uint64_t kib = 0;
    while (in >> key >> kib >> unit && key != "MemTotal:") {
    }
    ASSERT_EQ(key, "MemTotal:");
    // Both count the same pages; allow a few pages of rounding.
    const double ratio = static_cast<double>(*bytes) / static_cast<double>(kib * 1024);
    EXPECT_NEAR(ratio, 1.0, 0.01);
}

TEST(WorkingSet, ReadsAndRestoresLimits) {
    auto limits = os::GetWorkingSetLimits();
    ASSERT_TRUE(limits.has_value());
    EXPECT_LE(limits->minimum, limits->maximum);
    // Setting what is already there always succeeds.
    EXPECT_TRUE(os::SetWorkingSetLimits(*limits));
    EXPECT_EQ(os::GetWorkingSetLimits(), limits);
    // A minimum above the maximum is refused and changes nothing.
    if (limits->maximum != os::kUnlimited && limits->maximum > 0) {
        EXPECT_FALSE(os::SetWorkingSetLimits({limits->maximum + 1, limits->maximum}));
        EXPECT_EQ(os::GetWorkingSetLimits(), limits);
    }
    // Lowering the soft limit within the hard one is allowed without privilege.
    if (limits->minimum > 4096) {
        EXPECT_TRUE(os::SetWorkingSetLimits({4096, limits->maximum}));
        EXPECT_EQ(os::GetWorkingSetLimits()->minimum, 4096u);
        EXPECT_TRUE(os::SetWorkingSetLimits(*limits));
        EXPECT_EQ(os::GetWorkingSetLimits(), limits);
    }
}

TEST(WorkingSet, GrowSaturates) {
    struct Case {
        os::WorkingSetLimits in;
        std::uint64_t bytes;
        os::WorkingSetLimits out;
    };
    const Case cases[] = {
        {{8u << 20, 16u << 20}, 1u << 20, {9u << 20, 17u << 20}},
        {{8u << 20, os::kUnlimited}, 1u << 30, {(8u << 20) + (1u << 30), os::kUnlimited}},
        {{os::kUnlimited - 5, os::kUnlimited - 5}, 10, {os::kUnlimited, os::kUnlimited}},
        {{0, 0}, 0, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in.minimum);
        EXPECT_EQ(os::GrowWorkingSet(c.in, c.bytes), c.out);
    }
}

TEST(Memory, AllocateLockAndFree) {
    const std::size_t bytes = 64 * 1024;
    auto* p = static_cast<unsigned char*>(os::AllocateMemory(bytes));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[0], 0);
    EXPECT_EQ(p[bytes - 1], 0);
    std::memset(p, 0xA5, bytes);
    // 64 KiB fits every default locked-memory limit.
    EXPECT_TRUE(os::LockMemory(p, bytes));
    EXPECT_EQ(p[bytes / 2], 0xA5);
    os::FreeMemory(p, bytes);
    EXPECT_EQ(os::AllocateMemory(0), nullptr);
    EXPECT_FALSE(os::LockMemory(nullptr, bytes));
    os::FreeMemory(nullptr, bytes);  // ignored
}

TEST(Programs, ArgumentsArriveIntactWithoutShell) {
    const std::string out = TempPath("args");
    const std::vector<std::string> payloads = {
        "plain",
        "two words  and\ttab",
        "$(touch /tmp/ostrel_pwned) `id`; rm -rf nothing | cat & echo > x < y",
        "quotes ' \" \\ and * ? [a] ~ {b,c} #hash",
        "",
    };
    for (const std::string& payload : payloads) {
        SCOPED_TRACE(payload);
        std::filesystem::remove(out);
        // The shell runs only as the child and prints its first argument
        // verbatim; the launcher itself never involves a shell.
        const std::vector<std::string> argv = {"/bin/sh", "-c",    "printf %s \"$1\" > \"$2\"",
                                               "sh",      payload, out};
        int h = os::LaunchExecutable(argv);
        ASSERT_GT(h, 0);
        ASSERT_TRUE(WaitEnded(h, 10));
        EXPECT_EQ(os::ExitCode(h), 0);
        EXPECT_EQ(ReadAll(out), payload);
    }
    EXPECT_FALSE(std::filesystem::exists("/tmp/ostrel_pwned"));
    std::filesystem::remove(out);
}

TEST(Programs, MissingProgramFailsWithErrno) {
    std::string error;
    const std::vector<std::string> argv = {"/nonexistent/ferrun_ds", "-p3", "-u0"};
    int h = os::LaunchExecutable(argv, &error);
    EXPECT_EQ(h, -ENOENT);
    EXPECT_NE(error.find("/nonexistent/ferrun_ds"), std::string::npos);
    EXPECT_LT(os::LaunchExecutable(std::vector<std::string>{}), 0);
}

TEST(Programs, PathLookupWithoutSlash) {
    const std::vector<std::string> argv = {"true"};
    int h = os::LaunchExecutable(argv);
    ASSERT_GT(h, 0);
    ASSERT_TRUE(WaitEnded(h, 10));
    EXPECT_EQ(os::ExitCode(h), 0);
}

TEST(Programs, EndedAndExitCode) {
    const std::vector<std::string> argv = {"/bin/sh", "-c", "exit 7"};
    int h = os::LaunchExecutable(argv);
    ASSERT_GT(h, 0);
    ASSERT_TRUE(WaitEnded(h, 10));
    EXPECT_EQ(os::ExitCode(h), 7);
    // Terminating an ended program is a no-op that succeeds.
    EXPECT_EQ(os::TerminateExecutable(h), 0);
    EXPECT_EQ(os::ExitCode(h), 7);
    // Unknown handles count as ended.
    EXPECT_TRUE(os::ExecutableHasEnded(987654));
    EXPECT_EQ(os::TerminateExecutable(987654), 0);
    EXPECT_FALSE(os::ExitCode(987654).has_value());
}

TEST(Programs, TerminateRunningProgram) {
    const std::vector<std::string> argv = {"/bin/sleep", "30"};
    int h = os::LaunchExecutable(argv);
    ASSERT_GT(h, 0);
    EXPECT_FALSE(os::ExecutableHasEnded(h));
    EXPECT_FALSE(os::ExitCode(h).has_value());
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(os::TerminateExecutable(h, 5.0), 0);
    EXPECT_TRUE(os::ExecutableHasEnded(h));
    // Ended by SIGTERM well before the grace period: no exit code.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(4));
    EXPECT_FALSE(os::ExitCode(h).has_value());
}

TEST(Programs, TerminateFallsBackToKill) {
    // An ignored SIGTERM stays ignored across exec, so sleep cannot be ended
    // politely; the bounded wait must end in SIGKILL.
    const std::vector<std::string> argv = {"/bin/sh", "-c", "trap '' TERM; exec sleep 30"};
    int h = os::LaunchExecutable(argv);
    ASSERT_GT(h, 0);
    os::Delay(0.2);  // let the shell install the trap and exec
    ASSERT_FALSE(os::ExecutableHasEnded(h));
    EXPECT_EQ(os::TerminateExecutable(h, 0.3), 0);
    EXPECT_TRUE(os::ExecutableHasEnded(h));
}

TEST(DateTime, Formats) {
    struct Case {
        os::LocalDateTime t;
        const char* date;
        const char* time;
    };
    const Case cases[] = {
        {{2024, 3, 5, 7, 8, 9}, "03-05-2024", "07:08:09"},
        {{1999, 12, 31, 23, 59, 59}, "12-31-1999", "23:59:59"},
        {{2031, 1, 1, 0, 0, 0}, "01-01-2031", "00:00:00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.date);
        EXPECT_EQ(os::DateString(c.t), c.date);
        EXPECT_EQ(os::TimeString(c.t), c.time);
    }
    EXPECT_TRUE(std::regex_match(os::DateString(), std::regex(R"(\d\d-\d\d-\d{4})")));
    EXPECT_TRUE(std::regex_match(os::TimeString(), std::regex(R"(\d\d:\d\d:\d\d)")));
}

TEST(DateTime, NowIsLocalTime) {
    auto local_at = [](time_t t) {
        tm l{};
        localtime_r(&t, &l);
        return os::LocalDateTime{l.tm_year + 1900, l.tm_mon + 1, l.tm_mday,
                                 l.tm_hour,        l.tm_min,     l.tm_sec};
    };
    auto same = [](const os::LocalDateTime& a, const os::LocalDateTime& b) {
        return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour &&
               a.minute == b.minute && a.second == b.second;
    };
    const time_t before = time(nullptr);
    const os::LocalDateTime n = os::Now();
    const time_t after = time(nullptr);
    // A second may tick between the readings; Now must match one of them.
    EXPECT_TRUE(same(n, local_at(before)) || same(n, local_at(after)));
}

TEST(Delay, SleepsAtLeastTheTime) {
    const auto t0 = std::chrono::steady_clock::now();
    os::Delay(0.05);
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(50));
    os::Delay(0);   // returns at once
    os::Delay(-1);  // likewise
}

TEST(Files, DeleteFile) {
    const std::string path = TempPath("delete");
    std::ofstream(path) << "x";
    ASSERT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(os::DeleteFile(path), 0);
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(os::DeleteFile(path), -ENOENT);
}

TEST(Files, ExecutableDir) {
    const std::string dir = os::ExecutableDir();
    ASSERT_FALSE(dir.empty());
    EXPECT_NE(dir.back(), '/');
    EXPECT_TRUE(std::filesystem::exists(dir + "/os_test"));
    EXPECT_EQ(std::filesystem::canonical("/proc/self/exe").parent_path().string(), dir);
}
