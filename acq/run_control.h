// Run control: starting and stopping a run, the run clock and the stop
// time, and the main-timer tick that drains the sample ring and serves the
// record switch.
//
// A run starts with the Go button (CallGo): the modules that take part are
// reported to the driver, the crate is prepared, the output started, the
// start modes set, the decoding state cleared and the read position put at
// the ring's write index, so nothing already in the ring is decoded. The
// run clock counts whole seconds from the first main-timer tick that finds
// new data; a run ends by itself when the elapsed seconds reach stop_time.
//
// Threading: everything here runs on the UI thread (button, switch and timer
// callbacks never overlap), except that run_state is shared with the output
// thread: to stop a run while output plays, the UI thread writes 2 and
// polls until the output thread has stopped the crate and written 0.
//
// The panel is reached through RunPanel (may be absent: tests, start-up),
// the output generator through OutputPort (acq/output_port.h) and the
// oscilloscope and spectrum views through ScopePort (config/scope_port.h).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string_view>

#include "acq/stream.h"
#include "config/module_programming.h"

namespace ostrel {

// The main-panel controls that run control sets. UI thread only.
class RunPanel {
  public:
    virtual ~RunPanel() = default;
    virtual void SetGoLabel(std::string_view label) = 0;  // "Go" / "Stop"
    // The Go/Stop button's look: true from the start of a run to its stop.
    virtual void ShowRunActive(bool active) = 0;
    // The recording's state in two lines (RecordingStatusText); empty: none.
    virtual void ShowRecordingStatus(std::string_view text) = 0;
    virtual void SetElapsedText(std::string_view text) = 0;  // "Time: %ld"
    virtual void SetStopTimeValue(std::uint32_t seconds) = 0;
    virtual void SetRecordSwitch(bool on) = 0;
    // Samples lost to ring overruns in this run.
    virtual void ShowLostSamples(std::uint64_t samples) = 0;
    virtual void SetScopeButtonDimmed(bool dimmed) = 0;
    virtual void SetFftButtonDimmed(bool dimmed) = 0;
    virtual void SetDunelSwitchDimmed(bool dimmed) = 0;
    // A run has started: the strip chart starts again, empty, its time axis
    // at 0 s.
    virtual void StartStripChart() = 0;
};

// The channel table view's counts, which belong to the table layer above
// this one. The panel binding installs getters for the table view's
// globals; an empty getter reads 16 visible channels and no strip-chart or
// scope channel.
struct TableLink {
    std::function<std::int32_t()> visible_channel_count;  // 16 or 32
    std::function<std::int32_t()> strip_channel_count;    // channels on with a trace, 0..8
    std::function<std::int32_t()> scope_channel_count;    // channels on the scope, 0..4
    // Where a channel sits in its module's scan (the module's kind knows);
    // empty: nowhere known.
    std::function<ScanPlace(int module, int channel)> scan_place;

    std::int32_t visible() const { return visible_channel_count ? visible_channel_count() : 16; }
    std::int32_t strip() const { return strip_channel_count ? strip_channel_count() : 0; }
    std::int32_t scope() const { return scope_channel_count ? scope_channel_count() : 0; }
    ScanPlace place(int module, int channel) const {
        return scan_place ? scan_place(module, channel) : ScanPlace{};
    }
};
// The table link of the bound session (acq/acq_session.h).
namespace bound {
extern TableLink* table_link;
}
inline TableLink& TheTableLink() {
    return *bound::table_link;
}

inline constexpr std::int32_t kRunIdle = 0;
inline constexpr std::int32_t kRunRunning = 1;
inline constexpr std::int32_t kRunStopRequested = 2;
inline constexpr std::uint32_t kNoStopTime = 4294967295u;  // never ends a run

struct RunControlState {
    // 0 idle, 1 running, 2 stop requested (only while the output thread
    // exists; that thread stops the crate and writes 0).
    std::atomic<std::int32_t> run_state{kRunIdle};
    // 1 from the start of a run until the first main-timer tick that finds
    // the write index moved; that tick restarts the run clock.
    std::int32_t first_tick = 0;
    double now_seconds = 0.0;               // latest main-timer tick, whole seconds
    double run_start_seconds = 0.0;         // now_seconds at the last clock restart
    std::uint32_t elapsed_seconds = 0;      // elapsed run time last shown
    std::uint32_t stop_time = kNoStopTime;  // seconds
    std::int32_t any_module_active = 0;     // result of the last start's module selection
    // 1 when, at the start of the run, a displayed channel was on and
    // marked for recording: only then does the record switch open a file.
    std::int32_t record_capable = 0;
    // 1 while every module that is on waits for an external start, set in
    // one broadcast call; 0 after every stop.
    std::int32_t ext_start_all = 0;

    RunPanel* panel = nullptr;  // not owned; null sets nothing

    // 1 once the data server stopped answering during a run (its heartbeat
    // stood still for kCrateLostSeconds): the run was stopped without
    // further calls to it. The next start reconnects first.
    std::int32_t crate_lost = 0;
    // Makes the crate reachable again after a loss (starts the data server
    // again when this program started it, or attaches to the running one,
    // and programs the modules). Returns false, having logged why, when it
    // cannot. Empty: a lost crate stays lost.
    std::function<bool()> reconnect;

    // Data of each module in this run: the samples it has delivered (as of
    // the last tick that saw them grow) and that tick's time; 0 samples: it
    // has delivered nothing yet (it may wait for the external start).
    double module_samples[kModules] = {};
    double module_data_time[kModules] = {};
    double module_watch_time = -1e9;  // the last tick that watched them
    // The modules (bit per slot) that delivered data and then none for
    // StallSeconds while the data server went on: told once per run. The
    // run goes on (the data may come back); ostrel-record ends its run.
    std::uint32_t stalled_modules = 0;
    // The data server's count of words written at the last tick: a server
    // whose words and heartbeat both stand still is lost.
    std::uint64_t words_last_tick = 0;
    // The consumers of the sample stream besides the recording (which run
    // control adds itself), offered every pass in the order they were
    // added: the oscilloscope's intake, in the application.
    SinkSet sinks;
};
// Run control of the bound session (acq/acq_session.h).
namespace bound {
extern RunControlState* run;
}
inline RunControlState& TheRun() {
    return *bound::run;
}

// Adds a consumer of the sample stream to every following pass (false when
// the set is full); RemoveStreamSink takes it out again. The sink must
// outlive its registration. UI thread, between passes.
bool AddStreamSink(StreamSink* sink);
void RemoveStreamSink(StreamSink* sink);

// How long a module that takes part may deliver nothing before its run is
// told that its data stopped: a second, or two periods of its slowest
// channel that is on when that is longer.
double StallSeconds(int module);

// A data server whose heartbeat stands still this long during a run is
// taken as gone (killed, or hanging).
inline constexpr double kCrateLostSeconds = 1.0;
// A module that delivered data and then none for this long (at least) has
// stopped delivering (StallSeconds).
inline constexpr double kStallSeconds = 1.0;

// Back to program start: idle, default stop time, no panel, empty table link.
void ResetRunControlState();

// Whether module `module` takes part in a run: its channel 0 is on (or an
// output channel is usable) and the module is not passive.
bool ModuleTakesPart(int module);

// The Go/Stop button, on commit: StopRun while a run is active, else the
// start sequence.
void GoPressed();

// The start sequence. Returns false, with nothing changed but the baselines
// cleared and every module reported inactive, when no module takes part.
bool StartRun();

// The stop sequence: stops the crate (directly, or through the output
// thread with RequestOutputStop), resets the start modes, releases the WAV
// buffer, closes an open recording, sets the record switch off, the label
// "Go", dims the Scope and FFT buttons and stops the scope and spectrum
// views.
void StopRun();

// How long the UI thread waits for the output thread to acknowledge a stop.
// The output thread ticks every 20 ms, so a healthy thread answers within
// one or two ticks.
inline constexpr std::chrono::milliseconds kOutputStopBound{2000};

// The stop handshake with the output thread (see acq/output_port.h): writes
// run_state 2 and polls every 10 ms for 0, at most `bound`. When the bound
// is hit, logs it, stops the crate itself and writes 0. Then discards the
// output timer. Returns whether the output thread acknowledged. UI thread.
bool RequestOutputStop(std::chrono::milliseconds bound = kOutputStopBound);

// Programs the start modes of the modules (once per start).
void SetStartModes();

// run_start_seconds := now_seconds, elapsed_seconds := 0, writes stop_time
// into the stop-time control, then ShowElapsedTime.
void ResetRunClock();

// "Time: %ld" of elapsed_seconds into the elapsed-time indicator.
void ShowElapsedTime();

// The stop-time control's committed value, in seconds; values outside
// 0..4294967295 are clamped, NaN reads 0.
void SetStopTime(double seconds);

// The record switch's committed value: on asks the main timer to open a
// recording, off to close it.
void RecordSwitchChanged(bool on);

// Puts the recording's state (file, size so far, or the closing note) on the
// panel; the display refresh calls it, and run control at every open and
// close. Every close of a recording is also logged with the file name and
// the samples written (RecordingClosedLine).
void ShowRecordingStatus();

// One main-timer tick at `tick_time` seconds: now_seconds := tick_time
// truncated, and during a run: the record switch's on-request (a recording
// in TheRecording().folder), the drain of
// the ring over TheDriver().crate (overruns logged and counted, a failed
// recording closed and the switch set off), the off-request, and the run
// clock and stop-time test (single-shot mode included).
void MainTimerTick(double tick_time);

// The ring as the driver exposes it now: write index loaded before the
// count of words written. An empty view when the crate is not bound.
RingView CurrentRing();

}  // namespace ostrel
