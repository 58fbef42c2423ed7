// The calls the oscilloscope makes into the single-shot capture, and the
// capture's flags that the oscilloscope reads and clears (they live in
// TheScope().ss, scope/scope.h).
//
// The capture records every sample of every active channel, packed as
// (raw << 8) + tag (tag = module x 32 + channel), into one ring buffer that
// is mapped and locked in memory for the capture (the locked-memory limit
// raised by the buffer's size, restored at release). The ring keeps the
// newest entries (drop-oldest). The trigger is the scope's: its trigger
// slot, edge and raw level, interpolated between samples, or free run. At
// least half the duration is gathered before the trigger is looked for, and
// half after it; then the record is shown on the scope graph around the
// trigger at the chosen position, and can be saved: the recording header,
// per channel the alignment words that bring its data back to the common
// start time, then the kept entries oldest first.
//
// Threading: user-interface thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace ostrel {

struct SingleShotFlags {
    std::int32_t mode = 0;           // the mode switch: the live scope is not fed
    std::int32_t start_request = 0;  // served at the next scope-timer tick (osc_ss_start)
    std::int32_t capturing = 0;      // every sample goes to the capture, none to the scope
    std::int32_t on_display = 0;     // a complete record is shown (osc_ss_draw each tick)
};

// The scope panel opened (OscGo): the single-shot controls' availability and
// the buffer size.
void osc_ss_setup();
// The start request, served at a scope-timer tick: allocates the buffer and
// starts capturing.
void osc_ss_start();
// Each scope-timer tick while a record is on display: rebuilds the scope's
// traces from the record when a redraw is requested.
void osc_ss_draw();
// The time base changed while a record is on display: the position range.
void osc_ss_set_scan();
// Releases the single-shot buffer, if one is held, and ends its display.
void osc_free_ss_buf();
// A sample during a capture (TheScope().ss.capturing): (raw << 8) + tag
// packed, at time t seconds since the run started.
void osc_put_ss_sample(std::int32_t packed, double t);

// ---- The rest of the capture ------------------------------------------------------

// The single-shot controls on the scope panel.
enum class SsControl { kMode, kDuration, kPosition, kStart, kSave };

// What the capture shows and reads on the scope panel. UI thread only.
class SingleShotView {
  public:
    virtual ~SingleShotView() = default;
    virtual void SetDimmed(SsControl control, bool dimmed) = 0;
    // The duration control's maximum; its value read back (the control
    // keeps it within its range).
    virtual void SetDurationMax(double seconds) = 0;
    virtual double ReadDuration() = 0;
    virtual void SetPositionRange(double min, double max) = 0;
    virtual double ReadPosition() = 0;
    // The capture's progress ("" when none runs).
    virtual void ShowProgress(std::string_view text) = 0;
};

// The buffer's memory, replaceable for tests. The defaults raise the
// locked-memory limit (setrlimit), map anonymous pages (mmap), lock them
// (mlock) and release them (munmap). Each returns false / null on failure
// with errno set.
struct SsMemoryOps {
    bool (*set_limits)(std::uint64_t minimum, std::uint64_t maximum);
    void* (*allocate)(std::size_t bytes);
    bool (*lock)(void* address, std::size_t bytes);
    void (*release)(void* address, std::size_t bytes);
    // Memory that can be had now, bytes; null or UINT64_MAX: not known.
    std::uint64_t (*available)() = nullptr;
};
SsMemoryOps DefaultSsMemoryOps();

inline constexpr int kSsTags = 256;

// The capture's state (initial values as at program start).
struct SingleShotState {
    // From start-up: the largest buffer (bytes, 0: unavailable) and the
    // locked-memory limits to restore.
    std::int64_t ss_max_bytes = 0;
    std::uint64_t ws_min = 0;
    std::uint64_t ws_max = 0;

    bool available = false;
    double max_duration = 0;     // s, the duration control's maximum
    double duration = 0;         // D, s
    std::int64_t buffer_bytes = 0;
    double capture_duration = 0;  // D as of the capture's start

    std::int32_t* buffer = nullptr;  // the ring, null when released
    std::size_t mapped_bytes = 0;
    bool locked = false;    // the buffer is locked in memory (else its pages were touched)
    bool complete = false;  // the buffer holds a complete capture
    bool saved = false;     // ... and it has been saved
    double tag_rate[kSsTags] = {};  // Hz per tag, as of the capture's start
    // Per tag, as of the capture's start: its values are 24-bit codes, read
    // unsigned from the packed word (PackedValueUnsigned).
    bool tag_unsigned[kSsTags] = {};
    std::int64_t n = 0;  // capacity, entries
    std::int64_t w = 0;  // write index
    std::int64_t r = 0;  // oldest index; r == w: empty
    double first_time = -1;
    double last_time = -1;     // the latest sample's time (progress)
    double trigger_time = 0;   // 0 while waiting
    double tag_first[kSsTags] = {};  // time of the oldest kept entry per tag, -1: none
    double tag_last[kSsTags] = {};   // time of the newest entry per tag
    // After the trigger: the tags whose newest sample has not yet reached
    // the end of the capture (each channel's stream arrives in blocks of its
    // module, so some trail the others), and how many there are.
    bool tag_pending[kSsTags] = {};
    int pending = -1;  // -1: not counted yet
    double position = 0;       // s, displayed trigger offset
    int slot_of_tag[kSsTags] = {};
    std::int64_t counter[kSsTags] = {};

    std::string save_dir;  // where records are saved (empty: current directory)
    std::string last_file;  // the last record written
    SingleShotView* view = nullptr;  // not owned; null shows nothing
    SsMemoryOps memory = DefaultSsMemoryOps();
};
// The single-shot capture of the bound session (scope/scope_session.h).
namespace bound {
extern SingleShotState* single_shot;
}
inline SingleShotState& TheSingleShot() {
    return *bound::single_shot;
}

// Back to program start: the buffer released, every field initial.
void ResetSingleShotState();
// Start-up: the budget and the limits to restore.
void SetSingleShotBudget(std::int64_t ss_max_bytes, std::uint64_t ws_min, std::uint64_t ws_max);

// The time the ring holds beyond the capture's duration D: room for the
// channels whose samples arrive ahead of the others' (by their module's
// blocks), so that every channel keeps the whole of D around the trigger.
inline double SsMargin(double duration) {
    return duration / 4 < 0.25 ? duration / 4 : 0.25;
}

// The sum of the rates of every channel that is on, Hz, leaving out the
// modules that sit out runs (channel 0 passive): they deliver nothing.
double CapturedSampleRate();
// A new buffer of TheSingleShot().buffer_bytes (the buffer held, if any, is left as it
// is): locked in memory when the locked-memory limit can be raised by its
// size (without the privilege to raise the hard limit, the soft limit goes
// up to the hard one and the lock is tried within it); otherwise unlocked,
// with every page touched before the capture, so that the capture itself
// does not wait for the kernel. Null only when the buffer cannot be had at
// all (more than the free memory, or the map refused), with the reason in
// *problem.
struct SsBuffer {
    std::int32_t* buffer = nullptr;
    std::size_t bytes = 0;
    bool locked = false;
    std::string lock_problem;  // why it is not locked
};
SsBuffer osc_allocate_ss_buf(std::string* problem);
void osc_ss_drop_oldest();
std::int64_t osc_ss_prev_index(std::int64_t i);
// The value of the latest entry of `tag` before the newest, or false.
bool osc_ss_prev_value(int tag, std::int32_t* value);
// Shows the capture's progress (each scope-timer tick while capturing).
void osc_ss_show_progress();

// The common start of the record a save writes, on the channels' sample
// clocks: the earliest of the channels' first samples in the duration
// around the trigger (a file's times count from it).
double OscSsRecordStart();

// Control changes (the panel callbacks call these).
void OscSsMode(int on);
void OscSsDuration();  // osc_ss_setup
void OscSsStart();
void OscSsPosition();
// Saves the record to `path`, or (empty) under the recording's name in
// TheSingleShot().save_dir; false when nothing or not all was written (the reason is
// logged; a partial file is removed). Refused while a capture runs.
bool OscSsWriteFile(const std::string& path = {});
// The name a record saved now gets by default (in TheSingleShot().save_dir).
std::string OscSsDefaultName();
// The run or the scope stops (osc_stop): a capture under way ends; a
// complete record that has not been saved is kept, with its buffer, so
// that it can still be saved; anything else is released.
void OscSsStop();

}  // namespace ostrel
