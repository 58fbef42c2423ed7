#include "platform/ferrun_ds/owner_watch.h"

#include <cerrno>
#include <csignal>
#include <fstream>
#include <poll.h>
#include <string>
#include <sys/syscall.h>
#include <unistd.h>

namespace ostrel::ferrun {

namespace {

constexpr std::int64_t kLookEveryNs = 100'000'000;

// A process that has ended but is not reaped yet still answers kill(pid, 0):
// its state in /proc says it is a zombie ('Z') or dead ('X').
bool EndedByProc(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text)) return true;  // no such process
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos || close + 2 >= text.size()) return false;
    const char state = text[close + 2];
    return state == 'Z' || state == 'X';
}

}  // namespace

OwnerWatch::OwnerWatch(pid_t pid) : pid_(pid) {
    if (pid_ <= 0) {
        pid_ = 0;
        return;
    }
#ifdef SYS_pidfd_open
    pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
    if (pidfd_ < 0 && errno == ESRCH) gone_ = true;
#endif
    if (pidfd_ < 0 && !gone_) gone_ = Look();
}

OwnerWatch::~OwnerWatch() {
    if (pidfd_ >= 0) close(pidfd_);
}

bool OwnerWatch::Look() {
    if (pidfd_ >= 0) {
        // A process descriptor becomes readable when its process ends.
        pollfd p{pidfd_, POLLIN, 0};
        return poll(&p, 1, 0) > 0 && (p.revents & (POLLIN | POLLHUP)) != 0;
    }
    if (kill(pid_, 0) != 0 && errno == ESRCH) return true;
    return EndedByProc(pid_);
}

bool OwnerWatch::Gone(std::int64_t now_ns) {
    if (pid_ == 0 || gone_) return gone_;
    if (now_ns < next_look_ns_) return false;
    next_look_ns_ = now_ns + kLookEveryNs;
    gone_ = Look();
    return gone_;
}

}  // namespace ostrel::ferrun
