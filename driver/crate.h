// Typed access to the crate's shared segment: the sample ring, its write
// index and words-written count, the output buffer and its block index.
// The configuration record's address fields are offsets into the segment;
// Bind turns them into pointers through TVK_Address.
//
// Ownership: the pointers stay valid while the driver handle stays attached
// (the segment is mapped by libtvk). Threading: the data server writes the
// ring and publishes the write index with a release store after the words
// (and the words-written count before the index); the Load* calls are
// acquire loads, so every word below a loaded index is complete.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "platform/tvk/protocol.h"
#include "tvk/tvk.h"

namespace ostrel {

class CrateView {
  public:
    // Binds to a configuration record completed by TVK_Prepare. Returns false
    // (and leaves the view unbound) when an address field does not resolve.
    bool Bind(int32_t handle, const TVK_Configuration& cfg) {
        auto* ring = static_cast<uint16_t*>(TVK_Address(handle, cfg.ring));
        auto* write_index = static_cast<uint32_t*>(TVK_Address(handle, cfg.ring_write_index));
        auto* words = static_cast<uint64_t*>(TVK_Address(handle, cfg.words_written));
        auto* ring_length = static_cast<uint32_t*>(TVK_Address(handle, cfg.ring_length));
        auto* out = static_cast<uint16_t*>(TVK_Address(handle, cfg.output_buffer));
        auto* block = static_cast<uint32_t*>(TVK_Address(handle, cfg.output_block_index));
        auto* out_length = static_cast<uint32_t*>(TVK_Address(handle, cfg.output_length));
        if (!ring || !write_index || !words || !ring_length || !out || !block || !out_length) {
            *this = CrateView{};
            return false;
        }
        ring_ = ring;
        write_index_ = write_index;
        words_written_ = words;
        ring_length_ = *ring_length;
        output_ = out;
        output_block_ = block;
        output_length_ = *out_length;
        // The server's heartbeat, where the segment is the data server's
        // own (its head carries the segment magic).
        // (Offset 0 is no address; the magic is the word before the version.)
        const auto* version = static_cast<const uint32_t*>(
            TVK_Address(handle, offsetof(tvk::SegmentHeader, version)));
        heartbeat_ = nullptr;
        if (version != nullptr && version[-1] == tvk::kSegmentMagic)
            heartbeat_ = static_cast<uint64_t*>(
                TVK_Address(handle, offsetof(tvk::SegmentHeader, heartbeat_ns)));
        return true;
    }

    bool bound() const { return ring_ != nullptr; }

    // The ring: ring_length() 16-bit words; a sample is a tag word (bits 0-4
    // channel, 5-7 slot) at an even index and a value word after it.
    const uint16_t* ring() const { return ring_; }
    uint32_t ring_length() const { return ring_length_; }
    // Index of the next word the server writes, 0 <= index < ring_length().
    uint32_t LoadWriteIndex() const {
        return std::atomic_ref<uint32_t>(*write_index_).load(std::memory_order_acquire);
    }
    // Words written since the server started; runs more than ring_length()
    // ahead of a reader's own count when the reader has been overrun.
    uint64_t LoadWordsWritten() const {
        return std::atomic_ref<uint64_t>(*words_written_).load(std::memory_order_acquire);
    }

    // The output buffer: two halves of output_length() / 2 words, each a run
    // of frames of 8 codes (channel 0 first).
    uint16_t* output_buffer() const { return output_; }
    uint32_t output_length() const { return output_length_; }
    // Halves the output module has consumed since the output was prestaged.
    uint32_t LoadOutputBlockIndex() const {
        return std::atomic_ref<uint32_t>(*output_block_).load(std::memory_order_acquire);
    }

    // The server's last heartbeat (CLOCK_MONOTONIC ns), 0 when the segment
    // has none.
    uint64_t LoadHeartbeat() const {
        if (heartbeat_ == nullptr) return 0;
        return std::atomic_ref<uint64_t>(*heartbeat_).load(std::memory_order_acquire);
    }

  private:
    uint64_t* heartbeat_ = nullptr;
    uint16_t* ring_ = nullptr;
    uint32_t* write_index_ = nullptr;
    uint64_t* words_written_ = nullptr;
    uint32_t ring_length_ = 0;
    uint16_t* output_ = nullptr;
    uint32_t* output_block_ = nullptr;
    uint32_t output_length_ = 0;
};

}  // namespace ostrel
