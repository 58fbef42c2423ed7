// Pins the wire protocol between libtvk and the data server: packet layout
// through a real socket pair (with the segment descriptor passed along),
// the configuration record's address fields pointing at the segment head's
// fields, and the server's answers to malformed, foreign-version and
// unknown requests, which are errors with a text and change nothing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "platform/ferrun_ds/server.h"
#include "platform/tvk/protocol.h"
#include "platform/tvk/wire.h"
#include "tests/crate/sim.h"

namespace ostrel::ferrun {
namespace {

using ::testing::HasSubstr;
using testing::Sim;

std::string ErrorText(const tvk::Reply& rp) {
    return std::string(reinterpret_cast<const char*>(rp.payload),
                       strnlen(reinterpret_cast<const char*>(rp.payload), rp.length));
}

// Builds a request with a valid header and all other fields zero, so a test sets only what it is
// about.
tvk::Request NewRequest(tvk::Op op) {
    tvk::Request rq{};
    rq.magic = tvk::kWireMagic;
    rq.version = tvk::kWireVersion;
    rq.op = static_cast<std::uint16_t>(op);
    // Any nonzero number would do; the last test expects to find it again in the reply.
    rq.seq = 77;
    return rq;
}

TEST(Protocol, PacketsAndDescriptorCrossASocketPair) {
    int sv[2];
    // SOCK_SEQPACKET keeps packet boundaries: one receive takes one packet, and one that is too
    // long can be noticed. A stream socket would offer neither.
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, sv), 0);
    // Both ends belong to this process, so the user check has to succeed.
    EXPECT_TRUE(tvk::PeerIsSameUser(sv[0]));
    const int mem = memfd_create("protocol_test", 0);
    ASSERT_GE(mem, 0);
    ASSERT_EQ(ftruncate(mem, 4096), 0);

    tvk::Request rq = NewRequest(tvk::Op::kSetTable);
    rq.slot = 3;
    rq.kind = TVK_KIND_BEMO;
    rq.count = 2;
    rq.rate = 12345.5;
    // The arguments are input, mode and gain; the receiving side unpacks them again as 15, 3 and
    // 2.
    rq.items[0] = tvk::MakeItem(15, 3, 2);
    rq.items[1] = 0xABCD;
    ASSERT_EQ(tvk::SendPacket(sv[0], &rq, sizeof rq, mem), static_cast<ssize_t>(sizeof rq));

    tvk::Request got{};
    // The flag and the descriptor start at the opposite of what is expected, so the checks pass
    // only if RecvPacket writes both.
    bool truncated = true;
    int fd = -1;
    ASSERT_EQ(tvk::RecvPacket(sv[1], &got, sizeof got, &truncated, &fd),
              static_cast<ssize_t>(sizeof got));
    EXPECT_FALSE(truncated);
    EXPECT_EQ(std::memcmp(&got, &rq, sizeof rq), 0);
    ASSERT_GE(fd, 0);
    EXPECT_NE(fd, mem);  // a new descriptor of the same object
    struct stat a {
    }, b{};
    fstat(fd, &a);
    fstat(mem, &b);
    // Equal inode numbers show that both descriptors refer to the same memory object.
    EXPECT_EQ(a.st_ino, b.st_ino);
    EXPECT_EQ(tvk::ItemInput(got.items[0]), 15u);
    EXPECT_EQ(tvk::ItemMode(got.items[0]), 3u);
    EXPECT_EQ(tvk::ItemGain(got.items[0]), 2u);

    // A packet longer than the buffer is reported as truncated.
    char big[300] = {};
    // Of the 300 bytes sent, 100 fit and the rest are discarded. The return value is the 100
    // stored, so only the flag reveals the loss.
    ASSERT_EQ(tvk::SendPacket(sv[0], big, sizeof big), 300);
    char small[100];
    EXPECT_EQ(tvk::RecvPacket(sv[1], small, sizeof small, &truncated, nullptr), 100);
    EXPECT_TRUE(truncated);
    // The received descriptor belongs to the receiver and is closed separately from mem.
    close(fd);
    close(mem);
    close(sv[0]);
    close(sv[1]);
}

// The address fields hold byte offsets from the start of the segment, not pointers. The ring, for
// example, begins right behind the header, at sizeof(SegmentHeader).
TEST(Protocol, ConfigurationAddressesNameTheSegmentFields) {
    Sim sim(R"({"serial": "X-1", "modules": [{"slot": 2, "kind": "Esko"}]})", 4096);
    const TVK_Configuration cfg = sim.crate().Configuration();
    // The unary plus hands over a copy of the value. The macro takes its arguments by reference,
    // which a packed field cannot be bound to.
    EXPECT_EQ(+cfg.ring, sizeof(tvk::SegmentHeader));
    EXPECT_EQ(+cfg.ring_write_index, offsetof(tvk::SegmentHeader, write_index));
    EXPECT_EQ(+cfg.words_written, offsetof(tvk::SegmentHeader, words_written));
    EXPECT_EQ(+cfg.ring_length, offsetof(tvk::SegmentHeader, ring_length));
    EXPECT_EQ(+cfg.output_buffer, sim.head().output_offset);
    EXPECT_EQ(+cfg.output_block_index, offsetof(tvk::SegmentHeader, output_block_index));
    EXPECT_EQ(+cfg.output_length, offsetof(tvk::SegmentHeader, output_length));
    // The output buffer is the last part of the segment: kOutputWords words of two bytes each end
    // exactly at its size.
    EXPECT_EQ(sim.head().output_offset + Crate::kOutputWords * 2, sim.head().size);
    EXPECT_EQ(+cfg.module_kind[2], TVK_KIND_ESKO);
    // Reserved bytes stay zero.
    const auto* raw = reinterpret_cast<const std::uint8_t*>(&cfg);
    for (int i = 0; i < 18; ++i) EXPECT_EQ(raw[i], 0) << i;
    for (int i = 125; i < 275; ++i) EXPECT_EQ(raw[i], 0) << i;
    for (int i = 311; i < 512; ++i) EXPECT_EQ(raw[i], 0) << i;
}

TEST(Protocol, MalformedRequestsGetAnErrorAndChangeNothing) {
    // Relay 0 of the Garro is wired to the Alvo's input, so a relay request
    // that got through would show.
    Sim sim(R"({"modules": [{"slot": 0, "kind": "Garro"}, {"slot": 1, "kind": "Alvo", "channels":
                [{"channel": 0, "source": "relay", "slot": 0, "relay": 0, "high": 5}]}]})",
            1 << 16);
    Crate& crate = sim.crate();
    const std::uint16_t item = tvk::MakeItem(0, 0, 0);
    ASSERT_TRUE(crate.SetActive(1, 1).ok());
    ASSERT_TRUE(crate.SetTable(TVK_KIND_ALVO, 1, &item, 1, 0).ok());
    double achieved;
    ASSERT_TRUE(crate.SetRate(TVK_KIND_ALVO, 1, 1000, &achieved, 0).ok());
    TVK_CalRecord rec;
    // This record turns the raw readings into volts in both measurements below.
    ASSERT_TRUE(crate.ReadCC(TVK_KIND_ALVO, 1, 0, 0, 0, &rec).ok());
    tvk::Reply rp;
    // Differs from the expected -1, so the first case also shows that HandlePacket sets it.
    int pass = -2;

    struct Case {
        const char* what;
        // Damages a valid request in place, or changes the size that is reported for it.
        std::function<void(tvk::Request*, std::size_t*)> spoil;
        std::int32_t code;
        const char* text;
    };
    const Case cases[] = {
        {"short packet", [](tvk::Request*, std::size_t* n) { *n = 10; }, tvk::kErrMalformed,
         "malformed request (10 bytes)"},
        {"bad magic", [](tvk::Request* r, std::size_t*) { r->magic = 0x1234; }, tvk::kErrMalformed,
         "malformed request"},
        {"another version", [](tvk::Request* r, std::size_t*) { r->version = 9; },
         tvk::kErrProtocol, "protocol version 9 is not supported"},
        {"unknown request", [](tvk::Request* r, std::size_t*) { r->op = 999; }, tvk::kErrMalformed,
         "unknown request 999"},
        {"request 0", [](tvk::Request* r, std::size_t*) { r->op = 0; }, tvk::kErrMalformed,
         "unknown request 0"},
        {"too many items", [](tvk::Request* r, std::size_t*) { r->count = 65; }, tvk::kErrMalformed,
         "request with 65 items"},
        {"gains without 16 entries",
         [](tvk::Request* r, std::size_t*) {
             // The operation has to change as well, since the rule of 16 entries belongs to this
             // request. A count of 3 is well below the 65 refused above, so it is not the general
             // limit that answers.
             r->op = static_cast<std::uint16_t>(tvk::Op::kHentoSetGains);
             r->count = 3;
         },
         tvk::kErrMalformed, "16 gains"},
        {"hello for another unit",
         [](tvk::Request* r, std::size_t*) {
             // For a hello, a carries the unit asked for. The handler below is told it serves unit
             // 1, so 3 is an argument error and not a malformed packet.
             r->op = static_cast<std::uint16_t>(tvk::Op::kHello);
             r->a = 3;
         },
         tvk::kErrArgument, "serves unit 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tvk::Request rq = NewRequest(tvk::Op::kGarroSetRelay);
        // Bit 0 is set, as it is in the 0x0F that later switches relay 0 on, so a spoiled request
        // that took effect would put 5 V on the Alvo's input.
        rq.a = 0x55;
        std::size_t size = sizeof rq;
        c.spoil(&rq, &size);
        HandlePacket(crate, 1, &rq, size, false, 0, -1, &rp, &pass);
        EXPECT_EQ(rp.magic, tvk::kWireMagic);
        EXPECT_EQ(rp.status, c.code);
        EXPECT_THAT(ErrorText(rp), HasSubstr(c.text));
        EXPECT_EQ(pass, -1);
    }
    // A truncated packet is malformed whatever its first bytes say.
    tvk::Request rq = NewRequest(tvk::Op::kGarroSetRelay);
    HandlePacket(crate, 1, &rq, sizeof rq, true, 0, -1, &rp, &pass);
    EXPECT_EQ(rp.status, tvk::kErrMalformed);

    ASSERT_TRUE(crate.Start(0).ok());
    sim.RunTo(20 * Sim::kMs);
    // A mean of 0 V shows that relay 0 is still off after all the refused requests.
    EXPECT_NEAR(testing::Convert(rec, sim.stats(1, 0).mean()), 0.0, 0.01);

    // The well-formed request is answered, with its sequence number.
    rq.a = 0x0F;
    HandlePacket(crate, 1, &rq, sizeof rq, false, sim.now(), -1, &rp, &pass);
    EXPECT_EQ(rp.status, tvk::kOk);
    EXPECT_EQ(rp.seq, 77u);
    EXPECT_EQ(rp.op, static_cast<std::uint16_t>(tvk::Op::kGarroSetRelay));
    // Drops the readings from before the relay switched. Averaged with 20 ms at 0 V, the 20 ms at
    // 5 V would give about 2.5.
    sim.ClearStats();
    sim.RunTo(40 * Sim::kMs);
    EXPECT_NEAR(testing::Convert(rec, sim.stats(1, 0).mean()), 5.0, 0.01);
}

}  // namespace
}  // namespace ostrel::ferrun
