// The wire protocol between libtvk and the data server ferrun_ds, and the
// layout of the shared segment both map. Byte formats here are contracts
// between two programs that may be built at different times: every offset
// is pinned, and the version number changes with any change of layout.
//
// Transport: a Unix-domain SOCK_SEQPACKET socket per user and unit. Every
// message is one packet of exactly sizeof(Request) or sizeof(Reply) bytes.
// The client sends a Request and waits for the Reply with the same `seq`.
// The Hello reply carries the shared segment's file descriptor
// (SCM_RIGHTS), so the client maps exactly the segment of the server it
// talks to.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

namespace ostrel::tvk {

static_assert(std::endian::native == std::endian::little, "the wire format is little-endian");

inline constexpr std::uint32_t kWireMagic = 0x314B5654;  // "TVK1" in memory order
inline constexpr std::uint16_t kWireVersion = 1;
inline constexpr std::uint32_t kSegmentMagic = 0x47545344;  // "DSTG"
inline constexpr std::uint32_t kSegmentVersion = 1;

inline constexpr int kSlots = 8;
inline constexpr int kMaxItems = 64;        // scan-list items or gains per request
inline constexpr int kReplyPayload = 2304;  // >= 144 calibration records (2160 bytes)
inline constexpr int kMaxErrorText = 1023;  // error texts fit TVK_ERROR_TEXT_MAX with the NUL

// Result codes (negative) of the TVK_ calls; the last-error text says more.
enum Result : std::int32_t {
    kOk = 0,
    kErrNoServer = -1,   // no data server answers, or the handle is not attached
    kErrLost = -2,       // the connection broke or timed out
    kErrArgument = -3,   // an argument is out of range
    kErrSlot = -4,       // slot out of range, empty, or of another kind
    kErrState = -5,      // not possible in the crate's current state
    kErrMalformed = -6,  // a message that is not a valid request
    kErrProtocol = -7,   // version or magic mismatch, unexpected reply
    kErrBusy = -8,       // the data server refused the connection: too many clients
};

enum class Op : std::uint16_t {
    kHello = 1,  // reply: HelloInfo + the segment fd
    kInitModules,
    kGetConfiguration,  // reply: TVK_Configuration (512 bytes)
    kSetActive,         // slot, a = on
    kPrepare,           // a = param; reply: TVK_Configuration
    kSetStartMode,      // slot (255 = all), a = mode
    kStart,
    kStop,
    kReadCC,              // kind, slot, a/b/c as the kind's call; reply: one record
    kBemoOstrelReadCC,    // slot; reply: 144 records
    kKemmoConfiguration,  // slot; reply: 24 code bytes
    kSetTable,            // kind (Alvo, Bemo, Esko), slot, items[count]
    kIlvaSetTable,        // slot, items[count]; reply: count records
    kDunelSetTable,       // slot, a = mask, b = range, c = 1 for the 16-bit mode
    kHentoSetTable,       // slot, a = mask, b = module bit
    kHentoSetGains,       // slot, items[16] = gains
    kCirraSetPower,       // slot, a = mask
    kCirraSetRate,        // slot, a = rate code
    kSetRate,             // kind, slot, rate, c = 1 for Dunel's 16-bit variant; reply: achieved
    kGarroSetRelay,       // slot, a = mask
    kIlvaAutoBalance,     // slot, items[count]; reply: count records, value = status
    kIlvaGetAdc,          // slot, a = channel; reply: value = the code
    kFoltSetDacRate,      // slot, rate; reply: achieved
    kOutputPrestage,      // slot
    kOutputUpdate,
    kFireExternal,  // the simulated external start signal
    kLastOp = kFireExternal
};

struct Request {
    std::uint32_t magic;    // kWireMagic
    std::uint16_t version;  // kWireVersion
    std::uint16_t op;       // Op
    std::uint32_t seq;      // echoed in the reply
    std::uint8_t slot;
    std::uint8_t kind;      // TVK_KIND_* for the calls shared by several kinds
    std::uint16_t a, b, c;  // op-specific numbers
    std::uint16_t count;    // items used
    std::uint16_t reserved;
    double rate;  // Hz
    std::uint16_t items[kMaxItems];
};
static_assert(offsetof(Request, seq) == 8);
static_assert(offsetof(Request, slot) == 12);
static_assert(offsetof(Request, kind) == 13);
static_assert(offsetof(Request, a) == 14);
static_assert(offsetof(Request, count) == 20);
static_assert(offsetof(Request, rate) == 24);
static_assert(offsetof(Request, items) == 32);
static_assert(sizeof(Request) == 160);

struct Reply {
    std::uint32_t magic;
    std::uint16_t version;
    std::uint16_t op;
    std::uint32_t seq;
    std::int32_t status;  // kOk or a negative Result; payload then holds the error text
    double achieved;      // achieved rate (Hz)
    std::uint16_t value;  // status word or converter code
    std::uint16_t reserved;
    std::uint32_t length;  // payload bytes used
    std::uint8_t payload[kReplyPayload];
};
static_assert(offsetof(Reply, status) == 12);
static_assert(offsetof(Reply, achieved) == 16);
static_assert(offsetof(Reply, value) == 24);
static_assert(offsetof(Reply, length) == 28);
static_assert(offsetof(Reply, payload) == 32);
static_assert(sizeof(Reply) == 32 + kReplyPayload);

// Payload of the Hello reply.
struct HelloInfo {
    std::uint32_t unit;
    std::int32_t server_pid;
    std::uint64_t segment_size;  // bytes
};
static_assert(sizeof(HelloInfo) == 16);

// The head of the shared segment (page 0). The ring of 16-bit words follows
// at ring_offset, the output buffer at output_offset. The configuration
// record's address fields hold byte offsets of the fields marked below.
// Fields marked atomic are accessed with std::atomic_ref (lock-free, so
// they work across processes).
struct SegmentHeader {
    std::uint32_t magic;          // kSegmentMagic
    std::uint32_t version;        // kSegmentVersion
    std::uint64_t size;           // bytes of the whole segment
    std::uint32_t ring_offset;    // bytes; address field `ring`
    std::uint32_t ring_length;    // words, even; address field `ring_length`
    std::uint32_t output_offset;  // bytes; address field `output_buffer`
    std::uint32_t output_length;  // words; address field `output_length`
    std::uint8_t reserved_32[32];
    // Written by the server: the next word index to be written (atomic,
    // release store after the words) and the count of words ever written
    // (atomic, stored before the index). Address fields `ring_write_index`
    // and `words_written`.
    std::uint32_t write_index;
    std::uint32_t reserved_68;
    std::uint64_t words_written;
    // Written by the server at least every 100 ms while it serves: its
    // CLOCK_MONOTONIC time in ns (atomic). A client sees a server that died
    // or hangs by this standing still, without a call.
    std::uint64_t heartbeat_ns;
    std::uint8_t reserved_88[40];
    // Halves of the output buffer the output module has consumed (atomic).
    // Address field `output_block_index`.
    std::uint32_t output_block_index;
    std::uint8_t reserved_132[3964];
};
static_assert(offsetof(SegmentHeader, ring_offset) == 16);
static_assert(offsetof(SegmentHeader, ring_length) == 20);
static_assert(offsetof(SegmentHeader, output_offset) == 24);
static_assert(offsetof(SegmentHeader, output_length) == 28);
static_assert(offsetof(SegmentHeader, write_index) == 64);
static_assert(offsetof(SegmentHeader, words_written) == 72);
static_assert(offsetof(SegmentHeader, heartbeat_ns) == 80);
static_assert(offsetof(SegmentHeader, output_block_index) == 128);
static_assert(sizeof(SegmentHeader) == 4096);

// Scan-list items of the table-programmed kinds, as TVK_*_BuildTableItem
// makes them: bits 0-4 input, bits 5-6 mode (0 differential, 2 and 3 the two
// single-ended halves), bits 8-10 gain code, bit 15 set (an item of 0 is
// never valid, so an unfilled table is caught).
inline constexpr std::uint16_t kItemValid = 0x8000;
constexpr std::uint16_t MakeItem(unsigned input, unsigned mode, unsigned gain) {
    return static_cast<std::uint16_t>(kItemValid | (input & 31u) | ((mode & 3u) << 5) |
                                      ((gain & 7u) << 8));
}
constexpr unsigned ItemInput(std::uint16_t item) {
    return item & 31u;
}
constexpr unsigned ItemMode(std::uint16_t item) {
    return (item >> 5) & 3u;
}
constexpr unsigned ItemGain(std::uint16_t item) {
    return (item >> 8) & 7u;
}
constexpr bool ItemWellFormed(std::uint16_t item) {
    return (item & kItemValid) != 0 && (item & 0x7880u) == 0;
}

// Tag word of a sample in the ring: bits 0-4 channel, bits 5-7 slot.
constexpr std::uint16_t MakeTag(unsigned slot, unsigned channel) {
    return static_cast<std::uint16_t>(((slot & 7u) << 5) | (channel & 31u));
}

}  // namespace ostrel::tvk
