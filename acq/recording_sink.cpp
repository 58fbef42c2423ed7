#include "acq/recording_sink.h"

#include "acq/ring_pattern.h"

#include <cstdint>
#include <cstring>

namespace ostrel {

void RecordingSink::BeginPass(const ConfigState& cfg, SinkTake* take) {
    const bool on = rs_.recording_active != 0 && rs_.recording_file >= 0;
    for (int tag = 0; tag < kStreamTags; ++tag) {
        const int m = tag / kChannels;
        const int k = tag % kChannels;
        const ChannelRecord& r = cfg.table[m][k];
        const int logical = LogicalChannelOf(r.sensor_type, k);
        SinkTake t = SinkTake::kNone;
        if (on && cfg.table[m][logical].record != 0)
            t = IsTransitionCounter(r, k) ? SinkTake::kCounts : SinkTake::kWords;
        take[tag] = t;
        words_[tag] = t == SinkTake::kWords;
        skip_[tag] = words_[tag] ? 0 : 1;
        taken_[tag] = 0;
    }
    taken_pass_ = 0;
    least_left_ = INT64_MAX;
    if (rs_.budgeted) {
        for (int tag = 0; tag < kStreamTags; ++tag)
            if (words_[tag] && rs_.record_left[tag] < least_left_) least_left_ = rs_.record_left[tag];
    }
}

void RecordingSink::EndPass() {
    if (!rs_.budgeted) return;
    for (int tag = 0; tag < kStreamTags; ++tag) rs_.record_left[tag] -= taken_[tag];
}

void RecordingSink::Words(const std::uint16_t* ring, std::uint32_t from, std::uint32_t to) {
    // In chunks: a chunk whose samples all go in (every tag taken, no budget
    // that could run out within it) is appended whole, which for a
    // recording of every channel is the whole pass; any other chunk goes
    // sample by sample.
    constexpr std::size_t kChunk = 512;  // samples
    const std::uint16_t* p = ring + from;
    const std::uint16_t* const end = ring + to;
    while (p < end && !failed_) {
        const std::size_t left = static_cast<std::size_t>(end - p) / 2;
        const std::size_t n = left < kChunk ? left : kChunk;
        // One look at the chunk's tags: whether all go in, whether any has
        // its high byte set, and (counted ahead, taken back when the chunk
        // does not go in whole) each tag's samples.
        unsigned skipped = 0, high = 0;
        const int period = n == kChunk ? TagPeriod(p, static_cast<int>(n)) : 0;
        if (period != 0) {
            // Tags in a short repeating pattern: one period says it all.
            for (int j = 0; j < period; ++j) {
                const unsigned t = p[2 * j];
                skipped |= skip_[t & 0xFFu];
                high |= t & 0xFF00u;
                if (rs_.budgeted) taken_[t & 0xFFu] += static_cast<std::int64_t>(n) / period;
            }
        } else if (rs_.budgeted) {
            for (std::size_t i = 0; i < n; ++i) {
                const unsigned t = p[2 * i];
                skipped |= skip_[t & 0xFFu];
                high |= t & 0xFF00u;
                ++taken_[t & 0xFFu];
            }
        } else {
            for (std::size_t i = 0; i < n; ++i) {
                const unsigned t = p[2 * i];
                skipped |= skip_[t & 0xFFu];
                high |= t & 0xFF00u;
            }
        }
        const bool within_budget =
            !rs_.budgeted || taken_pass_ + static_cast<std::int64_t>(n) <= least_left_;
        if (rs_.budgeted && (skipped != 0 || !within_budget))
            for (std::size_t i = 0; i < n; ++i) --taken_[p[2 * i] & 0xFFu];
        if (skipped == 0 && within_budget) {
            taken_pass_ += static_cast<std::int64_t>(n);
            if (high == 0) {
                // The words are already as the file holds them: straight to
                // the writer, behind what the buffer holds.
                if (rs_.record_fill > 0) Flush();
                if (failed_) return;
                FileResult r = RecordingWrite(rs_, p, 4 * n);
                if (!r.ok) {
                    failed_ = true;
                    error_ = std::move(r);
                    return;
                }
            } else {
                Append(p, 2 * n);
            }
        } else {
            SampleBySample(p, p + 2 * n);
        }
        p += 2 * n;
    }
}

void RecordingSink::SampleBySample(const std::uint16_t* p, const std::uint16_t* end) {
    // Runs of consecutive samples that go in are appended whole; each
    // sample is asked once (a budget counts it).
    const std::uint16_t* run = nullptr;
    for (; p < end; p += 2) {
        if (Takes(p[0] & 0xFFu)) {
            ++taken_pass_;
            if (run == nullptr) run = p;
        } else if (run != nullptr) {
            Append(run, static_cast<std::size_t>(p - run));
            run = nullptr;
            if (failed_) return;
        }
    }
    if (run != nullptr) Append(run, static_cast<std::size_t>(p - run));
}

void RecordingSink::Count(unsigned tag, std::uint16_t value) {
    if (failed_ || !Budget(tag)) return;
    const std::uint16_t words[2] = {static_cast<std::uint16_t>(tag & 0xFFu), value};
    Append(words, 2);
}

void RecordingSink::Append(const std::uint16_t* words, std::size_t count) {
    while (count > 0 && !failed_) {
        const std::size_t room = static_cast<std::size_t>(kRecordBufferWords - rs_.record_fill);
        const std::size_t n = count < room ? count : room;
        std::uint16_t* const dst = rs_.record_buffer + rs_.record_fill;
        std::memcpy(dst, words, n * sizeof *words);
        // The tag word's high byte is 0 in the file, whatever the ring holds.
        for (std::size_t i = 0; i < n; i += 2) dst[i] &= 0xFFu;
        rs_.record_fill += static_cast<std::int32_t>(n);
        words += n;
        count -= n;
        if (rs_.record_fill >= kRecordBufferWords) Flush();
    }
}

void RecordingSink::Flush() {
    FileResult r = RecordingFlush(rs_);
    if (!r.ok) {
        failed_ = true;
        error_ = std::move(r);
    }
}

}  // namespace ostrel
