// A recording that a condition starts and that keeps what came before it.
//
// While armed, the recorded channels' words are kept in a pre-trigger
// buffer (a ring of the last `pre` seconds of them, sized by their rates)
// and the trigger channel's decoded samples are watched for the edge: a
// crossing of `level` (in the channel's unit, after its conversion) upwards,
// downwards or either way, its time interpolated between the two samples.
// Once it comes, the recording is opened (by run control, at the next tick:
// the recording switch), the buffer's words from `pre` seconds before the
// crossing are written first, and the recording then goes on as a budgeted
// one (acq/recording_file.h) until every channel holds `post` seconds after
// the crossing; then it closes, and with more files to make the buffer
// fills and arms again. A new trigger is looked for only once the file
// before is closed, so noise near the level gives one file, not two.
//
// Each file is an ordinary recording. Beside it, `<file>.trigger` says where
// the crossing lies (TriggerSidecar), which the exports and the review read.
//
// Two stream sinks make it (a sink takes each tag one way): the words sink
// (the recorded channels' words, into the buffer) and the watch sink (the
// trigger channel's samples). Run them after the recording's sink; the
// caller turns the recording switch as want_recording() says.
//
// The decoder's thread; no Qt.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "acq/recording_file.h"
#include "acq/stream_sink.h"

namespace ostrel {

enum class TriggerEdge { kRising, kFalling, kEither };

struct TriggerSpec {
    int logical = -1;  // module * 32 + channel of the trigger channel
    TriggerEdge edge = TriggerEdge::kRising;
    double level = 0.0;  // in the channel's unit
    double pre = 0.0;    // seconds kept before the crossing
    double post = 1.0;   // seconds after it
    int count = 1;       // files to make
};

// "m0c0:rising:2.5" (edge rising, falling or either; the level in the
// channel's unit). False with *why for text that says no trigger.
bool ParseTriggerSpec(const std::string& text, TriggerSpec* spec, std::string* why);

// Where the crossing of a triggered recording lies, kept in `<file>.trigger`
// beside it, one "key value" per line: channel (m<M>c<C>), edge, level,
// crossing_time (seconds from the file's start: its first sample of the
// trigger channel is at 0), crossing_sample (the trigger channel's sample
// number in the file, interpolated), wall_clock (local time, ISO 8601).
struct TriggerSidecar {
    std::string channel;
    std::string edge;
    double level = 0.0;
    double crossing_time = 0.0;
    double crossing_sample = 0.0;
    std::string wall_clock;
};
std::string TriggerSidecarPath(const std::string& recording_path);
// The local wall clock as the sidecar keeps it ("2027-01-03T05:55:54.123").
std::string WallClockNow();
// Writes it whole (temporary file and rename); empty, or why not.
std::string WriteTriggerSidecar(const std::string& recording_path, const TriggerSidecar& s);
// The sidecar of a recording, when it has one that reads.
std::optional<TriggerSidecar> ReadTriggerSidecar(const std::string& recording_path);

class TriggeredRecording {
  public:
    enum class State {
        kFilling,    // the buffer takes its first `pre` seconds
        kArmed,      // waiting for the trigger
        kTriggered,  // crossed: the recording opens at the next tick
        kRecording,  // the file takes the seconds after the crossing
        kDone,       // every file made
    };

    TriggeredRecording(RecordingState& rs, const TriggerSpec& spec) : rs_(rs), spec_(spec) {}

    // Checks the trigger against the channel table (an input that is on),
    // sizes the buffer for `pre` seconds of the recorded channels and
    // refuses, with the reason, a buffer that does not fit `free_bytes` (the
    // memory free now) or a channel that cannot trigger. Empty when armed.
    std::string Arm(const ConfigState& cfg, std::uint64_t free_bytes);
    // Bytes the buffer needs for `pre` seconds of the recorded channels.
    static std::uint64_t BufferBytes(const ConfigState& cfg, double pre);

    StreamSink& words_sink() { return words_; }
    StreamSink& watch_sink() { return watch_; }

    State state() const { return state_; }
    int files() const { return files_; }
    // Whether the recording should be open now (the switch: on at a trigger,
    // off once the file holds its `post` seconds).
    bool want_recording() const { return state_ == State::kTriggered || state_ == State::kRecording; }
    // The crossing of the file under way or made last.
    const TriggerSidecar& last() const { return last_; }
    // What the run panel says: "armed", "waiting for trigger", "recording
    // 1.2 s after trigger 3"...
    std::string StatusText() const;
    // Bytes held in the buffer now (at most its capacity).
    std::uint64_t held_bytes() const { return 4 * filled_; }
    // The file under way is cut short (the switch went off): its crossing
    // is kept beside it.
    void CutShort();

  private:
    class WordsSink final : public StreamSink {
      public:
        explicit WordsSink(TriggeredRecording& t) : t_(t) {}
        void BeginPass(const ConfigState& cfg, SinkTake* take) override;
        void Words(const std::uint16_t* ring, std::uint32_t from, std::uint32_t to) override;
        void Count(unsigned, std::uint16_t) override {}
        void EndPass() override;

      private:
        TriggeredRecording& t_;
    };
    class WatchSink final : public StreamSink {
      public:
        explicit WatchSink(TriggeredRecording& t) : t_(t) {}
        void BeginPass(const ConfigState& cfg, SinkTake* take) override;
        void Words(const std::uint16_t*, std::uint32_t, std::uint32_t) override {}
        void Count(unsigned, std::uint16_t) override {}
        void Sample(unsigned tag, std::int32_t value, double t) override;

      private:
        TriggeredRecording& t_;
    };
    friend class WordsSink;
    friend class WatchSink;

    void Push(std::uint16_t tag, std::uint16_t value);
    void Flush();  // the buffer's words from the file's start into the open file
    void Rearm();

    RecordingState& rs_;
    TriggerSpec spec_;
    WordsSink words_{*this};
    WatchSink watch_{*this};
    State state_ = State::kFilling;
    const ConfigState* cfg_ = nullptr;

    // The buffer: words as tag | value << 16, the oldest at `start_`.
    std::vector<std::uint32_t> ring_;
    std::size_t start_ = 0, filled_ = 0;
    // Per tag: samples (of its logical channel) that left the buffer's
    // front, and the rate; whether a tag is recorded, the pair tags.
    std::vector<std::uint64_t> gone_;       // by tag: samples before the buffer's oldest word
    std::vector<std::uint64_t> pushed_;     // by tag: samples pushed since arming
    std::vector<double> rate_;              // by tag: its logical channel's rate
    std::vector<std::uint8_t> recorded_;    // by tag
    std::vector<std::uint8_t> pair_low_;    // by tag: the word that completes a sample
    double n_first_ = -1;  // the trigger channel's run sample number at the arming
    double CrossingSeconds() const;

    // The trigger channel.
    bool have_prev_ = false;
    double prev_value_ = 0, prev_t_ = 0;
    // A thermocouple in the physical view is compared compensated, as its
    // cell shows it: against its module's junction sensor's latest sample
    // (junction_tag_, -1 none: 0 °C, as the live values take it).
    int junction_tag_ = -1;
    bool compensated_ = false, have_junction_ = false;
    double junction_temp_ = 0;
    double crossing_ = 0;  // sample number (fractional) of the crossing, in the run
    std::vector<std::int64_t> post_left_;  // by tag, set at the trigger
    bool flushed_ = false;
    bool budget_set_ = false;
    int files_ = 0;
    TriggerSidecar last_;
};

// The free memory of the machine (MemAvailable), 0 when unknown.
std::uint64_t FreeMemoryBytes();

// The application's recording mode "on trigger": what the user set, and
// the triggered recording under way while the Record switch is on in that
// mode. One per session (the acquisition part, TheTriggerMode()).
struct TriggerModeState {
    bool on = false;  // "Record to file" records on a trigger
    TriggerSpec spec;
    std::unique_ptr<TriggeredRecording> active;
    bool switch_on = false;  // the recording switch as the trigger last turned it
};
TriggerModeState& TheTriggerMode();

// The mode's settings kept per crate across program runs, in a file of
// their own beside the crate's settings file ("Ostrel-<serial>.ini" gives
// "Ostrel-<serial>-trigger.ini"), plain "key = value" lines:
//   on = 0 | 1                      (Record to file records on a trigger)
//   trigger = m<M>c<C>:EDGE:LEVEL   (as ostrel-record --trigger takes it)
//   pre = SECONDS
//   post = SECONDS
//   repeat = 0 | 1
// Parsing takes each key whose value makes sense (times of 0 and more, a
// time after the trigger above 0) and keeps the rest as it was; false when
// the text holds no key it took.
std::string TriggerSettingsFileName(std::string_view settings_name);
std::string FormatTriggerSettings(const TriggerModeState& mode);
bool ParseTriggerSettings(std::string_view text, TriggerModeState* mode);

// The Record switch went on in trigger mode: arms a triggered recording of
// the recorded channels (its sinks added to the run's). Empty, or why it
// cannot (the reason for the log; nothing is armed then).
std::string StartTriggeredRecording(const ConfigState& cfg, RecordingState& rs);
// The Record switch went off (or the run ended): the recording under way
// closes (its crossing kept beside it) and nothing is armed any more.
void StopTriggeredRecording();
// Each main-timer tick, after the decoding: turns the recording switch as
// the trigger says; true once every file asked for is made and closed
// (StopTriggeredRecording then ends the mode's run).
bool TriggeredRecordingTick();

}  // namespace ostrel
