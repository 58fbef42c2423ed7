/*
 * Runs a unit's crate behind a local packet socket, and also holds the small client that fires a
 * unit's external start. RunServer collects its descriptors in a Resources object, builds the
 * Crate on the shared mapping, then loops: poll, advance the crate, stamp the heartbeat, and serve
 * signals, refused connections, new connections and client requests in that order. A request
 * passes from the loop to HandlePacket, which checks its form, and on to Dispatch, which calls the
 * crate and fills the one Reply. Set-up order matters: signals are blocked first, and the lock is
 * held before the socket path is touched.
 */
#include "platform/ferrun_ds/server.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/ferrun_ds/owner_watch.h"
#include "platform/tvk/wire.h"

namespace ostrel::ferrun {

using namespace tvk;

namespace {

// With the refused ones below, a pass polls at most 2 + 32 + 8 = 42 descriptors.
constexpr int kMaxClients = 32;
// Connections beyond kMaxClients are answered once and closed: their first
// request gets the refusal as its reply. At most this many wait for it, for
// at most kRefusalWaitNs; any further one is closed at once.
constexpr int kMaxRefusing = 8;
constexpr std::int64_t kRefusalWaitNs = 1'000'000'000;

// since_ns is the loop's time of the pass that accepted the connection, on the MonotonicNs clock.
struct Refusing {
    int fd;
    std::int64_t since_ns;
};

// Puts the text in the payload with a terminator, replacing any payload already there. Text beyond
// kMaxErrorText bytes is cut, so the payload needs room for one byte more than that. The length
// counts the terminator: a 10-character text gives 11.
void ReplyError(Reply* rp, std::int32_t code, const std::string& text) {
    rp->status = code;
    const std::size_t n = std::min<std::size_t>(text.size(), kMaxErrorText);
    std::memcpy(rp->payload, text.data(), n);
    rp->payload[n] = 0;
    rp->length = static_cast<std::uint32_t>(n + 1);
}

// Does nothing on success, so a handler can fill in its payload first and call this last without
// losing it.
void ReplyStatus(Reply* rp, const Status& st) {
    if (!st.ok()) ReplyError(rp, st.code, st.text);
}

// Copies raw bytes, so T must be a plain wire type, and sizeof(T) * count must fit in the payload.
template <typename T>
void ReplyPayload(Reply* rp, const T* data, std::size_t count = 1) {
    rp->length = static_cast<std::uint32_t>(sizeof(T) * count);
    std::memcpy(rp->payload, data, rp->length);
}

// Expects a request that HandlePacket has already checked. On entry rp has a zero status and
// length, so a case that succeeds without data need not touch it. Cases return directly; leaving
// the switch means that no case took the request.
void Dispatch(Crate& crate, int unit, const Request& rq, std::int64_t now, int segment_fd,
              Reply* rp, int* pass_fd) {
    const Op op = static_cast<Op>(rq.op);
    switch (op) {
        case Op::kHello: {
            // The client says which unit it expects, so one that reached the wrong server gets an
            // error and no segment descriptor.
            if (rq.a != unit) {
                ReplyError(rp, kErrArgument,
                           "this data server serves unit " + std::to_string(unit));
                return;
            }
            HelloInfo info{static_cast<std::uint32_t>(unit), static_cast<std::int32_t>(getpid()),
                           0};
            struct stat st {};
            // If fstat fails, the size stays 0 and the greeting is still sent. The descriptor
            // passed below remains the server's own: the client receives a duplicate, and it must
            // not be closed here.
            if (fstat(segment_fd, &st) == 0)
                info.segment_size = static_cast<std::uint64_t>(st.st_size);
            ReplyPayload(rp, &info);
            *pass_fd = segment_fd;
            return;
        }
        case Op::kInitModules:
            ReplyStatus(rp, crate.InitModules(now));
            return;
        case Op::kGetConfiguration: {
            const TVK_Configuration cfg = crate.Configuration();
            ReplyPayload(rp, &cfg);
            return;
        }
        case Op::kSetActive:
            ReplyStatus(rp, crate.SetActive(rq.slot, rq.a));
            return;
        case Op::kPrepare: {
            TVK_Configuration cfg;
            const Status st = crate.Prepare(rq.a, &cfg);
            // cfg is sent only when Prepare succeeded; on an error it may hold nothing, and the
            // payload carries the error text instead.
            if (st.ok()) ReplyPayload(rp, &cfg);
            ReplyStatus(rp, st);
            return;
        }
        case Op::kSetStartMode:
            ReplyStatus(rp, crate.SetStartMode(rq.slot, rq.a));
            return;
        case Op::kStart:
            ReplyStatus(rp, crate.Start(now));
            return;
        case Op::kStop:
            // The loop advanced the crate at the start of the pass, slightly before this request's
            // own time. Advancing again covers that gap before the crate stops.
            crate.Advance(now);
            ReplyStatus(rp, crate.Stop());
            return;
        case Op::kReadCC: {
            TVK_CalRecord rec;
            const Status st = crate.ReadCC(rq.kind, rq.slot, rq.a, rq.b, rq.c, &rec);
            if (st.ok()) ReplyPayload(rp, &rec);
            ReplyStatus(rp, st);
            return;
        }
        case Op::kBemoOstrelReadCC: {
            TVK_CalRecord recs[144];
            const Status st = crate.BemoOstrelReadCC(rq.slot, recs);
            if (st.ok()) ReplyPayload(rp, recs, 144);
            ReplyStatus(rp, st);
            return;
        }
        case Op::kKemmoConfiguration: {
            std::uint8_t codes[TVK_KEMMO_CONFIG_BYTES];
            const Status st = crate.KemmoConfiguration(rq.slot, codes);
            // The elements are single bytes, so sizeof codes is also the element count.
            if (st.ok()) ReplyPayload(rp, codes, sizeof codes);
            ReplyStatus(rp, st);
            return;
        }
        case Op::kSetTable:
            ReplyStatus(rp, crate.SetTable(rq.kind, rq.slot, rq.items, rq.count, now));
            return;
        case Op::kIlvaSetTable:
        // Both requests take the same items and answer with calibration records, so they share a
        // reply path. Only the auto-balance call writes status; for a plain table load, value goes
        // out as 0.
        case Op::kIlvaAutoBalance: {
            TVK_CalRecord recs[16];
            std::uint16_t status = 0;
            const Status st =
                op == Op::kIlvaSetTable
                    ? crate.IlvaSetTable(rq.slot, rq.items, rq.count, recs, now)
                    : crate.IlvaAutoBalance(rq.slot, rq.items, rq.count, recs, &status, now);
            if (st.ok()) {
                ReplyPayload(rp, recs, rq.count);
                rp->value = status;
            }
            ReplyStatus(rp, st);
            return;
        }
        case Op::kDunelSetTable:
            ReplyStatus(rp, crate.DunelSetTable(rq.slot, rq.a, rq.b, rq.c != 0, now));
            return;
        case Op::kHentoSetTable:
            ReplyStatus(rp, crate.HentoSetTable(rq.slot, rq.a, rq.b, now));
            return;
        case Op::kHentoSetGains:
            // HentoSetGains is handed the items without a count, so the number has to be checked
            // here.
            if (rq.count != 16) {
                ReplyError(rp, kErrMalformed, "a gain request carries 16 gains");
                return;
            }
            ReplyStatus(rp, crate.HentoSetGains(rq.slot, rq.items, now));
            return;
        case Op::kCirraSetPower:
            ReplyStatus(rp, crate.CirraSetPower(rq.slot, rq.a, now));
            return;
        case Op::kCirraSetRate:
            ReplyStatus(rp, crate.CirraSetRate(rq.slot, rq.a, now));
            return;
        case Op::kSetRate: {
            double achieved = 0.0;
            ReplyStatus(rp, crate.SetRate(rq.kind, rq.slot, rq.rate, &achieved, now));
            // Set after the status because it lies outside the payload: an error text and this
            // field do not disturb each other. It stays 0.0 if the crate writes nothing to it.
            rp->achieved = achieved;
            return;
        }
        case Op::kGarroSetRelay:
            ReplyStatus(rp, crate.GarroSetRelay(rq.slot, rq.a));
            return;
        case Op::kIlvaGetAdc: {
            std::uint16_t code = 0;
            ReplyStatus(rp, crate.IlvaGetAdc(rq.slot, rq.a, &code, now));
            rp->value = code;
            return;
        }
        case Op::kFoltSetDacRate: {
            double achieved = 0.0;
            ReplyStatus(rp, crate.FoltSetDacRate(rq.slot, rq.rate, &achieved, now));
            rp->achieved = achieved;
            return;
        }
        case Op::kOutputPrestage:
            ReplyStatus(rp, crate.OutputPrestage(rq.slot));
            return;
        case Op::kOutputUpdate:
            ReplyStatus(rp, crate.OutputUpdate());
            return;
        case Op::kFireExternal:
            // The reply carries the crate's result in value, which the command-line client prints
            // as the number of modules started. The status stays zero, so this request does not
            // report an error.
            rp->value = static_cast<std::uint16_t>(crate.FireExternal(now));
            return;
    }
    // HandlePacket has already turned away numbers outside 1 to kLastOp, so this answers a number
    // within that range that has no case above.
    ReplyError(rp, kErrMalformed, "unknown request " + std::to_string(rq.op));
}

}  // namespace

std::int64_t MonotonicNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // The seconds are widened to 64 bits before the multiplication, which would overflow 32 bits
    // from the third second on. For example, 3 s and 250 ns give 3,000,000,250.
    return std::int64_t{ts.tv_sec} * 1'000'000'000 + ts.tv_nsec;
}

void HandlePacket(Crate& crate, int unit, const void* packet, std::size_t size, bool truncated,
                  std::int64_t now, int segment_fd, Reply* rp, int* pass_fd) {
    // The Reply is reused from request to request, so status, length, value and the other fields
    // ahead of the payload must be cleared, or an earlier answer would show through.
    std::memset(rp, 0, offsetof(Reply, payload));
    rp->magic = kWireMagic;
    rp->version = kWireVersion;
    *pass_fd = -1;
    Request rq;
    // The packet is copied into a zeroed Request rather than read in place, so its alignment does
    // not matter and a short packet leaves the missing fields at zero. Its op and seq are echoed
    // even when it is rejected below, which lets the client match the error to its request.
    std::memset(&rq, 0, sizeof rq);
    std::memcpy(&rq, packet, std::min(size, sizeof rq));
    rp->op = rq.op;
    rp->seq = rq.seq;
    // The checks run from the outside in: the version is worth reading only once size and magic
    // fit, and op and count mean something only in a known version. A request of another size is
    // therefore reported as malformed, whatever version it names.
    if (truncated || size != sizeof rq || rq.magic != kWireMagic) {
        ReplyError(
            rp, kErrMalformed,
            "malformed request (" + std::to_string(size) + (truncated ? "+" : "") + " bytes)");
        return;
    }
    if (rq.version != kWireVersion) {
        ReplyError(rp, kErrProtocol,
                   "protocol version " + std::to_string(rq.version) +
                       " is not supported (this data server speaks " +
                       std::to_string(kWireVersion) + ")");
        return;
    }
    if (rq.op == 0 || rq.op > static_cast<std::uint16_t>(Op::kLastOp)) {
        ReplyError(rp, kErrMalformed, "unknown request " + std::to_string(rq.op));
        return;
    }
    // Dispatch hands rq.items and rq.count to the crate together, so the count must be limited to
    // the array's size before it gets there.
    if (rq.count > kMaxItems) {
        ReplyError(rp, kErrMalformed, "request with " + std::to_string(rq.count) + " items");
        return;
    }
    Dispatch(crate, unit, rq, now, segment_fd, rp, pass_fd);
}

namespace {

// Owns what the set-up opens. Each step stores its descriptor here as it succeeds, and the initial
// values mean "not opened", so a start that fails halfway releases just what it had.
struct Resources {
    std::string socket_path;
    int lock_fd = -1;
    int listen_fd = -1;
    int shm_fd = -1;
    int signal_fd = -1;
    void* segment = nullptr;
    std::size_t segment_size = 0;

    ~Resources() {
        // listen_fd is set only once this process has bound the path. A second server that fails
        // to get the lock therefore leaves the running server's socket file in place.
        if (listen_fd >= 0) {
            close(listen_fd);
            unlink(socket_path.c_str());
        }
        if (segment != nullptr) munmap(segment, segment_size);
        if (shm_fd >= 0) close(shm_fd);
        if (signal_fd >= 0) close(signal_fd);
        // The lock goes last: released any earlier, a new server could bind the same path and then
        // have its socket file unlinked by this one.
        if (lock_fd >= 0) close(lock_fd);  // releases the lock
    }
};

// Returns the failure exit code, so that callers can report and leave in one statement.
int Refuse(const std::string& text) {
    std::fprintf(stderr, "ferrun_ds: %s\n", text.c_str());
    return 1;
}

// The kernel drops a flock when its holder ends, however it ends, so a lock file left on disk does
// not block the next start. The file itself is not removed.
bool TakeLock(Resources& r, const std::string& dir, int unit, std::string* error) {
    const std::string path = LockPath(dir, unit);
    r.lock_fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (r.lock_fd < 0) {
        *error = "cannot open " + path + " (" + std::strerror(errno) + ")";
        return false;
    }
    if (flock(r.lock_fd, LOCK_EX | LOCK_NB) != 0) {
        *error = "a data server for unit " + std::to_string(unit) + " is already running";
        return false;
    }
    // Written only with the lock held; a server that loses the race must not wipe the pid of the
    // one that is running.
    const std::string pid = std::to_string(getpid()) + "\n";
    if (ftruncate(r.lock_fd, 0) == 0 && write(r.lock_fd, pid.data(), pid.size()) < 0) {
        // The pid in the lock file is only informative.
    }
    return true;
}

bool OpenSocket(Resources& r, const std::string& dir, int unit, std::string* error) {
    r.socket_path = SocketPath(dir, unit);
    // The terminator must fit too. On Linux sun_path has 108 bytes, so 107 characters pass and 108
    // are refused.
    if (r.socket_path.size() >= sizeof(sockaddr_un::sun_path)) {
        *error = "socket path " + r.socket_path + " is too long";
        return false;
    }
    // SOCK_SEQPACKET keeps message boundaries: one receive yields one request, which the exact
    // size check in HandlePacket relies on.
    const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        *error = std::string("cannot create a socket (") + std::strerror(errno) + ")";
        return false;
    }
    unlink(r.socket_path.c_str());  // left by a server that died; we hold the lock
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, r.socket_path.c_str(), r.socket_path.size() + 1);
    // The mode is set between bind and listen, so it is in force before any connection can
    // succeed: until listen, a connect is refused.
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        chmod(r.socket_path.c_str(), 0600) != 0 || listen(fd, 16) != 0) {
        *error = "cannot listen on " + r.socket_path + " (" + std::strerror(errno) + ")";
        close(fd);
        return false;
    }
    r.listen_fd = fd;
    return true;
}

// The segment is an anonymous memory file: it has no name that could outlive
// the server (a SIGKILL included), and reaches a client only as the
// descriptor passed over the socket. Its memory goes when the last process
// holding the descriptor or a mapping of it ends.
bool OpenSegment(Resources& r, int unit, std::uint32_t ring_words, std::string* error) {
    const std::string label = "ostrel-u" + std::to_string(unit);
    r.segment_size = Crate::SegmentSize(ring_words);
    const int fd = memfd_create(label.c_str(), MFD_CLOEXEC);
    if (fd < 0) {
        *error = "cannot create the shared segment (" + std::string(std::strerror(errno)) + ")";
        return false;
    }
    // Stored before the size is set, so that the failures below leave the closing to Resources.
    r.shm_fd = fd;
    if (fchmod(fd, 0600) != 0 || ftruncate(fd, static_cast<off_t>(r.segment_size)) != 0) {
        *error = "cannot size the shared segment (" + std::string(std::strerror(errno)) + ")";
        return false;
    }
    // The file must have its full size by now, since touching a mapped page beyond the end of the
    // file raises SIGBUS.
    void* p = mmap(nullptr, r.segment_size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) {
        *error = "cannot map the shared segment (" + std::string(std::strerror(errno)) + ")";
        return false;
    }
    // Stored only after the check, because MAP_FAILED is not a null pointer and the destructor
    // would try to unmap it.
    r.segment = p;
    Crate::InitSegment(p, ring_words);
    return true;
}

bool OpenSignals(Resources& r, std::string* error) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);
    sigaddset(&set, SIGUSR1);
    // Signals must be blocked to be read from a signalfd; unblocked, SIGTERM would end the process
    // by default with no clean-up. One that arrives during the later set-up stays pending and is
    // handled in the first pass of the loop.
    if (sigprocmask(SIG_BLOCK, &set, nullptr) != 0) {
        *error = "cannot block signals";
        return false;
    }
    // Sending to a client that has closed its end then fails with an error instead of killing the
    // server.
    signal(SIGPIPE, SIG_IGN);
    r.signal_fd = signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
    if (r.signal_fd < 0) {
        *error = std::string("cannot watch signals (") + std::strerror(errno) + ")";
        return false;
    }
    return true;
}

}  // namespace

int RunServer(const ServerOptions& options) {
    const int unit = options.unit;
    Resources r;
    std::string dir, error;
    // Each step runs only if the one before it succeeded. TakeLock has to precede OpenSocket,
    // which deletes whatever lies at the socket path and may do so only as the unit's sole server.
    if (!OpenSignals(r, &error) || !FindRuntimeDir(true, &dir, &error) ||
        !TakeLock(r, dir, unit, &error) || !OpenSocket(r, dir, unit, &error) ||
        !OpenSegment(r, unit, Crate::RingWordsFor(options.crate), &error)) {
        return Refuse(error);
    }
    // Declared after r, so it is destroyed first, while the segment it was given is still mapped.
    Crate crate(options.crate, r.segment);
    std::fprintf(stderr, "ferrun_ds: unit %d ready: crate %s (%s), ring of %u words, socket %s\n",
                 unit, options.crate.serial.c_str(), options.crate_source.c_str(),
                 static_cast<const tvk::SegmentHeader*>(r.segment)->ring_length,
                 r.socket_path.c_str());

    // Every client socket is non-blocking: a reply that does not go out at
    // once (a client that does not read its replies) drops that client, and
    // the loop, the heartbeat and the ring never wait for anyone.
    std::vector<int> clients;
    std::vector<Refusing> refusing;
    OwnerWatch owner(options.owner_pid);
    Request request;
    Reply reply;
    for (;;) {
        // Rebuilt on each pass, with fixed places: 0 is the signals, 1 the listening socket, then
        // the clients, then the refused connections. With three clients, these have 2 to 4 and
        // first_refusing is 5.
        std::vector<pollfd> fds;
        fds.push_back({r.signal_fd, POLLIN, 0});
        fds.push_back({r.listen_fd, POLLIN, 0});
        for (int c : clients) fds.push_back({c, POLLIN, 0});
        const std::size_t first_refusing = fds.size();
        for (const Refusing& f : refusing) fds.push_back({f.fd, POLLIN, 0});
        // Idle, the loop still comes round every 100 ms for the heartbeat.
        const int timeout = crate.running() ? 1 : 100;
        const int n = poll(fds.data(), fds.size(), timeout);
        // An interrupted poll is no failure: the crate and the heartbeat still get their turn, and
        // the pass ends before any revents are looked at.
        if (n < 0 && errno != EINTR) return Refuse(std::string("poll: ") + std::strerror(errno));
        const std::int64_t now = MonotonicNs();
        crate.Advance(now);
        // Other processes read this field through their own mapping, hence the atomic store.
        // Release order means that a reader who loads the value with acquire also sees what
        // Advance wrote before it.
        std::atomic_ref<std::uint64_t>(static_cast<tvk::SegmentHeader*>(r.segment)->heartbeat_ns)
            .store(static_cast<std::uint64_t>(now), std::memory_order_release);
        // The owner is looked at only while nobody is connected, so an attached client keeps the
        // server alive after its owner has ended.
        if (clients.empty() && refusing.empty() && owner.Gone(now)) {
            std::fprintf(stderr,
                         "ferrun_ds: unit %d: the program that started it (pid %d) is gone and "
                         "no client is attached\n",
                         unit, static_cast<int>(owner.pid()));
            break;
        }
        if (n <= 0) continue;

        if ((fds[0].revents & POLLIN) != 0) {
            signalfd_siginfo info{};
            bool quit = false;
            // The descriptor is non-blocking, so the loop drains what is pending and ends when a
            // read fails. Equal signals do not queue: two SIGUSR1 that arrive before a read fire
            // the start once.
            while (read(r.signal_fd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
                if (info.ssi_signo == SIGUSR1) {
                    crate.FireExternal(now);
                } else {
                    quit = true;
                }
            }
            if (quit) break;
        }
        // The refused connections: their first request is answered with the
        // reason, then they are closed (also when they send nothing for a
        // second, or go).
        std::vector<int> refused_done;
        for (std::size_t i = first_refusing; i < fds.size(); ++i) {
            const int c = fds[i].fd;
            // The search finds its entry each time, because finished connections are only noted in
            // refused_done and erased after the loop.
            const auto it = std::find_if(refusing.begin(), refusing.end(),
                                         [c](const Refusing& f) { return f.fd == c; });
            if (fds[i].revents == 0) {
                if (now - it->since_ns >= kRefusalWaitNs) refused_done.push_back(c);
                continue;
            }
            bool truncated = false;
            // A hang-up or error without readable data counts as 0 bytes, so the connection is
            // closed without an answer.
            const ssize_t got = (fds[i].revents & POLLIN) != 0
                                    ? RecvPacket(c, &request, sizeof request, &truncated, nullptr)
                                    : 0;
            // The packet need only reach past seq, the one field used here, so a client whose
            // requests have another size also learns why it was turned away.
            if (got >= static_cast<ssize_t>(offsetof(Request, seq) + sizeof request.seq)) {
                reply = Reply{};
                reply.magic = kWireMagic;
                reply.version = kWireVersion;
                reply.seq = request.seq;
                ReplyError(&reply, kErrBusy,
                           "the data server for unit " + std::to_string(unit) +
                               " refused the connection: it has too many clients (" +
                               std::to_string(kMaxClients) + " connected)");
                SendPacket(c, &reply, sizeof reply);
            }
            refused_done.push_back(c);
        }
        // Done before accepting: the kernel may give a freed descriptor number to the next
        // connection, and a stale entry with that number must not be left in the list. It also
        // frees places for new refusals.
        for (int c : refused_done) {
            close(c);
            std::erase_if(refusing, [c](const Refusing& f) { return f.fd == c; });
        }
        if ((fds[1].revents & POLLIN) != 0) {
            // One connection is taken per pass; others still waiting make poll report the socket
            // again. The non-blocking flag is asked for here because on Linux an accepted socket
            // does not inherit it.
            const int c = accept4(r.listen_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (c >= 0) {
                // A peer running as another user is closed without a reply and takes no place in
                // either list.
                if (!PeerIsSameUser(c)) {
                    close(c);
                } else if (static_cast<int>(clients.size()) >= kMaxClients) {
                    if (static_cast<int>(refusing.size()) < kMaxRefusing)
                        refusing.push_back({c, now});
                    else
                        close(c);
                } else {
                    clients.push_back(c);
                }
            }
        }
        std::vector<int> gone;
        // Stops at first_refusing, a position in fds, so a client accepted just above waits for
        // the next pass. Each client gets one request answered per pass, which keeps a busy one
        // from holding up the others.
        for (std::size_t i = 2; i < first_refusing; ++i) {
            if (fds[i].revents == 0) continue;
            const int c = fds[i].fd;
            bool truncated = false;
            const ssize_t got = (fds[i].revents & POLLIN) != 0
                                    ? RecvPacket(c, &request, sizeof request, &truncated, nullptr)
                                    : 0;
            // Covers an orderly close, a receive error and a hang-up. A malformed packet is
            // different: it gets an error reply and its connection stays open.
            if (got <= 0) {
                gone.push_back(c);
                continue;
            }
            int pass_fd = -1;
            // The clock is read afresh because requests served earlier in this pass may have taken
            // time.
            HandlePacket(crate, unit, &request, static_cast<std::size_t>(got), truncated,
                         MonotonicNs(), r.shm_fd, &reply, &pass_fd);
            // A client that does not read its replies is dropped, never waited for:
            // its socket is non-blocking, so a full one fails at once.
            if (SendPacket(c, &reply, sizeof reply, pass_fd) !=
                static_cast<ssize_t>(sizeof reply)) {
                if (errno == EAGAIN || errno == EWOULDBLOCK)
                    std::fprintf(stderr,
                                 "ferrun_ds: unit %d: a client that does not read its replies "
                                 "was dropped\n",
                                 unit);
                gone.push_back(c);
            }
        }
        // Closed only now, after this pass has accepted, so no new client can have been given one
        // of these numbers before it is erased.
        for (int c : gone) {
            close(c);
            std::erase(clients, c);
        }
    }
    // Client sockets are not part of Resources, so they are closed here; the socket file, segment
    // and lock follow when r is destroyed.
    for (int c : clients) close(c);
    for (const Refusing& f : refusing) close(f.fd);
    std::fprintf(stderr, "ferrun_ds: unit %d stopped\n", unit);
    return 0;
}

// Acts as a one-request client in a process of its own. It needs no hello first, since the server
// answers any well-formed request on a fresh connection.
int FireExternal(int unit) {
    std::string dir, error;
    if (!FindRuntimeDir(false, &dir, &error)) return Refuse(error);
    const std::string path = SocketPath(dir, unit);
    const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (fd < 0 || path.size() >= sizeof addr.sun_path) return Refuse("cannot reach " + path);
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    // A socket file left by a dead server fails in connect, and a peer of another user is treated
    // the same as no server at all.
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || !PeerIsSameUser(fd)) {
        close(fd);
        return Refuse("no data server for unit " + std::to_string(unit));
    }
    // Two seconds and no microseconds: without the limit, a server that accepts but does not
    // answer would hang the command.
    timeval tv{2, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    Request rq{};
    rq.magic = kWireMagic;
    rq.version = kWireVersion;
    rq.op = static_cast<std::uint16_t>(Op::kFireExternal);
    rq.seq = 1;
    Reply rp{};
    bool truncated = false;
    // Success needs the whole request sent, a full-sized reply and a good status; an error reply
    // from the server therefore ends in the same message as silence.
    const bool ok =
        SendPacket(fd, &rq, sizeof rq) == static_cast<ssize_t>(sizeof rq) &&
        RecvPacket(fd, &rp, sizeof rp, &truncated, nullptr) == static_cast<ssize_t>(sizeof rp) &&
        rp.status == kOk;
    close(fd);
    if (!ok) return Refuse("the data server for unit " + std::to_string(unit) + " did not answer");
    // The count comes from value in the reply. Zero modules started still counts as success and
    // exits with 0.
    std::fprintf(stderr, "ferrun_ds: external start fired on unit %d (%u modules started)\n", unit,
                 rp.value);
    return 0;
}

}  // namespace ostrel::ferrun
