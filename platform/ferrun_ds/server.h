// The data server of one unit: owns the unit's lock, socket and shared
// segment, answers the driver's requests and keeps the crate generating.
// One thread: a poll loop over the listening socket, the clients and a
// signal descriptor, waking every millisecond while the crate runs.
//
// Signals: SIGTERM, SIGINT and SIGHUP end the server cleanly (socket and
// segment removed); SIGUSR1 is the crate's external start signal.
#pragma once

#include <cstdint>
#include <string>

#include "platform/ferrun_ds/crate.h"
#include "platform/tvk/protocol.h"

namespace ostrel::ferrun {

// Answers one request packet of `size` bytes (as received) into `reply`.
// Sets *pass_fd to a descriptor to send along (Hello) or leaves it -1.
// Never fails: anything malformed gets an error reply.
void HandlePacket(Crate& crate, int unit, const void* packet, std::size_t size, bool truncated,
                  std::int64_t now, int segment_fd, tvk::Reply* reply, int* pass_fd);

struct ServerOptions {
    int unit = 0;
    CrateDescription crate;
    std::string crate_source;  // for the start-up line: a file name or "built-in default"
    // The program that started this server (--owner=PID), or 0: once it is
    // gone and no client is attached, the server ends as on SIGTERM.
    int owner_pid = 0;
};

// Runs until a terminating signal, or until its owner (when it has one) is
// gone with no client attached. Returns the process exit code (0 after a
// clean end; 1 when the unit is taken or the set-up fails, with a message
// on standard error).
int RunServer(const ServerOptions& options);

// Sends the external start signal to the running server of `unit`.
// Returns the exit code of `ferrun_ds --fire-external`.
int FireExternal(int unit);

std::int64_t MonotonicNs();

}  // namespace ostrel::ferrun
