// A client of a data server's socket that speaks the wire protocol by hand,
// as a program that does not use the driver library would: for tests of
// what the server does with such clients.
#pragma once

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "platform/tvk/protocol.h"

namespace ostrel::test_support {

// A connected socket to the server at `socket_path`, or -1.
inline int RawClient(const std::string& socket_path) {
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (socket_path.size() >= sizeof addr.sun_path) {
        ::close(fd);
        return -1;
    }
    std::memcpy(addr.sun_path, socket_path.c_str(), socket_path.size() + 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A request of `op` with sequence number `seq` and no arguments.
inline tvk::Request RawRequest(tvk::Op op, std::uint32_t seq) {
    tvk::Request rq{};
    rq.magic = tvk::kWireMagic;
    rq.version = tvk::kWireVersion;
    rq.op = static_cast<std::uint16_t>(op);
    rq.seq = seq;
    return rq;
}

}  // namespace ostrel::test_support
