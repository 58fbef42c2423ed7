// libtvk: the client side of the data server protocol. Every call is a
// request and a reply over the unit's socket; the sample ring and the output
// area are read and written directly in the shared segment the server hands
// over at attach.
//
// Threading: calls may come from several threads (the application's user
// interface thread and its output thread). Requests on one handle are
// serialised by the handle's mutex; the last-error text is per thread.
#include "tvk/tvk.h"

#include <errno.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "platform/tvk/protocol.h"
#include "platform/tvk/wire.h"

namespace {

using namespace ostrel::tvk;

// Handles given to callers are slot index plus one, so they run from 1 to 16 and 0 stays free to
// mean failure.
constexpr int kMaxHandles = 16;
constexpr int kReplyTimeoutMs = 2000;  // one request
constexpr int kAttachWaitMs = 2000;    // the server coming up
constexpr int kAttachRetryMs = 50;

// Empty means that the thread's latest call succeeded. The exported calls clear it on entry,
// except TVK_GetLastError, which has to leave it readable.
thread_local std::string t_error;

void ClearError() {
    t_error.clear();
}

// Formats into a fixed buffer, so a longer message is cut to TVK_ERROR_TEXT_MAX - 1 characters
// instead of failing.
[[gnu::format(printf, 1, 2)]] void SetError(const char* fmt, ...) {
    char text[TVK_ERROR_TEXT_MAX];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    t_error = text;
}

// Uses the monotonic clock, so that setting the system time can neither stretch nor cut short a
// deadline computed from it.
std::int64_t NowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t{ts.tv_sec} * 1000 + ts.tv_nsec / 1000000;
}

// One attached unit. `unit`, `base` and `size` are set before the object enters the handle table
// and are read without a lock afterwards; `seq`, `lost` and the traffic on `fd` belong to the
// holder of `mu`.
struct Connection {
    int fd = -1;
    std::uint8_t* base = nullptr;
    std::size_t size = 0;
    unsigned unit = 0;
    std::mutex mu;  // one request at a time
    std::uint32_t seq = 0;
    // Set once the socket can no longer be relied on, after which Call refuses further requests. A
    // timeout leaves it false, because the late reply can still be recognised and skipped.
    bool lost = false;

    // Copes with a half-built connection, so the early returns in TVK_CircBufAttach need no
    // cleanup of the socket or the mapping.
    ~Connection() {
        if (base != nullptr) munmap(base, size);
        if (fd >= 0) close(fd);
    }
};

// Guards the table only. It is not held while a request runs, so a slow server on one handle does
// not delay calls on another.
std::mutex g_handles_mu;
std::array<std::shared_ptr<Connection>, kMaxHandles> g_handles;

// Returns a shared reference, which keeps the socket and the mapping alive for the caller even if
// another thread detaches the handle in the meantime.
std::shared_ptr<Connection> Lookup(int32_t h) {
    if (h == 0) {
        SetError("no crate attached (handle 0)");
        return nullptr;
    }
    std::lock_guard lock(g_handles_mu);
    // The range is tested before the table is indexed; handle 16 is valid and uses slot 15.
    if (h < 0 || h > kMaxHandles || !g_handles[h - 1]) {
        SetError("invalid driver handle %d", h);
        return nullptr;
    }
    return g_handles[h - 1];
}

// Waits for the reply that matches `rq.seq`, skipping stale ones (a reply
// that arrives after its request timed out).
int32_t Exchange(Connection& c, Request& rq, Reply& rp, int* received_fd = nullptr) {
    rq.magic = kWireMagic;
    rq.version = kWireVersion;
    // A fresh number per request is what lets the receive loop tell this reply from one that
    // belongs to an earlier, timed-out request.
    rq.seq = ++c.seq;
    if (SendPacket(c.fd, &rq, sizeof rq) != static_cast<ssize_t>(sizeof rq)) {
        c.lost = true;
        SetError("data server for unit %u is gone (%s)", c.unit, std::strerror(errno));
        return kErrLost;
    }
    // One deadline covers the whole exchange, so stale replies and interrupted waits use up the
    // same two seconds instead of starting them again.
    const std::int64_t deadline = NowMs() + kReplyTimeoutMs;
    for (;;) {
        const std::int64_t left = deadline - NowMs();
        pollfd p{c.fd, POLLIN, 0};
        // With no time left the poll is skipped: a negative timeout would make it wait without
        // limit.
        const int r = left > 0 ? poll(&p, 1, static_cast<int>(left)) : 0;
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) {
            SetError("data server for unit %u did not answer within %d s", c.unit,
                     kReplyTimeoutMs / 1000);
            return kErrLost;
        }
        bool truncated = false;
        const ssize_t n = RecvPacket(c.fd, &rp, sizeof rp, &truncated, received_fd);
        // Zero means the server closed its end; a negative value is a receive error. Either way
        // the connection is finished.
        if (n <= 0) {
            c.lost = true;
            SetError("data server for unit %u closed the connection", c.unit);
            return kErrLost;
        }
        // The socket keeps packet boundaries, so a valid reply arrives in one receive with exactly
        // the size of Reply. A descriptor that came with a malformed one is left in `received_fd`
        // for the caller to close.
        if (truncated || n != static_cast<ssize_t>(sizeof rp) || rp.magic != kWireMagic) {
            c.lost = true;
            SetError("data server for unit %u sent a malformed reply", c.unit);
            return kErrProtocol;
        }
        // If request 7 timed out and request 8 is now waiting, the reply to 7 may arrive first. It
        // is dropped here, along with any descriptor it carried, and the wait for 8 goes on.
        if (rp.seq != rq.seq) {
            if (received_fd != nullptr && *received_fd >= 0) {
                close(*received_fd);
                *received_fd = -1;
            }
            continue;
        }
        break;
    }
    if (rp.version != kWireVersion) {
        SetError("data server for unit %u speaks protocol version %u, this driver %u", c.unit,
                 rp.version, kWireVersion);
        return kErrProtocol;
    }
    // A negative status turns the payload into an error text. It need not be terminated, so its
    // length is capped by both `rp.length` and kMaxErrorText, and it ends early at a zero byte.
    if (rp.status < 0) {
        const std::size_t len = std::min<std::size_t>(rp.length, kMaxErrorText);
        t_error.assign(reinterpret_cast<const char*>(rp.payload),
                       strnlen(reinterpret_cast<const char*>(rp.payload), len));
        // A failure must leave some text behind, since TVK_GetLastError reports an error only when
        // the text is not empty.
        if (t_error.empty()) SetError("data server for unit %u refused the request", c.unit);
        return rp.status;
    }
    return kOk;
}

// The common path for requests on an attached handle. `rp` is meaningful only when this returns
// kOk; the local reference keeps the connection alive until the exchange has ended.
int32_t Call(int32_t h, Request& rq, Reply& rp) {
    std::shared_ptr<Connection> c = Lookup(h);
    if (!c) return kErrNoServer;
    // Held from the check of `lost` to the end of the exchange, so two threads cannot take each
    // other's replies from the socket.
    std::lock_guard lock(c->mu);
    if (c->lost) {
        SetError("the connection to the data server for unit %u was lost", c->unit);
        return kErrLost;
    }
    return Exchange(*c, rq, rp);
}

// Zero-fills the request, so fields an operation does not use go out as 0 rather than as stack
// contents.
Request NewRequest(Op op, uint8_t slot = 0) {
    Request rq{};
    rq.op = static_cast<std::uint16_t>(op);
    rq.slot = slot;
    return rq;
}

// Copies an exact-size payload out of a successful reply.
int32_t TakePayload(const Reply& rp, void* out, std::size_t size) {
    // Tested before the copy, so a reply of the wrong size leaves the caller's buffer untouched.
    if (rp.length != size) {
        SetError("data server sent %u bytes where %zu were expected", rp.length, size);
        return kErrProtocol;
    }
    std::memcpy(out, rp.payload, size);
    return kOk;
}

// For operations whose only result is the status. The meaning of `a`, `b` and `c` depends on the
// operation, and unused ones are sent as 0.
int32_t Simple(int32_t h, Op op, uint8_t slot, uint16_t a = 0, uint16_t b = 0, uint16_t c = 0) {
    Request rq = NewRequest(op, slot);
    rq.a = a;
    rq.b = b;
    rq.c = c;
    Reply rp;
    return Call(h, rq, rp);
}

// One operation serves the module kinds: `kind` names the kind and `a`, `b`, `c` select the record
// in the way that kind expects. `rec` is written only on success.
int32_t ReadCC(int32_t h, uint8_t kind, uint8_t slot, uint16_t a, uint16_t b, uint16_t c,
               TVK_CalRecord* rec) {
    if (rec == nullptr) {
        SetError("no calibration record given");
        return kErrArgument;
    }
    Request rq = NewRequest(Op::kReadCC, slot);
    rq.kind = kind;
    rq.a = a;
    rq.b = b;
    rq.c = c;
    Reply rp;
    int32_t r = Call(h, rq, rp);
    if (r == kOk) r = TakePayload(rp, rec, sizeof *rec);
    return r;
}

// Rate calls: on failure the achieved rate reads 0, so that a caller that
// searches for a rate by lowering its request always comes to an end.
int32_t RateCall(int32_t h, Op op, uint8_t kind, uint8_t slot, double rate, uint16_t variant,
                 double* achieved) {
    Request rq = NewRequest(op, slot);
    rq.kind = kind;
    rq.rate = rate;
    // Separates two forms of one rate operation; the calls ending in _16 send 1 and the others 0.
    rq.c = variant;
    Reply rp;
    const int32_t r = Call(h, rq, rp);
    // Written on failures found locally too, such as a bad handle, so a search loop never goes on
    // with an old value.
    if (achieved != nullptr) *achieved = r == kOk ? rp.achieved : 0.0;
    return r;
}

// Checks and packs one scan-list entry without contacting the server, which is why the exported
// callers ignore their handle. `item` is written only when input, mode and gain all pass.
int32_t BuildItem(const char* kind, uint16_t inputs, uint16_t gains, bool single_ended,
                  uint16_t input, uint16_t mode, uint16_t gain, uint16_t* item) {
    if (item == nullptr) {
        SetError("no item given");
        return kErrArgument;
    }
    // `inputs` is a count, so with 8 inputs the value 7 passes and 8 is refused with the range
    // shown as 0..7.
    if (input >= inputs) {
        SetError("%s input %u is out of range (0..%u)", kind, input, inputs - 1u);
        return kErrArgument;
    }
    // Mode 0 is accepted for each kind, modes 2 and 3 only where `single_ended` is true. Mode 1 is
    // refused everywhere.
    if (!(mode == 0 || (single_ended && (mode == 2 || mode == 3)))) {
        SetError("%s input mode %u is not supported", kind, mode);
        return kErrArgument;
    }
    if (gain >= gains) {
        SetError("%s gain code %u is out of range (0..%u)", kind, gain, gains - 1u);
        return kErrArgument;
    }
    *item = MakeItem(input, mode, gain);
    return kOk;
}

// An empty list is a valid request: with `n` 0 the pointer may be null and a count of 0 is sent.
int32_t SetTable(int32_t h, uint8_t kind, uint8_t slot, const uint16_t* items, uint16_t n) {
    if (n > kMaxItems || (n > 0 && items == nullptr)) {
        // Both texts take the same single %u, so `n` fits whichever is chosen. Keep that true when
        // rewording either.
        SetError(n > kMaxItems ? "too many scan-list items (%u)" : "no items given (%u)", n);
        return kErrArgument;
    }
    Request rq = NewRequest(Op::kSetTable, slot);
    rq.kind = kind;
    rq.count = n;
    if (n > 0) std::memcpy(rq.items, items, n * sizeof *items);
    Reply rp;
    return Call(h, rq, rp);
}

// Shared by setting the table and by auto-balance: items go out, and one calibration record per
// item comes back into `recs`.
int32_t IlvaTable(int32_t h, Op op, uint8_t slot, const uint16_t* items, uint16_t n,
                  TVK_CalRecord* recs, uint16_t* status) {
    // `recs` is required as soon as there are items, because a successful reply is always copied
    // into it.
    if (n > 16 || (n > 0 && (items == nullptr || recs == nullptr))) {
        SetError(n > 16 ? "Ilva tables hold at most 16 items (%u given)"
                        : "no items or balance records given (%u)",
                 n);
        return kErrArgument;
    }
    Request rq = NewRequest(op, slot);
    rq.count = n;
    if (n > 0) std::memcpy(rq.items, items, n * sizeof *items);
    Reply rp;
    int32_t r = Call(h, rq, rp);
    if (r == kOk) {
        // The reply must hold exactly one record per item. With 4 items, 4 records are demanded
        // and only the first 4 entries of `recs` are written.
        if (rp.length != n * sizeof(TVK_CalRecord)) {
            SetError("data server sent %u bytes of balance records for %u items", rp.length, n);
            return kErrProtocol;
        }
        std::memcpy(recs, rp.payload, rp.length);
        if (status != nullptr) *status = rp.value;
    }
    return r;
}

// Makes a single attempt and returns -1 with errno describing the failure; the retrying is done by
// TVK_CircBufAttach.
int ConnectOnce(const std::string& path) {
    const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // Copies the terminating zero as well. The caller has already made sure that the path, with
    // its terminator, fits in `sun_path`.
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        // close() may change errno, and the caller turns it into the reason shown to the user.
        const int e = errno;
        close(fd);
        errno = e;
        return -1;
    }
    return fd;
}

// Maps the segment a server passed, after checking that it is a private
// object of this user and that its head describes a consistent layout.
bool MapSegment(Connection& c, int shm_fd) {
    struct stat st {};
    if (fstat(shm_fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        SetError("data server for unit %u passed no shared segment", c.unit);
        return false;
    }
    // The mask covers all group and other permission bits: mode 0600 passes, 0640 does not.
    if (st.st_uid != getuid() || (st.st_mode & 077) != 0) {
        SetError("shared segment of unit %u is not private to this user", c.unit);
        return false;
    }
    const auto size = static_cast<std::size_t>(st.st_size);
    if (size < sizeof(SegmentHeader)) {
        SetError("shared segment of unit %u is too small", c.unit);
        return false;
    }
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, shm_fd, 0);
    if (p == MAP_FAILED) {
        SetError("cannot map the shared segment of unit %u (%s)", c.unit, std::strerror(errno));
        return false;
    }
    // Stored before the layout is checked, so the destructor unmaps the segment when a check below
    // fails.
    c.base = static_cast<std::uint8_t*>(p);
    c.size = size;
    // The server can write to the segment at any time, so the checks work on one private copy of
    // the head.
    SegmentHeader head;
    std::memcpy(&head, c.base, sizeof head);
    // Offsets count bytes and lengths count two-byte units. The sum is made in 64 bits because a
    // length of 2147483648 doubles to 4294967296, which 32 bits would wrap to 0 and let pass.
    const std::uint64_t ring_end =
        std::uint64_t{head.ring_offset} + std::uint64_t{head.ring_length} * 2;
    const std::uint64_t out_end =
        std::uint64_t{head.output_offset} + std::uint64_t{head.output_length} * 2;
    // The size in the head must equal the real size of the object, and the ring must start after
    // the head and have a non-zero, even length. An area may end exactly at the end of the
    // segment.
    if (head.magic != kSegmentMagic || head.version != kSegmentVersion || head.size != size ||
        head.ring_offset < sizeof head || ring_end > size || out_end > size ||
        head.ring_length == 0 || head.ring_length % 2 != 0) {
        SetError("shared segment of unit %u has an unknown layout", c.unit);
        return false;
    }
    return true;
}

}  // namespace

extern "C" {

// Returns a handle from 1 to 16, or 0 with an error text. The connection stays private to this
// call until each check has passed, and only then enters the table.
int32_t TVK_CircBufAttach(uint16_t unit) {
    ClearError();
    if (unit > kMaxUnit) {
        SetError("unit %u is out of range (0..%d)", unit, kMaxUnit);
        return 0;
    }
    auto c = std::make_shared<Connection>();
    c->unit = unit;
    // The deadline is looked at after an attempt has failed, so at least one is made. With a pause
    // of 50 ms there is room for about 40 before giving up.
    const std::int64_t deadline = NowMs() + kAttachWaitMs;
    std::string why;
    for (;;) {
        std::string dir, error;
        // Passes false because a client only looks for the directory and never creates it. `dir`
        // is filled in even when the check fails, and the lstat below depends on that.
        if (FindRuntimeDir(false, &dir, &error)) {
            const std::string path = SocketPath(dir, unit);
            // Final at once, since waiting does not shorten a path. A length equal to the array
            // size is refused too, as it leaves no room for the terminator.
            if (path.size() >= sizeof(sockaddr_un::sun_path)) {
                SetError("socket path %s is too long", path.c_str());
                return 0;
            }
            c->fd = ConnectOnce(path);
            if (c->fd >= 0) break;
            why = std::strerror(errno);
        } else {
            why = error;
            struct stat st {};
            // Anything but a directory that does not exist yet is final.
            if (lstat(dir.c_str(), &st) == 0) {
                SetError("no data server for unit %u: %s", unit, error.c_str());
                return 0;
            }
        }
        if (NowMs() >= deadline) {
            SetError("no data server for unit %u (%s)", unit, why.c_str());
            return 0;
        }
        timespec pause{0, kAttachRetryMs * 1000000L};
        nanosleep(&pause, nullptr);
    }
    // Comes before the first packet, so nothing is sent to a process of another user.
    if (!PeerIsSameUser(c->fd)) {
        SetError("data server for unit %u runs as another user", unit);
        return 0;
    }
    Request rq = NewRequest(Op::kHello);
    rq.a = unit;
    Reply rp;
    int shm_fd = -1;
    // Calls Exchange directly: there is no handle to look up yet, and no other thread can reach
    // this connection, so its mutex is not needed.
    if (Exchange(*c, rq, rp, &shm_fd) != kOk) {
        if (shm_fd >= 0) close(shm_fd);
        return 0;
    }
    HelloInfo info{};
    if (rp.length != sizeof info || shm_fd < 0) {
        if (shm_fd >= 0) close(shm_fd);
        SetError("data server for unit %u did not pass its shared segment", unit);
        return 0;
    }
    std::memcpy(&info, rp.payload, sizeof info);
    const bool mapped = MapSegment(*c, shm_fd);
    // A mapping stays valid after its descriptor is closed, so the descriptor is released here
    // whether or not the mapping succeeded.
    close(shm_fd);
    if (!mapped) return 0;
    if (info.unit != unit) {
        SetError("data server on the socket of unit %u serves unit %u", unit, info.unit);
        return 0;
    }
    std::lock_guard lock(g_handles_mu);
    // Takes the lowest free slot, so a number is given out again after a detach: if handle 2 is
    // detached while 1 is in use, the next attach returns 2.
    for (int i = 0; i < kMaxHandles; ++i) {
        if (!g_handles[i]) {
            g_handles[i] = std::move(c);
            return i + 1;
        }
    }
    SetError("too many driver handles in this process (%d)", kMaxHandles);
    return 0;
}

// Sends nothing to the server. Pointers obtained from TVK_Address must not be used afterwards,
// since the segment is unmapped with the last reference.
int32_t TVK_CircBufDetach(int32_t h) {
    ClearError();
    std::shared_ptr<Connection> c = Lookup(h);
    if (!c) return kErrNoServer;
    std::lock_guard lock(g_handles_mu);
    // Drops only the table's reference. The local one is released after the lock, so unmapping and
    // closing happen outside it, or later still if another thread is in the middle of a request.
    g_handles[h - 1].reset();
    return kOk;
}

int32_t TVK_InitModules(int32_t h, uint16_t reserved1, uint16_t reserved2) {
    ClearError();
    return Simple(h, Op::kInitModules, 0, reserved1, reserved2);
}

int32_t TVK_GetConfiguration(int32_t h, TVK_Configuration* cfg) {
    ClearError();
    if (cfg == nullptr) {
        SetError("no configuration record given");
        return kErrArgument;
    }
    Request rq = NewRequest(Op::kGetConfiguration);
    Reply rp;
    int32_t r = Call(h, rq, rp);
    if (r == kOk) r = TakePayload(rp, cfg, sizeof *cfg);
    return r;
}

// Ignores the handle, because the text belongs to the calling thread and must be fetched from the
// thread whose call failed. Reading does not clear it. The return value is 1 if there is a text,
// even when no buffer is given.
int32_t TVK_GetLastError(int32_t /*h*/, char* text, uint16_t size) {
    if (text != nullptr && size > 0) {
        // `size` includes the terminator: a buffer of 8 receives at most 7 characters, and one of
        // 1 just the terminator.
        const std::size_t n = std::min<std::size_t>(t_error.size(), size - 1u);
        std::memcpy(text, t_error.data(), n);
        text[n] = '\0';
    }
    return t_error.empty() ? 0 : 1;
}

// Makes no request, so it still works after the connection was lost. Only the first byte is
// checked; staying inside the area is up to the caller.
void* TVK_Address(int32_t h, uint32_t offset) {
    ClearError();
    std::shared_ptr<Connection> c = Lookup(h);
    if (!c) return nullptr;
    // Offset 0 is the segment's head, which is not handed out.
    if (offset == 0 || offset >= c->size) {
        SetError("offset %u lies outside the shared segment", offset);
        return nullptr;
    }
    return c->base + offset;
}

int32_t TVK_MOD_SetActive(int32_t h, uint8_t slot, uint16_t active) {
    ClearError();
    return Simple(h, Op::kSetActive, slot, active);
}

int32_t TVK_Prepare(int32_t h, uint16_t param, TVK_Configuration* cfg) {
    ClearError();
    Request rq = NewRequest(Op::kPrepare);
    rq.a = param;
    Reply rp;
    int32_t r = Call(h, rq, rp);
    // The configuration is optional here, unlike in TVK_GetConfiguration. With a null `cfg` the
    // payload is ignored, whatever its size.
    if (r == kOk && cfg != nullptr) r = TakePayload(rp, cfg, sizeof *cfg);
    return r;
}

int32_t TVK_MOD_SetStartMode(int32_t h, uint8_t slot, uint16_t mode) {
    ClearError();
    return Simple(h, Op::kSetStartMode, slot, mode);
}

int32_t TVK_Start(int32_t h) {
    ClearError();
    return Simple(h, Op::kStart, 0);
}

int32_t TVK_Stop(int32_t h, uint16_t reserved) {
    ClearError();
    return Simple(h, Op::kStop, 0, reserved);
}

int32_t TVK_Alvo_ReadCC(int32_t h, uint8_t slot, uint16_t range, TVK_CalRecord* rec) {
    ClearError();
    return ReadCC(h, TVK_KIND_ALVO, slot, range, 0, 0, rec);
}

// The two reserved values travel in `a` and `b`, so the selector is the third argument, not the
// first as in the Alvo call.
int32_t TVK_Bemo_ReadCC(int32_t h, uint8_t slot, uint16_t reserved1, uint16_t reserved2,
                        uint16_t selector, TVK_CalRecord* rec) {
    ClearError();
    return ReadCC(h, TVK_KIND_BEMO, slot, reserved1, reserved2, selector, rec);
}

// Fetches all records in a single reply, so the buffer must have room for 144 of them; a reply
// with any other amount is refused.
int32_t TVK_Bemo_Ostrel_ReadCC(int32_t h, uint8_t slot, TVK_CalRecord* recs144) {
    ClearError();
    if (recs144 == nullptr) {
        SetError("no calibration records given");
        return kErrArgument;
    }
    Request rq = NewRequest(Op::kBemoOstrelReadCC, slot);
    Reply rp;
    int32_t r = Call(h, rq, rp);
    if (r == kOk) r = TakePayload(rp, recs144, 144 * sizeof(TVK_CalRecord));
    return r;
}

int32_t TVK_Cirra_ReadCC(int32_t h, uint8_t slot, uint16_t channel, TVK_CalRecord* rec) {
    ClearError();
    return ReadCC(h, TVK_KIND_CIRRA, slot, channel, 0, 0, rec);
}

int32_t TVK_Dunel_ReadCC(int32_t h, uint8_t slot, uint16_t index, TVK_CalRecord* rec) {
    ClearError();
    return ReadCC(h, TVK_KIND_DUNEL, slot, index, 0, 0, rec);
}

int32_t TVK_Esko_ReadCC(int32_t h, uint8_t slot, uint16_t channel, uint16_t set,
                        TVK_CalRecord* rec) {
    ClearError();
    return ReadCC(h, TVK_KIND_ESKO, slot, channel, set, 0, rec);
}

int32_t TVK_Folt_ReadCC(int32_t h, uint8_t slot, uint16_t channel, TVK_CalRecord* rec) {
    ClearError();
    return ReadCC(h, TVK_KIND_FOLT, slot, channel, 0, 0, rec);
}

int32_t TVK_Hento_ReadCC(int32_t h, uint8_t slot, uint16_t half, uint16_t pair,
                         TVK_CalRecord* rec) {
    ClearError();
    return ReadCC(h, TVK_KIND_HENTO, slot, half, pair, 0, rec);
}

int32_t TVK_Lumbo_ReadCC(int32_t h, uint8_t slot, uint16_t channel, TVK_CalRecord* rec) {
    ClearError();
    return ReadCC(h, TVK_KIND_LUMBO, slot, channel, 0, 0, rec);
}

// `codes` has no length argument and must have room for TVK_KEMMO_CONFIG_BYTES bytes.
int32_t TVK_Kemmo_GetConfiguration(int32_t h, uint8_t slot, uint8_t* codes) {
    ClearError();
    if (codes == nullptr) {
        SetError("no configuration buffer given");
        return kErrArgument;
    }
    Request rq = NewRequest(Op::kKemmoConfiguration, slot);
    Reply rp;
    int32_t r = Call(h, rq, rp);
    if (r == kOk) r = TakePayload(rp, codes, TVK_KEMMO_CONFIG_BYTES);
    return r;
}

// Accepts inputs 0..15, gain codes 0..3 and modes 0, 2 and 3.
int32_t TVK_Alvo_BuildTableItem(int32_t, uint16_t input, uint16_t mode, uint16_t gain,
                                uint16_t* item) {
    ClearError();
    return BuildItem("Alvo", 16, 4, true, input, mode, gain, item);
}

// Has one gain code fewer than Alvo: code 3 is valid there and refused here.
int32_t TVK_Bemo_BuildTableItem(int32_t, uint16_t input, uint16_t mode, uint16_t gain,
                                uint16_t* item) {
    ClearError();
    return BuildItem("Bemo", 16, 3, true, input, mode, gain, item);
}

// The narrowest of the three: inputs 0..7, gain codes 0 and 1, and mode 0 only.
int32_t TVK_Esko_BuildTableItem(int32_t, uint16_t input, uint16_t mode, uint16_t gain,
                                uint16_t* item) {
    ClearError();
    return BuildItem("Esko", 8, 2, false, input, mode, gain, item);
}

int32_t TVK_Alvo_SetTable(int32_t h, uint8_t slot, const uint16_t* items, uint16_t n) {
    ClearError();
    return SetTable(h, TVK_KIND_ALVO, slot, items, n);
}

int32_t TVK_Bemo_SetTable(int32_t h, uint8_t slot, const uint16_t* items, uint16_t n) {
    ClearError();
    return SetTable(h, TVK_KIND_BEMO, slot, items, n);
}

int32_t TVK_Esko_SetTable(int32_t h, uint8_t slot, const uint16_t* items, uint16_t n) {
    ClearError();
    return SetTable(h, TVK_KIND_ESKO, slot, items, n);
}

// Despite the parameter's name, `n` records are written, not always 16.
int32_t TVK_Ilva_SetTable(int32_t h, uint8_t slot, const uint16_t* items, uint16_t n,
                          TVK_CalRecord* balance16) {
    ClearError();
    return IlvaTable(h, Op::kIlvaSetTable, slot, items, n, balance16, nullptr);
}

int32_t TVK_Dunel_SetTable(int32_t h, uint8_t slot, uint16_t mask, uint16_t range) {
    ClearError();
    return Simple(h, Op::kDunelSetTable, slot, mask, range, 0);
}

// Same operation as TVK_Dunel_SetTable; the final 1 is the only difference the server sees.
int32_t TVK_Dunel_SetTable_16(int32_t h, uint8_t slot, uint16_t mask, uint16_t range) {
    ClearError();
    return Simple(h, Op::kDunelSetTable, slot, mask, range, 1);
}

int32_t TVK_Hento_SetTable(int32_t h, uint8_t slot, uint16_t mask, uint16_t module_bit) {
    ClearError();
    return Simple(h, Op::kHentoSetTable, slot, mask, module_bit);
}

// Always sends 16 gains, so the array must hold that many even if fewer channels are in use.
int32_t TVK_Hento_SetChannelGains(int32_t h, uint8_t slot, const uint16_t* gains16) {
    ClearError();
    if (gains16 == nullptr) {
        SetError("no gains given");
        return kErrArgument;
    }
    Request rq = NewRequest(Op::kHentoSetGains, slot);
    rq.count = 16;
    std::memcpy(rq.items, gains16, 16 * sizeof *gains16);
    Reply rp;
    return Call(h, rq, rp);
}

int32_t TVK_Cirra_SetSensorPower(int32_t h, uint8_t slot, uint16_t mask) {
    ClearError();
    return Simple(h, Op::kCirraSetPower, slot, mask);
}

int32_t TVK_Cirra_SetInputRate(int32_t h, uint8_t slot, uint16_t code) {
    ClearError();
    return Simple(h, Op::kCirraSetRate, slot, code);
}

int32_t TVK_Alvo_SetAdcRate(int32_t h, uint8_t slot, double rate, double* achieved) {
    ClearError();
    return RateCall(h, Op::kSetRate, TVK_KIND_ALVO, slot, rate, 0, achieved);
}

int32_t TVK_Bemo_SetAdcRate(int32_t h, uint8_t slot, double rate, double* achieved) {
    ClearError();
    return RateCall(h, Op::kSetRate, TVK_KIND_BEMO, slot, rate, 0, achieved);
}

int32_t TVK_Esko_SetAdcRate(int32_t h, uint8_t slot, double rate, double* achieved) {
    ClearError();
    return RateCall(h, Op::kSetRate, TVK_KIND_ESKO, slot, rate, 0, achieved);
}

int32_t TVK_Ilva_SetAdcRate(int32_t h, uint8_t slot, double rate, double* achieved) {
    ClearError();
    return RateCall(h, Op::kSetRate, TVK_KIND_ILVA, slot, rate, 0, achieved);
}

int32_t TVK_Dunel_SetInputRate(int32_t h, uint8_t slot, double rate, double* achieved) {
    ClearError();
    return RateCall(h, Op::kSetRate, TVK_KIND_DUNEL, slot, rate, 0, achieved);
}

int32_t TVK_Dunel_SetInputRate_16(int32_t h, uint8_t slot, double rate, double* achieved) {
    ClearError();
    return RateCall(h, Op::kSetRate, TVK_KIND_DUNEL, slot, rate, 1, achieved);
}

int32_t TVK_Hento_SetInputRate(int32_t h, uint8_t slot, double rate, double* achieved) {
    ClearError();
    return RateCall(h, Op::kSetRate, TVK_KIND_HENTO, slot, rate, 0, achieved);
}

int32_t TVK_Garro_SetRelay(int32_t h, uint8_t slot, uint8_t mask) {
    ClearError();
    return Simple(h, Op::kGarroSetRelay, slot, mask);
}

// Sends the same kind of request as TVK_Ilva_SetTable and also returns a status word. `status` may
// be null, and it is left alone when the call fails.
int32_t TVK_Ilva_AutoBalance(int32_t h, uint8_t slot, const uint16_t* items, uint16_t n,
                             TVK_CalRecord* balance16, uint16_t* status) {
    ClearError();
    return IlvaTable(h, Op::kIlvaAutoBalance, slot, items, n, balance16, status);
}

int32_t TVK_Ilva_GetAdc(int32_t h, uint8_t slot, uint16_t channel, int16_t* value) {
    ClearError();
    if (value == nullptr) {
        SetError("no value given");
        return kErrArgument;
    }
    Request rq = NewRequest(Op::kIlvaGetAdc, slot);
    rq.a = channel;
    Reply rp;
    const int32_t r = Call(h, rq, rp);
    // The reading comes in the reply's value field, not in the payload. Copying its bytes keeps
    // the sign: two bytes of FF read as -1.
    if (r == kOk) std::memcpy(value, &rp.value, sizeof *value);
    return r;
}

// Uses an operation of its own instead of kSetRate, but reports the achieved rate in the same way,
// with 0 on failure.
int32_t TVK_Folt_SetDacRate(int32_t h, uint8_t slot, double rate, double* achieved) {
    ClearError();
    return RateCall(h, Op::kFoltSetDacRate, TVK_KIND_FOLT, slot, rate, 0, achieved);
}

int32_t TVK_MOD_OutputPrestage(int32_t h, uint8_t slot) {
    ClearError();
    return Simple(h, Op::kOutputPrestage, slot);
}

int32_t TVK_CircBufOutputUpdate(int32_t h) {
    ClearError();
    return Simple(h, Op::kOutputUpdate, 0);
}

}  // extern "C"
