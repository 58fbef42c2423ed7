// Decoding of the sample ring: every tagged sample that arrived since the
// last pass is taken in ring order, counted (counter channels), joined
// (two-word samples), freed of its baseline, converted (RMS channels) and
// accumulated per channel for the live display; each pass is offered to the
// run's sinks (acq/stream_sink.h: the recording, the oscilloscope's intake,
// whatever else registers), which the decoder knows only as sinks.
//
// The ring is an array of 16-bit words in shared memory written by the data
// server. A sample is two words at an even index: the tag (low byte: module
// << 5 | channel) and the value (unsigned). Indices count words; an index
// equal to the ring length means 0.
//
// Threading: everything here belongs to the decoding thread (the UI
// thread, or the recorder's loop); the data server writes the ring from
// another process. The caller loads the write index with acquire before
// the words are read, and the count of words written after it.
//
// A main-timer tick, as MainTimerTick (acq/run_control.h) drives it (state
// of run control and the record switch are the wrapper's):
//   RingView v{ring, ring_len, write_index.load(acquire), words_written.load(acquire)};
//   if (first_tick) { if (StreamPendingWords(TheStream(), v) == 0) return; ... }
//   RecordingSink recording(TheRecording());  SinkSet sinks;  sinks.Add(&recording); ...
//   DecodeResult r = StreamDecode(TheStream(), TheConfig(), v, sinks);
//   r.lost != 0: log one line; show TheStream().lost_samples ("Lost samples");
//   recording.failed(): log recording.error().error, set the record switch off.
#pragma once

#include <cstdint>

#include "acq/stream_sink.h"
#include "config/channel_table.h"

namespace ostrel {

inline constexpr std::int32_t kTransitionRun = 12000;  // dropped samples per emitted count
inline constexpr double kNoPrevious = -1e40;           // ChannelAccumulators::previous: none yet

struct ChannelAccumulators {
    double sum;          // values since the last refresh (counting modes: across refreshes)
    double sum_sq;       // squares of per-sample converted values since the last refresh
    std::int32_t count;  // samples since the last refresh
    double total;        // samples since the start of the run: the scope's time base
    double mean;         // written by the display refresh
    double previous;     // written by the display refresh; kNoPrevious when none
};

// Moving baseline of a channel with remove_mean: the mean of the previous
// complete window of `window` samples, less the zero point of the selected
// calibration row, is subtracted from each raw sample.
struct BaselineState {
    std::int64_t sum[2];  // slot `current`: finished baseline; the other: window being summed
    std::int32_t zero[kMaxRanges];  // raw zero point of each calibration row (-offset / gain)
    std::int32_t window;            // samples per window: the channel's rate, truncated
    std::int32_t count;             // samples in the current window
    std::int32_t current;
};

// Transition count of a counter channel (Jorne): every kTransitionRun
// samples are dropped and the next one carries the number of value changes.
struct TransitionCounter {
    std::uint16_t previous;
    std::int32_t countdown;
    std::int32_t transitions;
};

// One tick's view of the ring.
struct RingView {
    const std::uint16_t* ring = nullptr;  // ring_len words, written by the data server
    std::uint32_t ring_len = 0;           // words; even
    std::uint32_t write_index = 0;        // next word the server writes (acquire-loaded)
    std::uint64_t words_written = 0;      // words the server has ever written
};

// Per-tick digest of the channel table used by the decoding: flags[tag] is 0
// for a channel that only accumulates. Rebuilt at every decode; it carries
// nothing from one tick to the next.
struct DecodePlan {
    std::uint16_t flags[kModules * kChannels];
    std::uint8_t shift[kModules * kChannels];
    std::int32_t zero[kModules * kChannels];  // baseline zero point of the selected row
    const ChannelRecord* rec[kModules * kChannels];
    std::int32_t count_at_start[kModules * kChannels];  // accumulator counts before the decode
};

// The decoding state of the process. Accumulators and the other per-channel
// arrays are indexed [module][channel]; a joined pair lives under its
// logical channel (the even channel's number halved).
struct StreamState {
    ChannelAccumulators acc[kModules][kChannels];
    std::int32_t pair_high[kModules][kChannels];  // first word of a pair, shifted, waiting
    BaselineState baseline[kModules][kChannels];
    TransitionCounter transition[2];  // by channel number alone (channels 0 and 1)
    std::uint32_t read_index;         // next word to decode
    std::uint32_t ring_size;          // words, taken at the start of the run
    std::uint64_t words_at_read;      // the server's words_written at read_index
    std::uint64_t lost_samples;       // samples skipped by overruns in this run
    DecodePlan plan;
};
// The decoding state of the bound session (acq/acq_session.h).
namespace bound {
extern StreamState* stream;
}
inline StreamState& TheStream() {
    return *bound::stream;
}

// Back to program start: every accumulator, pair, baseline and counter
// empty, no read position.
void ResetStreamState();

// Clears the baseline state of all 8 x 32 channels (first step of a start).
void StreamClearBaselines(StreamState& st);

// Prepares a run: for each module and channel below `visible_channels`,
// the baseline window (rate truncated) and zero points (-offset / gain
// truncated, for each row below range_count with a non-zero gain) and the
// accumulators (previous = kNoPrevious); both transition counters; waiting
// pair words; the lost-sample total; and the read position, which is set to
// the ring's current write index so that nothing already in the ring is
// ever decoded.
void StreamStartRun(StreamState& st, const ConfigState& cfg, int visible_channels,
                    const RingView& ring);

// Words that arrived since the read position (0: no data yet; a full ring
// or more counts as arrived even though the write index has come round to
// the read position).
std::uint64_t StreamPendingWords(const StreamState& st, const RingView& ring);

struct DecodeResult {
    std::uint64_t samples = 0;  // ring samples (word pairs) decoded
    std::uint64_t lost = 0;     // samples skipped because the ring overran
    bool bad_ring = false;      // ring view unusable (no ring, odd length, index past the end)
};

// Decodes from st.read_index up to ring.write_index and moves the read
// position there, offering the pass to `sinks`: each sink's BeginPass says
// how it takes each tag; then, chunk by chunk, the ring's words go to the
// sinks that take words, and the decoding hands each emitted count and
// decoded sample that a sink takes to that sink; then each sink's EndPass.
// A tag no sink takes costs the accumulation alone.
//
// When a ring's worth of words or more arrived since the last decode, words
// may have been overwritten: nothing is decoded (no sink sees the pass),
// the read position jumps to the write index, waiting pair words are
// dropped, and the skipped samples are counted in `lost` and
// st.lost_samples. (Words the server overwrites while a decode runs cannot
// be told apart, since the server publishes its counters after writing:
// the margin is the part of the ring still free at the snapshot.)
//
// Per sample: constant work, no allocation, no lock, besides what the
// sinks do.
DecodeResult StreamDecode(StreamState& st, const ConfigState& cfg, const RingView& ring,
                          SinkSet& sinks);

// The transition count of one sample of (module, channel), which holds a
// counter channel when its counter_divisor is non-zero and its conversion is
// 2. Returns 1 when the sample is dropped, else 0; an emitting sample gets
// the count as its value.
int CountTransitions(StreamState& st, const ConfigState& cfg, int module, int channel,
                     std::uint16_t& value);

}  // namespace ostrel
