// Runs a real ferrun_ds from the build tree for a test: a private temporary
// folder as working directory (where a crate description may be written)
// with its own runtime directory, named by OSTREL_RUNTIME_DIR in this
// process and the server's, so that parallel tests and a running
// application never meet.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/tvk/wire.h"

namespace ostrel::testing {

inline double NowSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + ts.tv_nsec * 1e-9;
}

// Names in /dev/shm that start with "ostrel", sorted: the data server makes
// none, so the set must not change while servers come and go.
inline std::vector<std::string> OstrelShmEntries() {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator("/dev/shm", ec)) {
        const std::string n = e.path().filename().string();
        if (n.rfind("ostrel", 0) == 0) names.push_back(n);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// How many descriptors of process `pid` are a data server's segment (an
// anonymous memory file labelled "ostrel-u<unit>").
inline int SegmentsHeldBy(pid_t pid) {
    int n = 0;
    std::error_code ec;
    for (const auto& e :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        std::error_code lec;
        const std::string target = std::filesystem::read_symlink(e.path(), lec).string();
        if (target.rfind("/memfd:ostrel-u", 0) == 0) ++n;
    }
    return n;
}

// How many mappings of process `pid` come from the segment of `unit`.
inline int SegmentMappingsOf(pid_t pid, int unit) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    const std::string label = "/memfd:ostrel-u" + std::to_string(unit) + " ";
    int n = 0;
    for (std::string line; std::getline(maps, line);) {
        if (line.find(label) != std::string::npos) ++n;
    }
    return n;
}

class ServerProcess {
  public:
    // Writes `crate_json` as the unit's description when it is not empty.
    explicit ServerProcess(int unit, const std::string& crate_json = "") : unit_(unit) {
        std::string tmpl = (std::filesystem::temp_directory_path() / "ostrel-crate-test-XXXXXX").string();
        dir_ = mkdtemp(tmpl.data());
        run_dir_ = dir_ + "/run";
        mkdir(run_dir_.c_str(), 0700);
        setenv(tvk::kRuntimeDirEnv, run_dir_.c_str(), 1);
        if (!crate_json.empty()) {
            std::ofstream(dir_ + "/ferrun-u" + std::to_string(unit) + ".json") << crate_json;
        }
    }
    ~ServerProcess() {
        for (pid_t p : pids_) {
            if (p > 0 && kill(p, 0) == 0) {
                kill(p, SIGKILL);
                waitpid(p, nullptr, 0);
            }
        }
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    // Starts ferrun_ds with `args` (default "-p3 -u<unit>"); stderr goes to
    // a file. Returns the pid. Waits (up to 2 s) for its socket unless told
    // not to.
    pid_t Start(std::vector<std::string> args = {}, bool wait_for_socket = true) {
        if (args.empty()) args = {"-p3", "-u" + std::to_string(unit_)};
        const std::string err = dir_ + "/stderr-" + std::to_string(pids_.size()) + ".txt";
        const pid_t pid = fork();
        if (pid == 0) {
            if (chdir(dir_.c_str()) != 0) _exit(127);
            const int fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(fd, 2);
            std::vector<char*> argv{const_cast<char*>(FERRUN_DS_PATH)};
            for (std::string& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(FERRUN_DS_PATH, argv.data());
            _exit(127);
        }
        pids_.push_back(pid);
        stderr_files_.push_back(err);
        if (wait_for_socket) {
            for (int i = 0; i < 200 && !std::filesystem::exists(socket_path()); ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        return pid;
    }

    // Exit status of a started process, or -1 when it has not ended within
    // `timeout_ms`; -2 when it ended by a signal.
    int Wait(pid_t pid, int timeout_ms) {
        for (int waited = 0;; waited += 5) {
            int status = 0;
            const pid_t r = waitpid(pid, &status, WNOHANG);
            if (r == pid) {
                for (pid_t& p : pids_) {
                    if (p == pid) p = -1;
                }
                return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
            }
            if (waited >= timeout_ms) return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    std::string Stderr(std::size_t index = 0) const {
        std::ifstream in(stderr_files_.at(index));
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }

    pid_t pid(std::size_t index = 0) const { return pids_.at(index); }
    int unit() const { return unit_; }
    const std::string& dir() const { return dir_; }
    const std::string& run_dir() const { return run_dir_; }
    std::string socket_path() const { return tvk::SocketPath(run_dir_, unit_); }

  private:
    int unit_;
    std::string dir_;
    std::string run_dir_;
    std::vector<pid_t> pids_;
    std::vector<std::string> stderr_files_;
};

}  // namespace ostrel::testing
