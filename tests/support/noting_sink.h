// A consumer of the sample stream for tests: takes each tag as the test
// says (take[tag], the same every pass) and notes everything a pass gives
// it, in order: the words of the tags it takes as words (tag, value, across
// the ring's wrap), the counts it takes and the decoded samples it takes
// (tag, value, time in sample periods), with the passes begun and ended.
// Decode() runs one pass with the recording's sink first and this one
// after, as run control does.
#pragma once

#include <cstdint>
#include <vector>

#include "acq/recording_file.h"
#include "acq/recording_sink.h"
#include "acq/stream.h"
#include "acq/stream_sink.h"

namespace ostrel::test_support {

struct Noted {
    unsigned tag;
    std::int32_t value;
    double t = 0;  // samples only
    bool operator==(const Noted&) const = default;
};

class NotingSink final : public StreamSink {
  public:
    NotingSink() { Take(SinkTake::kNone); }

    // Every tag taken as `how`.
    void Take(SinkTake how) {
        for (SinkTake& t : take) t = how;
    }
    // The tags of module m (all its channels) taken as `how`.
    void TakeModule(int m, SinkTake how) {
        for (int k = 0; k < kChannels; ++k) take[m * kChannels + k] = how;
    }

    void BeginPass(const ConfigState&, SinkTake* out) override {
        for (int t = 0; t < kStreamTags; ++t) out[t] = take[t];
        ++begun;
    }
    void Words(const std::uint16_t* ring, std::uint32_t from, std::uint32_t to) override {
        for (std::uint32_t i = from; i < to; i += 2) {
            const unsigned tag = ring[i] & 0xFFu;
            if (take[tag] == SinkTake::kWords) words.push_back({tag, ring[i + 1]});
        }
    }
    void Count(unsigned tag, std::uint16_t value) override { counts.push_back({tag, value}); }
    void Sample(unsigned tag, std::int32_t value, double t) override {
        samples.push_back({tag, value, t});
    }
    void EndPass() override { ++ended; }

    // The values of the samples noted, in order.
    std::vector<std::int32_t> SampleValues() const {
        std::vector<std::int32_t> v;
        for (const Noted& n : samples) v.push_back(n.value);
        return v;
    }
    void Clear() {
        words.clear();
        counts.clear();
        samples.clear();
    }

    SinkTake take[kStreamTags];
    std::vector<Noted> words, counts, samples;
    int begun = 0, ended = 0;
};

// One pass of the decoder with the recording (rs) and then `others`.
struct PassOutcome {
    DecodeResult decode;
    bool record_failed = false;
    FileResult record_error;
};
inline PassOutcome Decode(StreamState& st, RecordingState& rs, const ConfigState& cfg,
                          const RingView& ring, std::initializer_list<StreamSink*> others = {}) {
    RecordingSink recording(rs);
    SinkSet sinks;
    sinks.Add(&recording);
    for (StreamSink* s : others) sinks.Add(s);
    PassOutcome r;
    r.decode = StreamDecode(st, cfg, ring, sinks);
    r.record_failed = recording.failed();
    if (r.record_failed) r.record_error = recording.error();
    return r;
}

}  // namespace ostrel::test_support
