/*
 * Locates and checks the per-user runtime directory, takes the control lock of a unit, and moves
 * single packets, with or without a file descriptor, over Unix sockets. FindRuntimeDir derives the
 * path from the environment and ends in CheckPrivateDir, and TakeUnitControl goes through it
 * before it touches its lock file. SocketPath and LockPath only build names, so the caller must
 * have found the directory first. The one thing remembered between calls is the list of control
 * paths this process already holds.
 */
#include "platform/tvk/wire.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace ostrel::tvk {

bool RuntimeDirOverridden() {
    // A variable set to an empty string counts as not set.
    const char* o = std::getenv(kRuntimeDirEnv);
    return o != nullptr && o[0] != '\0';
}

bool CheckPrivateDir(const std::string& dir, std::string* error) {
    struct stat st {};
    // lstat looks at the link itself, so a symbolic link fails the directory test below even when
    // it points to a private directory.
    if (lstat(dir.c_str(), &st) != 0) {
        *error = "runtime directory " + dir + " is missing (" + std::strerror(errno) + ")";
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        *error = "runtime directory " + dir + " is not a directory";
        return false;
    }
    if (st.st_uid != getuid()) {
        *error = "runtime directory " + dir + " belongs to another user";
        return false;
    }
    // 077 covers all group and other bits: 0700 passes, while 0750 leaves 050 and is refused with
    // "mode 0750" in the text.
    if ((st.st_mode & 077) != 0) {
        char mode[16];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        *error = "runtime directory " + dir + " is not private (mode " + mode + ")";
        return false;
    }
    return true;
}

bool FindRuntimeDir(bool create, std::string* dir, std::string* error) {
    // A relative XDG_RUNTIME_DIR is ignored and the /tmp name is used instead.
    if (RuntimeDirOverridden()) {
        *dir = std::getenv(kRuntimeDirEnv);
    } else if (const char* x = std::getenv("XDG_RUNTIME_DIR"); x != nullptr && x[0] == '/') {
        *dir = std::string(x) + "/ostrel";
    } else {
        *dir = "/tmp/ostrel-" + std::to_string(getuid());
    }
    // An existing directory is no error here, because CheckPrivateDir decides below whether it may
    // be used. Only the last path component is created.
    if (create && mkdir(dir->c_str(), 0700) != 0 && errno != EEXIST) {
        *error = "cannot create runtime directory " + *dir + " (" + std::strerror(errno) + ")";
        return false;
    }
    return CheckPrivateDir(*dir, error);
}

bool TakeUnitControl(int unit, std::string* error) {
    std::string dir;
    if (!FindRuntimeDir(true, &dir, error)) return false;
    const std::string path = dir + "/ferrun-u" + std::to_string(unit) + ".control";
    // Taken once per process and path: this process controls the unit
    // already (a program that starts its window again).
    static std::vector<std::string> held;
    // Must come before the open: flock treats a second open of the same file as a rival even
    // within one process, so the program would be refused by its own lock.
    if (std::find(held.begin(), held.end(), path) != held.end()) return true;
    // There is no O_TRUNC, since the file may hold the pid of the current holder, read below for
    // the refusal. O_CLOEXEC keeps an executed child from inheriting the descriptor and holding
    // the lock after this process ends.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        *error = "cannot open " + path + " (" + std::strerror(errno) + ")";
        return false;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        char text[32] = {};
        // Reading one byte less than the buffer keeps the final zero that strtol needs. An empty
        // file gives pid 0, and the text then names no process.
        const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
        ::close(fd);
        const long pid = n > 0 ? std::strtol(text, nullptr, 10) : 0;
        *error = "unit " + std::to_string(unit) + " is controlled by another program" +
                 (pid > 0 ? " (process " + std::to_string(pid) + ")" : std::string());
        return false;
    }
    const std::string pid = std::to_string(::getpid()) + "\n";
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, pid.data(), pid.size(), 0) < 0) {
        // The lock holds; only the pid in the refusal of another is missing.
    }
    held.push_back(path);
    return true;  // the descriptor stays open, and the lock with it, until exit
}

std::string SocketPath(const std::string& dir, int unit) {
    return dir + "/ferrun-u" + std::to_string(unit) + ".sock";
}

std::string LockPath(const std::string& dir, int unit) {
    return dir + "/ferrun-u" + std::to_string(unit) + ".lock";
}

// The caller keeps ownership of pass_fd: the kernel gives the receiver its own duplicate, and
// nothing is closed here.
ssize_t SendPacket(int fd, const void* data, std::size_t size, int pass_fd) {
    iovec iov{const_cast<void*>(data), size};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
    if (pass_fd >= 0) {
        std::memset(control, 0, sizeof control);
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        cmsghdr* c = CMSG_FIRSTHDR(&msg);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof(int));
        // memcpy is used because CMSG_DATA need not be aligned for an int.
        std::memcpy(CMSG_DATA(c), &pass_fd, sizeof(int));
    }
    ssize_t n;
    do {
        n = sendmsg(fd, &msg, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    return n;
}

ssize_t RecvPacket(int fd, void* data, std::size_t size, bool* truncated, int* received_fd) {
    iovec iov{data, size};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    // Room for four descriptors although at most one is handed out, so that surplus ones arrive
    // and can be closed.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 4)];
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    if (received_fd != nullptr) *received_fd = -1;
    ssize_t n;
    do {
        n = recvmsg(fd, &msg, MSG_CMSG_CLOEXEC);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return n;
    *truncated = (msg.msg_flags & MSG_TRUNC) != 0;
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
        // The header length is taken off first: two descriptors leave 8 bytes, and 8 / 4 gives 2.
        const std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (std::size_t i = 0; i < count; ++i) {
            int got;
            std::memcpy(&got, CMSG_DATA(c) + i * sizeof(int), sizeof(int));
            // The first descriptor goes to the caller, who must close it. Others would leak in
            // this process if they were not closed here.
            if (received_fd != nullptr && *received_fd < 0) {
                *received_fd = got;
            } else {
                close(got);
            }
        }
    }
    return n;
}

bool PeerIsSameUser(int fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    // When the credentials cannot be read the peer counts as a different user.
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
    return cred.uid == getuid();
}

}  // namespace ostrel::tvk
