// The data server's request decoding: one request datagram per input, as
// received from a client, answered by a fresh default crate; the crate then
// runs on for a millisecond of its time, so that what the request changed is
// exercised too. The reply must be well formed whatever came in.
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "platform/ferrun_ds/crate.h"
#include "platform/ferrun_ds/description.h"
#include "platform/ferrun_ds/server.h"
#include "platform/tvk/protocol.h"

namespace {

struct Segment {
    ostrel::ferrun::CrateDescription crate = ostrel::ferrun::DefaultDescription(0);
    std::uint32_t ring_words = ostrel::ferrun::Crate::RingWordsFor(crate);
    std::unique_ptr<std::uint8_t[]> memory{
        new std::uint8_t[ostrel::ferrun::Crate::SegmentSize(ring_words)]()};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Segment seg;
    ostrel::ferrun::Crate::InitSegment(seg.memory.get(), seg.ring_words);
    ostrel::ferrun::Crate crate(seg.crate, seg.memory.get());
    auto reply = std::make_unique<ostrel::tvk::Reply>();
    int pass_fd = -1;
    const std::int64_t now = 1'000'000'000;
    ostrel::ferrun::HandlePacket(crate, 0, data, size, false, now, -1, reply.get(), &pass_fd);
    if (reply->magic != ostrel::tvk::kWireMagic || reply->length > ostrel::tvk::kReplyPayload) {
        std::abort();
    }
    crate.Advance(now + 1'000'000);
    return 0;
}
