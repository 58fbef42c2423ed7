// Operating-system services on POSIX: physical memory size, locked-memory
// limits (standing in for the process working set), page allocation and
// locking, starting and ending programs, delays, the local date and time as
// text, file deletion and the folder of the running executable.
//
// Everything here reports failure as a value (an empty optional, false or a
// negative errno); nothing throws. The functions may be called from any
// thread; the table of started programs is guarded by a mutex.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace ostrel::os {

// ---- Memory -----------------------------------------------------------------

// Total physical memory in bytes (sysconf, else /proc/meminfo), or nothing
// when neither source answers.
std::optional<std::uint64_t> PhysicalMemoryBytes();

// Memory that can be had now without swapping (MemAvailable of
// /proc/meminfo), or nothing when the kernel does not say.
std::optional<std::uint64_t> AvailableMemoryBytes();

// The process's locked-memory limits, standing in for the working-set minimum
// and maximum: `minimum` is the soft RLIMIT_MEMLOCK (what mlock may hold now),
// `maximum` the hard one. kUnlimited stands for RLIM_INFINITY.
inline constexpr std::uint64_t kUnlimited = UINT64_MAX;
struct WorkingSetLimits {
    std::uint64_t minimum = 0;
    std::uint64_t maximum = 0;
    bool operator==(const WorkingSetLimits&) const = default;
};

std::optional<WorkingSetLimits> GetWorkingSetLimits();

// Sets both limits. Raising the hard limit needs privilege (CAP_SYS_RESOURCE);
// without it the call fails and changes nothing. A minimum above the maximum
// is refused.
bool SetWorkingSetLimits(WorkingSetLimits limits);

// Both limits raised by `bytes`, saturating at kUnlimited (an unlimited limit
// stays unlimited).
WorkingSetLimits GrowWorkingSet(WorkingSetLimits limits, std::uint64_t bytes);

// Private anonymous read-write pages, zero-filled; nullptr on failure or for
// 0 bytes. Release with FreeMemory and the same size.
void* AllocateMemory(std::size_t bytes);

// Locks the pages in physical memory (mlock). Fails when the locked total
// would pass the soft limit and the process lacks CAP_IPC_LOCK.
bool LockMemory(void* address, std::size_t bytes);

// Unlocks and releases pages from AllocateMemory; nullptr is ignored.
void FreeMemory(void* address, std::size_t bytes);

// ---- Programs ---------------------------------------------------------------

// Starts a program with the argument vector `argv` (argv[0] is the program:
// a path when it contains '/', else looked up in PATH). No shell is involved,
// so spaces and shell metacharacters in the arguments arrive as they are.
// Returns a handle > 0, or a negative errno when the program cannot start
// (with a description in *error when given). The child starts with default
// signal dispositions and an empty signal mask; with `own_session` in a
// session (and process group) of its own, so that signals from the terminal
// (Ctrl+C, hang-up) reach only the program that started it.
int LaunchExecutable(std::span<const std::string> argv, std::string* error = nullptr,
                     bool own_session = false);

// True when the program has ended (its status is collected here). An
// unknown handle counts as ended: there is nothing left to end.
bool ExecutableHasEnded(int handle);

// Ends the program: SIGTERM, then waits up to `grace_seconds` for it to end,
// then SIGKILL and a final wait. Returns 0 when the program has ended (also
// when it had already ended), a negative errno when it could not be
// signalled.
int TerminateExecutable(int handle, double grace_seconds = 2.0);

// The exit code of a program that has ended normally; nothing while it runs,
// after a signal ended it, or for an unknown handle.
std::optional<int> ExitCode(int handle);

// Forgets every handle (the programs themselves are left alone).
void ResetProgramTable();

// ---- Time -------------------------------------------------------------------

// Sleeps for the given time; interrupted sleeps are resumed.
void Delay(double seconds);

// Local calendar time, month 1-12, hour 0-23.
struct LocalDateTime {
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
};
LocalDateTime Now();

// "MM-DD-YYYY" and "HH:MM:SS". Format one Now() reading with both so that a
// date and a time taken together never straddle midnight.
std::string DateString(const LocalDateTime& t);
std::string TimeString(const LocalDateTime& t);
std::string DateString();
std::string TimeString();

// ---- Files ------------------------------------------------------------------

// Removes a file. 0 on success, a negative errno otherwise.
int DeleteFile(const std::string& path);

// The folder that holds the running executable (no trailing '/'), or an
// empty text when it cannot be found.
std::string ExecutableDir();

}  // namespace ostrel::os
