/*
 * Keeps the most recent words of the recorded channels in a memory ring, watches one channel for a
 * level crossing, and writes the time before and after each crossing to a recording file with a
 * small text sidecar. One sink copies raw words into the ring while a second converts the trigger
 * channel's samples, and both work on the state of the same TriggeredRecording. That state runs
 * from filling to armed, triggered and recording, then back to filling or on to done. A tick
 * function, called between passes, turns the record switch on or off to follow it. The buffer is
 * flushed at the start of the first pass that finds the file open. The rest parses and formats the
 * trigger settings and reads the sidecar back.
 */
#include "acq/triggered_recording.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>
#include <span>

#include "acq/acq_session.h"
#include "acq/conversion.h"
#include "acq/live_display.h"
#include "acq/run_control.h"
#include "config/settings_file.h"

namespace ostrel {

// Local time with milliseconds and no zone offset. The text holds no blanks, so ReadTriggerSidecar
// gets it back whole with a single word read.
std::string WallClockNow() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    // Taken from the same `now` as the seconds, so the fraction belongs to the second printed
    // before it.
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm tm{};
    localtime_r(&t, &tm);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms));
    return text;
}

namespace {

// These words go into both the settings file and the sidecar. ParseTriggerSpec must accept the
// same spellings, or a saved trigger would not load again.
const char* EdgeName(TriggerEdge e) {
    switch (e) {
        case TriggerEdge::kRising: return "rising";
        case TriggerEdge::kFalling: return "falling";
        case TriggerEdge::kEither: return "either";
    }
    return "?";
}


// The record that holds a tag's logical channel.
const ChannelRecord& LogicalRecord(const ConfigState& cfg, int tag, int* logical_tag) {
    const int m = tag / kChannels, k = tag % kChannels;
    const int logical = LogicalChannelOf(cfg.table[m][k].sensor_type, k);
    if (logical_tag) *logical_tag = m * kChannels + logical;
    return cfg.table[m][logical];
}

// Decided on the logical channel's record, so both tags of a two-word pair follow one setting.
// Transition counters are left out, and a rate that is zero, negative or not finite is refused
// because buffer sizes and sample times are computed from it.
bool Recorded(const ConfigState& cfg, int tag) {
    const ChannelRecord& r = LogicalRecord(cfg, tag, nullptr);
    return r.record != 0 && (r.flags & kFlagOn) && r.rate > 0 && std::isfinite(r.rate) &&
           !IsTransitionCounter(r, LogicalChannelOf(cfg.table[tag / kChannels][tag % kChannels].sensor_type,
                                                    tag % kChannels));
}

}  // namespace

// Reads text such as "m1c3:rising:2.5", which gives logical 1 * 32 + 3 = 35, a rising edge and
// level 2.5. The times before and after and the file count in `spec` are left alone. The edge is
// stored before the level is checked, so a caller that must keep its old spec on failure parses
// into a copy, as ParseTriggerSettings does.
bool ParseTriggerSpec(const std::string& text, TriggerSpec* spec, std::string* why) {
    auto fail = [&](const std::string& w) {
        if (why) *why = w;
        return false;
    };
    int m = -1, c = -1, used = 0;
    char edge[16] = {};
    double level = 0;
    // %n is not counted among the 4 conversions. It stores how many characters were consumed, and
    // comparing that with the length rejects trailing text such as "2.5V". The width 15 keeps the
    // edge word within its 16 bytes.
    if (std::sscanf(text.c_str(), "m%dc%d:%15[a-z]:%lf%n", &m, &c, edge, &level, &used) != 4 ||
        used != static_cast<int>(text.size()))
        return fail("--trigger takes m<M>c<C>:rising|falling|either:LEVEL, not \"" + text + "\"");
    if (m < 0 || m >= kModules || c < 0 || c >= kChannels)
        return fail("--trigger: no channel m" + std::to_string(m) + "c" + std::to_string(c));
    const std::string e = edge;
    if (e == "rising") spec->edge = TriggerEdge::kRising;
    else if (e == "falling") spec->edge = TriggerEdge::kFalling;
    else if (e == "either") spec->edge = TriggerEdge::kEither;
    else return fail("--trigger: the edge is rising, falling or either, not \"" + e + "\"");
    // %lf also accepts "inf" and "nan", which could never be crossed in a meaningful way.
    if (!std::isfinite(level)) return fail("--trigger: the level is no number");
    spec->logical = m * kChannels + c;
    spec->level = level;
    return true;
}

// "lab.ini" and "lab" both give "lab-trigger.ini", since the extension is cut only when it is
// there.
std::string TriggerSettingsFileName(std::string_view settings_name) {
    std::string base(settings_name);
    if (base.size() >= 4 && base.compare(base.size() - 4, 4, ".ini") == 0) base.resize(base.size() - 4);
    return base + "-trigger.ini";
}

// %.17g prints enough digits for a double to read back unchanged. The trigger line is omitted when
// no valid channel is set, and the file count is reduced to whether it is above 1.
std::string FormatTriggerSettings(const TriggerModeState& mode) {
    const TriggerSpec& s = mode.spec;
    std::string out = "# Ostrel recording on a trigger\non = " + std::string(mode.on ? "1" : "0") + "\n";
    if (s.logical >= 0 && s.logical < kModules * kChannels) {
        char text[96];
        std::snprintf(text, sizeof text, "trigger = m%dc%d:%s:%.17g\n", s.logical / kChannels,
                      s.logical % kChannels, EdgeName(s.edge), s.level);
        out += text;
    }
    char times[128];
    std::snprintf(times, sizeof times, "pre = %.17g\npost = %.17g\nrepeat = %d\n", s.pre, s.post,
                  s.count > 1 ? 1 : 0);
    return out + times;
}

// Takes each valid line by itself and leaves the fields of missing, unknown or malformed ones as
// they were. Returns true when at least one setting was taken.
bool ParseTriggerSettings(std::string_view text, TriggerModeState* mode) {
    bool took = false;
    std::istringstream in{std::string(text)};
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::size_t eq = line.find('=');
        if (line.empty() || line[0] == '#' || eq == std::string::npos) continue;
        auto trim = [](std::string v) {
            const std::size_t a = v.find_first_not_of(" \t"), b = v.find_last_not_of(" \t");
            return a == std::string::npos ? std::string() : v.substr(a, b - a + 1);
        };
        const std::string key = trim(line.substr(0, eq)), value = trim(line.substr(eq + 1));
        char* stop = nullptr;
        const double x = std::strtod(value.c_str(), &stop);
        // The whole value must be a finite number: "2.5 s" leaves text at `stop` and is not taken.
        const bool number = !value.empty() && *stop == '\0' && std::isfinite(x);
        if (key == "on" && (value == "0" || value == "1")) {
            mode->on = value == "1";
            took = true;
        } else if (key == "trigger") {
            // Parsed into a copy so that a rejected trigger line leaves the spec in `mode` whole.
            TriggerSpec s = mode->spec;
            if (ParseTriggerSpec(value, &s, nullptr)) {
                mode->spec = s;
                took = true;
            }
        } else if (key == "pre" && number && x >= 0) {
            // Zero is allowed before the trigger but not after it, the same limits that Arm
            // enforces.
            mode->spec.pre = x;
            took = true;
        } else if (key == "post" && number && x > 0) {
            mode->spec.post = x;
            took = true;
        } else if (key == "repeat" && (value == "0" || value == "1")) {
            // Repeating is held as a count of 1000000 files, so a count of 3 that was saved as
            // "repeat = 1" comes back as 1000000.
            mode->spec.count = value == "1" ? 1000000 : 1;
            took = true;
        }
    }
    return took;
}

std::string TriggerSidecarPath(const std::string& recording_path) {
    return recording_path + ".trigger";
}

// One "key value" pair per line, with the keys that ReadTriggerSidecar looks for; a key changed
// here must change there too. The result is whatever ReplaceFileWith reports.
std::string WriteTriggerSidecar(const std::string& recording_path, const TriggerSidecar& s) {
    char text[512];
    std::snprintf(text, sizeof text,
                  "channel %s\nedge %s\nlevel %.9g\ncrossing_time %.9g\ncrossing_sample %.9g\n"
                  "wall_clock %s\n",
                  s.channel.c_str(), s.edge.c_str(), s.level, s.crossing_time, s.crossing_sample,
                  s.wall_clock.c_str());
    const std::string body = text;
    return ReplaceFileWith(TriggerSidecarPath(recording_path),
                           std::as_bytes(std::span(body.data(), body.size())));
}

// Gives nothing when the file is absent or holds no finite crossing time. The other keys are
// optional and keep their defaults.
std::optional<TriggerSidecar> ReadTriggerSidecar(const std::string& recording_path) {
    std::ifstream in(TriggerSidecarPath(recording_path));
    if (!in) return std::nullopt;
    TriggerSidecar s;
    bool time = false;
    for (std::string line; std::getline(in, line);) {
        // A fresh stream for each line, so a value that fails to read does not stop the lines
        // after it.
        std::istringstream f(line);
        std::string key;
        f >> key;
        if (key == "channel") f >> s.channel;
        else if (key == "edge") f >> s.edge;
        else if (key == "level") f >> s.level;
        else if (key == "crossing_time") time = static_cast<bool>(f >> s.crossing_time);
        else if (key == "crossing_sample") f >> s.crossing_sample;
        else if (key == "wall_clock") f >> s.wall_clock;
    }
    if (!time || !std::isfinite(s.crossing_time)) return std::nullopt;
    return s;
}

// Adds up the rates of the recorded tags, so a two-word pair counts twice, once for each word. One
// tag at 1000 samples per second with `pre` = 2 gives 2.25 * 1000 + 4096 = 6346 entries, or 25384
// bytes at 4 bytes an entry.
std::uint64_t TriggeredRecording::BufferBytes(const ConfigState& cfg, double pre) {
    double words_per_second = 0;
    for (int tag = 0; tag < kStreamTags; ++tag)
        if (Recorded(cfg, tag)) words_per_second += LogicalRecord(cfg, tag, nullptr).rate;
    // pre seconds, and room for the pass in which the trigger comes (a
    // quarter of a second of the stream).
    const double words = std::ceil((std::max(pre, 0.0) + 0.25) * words_per_second) + 4096;
    return static_cast<std::uint64_t>(4 * words);
}

// Returns an empty string when armed, otherwise the reason for refusing. Every check comes before
// the first allocation, so a refusal leaves the buffers as they were. The recorded tags and their
// rates are copied here and not read again from the configuration during the run.
std::string TriggeredRecording::Arm(const ConfigState& cfg, std::uint64_t free_bytes) {
    const int l = spec_.logical;
    if (l < 0 || l >= kStreamTags) return "no trigger channel";
    const ChannelRecord& t = cfg.table[l / kChannels][l % kChannels];
    // Written as a negated comparison so that a NaN rate is refused as well; the checks of the
    // times below do the same.
    if (!(t.flags & kFlagOn) || !(t.rate > 0))
        return "the trigger channel m" + std::to_string(l / kChannels) + "c" +
               std::to_string(l % kChannels) + " is not an input that is on";
    if (!(spec_.pre >= 0) || !(spec_.post > 0) || spec_.count < 1)
        return "the time before the trigger must be 0 or more, after it more than 0, and at "
               "least one file";
    bool any = false;
    for (int tag = 0; tag < kStreamTags; ++tag) any = any || Recorded(cfg, tag);
    if (!any) return "no channel that is on is marked for recording";
    const std::uint64_t bytes = BufferBytes(cfg, spec_.pre);
    // Zero means that the amount of free memory is unknown, as FreeMemoryBytes returns it, and
    // then the size is not checked.
    if (free_bytes > 0 && bytes > free_bytes) {
        char text[160];
        std::snprintf(text, sizeof text,
                      "%.1f s before the trigger need %.0f MB of memory for the recorded "
                      "channels, and %.0f MB are free",
                      spec_.pre, bytes / 1e6, free_bytes / 1e6);
        return text;
    }
    ring_.assign(bytes / 4, 0);
    gone_.assign(kStreamTags, 0);
    pushed_.assign(kStreamTags, 0);
    rate_.assign(kStreamTags, 0.0);
    recorded_.assign(kStreamTags, 0);
    pair_low_.assign(kStreamTags, 0);
    post_left_.assign(kStreamTags, 0);
    for (int tag = 0; tag < kStreamTags; ++tag) {
        recorded_[static_cast<std::size_t>(tag)] = Recorded(cfg, tag) ? 1 : 0;
        rate_[static_cast<std::size_t>(tag)] = LogicalRecord(cfg, tag, nullptr).rate;
    }
    Rearm();
    return {};
}

// Empties the buffer and restarts the per-tag counts together with n_first_, because sample
// numbers and crossing times must share one origin. The number of files already made and the last
// junction reading are kept.
void TriggeredRecording::Rearm() {
    start_ = filled_ = 0;
    std::fill(gone_.begin(), gone_.end(), 0);
    std::fill(pushed_.begin(), pushed_.end(), 0);
    have_prev_ = false;
    flushed_ = false;
    budget_set_ = false;
    n_first_ = -1;  // set at the first trigger-channel sample
    state_ = State::kFilling;
}

// Appends one word, dropping the oldest when the ring is full. For each tag, gone_ plus the
// entries still held equals pushed_, which lets Flush number the samples without storing an index
// with each one.
void TriggeredRecording::Push(std::uint16_t tag, std::uint16_t value) {
    const std::size_t cap = ring_.size();
    if (cap == 0) return;
    if (filled_ == cap) {
        // The oldest word leaves the buffer.
        const std::uint32_t w = ring_[start_];
        ++gone_[w & 0xFFu];
        start_ = (start_ + 1) % cap;
        --filled_;
    }
    // The tag sits in the low 16 bits and the value in the high 16, so one entry holds a whole
    // sample. Masking to 8 bits keeps the tag inside the arrays of 8 x 32 tags.
    ring_[(start_ + filled_) % cap] = static_cast<std::uint32_t>(tag & 0xFFu) |
                                      static_cast<std::uint32_t>(value) << 16;
    ++filled_;
    ++pushed_[tag & 0xFFu];
}

// Per tag the kept samples: from `pre` seconds before the crossing to
// `post` after it, each tag in its own channel's sample numbers.
namespace {
// The first sample number at or after the start of the kept span. A crossing at 2.0004 s with
// `pre` 0.5 and rate 1000 gives 1500.4, so 1501. The 1e-9 stops a product that rounding left just
// above a whole number from being raised to the next one, and a start before the arming becomes 0.
std::uint64_t FirstKept(double crossing_seconds, double pre, double rate) {
    const double x = std::ceil((crossing_seconds - pre) * rate - 1e-9);
    return x > 0 ? static_cast<std::uint64_t>(x) : 0;
}
// Exclusive end: a crossing at 2 s with `post` 5 and rate 1000 gives 7000, so sample 6999 is the
// last one kept.
std::uint64_t EndKept(double crossing_seconds, double post, double rate) {
    const double x = std::ceil((crossing_seconds + post) * rate - 1e-9);
    return x > 0 ? static_cast<std::uint64_t>(x) : 0;
}
}  // namespace

// Times count from the arming: word k of a tag since then is that tag's
// sample k, at k / rate; the trigger channel's first sample since then was
// its run sample n_first_.
double TriggeredRecording::CrossingSeconds() const {
    // With a first sample at 5000, a crossing at 7000.5 and a rate of 1000, this is 2.0005 s.
    return (crossing_ - n_first_) / rate_[static_cast<std::size_t>(spec_.logical)];
}

// Writes the kept part of the buffer to the open file, oldest first and in the order the words
// arrived, then empties the buffer. It also places the crossing within the file, so last_ is
// complete only after this has run.
void TriggeredRecording::Flush() {
    const double rate_t = rate_[static_cast<std::size_t>(spec_.logical)];
    const double crossing_s = CrossingSeconds();
    // The oldest buffered sample of a tag has as its number the count of those already dropped, so
    // counting starts from a copy of gone_.
    std::vector<std::uint64_t> index(gone_);
    FileResult e;
    const std::size_t cap = ring_.size();
    for (std::size_t i = 0; i < filled_; ++i) {
        const std::uint32_t w = ring_[(start_ + i) % cap];
        const unsigned tag = w & 0xFFu;
        const std::uint64_t k = index[tag]++;
        const double rate = rate_[tag];
        // Each tag is cut by its own rate, so channels of different speeds cover the same span of
        // seconds.
        if (k < FirstKept(crossing_s, spec_.pre, rate) || k >= EndKept(crossing_s, spec_.post, rate))
            continue;
        if (!RecordSample(rs_, static_cast<std::uint16_t>(tag), static_cast<std::uint16_t>(w >> 16), e))
            break;  // the recording reports its failure
    }
    // Where the crossing lies in the file: the trigger channel's first
    // kept sample is the file's sample 0.
    const double first = static_cast<double>(FirstKept(crossing_s, spec_.pre, rate_t));
    // For a crossing at 2.0004 s, `pre` 0.5 and rate 1000, this is 2000.4 - 1501 = 499.4 samples,
    // or 0.4994 s into the file.
    last_.crossing_sample = crossing_s * rate_t - first;
    last_.crossing_time = last_.crossing_sample / rate_t;
    start_ = filled_ = 0;
    flushed_ = true;
}

void TriggeredRecording::WordsSink::BeginPass(const ConfigState& cfg, SinkTake* take) {
    TriggeredRecording& t = t_;
    t.cfg_ = &cfg;
    // The file opened at this tick: the buffer goes in first, before the
    // recording's sink takes this pass's words.
    if (t.state_ == State::kTriggered && t.rs_.recording_active && !t.flushed_) {
        t.Flush();
        t.state_ = State::kRecording;
    }
    // Worked out after the flush above, so a pass that begins with the file open is no longer
    // buffered. Between the trigger and the opening of the file, words are still collected so that
    // no gap arises.
    const bool buffering = t.state_ == State::kFilling || t.state_ == State::kArmed ||
                           (t.state_ == State::kTriggered && !t.flushed_);
    for (int tag = 0; tag < kStreamTags; ++tag)
        take[tag] = buffering && t.recorded_[static_cast<std::size_t>(tag)] ? SinkTake::kWords
                                                                            : SinkTake::kNone;
}

void TriggeredRecording::WordsSink::Words(const std::uint16_t* ring, std::uint32_t from,
                                          std::uint32_t to) {
    TriggeredRecording& t = t_;
    if (!(t.state_ == State::kFilling || t.state_ == State::kArmed ||
          (t.state_ == State::kTriggered && !t.flushed_)))
        return;
    // A chunk holds the words of every tag, so the recorded ones are picked out here. Each sample
    // is a tag word followed by its value word, hence the step of 2.
    for (std::uint32_t i = from; i < to; i += 2) {
        const unsigned tag = ring[i] & 0xFFu;
        if (t.recorded_[tag]) t.Push(static_cast<std::uint16_t>(tag), ring[i + 1]);
    }
}

// Runs once all the words of the pass are pushed and its samples watched, so the counts are
// complete when the budget is set.
void TriggeredRecording::WordsSink::EndPass() {
    TriggeredRecording& t = t_;
    if (t.state_ == State::kTriggered && !t.budget_set_) {
        // The seconds after the crossing that the buffer does not hold yet
        // are the recording's budget, tag by tag.
        const double crossing_s = t.CrossingSeconds();
        // Marks the budget as set so that a later pass that is still waiting for the file does not
        // compute it again. Rearm clears the mark for the next trigger.
        t.budget_set_ = true;
        t.rs_.budgeted = true;
        for (int tag = 0; tag < kStreamTags; ++tag) {
            const std::size_t i = static_cast<std::size_t>(tag);
            std::int64_t left = 0;
            if (t.recorded_[i]) {
                // With the crossing at 2 s, `post` 5 and rate 1000 the end is 7000; if 2040
                // samples have been pushed, 4960 are left. pushed_ also counts samples that have
                // since dropped out of the ring. Tags that are not recorded get 0.
                const std::uint64_t end = EndKept(crossing_s, t.spec_.post, t.rate_[i]);
                left = end > t.pushed_[i] ? static_cast<std::int64_t>(end - t.pushed_[i]) : 0;
            }
            t.rs_.record_left[tag] = left;
        }
    }
    if (t.state_ == State::kRecording && RecordingBudgetSpent(t.rs_)) {
        // The file holds its seconds: it closes at the next tick.
        ++t.files_;
        // Written before rearming, since the next crossing overwrites last_.
        if (!t.rs_.recording_name.empty())
            WriteTriggerSidecar(t.rs_.recording_name, t.last_);
        // The budget stays spent until the file closes: nothing more goes in.
        if (t.files_ < t.spec_.count)
            t.Rearm();
        else
            t.state_ = State::kDone;
    }
}

// Asks for decoded samples only while a crossing is still being looked for. A compensated
// thermocouple also needs its junction channel, which is requested in the same pass.
void TriggeredRecording::WatchSink::BeginPass(const ConfigState& cfg, SinkTake* take) {
    TriggeredRecording& t = t_;
    t.cfg_ = &cfg;
    for (int tag = 0; tag < kStreamTags; ++tag) take[tag] = SinkTake::kNone;
    if (t.spec_.logical >= 0 && (t.state_ == State::kFilling || t.state_ == State::kArmed))
        take[t.spec_.logical] = SinkTake::kSamples;
    t.junction_tag_ = -1;
    t.compensated_ = false;
    if (t.spec_.logical < 0 || t.spec_.logical >= kStreamTags) return;
    const int m = t.spec_.logical / kChannels;
    t.compensated_ = IsCompensatedThermocouple(cfg.table[m][t.spec_.logical % kChannels]);
    if (!t.compensated_) return;
    const int jc = JunctionChannel(cfg.table[m], kChannels);
    if (jc < 0) {
        t.junction_temp_ = 0.0;  // no sensor: compensated for 0 °C
        t.have_junction_ = true;
        return;
    }
    t.junction_tag_ = m * kChannels + jc;
    if (take[t.spec_.logical] == SinkTake::kSamples) take[t.junction_tag_] = SinkTake::kSamples;
}

// Converts each trigger sample to its physical value, moves from filling to armed, and looks for
// the crossing between the previous sample and this one. Junction samples only refresh the
// temperature used for the conversions that follow.
void TriggeredRecording::WatchSink::Sample(unsigned tag, std::int32_t value, double n) {
    TriggeredRecording& t = t_;
    if (t.cfg_ == nullptr) return;
    if (static_cast<int>(tag) == t.junction_tag_) {
        t.junction_temp_ =
            JunctionTemperature(t.cfg_->table[tag / kChannels][tag % kChannels], static_cast<double>(value));
        t.have_junction_ = true;
        return;
    }
    if (static_cast<int>(tag) != t.spec_.logical) return;
    if (t.state_ != State::kFilling && t.state_ != State::kArmed) return;
    // A thermocouple waits for its junction's first reading.
    if (t.compensated_ && !t.have_junction_) return;
    const ChannelRecord& r = t.cfg_->table[tag / kChannels][tag % kChannels];
    const double v =
        ConvertValue(r, static_cast<double>(value), t.compensated_ ? &t.junction_temp_ : nullptr);
    const double rate = t.rate_[tag];
    if (t.n_first_ < 0) t.n_first_ = n;
    // At rate 1000 with `pre` 2, arming comes 2000 samples after the first. The test below runs on
    // the same sample, so the one that arms can also trigger. With `pre` 0 the first sample arms
    // but cannot trigger, having no predecessor.
    if (t.state_ == State::kFilling && (n - t.n_first_) / rate >= t.spec_.pre)
        t.state_ = State::kArmed;
    if (t.state_ == State::kArmed && t.have_prev_) {
        const double level = t.spec_.level;
        // The previous value must lie strictly on one side and the new one reach or pass the
        // level. A signal resting exactly on the level does not trigger again and again.
        const bool up = t.prev_value_ < level && v >= level;
        const bool down = t.prev_value_ > level && v <= level;
        const bool crossed = t.spec_.edge == TriggerEdge::kRising    ? up
                             : t.spec_.edge == TriggerEdge::kFalling ? down
                                                                     : up || down;
        if (crossed) {
            // Straight line between the two samples: from 4 at sample 100 to 6 at sample 101,
            // level 5 gives f = 0.5 and a crossing at 100.5.
            const double f = v != t.prev_value_ ? (level - t.prev_value_) / (v - t.prev_value_) : 0.0;
            t.crossing_ = t.prev_t_ + f * (n - t.prev_t_);
            t.state_ = State::kTriggered;
            t.last_ = TriggerSidecar{};
            char name[16];
            std::snprintf(name, sizeof name, "m%dc%d", t.spec_.logical / kChannels,
                          t.spec_.logical % kChannels);
            t.last_.channel = name;
            t.last_.edge = EdgeName(t.spec_.edge);
            t.last_.level = level;
            t.last_.wall_clock = WallClockNow();
        }
    }
    // Remembered while still filling too, so the first armed sample has something to be compared
    // with.
    t.have_prev_ = true;
    t.prev_value_ = v;
    t.prev_t_ = n;
}

std::string TriggeredRecording::StatusText() const {
    switch (state_) {
        case State::kFilling: return "armed: filling the time before the trigger";
        case State::kArmed: return "waiting for trigger";
        case State::kTriggered: return "trigger " + std::to_string(files_ + 1) + ": opening the file";
        case State::kRecording: {
            // The trigger channel's samples still to come tell how far.
            const std::size_t l = static_cast<std::size_t>(spec_.logical);
            // With `post` 5 s and 2000 samples left at rate 1000, 2 s remain and the text reads
            // 3.00 s of 5.00 s. The bounds check covers a rate table that has not been filled.
            const double left = l < rate_.size() && rate_[l] > 0
                                    ? static_cast<double>(rs_.record_left[l]) / rate_[l]
                                    : 0.0;
            char text[160];
            std::snprintf(text, sizeof text, "recording %.2f s of %.2f s after trigger %d",
                          std::clamp(spec_.post - left, 0.0, spec_.post), spec_.post, files_ + 1);
            return text;
        }
        case State::kDone: return std::to_string(files_) + " file" + (files_ == 1 ? "" : "s") + " recorded";
    }
    return {};
}

// Linux only: takes the MemAvailable line, given in kB. Returns 0 when the file or the line cannot
// be read, which Arm takes as unknown.
std::uint64_t FreeMemoryBytes() {
    std::ifstream in("/proc/meminfo");
    std::string key;
    std::uint64_t kb = 0;
    std::string unit;
    while (in >> key >> kb >> unit)
        if (key == "MemAvailable:") return kb * 1024;
    return 0;
}

// Ends the run early. A file that already holds the flushed buffer still gets its sidecar and is
// counted; a trigger whose file has not been flushed into leaves neither.
void TriggeredRecording::CutShort() {
    if (state_ == State::kRecording && !rs_.recording_name.empty()) {
        WriteTriggerSidecar(rs_.recording_name, last_);
        ++files_;
    }
    state_ = State::kDone;
}

TriggerModeState& TheTriggerMode() {
    return bound::acq_part->trigger;
}

// Returns an empty string on success, otherwise the reason. A previous run is stopped first, so a
// refusal leaves no triggered recording active.
std::string StartTriggeredRecording(const ConfigState& cfg, RecordingState& rs) {
    TriggerModeState& t = TheTriggerMode();
    StopTriggeredRecording();
    auto tr = std::make_unique<TriggeredRecording>(rs, t.spec);
    if (std::string why = tr->Arm(cfg, FreeMemoryBytes()); !why.empty()) return why;
    if (!AddStreamSink(&tr->words_sink()) || !AddStreamSink(&tr->watch_sink())) {
        // `tr` is destroyed on return, so the sink that may already be registered has to be taken
        // out first.
        RemoveStreamSink(&tr->words_sink());
        return "the run takes no more consumers of its samples";
    }
    // Only the pointer moves; the object stays where it is, so the registered sink addresses
    // remain valid.
    t.active = std::move(tr);
    t.switch_on = false;
    return {};
}

// Does nothing when no run is active. The sinks are unregistered first because they live inside
// the object that the last line destroys.
void StopTriggeredRecording() {
    TriggerModeState& t = TheTriggerMode();
    if (!t.active) return;
    RemoveStreamSink(&t.active->words_sink());
    RemoveStreamSink(&t.active->watch_sink());
    if (t.active->state() == TriggeredRecording::State::kRecording ||
        t.active->state() == TriggeredRecording::State::kTriggered)
        t.active->CutShort();
    // The record switch is turned off only if this mode had turned it on.
    if (t.switch_on) RecordSwitchChanged(false);
    t.switch_on = false;
    TheRecording().budgeted = false;
    t.active.reset();
}

// Passes only changes of the wanted state to the record switch. Returns true once the last file is
// done and closed, so the caller can tell that the run is over; it stays false while the file is
// still open.
bool TriggeredRecordingTick() {
    TriggerModeState& t = TheTriggerMode();
    if (!t.active) return false;
    const bool want = t.active->want_recording();
    if (want != t.switch_on) {
        RecordSwitchChanged(want);
        t.switch_on = want;
    }
    return t.active->state() == TriggeredRecording::State::kDone &&
           TheRecording().recording_file < 0;
}

}  // namespace ostrel
