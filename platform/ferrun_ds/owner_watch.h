// The program that started a data server (ferrun_ds --owner=PID): the
// server ends once that program is gone and no client is attached, so that a
// launcher killed outright leaves no server running the crate for ever. A
// server started without --owner is never ended this way.
#pragma once

#include <cstdint>
#include <sys/types.h>

namespace ostrel::ferrun {

class OwnerWatch {
  public:
    // Watches process `pid`; 0 watches nothing (Gone() stays false). A pid
    // that is already gone when the watch starts counts as gone.
    explicit OwnerWatch(pid_t pid);
    ~OwnerWatch();
    OwnerWatch(const OwnerWatch&) = delete;
    OwnerWatch& operator=(const OwnerWatch&) = delete;

    // Whether the watched process has ended (also when it is a zombie that
    // its parent has not reaped). Looks at most every 100 ms of `now_ns`
    // (monotonic); in between it answers what it saw last.
    bool Gone(std::int64_t now_ns);

    pid_t pid() const { return pid_; }

  private:
    bool Look();

    pid_t pid_ = 0;
    int pidfd_ = -1;  // a process descriptor of the owner, when the kernel has them
    bool gone_ = false;
    std::int64_t next_look_ns_ = 0;
};

}  // namespace ostrel::ferrun
