// The output generator: streams codes to the crate's analog output module
// (a Folt, 8 channels) during a run through the double-buffered output area
// that the driver shares with the data server, from a timer thread of its
// own every 20 ms. Each channel plays a sine or square wave, or the module
// plays the frames of an open WAV file.
//
// The output area is S 16-bit words in two halves of S/2; a half holds S/16
// frames of 8 codes (channel 0 first). The data server takes a half when it
// starts playing it and then advances its output block index; OutputTimer
// refills the half the module has left, at most one per tick.
//
// Threads. StartOutput, the WAV file calls and the settings calls run on the
// UI thread; OutputTimer runs on the output timer thread. What they share:
//   - TheRun().run_state (atomic): the stop handshake. The UI thread writes 2
//     and waits; the output thread stops the crate and writes 0.
//   - TheProgramming().output_module_slot (atomic).
//   - the output channels' settings: the UI thread writes the channel
//     records and then PublishOutputSettings(); the output thread reads only
//     the published copy, taken whole (under a mutex) once per half filled,
//     so a change takes effect at the next half.
//   - wav_cycle and wav_end_count (atomics).
//   - the run context (buffer, handle, rates, the WAV file and buffer):
//     written by StartOutput before the timer thread exists and left alone
//     by the UI thread until the timer is discarded.
//   - lines the output thread wants logged go through a queue that the UI
//     thread empties (FlushOutputLog); the log box is the UI thread's.
// No call of the output thread waits for the UI thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "driver/crate.h"
#include "config/module_programming.h"
#include "output/resampler.h"
#include "output/synthesis.h"
#include "output/wav_header.h"

namespace ostrel {

// The output timer's period and its tick event.
inline constexpr double kOutputTimerPeriod = 0.02;  // seconds
inline constexpr int kOutputTickEvent = 15;

// A file plays through the resampler when the output rate per channel
// differs from the file's rate by more than this fraction of it.
inline constexpr double kResampleTolerance = 0.0005;

// Rate searches: a DAC rate above this total is searched downward in steps
// of 1000 Hz from at most kMaxDacRate; at or below it, one request.
inline constexpr double kSearchAbove = 4000.0;
inline constexpr double kMaxDacRate = 1e6;
inline constexpr double kSineSearchStep = 1000.0;
inline constexpr double kFileSearchStep = 10.0;
// No search sends more requests than this, whatever the driver answers.
inline constexpr int kMaxRateRequests = 1000;

// Signature of the timer callback, as the platform's thread timers call it.
using OutputTimerCallback = int (*)(int reserved, int timer_id, int event, void* callback_data,
                                    int event_data1, int event_data2);

// The platform's thread timers: the panel run time supplies them at
// start-up; tests supply their own.
class OutputTimerService {
  public:
    virtual ~OutputTimerService() = default;
    // Starts a timer that calls `callback` every `interval` seconds until
    // discarded. Returns its id (> 0) or a negative number on failure.
    virtual int NewAsyncTimer(double interval, OutputTimerCallback callback) = 0;
    // Stops the timer; when it returns the callback no longer runs.
    virtual void DiscardAsyncTimer(int timer_id) = 0;
};

// What a run's output works with, fixed by StartOutput for the run.
struct OutputRun {
    std::int32_t handle = 0;
    int slot = -1;                 // the output module
    CrateView crate;               // the output buffer and the block index
    std::uint16_t* buffer = nullptr;
    std::uint32_t length = 0;      // S, words
    double channel_rate = 0.0;     // record 8's rate: frames per second
    bool playing_file = false;     // FillFileHalf instead of FillSineHalf
    bool resampling = false;       // the file's frames go through wav_resampler
    std::string wav_name;          // for the output thread's log lines
};

struct OutputState {
    // --- documented state ---
    std::int32_t output_timer = -1;          // timer id, -1 when none. UI thread.
    std::atomic<std::int32_t> output_block{0};  // halves filled since the start (prefills not counted)
    double output_time = 0.0;                // frames synthesized since the start
    std::int32_t output_channel = 0;         // the channel in the output panel. UI thread.

    // WAV playback (opened and closed between runs, on the UI thread).
    int wav_file = -1;          // open file descriptor, -1 when none
    std::string wav_name;       // the path last chosen; kept after closing
    std::string wav_problem;    // why the file last chosen was refused; empty when it opened
    std::int32_t wav_channels = 0;
    std::int32_t wav_rate = 0;  // samples per second per channel
    std::int64_t wav_data_offset = 0;  // file position of the data chunk's first sample
    std::int64_t wav_data_bytes = 0;   // the data chunk's bytes, whole frames
    std::int64_t wav_position = 0;     // bytes of the data chunk read since the last rewind
    std::vector<std::int16_t> wav_buffer;  // one half's frames; allocated per run
    // The file's frames brought to the output rate when the module cannot
    // play the file's own (opened per run, like wav_buffer).
    FrameResampler wav_resampler;
    std::atomic<std::int32_t> wav_cycle{0};      // nonzero: a finished file plays again
    std::atomic<std::int32_t> wav_end_count{0};  // ends met; > 3: no more halves written
    // Set when the file could not be read during a run: the rest of the run
    // plays the idle code.
    std::atomic<bool> wav_failed{false};

    // --- the run ---
    OutputRun run;

    // --- shared with the output thread ---
    std::mutex settings_mutex;
    OutputSettings published{};  // guarded by settings_mutex

    std::mutex log_mutex;
    std::vector<std::string> pending_log;  // guarded by log_mutex

    // Ticks the output timer has delivered, and the tick at which it last
    // stopped the crate (observation for tests and the stop report).
    std::atomic<std::uint32_t> ticks{0};
    std::atomic<std::uint32_t> stop_tick{0};

    OutputTimerService* timers = nullptr;  // not owned; null: no timer can be made
};

// The output generator of the bound session (output/output_session.h).
namespace bound {
extern OutputState* output;
}
inline OutputState& TheOutput() {
    return *bound::output;
}

// Back to program start: no timer, no file (an open one is closed), no
// buffer, nothing published or pending, no timer service. Call only while
// no output timer runs.
void ResetOutputState();

// The sum of `rate` over every channel record of every module whose `on`
// flag is set.
double total_sample_rate();

// --- rate searches (pure; `set_rate` is TVK_Folt_SetDacRate for the
// output module, returning the driver's result and the actual rate) ---

using DacRateCall = std::function<std::int32_t(double request, double* actual)>;

struct RateSearch {
    double actual = 0.0;   // the rate the module will play at (whole module, Hz)
    double request = 0.0;  // the last rate requested
    int requests = 0;      // rate requests sent
    bool found = true;     // false: the search gave up (see below)
    bool driver_error = false;  // the driver refused a request
};

// The sine output's DAC rate for a total acquisition rate r (> 0). Above
// 4000 Hz: requests from min(r, 1e6) downward in steps of 1000 Hz until the
// actual rate is at most r. A request the driver refuses (an error) goes on
// to the next rate down (driver_error tells that one was refused, and the
// actual rate of a refused request counts as 0); the search ends unfound
// when the next request would drop to 0 or below, or after 1000 requests. At or
// below 4000 Hz: one request of r, not examined. `check_err` runs after
// each searched request.
RateSearch SearchSineDacRate(double r, const DacRateCall& set_rate,
                             const std::function<void()>& check_err = {});

// The playback DAC rate for a target (min(total rate, file rate x 8)):
// requests from the target downward in steps of 10 Hz until the actual
// rate is at most the target or the request reaches 0; a driver error or
// the 1000th request ends it too. Then the last request is made once more,
// and its actual rate is the result.
RateSearch SearchFileDacRate(double target, const DacRateCall& set_rate,
                             const std::function<void()>& check_err = {});

// --- start of a run (UI thread, after TVK_Prepare) ---

// Prepares the output module, if there is one (TheProgramming().output_module_slot),
// and starts the output timer: chooses the DAC rate, writes record 8's rate,
// prefills both halves, prestages the module. When no timer can be made the
// output module slot becomes -1 (no output until the table is refreshed).
void StartOutput();
// The playback variant (a WAV file is open); called by StartOutput. When
// the output rate per channel the search gives differs from the file's
// rate by more than kResampleTolerance, the file's frames are resampled to
// it (logged: "File %s: %d Hz resampled to %.2f Hz").
void StartFileOutput();

// Whether the output timer exists. UI thread.
bool OutputTimerExists();
// Discards the output timer (waiting for a tick in progress), marks it
// absent, and logs what the output thread left in the queue. UI thread.
void DiscardOutputTimer();
// Releases the WAV sample buffer and the resampler, if held (end of a run).
// UI thread, after the timer is discarded.
void ReleaseWavBuffer();

// --- the output thread ---

// The timer callback: acts on the tick event only. Returns 0.
int OutputTimer(int reserved, int timer_id, int event, void* callback_data, int event_data1,
                int event_data2);
// Fill half 0 or 1 of the output buffer of the run.
void FillSineHalf(int half);
void FillFileHalf(int half);
// Reads up to `frames` frames of the open file's data chunk into
// wav_buffer; returns the frames read (see ReadWavFrames in generator.cpp
// for the end of the data).
std::int32_t ReadWavFrames(std::int32_t frames);
// wav_end_count := 0; the file position to the data chunk's first sample.
void RewindWav();

// --- settings (UI thread) ---

// Copies output channels 0..7 of the output module from the channel table
// to the copy the output thread reads. Call after writing any of them.
void PublishOutputSettings();
// The copy the output thread reads (any thread).
OutputSettings PublishedOutputSettings();

// --- WAV file (UI thread, between runs) ---

// Opens `path` as the file to play: "Cannot open %s" when it cannot be
// opened, "%s: unsupported wav format: <what was found>; 16-bit PCM is
// played" when its chunks fail a test (the file is closed again), else
// "File %s: channels: %d, rate: %d Hz" with the file left open at the data
// chunk's first sample. wav_name := path in every case. Returns whether a
// file is open now.
bool OpenWavFile(const std::string& path);
// Closes the open file (if any) and logs "File %s closed".
void CloseWavFile();
bool WavFileOpen();

// --- the output thread's log lines ---

// Queues a line for the log (any thread; also written to standard error at
// once). At most a few lines wait; further ones are dropped until the queue
// is emptied.
void PostOutputLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Logs the queued lines (UI thread).
void FlushOutputLog();

}  // namespace ostrel
