// The recording as a consumer of the sample stream: the ring's words of the
// recorded channels are copied into the recording in runs (a recording of
// every channel copies each pass's words as one block), with the tag's high
// byte cleared; a transition-count channel is recorded as the counts the
// decoder emits. Full blocks go to the recording's writing thread as
// before; a failed write ends the recording, which the decoder's result
// reports.
#pragma once

#include <cstdint>

#include "acq/recording_file.h"
#include "acq/stream_sink.h"

namespace ostrel {

class RecordingSink final : public StreamSink {
  public:
    explicit RecordingSink(RecordingState& rs) : rs_(rs) {}

    // What it takes: the recorded channels (by their logical channel's
    // `record`) while a recording is active; a transition-count channel's
    // counts, every other tag's words.
    void BeginPass(const ConfigState& cfg, SinkTake* take) override;
    void Words(const std::uint16_t* ring, std::uint32_t from, std::uint32_t to) override;
    void Count(unsigned tag, std::uint16_t value) override;
    void EndPass() override;

    // A block write of this pass failed: the recording is closed, and why.
    bool failed() const { return failed_; }
    const FileResult& error() const { return error_; }

  private:
    // Whether a sample of `tag` goes in; a recording of a set length counts
    // it against the tag's budget (in taken_, settled at the pass's end).
    bool Takes(unsigned tag) {
        if (!words_[tag]) return false;
        return Budget(tag);
    }
    bool Budget(unsigned tag) {
        if (!rs_.budgeted) return true;
        if (rs_.record_left[tag] - taken_[tag] <= 0) return false;
        ++taken_[tag];
        return true;
    }
    // Samples [p, p + 2n) one by one.
    void SampleBySample(const std::uint16_t* p, const std::uint16_t* end);
    void Append(const std::uint16_t* words, std::size_t count);
    void Flush();

    RecordingState& rs_;
    bool words_[kStreamTags] = {};
    std::uint8_t skip_[kStreamTags] = {};  // 1: not taken as words
    // Of this pass: the samples each tag gave, all of them, and the least
    // budget any taken tag had at its start.
    std::int64_t taken_[kStreamTags] = {};
    std::int64_t taken_pass_ = 0;
    std::int64_t least_left_ = 0;
    bool failed_ = false;
    FileResult error_;
};

}  // namespace ostrel
