// Several crate units side by side, as "ostrel -m4" starts them: the program
// (ostrel_scripted, which is OstrelMain with a user's clicks added) runs as
// real processes in a private working folder and runtime folder. Unit 0
// launches units 1 to 3 by its own path; each unit starts its own data
// server, which simulates the built-in default crate with the unit's own
// serial number, so the four windows carry four different titles. In each
// window a different Alvo channel is put on the strip chart (unit N: channel
// N). All four are closed as a desktop closes them (SIGTERM); then four
// settings files exist, Ostrel-FR17-4410.ini to Ostrel-FR17-4413.ini, and
// each holds its own unit's change, read at the settings file's documented
// layout: record (module m, channel c) at (32 m + c) x 3008 bytes, its
// strip-chart trace at byte 2848 of the record, the eight strip-chart slot
// flags after the 0xBC000 bytes of the table. The data servers have ended.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "config/channel_table.h"
#include "platform/os/os.h"
#include "tests/app/app_process.h"

using namespace app_test;

namespace {

const std::string kScripted = ostrel::os::ExecutableDir() + "/ostrel_scripted";

// The settings file's layout, as documented for its readers.
constexpr std::size_t kRecordBytes = 3008;
constexpr std::size_t kTraceOffset = 2848;
constexpr std::size_t kTableBytes = 0xBC000;
constexpr std::size_t kFileBytes = kTableBytes + 8;
static_assert(kRecordBytes == sizeof(ostrel::ChannelRecord));
static_assert(kTraceOffset == offsetof(ostrel::ChannelRecord, trace));
static_assert(kTableBytes == ostrel::kTableBytes);

std::int32_t TraceIn(const std::string& image, int module, int channel) {
    std::int32_t v = 0;
    std::memcpy(&v, image.data() + (32 * module + channel) * kRecordBytes + kTraceOffset, 4);
    return v;
}

struct Unit {
    pid_t pid = -1;
    std::string title;
    int trace = 0;
};

// What a scripted copy reported once its user was done; false until then.
bool ReadReport(const fs::path& file, Unit* u) {
    std::istringstream in(ReadFile(file));
    std::string pid, trace;
    if (!std::getline(in, pid) || !std::getline(in, u->title) || !std::getline(in, trace))
        return false;
    u->pid = static_cast<pid_t>(std::stol(pid));
    u->trace = std::stoi(trace);
    return true;
}

// True once the process is gone or a zombie (a copy is its launcher's child).
bool Ended(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return true;
    const std::size_t paren = line.rfind(')');
    return paren != std::string::npos && paren + 2 < line.size() && line[paren + 2] == 'Z';
}

pid_t ServerPid(const fs::path& run, int unit) {
    const std::string text = ReadFile(run / ("ferrun-u" + std::to_string(unit) + ".lock"));
    return text.empty() ? -1 : static_cast<pid_t>(std::atoi(text.c_str()));
}

TEST(UnitsSideBySide, FourCratesFourWindowsFourSettingsFiles) {
    TempDir cwd, run;
    Proc first = Start(kScripted, {kScripted, "-m4"}, cwd.path, run.path);
    ASSERT_GT(first.pid, 0);
    // Whatever a failed check leaves running ends before the folders go.
    struct Ender {
        Proc& p;
        ~Ender() { EndGroup(p); }
    } ender{first};

    // Every unit's user has done the change.
    Unit units[4];
    const bool all = WaitFor(
        [&] {
            for (int u = 0; u < 4; ++u)
                if (units[u].pid <= 0 &&
                    !ReadReport(cwd.path / ("scripted-u" + std::to_string(u) + ".txt"), &units[u]))
                    return false;
            return true;
        },
        60);
    std::set<std::string> titles;
    std::set<pid_t> servers;
    for (int u = 0; u < 4; ++u) {
        SCOPED_TRACE("unit " + std::to_string(u));
        // Four windows named after four crates.
        EXPECT_EQ(units[u].title, "Ostrel v3.17        Ferrun FR17-441" + std::to_string(u));
        titles.insert(units[u].title);
        EXPECT_EQ(units[u].trace, 1);  // the first strip-chart trace of that window
        // Four data servers, one per unit, running.
        const pid_t server = ServerPid(run.path, u);
        EXPECT_GT(server, 0);
        EXPECT_TRUE(fs::exists(run.path / ("ferrun-u" + std::to_string(u) + ".sock")));
        if (server > 0) {
            EXPECT_FALSE(Ended(server));
            servers.insert(server);
        }
    }
    EXPECT_EQ(titles.size(), 4u);
    EXPECT_EQ(servers.size(), 4u);

    // Closed as a desktop closes them: the copies, then unit 0.
    for (int u = 1; u < 4; ++u)
        if (units[u].pid > 0) ::kill(units[u].pid, SIGTERM);
    for (int u = 1; u < 4; ++u) {
        if (units[u].pid > 0) {
            EXPECT_TRUE(WaitFor([&] { return Ended(units[u].pid); }, 20)) << u;
        }
    }
    ::kill(first.pid, SIGTERM);
    EXPECT_EQ(Wait(first, 20), 0);
    ASSERT_TRUE(all) << "not every unit reported:\n" << ReadFile(first.out);

    // Four settings files, each with its own unit's change and no other's.
    for (int u = 0; u < 4; ++u) {
        SCOPED_TRACE("unit " + std::to_string(u));
        const fs::path file = cwd.path / ("Ostrel-FR17-441" + std::to_string(u) + ".ini");
        ASSERT_TRUE(fs::exists(file));
        const std::string image = ReadFile(file);
        ASSERT_EQ(image.size(), kFileBytes);
        for (int c = 0; c < 4; ++c) EXPECT_EQ(TraceIn(image, 0, c), c == u ? 1 : 0) << c;
        EXPECT_EQ(image[kTableBytes], 1);  // trace 1 is held
        EXPECT_EQ(image[kTableBytes + 1], 0);
    }
    EXPECT_FALSE(fs::exists(cwd.path / "Ostrel.ini"));
    // The data servers have ended with their units.
    for (pid_t s : servers) EXPECT_TRUE(WaitFor([&] { return Ended(s); }, 10)) << s;
    for (int u = 0; u < 4; ++u)
        EXPECT_FALSE(fs::exists(run.path / ("ferrun-u" + std::to_string(u) + ".sock"))) << u;
}

}  // namespace
