#include "acq/run_control.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <cstring>
#include <thread>

#include "acq/acq_session.h"
#include "acq/conversion.h"
#include "acq/output_port.h"
#include "acq/recording_file.h"
#include "acq/recording_sink.h"
#include "config/scope_port.h"
#include "driver/driver_state.h"
#include "driver/report.h"

namespace ostrel {

namespace {
InertOutputPort g_inert_output;  // holds nothing
}  // namespace

void InstallOutputPort(OutputPort* port) {
    bound::acq_part->output_port = port;
}

OutputPort& Output() {
    OutputPort* port = bound::acq_part ? bound::acq_part->output_port : nullptr;
    return port ? *port : g_inert_output;
}

namespace {

int VisibleChannels() {
    const int n = TheTableLink().visible();
    return n < 0 ? 0 : (n > kChannels ? kChannels : n);
}

void LogFileError(const FileResult& r) {
    if (!r.error.empty()) LogFailure("%s", r.error.c_str());
}

// The run clock and stop-time test: made once per elapsed second, when the
// shown value changes.
void RunClockTest() {
    const double d = TheRun().now_seconds - TheRun().run_start_seconds;
    const std::uint32_t elapsed = !(d > 0.0)          ? 0u
                                  : d >= 4294967295.0 ? kNoStopTime
                                                      : static_cast<std::uint32_t>(d);
    if (elapsed == TheRun().elapsed_seconds) return;
    TheRun().elapsed_seconds = elapsed;
    ShowElapsedTime();
    if (TheRun().elapsed_seconds >= TheRun().stop_time) StopRun();
}

// Closes an open recording, logging a failure, and reports the close: the
// log line with the samples written, and the panel's note. `failed`: a
// write failed and closed the file already; the close is reported still.
void CloseAndReport(RecordingState& rs, bool failed = false) {
    const bool was_open = rs.recording_file >= 0;
    LogFileError(CloseRecording(rs));
    if (!was_open && !failed) return;
    LogMessage("%s", RecordingClosedLine(rs).c_str());
    ShowRecordingStatus();
}

std::string_view Serial() {
    const char* s = TheDriver().configuration.serial;
    return {s, strnlen(s, sizeof TheDriver().configuration.serial)};
}

}  // namespace

namespace {
void ClearModuleData() {
    for (int m = 0; m < kModules; ++m) TheRun().module_samples[m] = TheRun().module_data_time[m] = 0.0;
    TheRun().module_watch_time = -1e9;
    TheRun().stalled_modules = 0;
}
}  // namespace

double StallSeconds(int module) {
    double slowest = 0.0;
    for (int k = 0; k < kChannels; ++k) {
        const ChannelRecord& r = TheConfig().table[module][k];
        if ((r.flags & kFlagOn) && r.rate > 0 && (slowest == 0.0 || r.rate < slowest))
            slowest = r.rate;
    }
    const double periods = slowest > 0 ? 2.0 / slowest : 0.0;
    return periods > kStallSeconds ? periods : kStallSeconds;
}

bool AddStreamSink(StreamSink* sink) {
    return TheRun().sinks.Add(sink);
}

void RemoveStreamSink(StreamSink* sink) {
    TheRun().sinks.Remove(sink);
}

void ResetRunControlState() {
    TheRun().run_state.store(kRunIdle);
    TheRun().first_tick = 0;
    TheRun().now_seconds = 0.0;
    TheRun().run_start_seconds = 0.0;
    TheRun().elapsed_seconds = 0;
    TheRun().stop_time = kNoStopTime;
    TheRun().any_module_active = 0;
    TheRun().record_capable = 0;
    TheRun().ext_start_all = 0;
    TheRun().panel = nullptr;
    TheRun().crate_lost = 0;
    TheRun().reconnect = nullptr;
    TheRun().words_last_tick = 0;
    TheRun().sinks.Clear();
    ClearModuleData();
    TheTableLink() = TableLink{};
}

bool ModuleTakesPart(int module) {
    const ChannelRecord& r = TheConfig().table[module][0];
    return (r.flags & (kFlagOn | kFlagOutOn)) != 0 && r.passive == 0;
}

RingView CurrentRing() {
    const CrateView& crate = TheDriver().crate;
    if (!crate.bound()) return {};
    RingView v;
    v.ring = crate.ring();
    v.ring_len = crate.ring_length();
    v.write_index = crate.LoadWriteIndex();
    v.words_written = crate.LoadWordsWritten();
    return v;
}

void GoPressed() {
    if (TheRun().run_state.load() != kRunIdle) {
        StopRun();
    } else {
        StartRun();
    }
}

bool StartRun() {
    if (TheRun().crate_lost) {
        if (!TheRun().reconnect || !TheRun().reconnect()) {
            LogMessage("ERROR: the crate is not reachable; the run was not started.");
            return false;
        }
        TheRun().crate_lost = 0;
        LogMessage("The crate answers again.");
    }
    const std::int32_t h = TheDriver().driver_handle;
    StreamClearBaselines(TheStream());

    TheRun().any_module_active = 0;
    for (int slot = 0; slot < kModules; ++slot) {
        const bool active = ModuleTakesPart(slot);
        TVK_MOD_SetActive(h, static_cast<std::uint8_t>(slot), active ? 1 : 0);
        CheckErr();
        if (active) TheRun().any_module_active = 1;
    }
    if (TheRun().any_module_active == 0) return false;

    TVK_Prepare(h, 100, &TheDriver().configuration);
    CheckErr();
    // The ring's address and size come with the prepared configuration.
    if (!TheDriver().crate.Bind(h, TheDriver().configuration)) {
        // Nothing could be drained: no run rather than one that shows nothing.
        LogMessage("ERROR: the sample ring of the crate cannot be reached; the run was not "
                   "started.");
        return false;
    }
    Output().Start();
    SetStartModes();

    const int visible = VisibleChannels();
    TheRun().record_capable = 0;
    for (int m = 0; m < kModules; ++m) {
        for (int k = 0; k < visible; ++k) {
            const ChannelRecord& r = TheConfig().table[m][k];
            if (r.record != 0 && (r.flags & kFlagOn)) TheRun().record_capable = 1;
        }
    }
    // Windows, zero points, accumulators, transition counters, and the read
    // position at the present write index.
    StreamStartRun(TheStream(), TheConfig(), visible, CurrentRing());
    ConversionStartRun(TheConversion());
    ClearModuleData();
    if (TheRun().panel) {
        TheRun().panel->ShowLostSamples(0);
        TheRun().panel->SetGoLabel("Stop");
        TheRun().panel->ShowRunActive(true);
    }
    ResetRunClock();
    if (TVK_Start(h) < 0) {
        CheckErr();
        LogMessage("ERROR: the crate did not start; the run was not started.");
        if (Output().IsRunning()) Output().Discard();
        Output().ReleaseWavBuffer();
        if (TheRun().panel) {
            TheRun().panel->SetGoLabel("Go");
            TheRun().panel->ShowRunActive(false);
        }
        return false;
    }
    TheRun().run_state.store(kRunRunning);
    TheRun().first_tick = 1;
    if (TheRun().panel) {
        TheRun().panel->StartStripChart();
        const bool no_scope = TheTableLink().scope() == 0;
        TheRun().panel->SetScopeButtonDimmed(no_scope);
        TheRun().panel->SetFftButtonDimmed(no_scope);
        TheRun().panel->SetDunelSwitchDimmed(true);
    }
    return true;
}

void SetStartModes() {
    const std::int32_t h = TheDriver().driver_handle;
    TVK_MOD_SetStartMode(h, TVK_ALL_SLOTS, 0);
    CheckErr();
    int n_on = 0;
    int n_immediate = 0;
    for (int m = 0; m < kModules; ++m) {
        const std::uint16_t f = TheConfig().table[m][0].flags;
        if (!(f & kFlagOn)) continue;
        ++n_on;
        if (!(f & kFlagExtStart)) ++n_immediate;
    }
    if (n_on > 0 && n_immediate == 0) {
        TheRun().ext_start_all = 1;
        TVK_MOD_SetStartMode(h, TVK_ALL_SLOTS, 1);
        CheckErr();
        return;
    }
    for (int m = 0; m < kModules; ++m) {
        const std::uint16_t f = TheConfig().table[m][0].flags;
        if ((f & (kFlagOn | kFlagOutOn)) && (f & kFlagExtStart)) {
            TVK_MOD_SetStartMode(h, static_cast<std::uint8_t>(m), 1);
            CheckErr();
        }
    }
}

bool RequestOutputStop(std::chrono::milliseconds bound) {
    using Clock = std::chrono::steady_clock;
    // The output thread stops the crate on its next tick and writes 0.
    TheRun().run_state.store(kRunStopRequested);
    const Clock::time_point deadline = Clock::now() + bound;
    bool acknowledged = true;
    while (TheRun().run_state.load() != kRunIdle) {
        if (Clock::now() >= deadline) {
            acknowledged = false;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!acknowledged) {
        LogMessage(
            "ERROR: the output thread did not stop the crate within %lld ms; stopping it here.",
            static_cast<long long>(bound.count()));
        TVK_Stop(TheDriver().driver_handle, 0);
        CheckErr();
        TheRun().run_state.store(kRunIdle);
    }
    Output().Discard();
    return acknowledged;
}

namespace {

// True when the data server's heartbeat stood still for kCrateLostSeconds
// and no word came since the last tick: it was killed or hangs (a server
// busy catching up still writes words). Read from the shared segment, no
// call.
bool CrateStoppedAnswering(const RingView& ring) {
    const std::uint64_t words = ring.words_written;
    const bool words_stood = words == TheRun().words_last_tick;
    TheRun().words_last_tick = words;
    const std::uint64_t beat = TheDriver().crate.LoadHeartbeat();
    if (beat == 0 || !words_stood) return false;  // no heartbeat kept, or data still comes
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    const std::int64_t now = std::int64_t{ts.tv_sec} * 1'000'000'000 + ts.tv_nsec;
    return static_cast<double>(now - static_cast<std::int64_t>(beat)) * 1e-9 > kCrateLostSeconds;
}

void ReportOverrun(std::uint64_t lost) {
    const auto n = static_cast<unsigned long long>(lost);
    // The log box is rewritten by the next display refresh; the line also
    // goes to standard error, and the run's total stays on the panel.
    LogMessage("ERROR: sample ring overrun, %llu samples lost.", n);
    std::fprintf(stderr, "ostrel: sample ring overrun, %llu samples lost\n", n);
    if (TheRun().panel) TheRun().panel->ShowLostSamples(TheStream().lost_samples);
}

struct PassResult {
    DecodeResult decode;
    bool record_failed = false;  // a block write failed and closed the recording
    FileResult record_error;     // why
};

// One pass over the ring: the recording's sink first, then the run's other
// sinks.
PassResult DecodePass(RecordingState& rs, const RingView& ring) {
    RecordingSink recording(rs);
    SinkSet sinks;
    sinks.Add(&recording);
    for (int i = 0; i < TheRun().sinks.size(); ++i) sinks.Add(TheRun().sinks[i]);
    PassResult r;
    r.decode = StreamDecode(TheStream(), TheConfig(), ring, sinks);
    r.record_failed = recording.failed();
    if (r.record_failed) r.record_error = recording.error();
    return r;
}

// The crate has stopped: what it wrote since the last tick is decoded too,
// so that every sample of the run is drained (a recording ends with the
// crate's last sample) or counted lost.
void DrainAfterStop() {
    if (TheRun().first_tick) return;  // no data came
    const RingView ring = CurrentRing();
    if (ring.ring == nullptr) return;
    const PassResult r = DecodePass(TheRecording(), ring);
    if (r.decode.lost != 0) ReportOverrun(r.decode.lost);
    if (r.record_failed) LogFileError(r.record_error);
}

}  // namespace

void StopRun() {
    const std::int32_t h = TheDriver().driver_handle;
    if (Output().IsRunning() && TheRun().crate_lost) {
        // A lost server gets no call, from either thread: the output thread
        // sees the run idle and makes none (its stop request would call the
        // server and wait for the call's timeout, and so would ours after it).
        TheRun().run_state.store(kRunIdle);
        Output().Discard();
    } else if (Output().IsRunning()) {
        RequestOutputStop();
    } else {
        // A lost server gets no call: each would wait for its timeout.
        if (!TheRun().crate_lost) TVK_Stop(h, 0);
        TheRun().run_state.store(kRunIdle);
    }
    DrainAfterStop();
    if (!TheRun().crate_lost) {
        TVK_MOD_SetStartMode(h, TVK_ALL_SLOTS, 0);
        CheckErr();
    }
    TheRun().ext_start_all = 0;
    Output().ReleaseWavBuffer();
    if (TheRun().record_capable && TheRecording().recording_active) {
        TheRecording().record_off_request = 0;
        CloseAndReport(TheRecording());
    }
    if (TheRun().panel) {
        TheRun().panel->SetRecordSwitch(false);
        TheRun().panel->SetGoLabel("Go");
        TheRun().panel->ShowRunActive(false);
        TheRun().panel->SetDunelSwitchDimmed(false);
        // What the views' stops do to the main panel with run state 0; done
        // here too so that the buttons are dimmed whichever port is installed.
        TheRun().panel->SetScopeButtonDimmed(true);
        TheRun().panel->SetFftButtonDimmed(true);
    }
    Scope().Stop(kRunIdle);
    Scope().StopSpectrum(kRunIdle);
}

void ResetRunClock() {
    TheRun().run_start_seconds = TheRun().now_seconds;
    TheRun().elapsed_seconds = 0;
    if (TheRun().panel) TheRun().panel->SetStopTimeValue(TheRun().stop_time);
    ShowElapsedTime();
}

void ShowElapsedTime() {
    char text[32];
    std::snprintf(text, sizeof text, "Time: %ld", static_cast<long>(TheRun().elapsed_seconds));
    if (TheRun().panel) TheRun().panel->SetElapsedText(text);
}

void SetStopTime(double seconds) {
    if (!(seconds > 0.0)) {
        TheRun().stop_time = 0;
    } else if (seconds >= 4294967295.0) {
        TheRun().stop_time = kNoStopTime;
    } else {
        TheRun().stop_time = static_cast<std::uint32_t>(seconds);
    }
}

void RecordSwitchChanged(bool on) {
    if (on) {
        TheRecording().record_on_request = 1;
    } else {
        TheRecording().record_off_request = 1;
    }
}

// Each module that takes part and has delivered data: when it delivers
// none for StallSeconds while the data server goes on (it answers, or this
// tick would have found it lost), its data stopped: another program stopped
// the crate, or the module failed. Said once per module and run.
void WatchModuleData(double now, bool overrun) {
    // Only time this program drained regularly counts: after a pause of its
    // own (it was stopped, or the ring overran and nothing was decoded) the
    // watch starts again.
    const bool paused = overrun || now - TheRun().module_watch_time > kStallSeconds / 2;
    TheRun().module_watch_time = now;
    const int visible = VisibleChannels();
    for (int m = 0; m < kModules; ++m) {
        if (paused) TheRun().module_data_time[m] = now;
        if (!ModuleTakesPart(m)) continue;
        double samples = 0.0;
        for (int k = 0; k < visible; ++k) samples += TheStream().acc[m][k].total;
        if (samples > TheRun().module_samples[m]) {
            TheRun().module_samples[m] = samples;
            TheRun().module_data_time[m] = now;
            continue;
        }
        const std::uint32_t bit = 1u << m;
        if (samples == 0.0 || (TheRun().stalled_modules & bit) != 0) continue;
        const double quiet = now - TheRun().module_data_time[m];
        if (quiet < StallSeconds(m)) continue;
        TheRun().stalled_modules |= bit;
        LogFailure("ERROR: module %d delivered no data for %.1f s while the data server goes on "
                   "(another program stopped the crate, or the module stopped); the recording "
                   "keeps everything before.",
                   m, quiet);
    }
}

void ShowRecordingStatus() {
    if (TheRun().panel) TheRun().panel->ShowRecordingStatus(RecordingStatusText(TheRecording()));
}

void MainTimerTick(double tick_time) {
    TheRun().now_seconds = std::trunc(tick_time);
    if (TheRun().run_state.load() == kRunIdle) return;

    RecordingState& rs = TheRecording();
    if (rs.record_on_request) {
        rs.record_on_request = 0;
        bool opened = false;
        if (TheRun().record_capable) {
            CloseAndReport(rs);  // a file still open (switched off and on within a tick)
            const FileResult r =
                OpenRecording(rs, TheConfig(), true, Serial(), LocalDateTimeNow(), rs.folder);
            LogFileError(r);
            opened = r.ok;
            if (opened) ShowRecordingStatus();
        } else {
            // The switch does not go off without a word: say why and how.
            LogFailure("Record to file: no channel that takes part in the run is marked for "
                       "recording. Click a channel's cell and tick \"Record to file\" in its "
                       "settings, then switch recording on.");
        }
        if (!opened && TheRun().panel) TheRun().panel->SetRecordSwitch(false);
    }

    const RingView ring = CurrentRing();
    if (TheRun().first_tick) {
        if (StreamPendingWords(TheStream(), ring) == 0) return;  // no data yet
        TheRun().first_tick = 0;
        ResetRunClock();
    }

    const PassResult r = DecodePass(rs, ring);
    if (r.decode.lost != 0) ReportOverrun(r.decode.lost);
    if (CrateStoppedAnswering(ring)) {
        // Everything drained up to the loss is kept: the recording closes
        // with it, and the run ends here.
        TheRun().crate_lost = 1;
        LogMessage("ERROR: the data server stopped answering (%.0f s without a sign of it); the "
                   "run was stopped and the recording closed.",
                   kCrateLostSeconds);
        StopRun();
        return;
    }
    WatchModuleData(tick_time, r.decode.lost != 0);
    if (r.record_failed) {
        LogFileError(r.record_error);
        CloseAndReport(rs, true);
        if (TheRun().panel) TheRun().panel->SetRecordSwitch(false);
    }
    if (rs.recording_active) {
        // The tick's samples go to the writing thread; a write that failed
        // since the last tick ends the recording here.
        const FileResult h = RecordingHandOff(rs);
        if (!h.ok) {
            LogFileError(h);
            CloseAndReport(rs, true);
            if (TheRun().panel) TheRun().panel->SetRecordSwitch(false);
        } else {
            std::string behind = RecordingBehindText(rs);
            if (!behind.empty() && rs.behind.empty()) {
                LogMessage("WARNING: the disk is not keeping up with the recording (%s).",
                           behind.c_str());
            }
            if (behind != rs.behind) {
                rs.behind = std::move(behind);
                ShowRecordingStatus();
            }
        }
    }
    if (rs.record_off_request) {
        rs.record_off_request = 0;
        CloseAndReport(rs);
    }
    // The run clock and "Stop after" go on in single-shot mode too: the
    // user still reads the time and the run still ends when asked.
    RunClockTest();
}

}  // namespace ostrel
