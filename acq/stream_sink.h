// The consumers of the sample stream: each pass of the decoder over the
// ring (one main-timer tick's worth of samples) is offered to a set of
// sinks registered for the run, besides the decoding into the accumulators.
//
// A sink says at the start of each pass how it takes each tag (the ring's
// own tags, module << 5 | channel): not at all, as the ring's words (the
// tag word and the value word, as the data server wrote them, in ring
// order), for a transition-count channel as the counts the decoder emits,
// or as the decoded samples of a logical channel (joined, freed of their
// baseline, with their times). A pass hands it the ring's words in chunks,
// each before the decoder decodes it, and the counts and samples as the
// decoding produces them, then ends.
//
// Threading: the decoder's thread (the UI thread, or the recorder's loop).
#pragma once

#include <cstdint>

#include "config/channel_table.h"

namespace ostrel {

inline constexpr int kStreamTags = kModules * kChannels;

// A transition-count channel (Jorne counters in the physical view): the
// decoder drops all but every 12001st of its samples, which carries the
// count of level changes. Only channels 0 and 1 have a counter.
inline bool IsTransitionCounter(const ChannelRecord& r, int channel) {
    return channel < 2 && r.counter_divisor != 0 && r.conversion == kConversionPhysical;
}

enum class SinkTake : std::uint8_t {
    kNone = 0,
    kWords = 1,   // the ring's words of the tag, as they are
    kCounts = 2,  // a transition-count channel: the counts the decoder emits
    kSamples = 3,  // the decoded samples of the (logical) channel, with their times
};

class StreamSink {
  public:
    virtual ~StreamSink() = default;
    // The start of a pass: fills take[tag] for every tag (all kNone when
    // the sink takes nothing in this pass).
    virtual void BeginPass(const ConfigState& cfg, SinkTake* take) = 0;
    // The ring's words [from, to) of the pass (even indices), in ring
    // order; only the samples of tags taken as kWords are the sink's.
    virtual void Words(const std::uint16_t* ring, std::uint32_t from, std::uint32_t to) = 0;
    // An emitted count of a tag taken as kCounts.
    virtual void Count(unsigned tag, std::uint16_t value) = 0;
    // A decoded sample of a logical channel taken as kSamples (tag: module
    // << 5 | logical channel): its value, two-word samples joined and its
    // baseline removed, and its time in sample periods since the run began.
    virtual void Sample(unsigned tag, std::int32_t value, double t) {
        (void)tag;
        (void)value;
        (void)t;
    }
    // The end of the pass.
    virtual void EndPass() {}
};

// The sinks of a run, offered every pass in the order they were added (at
// most kMaxSinks; a pass allocates nothing).
class SinkSet {
  public:
    static constexpr int kMaxSinks = 8;
    // False when the set is full.
    bool Add(StreamSink* sink) {
        if (count_ == kMaxSinks || sink == nullptr) return false;
        sinks_[count_++] = sink;
        return true;
    }
    // Takes `sink` out, keeping the order of the rest; false when absent.
    bool Remove(StreamSink* sink) {
        for (int i = 0; i < count_; ++i)
            if (sinks_[i] == sink) {
                for (int j = i + 1; j < count_; ++j) sinks_[j - 1] = sinks_[j];
                sinks_[--count_] = nullptr;
                return true;
            }
        return false;
    }
    void Clear() { count_ = 0; }
    int size() const { return count_; }
    StreamSink* operator[](int i) const { return sinks_[i]; }

  private:
    StreamSink* sinks_[kMaxSinks] = {};
    int count_ = 0;
};

}  // namespace ostrel
