// A crate model in memory, driven on simulated time, with a reader that
// drains the ring the way the application does (pairs joined by the shift
// of their slot). For tests of the model without a server process.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/ferrun_ds/crate.h"
#include "platform/ferrun_ds/description.h"

namespace ostrel::ferrun::testing {

struct ChannelStats {
    std::uint64_t count = 0;
    double sum = 0.0;
    std::vector<std::uint32_t> values;  // the first kKeep values
    static constexpr std::size_t kKeep = 200000;
    double mean() const { return count != 0 ? sum / static_cast<double>(count) : 0.0; }
};

class Sim {
  public:
    static constexpr std::int64_t kMs = 1'000'000;
    static constexpr std::int64_t kSecond = 1'000'000'000;

    // Parses `json` (a crate description) or fails the test.
    explicit Sim(const std::string& json, std::uint32_t ring_words = 1u << 20) {
        std::string error;
        CrateDescription desc;
        if (!ParseDescription(json, &desc, &error)) {
            error_ = error;
            desc = CrateDescription{};
        }
        if (desc.ring_words == 0) desc.ring_words = ring_words;
        Init(desc);
    }
    explicit Sim(const CrateDescription& desc) { Init(desc); }

    const std::string& parse_error() const { return error_; }
    Crate& crate() { return *crate_; }
    const tvk::SegmentHeader& head() const {
        return *reinterpret_cast<const tvk::SegmentHeader*>(mem_.get());
    }
    std::uint16_t* output() {
        return reinterpret_cast<std::uint16_t*>(mem_.get() + head().output_offset);
    }
    std::uint32_t block_index() const {
        return std::atomic_ref<const std::uint32_t>(head().output_block_index).load();
    }

    // Pair shift used to join the words of a slot (0: none).
    void set_shift(int slot, int shift) { shift_[slot] = shift; }

    // Advances to `t` (ns) in steps of `step`, draining after each step.
    void RunTo(std::int64_t t, std::int64_t step = 5 * kMs) {
        while (now_ < t) {
            now_ = std::min(t, now_ + step);
            crate_->Advance(now_);
            Drain();
        }
    }
    std::int64_t now() const { return now_; }

    ChannelStats& stats(int slot, int channel) { return stats_[slot][channel]; }
    void ClearStats() {
        for (auto& s : stats_) {
            for (auto& c : s) c = ChannelStats{};
        }
    }
    // Samples whose tag named another slot than those with a description.
    std::uint64_t words_read() const { return words_read_; }

  private:
    void Init(CrateDescription desc) {
        const std::uint32_t words = Crate::RingWordsFor(desc);
        size_ = Crate::SegmentSize(words);
        mem_.reset(new (std::align_val_t{4096}) std::uint8_t[size_]);
        std::memset(mem_.get(), 0, size_);
        Crate::InitSegment(mem_.get(), words);
        crate_ = std::make_unique<Crate>(desc, mem_.get());
    }

    void Drain() {
        const auto& h = head();
        const std::uint32_t w =
            std::atomic_ref<const std::uint32_t>(h.write_index).load(std::memory_order_acquire);
        const auto* ring = reinterpret_cast<const std::uint16_t*>(mem_.get() + h.ring_offset);
        while (read_ != w) {
            const unsigned tag = ring[read_] & 0xFF;
            const unsigned slot = tag >> 5, ch = tag & 31;
            std::uint32_t v = ring[read_ + 1];
            read_ += 2;
            words_read_ += 2;
            if (read_ == h.ring_length) read_ = 0;
            unsigned logical = ch;
            if (shift_[slot] != 0) {
                logical = ch >> 1;
                if ((ch & 1) == 0) {
                    high_[slot][logical] = v << shift_[slot];
                    continue;
                }
                v += high_[slot][logical];
            }
            ChannelStats& s = stats_[slot][logical];
            ++s.count;
            s.sum += v;
            if (s.values.size() < ChannelStats::kKeep) s.values.push_back(v);
        }
    }

    struct Free {
        void operator()(std::uint8_t* p) const { operator delete[](p, std::align_val_t{4096}); }
    };
    std::unique_ptr<std::uint8_t[], Free> mem_;
    std::size_t size_ = 0;
    std::unique_ptr<Crate> crate_;
    std::string error_;
    std::int64_t now_ = 0;
    std::uint32_t read_ = 0;
    std::uint64_t words_read_ = 0;
    int shift_[8] = {};
    std::uint32_t high_[8][32] = {};
    ChannelStats stats_[8][32];
};

// Value of a raw code through a calibration record.
inline double Convert(const TVK_CalRecord& rec, double raw) {
    return raw * static_cast<double>(rec.gain) + static_cast<double>(rec.offset);
}

}  // namespace ostrel::ferrun::testing
