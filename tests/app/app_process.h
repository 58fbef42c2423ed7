// Running the real ostrel binary in a test: its own working directory and
// runtime directory, offscreen, standard output captured, ended with SIGTERM.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace app_test {

namespace fs = std::filesystem;

// A private temporary folder (mode 0700), removed at destruction.
struct TempDir {
    TempDir() {
        std::string t = (fs::temp_directory_path() / "ostrel-app-XXXXXX").string();
        path = ::mkdtemp(t.data());
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    fs::path path;
};

inline std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

struct Proc {
    pid_t pid = -1;
    fs::path out;  // standard output
    fs::path err;  // standard error, when captured
};

// Starts `program` in a process group of its own (so that what it launches
// can be ended with it: EndGroup) with argv (argv[0] as given) in `cwd`, with
// OSTREL_RUNTIME_DIR = runtime and, when `display`, the offscreen platform
// with a 1280 x 800 screen (else no display at all). Standard output goes to
// cwd/stdout.txt, and standard error to cwd/stderr.txt when `capture_stderr`.
inline Proc Start(const std::string& program, const std::vector<std::string>& argv,
                  const fs::path& cwd, const fs::path& runtime, bool display = true,
                  bool capture_stderr = false) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string v = *e;
        if (v.rfind("QT_QPA_PLATFORM=", 0) == 0 || v.rfind("DISPLAY=", 0) == 0 ||
            v.rfind("WAYLAND_DISPLAY=", 0) == 0 || v.rfind("OSTREL_RUNTIME_DIR=", 0) == 0)
            continue;
        env.push_back(v);
    }
    if (display) env.push_back(std::string("QT_QPA_PLATFORM=") + OSTREL_TEST_QPA);
    env.push_back("OSTREL_RUNTIME_DIR=" + runtime.string());
    std::vector<char*> envp, args;
    for (auto& v : env) envp.push_back(v.data());
    envp.push_back(nullptr);
    std::vector<std::string> a = argv;
    for (auto& v : a) args.push_back(v.data());
    args.push_back(nullptr);

    Proc p;
    p.out = cwd / "stdout.txt";
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
    posix_spawn_file_actions_addopen(&fa, 1, p.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (capture_stderr) {
        p.err = cwd / "stderr.txt";
        posix_spawn_file_actions_addopen(&fa, 2, p.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    if (posix_spawn(&p.pid, program.c_str(), &fa, &attr, args.data(), envp.data()) != 0) p.pid = -1;
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&fa);
    return p;
}

// Ends whatever is left of the process group of a started program (the
// program and all it launched): SIGTERM, then SIGKILL after `seconds`.
inline void EndGroup(const Proc& p, double seconds = 5) {
    if (p.pid <= 0 || ::kill(-p.pid, 0) != 0) return;
    ::kill(-p.pid, SIGTERM);
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (::kill(-p.pid, 0) == 0 && std::chrono::steady_clock::now() < end) {
        ::waitpid(-p.pid, nullptr, WNOHANG);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(-p.pid, SIGKILL);
    while (::waitpid(-p.pid, nullptr, WNOHANG) > 0) {
    }
}

// Waits for the process to end; its exit status byte, or -1000 on a timeout
// (the process is then killed), -2000 when a signal ended it.
inline int Wait(Proc& p, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    int status = 0;
    while (true) {
        pid_t r = ::waitpid(p.pid, &status, WNOHANG);
        if (r == p.pid) break;
        if (std::chrono::steady_clock::now() > end) {
            ::kill(p.pid, SIGKILL);
            ::waitpid(p.pid, &status, 0);
            return -1000;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return -2000;
}

// True once the process catches SIGTERM (its close handler is installed).
inline bool CatchesSigterm(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("SigCgt:", 0) == 0) {
            unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
            return (mask >> (SIGTERM - 1)) & 1;
        }
    }
    return false;
}

// Polls `ready` every 20 ms up to `seconds`.
template <class F>
bool WaitFor(F ready, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (ready()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return ready();
}

}  // namespace app_test
