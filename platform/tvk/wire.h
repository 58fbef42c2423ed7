// Where the data server of a unit listens, and the packet I/O both sides of
// the protocol use. POSIX only; no state.
//
// The runtime directory is private to the user (owner = the user, no access
// for group or others, not a symbolic link); both sides refuse one that is
// not. It is, in this order: $OSTREL_RUNTIME_DIR (used by the tests so that
// parallel servers and a running application do not meet), else
// $XDG_RUNTIME_DIR/ostrel, else /tmp/ostrel-<uid>.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

namespace ostrel::tvk {

inline constexpr const char* kRuntimeDirEnv = "OSTREL_RUNTIME_DIR";
inline constexpr int kMaxUnit = 3;

// Finds the runtime directory; with `create` makes it (mode 0700) when it
// does not exist. Returns false with a text when it is missing or not
// private.
bool FindRuntimeDir(bool create, std::string* dir, std::string* error);
// True when `dir` is a directory (not a link) owned by the calling user with
// no group or other permission bits; otherwise false with a text.
bool CheckPrivateDir(const std::string& dir, std::string* error);

std::string SocketPath(const std::string& dir, int unit);  // <dir>/ferrun-u<unit>.sock
std::string LockPath(const std::string& dir, int unit);    // <dir>/ferrun-u<unit>.lock
// True when OSTREL_RUNTIME_DIR names the runtime directory.
bool RuntimeDirOverridden();

// One crate has one controlling program at a time: takes the unit's control
// lock (<dir>/ferrun-u<unit>.control, flock, holding the taker's pid) for
// the rest of this process's life; the kernel lets go of it when the process
// ends, however it ends. Returns true, or false with the refusal text in
// *error ("unit 0 is controlled by another program (process 1234)").
bool TakeUnitControl(int unit, std::string* error);

// One packet out, optionally passing a file descriptor (pass_fd >= 0).
// Never raises SIGPIPE. Returns bytes sent or -1 (errno set).
ssize_t SendPacket(int fd, const void* data, std::size_t size, int pass_fd = -1);
// One packet in. `truncated` is set when the packet was longer than `size`.
// A passed descriptor is stored in *received_fd (or closed when that is
// null). Returns bytes received, 0 at end of stream, -1 on error.
ssize_t RecvPacket(int fd, void* data, std::size_t size, bool* truncated, int* received_fd);
// True when the peer of a connected Unix socket runs as the calling user.
bool PeerIsSameUser(int fd);

}  // namespace ostrel::tvk
