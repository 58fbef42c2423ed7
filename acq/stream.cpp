#include "acq/stream.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include "acq/conversion.h"
#include "acq/recording_file.h"
#include "acq/ring_pattern.h"
#include "config/numeric.h"

namespace ostrel {


namespace {

constexpr int kTags = kModules * kChannels;
constexpr std::uint32_t kChunkWords = 16384;  // 32 KiB of ring: a chunk the sinks and the decoder share

// DecodePlan::flags. The low byte describes the sample's own (physical)
// channel, the high byte the channel it is accumulated under (its logical
// channel: the same one unless the sample is the second word of a pair).
enum : std::uint16_t {
    kPlanCount = 1u << 0,     // transition-count channel
    kPlanCountSink = 1u << 1,  // its emitted counts go to a sink (count_sinks)
    kPlanPairEven = 1u << 2,  // first word of a pair: waits for the second
    kPlanPairOdd = 1u << 3,   // second word of a pair: joins the first
    kPlanBaseline = 1u << 8,  // remove_mean
    kPlanConvert = 1u << 9,   // per-sample conversion with a sum of squares (RMS)
    kPlanSamples = 1u << 10,  // its decoded samples go to a sink (sample_sinks)
};
constexpr std::uint16_t kLogicalMask = 0xFF00;


// One transition-count step; true when the sample is dropped.
inline bool TransitionStep(TransitionCounter& T, std::uint16_t& value) {
    if (value != T.previous) {
        T.transitions += 1;
        T.previous = value;
    }
    if (T.countdown != 0) {
        T.countdown -= 1;
        return true;
    }
    T.countdown = kTransitionRun;
    value = static_cast<std::uint16_t>(T.transitions);
    T.transitions = 0;
    return false;
}


// count_sinks[tag], sample_sinks[tag]: the sinks (bit per sink of the set)
// that take the tag's emitted counts, or its decoded samples.
void BuildPlan(StreamState& st, const ConfigState& cfg, const std::uint8_t* count_sinks,
               const std::uint8_t* sample_sinks) {
    DecodePlan& plan = st.plan;
    for (int tag = 0; tag < kTags; ++tag) {
        const int m = tag >> 5;
        const int k = tag & 31;
        const ChannelRecord& r = cfg.table[m][k];
        std::uint16_t f = 0;
        const int shift = PairShift(r.sensor_type);
        if (IsTransitionCounter(r, k)) {
            f |= kPlanCount;
            if (count_sinks[tag] != 0) f |= kPlanCountSink;
        }
        if (shift != 0) f |= (k & 1) ? kPlanPairOdd : kPlanPairEven;
        // The logical-channel half: this record as the channel samples are
        // accumulated under.
        if (r.flags & kFlagRemoveMean) f |= kPlanBaseline;
        if (RmsConvertedPerSample(r)) f |= kPlanConvert;
        if (sample_sinks[tag] != 0) f |= kPlanSamples;
        plan.flags[tag] = f;
        plan.shift[tag] = static_cast<std::uint8_t>(shift & 31);
        const int row = r.range;  // kept below range_count by every writer of the table
        plan.zero[tag] = (row >= 0 && row < kMaxRanges) ? st.baseline[m][k].zero[row] : 0;
        plan.rec[tag] = &r;
    }
}

// Words that arrived between the read position and the write index W. The
// index difference says it modulo the ring length; the count of words
// written says how many whole rings lie beyond. Half a ring of slack absorbs
// the few words the server may have added between the two loads.
std::uint64_t Arrived(const StreamState& st, std::uint32_t R, std::uint32_t W, std::uint32_t L,
                      std::uint64_t words_written) {
    const std::uint64_t didx = W >= R ? W - R : std::uint64_t{W} + L - R;
    const std::int64_t extra = static_cast<std::int64_t>(words_written - st.words_at_read) -
                               static_cast<std::int64_t>(didx);
    const std::uint64_t rings = extra > 0 ? (static_cast<std::uint64_t>(extra) + L / 2) / L : 0;
    return didx + rings * L;
}

bool RingUsable(const RingView& ring) {
    return ring.ring != nullptr && ring.ring_len >= 2 && (ring.ring_len & 1u) == 0 &&
           ring.write_index <= ring.ring_len;
}

// Write index as a decode end: whole samples only, the wrap point as 0.
std::uint32_t EndIndex(const RingView& ring) {
    std::uint32_t W = ring.write_index & ~1u;
    return W == ring.ring_len ? 0 : W;
}

class Decoder {
  public:
    Decoder(StreamState& st, const SinkSet& sinks, const std::uint8_t* count_sinks,
            const std::uint8_t* sample_sinks)
        : st_(st),
          sinks_(sinks),
          count_sinks_(count_sinks),
          sample_sinks_(sample_sinks),
          acc_(&st.acc[0][0]) {}

    // Decodes the samples at word indices [from, to), both even, in blocks
    // of kPatternBlock samples: a block whose tags repeat with a short
    // period (acq/ring_pattern.h) on channels that only accumulate is
    // summed per place of the period; every other block, and the rest, go
    // sample by sample.
    void Run(const std::uint16_t* ring, std::uint32_t from, std::uint32_t to) {
        constexpr std::uint32_t kBlockWords = 2 * kPatternBlock;
        std::uint32_t a = from;
        for (; to - a >= kBlockWords; a += kBlockWords)
            if (!Pattern(ring + a)) Samples(ring, a, a + kBlockWords);
        if (a < to) Samples(ring, a, to);
    }

  private:
    static constexpr int kPatternBlock = 256;  // samples; a multiple of kPatternLanes

    // A block of kPatternBlock samples whose tags repeat with a period P
    // dividing 16, each of the P tags a channel that only accumulates: the
    // values are summed in 16 lanes, each lane's sum goes to its place's
    // channel. The sums are of integers, exact in a double below 2^53, so
    // the accumulators get what the sample-by-sample path gives them.
    // False, with nothing done, for any other block.
    [[gnu::always_inline]] bool Pattern(const std::uint16_t* b) {
        const int period = TagPeriod(b, kPatternBlock);
        if (period == 0) return false;
        const std::uint16_t* const flags = st_.plan.flags;
        for (int j = 0; j < period; ++j)
            if (flags[b[2 * j] & 0xFFu] != 0) return false;
        std::uint32_t lane[kPatternLanes] = {};  // 16 rows of 65535 at most: no overflow
        for (int r = 0; r < kPatternBlock; r += kPatternLanes)
            for (int j = 0; j < kPatternLanes; ++j) lane[j] += b[2 * (r + j) + 1];
        for (int j = 0; j < kPatternLanes; ++j) {
            ChannelAccumulators& acc = acc_[b[2 * j] & 0xFFu];
            acc.sum += static_cast<double>(lane[j]);
            acc.count += kPatternBlock / kPatternLanes;
        }
        return true;
    }

    // Decodes the samples at word indices [from, to) one by one. Plain
    // channels and plain two-word pairs take the short paths; everything
    // else goes through Slow.
    [[gnu::noinline]] void Samples(const std::uint16_t* ring, std::uint32_t from,
                                   std::uint32_t to) {
        // Few values live across the loop, so that all stay in registers
        // around the call to Slow.
        const std::uint16_t* const flags = st_.plan.flags;
        ChannelAccumulators* const acc = acc_;
        const std::uint16_t* const end = ring + to;
        for (const std::uint16_t* p = ring + from; p < end; p += 2) {
            const unsigned tag = p[0] & 0xFFu;
            const std::uint16_t f = flags[tag];
            if (f == 0) [[likely]] {
                Accumulate(acc[tag], static_cast<double>(p[1]));
                continue;
            }
            const std::uint16_t own = f & ~kLogicalMask;
            if (own == kPlanPairEven) {
                const unsigned ltag = LogicalTag(tag);
                const std::int32_t high = PairHigh(p[1], st_.plan.shift[tag]);
                (&st_.pair_high[0][0])[ltag] = high;
                // The second word usually follows at once: join the two here.
                if (p + 2 < end && (p[2] & 0xFFu) == tag + 1 &&
                    (flags[tag + 1] & ~kLogicalMask) == kPlanPairOdd &&
                    (flags[ltag] & kLogicalMask) == 0) {
                    const std::int32_t v =
                        static_cast<std::int32_t>(p[3] + static_cast<std::uint32_t>(high));
                    Accumulate(acc[ltag], static_cast<double>(v));
                    p += 2;
                }
                continue;
            }
            if (own == kPlanPairOdd) {
                const unsigned ltag = LogicalTag(tag);
                if ((flags[ltag] & kLogicalMask) == 0) {
                    const std::int32_t v = static_cast<std::int32_t>(
                        p[1] + static_cast<std::uint32_t>((&st_.pair_high[0][0])[ltag]));
                    Accumulate(acc[ltag], static_cast<double>(v));
                    continue;
                }
            }
            Slow(tag, p[1], f);
        }
    }

    // The sample total is not counted here: StreamDecode adds the change of
    // `count` to it at the end, which spares the hot loop a read-modify-write
    // per sample. Slow derives a sample's total from the two.
    static void Accumulate(ChannelAccumulators& a, double x) {
        a.sum += x;
        a.count += 1;
    }
    // The tag of the logical channel of a pair word: the channel halved.
    static unsigned LogicalTag(unsigned tag) { return (tag & 0xE0u) | ((tag & 31u) >> 1); }

    [[gnu::noinline]] void Slow(unsigned tag, std::uint16_t value, std::uint16_t f) {
        const int module = static_cast<int>(tag >> 5);
        int channel = static_cast<int>(tag & 31u);
        if ((f & kPlanCount) && TransitionStep(st_.transition[channel], value)) return;

        std::int32_t v = value;
        const std::uint8_t shift = st_.plan.shift[tag];
        const int logical = shift != 0 ? channel >> 1 : channel;

        if (f & kPlanCountSink) GiveCount(tag, value);

        if (f & kPlanPairEven) {
            st_.pair_high[module][logical] = PairHigh(v, shift);
            return;
        }
        if (f & kPlanPairOdd) {
            v = static_cast<std::int32_t>(
                static_cast<std::uint32_t>(v) +
                static_cast<std::uint32_t>(st_.pair_high[module][logical]));
            channel = logical;
            tag = static_cast<unsigned>(module * kChannels + logical);
        }
        const std::uint16_t lf = st_.plan.flags[tag] & kLogicalMask;

        ChannelAccumulators& a = acc_[tag];
        const double t = a.total + (a.count - st_.plan.count_at_start[tag]);

        if (lf & kPlanBaseline) v = RemoveBaseline(st_.baseline[module][channel], v, tag);

        double x = static_cast<double>(v);
        if (lf & kPlanConvert) {
            // Calibrated channels inline their linear step; the rest take the
            // whole chain (without a reference, as always per sample).
            const ChannelRecord& r = *st_.plan.rec[tag];
            if (r.conversion == kConversionCalibrated) {
                const double* row = r.cal[r.range];
                x = x * row[1] + row[0];
            } else {
                x = ConvertValue(r, x, nullptr);
            }
            a.sum_sq += x * x;
        }
        a.sum += x;
        a.count += 1;

        if (lf & kPlanSamples) GiveSample(tag, v, t);
    }

    [[gnu::noinline]] void GiveCount(unsigned tag, std::uint16_t value) {
        const unsigned mask = count_sinks_[tag];
        for (int i = 0; i < sinks_.size(); ++i)
            if (mask & (1u << i)) sinks_[i]->Count(tag, value);
    }

    std::int32_t RemoveBaseline(BaselineState& B, std::int32_t v, unsigned tag) {
        const int cur = B.current;
        const std::int32_t saved = static_cast<std::int32_t>(B.sum[cur]);
        const int nxt = cur ^ 1;
        B.sum[nxt] += v;
        B.count += 1;
        if (B.count >= B.window) {
            B.sum[nxt] /= B.count;
            B.sum[nxt] -= st_.plan.zero[tag];
            B.count = 0;
            B.sum[cur] = 0;
            B.current = nxt;
        }
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(v) -
                                         static_cast<std::uint32_t>(saved));
    }

    void GiveSample(unsigned tag, std::int32_t v, double t) {
        const unsigned mask = sample_sinks_[tag];
        for (int i = 0; i < sinks_.size(); ++i)
            if (mask & (1u << i)) sinks_[i]->Sample(tag, v, t);
    }

    StreamState& st_;
    const SinkSet& sinks_;
    const std::uint8_t* count_sinks_;
    const std::uint8_t* sample_sinks_;
    ChannelAccumulators* acc_;
};

}  // namespace

void ResetStreamState() {
    auto fresh = std::make_unique<StreamState>();
    TheStream() = *fresh;
}

void StreamClearBaselines(StreamState& st) {
    std::memset(st.baseline, 0, sizeof st.baseline);
}

void StreamStartRun(StreamState& st, const ConfigState& cfg, int visible_channels,
                    const RingView& ring) {
    const int n =
        visible_channels < 0 ? 0 : (visible_channels > kChannels ? kChannels : visible_channels);
    for (int m = 0; m < kModules; ++m) {
        for (int k = 0; k < n; ++k) {
            const ChannelRecord& r = cfg.table[m][k];
            BaselineState& B = st.baseline[m][k];
            B.window = TruncInt32(r.rate);
            const int rows = r.range_count < kMaxRanges ? r.range_count : kMaxRanges;
            for (int row = 0; row < rows; ++row) {
                const double offset = r.cal[row][0];
                const double gain = r.cal[row][1];
                if (gain != 0.0) B.zero[row] = TruncInt32(-offset / gain);
            }
            ChannelAccumulators& a = st.acc[m][k];
            a.sum = 0.0;
            a.sum_sq = 0.0;
            a.mean = 0.0;
            a.total = 0.0;
            a.count = 0;
            a.previous = kNoPrevious;
        }
    }
    for (TransitionCounter& T : st.transition) T = {0, kTransitionRun, 0};
    std::memset(st.pair_high, 0, sizeof st.pair_high);
    st.ring_size = ring.ring_len;
    st.read_index = RingUsable(ring) ? EndIndex(ring) : 0;
    st.words_at_read = ring.words_written;
    st.lost_samples = 0;
}

std::uint64_t StreamPendingWords(const StreamState& st, const RingView& ring) {
    if (!RingUsable(ring)) return 0;
    const std::uint32_t L = ring.ring_len;
    const std::uint32_t R = st.read_index >= L ? 0 : st.read_index;
    return Arrived(st, R, EndIndex(ring), L, ring.words_written);
}

DecodeResult StreamDecode(StreamState& st, const ConfigState& cfg, const RingView& ring,
                          SinkSet& sinks) {
    DecodeResult res;
    if (!RingUsable(ring)) {
        res.bad_ring = true;
        return res;
    }
    const std::uint32_t L = ring.ring_len;
    const std::uint32_t W = EndIndex(ring);
    std::uint32_t R = st.read_index;
    if (R == L) R = 0;
    if (R > L || (R & 1u)) {
        // A read position that does not fit this ring (its length changed
        // under a run): start again from the write index.
        st.read_index = W;
        st.words_at_read = ring.words_written;
        return res;
    }

    const std::uint64_t arrived = Arrived(st, R, W, L, ring.words_written);
    st.words_at_read += arrived;
    st.read_index = W;
    if (arrived >= L) {
        res.lost = arrived / 2;
        st.lost_samples += res.lost;
        std::memset(st.pair_high, 0, sizeof st.pair_high);
        return res;
    }
    if (arrived == 0) return res;

    // The sinks first: how each takes each tag, then the pass's words.
    std::uint8_t count_sinks[kTags] = {};
    std::uint8_t sample_sinks[kTags] = {};
    unsigned word_sinks = 0;  // the sinks that take any tag's words
    SinkTake take[kTags];
    for (int i = 0; i < sinks.size(); ++i) {
        sinks[i]->BeginPass(cfg, take);
        const auto bit = static_cast<std::uint8_t>(1u << i);
        for (int tag = 0; tag < kTags; ++tag) {
            if (take[tag] == SinkTake::kCounts) count_sinks[tag] |= bit;
            if (take[tag] == SinkTake::kSamples) sample_sinks[tag] |= bit;
            if (take[tag] == SinkTake::kWords) word_sinks |= bit;
        }
    }
    BuildPlan(st, cfg, count_sinks, sample_sinks);

    ChannelAccumulators* acc = &st.acc[0][0];
    for (int tag = 0; tag < kTags; ++tag) st.plan.count_at_start[tag] = acc[tag].count;
    Decoder d(st, sinks, count_sinks, sample_sinks);
    // In chunks that stay in the cache: the sinks that take words see a
    // chunk, then the decoder decodes it, so the ring is read from memory
    // once. Chunks end on whole samples; a pair split by a chunk's end is
    // joined as any pair split by a pass's end is.
    auto span = [&](std::uint32_t from, std::uint32_t to) {
        for (std::uint32_t a = from; a < to;) {
            const std::uint32_t b = to - a > kChunkWords ? a + kChunkWords : to;
            for (int i = 0; i < sinks.size(); ++i)
                if ((word_sinks & (1u << i)) != 0) sinks[i]->Words(ring.ring, a, b);
            d.Run(ring.ring, a, b);
            a = b;
        }
    };
    if (W > R) {
        span(R, W);
    } else {
        span(R, L);
        span(0, W);
    }
    for (int i = 0; i < sinks.size(); ++i) sinks[i]->EndPass();
    for (int tag = 0; tag < kTags; ++tag)
        acc[tag].total += acc[tag].count - st.plan.count_at_start[tag];
    res.samples = arrived / 2;
    return res;
}

int CountTransitions(StreamState& st, const ConfigState& cfg, int module, int channel,
                     std::uint16_t& value) {
    if (!IsTransitionCounter(cfg.table[module][channel], channel)) return 0;
    return TransitionStep(st.transition[channel], value) ? 1 : 0;
}

}  // namespace ostrel
