/*
 * Chooses a DAC rate the output module accepts, fills the two halves of the output area, and keeps
 * refilling them from a timer callback until the run stops. StartOutput binds the run context
 * first, because the rate search, the fills and the prestage all work from it; it then takes the
 * sine path or, with a WAV file open, StartFileOutput. On either path the rate and the published
 * settings must be in place before the first fill, and both halves must be filled before the timer
 * starts. From then on OutputTimer alone advances output_block and calls the same fill functions,
 * which continue from output_time or from the file position.
 */
#include "output/generator.h"
#include "config/module_programming.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "acq/run_control.h"
#include "config/channel_table.h"
#include "driver/driver_state.h"
#include "driver/report.h"
#include "tvk/tvk.h"

namespace ostrel {


namespace {

// Lines the output thread may leave for the log before the UI thread
// empties the queue; more are dropped (they also went to standard error).
constexpr std::size_t kMaxPendingLines = 16;

// Record of the output module that holds the per-channel output rate.
constexpr int kRateRecord = 8;

// Rejects -1, the value for no output module, before a slot is used as an index into the channel
// table.
bool ValidSlot(int slot) { return slot >= 0 && slot < kModules; }

// Reads until `bytes` bytes have arrived, the file ends, or an error occurs.
// Returns the bytes read, or -1 on an error (errno tells which).
long ReadFully(int fd, void* dest, std::size_t bytes) {
    auto* p = static_cast<unsigned char*>(dest);
    std::size_t done = 0;
    while (done < bytes) {
        // A read may deliver fewer bytes than asked, so each pass asks only for the remainder,
        // placed behind what has already arrived.
        const ssize_t n = ::read(fd, p + done, bytes - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n == 0) {
            // End of file is not an error: the caller gets a short count and compares it with what
            // it asked for.
            break;
        } else if (errno != EINTR) {
            // An interrupted read is simply tried again. On any other error the bytes already read
            // are not reported, though they remain in the buffer.
            return -1;
        }
    }
    return static_cast<long>(done);
}

// The file position to the data chunk's first sample; false (errno set)
// when it fails.
bool SeekToSamples() {
    // wav_position counts from the data chunk's start, not the file's, so it goes back to 0 with
    // every seek; ReadWavFrames derives the bytes left from it.
    TheOutput().wav_position = 0;
    const off_t at = static_cast<off_t>(TheOutput().wav_data_offset);
    return ::lseek(TheOutput().wav_file, at, SEEK_SET) == at;
}

// Playback of the file is over for this run: logged once, idle code after.
void FailPlayback(int error) {
    // The exchange lets only the first failure of a run through to the log; later calls see true
    // and return.
    if (TheOutput().wav_failed.exchange(true)) return;
    PostOutputLog("ERROR: cannot read %s: %s; playback ended.", TheOutput().run.wav_name.c_str(),
                  std::strerror(error));
}

// The resampler's input: the file's next frames, through wav_buffer.
std::size_t PullWavFrames(void* /*context*/, std::int16_t* dest, std::size_t frames) {
    OutputState& o = TheOutput();
    if (o.wav_failed.load() || o.wav_channels <= 0) return 0;
    // The channel count was checked above, so this cannot divide by zero. A request larger than
    // wav_buffer is cut to what fits, and the resampler gets a short count.
    const std::size_t room = o.wav_buffer.size() / static_cast<std::size_t>(o.wav_channels);
    const std::size_t want = std::min(frames, room);
    const std::int32_t n = ReadWavFrames(static_cast<std::int32_t>(want));
    if (n <= 0) return 0;
    std::copy_n(o.wav_buffer.data(), static_cast<std::size_t>(n) * o.wav_channels, dest);
    return static_cast<std::size_t>(n);
}

// Hands the result through unchanged, so a search can be wrapped in this call. A failed search
// does not stop the run: its actual rate is still used.
RateSearch LogFailedSearch(const RateSearch& r, double target) {
    if (!r.found) {
        LogMessage(
            "ERROR: the output module gives no DAC rate at or below %.2f Hz (%d requests%s); it "
            "plays at %.2f Hz.",
            target, r.requests, r.driver_error ? ", driver error" : "", r.actual);
    }
    return r;
}

// Handle and slot are captured by value, so the returned call does not depend on the run context
// staying as it is.
DacRateCall FoltRateCall(std::int32_t handle, int slot) {
    return [handle, slot](double request, double* actual) {
        return TVK_Folt_SetDacRate(handle, static_cast<std::uint8_t>(slot), request, actual);
    };
}

// Fixes the run context: the output module, the driver handle and the
// output area. False (logged) when the output area cannot be reached.
bool BindRun(int slot) {
    OutputRun& run = TheOutput().run;
    // Starting from a fresh context clears playing_file and resampling from the run before; the
    // sine path relies on this because it never sets them.
    run = OutputRun{};
    run.handle = TheDriver().driver_handle;
    run.slot = slot;
    run.crate = TheDriver().crate;
    run.buffer = run.crate.output_buffer();
    run.length = run.crate.output_length();
    // Below 16 words a half would hold no complete frame: FramesPerHalf divides by 16, so 15 words
    // give 0 frames and 16 give 1.
    if (!run.crate.bound() || run.buffer == nullptr || run.length < 16) {
        LogMessage("ERROR: the output buffer of the crate cannot be reached; no output in this run.");
        return false;
    }
    return true;
}

// A half is length / 2 words and a frame is 8 words, hence length / 16: an area of 1600 words has
// 100 frames in each half.
std::uint32_t FramesPerHalf() { return TheOutput().run.length / 16; }

// Only the lowest bit of the argument counts, so even numbers give the first half and odd numbers
// the second.
std::uint16_t* HalfStart(int half) {
    return TheOutput().run.buffer + static_cast<std::size_t>(half & 1) * (TheOutput().run.length / 2);
}

void SetChannelRate(double actual) {
    // The DAC rate covers the whole module and is shared by its 8 channels: 352800 Hz gives 44100
    // frames per second.
    const double per_channel = actual / 8.0;
    Channel(TheOutput().run.slot, kRateRecord).rate = per_channel;
    TheOutput().run.channel_rate = per_channel;
}

// Prestages the module with both halves filled and starts the timer; when
// no timer can be made, the output module slot becomes -1.
void PrestageAndStartTimer() {
    const OutputRun& run = TheOutput().run;
    TVK_MOD_OutputPrestage(run.handle, static_cast<std::uint8_t>(run.slot));
    CheckErr();
    // The counters are cleared before the timer exists, since its first tick may come at once on
    // another thread. A block count of 0 makes half 0 the first to be refilled.
    TheOutput().output_block.store(0);
    TheOutput().ticks.store(0);
    TheOutput().stop_tick.store(0);
    const int id = TheOutput().timers
                       ? TheOutput().timers->NewAsyncTimer(kOutputTimerPeriod, &OutputTimer)
                       : -1;
    if (id < 0) {
        TheOutput().output_timer = -1;
        // With the slot at -1 PublishOutputSettings publishes defaults and a later StartOutput
        // returns at once.
        TheProgramming().output_module_slot.store(-1);
        LogMessage("ERROR: the output thread cannot be started; the run goes on without output.");
        return;
    }
    TheOutput().output_timer = id;
}

}  // namespace

void ResetOutputState() {
    OutputState& o = TheOutput();
    // The descriptor must be closed before wav_file is set to -1 below, or it would be lost.
    if (o.wav_file >= 0) ::close(o.wav_file);
    o.output_timer = -1;
    o.output_block.store(0);
    o.output_time = 0.0;
    o.output_channel = 0;
    o.wav_file = -1;
    o.wav_name.clear();
    o.wav_channels = 0;
    o.wav_rate = 0;
    o.wav_data_offset = 0;
    o.wav_data_bytes = 0;
    o.wav_position = 0;
    // Swapping with an empty vector gives the memory back; clear() would keep the capacity.
    std::vector<std::int16_t>().swap(o.wav_buffer);
    o.wav_resampler.Close();
    o.wav_cycle.store(0);
    o.wav_end_count.store(0);
    o.wav_failed.store(false);
    o.run = OutputRun{};
    {
        std::lock_guard lock(o.settings_mutex);
        o.published = OutputSettings{};
    }
    {
        std::lock_guard lock(o.log_mutex);
        o.pending_log.clear();
    }
    o.ticks.store(0);
    o.stop_tick.store(0);
    o.timers = nullptr;
}

// Yields 0 when no channel is on; both start functions replace that with kMaxDacRate.
double total_sample_rate() {
    double sum = 0.0;
    for (int m = 0; m < kModules; ++m)
        for (int c = 0; c < kChannels; ++c) {
            const ChannelRecord& r = TheConfig().table[m][c];
            if (r.flags & kFlagOn) sum += r.rate;
        }
    return sum;
}

// Example: with r = 4500 the requests are 4500, 3500, 2500 and so on. If the driver answers 5000
// to the first and 3400 to the second, the search ends after two requests with 3400.
RateSearch SearchSineDacRate(double r, const DacRateCall& set_rate,
                             const std::function<void()>& check_err) {
    RateSearch s;
    // Written as a negation so that a rate that is not a number also takes this single-request
    // path instead of entering the loop.
    if (!(r > kSearchAbove)) {
        // One request; its result is not examined.
        s.request = r;
        s.actual = 0.0;
        set_rate(r, &s.actual);
        s.requests = 1;
        return s;
    }
    double request = std::min(r, kMaxDacRate);
    for (;;) {
        s.request = request;
        // Cleared before each request so that an answer left from the previous one cannot be taken
        // for this one's.
        s.actual = 0.0;
        const std::int32_t st = set_rate(request, &s.actual);
        ++s.requests;
        if (check_err) check_err();
        if (st < 0) {
            // The driver refuses this rate (a module that cannot run so
            // fast): its answer means nothing; the next rate down may do.
            s.driver_error = true;
            s.actual = 0.0;
        } else if (s.actual <= r) {
            return s;
        }
        request -= kSineSearchStep;
        // From 4500 the last request is 500, as the next would be -500. From the 1e6 maximum both
        // limits are met together, after 1000 requests.
        if (request <= 0.0 || s.requests >= kMaxRateRequests) {
            s.found = false;
            return s;
        }
    }
}

// Unlike the sine search, a refused request ends this one. With steps of 10 Hz, 1000 requests
// reach no further than 9990 Hz below the target.
RateSearch SearchFileDacRate(double target, const DacRateCall& set_rate,
                             const std::function<void()>& check_err) {
    RateSearch s;
    double request = target;
    double last = target;
    for (;;) {
        s.actual = 0.0;
        const std::int32_t st = set_rate(request, &s.actual);
        ++s.requests;
        if (check_err) check_err();
        // Saved before the step down, because request already holds the next, unsent rate when the
        // loop ends.
        last = request;
        request -= kFileSearchStep;
        if (st < 0) {
            s.found = false;
            s.driver_error = true;
            break;
        }
        if (s.actual <= target || request <= 0.0) break;
        if (s.requests >= kMaxRateRequests) {
            s.found = false;
            break;
        }
    }
    // The loop also ends when the next request would be 0 or less, even if the last actual rate
    // was still too high; that case is marked as not found here.
    if (s.found && !(s.actual <= target)) s.found = false;  // the request reached 0 first
    // The last requested rate once more: the rate it gives is the output's.
    s.request = last;
    s.actual = 0.0;
    // Sent after a failed search too, so the reported actual rate belongs to the request the
    // module received last.
    set_rate(last, &s.actual);
    ++s.requests;
    return s;
}

void StartOutput() {
    const int slot = TheProgramming().output_module_slot.load();
    if (!ValidSlot(slot)) return;
    if (TheOutput().output_timer >= 0) DiscardOutputTimer();  // never two output threads
    // Reset before the first fill, so a run's waveform starts at frame 0 and not where the
    // previous run ended.
    TheOutput().output_time = 0.0;
    if (!BindRun(slot)) return;
    if (WavFileOpen()) {
        StartFileOutput();
        return;
    }
    OutputRun& run = TheOutput().run;
    double r = total_sample_rate();
    if (r == 0.0) r = kMaxDacRate;
    const RateSearch s = LogFailedSearch(
        SearchSineDacRate(r, FoltRateCall(run.handle, slot), [] { CheckErr(); }), r);
    // The order matters: FillSineHalf computes with the channel rate and reads the published
    // settings, so both are set before the two fills.
    SetChannelRate(s.actual);
    PublishOutputSettings();
    FillSineHalf(0);
    FillSineHalf(1);
    PrestageAndStartTimer();
}

void StartFileOutput() {
    OutputRun& run = TheOutput().run;
    // Needs the context that BindRun sets; without a valid slot and buffer nothing is started.
    if (!ValidSlot(run.slot) || run.buffer == nullptr) return;
    const std::size_t frames = FramesPerHalf();
    const std::size_t samples = frames * static_cast<std::size_t>(std::max(TheOutput().wav_channels, 0));

    double total = total_sample_rate();
    if (total == 0.0) total = kMaxDacRate;
    // The module need not run faster than the file: at 44100 Hz the target is at most 352800 Hz,
    // or the total acquisition rate if that is lower.
    const double target = std::min(total, static_cast<double>(TheOutput().wav_rate) * 8.0);
    const RateSearch s = LogFailedSearch(
        SearchFileDacRate(target, FoltRateCall(run.handle, run.slot), [] { CheckErr(); }), target);
    SetChannelRate(s.actual);

    try {
        // Sized for one half of the file's frames. ReadWavFrames never reads more than this buffer
        // holds, so its size also limits each read.
        TheOutput().wav_buffer.assign(samples, 0);
    } catch (const std::bad_alloc&) {
        LogMessage("ERROR: no memory for the samples of %s; no output in this run.",
                   TheOutput().wav_name.c_str());
        std::vector<std::int16_t>().swap(TheOutput().wav_buffer);
        return;
    }
    const double file_rate = static_cast<double>(TheOutput().wav_rate);
    run.resampling = false;
    // For a 44100 Hz file the tolerance is 22.05 Hz: at 44110 Hz the frames are played as they
    // are, at 44150 Hz they are resampled.
    if (run.channel_rate > 0.0 &&
        std::fabs(run.channel_rate - file_rate) > kResampleTolerance * file_rate) {
        std::string error;
        bool open = TheOutput().wav_resampler.Open(TheOutput().wav_channels,
                                                run.channel_rate / file_rate, frames, &error);
        if (open) {
            // wav_buffer takes the resampler's input a chunk at a time.
            try {
                // In this mode the half is built from the resampler's own output, so wav_buffer
                // only has to hold one input chunk.
                TheOutput().wav_buffer.assign(TheOutput().wav_resampler.chunk() *
                                               static_cast<std::size_t>(TheOutput().wav_channels),
                                           0);
            } catch (const std::bad_alloc&) {
                // Without its input buffer the resampler is of no use; it is closed and the case
                // is reported below like a failed Open.
                TheOutput().wav_resampler.Close();
                error = "no memory";
                open = false;
            }
        }
        if (open) {
            run.resampling = true;
            LogMessage("File %s: %d Hz resampled to %.2f Hz", TheOutput().wav_name.c_str(),
                       static_cast<int>(TheOutput().wav_rate), run.channel_rate);
        } else {
            // Playback still goes on with run.resampling false: the frames go out unconverted at
            // the module's rate, so pitch and duration change.
            LogMessage("ERROR: %s cannot be resampled from %d Hz to %.2f Hz (%s); it plays at "
                       "%.2f Hz.",
                       TheOutput().wav_name.c_str(), static_cast<int>(TheOutput().wav_rate),
                       run.channel_rate, error.c_str(), run.channel_rate);
        }
    }
    run.playing_file = true;
    // The output thread's error lines use this copy, not the wav_name that the UI thread sets when
    // a file is chosen.
    run.wav_name = TheOutput().wav_name;
    // Cleared before RewindWav, which may set it again when the seek fails; the halves then get no
    // file frames.
    TheOutput().wav_failed.store(false);
    RewindWav();
    PublishOutputSettings();
    FillFileHalf(0);
    FillFileHalf(1);
    PrestageAndStartTimer();
}

bool OutputTimerExists() { return TheOutput().output_timer >= 0; }

// The flush comes after the discard has waited for a running tick, so lines from the last tick are
// logged too.
void DiscardOutputTimer() {
    if (TheOutput().output_timer >= 0 && TheOutput().timers)
        TheOutput().timers->DiscardAsyncTimer(TheOutput().output_timer);
    TheOutput().output_timer = -1;
    FlushOutputLog();
}

void ReleaseWavBuffer() {
    std::vector<std::int16_t>().swap(TheOutput().wav_buffer);
    TheOutput().wav_resampler.Close();
}

int OutputTimer(int /*reserved*/, int /*timer_id*/, int event, void* /*callback_data*/,
                int /*event_data1*/, int /*event_data2*/) {
    if (event != kOutputTickEvent) return 0;
    // Every tick event is counted, even when the run is idle. fetch_add returns the old value,
    // hence the + 1.
    const std::uint32_t tick = TheOutput().ticks.fetch_add(1) + 1;
    const std::int32_t state = TheRun().run_state.load();
    if (state == kRunIdle || TheProgramming().output_module_slot.load() == -1) return 0;
    const OutputRun& run = TheOutput().run;
    if (state == kRunStopRequested) {
        TVK_Stop(run.handle, 0);
        // Stored before run_state becomes idle, so a thread that sees the idle state also finds
        // the tick of this stop.
        TheOutput().stop_tick.store(tick);
        TheRun().run_state.store(kRunIdle);
        return 0;
    }
    const std::uint32_t block = static_cast<std::uint32_t>(TheOutput().output_block.load());
    // Example: after the start both counts are 0 and both halves are full. When the index becomes
    // 1, half 0 has been taken and is refilled, and output_block becomes 1; at index 2 it is half
    // 1's turn. Testing for equality, not order, also holds when the 32-bit count wraps.
    if (block == run.crate.LoadOutputBlockIndex()) return 0;  // nothing to refill
    const int half = static_cast<int>(block & 1u);
    TheOutput().output_block.store(static_cast<std::int32_t>(block + 1));
    if (run.playing_file) {
        FillFileHalf(half);
    } else {
        FillSineHalf(half);
    }
    // The driver is told only after the half is completely written.
    TVK_CircBufOutputUpdate(run.handle);
    return 0;
}

void FillSineHalf(int half) {
    if (TheOutput().run.buffer == nullptr) return;
    const OutputSettings settings = PublishedOutputSettings();
    // The returned frame count is the start of the next call, so the wave continues across the
    // border between halves.
    TheOutput().output_time = SynthesizeFrames(HalfStart(half), FramesPerHalf(), settings,
                                            TheOutput().run.channel_rate, TheOutput().output_time);
}

void FillFileHalf(int half) {
    if (TheOutput().run.buffer == nullptr) return;
    // Without resampling or cycling, each fill that meets the end adds one. The half with the
    // file's last frames may bring the count to 1, and the following three fills, which get no
    // frames, bring it to 4. Both halves then hold idle code and need no more writing.
    if (TheOutput().wav_end_count.load() > 3) return;  // the half keeps what it holds
    const std::uint32_t frames = FramesPerHalf();
    const OutputSettings settings = PublishedOutputSettings();
    if (TheOutput().run.resampling) {
        const std::size_t n = TheOutput().wav_resampler.Produce(&PullWavFrames, nullptr, frames);
        CopyFileFrames(HalfStart(half), frames, settings, TheOutput().wav_resampler.out(), n,
                       TheOutput().wav_channels);
        return;
    }
    // After a failure no read is attempted; zero frames leave the whole half to the idle code.
    const std::int32_t n =
        TheOutput().wav_failed.load() ? 0 : ReadWavFrames(static_cast<std::int32_t>(frames));
    CopyFileFrames(HalfStart(half), frames, settings, TheOutput().wav_buffer.data(),
                   static_cast<std::size_t>(std::max(n, 0)), TheOutput().wav_channels);
}

// Reads frames until `frames` have arrived. At the end of the data chunk
// (or of the file, when it is cut short): with cycling off, wav_end_count
// goes up by one and the frames read so far are returned; with cycling on,
// the file is rewound to the data chunk and the read goes on, unless the
// chunk holds nothing (not one frame), in which case the end counts as with
// cycling off and the rest of the half plays the idle code.
// A read or seek error ends playback for the run with a log line.
std::int32_t ReadWavFrames(std::int32_t frames) {
    OutputState& o = TheOutput();
    const std::int32_t channels = o.wav_channels;
    if (o.wav_file < 0 || channels <= 0 || frames <= 0) return 0;
    const std::size_t frame_bytes = static_cast<std::size_t>(channels) * 2;
    const std::size_t room = o.wav_buffer.size() / static_cast<std::size_t>(channels);
    const std::size_t want = std::min(static_cast<std::size_t>(frames), room);
    std::size_t got = 0;
    bool rewound = false;
    // Example with cycling on: 100 frames are wanted and 30 are left. The first pass reads 30, the
    // file is rewound, and the second pass reads 70 from the start. A chunk shorter than the
    // request is gone through several times.
    while (got < want) {
        // Limits reads to the data chunk, so other chunks that follow it in the file are not
        // played as samples.
        const std::int64_t left = std::max<std::int64_t>(o.wav_data_bytes - o.wav_position, 0);
        const std::size_t ask = static_cast<std::size_t>(
            std::min<std::int64_t>(static_cast<std::int64_t>((want - got) * frame_bytes), left));
        // The buffer holds 16-bit samples, so the offset is counted in samples (frames times
        // channels) while the amount asked is in bytes.
        const long bytes = ReadFully(o.wav_file, o.wav_buffer.data() + got * channels, ask);
        if (bytes < 0) {
            FailPlayback(errno);
            break;
        }
        o.wav_position += bytes;
        // Rounds down: if the file is cut off inside a frame, the incomplete frame is not counted
        // and the next read overwrites it.
        const std::size_t n = static_cast<std::size_t>(bytes) / frame_bytes;
        got += n;
        if (got >= want) break;
        // The second test prevents an endless loop: a pass that yields no frame straight after a
        // rewind means another rewind would yield none either.
        if (o.wav_cycle.load() == 0 || (rewound && n == 0)) {
            o.wav_end_count.fetch_add(1);
            break;
        }
        o.wav_end_count.store(0);
        if (!SeekToSamples()) {
            FailPlayback(errno);
            break;
        }
        rewound = true;
    }
    return static_cast<std::int32_t>(got);
}

void RewindWav() {
    // A count above 3 from an earlier playback would make FillFileHalf skip every half.
    TheOutput().wav_end_count.store(0);
    if (TheOutput().wav_file >= 0 && !SeekToSamples()) FailPlayback(errno);
}

void PublishOutputSettings() {
    const int slot = TheProgramming().output_module_slot.load();
    OutputSettings s{};
    // Built before the lock is taken, so the output thread can be held up only for the short copy.
    // Without a valid slot the default settings are published.
    if (ValidSlot(slot)) s = SettingsFromRecords(&Channel(slot, 0));
    std::lock_guard lock(TheOutput().settings_mutex);
    TheOutput().published = s;
}

OutputSettings PublishedOutputSettings() {
    std::lock_guard lock(TheOutput().settings_mutex);
    return TheOutput().published;
}

bool WavFileOpen() { return TheOutput().wav_file >= 0; }

bool OpenWavFile(const std::string& path) {
    OutputState& o = TheOutput();
    o.wav_name = path;
    o.wav_problem.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        o.wav_problem = std::strerror(errno);
        LogFailure("Cannot open %s", path.c_str());
        return false;
    }
    const WavLayout layout = ReadWavLayout(fd);
    const off_t start = layout.format ? static_cast<off_t>(layout.format->data_offset) : 0;
    // When no format was found the first test is already true and no seek is made; the messages
    // below use the same distinction to choose between the errno text and the layout's problem.
    if (!layout.format || ::lseek(fd, start, SEEK_SET) != start) {
        o.wav_problem = "unsupported wav format: " +
                        (layout.format ? std::string(std::strerror(errno)) : layout.problem);
        LogFailure("%s: unsupported wav format: %s; %s", path.c_str(),
                   layout.format ? std::strerror(errno) : layout.problem.c_str(), kWavSupported);
        ::close(fd);
        return false;
    }
    const WavFormat& format = *layout.format;
    // The playback fields are set only after all tests have passed, so a refused file leaves them
    // untouched.
    o.wav_file = fd;
    o.wav_channels = format.channels;
    o.wav_rate = format.rate;
    o.wav_data_offset = format.data_offset;
    o.wav_data_bytes = format.data_bytes;
    o.wav_position = 0;
    LogMessage("File %s: channels: %d, rate: %d Hz", path.c_str(), static_cast<int>(o.wav_channels),
               static_cast<int>(o.wav_rate));
    return true;
}

void CloseWavFile() {
    OutputState& o = TheOutput();
    if (o.wav_file < 0) return;
    ::close(o.wav_file);
    o.wav_file = -1;
    LogMessage("File %s closed", o.wav_name.c_str());
}

void PostOutputLog(const char* format, ...) {
    // Longer lines are cut to 511 characters; vsnprintf always ends the text with a zero.
    char line[512];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (n < 0) return;
    // Written before the lock is taken and before the queue's limit is tested, so a line dropped
    // from the queue still appears here.
    std::fprintf(stderr, "ostrel: %s\n", line);
    std::lock_guard lock(TheOutput().log_mutex);
    if (TheOutput().pending_log.size() < kMaxPendingLines) TheOutput().pending_log.emplace_back(line);
}

void FlushOutputLog() {
    std::vector<std::string> lines;
    {
        std::lock_guard lock(TheOutput().log_mutex);
        // The queue is emptied by a swap and logged after the lock is released, so the output
        // thread never waits for the log.
        lines.swap(TheOutput().pending_log);
    }
    // The line is passed as an argument, not as the format, because a file name in it may contain
    // percent signs.
    for (const std::string& line : lines) LogMessage("%s", line.c_str());
}

}  // namespace ostrel
