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
// The panel is reached through RunPanel, and the output, oscilloscope and
// spectrum views through RunHooks; both may be absent (tests, start-up).
#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>

#include "acq/stream.h"

namespace ostrel {

// The main-panel controls that run control sets. UI thread only.
class RunPanel {
  public:
    virtual ~RunPanel() = default;
    virtual void SetGoLabel(std::string_view label) = 0;     // "Go" / "Stop"
    virtual void SetElapsedText(std::string_view text) = 0;  // "Time: %ld"
    virtual void SetStopTimeValue(std::uint32_t seconds) = 0;
    virtual void SetRecordSwitch(bool on) = 0;
    // Samples lost to ring overruns in this run.
    virtual void ShowLostSamples(std::uint64_t samples) = 0;
    virtual void SetScopeButtonDimmed(bool dimmed) = 0;
    virtual void SetFftButtonDimmed(bool dimmed) = 0;
    virtual void SetDunelSwitchDimmed(bool dimmed) = 0;
};

// Where run control calls into the output generator and the oscilloscope
// and spectrum views. Each layer fills its entries at start-up; a null
// entry is skipped, as is right while that layer is absent (no output
// thread exists then, no WAV buffer is held, no scope panel is open).
struct RunHooks {
    // Start of a run, after TVK_Prepare: prepares the output module, if one
    // is present, and starts the output thread.
    void (*StartOutput)() = nullptr;
    // Whether the output thread's timer exists. While it does, StopRun asks
    // the output thread to stop the crate (run_state 2) and waits for 0.
    bool (*output_timer_exists)() = nullptr;
    // Discards the output timer and marks it absent (after the handshake).
    void (*discard_output_timer)() = nullptr;
    // Releases the WAV sample buffer when one is held.
    void (*release_wav_buffer)() = nullptr;
    // Stop of a run: hide the scope (spectrum) panel and dim its button on
    // `panel` (running is 0 here). While one is null StopRun dims that
    // button itself, which is all either does to the main panel at a stop.
    void (*osc_stop)(int panel, int running) = nullptr;
    void (*osc_stop_fft)(int panel, int running) = nullptr;
};

// The channel table view's counts, which belong to the table layer above
// this one. The panel binding points them at the table view's globals;
// until then they read 16 visible channels and no strip-chart or scope
// channel.
struct TableLink {
    static constexpr std::int32_t kSixteen = 16;
    static constexpr std::int32_t kZero = 0;
    const std::int32_t* visible_channel_count = &kSixteen;  // 16 or 32
    const std::int32_t* strip_channel_count = &kZero;       // channels on with a trace, 0..8
    const std::int32_t* scope_channel_count = &kZero;       // channels on the scope, 0..4
};
extern TableLink g_table_link;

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

    RunHooks hooks;
    RunPanel* panel = nullptr;  // not owned; null sets nothing
    int main_panel = 0;         // handle passed to the scope hooks
};
extern RunControlState g_run;

// Back to program start: idle, default stop time, no hooks, no panel.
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
// thread), resets the start modes, closes an open recording, sets the
// record switch off, the label "Go", and stops the scope and spectrum views.
void StopRun();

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

// One main-timer tick at `tick_time` seconds: now_seconds := tick_time
// truncated, and during a run: the record switch's on-request (a recording
// in g_recording.folder), the drain of
// the ring over g_driver.crate (overruns logged and counted, a failed
// recording closed and the switch set off), the off-request, and the run
// clock and stop-time test (skipped in single-shot mode).
void MainTimerTick(double tick_time);

// The ring as the driver exposes it now: write index loaded before the
// count of words written. An empty view when the crate is not bound.
RingView CurrentRing();

}  // namespace ostrel
