#include "tools/ostrel-record/record.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "acq/live_display.h"
#include "acq/recording_file.h"
#include "acq/run_control.h"
#include "acq/stream.h"
#include "acq/triggered_recording.h"
#include "lab/lab_payloads.h"
#include "lab/lab_publisher.h"
#include "lab/lab_settings.h"
#include "app/crate_startup.h"
#include "config/channel_table.h"
#include "driver/driver_state.h"
#include "driver/report.h"
#include "modules/kinds.h"
#include "platform/os/os.h"
#include "table/kind_ops.h"
#include "table/table_state.h"
#include "tools/ostrel-record/options.h"
#include "tvk/tvk.h"

#ifndef OSTREL_VERSION
#define OSTREL_VERSION "unknown"
#endif

namespace ostrel::record {

// The broker declares a publisher that went silent offline after 1.5 times this.
constexpr int kMqttKeepalive = 5;

namespace {

// The application's main-timer interval: one drain of the ring per tick.
constexpr double kTickSeconds = 0.02;
constexpr double kBudgetGrace = 1.0;   // s past the duration for a channel that falls short
// Progress: a line this often when standard error is not a terminal, and
// the one-line display's refresh when it is.
constexpr double kProgressLineSeconds = 10.0;
constexpr double kProgressTtySeconds = 0.25;

volatile std::sig_atomic_t g_stop_signal = 0;

extern "C" void OnStopSignal(int sig) {
    g_stop_signal = sig;
}

// SIGINT and SIGTERM end the run at the next tick; the sleep between ticks
// is cut short. A closed standard output must not kill the run before the
// recording is closed: SIGPIPE is ignored and the write error seen instead.
void InstallStopSignals() {
    struct sigaction sa {};
    sa.sa_handler = &OnStopSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGTERM, &sa, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    // At a file size limit the recording's write fails and is reported,
    // instead of the process being killed with the file open.
    std::signal(SIGXFSZ, SIG_IGN);
}

double Monotonic() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

void SleepUntil(double t) {
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(t);
    ts.tv_nsec = static_cast<long>((t - static_cast<double>(ts.tv_sec)) * 1e9);
    if (ts.tv_nsec >= 1000000000L) ts.tv_nsec = 999999999L;
    // An interruption (a stop signal) returns early, which is what we want.
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr);
}

// Standard error: messages, and the progress line when it is a terminal.
// Log lines clear the progress line first so the two never mix.
struct Status {
    bool tty = false;
    bool line_shown = false;

    void ClearLine() {
        if (!line_shown) return;
        std::fputs("\r\033[K", stderr);
        line_shown = false;
    }
    void Say(const std::string& text) {
        ClearLine();
        std::fprintf(stderr, "ostrel-record: %s\n", text.c_str());
    }
    void Progress(const std::string& text) {
        if (tty) {
            std::fprintf(stderr, "\r\033[K%s", text.c_str());
            line_shown = true;
        } else {
            std::fprintf(stderr, "ostrel-record: %s\n", text.c_str());
        }
        std::fflush(stderr);
    }
};
Status g_status;

void LogToStderr(std::string_view line) {
    g_status.ClearLine();
    std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
}

std::string Fmt(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Fmt(const char* format, ...) {
    char buf[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    return buf;
}

// The live-values CSV on standard output: one column per channel that is
// on and displayed in a module that takes part in the run, fixed at the
// start of the run.
class LiveValues {
  public:
    void Begin(const ConfigState& cfg, int visible) {
        std::string header = "time";
        for (int m = 0; m < kModules; ++m) {
            if (!ModuleTakesPart(m)) continue;
            for (int k = 0; k < visible; ++k) {
                const ChannelRecord& rec = cfg.table[m][k];
                if (!(rec.flags & kFlagOn) || !IsLogicalChannel(cfg.table[m], k)) continue;
                columns_.push_back({m, k});
                header += ',';
                header += ColumnHeader(m, k, rec);
            }
        }
        Write(header);
    }

    // One line of the frame's values at `seconds` since the run clock began.
    void Line(double seconds, const DisplayFrame& frame) {
        std::string line = Fmt("%.3f", seconds);
        char cell[40];
        for (const Column& c : columns_) {
            line += ',';
            if (frame.value_set[c.module][c.channel]) {
                std::snprintf(cell, sizeof cell, "%.9g", frame.value[c.module][c.channel]);
                line += cell;
            }
        }
        Write(line);
    }

    bool broken() const { return broken_; }

  private:
    struct Column {
        int module;
        int channel;
    };

    void Write(const std::string& line) {
        if (broken_) return;
        std::fputs(line.c_str(), stdout);
        std::fputc('\n', stdout);
        if (std::fflush(stdout) != 0) {
            // A reader that went away ends the live values, not the run.
            broken_ = true;
            g_status.Say(Fmt("live values stopped: standard output: %s", std::strerror(errno)));
        }
    }

    std::vector<Column> columns_;
    bool broken_ = false;
};

// Bytes of samples in the open recording, buffered ones included.
std::uint64_t RecordedSamples() {
    const RecordingState& rs = TheRecording();
    std::uint64_t bytes = static_cast<std::uint64_t>(rs.record_fill) * 2;
    struct stat st {};
    if (rs.recording_file >= 0 && ::fstat(rs.recording_file, &st) == 0 &&
        static_cast<std::uint64_t>(st.st_size) >= kRecordingDataOffset)
        bytes += static_cast<std::uint64_t>(st.st_size) - kRecordingDataOffset;
    return bytes / kTaggedSampleBytes;
}

std::uint64_t FileSamples(const std::string& path) {
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec || size < kRecordingDataOffset) return 0;
    return (size - kRecordingDataOffset) / kTaggedSampleBytes;
}

// Ends the data server when this program started it (as the application's
// shutdown does) and lets go of the crate.
void ReleaseCrate(int server) {
    if (TheDriver().driver_handle != 0) TVK_CircBufDetach(TheDriver().driver_handle);
    TheDriver().driver_handle = 0;
    // A server of ours that stopped answering is not waited for.
    if (server > 0 && !os::ExecutableHasEnded(server))
        os::TerminateExecutable(server, TheRun().crate_lost ? 0.0 : 2.0);
}

// Why channel k of module m is no input that could be recorded (a module
// that scans nothing, such as an output module, or a word of another
// channel's two-word samples), or an empty text for an input.
std::string NotAnInput(int m, int k) {
    const KindOps* kind = KindOfModule(m);
    if (kind == nullptr) return Fmt("slot %d holds no module", m);
    if (kind->scan_place == nullptr)
        return Fmt("module %d (%s) has no inputs", m, kind->name);
    if (!IsLogicalChannel(TheConfig().table[m], k))
        return Fmt("it is a word of another channel's two-word samples on module %d (%s)", m,
                   kind->name);
    return {};
}

// Marks exactly the channels of `set` for recording; says which of them
// deliver nothing (not on, beyond the displayed channels, or in a module
// that sits out runs). A channel that is no input is refused: the return
// says which and why.
std::string ApplyRecordList(const ChannelSet& set, int visible) {
    for (int m = 0; m < kModules; ++m) {
        for (int k = 0; k < kChannels; ++k) {
            if (!set.test(static_cast<std::size_t>(m * kChannels + k))) continue;
            const std::string why = NotAnInput(m, k);
            if (!why.empty())
                return Fmt("--record: %s is not an input: %s", ChannelName(m, k).c_str(),
                           why.c_str());
        }
    }
    for (int m = 0; m < kModules; ++m) {
        for (int k = 0; k < kChannels; ++k) {
            ChannelRecord& rec = Channel(m, k);
            const bool want = set.test(static_cast<std::size_t>(m * kChannels + k));
            rec.record = want ? 1 : 0;
            if (want && (!(rec.flags & kFlagOn) || k >= visible || !ModuleTakesPart(m)))
                g_status.Say(Fmt("%s is not on: it delivers no samples to record",
                                 ChannelName(m, k).c_str()));
        }
    }
    return {};
}

int MarkedChannels(int visible) {
    int n = 0;
    for (int m = 0; m < kModules; ++m)
        for (int k = 0; k < visible; ++k) {
            const ChannelRecord& rec = Channel(m, k);
            if (rec.record != 0 && (rec.flags & kFlagOn)) ++n;
        }
    return n;
}

}  // namespace

int RecordMain(int argc, char** argv) {
    const ParseResult parsed = ParseOptions(argc, argv);
    if (!parsed.error.empty()) {
        std::fprintf(stderr, "ostrel-record: %s\nTry 'ostrel-record --help'.\n",
                     parsed.error.c_str());
        return kExitUsage;
    }
    const Options& o = parsed.options;
    if (o.help) {
        std::fputs(kUsage, stdout);
        return kExitOk;
    }
    if (o.version) {
        std::printf("ostrel-record %s\n", OSTREL_VERSION);
        return kExitOk;
    }

    g_status.tty = ::isatty(STDERR_FILENO) == 1;
    InstallLogSink({&LogToStderr, nullptr});
    InstallStopSignals();

    // One program controls a crate: refused before anything is made.
    if (const std::string refused = TakeCrateControl(o.unit); !refused.empty()) {
        g_status.Say(refused);
        return kExitInUse;
    }

    if (!o.output_dir.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(o.output_dir, ec);
        if (!std::filesystem::is_directory(o.output_dir)) {
            g_status.Say(Fmt("cannot use the output folder %s: %s", o.output_dir.c_str(),
                             ec ? ec.message().c_str() : "not a folder"));
            return kExitWrite;
        }
    }
    TheRecording().folder = o.output_dir;

    // Start-up as the application's: data server, crate, settings.
    const int server = LaunchDataServer(os::ExecutableDir(), o.unit);
    AttachCrate(o.unit);
    const std::string default_settings = ReadConfiguration();
    const std::string settings = o.settings.empty() ? default_settings : o.settings;
    // This program never writes the settings file: a bad one stays as it is.
    bool refused = false;
    const bool loaded = LoadSettings(settings, /*set_aside=*/false, &refused);
    if (TheDriver().driver_handle == 0) {
        LogMessage("ERROR: Ferrun not found.");
        ReleaseCrate(server);
        return kExitNoCrate;
    }
    // A file named on the command line is meant: one that cannot be read is
    // an error, not the defaults.
    if (!o.settings.empty() && !loaded) {
        std::error_code ec;
        g_status.Say(Fmt("--settings: %s %s", settings.c_str(),
                         !std::filesystem::exists(settings, ec) ? "does not exist"
                         : refused                             ? "is not a settings file (see above)"
                                                               : "cannot be read (see above)"));
        StopCrate();
        ReleaseCrate(server);
        return kExitUsage;
    }
    const bool own_server = server > 0 && !os::ExecutableHasEnded(server);
    g_status.Say(Fmt("crate %s on unit %d (%s data server)", CrateSerial().c_str(), o.unit,
                     own_server ? "started its" : "attached to the running"));
    g_status.Say(Fmt("settings: %s (%s)", settings.c_str(),
                     loaded ? "read" : "not found: the defaults are used"));

    InstallModuleKinds();  // every slot is empty to the table until the kinds are known
    WireCrateHooks();
    LinkTableCounts();
    ActivateCrate();
    const int visible = TheTable().visible_channel_count;
    if (o.record) {
        if (const std::string why = ApplyRecordList(*o.record, visible); !why.empty()) {
            g_status.Say(why);
            StopCrate();
            ReleaseCrate(server);
            return kExitUsage;
        }
    }

    if (g_stop_signal != 0) {
        g_status.Say("stopped before the run started");
        StopCrate();
        ReleaseCrate(server);
        return kExitOk;
    }

    LiveValues live;
    if (o.interval > 0) live.Begin(TheConfig(), visible);

    // The lab's settings beside the settings file: the broker (when no
    // --mqtt names one) and the channels' limits.
    LabSettings lab_settings;
    {
        const std::string path = LabSettingsFileName(settings);
        std::vector<std::string> ignored;
        std::string error;
        if (LoadLabSettings(path, &lab_settings, &ignored, &error)) {
            g_status.Say("lab settings: " + path + " (read)");
            for (const std::string& line : ignored) g_status.Say("lab settings: " + path + ", " + line + " (left out)");
        } else if (!error.empty()) {
            g_status.Say("lab settings: " + error);
        }
    }
    const std::optional<std::string> mqtt =
        o.mqtt ? o.mqtt : lab_settings.mqtt.empty() ? std::nullopt : std::optional(lab_settings.mqtt);

    // The lab's broker: the client connects in the background; the run
    // never waits for it.
    std::optional<LabPublisher> lab;
    bool takes_part[kModules] = {};
    if (mqtt) {
        std::string why_not;
        const auto url = ParseMqttUrl(*mqtt, &why_not);
        if (!url) {
            g_status.Say("--mqtt: " + why_not);
            StopCrate();
            ReleaseCrate(server);
            return kExitUsage;
        }
        lab.emplace();
        if (const std::string e = lab->Start(*url, CrateSerial(), kMqttKeepalive); !e.empty())
            g_status.Say(e);
    }

    // A triggered recording: its buffer is sized, and refused with the
    // reason, before the run starts.
    std::optional<TriggeredRecording> triggered;
    // On the crate's external start: every module waits for the signal, and
    // the file holds the time after it from its first sample.
    const bool external = o.trigger && *o.trigger == "ext";
    if (external) {
        std::string refused_why;
        if (o.pre > 0) refused_why = "--trigger ext: nothing comes before the external start, so --pre must be 0";
        if (o.count != 1) refused_why = "--trigger ext: one external start per run, so --count must be 1";
        if (!refused_why.empty()) {
            g_status.Say(refused_why);
            StopCrate();
            ReleaseCrate(server);
            return kExitUsage;
        }
        for (int m = 0; m < kModules; ++m) {
            ChannelRecord& ch0 = TheConfig().table[m][0];
            ch0.flags = static_cast<std::uint16_t>(ch0.flags | kFlagExtStart);
        }
        g_status.Say(Fmt("triggered recording: on the crate's external start, %.3f s after it", o.post));
    }
    if (o.trigger && !external) {
        TriggerSpec spec;
        std::string why_not;
        if (!ParseTriggerSpec(*o.trigger, &spec, &why_not)) {
            g_status.Say(why_not);
            StopCrate();
            ReleaseCrate(server);
            return kExitUsage;
        }
        spec.pre = o.pre;
        spec.post = o.post;
        spec.count = o.count;
        triggered.emplace(TheRecording(), spec);
        if (const std::string refused_why = triggered->Arm(TheConfig(), FreeMemoryBytes());
            !refused_why.empty()) {
            g_status.Say("--trigger: " + refused_why);
            StopCrate();
            ReleaseCrate(server);
            return kExitUsage;
        }
        AddStreamSink(&triggered->words_sink());
        AddStreamSink(&triggered->watch_sink());
        g_status.Say(Fmt("triggered recording: %s, %.3f s before and %.3f s after, %d file%s",
                         o.trigger->c_str(), o.pre, o.post, o.count, o.count == 1 ? "" : "s"));
    }
    auto drop_trigger_sinks = [&] {
        if (!triggered) return;
        RemoveStreamSink(&triggered->words_sink());
        RemoveStreamSink(&triggered->watch_sink());
    };

    const std::uint64_t words_before_run = CurrentRing().words_written;
    if (!StartRun()) {
        const bool nothing = TheRun().any_module_active == 0;
        g_status.Say(nothing ? "no module takes part in a run: nothing to acquire"
                             : "the crate did not start a run (the reason is above)");
        drop_trigger_sinks();
        StopCrate();
        ReleaseCrate(server);
        return nothing ? kExitNothingRun : kExitNoCrate;
    }
    const double t_started = Monotonic();
    if (lab) {
        std::array<std::string, kModules> kinds;
        for (int m = 0; m < kModules; ++m) {
            takes_part[m] = ModuleTakesPart(m);
            const KindOps* k = KindOfModule(m);
            kinds[static_cast<std::size_t>(m)] = k != nullptr && k->name != nullptr ? k->name : "";
        }
        lab->Birth(BirthPayload(TheConfig(), visible, CrateSerial(), "ostrel-record", kinds, takes_part,
                                &lab_settings.limits));
    }
    // A run of a set length records each channel's first `duration`
    // seconds: floor(duration x rate) samples, however the ticks fall.
    if (!triggered)
        SetRecordingBudget(TheRecording(), TheConfig(), visible,
                           external ? o.post : o.duration ? *o.duration : 0.0);
    if (external && !TheRun().ext_start_all) {
        g_status.Say("--trigger ext: the modules could not all be set to wait for the external start");
        StopCrate();
        ReleaseCrate(server);
        return kExitUsage;
    }
    bool switch_on = false;
    std::vector<std::string> files;
    if (triggered) {
        // The recording switch follows the trigger (checked every tick).
    } else if (external) {
        g_status.Say("waiting for the external start");  // the switch goes on with the first data
    } else if (TheRun().record_capable) {
        RecordSwitchChanged(true);  // the first tick opens the recording
    } else {
        g_status.Say("no channel that is on is marked for recording: nothing is recorded");
    }

    // The main timer: drain the ring every tick; the display refresh at the
    // live-values interval, counted from the first data like the run clock.
    DisplayFrame frame;
    LimitWatch limit_watch;
    bool any_limit = false;
    for (const auto& row : lab_settings.limits)
        for (const ChannelLimit& l : row) any_limit = any_limit || l.Any();
    DisplayInput display;
    display.visible_channel_count = visible;
    auto refresh = [&] {
        display.strip_channel_count = TheTable().strip_channel_count;
        DisplayRefresh(TheStream(), TheConfig(), TheConversion(), TheDisplay(), display, frame);
    };
    double t_first_data = -1.0;
    double t_last_drain = t_started;
    long lines = 0;
    double last_line = 0.0;
    double next_progress = t_started + (g_status.tty ? kProgressTtySeconds : kProgressLineSeconds);
    std::string opened;
    std::string why = "interrupted";
    bool write_failed = false;
    bool no_trigger = false;
    std::string external_start;  // the wall clock of the external start
    std::uint64_t lost_said = 0;
    for (double tick = t_started;; tick += kTickSeconds) {
        const double now = Monotonic();
        MainTimerTick(now);
        t_last_drain = now;
        if (TheRecording().recording_file >= 0 &&
            (opened.empty() || (triggered && opened != TheRecording().recording_name))) {
            opened = TheRecording().recording_name;
            files.push_back(opened);
            g_status.Say("recording to " + opened);
        }
        if (triggered) {
            const bool want = triggered->want_recording();
            if (want != switch_on) {
                RecordSwitchChanged(want);
                switch_on = want;
                if (want) g_status.Say("triggered at " + triggered->last().wall_clock);
            }
            if (triggered->state() == TriggeredRecording::State::kDone &&
                TheRecording().recording_file < 0) {
                why = triggered->StatusText();
                break;
            }
        }
        if (lab) {
            if (const std::string said = lab->TakeStatus(); !said.empty()) g_status.Say(said);
        }
        if (TheRecording().failures > 0) {
            write_failed = true;
            why = "the recording failed";
            if (lab) lab->Event(EventPayload(now - t_started, "recording", "the recording failed"));
            break;
        }
        if (TheRun().crate_lost) {
            why = "the data server stopped answering";
            if (lab) lab->Event(EventPayload(now - t_started, "crate lost", why));
            break;
        }
        if (TheRun().stalled_modules != 0) {
            why = "a module stopped delivering data";
            break;
        }
        if (TheRun().run_state.load() == kRunIdle) {
            why = "the run stopped";
            break;
        }
        if (t_first_data < 0 && TheRun().first_tick == 0) {
            t_first_data = now;
            if (external) {
                external_start = WallClockNow();
                g_status.Say("external start at " + external_start);
                if (TheRun().record_capable)
                    RecordSwitchChanged(true);  // the next tick opens the recording
                else
                    g_status.Say("no channel that is on is marked for recording: nothing is recorded");
            }
        }
        if (external && t_first_data < 0 && o.duration && now - t_started >= *o.duration) {
            why = "no external start came before the duration ended";
            no_trigger = true;
            break;
        }
        if (t_first_data >= 0) {
            const double elapsed = now - t_first_data;
            const double every = o.interval > 0 ? o.interval : (lab || any_limit ? 1.0 : 0.0);
            if (every > 0 && elapsed >= static_cast<double>(lines + 1) * every) {
                refresh();
                if (o.interval > 0) live.Line(elapsed, frame);
                for (const LimitChange& c : limit_watch.Check(lab_settings.limits, frame)) {
                    const std::string unit = LiveUnit(TheConfig().table[c.module][c.channel]);
                    g_status.Say("limit: " + LimitChangeText(c, unit));
                    if (lab) lab->Event(LimitEventPayload(elapsed, c, unit));
                }
                if (lab) {
                    DataState d;
                    d.time = elapsed;
                    d.running = TheRun().run_state.load() != kRunIdle;
                    d.recording = TheRecording().recording_file >= 0;
                    d.file = d.recording ? TheRecording().recording_name : std::string();
                    d.lost = TheStream().lost_samples;
                    lab->Data(DataPayload(TheConfig(), visible, frame, d, takes_part));
                    if (d.lost > lost_said) {
                        lab->Event(EventPayload(elapsed, "overrun",
                                                Fmt("%llu samples lost", static_cast<unsigned long long>(d.lost))));
                        lost_said = d.lost;
                    }
                }
                ++lines;
                last_line = elapsed;
            }
            // The run ends once the duration has passed and the recording
            // holds every channel's samples of it (or, when a channel falls
            // short, a second later).
            if (triggered && o.duration && elapsed >= *o.duration &&
                TheRecording().recording_file < 0 && !triggered->want_recording()) {
                why = triggered->files() == 0 ? "no trigger came before the duration ended"
                                              : "duration reached";
                no_trigger = triggered->files() < o.count;
                break;
            }
            if (external && elapsed >= o.post &&
                (TheRecording().recording_file < 0 || RecordingBudgetSpent(TheRecording()) ||
                 elapsed >= o.post + kBudgetGrace)) {
                why = "the time after the external start recorded";
                break;
            }
            if (!triggered && !external && o.duration && elapsed >= *o.duration &&
                (!TheRecording().budgeted || TheRecording().recording_file < 0 ||
                 RecordingBudgetSpent(TheRecording()) || elapsed >= *o.duration + kBudgetGrace)) {
                why = "duration reached";
                break;
            }
        }
        if (g_stop_signal != 0) {
            why = g_stop_signal == SIGINT ? "interrupted (SIGINT)" : "interrupted (SIGTERM)";
            break;
        }
        if (now >= next_progress) {
            const double elapsed = t_first_data < 0 ? 0.0 : now - t_first_data;
            g_status.Progress(Fmt("%.1f s, %llu samples recorded, %llu lost", elapsed,
                                  static_cast<unsigned long long>(RecordedSamples()),
                                  static_cast<unsigned long long>(TheStream().lost_samples)));
            next_progress = now + (g_status.tty ? kProgressTtySeconds : kProgressLineSeconds);
        }
        // A late tick is not made up for: the next one follows at once.
        if (tick + kTickSeconds < now) tick = now;
        SleepUntil(tick + kTickSeconds);
    }

    // The samples drained since the last live line make one more line.
    if (o.interval > 0 && t_first_data >= 0 && !write_failed &&
        t_last_drain - t_first_data - last_line > 1e-3) {
        refresh();
        bool any = false;
        for (const auto& row : frame.value_set)
            for (bool b : row) any = any || b;
        if (any) live.Line(t_last_drain - t_first_data, frame);
    }

    // Stop as the Stop button does: the crate stops and the recording
    // closes with the samples still in its buffer.
    const std::uint64_t failures_before_close = TheRecording().failures;
    StopCrate();
    drop_trigger_sinks();
    // Every sample the crate wrote in this run (two ring words each): each
    // was drained or counted lost.
    const std::uint64_t crate_samples = (CurrentRing().words_written - words_before_run) / 2;
    if (TheRecording().failures > failures_before_close) write_failed = true;
    ReleaseCrate(server);
    InstallLogSink({});

    g_status.ClearLine();
    g_status.Say(Fmt("%s after %.3f s of data (run %.3f s from the start of the crate)",
                     why.c_str(), t_first_data < 0 ? 0.0 : t_last_drain - t_first_data,
                     t_last_drain - t_started));
    // The external start's file: its trigger at its first sample.
    if (external && !opened.empty()) {
        TriggerSidecar t;
        t.channel = "ext";
        t.edge = "external";
        t.level = 0;
        t.crossing_time = 0;
        t.crossing_sample = 0;
        t.wall_clock = external_start;
        if (const std::string e = WriteTriggerSidecar(opened, t); !e.empty())
            g_status.Say("cannot write " + TriggerSidecarPath(opened) + ": " + e);
    }
    if (triggered || external) {
        for (const std::string& f : files) {
            const auto t = ReadTriggerSidecar(f);
            g_status.Say(Fmt("%s: %llu samples, trigger at %.6f s", f.c_str(),
                             static_cast<unsigned long long>(FileSamples(f)),
                             t ? t->crossing_time : -1.0));
        }
    }
    if (!opened.empty()) {
        const int marked = MarkedChannels(visible);
        g_status.Say(Fmt("recorded %llu samples of %d channel%s to %s",
                         static_cast<unsigned long long>(FileSamples(opened)), marked,
                         marked == 1 ? "" : "s", opened.c_str()));
        g_status.Say(Fmt("writing: queue high-water %s of %s, %llu waits for the disk",
                         FileSizeText(TheRecording().queue_high_water).c_str(),
                         FileSizeText(static_cast<std::uint64_t>(RecordingWriter::kDefaultBlocks) *
                                      RecordingWriter::kDefaultBlockBytes)
                             .c_str(),
                         static_cast<unsigned long long>(TheRecording().writer_waits)));
    }
    g_status.Say(Fmt("%llu samples lost (the crate wrote %llu)",
                     static_cast<unsigned long long>(TheStream().lost_samples),
                     static_cast<unsigned long long>(crate_samples)));

    if (TheRun().crate_lost) return kExitCrateLost;
    if (TheRun().stalled_modules != 0) return kExitStalled;
    if (write_failed) return kExitWrite;
    if (TheStream().lost_samples != 0) return kExitLost;
    if (no_trigger) return kExitNoTrigger;
    return kExitOk;
}

}  // namespace ostrel::record
