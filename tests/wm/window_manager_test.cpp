// The application's windows under a real window manager: an Xvfb display of
// 1280 x 800 (1920 x 1080 for LargeScreen) with openbox on it, both started
// by the suite and ended after it, and the program (ostrel with a user's
// hand in it, ostrel_wm_scripted) run as real processes on that display.
// What is checked is what the window manager shows: the windows' frames
// (xwininfo and _NET_FRAME_EXTENTS), who is transient for whom
// (WM_TRANSIENT_FOR), the stacking order (_NET_CLIENT_LIST_STACKING) after
// real mouse clicks (xdotool), and how the main window lays itself out when
// the window manager makes it larger (its own report).
//
// Without Xvfb, openbox or the X tools (scripts/install-deps.sh installs
// them) the tests are skipped, saying which program is missing.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "acq/recording_file.h"
#include "config/channel_table.h"
#include "platform/os/os.h"
#include "tests/app/app_process.h"

using namespace app_test;

namespace {

const std::string kScripted = OSTREL_WM_SCRIPTED;
// The screen of the suite's display: 1280 x 800, or larger for LargeScreen.
int g_screen_width = 1280, g_screen_height = 800;

struct Rect {
    int left = 0, top = 0, width = 0, height = 0;
};

std::string Show(Rect r) {
    std::ostringstream s;
    s << "(" << r.left << ", " << r.top << ", " << r.width << " x " << r.height << ")";
    return s.str();
}

bool OnScreen(Rect r) {
    return r.width > 0 && r.height > 0 && r.left >= 0 && r.top >= 0 &&
           r.left + r.width <= g_screen_width && r.top + r.height <= g_screen_height;
}

bool Overlap(Rect a, Rect b) {
    return a.left < b.left + b.width && b.left < a.left + a.width && a.top < b.top + b.height &&
           b.top < a.top + a.height;
}

bool OnPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path ? path : "/usr/bin:/bin");
    for (std::string d; std::getline(dirs, d, ':');)
        if (!d.empty() && ::access((d + "/" + program).c_str(), X_OK) == 0) return true;
    return false;
}

// What a command prints on standard output (DISPLAY is the suite's).
std::string Output(const std::string& command) {
    std::string out;
    if (FILE* p = ::popen((command + " 2>/dev/null").c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
        ::pclose(p);
    }
    return out;
}

void Command(const std::string& command) {
    (void)Output(command);
}

// The window ids a WINDOW-list property of `window` ("root": the root) holds,
// in order.
std::vector<unsigned long> WindowList(const std::string& window, const std::string& property) {
    const std::string where = window == "root" ? "-root" : "-id " + window;
    const std::string text = Output("xprop " + where + " " + property);
    std::vector<unsigned long> ids;
    const std::size_t hash = text.find('#');
    if (hash == std::string::npos) return ids;
    std::istringstream in(text.substr(hash + 1));
    for (std::string item; std::getline(in, item, ',');) ids.push_back(std::stoul(item, nullptr, 0));
    return ids;
}

std::string Hex(unsigned long id) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%lx", id);
    return text;
}

std::optional<unsigned long> TransientFor(unsigned long window) {
    const std::vector<unsigned long> ids = WindowList(Hex(window), "WM_TRANSIENT_FOR");
    if (ids.empty()) return std::nullopt;
    return ids.front();
}

// The frame's widths around the window's client area as the window manager
// draws it (_NET_FRAME_EXTENTS): left, right, top (the title bar), bottom.
struct Extents {
    int left = 0, right = 0, top = 0, bottom = 0;
};
Extents FrameExtents(unsigned long window) {
    const std::string extents = Output("xprop -id " + Hex(window) + " _NET_FRAME_EXTENTS");
    Extents e;
    const std::size_t eq = extents.find('=');
    if (eq != std::string::npos)
        std::sscanf(extents.c_str() + eq + 1, " %d, %d, %d, %d", &e.left, &e.right, &e.top,
                    &e.bottom);
    return e;
}

// The window's frame on the screen as the window manager draws it: the
// client area (xwininfo) with the frame extents around it.
Rect FrameOf(unsigned long window) {
    const std::string info = Output("xwininfo -id " + Hex(window));
    auto field = [&](const std::string& name) {
        const std::size_t at = info.find(name);
        return at == std::string::npos ? -100000 : std::atoi(info.c_str() + at + name.size());
    };
    const Rect client{field("Absolute upper-left X:"), field("Absolute upper-left Y:"),
                      field("Width:"), field("Height:")};
    const Extents e = FrameExtents(window);
    return {client.left - e.left, client.top - e.top, client.width + e.left + e.right,
            client.height + e.top + e.bottom};
}

bool Mapped(unsigned long window) {
    return Output("xwininfo -id " + Hex(window)).find("IsViewable") != std::string::npos;
}

// Position of `window` in the stacking order, bottom first; -1 when absent.
int StackIndex(unsigned long window) {
    const std::vector<unsigned long> stack = WindowList("root", "_NET_CLIENT_LIST_STACKING");
    for (std::size_t i = 0; i < stack.size(); ++i)
        if (stack[i] == window) return static_cast<int>(i);
    return -1;
}

void Click(int x, int y) {
    Command("xdotool mousemove --sync " + std::to_string(x) + " " + std::to_string(y) + " click 1");
}

// A started program, by its pid; the one launched here is also ended as a
// process group.
pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env,
            const fs::path& cwd, const fs::path& log) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string v = *e;
        bool dropped = false;
        for (const char* name : {"QT_QPA_PLATFORM=", "OSTREL_RUNTIME_DIR=", "XDG_RUNTIME_DIR=",
                                 "HOME=", "XDG_CONFIG_HOME=", "XDG_CACHE_HOME=", "XDG_DATA_HOME=",
                                 "OSTREL_WM_SCRIPT="})
            dropped = dropped || v.rfind(name, 0) == 0;
        if (!dropped) env.push_back(v);
    }
    env.insert(env.end(), extra_env.begin(), extra_env.end());
    std::vector<char*> envp, args;
    for (auto& v : env) envp.push_back(v.data());
    envp.push_back(nullptr);
    std::vector<std::string> a = argv;
    for (auto& v : a) args.push_back(v.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
    posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    pid_t pid = -1;
    if (posix_spawnp(&pid, a[0].c_str(), &fa, &attr, args.data(), envp.data()) != 0) pid = -1;
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&fa);
    return pid;
}

void EndAndReap(pid_t pid) {
    if (pid <= 0) return;
    Proc p;
    p.pid = pid;
    EndGroup(p, 10);
    ::waitpid(pid, nullptr, 0);
}

// The display and its window manager, shared by every test of the program.
class WindowManager : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { StartDisplay(1280, 800); }
    static void StartDisplay(int width, int height) {
        g_screen_width = width;
        g_screen_height = height;
        for (const char* program : {"Xvfb", "openbox", "xprop", "xwininfo", "xdotool"})
            if (!OnPath(program)) {
                skip_ = std::string(program) +
                        " is not installed (scripts/install-deps.sh installs it)";
                return;
            }
        home_ = new TempDir;
        // Xvfb picks a free display and names it on the pipe.
        int fds[2];
        if (::pipe(fds) != 0) return;
        xvfb_ = Spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0",
                       std::to_string(width) + "x" + std::to_string(height) + "x24",
                       "-nolisten", "tcp"},
                      {}, home_->path, home_->path / "xvfb.log");
        ::close(fds[1]);
        std::string number;
        pollfd pfd{fds[0], POLLIN, 0};
        while (::poll(&pfd, 1, 10000) > 0) {
            char c;
            if (::read(fds[0], &c, 1) != 1 || c == '\n') break;
            number += c;
        }
        ::close(fds[0]);
        if (number.empty()) {
            skip_ = "Xvfb did not start: " + ReadFile(home_->path / "xvfb.log");
            return;
        }
        display_ = ":" + number;
        ::setenv("DISPLAY", display_.c_str(), 1);
        openbox_ = Spawn({"openbox"}, Env(), home_->path, home_->path / "openbox.log");
        // The window manager is there once it names its check window.
        if (!WaitFor([] { return !WindowList("root", "_NET_SUPPORTING_WM_CHECK").empty(); }, 10))
            skip_ = "openbox did not start: " + ReadFile(home_->path / "openbox.log");
    }
    static void TearDownTestSuite() {
        EndAndReap(openbox_);
        EndAndReap(xvfb_);  // Xvfb removes its lock file and socket as it ends
        openbox_ = xvfb_ = -1;
        delete home_;
        home_ = nullptr;
        skip_.clear();
        ::unsetenv("DISPLAY");
    }
    void SetUp() override {
        if (!skip_.empty()) GTEST_SKIP() << skip_;
    }

    // What a program on the display gets: the X platform, and private
    // runtime and home folders, so that nothing is written outside them.
    static std::vector<std::string> Env() {
        return {"DISPLAY=" + display_, "QT_QPA_PLATFORM=xcb",
                "XDG_RUNTIME_DIR=" + home_->path.string(), "HOME=" + home_->path.string(),
                "XDG_CONFIG_HOME=" + (home_->path / "config").string(),
                "XDG_CACHE_HOME=" + (home_->path / "cache").string(),
                "XDG_DATA_HOME=" + (home_->path / "data").string()};
    }

    // One copy's report (ostrel_wm_scripted): key -> the rest of its line.
    using Report = std::map<std::string, std::string>;
    static std::optional<Report> ReadReport(const fs::path& file) {
        if (!fs::exists(file)) return std::nullopt;
        Report r;
        std::istringstream in(ReadFile(file));
        for (std::string line; std::getline(in, line);) {
            const std::size_t space = line.find(' ');
            if (space != std::string::npos) r[line.substr(0, space)] = line.substr(space + 1);
        }
        return r;
    }
    static unsigned long Id(const Report& r, const std::string& key) {
        auto it = r.find(key);
        return it == r.end() ? 0 : std::stoul(it->second);
    }
    static Rect RectOf(const Report& r, const std::string& key) {
        Rect out{-1, -1, 0, 0};
        auto it = r.find(key);
        if (it != r.end())
            std::sscanf(it->second.c_str(), "%d %d %d %d", &out.left, &out.top, &out.width,
                        &out.height);
        return out;
    }

    // Runs ostrel_wm_scripted with `args` and, once the copies of `units`
    // have reported, `check` with their reports; then closes them all.
    void RunCopies(const std::vector<std::string>& args, const std::vector<int>& units,
                   const std::string& script, const std::function<void(std::map<int, Report>&)>& check) {
        TempDir cwd, run;
        report_dir_ = cwd.path;
        std::vector<std::string> env = Env();
        env.push_back("OSTREL_RUNTIME_DIR=" + run.path.string());
        if (!script.empty()) env.push_back("OSTREL_WM_SCRIPT=" + script);
        std::vector<std::string> argv{kScripted};
        argv.insert(argv.end(), args.begin(), args.end());
        const pid_t first = Spawn(argv, env, cwd.path, cwd.path / "log.txt");
        ASSERT_GT(first, 0);
        std::map<int, Report> reports;
        const bool all = WaitFor(
            [&] {
                for (int u : units)
                    if (reports.count(u) == 0)
                        if (auto r = ReadReport(cwd.path / ("wm-u" + std::to_string(u) + ".txt")))
                            reports[u] = *r;
                return reports.size() == units.size();
            },
            30);
        if (all) {
            check(reports);
        } else {
            ADD_FAILURE() << "not every copy reported:\n" << ReadFile(cwd.path / "log.txt");
        }
        // The copies first (each a process of its own), then the first.
        for (auto& [u, r] : reports) {
            const pid_t pid = static_cast<pid_t>(Id(r, "pid"));
            if (pid > 0 && pid != first) ::kill(pid, SIGTERM);
        }
        for (auto& [u, r] : reports) {
            const pid_t pid = static_cast<pid_t>(Id(r, "pid"));
            if (pid > 0 && pid != first)
                WaitFor([&] { return ::kill(pid, 0) != 0 || Zombie(pid); }, 20);
        }
        ::kill(first, SIGTERM);
        Proc p;
        p.pid = first;
        EXPECT_EQ(Wait(p, 20), 0) << ReadFile(cwd.path / "log.txt");
        EndGroup(p);
    }

    // The copy's report once it meets `wanted` (the copy writes it again as
    // its window changes), waiting up to `seconds`; the last one read when
    // none does.
    std::optional<Report> ReportWhen(int unit, const std::function<bool(const Report&)>& wanted,
                                     int seconds) {
        std::optional<Report> last;
        const fs::path file = report_dir_ / ("wm-u" + std::to_string(unit) + ".txt");
        WaitFor(
            [&] {
                last = ReadReport(file);
                return last && wanted(*last);
            },
            seconds);
        return last;
    }

    static bool Zombie(pid_t pid) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        if (!std::getline(stat, line)) return true;
        const std::size_t paren = line.rfind(')');
        return paren != std::string::npos && paren + 2 < line.size() && line[paren + 2] == 'Z';
    }

    fs::path report_dir_;  // where the copies of RunCopies report
    static inline std::string skip_;
    static inline std::string display_;
    static inline TempDir* home_ = nullptr;
    static inline pid_t xvfb_ = -1, openbox_ = -1;
};

// The same on a screen larger than the main window's designed size.
class LargeScreen : public WindowManager {
  protected:
    static void SetUpTestSuite() { StartDisplay(1920, 1080); }
};

TEST_F(WindowManager, ACopyAloneLiesWhollyOnTheScreenForEveryUnit) {
    for (int unit = 0; unit <= 3; ++unit) {
        SCOPED_TRACE("-u" + std::to_string(unit));
        RunCopies({"-u" + std::to_string(unit)}, {unit}, "", [&](std::map<int, Report>& r) {
            const unsigned long main = Id(r[unit], "main");
            ASSERT_NE(main, 0u);
            const Rect f = FrameOf(main);
            EXPECT_TRUE(OnScreen(f)) << "main window frame " << Show(f);
            // Further right and down for a further unit, as far as there is room.
            EXPECT_EQ(f.left, std::min(40 * unit, g_screen_width - f.width)) << Show(f);
            EXPECT_EQ(f.top, std::min(40 * unit, g_screen_height - f.height)) << Show(f);
        });
    }
}

TEST_F(WindowManager, FourCopiesSideBySideCascadeWithEveryTitleBarOnTheScreen) {
    RunCopies({"-m4"}, {0, 1, 2, 3}, "", [&](std::map<int, Report>& r) {
        for (int unit = 0; unit <= 3; ++unit) {
            SCOPED_TRACE("unit " + std::to_string(unit));
            const unsigned long main = Id(r[unit], "main");
            ASSERT_NE(main, 0u);
            const Rect f = FrameOf(main);
            // Each frame starts 40 pixels per unit further on, its top left
            // corner and its title bar on the screen, so every copy can be
            // reached; only unit 0's main window fits the screen whole.
            EXPECT_EQ(f.left, 40 * unit) << Show(f);
            EXPECT_EQ(f.top, 40 * unit) << Show(f);
            EXPECT_TRUE(OnScreen({f.left, f.top, g_screen_width - f.left, 20})) << Show(f);
            if (unit == 0) {
                EXPECT_TRUE(OnScreen(f)) << Show(f);
            }
        }
    });
}

TEST_F(WindowManager, OpenWindowsStayAboveTheMainWindowAndTheScopeComesBack) {
    RunCopies({}, {0}, "scope", [&](std::map<int, Report>& reports) {
        const Report& r = reports[0];
        const unsigned long main = Id(r, "main"), scope = Id(r, "scope"), values = Id(r, "values");
        ASSERT_NE(main, 0u);
        ASSERT_NE(scope, 0u);
        ASSERT_NE(values, 0u);
        // Both are transient for the main window and lie on the screen.
        EXPECT_EQ(TransientFor(scope), main);
        EXPECT_EQ(TransientFor(values), main);
        const Rect scope_frame = FrameOf(scope);
        EXPECT_TRUE(OnScreen(scope_frame)) << "scope " << Show(scope_frame);
        EXPECT_TRUE(OnScreen(FrameOf(values))) << "values " << Show(FrameOf(values));
        // Go / Stop and Time stay in view beside the scope.
        EXPECT_FALSE(Overlap(scope_frame, RectOf(r, "go"))) << Show(scope_frame);
        EXPECT_FALSE(Overlap(scope_frame, RectOf(r, "time"))) << Show(scope_frame);

        // A click on the main window (on Time, which nothing covers) leaves
        // both above it.
        const Rect time = RectOf(r, "time");
        Click(time.left + time.width / 2, time.top + time.height / 2);
        ASSERT_TRUE(WaitFor(
            [&] {
                return !WindowList("root", "_NET_ACTIVE_WINDOW").empty() &&
                       WindowList("root", "_NET_ACTIVE_WINDOW").front() == main;
            },
            5))
            << "the click did not reach the main window";
        EXPECT_GE(StackIndex(main), 0);
        EXPECT_GT(StackIndex(scope), StackIndex(main));
        EXPECT_GT(StackIndex(values), StackIndex(main));

        // Covered by another window (the values window, raised by a click
        // on it) with the Scope button in view (the scope dragged down),
        // the scope comes back on top with the Scope button. (Minimised, a
        // transient window goes with its owner under openbox: there is no
        // button to press then.)
        Command("xdotool windowmove --sync " + Hex(scope) + " 0 380");
        const Rect values_frame = FrameOf(values);
        Click(values_frame.left + 40, values_frame.top + 60);
        ASSERT_TRUE(WaitFor([&] { return StackIndex(values) > StackIndex(scope); }, 5))
            << "the values window did not come above the scope";
        const Rect button = RectOf(r, "scope_button");
        ASSERT_FALSE(Overlap(FrameOf(scope), button)) << Show(FrameOf(scope));
        Click(button.left + button.width / 2, button.top + button.height / 2);
        EXPECT_TRUE(WaitFor(
            [&] {
                const auto stack = WindowList("root", "_NET_CLIENT_LIST_STACKING");
                return !stack.empty() && stack.back() == scope;
            },
            5))
            << "the scope is not on top";
        EXPECT_TRUE(Mapped(scope));
        EXPECT_GT(StackIndex(scope), StackIndex(values));

        // Escape closes the scope as its close box does.
        Command("xdotool windowactivate --sync " + Hex(scope));
        Command("xdotool key Escape");
        EXPECT_TRUE(WaitFor([&] { return !Mapped(scope); }, 5)) << "Escape left the scope open";
    });
}

// A recording reviewed as a program of its own (`ostrel --review`): its
// window lies on the screen; Spectrum opens the spectrum window transient
// for it and above it, and a click on the review window leaves it there.
TEST_F(WindowManager, TheReviewWindowLiesOnTheScreenWithItsSpectrumAboveIt) {
    TempDir cwd;
    auto cfg = std::make_unique<ostrel::ConfigState>();
    ostrel::FerrunClear(*cfg);
    ostrel::ChannelRecord& v = cfg->table[0][15];  // 1 kHz, 1 V on a ±10 V range
    v.record = 1;
    v.flags = ostrel::kFlagOn;
    v.rate = 20000.0;
    v.conversion = 1;
    v.cal[0][0] = -10.0;
    v.cal[0][1] = 20.0 / 65536;
    v.unit = 16;
    v.range_scale[0] = 1.0;
    v.range_low[0] = -10.0;
    v.range_high[0] = 10.0;
    ostrel::RecordingState rs;
    ASSERT_TRUE(ostrel::OpenRecording(rs, *cfg, true, "WM1", {2026, 12, 1, 9, 0, 0},
                                      cwd.path.string())
                    .ok);
    const std::string file = rs.recording_name;
    ostrel::FileResult e;
    for (int n = 0; n < 40000; ++n) {
        const double x = std::sin(2 * 3.14159265358979 * 1000 * n / 20000.0);
        ostrel::RecordSample(rs, ostrel::MakeTag(0, 15),
                             static_cast<std::uint16_t>(std::lround((x + 10) * 3276.8)), e);
    }
    ASSERT_TRUE(ostrel::CloseRecording(rs).ok);

    const std::string ostrel = ostrel::os::ExecutableDir() + "/ostrel";
    const pid_t pid = Spawn({ostrel, "--review", file}, Env(), cwd.path, cwd.path / "log.txt");
    ASSERT_GT(pid, 0);
    auto find = [](const std::string& name) -> unsigned long {
        const std::string out = Output("xdotool search --onlyvisible --name '" + name + "'");
        return out.empty() ? 0 : std::stoul(out);
    };
    unsigned long review = 0, spectrum = 0;
    ASSERT_TRUE(WaitFor([&] { return (review = find("^Review: ")) != 0; }, 20))
        << ReadFile(cwd.path / "log.txt");
    ASSERT_TRUE(WaitFor([&] { return FrameExtents(review).top > 0; }, 10));
    const Rect frame = FrameOf(review);
    EXPECT_TRUE(OnScreen(frame)) << "review " << Show(frame);
    // The Spectrum button, at its place in the panel (802, 10, 106 x 28).
    const Extents ex = FrameExtents(review);
    Click(frame.left + ex.left + 855, frame.top + ex.top + 24);
    ASSERT_TRUE(WaitFor([&] { return (spectrum = find("^Ostrel spectrum$")) != 0; }, 10))
        << "Spectrum opened no window";
    EXPECT_EQ(TransientFor(spectrum), review);
    EXPECT_TRUE(OnScreen(FrameOf(spectrum))) << "spectrum " << Show(FrameOf(spectrum));
    EXPECT_GT(StackIndex(spectrum), StackIndex(review));
    // A click on the review window (its file line, which the spectrum does
    // not cover) leaves the spectrum above it.
    Click(frame.left + ex.left + 40, frame.top + ex.top + 14);
    ASSERT_TRUE(WaitFor(
        [&] {
            const auto active = WindowList("root", "_NET_ACTIVE_WINDOW");
            return !active.empty() && active.front() == review;
        },
        5))
        << "the click did not reach the review window";
    EXPECT_GT(StackIndex(spectrum), StackIndex(review));
    if (const char* shots = std::getenv("OSTREL_WM_SHOTS"))
        Command("import -window root " + std::string(shots) + "/review_spectrum.png");
    EndAndReap(pid);
}

// During a run, the main window made larger by the window manager (resized
// to a size, then maximised by a double click on its title bar, as a user
// does): the channel table takes its share of the width and height, the log
// box, the strip chart and the status line keep below it and the right-hand
// column to the right of them, none overlapping another, all inside the
// window and the window on the screen; the table's columns widen and the
// live text's cells, as many characters wide, stand under them.
TEST_F(LargeScreen, TheMainWindowMadeLargerGivesTheTableAndTheChartsTheRoom) {
    RunCopies({}, {0}, "run", [&](std::map<int, Report>& reports) {
        const Report& designed = reports[0];
        const unsigned long main = Id(designed, "main");
        ASSERT_NE(main, 0u);
        const Rect client0 = RectOf(designed, "client");
        const Rect table0 = RectOf(designed, "table");
        ASSERT_GT(client0.width, 0);
        EXPECT_EQ(designed.at("cell_chars"), "6");
        EXPECT_EQ(designed.at("column_chars"), "6");
        auto maximised = [&] {
            const std::string state = Output("xprop -id " + Hex(main) + " _NET_WM_STATE");
            return state.find("_NET_WM_STATE_MAXIMIZED_VERT") != std::string::npos &&
                   state.find("_NET_WM_STATE_MAXIMIZED_HORZ") != std::string::npos;
        };
        struct Case {
            const char* what;
            std::function<void()> act;
            int width, height;  // the client area it gets; 0: the screen's room
        };
        const Case cases[] = {
            {"resized to 1600 x 900",
             [&] { Command("xdotool windowsize --sync " + Hex(main) + " 1600 900"); }, 1600,
             900},
            {"maximised",
             [&] {
                 const Rect f = FrameOf(main);
                 const Extents e = FrameExtents(main);
                 Command("xdotool mousemove --sync " + std::to_string(f.left + f.width / 2) + " " +
                         std::to_string(f.top + e.top / 2) + " click --repeat 2 --delay 100 1");
             },
             0, 0},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            c.act();
            if (c.width == 0) {
                EXPECT_TRUE(WaitFor(maximised, 5)) << "not maximised";
            }
            // Laid out for the new size, and a refresh of the live text since.
            const std::optional<Report> got = ReportWhen(
                0,
                [&](const Report& r) {
                    const Rect now = RectOf(r, "client");
                    const bool sized = c.width > 0
                                           ? now.width == c.width && now.height == c.height
                                           : now.width > client0.width;
                    return sized && r.at("lines") == "9" && r.at("cell_chars") == r.at("column_chars");
                },
                10);
            ASSERT_TRUE(got.has_value());
            const Report& r = *got;
            const Rect client = RectOf(r, "client");
            const Rect frame = FrameOf(main);
            EXPECT_TRUE(OnScreen(frame)) << Show(frame);
            if (c.width > 0) {
                EXPECT_EQ(client.width, c.width) << Show(client);
                EXPECT_EQ(client.height, c.height) << Show(client);
            } else {
                // The whole width of the screen, the height less the frame.
                EXPECT_EQ(frame.width, g_screen_width) << Show(frame);
                EXPECT_GT(client.height, client0.height + 200) << Show(client);
            }
            const int dw = client.width - client0.width, dh = client.height - client0.height;
            const Rect table = RectOf(r, "table");
            EXPECT_EQ(table.width, table0.width + dw) << Show(table);
            EXPECT_GT(table.height, table0.height + dh / 10) << Show(table);
            const std::vector<std::pair<std::string, Rect>> parts = {
                {"table", table},
                {"log", RectOf(r, "log")},
                {"strip", RectOf(r, "strip")},
                {"status", RectOf(r, "status")},
                {"right", RectOf(r, "right")}};
            for (std::size_t i = 0; i < parts.size(); ++i) {
                const Rect& a = parts[i].second;
                EXPECT_TRUE(a.left >= client.left && a.top >= client.top &&
                            a.left + a.width <= client.left + client.width &&
                            a.top + a.height <= client.top + client.height)
                    << parts[i].first << " " << Show(a) << " in " << Show(client);
                EXPECT_TRUE(OnScreen(a)) << parts[i].first << " " << Show(a);
                for (std::size_t j = i + 1; j < parts.size(); ++j)
                    EXPECT_FALSE(Overlap(a, parts[j].second))
                        << parts[i].first << " " << Show(a) << ", " << parts[j].first << " "
                        << Show(parts[j].second);
            }
            // Wider columns, the live text's cells as wide, under them.
            EXPECT_GT(std::stoi(r.at("cell_chars")), 6);
            EXPECT_EQ(r.at("in_view"), "16");
            EXPECT_LE(std::stoi(r.at("misalign")), 3);
        }
    });
}

}  // namespace
