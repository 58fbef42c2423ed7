#include "platform/os/os.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

// POSIX leaves this declaration to the program; passing it on gives the child the caller's
// environment.
extern char** environ;

namespace ostrel::os {

namespace {

// One started program. `ended` becomes true once waitpid has collected it;
// the pid must not be signalled after that, since the system may reuse it.
struct Program {
    pid_t pid = 0;
    bool ended = false;
    // Raw waitpid status, meaningful only once `ended` is true; decode it with the W* macros.
    int wait_status = 0;
};

struct ProgramTable {
    std::mutex mutex;
    std::map<int, Program> programs;
    // Starts at 1 so that a handle cannot be confused with 0 or a negative errno.
    int next_handle = 1;
};

ProgramTable& Programs() {
    static ProgramTable table;
    return table;
}

// Collects the program's status without blocking. Caller holds the mutex.
void Poll(Program& p) {
    // A second waitpid on a collected pid would fail and overwrite the stored status.
    if (p.ended) return;
    int status = 0;
    pid_t r;
    do {
        r = waitpid(p.pid, &status, WNOHANG);
    } while (r < 0 && errno == EINTR);
    // With WNOHANG a result of 0 means the program still runs, so neither branch applies and the
    // entry stays as it is.
    if (r == p.pid) {
        p.ended = true;
        p.wait_status = status;
    } else if (r < 0) {
        // ECHILD: collected elsewhere or never ours; either way it is gone.
        p.ended = true;
        p.wait_status = 0;
    }
}

rlim_t ToRlim(std::uint64_t v) {
    return v == kUnlimited ? RLIM_INFINITY : static_cast<rlim_t>(v);
}
std::uint64_t FromRlim(rlim_t v) {
    return v == RLIM_INFINITY ? kUnlimited : static_cast<std::uint64_t>(v);
}

}  // namespace

// ---- Memory -----------------------------------------------------------------

namespace {

// A "Key: N kB" line of /proc/meminfo, in bytes.
std::optional<std::uint64_t> MeminfoBytes(const std::string& key) {
    std::ifstream in("/proc/meminfo");
    std::string k;
    std::uint64_t kib = 0;
    std::string unit;
    while (in >> k >> kib >> unit) {
        if (k == key) return kib * 1024u;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::uint64_t> PhysicalMemoryBytes() {
    long pages = sysconf(_SC_PHYS_PAGES);
    long page_size = sysconf(_SC_PAGE_SIZE);
    if (pages > 0 && page_size > 0) {
        return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size);
    }
    return MeminfoBytes("MemTotal:");
}

std::optional<std::uint64_t> AvailableMemoryBytes() {
    return MeminfoBytes("MemAvailable:");
}

std::optional<WorkingSetLimits> GetWorkingSetLimits() {
    rlimit lim{};
    if (getrlimit(RLIMIT_MEMLOCK, &lim) != 0) return std::nullopt;
    return WorkingSetLimits{FromRlim(lim.rlim_cur), FromRlim(lim.rlim_max)};
}

bool SetWorkingSetLimits(WorkingSetLimits limits) {
    if (limits.minimum > limits.maximum) return false;
    rlimit lim{ToRlim(limits.minimum), ToRlim(limits.maximum)};
    return setrlimit(RLIMIT_MEMLOCK, &lim) == 0;
}

WorkingSetLimits GrowWorkingSet(WorkingSetLimits limits, std::uint64_t bytes) {
    auto grow = [bytes](std::uint64_t v) {
        // Compares against the remaining room, because v + bytes could wrap. For bytes = 4096, a v
        // of kUnlimited - 4095 saturates, while kUnlimited - 4096 adds up to exactly kUnlimited.
        return v > kUnlimited - bytes ? kUnlimited : v + bytes;
    };
    return {grow(limits.minimum), grow(limits.maximum)};
}

void* AllocateMemory(std::size_t bytes) {
    if (bytes == 0) return nullptr;
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // mmap signals failure with MAP_FAILED, which is not a null pointer.
    return p == MAP_FAILED ? nullptr : p;
}

bool LockMemory(void* address, std::size_t bytes) {
    if (address == nullptr || bytes == 0) return false;
    return mlock(address, bytes) == 0;
}

void FreeMemory(void* address, std::size_t bytes) {
    if (address == nullptr || bytes == 0) return;
    munlock(address, bytes);  // fails harmlessly when the pages were not locked
    munmap(address, bytes);
}

// ---- Programs ---------------------------------------------------------------

int LaunchExecutable(std::span<const std::string> argv, std::string* error, bool own_session) {
    if (argv.empty() || argv[0].empty()) {
        if (error) *error = "no program given";
        return -EINVAL;
    }
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t empty;
    sigemptyset(&empty);
    posix_spawnattr_setsigmask(&attr, &empty);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int sig : {SIGPIPE, SIGTERM, SIGINT, SIGHUP, SIGCHLD, SIGQUIT}) sigaddset(&defaults, sig);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (own_session) flags |= POSIX_SPAWN_SETSID;
    posix_spawnattr_setflags(&attr, flags);

    pid_t pid = 0;
    const bool has_path = argv[0].find('/') != std::string::npos;
    int rc = has_path ? posix_spawn(&pid, args[0], nullptr, &attr, args.data(), environ)
                      : posix_spawnp(&pid, args[0], nullptr, &attr, args.data(), environ);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        if (error) *error = "cannot start " + argv[0] + ": " + std::strerror(rc);
        return -rc;
    }
    ProgramTable& t = Programs();
    std::lock_guard lock(t.mutex);
    int handle = t.next_handle++;
    t.programs[handle] = Program{pid, false, 0};
    return handle;
}

bool ExecutableHasEnded(int handle) {
    ProgramTable& t = Programs();
    std::lock_guard lock(t.mutex);
    auto it = t.programs.find(handle);
    if (it == t.programs.end()) return true;
    Poll(it->second);
    return it->second.ended;
}

int TerminateExecutable(int handle, double grace_seconds) {
    ProgramTable& t = Programs();
    std::unique_lock lock(t.mutex);
    auto it = t.programs.find(handle);
    if (it == t.programs.end()) return 0;
    Poll(it->second);
    if (it->second.ended) return 0;
    // ESRCH means the process is already gone; the loop below then records its end.
    if (kill(it->second.pid, SIGTERM) != 0 && errno != ESRCH) return -errno;

    // The steady clock keeps the grace period independent of changes to the system time. A
    // negative grace counts as 0: one more Poll, then SIGKILL.
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::duration<double>(std::max(0.0, grace_seconds));
    while (true) {
        Poll(it->second);
        if (it->second.ended) return 0;
        if (std::chrono::steady_clock::now() >= deadline) break;
        // Sleeping without the mutex lets other threads use the table. ResetProgramTable may run
        // meanwhile and invalidate the iterator, so the handle is looked up again.
        lock.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        lock.lock();
        it = t.programs.find(handle);
        if (it == t.programs.end()) return 0;  // forgotten meanwhile
    }
    Program& p = it->second;
    // The mutex has been held since the last Poll found the program uncollected, so no other call
    // here can collect it and free its pid before the signal is sent.
    if (kill(p.pid, SIGKILL) != 0 && errno != ESRCH) return -errno;
    int status = 0;
    pid_t r;
    do {
        r = waitpid(p.pid, &status, 0);
    } while (r < 0 && errno == EINTR);
    p.ended = true;
    p.wait_status = r == p.pid ? status : 0;
    return 0;
}

std::optional<int> ExitCode(int handle) {
    ProgramTable& t = Programs();
    std::lock_guard lock(t.mutex);
    auto it = t.programs.find(handle);
    if (it == t.programs.end()) return std::nullopt;
    Poll(it->second);
    const Program& p = it->second;
    // WEXITSTATUS has a meaning only when WIFEXITED holds.
    if (!p.ended || !WIFEXITED(p.wait_status)) return std::nullopt;
    return WEXITSTATUS(p.wait_status);
}

void ResetProgramTable() {
    ProgramTable& t = Programs();
    std::lock_guard lock(t.mutex);
    t.programs.clear();
    // Numbering restarts, so a handle from before the reset may later name a different program and
    // must not be kept.
    t.next_handle = 1;
}

// ---- Time -------------------------------------------------------------------

void Delay(double seconds) {
    // Written as a negation so that NaN returns at once, like zero and negative values.
    if (!(seconds > 0)) return;
    timespec req{};
    req.tv_sec = static_cast<time_t>(seconds);
    // The fraction becomes nanoseconds: 1.25 s gives tv_sec 1 and tv_nsec 250000000.
    req.tv_nsec = static_cast<long>((seconds - static_cast<double>(req.tv_sec)) * 1e9);
    // nanosleep rejects a nanosecond field of a full second or more.
    if (req.tv_nsec >= 1000000000L) req.tv_nsec = 999999999L;
    timespec rem{};
    while (nanosleep(&req, &rem) != 0 && errno == EINTR) req = rem;
}

LocalDateTime Now() {
    time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    // tm counts years from 1900 and months from 0, so 124 and 2 mean March 2024.
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
            local.tm_hour,        local.tm_min,     local.tm_sec};
}

std::string DateString(const LocalDateTime& t) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d-%02d-%04d", t.month, t.day, t.year);
    return buf;
}

std::string TimeString(const LocalDateTime& t) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", t.hour, t.minute, t.second);
    return buf;
}

std::string DateString() {
    return DateString(Now());
}
std::string TimeString() {
    return TimeString(Now());
}

// ---- Files ------------------------------------------------------------------

int DeleteFile(const std::string& path) {
    return unlink(path.c_str()) == 0 ? 0 : -errno;
}

std::string ExecutableDir() {
    std::vector<char> buf(4096);
    ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
    // readlink cuts a long path silently, so a completely filled buffer is treated as failure.
    if (n <= 0 || static_cast<std::size_t>(n) >= buf.size() - 1) return {};
    std::string path(buf.data(), static_cast<std::size_t>(n));
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {};
    // For a program directly in the root folder the substr below would give an empty text, which
    // means failure to callers.
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

}  // namespace ostrel::os
