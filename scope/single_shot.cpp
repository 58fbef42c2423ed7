#include "scope/single_shot.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "acq/recording_file.h"
#include "acq/run_control.h"
#include "config/channel_table.h"
#include "driver/driver_state.h"
#include "driver/report.h"
#include "platform/os/os.h"
#include "scope/scope.h"

namespace ostrel {


namespace {

class NullSingleShotView final : public SingleShotView {
  public:
    void SetDimmed(SsControl, bool) override {}
    void SetDurationMax(double) override {}
    double ReadDuration() override { return TheSingleShot().duration; }
    void SetPositionRange(double, double) override {}
    double ReadPosition() override { return TheSingleShot().position; }
    void ShowProgress(std::string_view) override {}
};
NullSingleShotView g_null_view;

SingleShotView& View() {
    return TheSingleShot().view != nullptr ? *TheSingleShot().view : g_null_view;
}

bool SetLimits(std::uint64_t minimum, std::uint64_t maximum) {
    return os::SetWorkingSetLimits({minimum, maximum});
}

void SetAll(bool dimmed) {
    for (SsControl c : {SsControl::kMode, SsControl::kDuration, SsControl::kPosition,
                        SsControl::kStart})
        View().SetDimmed(c, dimmed);
}

// A complete record that is held can be saved.
bool Saveable() {
    return TheSingleShot().buffer != nullptr && TheSingleShot().complete && !TheSingleShot().saved && !TheScope().ss.capturing;
}

// The controls as they are between captures: mode and duration when single
// shot is available, start in single-shot mode, position while a record is
// shown, save while a complete record is held.
void RestoreControls() {
    const SingleShotState& s = TheSingleShot();
    View().SetDimmed(SsControl::kMode, !s.available);
    View().SetDimmed(SsControl::kDuration, !s.available);
    View().SetDimmed(SsControl::kStart, !s.available || TheScope().ss.mode == 0);
    View().SetDimmed(SsControl::kPosition, !TheScope().ss.on_display);
    View().SetDimmed(SsControl::kSave, !Saveable());
}

std::uint64_t AvailableMemory() {
    const std::optional<std::uint64_t> n = os::AvailableMemoryBytes();
    return n ? *n : UINT64_MAX;
}

// Every page written once, so that the kernel backs the buffer before the
// capture and not on the capture's first pass.
void TouchPages(void* p, std::size_t bytes) {
    volatile char* c = static_cast<volatile char*>(p);
    for (std::size_t i = 0; i < bytes; i += 4096) c[i] = 0;
    if (bytes > 0) c[bytes - 1] = 0;
}

}  // namespace

SsMemoryOps DefaultSsMemoryOps() {
    return {&SetLimits, &os::AllocateMemory, &os::LockMemory, &os::FreeMemory, &AvailableMemory};
}

void ResetSingleShotState() {
    osc_free_ss_buf();
    TheSingleShot() = SingleShotState{};
}

void SetSingleShotBudget(std::int64_t ss_max_bytes, std::uint64_t ws_min, std::uint64_t ws_max) {
    TheSingleShot().ss_max_bytes = ss_max_bytes;
    TheSingleShot().ws_min = ws_min;
    TheSingleShot().ws_max = ws_max;
}

double CapturedSampleRate() {
    double rate = 0;
    for (int m = 0; m < kModules; ++m) {
        // A passive module sits out runs: its channels deliver no sample.
        if (TheConfig().table[m][0].passive != 0) continue;
        for (int c = 0; c < kChannels; ++c)
            if (TheConfig().table[m][c].flags & kFlagOn) rate += TheConfig().table[m][c].rate;
    }
    return rate;
}

// ---- Availability and size -----------------------------------------------------------

void osc_ss_setup() {
    SingleShotState& s = TheSingleShot();
    s.available = s.ss_max_bytes != 0 && TheRun().record_capable == 0;
    View().SetDimmed(SsControl::kMode, !s.available);
    View().SetDimmed(SsControl::kDuration, !s.available);
    View().SetDimmed(SsControl::kPosition, true);
    View().SetDimmed(SsControl::kStart, !s.available || TheScope().ss.mode == 0);
    View().SetDimmed(SsControl::kSave, !Saveable());  // a kept record stays saveable
    if (!s.available) return;
    const double rate = CapturedSampleRate();
    // The largest duration whose ring, margin included, fits the budget.
    const double fits = static_cast<double>(s.ss_max_bytes) / (4 * rate);
    s.max_duration = std::trunc(std::max(fits - SsMargin(fits), 0.0) * 10) / 10;
    View().SetDurationMax(s.max_duration);
    s.duration = View().ReadDuration();
    const double bytes = std::trunc(4 * rate * (s.duration + SsMargin(s.duration)));
    s.buffer_bytes = bytes > 0 && bytes < 9e18 ? static_cast<std::int64_t>(bytes) & ~std::int64_t{7}
                                               : 0;
}

// ---- Buffer ------------------------------------------------------------------------------

SsBuffer osc_allocate_ss_buf(std::string* problem) {
    SingleShotState& s = TheSingleShot();
    SsBuffer b;
    const std::size_t bytes = static_cast<std::size_t>(s.buffer_bytes);
    char why[160];
    if (bytes == 0) {
        *problem = "the duration holds no sample";
        return b;
    }
    const std::uint64_t free_bytes = s.memory.available ? s.memory.available() : UINT64_MAX;
    if (bytes > free_bytes) {
        std::snprintf(why, sizeof why, "%s do not fit in the %s of free memory",
                      FileSizeText(bytes).c_str(),
                      FileSizeText(free_bytes).c_str());
        *problem = why;
        return b;
    }
    void* p = s.memory.allocate(bytes);
    if (p == nullptr) {
        std::snprintf(why, sizeof why, "cannot map a buffer of %zu bytes: %s", bytes,
                      std::strerror(errno));
        *problem = why;
        return b;
    }
    b.buffer = static_cast<std::int32_t*>(p);
    b.bytes = bytes;
    // A locked buffer still held counts against the limit until released.
    const std::uint64_t held = s.buffer != nullptr && s.locked ? s.mapped_bytes : 0;
    const os::WorkingSetLimits grown = os::GrowWorkingSet({s.ws_min, s.ws_max}, bytes + held);
    bool limits = s.memory.set_limits(grown.minimum, grown.maximum);
    int error = errno;
    if (!limits) {
        // Raising the hard limit takes a privilege most users lack; the
        // soft limit may still go up to the hard one, which is enough for a
        // buffer that fits under it.
        limits = bytes + held <= s.ws_max && s.memory.set_limits(s.ws_max, s.ws_max);
        if (!limits) {
            std::snprintf(why, sizeof why, "cannot raise the locked-memory limit by %zu bytes: %s",
                          bytes, std::strerror(error));
            b.lock_problem = why;
        }
    }
    if (limits) {
        b.locked = s.memory.lock(p, bytes);
        if (!b.locked) {
            error = errno;
            std::snprintf(why, sizeof why, "cannot lock a buffer of %zu bytes in memory: %s", bytes,
                          std::strerror(error));
            b.lock_problem = why;
        }
    }
    if (!b.locked) {
        if (held == 0) s.memory.set_limits(s.ws_min, s.ws_max);
        TouchPages(p, bytes);
    }
    return b;
}

namespace {

void ReleaseMemory(SingleShotState& s, bool restore_limits) {
    if (s.buffer == nullptr) return;
    s.memory.release(s.buffer, s.mapped_bytes);
    if (restore_limits) s.memory.set_limits(s.ws_min, s.ws_max);
    s.buffer = nullptr;
    s.mapped_bytes = 0;
    s.locked = false;
    s.complete = false;
    s.saved = false;
}

}  // namespace

void osc_free_ss_buf() {
    SingleShotState& s = TheSingleShot();
    TheScope().ss.on_display = 0;
    View().ShowProgress("");  // no capture and no record any more
    ReleaseMemory(s, true);
}

void OscSsStop() {
    SingleShotState& s = TheSingleShot();
    const bool was_capturing = TheScope().ss.capturing != 0;
    TheScope().ss.capturing = 0;
    TheScope().ss.on_display = 0;
    TheScope().ss.start_request = 0;
    if (s.buffer != nullptr && s.complete && !s.saved) {
        // Never dropped unseen: the record stays until it is saved or a new
        // capture replaces it.
        LogMessage("Single shot: the captured record is kept; Save capture writes it until the "
                   "next capture");
        View().ShowProgress("capture kept: not saved yet");
        RestoreControls();
        return;
    }
    if (was_capturing)
        LogMessage("Single shot: the capture under way ended with the scope; nothing was kept");
    osc_free_ss_buf();
    RestoreControls();
}

// ---- Capture -----------------------------------------------------------------------------

void osc_ss_start() {
    SingleShotState& s = TheSingleShot();
    TheScope().ss.start_request = 0;
    std::string problem;
    const SsBuffer b = osc_allocate_ss_buf(&problem);
    if (b.buffer == nullptr) {
        // The earlier record (if any) stays as it was, and so do the controls.
        const bool kept = Saveable();
        LogFailure("Single shot: no capture: %s%s", problem.c_str(),
                   kept ? "; the previous capture is kept" : "");
        View().ShowProgress("no capture: " + problem);
        RestoreControls();
        return;
    }
    if (!b.locked)
        LogMessage("Single shot: the buffer (%s) is not locked in memory (%s); its pages were "
                   "touched before the capture",
                   FileSizeText(b.bytes).c_str(), b.lock_problem.c_str());
    // The new buffer is held: the old one goes (the locked-memory limit stays
    // raised for a new locked buffer).
    TheScope().ss.on_display = 0;
    ReleaseMemory(s, !b.locked);
    s.buffer = b.buffer;
    s.mapped_bytes = b.bytes;
    s.locked = b.locked;
    s.complete = false;
    s.saved = false;
    s.w = 0;
    s.r = 0;
    s.n = s.buffer_bytes / 4;
    s.trigger_time = 0;
    s.first_time = -1;
    s.last_time = -1;
    for (double& t : s.tag_first) t = -1;
    for (double& t : s.tag_last) t = -1;
    for (bool& p : s.tag_pending) p = false;
    s.pending = -1;
    for (int tag = 0; tag < kSsTags; ++tag) {
        s.tag_rate[tag] = get_freq(tag);
        s.tag_unsigned[tag] =
            PackedValueUnsigned(TheConfig().table[(tag >> 5) & 7][tag & 31].sensor_type);
    }
    s.position = View().ReadPosition();
    s.capture_duration = s.duration;
    osc_rearm(kOscAcquiring);
    TheScope().ss.capturing = 1;
    OscView().ClearPlots();
    osc_rearm(kOscAcquiring);
    osc_ss_show_progress();
}

std::int64_t osc_ss_prev_index(std::int64_t i) {
    return i == 0 ? TheSingleShot().n - 1 : i - 1;
}

void osc_ss_drop_oldest() {
    SingleShotState& s = TheSingleShot();
    const int tag = s.buffer[s.r] & 0xFF;
    s.r = s.r + 1 == s.n ? 0 : s.r + 1;
    s.tag_first[tag] += 1 / s.tag_rate[tag];
}

bool osc_ss_prev_value(int tag, std::int32_t* value) {
    const SingleShotState& s = TheSingleShot();
    // From the entry before the newest down to the oldest, R included.
    const std::int64_t newest = osc_ss_prev_index(s.w);
    if (newest == s.r) return false;
    std::int64_t i = newest;
    do {
        i = osc_ss_prev_index(i);
        if ((s.buffer[i] & 0xFF) == tag) {
            *value = PackedValue(s.buffer[i], s.tag_unsigned[tag]);
            return true;
        }
    } while (i != s.r);
    return false;
}

void osc_put_ss_sample(std::int32_t packed, double t) {
    SingleShotState& s = TheSingleShot();
    if (s.buffer == nullptr || !TheScope().ss.capturing) return;
    const int tag = packed & 0xFF;
    if (s.first_time < 0) s.first_time = t;
    if (s.tag_first[tag] < 0) s.tag_first[tag] = t;
    s.tag_last[tag] = t;
    s.last_time = t;
    s.buffer[s.w] = packed;
    s.w = s.w + 1 == s.n ? 0 : s.w + 1;
    if (s.w == s.r) osc_ss_drop_oldest();

    if (s.trigger_time == 0) {
        if (t - s.first_time < s.capture_duration / 2) return;
        const int tc = TheScope().trigger_channel;
        if (tc == -1) {
            s.trigger_time = t;
            return;
        }
        if (tc < 0 || tc >= kOscSlots) return;
        const ScopeChannel& sc = TheScope().osc_settings[tc];
        if (!sc.enabled) {  // the trigger slot lost its channel: free run
            s.trigger_time = t;
            return;
        }
        if (tag != sc.module * 32 + sc.channel) return;
        std::int32_t prev = 0;
        if (!osc_ss_prev_value(tag, &prev)) return;
        const std::int32_t v = PackedValue(packed, s.tag_unsigned[tag]);
        const std::int32_t lvl = TheScope().trigger_raw;
        double frac = 0;
        if (TheScope().trigger_edge) {
            if (!(prev < lvl && v >= lvl)) return;
            frac = (static_cast<double>(v) - lvl) / (static_cast<double>(v) - prev);
        } else {
            if (!(prev > lvl && v <= lvl)) return;
            frac = (static_cast<double>(lvl) - v) / (static_cast<double>(prev) - v);
        }
        s.trigger_time = t - frac / s.tag_rate[tag];
        return;
    }
    // Complete once every channel holds half the duration after the
    // trigger: its newest sample's period reaches the end (a channel that
    // stops delivering is waited for no longer than the ring's margin).
    const double end = s.trigger_time + s.capture_duration / 2;
    // A sample's period reaches the end (rounding of the times aside).
    auto reaches = [&](int g, double tg) { return tg + (1 + 1e-9) / s.tag_rate[g] >= end; };
    if (!reaches(tag, t)) return;
    if (s.pending < 0) {
        s.pending = 0;
        for (int g = 0; g < kSsTags; ++g) {
            s.tag_pending[g] = s.tag_first[g] >= 0 && !reaches(g, s.tag_last[g]);
            s.pending += s.tag_pending[g];
        }
    } else if (s.tag_pending[tag]) {
        s.tag_pending[tag] = false;
        --s.pending;
    }
    if (s.pending == 0 || t - end >= SsMargin(s.capture_duration)) {
        TheScope().ss.capturing = 0;
        TheScope().ss.on_display = 1;
        s.complete = true;
        TheScope().redraw_request = 1;
        osc_ss_set_scan();
        SetAll(false);
        View().SetDimmed(SsControl::kSave, false);
        osc_ss_show_progress();  // the timer shows progress only while capturing
    }
}

void osc_ss_show_progress() {
    const SingleShotState& s = TheSingleShot();
    char text[64];
    if (!TheScope().ss.capturing) {
        View().ShowProgress(TheScope().ss.on_display ? "capture complete" : "");
        return;
    }
    const char* unlocked = s.locked ? "" : " (buffer not locked)";
    const double half = s.capture_duration / 2;
    double gathered = 0;
    if (s.first_time < 0) {
        gathered = 0;
    } else if (s.trigger_time == 0) {
        if (s.last_time - s.first_time >= half) {
            View().ShowProgress(std::string("waiting for trigger") + unlocked);
            return;
        }
        gathered = s.last_time - s.first_time;
    } else {
        gathered = half + (s.last_time - s.trigger_time);
    }
    double pct = s.capture_duration > 0 ? 100 * gathered / s.capture_duration : 0;
    pct = pct < 0 ? 0 : pct > 100 ? 100 : pct;
    std::snprintf(text, sizeof text, "capturing %3.0f %%%s", pct, unlocked);
    View().ShowProgress(text);
}

// ---- Display -------------------------------------------------------------------------------

void osc_ss_set_scan() {
    SingleShotState& s = TheSingleShot();
    double lo = TheScope().span_setting - s.capture_duration / 2 + 0.04;
    double hi = s.capture_duration / 2 - TheScope().span_setting - 0.03;
    if (lo > 0) lo = hi = 0;
    View().SetPositionRange(lo, hi);
    s.position = View().ReadPosition();
}

void osc_ss_draw() {
    SingleShotState& s = TheSingleShot();
    if (!TheScope().redraw_request) return;
    TheScope().redraw_request = 0;
    if (s.buffer == nullptr) return;
    osc_rearm(kOscAcquiring);
    for (int& slot : s.slot_of_tag) slot = -1;
    for (int i = 0; i < kOscSlots; ++i) {
        const ScopeChannel& L = TheScope().osc_live[i];
        if (L.enabled) s.slot_of_tag[(L.module * 32 + L.channel) & 0xFF] = i;
    }
    for (std::int64_t& c : s.counter) c = 0;
    TheScope().trigger_time = s.trigger_time - s.position;
    const double from = TheScope().trigger_time - TheScope().span / 2;
    for (std::int64_t i = s.r; i != s.w; i = i + 1 == s.n ? 0 : i + 1) {
        const std::int32_t e = s.buffer[i];
        const int g = e & 0xFF;
        const double f = s.tag_rate[g];
        const double t = s.tag_first[g] + static_cast<double>(s.counter[g]) / f;
        ++s.counter[g];
        if (t < from - 1 / f) continue;
        const int slot = s.slot_of_tag[g];
        if (slot < 0) continue;
        osc_put_sample(slot, PackedValue(e, s.tag_unsigned[g]), t / TheScope().osc_live[slot].period);
        if (TheScope().state == kOscFrameComplete) break;
    }
    osc_draw();
}

// ---- Controls --------------------------------------------------------------------------------

void OscSsMode(int on) {
    TheScope().ss.on_display = 0;
    TheScope().ss.mode = on;
    View().SetDimmed(SsControl::kStart, on == 0 || !TheSingleShot().available);
}

void OscSsDuration() {
    osc_ss_setup();
}

void OscSsStart() {
    SetAll(true);
    View().SetDimmed(SsControl::kSave, true);  // nothing to save until it completes
    TheScope().ss.start_request = 1;
}

void OscSsPosition() {
    osc_ss_set_scan();
    TheScope().redraw_request = 1;
}

// ---- Saving ------------------------------------------------------------------------------------

namespace {

// Writes the alignment words and the kept entries; false on the first
// failed write (its message in *error).
// Each channel's first sample in the record: the first of its samples at
// or after the start of the duration around the trigger (its samples lie on
// its own grid from its oldest entry), -1 for a channel without any.
// Returns the earliest, the record's common start.
double RecordFirsts(std::vector<double>& first) {
    const SingleShotState& s = TheSingleShot();
    const double from = s.trigger_time - s.capture_duration / 2;
    double tmin = 1e40;
    for (int tag = 0; tag < kSsTags; ++tag) {
        const double tf = s.tag_first[tag];
        first[static_cast<std::size_t>(tag)] = -1.0;
        if (tf < 0) continue;
        const double step = 1 / s.tag_rate[tag];
        const double skip = tf < from ? std::ceil((from - tf) / step - 1e-9) : 0.0;
        first[static_cast<std::size_t>(tag)] = tf + skip * step;
        tmin = std::min(tmin, tf + skip * step);
    }
    return tmin;
}

// The record is the capture's duration D around the trigger: each
// channel's samples from trigger - D/2 up to trigger + D/2 (the ring holds a
// margin more, for the channels whose samples arrived ahead).
bool WriteRecord(RecordingState& rs, std::string* error) {
    const SingleShotState& s = TheSingleShot();
    const double from = s.trigger_time - s.capture_duration / 2;
    const double to = s.trigger_time + s.capture_duration / 2;
    std::vector<double> first(kSsTags, -1.0);
    const double tmin = RecordFirsts(first);
    std::int32_t words[1024];
    int fill = 0;
    auto flush = [&]() {
        if (fill == 0) return true;
        const FileResult r = RecordingWrite(rs, words, sizeof(std::int32_t) * fill);
        fill = 0;
        if (!r.ok) *error = r.error;
        return r.ok;
    };
    auto put = [&](std::int32_t w) {
        words[fill++] = w;
        return fill < 1024 || flush();
    };
    for (int tag = 0; tag < kSsTags; ++tag) {
        double tf = first[static_cast<std::size_t>(tag)];
        if (tf < 0) continue;
        const double step = 1 / s.tag_rate[tag];
        while (tf > tmin + 1e-9 * step) {
            if (!put(tag)) return false;
            tf -= step;
        }
    }
    std::vector<std::int64_t> counter(kSsTags, 0);
    const double slack = 1e-9;
    for (std::int64_t i = s.r; i != s.w; i = i + 1 == s.n ? 0 : i + 1) {
        const std::int32_t e = s.buffer[i];
        const int g = PackedTag(e);
        const double step = 1 / s.tag_rate[g];
        const double t = s.tag_first[g] + static_cast<double>(counter[g]++) * step;
        if (t < from - slack * step || t >= to - slack * step) continue;
        if (!put(e)) return false;
    }
    return flush();
}

}  // namespace

double OscSsRecordStart() {
    std::vector<double> first(kSsTags);
    return RecordFirsts(first);
}

std::string OscSsDefaultName() {
    const std::string_view serial(
        TheDriver().configuration.serial,
        strnlen(TheDriver().configuration.serial, sizeof TheDriver().configuration.serial));
    std::string name = RecordingFileName(serial, LocalDateTimeNow());
    return TheSingleShot().save_dir.empty() ? name : TheSingleShot().save_dir + "/" + name;
}

bool OscSsWriteFile(const std::string& path) {
    SingleShotState& s = TheSingleShot();
    if (TheScope().ss.capturing) {
        // What the buffer holds is not a record yet.
        LogMessage("Single shot: the capture is still running; it can be saved once complete");
        return false;
    }
    SetAll(true);
    View().SetDimmed(SsControl::kSave, true);
    bool ok = false;
    if (!Saveable()) {
        LogFailure("Single shot: nothing saved, no complete capture is held");
    } else {
        RecordingState rs;
        const std::string_view serial(TheDriver().configuration.serial,
                                      strnlen(TheDriver().configuration.serial,
                                              sizeof TheDriver().configuration.serial));
        const FileResult h =
            path.empty()
                ? write_bin_header(rs, TheConfig(), false, serial, LocalDateTimeNow(), s.save_dir)
                : write_bin_header_to(rs, TheConfig(), false, LocalDateTimeNow(), path);
        if (!h.ok) {
            LogFailure("Single shot: %s", h.error.c_str());
            View().ShowProgress("not saved: see the log");
        } else {
            std::string error;
            ok = WriteRecord(rs, &error);
            const FileResult c = CloseRecording(rs);
            if (ok && !c.ok) {
                ok = false;
                error = c.error;
            }
            if (ok) {
                s.last_file = rs.recording_name;
                s.saved = true;
                LogMessage("Single shot: record saved to %s", rs.recording_name.c_str());
                const std::size_t slash = rs.recording_name.rfind('/');
                View().ShowProgress("saved: " + (slash == std::string::npos
                                                     ? rs.recording_name
                                                     : rs.recording_name.substr(slash + 1)));
            } else {
                // A partial record must not pass for a whole one.
                std::remove(rs.recording_name.c_str());
                LogFailure("Single shot: %s; the incomplete file %s was removed", error.c_str(),
                           rs.recording_name.c_str());
                View().ShowProgress("not saved: see the log");
            }
        }
    }
    RestoreControls();  // a failed save may be tried again; a saved record need not be
    return ok;
}

}  // namespace ostrel
