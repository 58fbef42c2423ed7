#include "scope/scope.h"

#include "config/numeric.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <limits>
#include <new>
#include <vector>

#include "acq/stream.h"
#include "driver/report.h"
#include "scope/scope_format.h"
#include "scope/fft_view.h"

namespace ostrel {


namespace {

class NullScopeView final : public ScopeView {
  public:
    void ShowSlot(int, const SlotControls&) override {}
    void ShowTriggerCursor(std::int32_t, double, double) override {}
    void ShowTriggered(bool) override {}
    void ShowTriggerStatus(std::string_view) override {}
    void ShowFrameProgress(std::string_view) override {}
    void ShowTimeBaseLabel(std::string_view) override {}
    void ShowPositionLabel(std::string_view) override {}
    void SetPositionControl(double) override {}
    void SetPositionRange(double, double) override {}
    void SetTriggerControls(int, int) override {}
    void SetTriggerModeControl(int) override {}
    void SetTimeBaseControl(double) override {}
    void SetTriggerLevelControl(double) override {}
    void ClearPlots() override {}
    void PlotTrace(std::span<const double>, std::span<const double>, std::int32_t) override {}
    void ShowPanel() override {}
    void HidePanel() override {}
    void SetScopeButtonDimmed(bool) override {}
};
NullScopeView g_null_view;

void ReleaseRing(ScopeChannel& c) {
    if (c.ring != nullptr) TheScope().ring_allocator.release(c.ring);
    c.ring = nullptr;
}

bool IsSlot(int slot) {
    return slot >= 0 && slot < kOscSlots;
}


// Sets the window start once every enabled slot has its first sample.
void UpdateWindowStartAfterPriming() {
    double latest = -1;
    for (const ScopeChannel& c : TheScope().osc_live) {
        if (!c.enabled) continue;
        if (c.first_time < 0) return;
        latest = std::max(latest, c.first_time);
    }
    TheScope().window_start = latest;
}

int AttachedCount() {
    return std::popcount(TheScope().attached);
}

// Seconds after the window start at which an auto-mode frame that found no
// trigger takes one: half a span (the earliest trigger) and the timeout.
// 0 (never) in normal mode and in free run.
void UpdateAutoWait() {
    ScopeState& g = TheScope();
    g.auto_wait = g.trigger_mode == kOscTriggerAuto && IsSlot(g.trigger_channel)
                      ? g.span / 2 + OscAutoTimeout(g.span)
                      : 0;
}

// The frame under way is dropped and the next one starts with the settings
// in force; not while a single-shot record is shown or captured (the scope
// then draws the record).
void RestartFrame() {
    ScopeState& g = TheScope();
    if (g.ss.on_display || g.ss.mode) return;
    if (g.state == kOscAcquiring || g.state == kOscFrameComplete) osc_rearm(kOscAcquiring);
}

std::string SecondsText(double seconds) {
    return ftostr_with_prefix(seconds, "%.1f %ss");
}

void AutosetPass();

// The slot's saved scale and offset when `module`/`channel` is the channel
// saved for it (once per run).
bool RestoreSavedSlot(int slot, int module, int channel) {
    ScopeSavedSlot& k = TheScope().saved.traces[slot];
    if (!k.held || k.module != module || k.channel != channel) return false;
    k.held = false;
    TheScope().osc_settings[slot].volts_per_div = k.scale;
    TheScope().osc_settings[slot].display_offset = k.offset;
    return true;
}

// Time base, position, edge, level and mode as saved (once per run); the
// trigger slot follows when its channel is attached.
void RestoreSavedFrame() {
    ScopeState& g = TheScope();
    ScopeSavedSettings& sv = g.saved;
    sv.restore_frame = false;
    g.span_setting = 40 * sv.time_base;
    OscView().SetTimeBaseControl(sv.time_base);
    osc_show_scan(sv.time_base);
    g.user_position = -sv.position;
    OscView().SetPositionControl(sv.position);
    g.trigger_edge = sv.trigger_edge;
    g.trigger_mode = sv.trigger_mode;
    g.trigger_level = sv.trigger_level;
    OscView().SetTriggerLevelControl(sv.trigger_level);
    OscView().SetTriggerModeControl(sv.trigger_mode);
    if (sv.trigger_channel < 0) {
        g.trigger_channel = -1;
        sv.restore_trigger = false;
    } else {
        sv.restore_trigger = true;
    }
    OscView().SetTriggerControls(g.trigger_channel, g.trigger_edge);
    UpdateAutoWait();
}

}  // namespace

std::int32_t* OscNewRing(std::size_t count) {
    return new (std::nothrow) std::int32_t[count];
}

void OscDeleteRing(std::int32_t* ring) {
    delete[] ring;
}

void ResetScopeState() {
    for (int i = 0; i < kOscSlots; ++i) {
        // A settings ring is either null or the live slot's own ring, except
        // between an allocation and the copy of a re-arm.
        if (TheScope().osc_settings[i].ring != TheScope().osc_live[i].ring)
            ReleaseRing(TheScope().osc_settings[i]);
        ReleaseRing(TheScope().osc_live[i]);
    }
    ResetSingleShotState();
    TheScope() = ScopeState{};
    ResetSpectrumState();
}

ScopeView& OscView() {
    return TheScope().view != nullptr ? *TheScope().view : g_null_view;
}

// ---- Slots ---------------------------------------------------------------------------

void RecountMathOperands() {
    ScopeState& g = TheScope();
    g.math_operands = 0;
    for (const ScopeMath& x : g.math) {
        if (!x.on) continue;
        g.math_operands |= 1u << x.a;
        if (x.op != MathOp::kScale) g.math_operands |= 1u << x.b;
    }
}

int osc_alloc_channel() {
    // A slot whose ring could not be allocated is disabled but still held
    // by its channel: it is not handed out a second time.
    for (int i = 0; i < kOscSlots; ++i)
        if (!TheScope().osc_settings[i].enabled && !(TheScope().attached & (1u << i))) return i + 1;
    return 0;
}

void osc_init_chan(int slot, int enable, int module, int channel, int unit, double rate,
                   double display_scale, double span, double conv_offset, double conv_gain) {
    const double period = 1.0 / rate;
    if (!IsSlot(slot)) return;
    ScopeChannel& s = TheScope().osc_settings[slot];
    // Exact comparisons: a NaN counts as different.
    const bool same = s.module == module && s.channel == channel && s.period == period &&
                      s.span == span;
    s.ring = nullptr;
    s.first_time = -1;
    s.enabled = static_cast<std::uint32_t>(enable & 1);
    s.module = module;
    s.channel = channel;
    s.unit = unit;
    s.period = period;
    s.display_scale = display_scale == 0 ? 1.0 : display_scale;
    s.span = span;
    s.conv_offset = conv_offset;
    s.conv_gain = conv_gain;
    if (s.volts_per_div == 0) s.volts_per_div = 1.0;
    const bool restored = (enable & 1) && RestoreSavedSlot(slot, module, channel);
    if (restored && TheScope().attached == 0 && TheScope().saved.restore_frame) {
        RestoreSavedFrame();
    } else if ((enable & 1) && TheScope().attached == 0 && rate > 0) {
        // The first channel on the scope: a time base that shows about a
        // thousand of its samples, so that a slow signal is seen at once.
        const double v = OscTimeBaseForRate(rate);
        TheScope().span_setting = 40 * v;
        OscView().SetTimeBaseControl(v);
        osc_show_scan(v);
    }
    if (enable & 1)
        TheScope().attached |= 1u << slot;
    else
        TheScope().attached &= ~(1u << slot);
    if (restored && TheScope().saved.restore_trigger && TheScope().saved.trigger_channel == slot) {
        TheScope().saved.restore_trigger = false;
        OscSetTriggerChannel(slot);
        OscView().SetTriggerControls(TheScope().trigger_channel, TheScope().trigger_edge);
    }
    // A channel on a math slot, or an operand gone: that math trace ends.
    for (int m = 0; m < kOscSlots; ++m) {
        const ScopeMath& x = TheScope().math[m];
        if (!x.on || m == slot) continue;
        if (x.a == slot || (x.op != MathOp::kScale && x.b == slot)) {
            if ((enable & 1) == 0 || module >= 0) OscClearMath(m);
        }
    }
    if (module >= 0 && TheScope().math[slot].on) {
        TheScope().math[slot] = ScopeMath{};
        RecountMathOperands();
    }
    osc_show_channel(slot);
    if (!same) osc_fft_setup(slot, rate);
    if ((enable & 1) == 0) {
        TheScope().osc_live[slot].enabled = 0;
        // The slots still shown may all be complete already; without this
        // check nothing would complete the frame until the next re-arm.
        if (TheScope().state == kOscAcquiring) osc_check_frame();
    }
}

void osc_alloc_ring(ScopeChannel& s, double span_setting) {
    // n = trunc(span / period) + 1 samples, rounded up to a power of two no
    // smaller than kOscMinRing. A period of 0 or NaN, or a span that needs
    // more than kOscMaxRing samples, cannot be held.
    const double n = std::trunc(span_setting / s.period) + 1;
    double size = kOscMinRing;
    while (size < n && size <= kOscMaxRing) size *= 2;
    const bool fits = n == n && size <= kOscMaxRing;
    s.ring_size = fits ? static_cast<std::int32_t>(size) : 0;
    s.ring = fits ? TheScope().ring_allocator.allocate(static_cast<std::size_t>(size)) : nullptr;
    if (s.ring == nullptr) {
        const long long ksamples = n == n ? static_cast<long long>(size / 1024) : 0;
        LogFailure("Cannot allocate buffer (%lld Ksamples) for oscilloscope module %d channel %d",
                   ksamples, s.module, s.channel);
        std::fprintf(stderr,
                     "Cannot allocate buffer (%lld Ksamples) for oscilloscope module %d channel "
                     "%d\n",
                     ksamples, s.module, s.channel);
        s.enabled = 0;
    }
}

// ---- Re-arm ---------------------------------------------------------------------------

void osc_rearm(std::int32_t state) {
    ScopeState& g = TheScope();
    // Autoset's look frame has a span of its own; the time base in force
    // stays in span_setting.
    const double span = g.autoset_look ? g.autoset_span : g.span_setting;
    for (int i = 0; i < kOscSlots; ++i) {
        ScopeChannel& s = g.osc_settings[i];
        ScopeChannel& L = g.osc_live[i];
        if (!s.enabled) {
            ReleaseRing(L);
            s.ring = nullptr;
        } else if (span == g.span && s.period == L.period && L.ring != nullptr) {
            s.ring = L.ring;
        } else {
            ReleaseRing(L);
            osc_alloc_ring(s, span);
        }
    }
    for (int i = 0; i < kOscSlots; ++i) {
        g.osc_live[i] = g.osc_settings[i];
        // The template's indices, whatever a caller left in osc_settings.
        ScopeChannel& L = g.osc_live[i];
        L.tail = 0;
        L.head = 0;
        L.first_time = -1;
        L.complete = 0;
    }

    if (g.autoset_look) {
        // The look is not shown: its trigger sits at the centre, and the
        // position the user set waits for the frame after it.
        g.position = 0;
    } else if (g.position != g.user_position) {
        g.position = g.user_position;
    } else if (g.span != span) {
        // The time base changed: keep the time offset under the new one.
        double p = g.time_offset / (span / 40.0);
        if (!(p == p)) p = 0;
        g.position = std::clamp(p, -10.0, 10.0);
        g.user_position = g.position;
        OscView().SetPositionControl(-g.position);
    }
    g.span = span;
    g.time_offset = g.span * g.position / 40.0;
    if (!g.autoset_look) {
        // The readout has the control's sign: the trigger lies that far
        // right of the screen's centre.
        char text[64];
        ftostr_with_prefix(-g.time_offset, "%6.3f %ss", text, sizeof text);
        OscView().ShowPositionLabel(text);
    }

    osc_show_trigger_cursor();
    g.auto_frame = 0;
    osc_set_trigger_time(0);
    g.window_start = -1;
    UpdateAutoWait();
    g.rolling = OscRolling() && !g.autoset_look;
    g.state = state;
}

// ---- Sample intake ----------------------------------------------------------------------

void osc_prime_sample(ScopeChannel& L, std::int32_t raw, double n) {
    const double t = n * L.period;
    if (L.first_time >= 0)
        osc_ring_advance(L);
    else
        L.first_time = t;  // the slot's first sample lands at head = 0
    L.ring[L.head] = raw;
    UpdateWindowStartAfterPriming();
}

namespace {

// The ring is full: the oldest sample goes, and the window cannot begin
// before the oldest kept sample.
[[gnu::always_inline]] inline void DropOldest(ScopeState& g, ScopeChannel& L, std::int32_t mask) {
    L.tail = (L.tail + 1) & mask;
    L.first_time += L.period;
    if (g.window_start >= 0 && L.first_time > g.window_start) g.window_start = L.first_time;
}

// osc_ring_advance without the completion test: head one on, masked.
[[gnu::always_inline]] inline std::int32_t StepHead(ScopeState& g, ScopeChannel& L,
                                                    std::int32_t mask) {
    const std::int32_t head = (L.head + 1) & mask;
    L.head = head;
    if (head == L.tail) DropOldest(g, L, mask);
    return head;
}

// Half a span recorded after the trigger (trigger time not 0).
[[gnu::always_inline]] inline bool HoldsHalfSpanAfterTrigger(const ScopeState& g,
                                                             const ScopeChannel& L) {
    return L.first_time + osc_ring_time(L, L.tail, L.head) - g.trigger_time >= g.span / 2;
}

}  // namespace

void osc_ring_advance(ScopeChannel& L) {
    ScopeState& g = TheScope();
    StepHead(g, L, L.ring_size - 1);
    if (g.trigger_time != 0 && HoldsHalfSpanAfterTrigger(g, L)) L.complete = 1;
}

// The steps of a sample: priming; else, once triggered, the ring step, the
// store and the completion test; else the crossing test (trigger slot
// only), the ring step, the store and the trigger acceptance. The same as
// osc_ring_advance followed by the store, spelled out so that the path of
// one sample stays in registers.
void osc_put_sample(std::int32_t slot, std::int32_t raw, double n) {
    if (static_cast<std::uint32_t>(slot) >= static_cast<std::uint32_t>(kOscSlots)) return;
    ScopeState& g = TheScope();
    ScopeChannel& L = g.osc_live[slot];
    if (!L.enabled || L.complete) return;
    if (g.window_start < 0) [[unlikely]] {
        osc_prime_sample(L, raw, n);
        return;
    }
    const std::int32_t mask = L.ring_size - 1;

    if (g.rolling) [[unlikely]] {
        // No trigger and no frame: the ring keeps the latest samples.
        const std::int32_t head = StepHead(g, L, mask);
        L.ring[head] = raw;
        return;
    }
    if (g.trigger_time != 0) {
        const std::int32_t head = StepHead(g, L, mask);
        L.ring[head] = raw;
        if (HoldsHalfSpanAfterTrigger(g, L)) {
            L.complete = 1;
            // Only a slot that has just completed can complete the frame.
            osc_check_frame();
        }
        return;
    }

    bool crossed = false;
    double frac = 0;
    if (slot == g.trigger_channel && L.head != L.tail) {
        const std::int32_t prev = L.ring[L.head];
        const std::int32_t lvl = g.trigger_raw;
        // In double: the differences of two int32 values may not fit one.
        if (g.trigger_edge) {
            if (prev < lvl && raw >= lvl) {
                crossed = true;
                frac = (static_cast<double>(raw) - lvl) / (static_cast<double>(raw) - prev);
            }
        } else if (prev > lvl && raw <= lvl) {
            crossed = true;
            frac = (static_cast<double>(lvl) - raw) / (static_cast<double>(prev) - raw);
        }
    }
    const std::int32_t head = StepHead(g, L, mask);
    L.ring[head] = raw;
    // Free run (and an Autoset frame) triggers on the first sample half a
    // span in; auto mode on the trigger slot's sample at the timeout.
    const bool free_run = g.trigger_channel == -1 || g.autoset_look != 0;
    if (crossed || free_run) {
        const double t = L.first_time + osc_ring_time(L, L.tail, head) - frac * L.period;
        if (t - g.window_start >= g.span / 2) osc_set_trigger_time(t);
    } else if (g.auto_wait > 0 && slot == g.trigger_channel) {
        const double t = L.first_time + osc_ring_time(L, L.tail, head);
        if (t - g.window_start >= g.auto_wait) {
            g.auto_frame = 1;
            osc_set_trigger_time(t);
        }
    }
}

void osc_set_trigger_time(double t) {
    TheScope().trigger_time = t;
    OscView().ShowTriggered(t != 0);
}

void osc_check_frame() {
    ScopeState& g = TheScope();
    if (g.trigger_time == 0) return;
    for (const ScopeChannel& c : g.osc_live)
        if (c.enabled && !c.complete) return;
    g.window_start = g.trigger_time - g.span / 4 + g.time_offset;
    g.window_end = g.window_start + g.span / 2;
    g.window_centre = g.trigger_time + g.time_offset;
    g.state = kOscFrameComplete;
}

// ---- Drawing -------------------------------------------------------------------------------

std::int32_t OscGroupSize(double span, double period) {
    const std::int64_t g = TruncInt64(span / period / kOscPoints);
    if (g <= 0) return 1;
    return g > kOscMaxRing ? kOscMaxRing : static_cast<std::int32_t>(g);
}

void OscMeasure();
void KeepFrame();

void osc_draw() {
    ScopeState& g = TheScope();
    if (g.autoset_look && !g.ss.on_display) {
        // The look frame sets the controls; the picture stays until the
        // first frame with them is drawn.
        AutosetPass();
        osc_rearm(kOscAcquiring);
        return;
    }
    ++g.frames;
    OscView().ClearPlots();
    for (int i = 0; i < kOscSlots; ++i)
        if (g.osc_live[i].enabled) osc_draw_channel(i);
    if (!g.ss.on_display) {
        g.last_frame_auto = g.auto_frame;
        OscView().ShowTriggerStatus(g.auto_frame ? "auto" : "");
    }
    // The frame's samples, kept before the re-arm lets the rings go on.
    KeepFrame();
    g.kept_centre = g.window_centre;
    OscMeasure();
    OscView().ShowCursors(g.cursors, OscCursorReadout());
    osc_rearm(kOscAcquiring);
}

// Each point stands for a group of g consecutive samples and is placed at
// the time of the group's first sample. Its value is one of the group's two
// extremes: the one farther from the point before (for the first point,
// from the group's mean). A signal that swings within a group thus draws
// alternately its minimum and its maximum, an envelope; and a single-sample
// spike is always the farther extreme of its group, so it is never hidden
// however many samples share a point.
void osc_draw_channel(int slot) {
    ScopeState& g = TheScope();
    ScopeChannel& L = g.osc_live[slot];
    g.points[slot] = 0;
    if (!L.enabled || L.ring == nullptr || L.first_time < 0 || !(L.period > 0)) return;
    const std::int32_t mask = L.ring_size - 1;
    const std::int32_t gsize = OscGroupSize(g.span, L.period);

    // The first sample of the window, kept inside the ring's samples.
    const std::int64_t count = ((L.head - L.tail) & mask) + 1;
    const std::int64_t k0 =
        std::clamp<std::int64_t>(TruncInt64((g.window_start - L.first_time) / L.period), 0,
                                 count - 1);
    const std::int32_t start = static_cast<std::int32_t>((L.tail + k0) & mask);
    const double t0 = L.first_time + L.period * static_cast<double>(k0);

    const double xscale = 40.0 / g.span;
    double* const xs = g.x[slot];
    double* const ys = g.y[slot];
    const std::int32_t* const ring = L.ring;

    int n = 0;
    double previous = 0;  // the raw value of the point before
    bool last_max = false;
    std::int32_t lo = 0, hi = 0;
    double sum = 0;
    std::int32_t in_group = 0;
    std::int32_t i = start;
    for (;;) {
        const std::int32_t v = ring[i];
        if (in_group == 0) {
            lo = hi = v;
            sum = 0;
        } else {
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
        sum += v;
        if (++in_group == gsize) {
            in_group = 0;
            const double tp = t0 + osc_ring_time(L, start, i + 1 - gsize);
            if (n == 0) previous = sum / gsize;
            // Farther from the point before; a tie alternates.
            const double dlo = previous - lo;
            const double dhi = hi - previous;
            const bool take_max = dhi > dlo || (dhi == dlo && !last_max);
            const std::int32_t r = take_max ? hi : lo;
            previous = r;
            last_max = take_max;
            xs[n] = (tp - g.window_centre) * xscale;
            ys[n] = (L.conv_gain * r + L.conv_offset + L.display_offset) / L.volts_per_div;
            ++n;
            if (i == L.head || tp > g.window_end || n == kOscPoints) break;
        } else if (i == L.head) {
            break;
        }
        i = (i + 1) & mask;
    }
    g.points[slot] = n;
    if ((g.hidden >> slot & 1u) == 0)
        OscView().PlotTrace(std::span<const double>(xs, n), std::span<const double>(ys, n),
                            kOscSlotColour[slot]);
}

// ---- Measurements, cursors, the frame's samples --------------------------------------

namespace {

// The ring positions [k0, k1] (counted from the tail) of the live slot's
// samples inside the frame's window [window_start, window_end); false when
// it holds none.
bool FrameRange(const ScopeState& g, const ScopeChannel& L, std::int64_t* k0, std::int64_t* k1) {
    if (!L.enabled || L.ring == nullptr || L.first_time < 0 || !(L.period > 0) ||
        g.window_start < 0)
        return false;
    const std::int64_t count = ((L.head - L.tail) & (L.ring_size - 1)) + 1;
    const double first = std::ceil((g.window_start - L.first_time) / L.period - 1e-9);
    const double end = std::ceil((g.window_end - L.first_time) / L.period - 1e-9);
    *k0 = std::clamp<std::int64_t>(TruncInt64(first), 0, count);
    *k1 = std::clamp<std::int64_t>(TruncInt64(end), 0, count) - 1;
    return *k1 >= *k0;
}

double KeptValue(const ScopeState::KeptFrame& f, std::int32_t raw) {
    const double scale = f.display_scale != 0 ? f.display_scale : 1.0;
    return (f.gain * raw + f.offset) / scale;
}

// Seconds per graph x unit, and the time of x = 0.
double SecondsPerUnit(const ScopeState& g) {
    return g.span / 40.0;
}

}  // namespace

// Copies the frame's samples of every live slot out of the rings (the next
// frame's re-arm starts them again).
void KeepFrame() {
    ScopeState& g = TheScope();
    for (int i = 0; i < kOscSlots; ++i) {
        const ScopeChannel& L = g.osc_live[i];
        ScopeState::KeptFrame& f = g.kept[i];
        std::int64_t k0 = 0, k1 = 0;
        f.valid = FrameRange(g, L, &k0, &k1);
        f.raw.clear();
        if (!f.valid) continue;
        const std::int64_t n = k1 - k0 + 1;
        const std::int64_t stride =
            n > static_cast<std::int64_t>(kOscKeptSamples)
                ? (n + static_cast<std::int64_t>(kOscKeptSamples) - 1) /
                      static_cast<std::int64_t>(kOscKeptSamples)
                : 1;
        const std::int32_t mask = L.ring_size - 1;
        for (std::int64_t k = k0; k <= k1; k += stride) f.raw.push_back(L.ring[(L.tail + k) & mask]);
        f.first_time = L.first_time + L.period * static_cast<double>(k0);
        f.period = L.period * static_cast<double>(stride);
        f.centre = g.window_centre;
        f.gain = L.conv_gain;
        f.offset = L.conv_offset;
        f.display_scale = L.display_scale;
        f.module = L.module;
        f.channel = L.channel;
    }
}

bool OscFrameSamples(int slot, std::vector<double>* times, std::vector<double>* values) {
    if (!IsSlot(slot)) return false;
    const ScopeState::KeptFrame& f = TheScope().kept[slot];
    if (!f.valid) return false;
    if (values) values->clear();
    if (times) times->clear();
    for (std::size_t k = 0; k < f.raw.size(); ++k) {
        if (values) values->push_back(KeptValue(f, f.raw[k]));
        if (times) times->push_back(f.first_time + f.period * static_cast<double>(k) - f.centre);
    }
    return true;
}

std::string OscSlotUnit(int slot) {
    if (!IsSlot(slot)) return {};
    if (TheScope().math[slot].on) return TheScope().math[slot].unit;
    const ScopeChannel& s = TheScope().osc_settings[slot];
    return s.unit >= 0 && s.unit < kUnitCount ? std::string(kUnitNames[s.unit]) : std::string();
}

void OscMeasure() {
    ScopeState& g = TheScope();
    if (g.measurements.empty()) return;
    bool done[kOscSlots] = {};
    TraceMeasures m[kOscSlots];
    bool have[kOscSlots] = {};
    for (ScopeMeasurement& e : g.measurements) {
        const int slot = e.slot;
        if (!done[slot]) {
            done[slot] = true;
            if (OscFrameSamples(slot, nullptr, &g.frame_values)) {
                m[slot] = MeasureFrame(g.frame_values, g.kept[slot].period);
                have[slot] = true;
            }
        }
        e.unit = MeasureUnit(e.what, OscSlotUnit(slot));
        e.valid = have[slot] && m[slot].ok(e.what);
        if (e.valid) {
            e.value = m[slot].get(e.what);
            e.stats.Add(e.value);
        }
    }
    OscView().ShowMeasurements(g.measurements);
}

bool OscAddMeasurement(int slot, Measure what) {
    ScopeState& g = TheScope();
    if (!IsSlot(slot) || static_cast<int>(what) < 0 || static_cast<int>(what) >= kMeasureCount ||
        static_cast<int>(g.measurements.size()) >= kOscMaxMeasurements)
        return false;
    for (const ScopeMeasurement& e : g.measurements)
        if (e.slot == slot && e.what == what) return false;
    ScopeMeasurement e;
    e.slot = slot;
    e.what = what;
    e.unit = MeasureUnit(what, OscSlotUnit(slot));
    g.measurements.push_back(e);
    OscView().ShowMeasurements(g.measurements);
    return true;
}

bool OscRemoveMeasurement(int slot, Measure what) {
    auto& list = TheScope().measurements;
    const auto n = std::erase_if(list, [&](const ScopeMeasurement& e) {
        return e.slot == slot && e.what == what;
    });
    if (n > 0) OscView().ShowMeasurements(list);
    return n > 0;
}

void OscResetMeasurements() {
    for (ScopeMeasurement& e : TheScope().measurements) {
        e.stats.Reset();
        e.valid = false;
    }
    OscView().ShowMeasurements(TheScope().measurements);
}

void OscSetHidden(int slot, bool hidden) {
    if (!IsSlot(slot)) return;
    ScopeState& g = TheScope();
    if (hidden)
        g.hidden |= 1u << slot;
    else
        g.hidden &= ~(1u << slot);
    g.redraw_request = 1;
}

void OscSetTimeCursor(int cursor, bool on, double x) {
    if (cursor < 0 || cursor > 1) return;
    ScopeState& g = TheScope();
    g.cursors.time_on[cursor] = on;
    g.cursors.time[cursor] = std::clamp(x, -10.0, 10.0);
    OscView().ShowCursors(g.cursors, OscCursorReadout());
}

void OscSetLevelCursor(int cursor, bool on, double y) {
    if (cursor < 0 || cursor > 1) return;
    ScopeState& g = TheScope();
    g.cursors.level_on[cursor] = on;
    g.cursors.level[cursor] = std::clamp(y, -5.0, 5.0);
    OscView().ShowCursors(g.cursors, OscCursorReadout());
}

std::string OscCursorReadout() {
    const ScopeState& g = TheScope();
    const ScopeCursors& c = g.cursors;
    const double unit_s = SecondsPerUnit(g);
    std::string out;
    auto add = [&](const std::string& part) {
        if (!out.empty()) out += "   ";
        out += part;
    };
    if (c.time_on[0]) add("A " + MeasureText(c.time[0] * unit_s, "s"));
    if (c.time_on[1]) add("B " + MeasureText(c.time[1] * unit_s, "s"));
    if (c.time_on[0] && c.time_on[1]) {
        const double dt = std::abs(c.time[1] - c.time[0]) * unit_s;
        add("\xCE\x94t " + MeasureText(dt, "s"));
        if (dt > 0) add("1/\xCE\x94t " + MeasureText(1.0 / dt, "Hz"));
    }
    if (c.level_on[0] && c.level_on[1]) {
        // In each shown trace's own scale.
        const double ddiv = std::abs(c.level[1] - c.level[0]);
        for (int i = 0; i < kOscSlots; ++i) {
            const ScopeChannel& L = g.osc_live[i];
            if (!L.enabled || (g.hidden >> i & 1u) != 0) continue;
            const double scale = L.display_scale != 0 ? L.display_scale : 1.0;
            add("\xCE\x94V" + std::to_string(i + 1) + " " +
                MeasureText(ddiv * L.volts_per_div / scale, OscSlotUnit(i)));
        }
    }
    // Each trace's sample nearest to a time cursor.
    for (int k = 0; k < 2; ++k) {
        if (!c.time_on[k]) continue;
        const double t = g.kept_centre + c.time[k] * unit_s;
        for (int i = 0; i < kOscSlots; ++i) {
            const ScopeState::KeptFrame& f = g.kept[i];
            if (!f.valid || f.raw.empty() || (g.hidden >> i & 1u) != 0) continue;
            const std::int64_t last = static_cast<std::int64_t>(f.raw.size()) - 1;
            const std::int64_t at = std::clamp<std::int64_t>(
                std::llround((t - f.first_time) / f.period), 0, last);
            add(std::string(k == 0 ? "A" : "B") + ":" + std::to_string(i + 1) + " " +
                MeasureText(KeptValue(f, f.raw[static_cast<std::size_t>(at)]), OscSlotUnit(i)));
        }
    }
    return out;
}

// ---- Math traces and roll mode -----------------------------------------------------

namespace {

// A bound of a channel slot's values in its display unit.
double ValueBound(const ScopeChannel& c) {
    const double scale = c.display_scale != 0 ? std::abs(c.display_scale) : 1.0;
    const double b = c.span > 0 ? std::abs(c.conv_offset) + c.span
                                : std::abs(c.conv_offset) + std::abs(c.conv_gain) * 16777216.0;
    return b / scale;
}

std::string ProductUnit(const std::string& a, const std::string& b) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    return a + "\xC2\xB7" + b;
}

}  // namespace

std::string OscMathText(int slot) {
    if (!IsSlot(slot) || !TheScope().math[slot].on) return {};
    const ScopeMath& x = TheScope().math[slot];
    static const char* const kOps[] = {" + ", " \xE2\x88\x92 ", " \xC3\x97 "};
    char text[96];
    if (x.op == MathOp::kScale)
        std::snprintf(text, sizeof text, "%.6g\xC2\xB7T%d %c %.6g", x.k, x.a + 1,
                      x.c < 0 ? '-' : '+', std::abs(x.c));
    else
        std::snprintf(text, sizeof text, "T%d%sT%d", x.a + 1, kOps[static_cast<int>(x.op)],
                      x.b + 1);
    return text;
}

bool OscSetMath(int slot, MathOp op, int a, int b, double k, double c, std::string* why) {
    auto fail = [&](const std::string& text) {
        if (why) *why = text;
        return false;
    };
    ScopeState& g = TheScope();
    if (!IsSlot(slot) || !IsSlot(a) || (op != MathOp::kScale && !IsSlot(b)))
        return fail("no such trace");
    const bool held = (g.attached >> slot & 1u) != 0;
    if (held && !g.math[slot].on) return fail("trace " + std::to_string(slot + 1) + " shows a channel");
    auto channel = [&](int i) {
        return (g.attached >> i & 1u) != 0 && !g.math[i].on && g.osc_settings[i].enabled;
    };
    if (a == slot || (op != MathOp::kScale && b == slot)) return fail("a math trace of itself");
    if (!channel(a) || (op != MathOp::kScale && !channel(b)))
        return fail("its operands must be traces that show channels");
    const ScopeChannel& A = g.osc_settings[a];
    const ScopeChannel& B = g.osc_settings[op != MathOp::kScale ? b : a];
    if (op != MathOp::kScale && A.period != B.period)
        return fail("its operands must be channels of one rate");
    if (!std::isfinite(k) || !std::isfinite(c)) return fail("k and c must be numbers");
    const std::string ua = OscSlotUnit(a), ub = OscSlotUnit(op != MathOp::kScale ? b : a);
    if ((op == MathOp::kSum || op == MathOp::kDifference) && ua != ub)
        return fail("a sum or difference needs traces of one unit (" + ua + ", " + ub + ")");
    ScopeMath x;
    x.on = true;
    x.op = op;
    x.a = a;
    x.b = op != MathOp::kScale ? b : a;
    x.k = k;
    x.c = c;
    const double ba = ValueBound(A), bb = ValueBound(B);
    double bound = 0;
    switch (op) {
        case MathOp::kSum:
        case MathOp::kDifference: bound = ba + bb; x.unit = ua; break;
        case MathOp::kProduct: bound = ba * bb; x.unit = ProductUnit(ua, ub); break;
        case MathOp::kScale: bound = std::abs(k) * ba + std::abs(c); x.unit = ua; break;
    }
    if (!(bound > 0) || !std::isfinite(bound)) bound = 1;
    x.gain = bound / 1073741824.0;  // 2^30
    g.math[slot] = x;
    RecountMathOperands();
    // On the scope like a channel: its rate, its fixed-point scaling, the
    // span of its values for the spectrum.
    osc_init_chan(slot, 1, -1, slot, A.unit, 1.0 / A.period, 1.0, 2 * bound, 0.0, x.gain);
    return true;
}

void OscClearMath(int slot) {
    if (!IsSlot(slot) || !TheScope().math[slot].on) return;
    TheScope().math[slot] = ScopeMath{};
    RecountMathOperands();
    osc_init_chan(slot, 0, 0, 0, 0, 1.0, 1.0, 0.0, 0.0, 0.0);
}

void OscTakeOperand(int slot, std::int32_t raw, double n, MathOut* out) {
    ScopeState& g = TheScope();
    if (!IsSlot(slot) || (g.math_operands >> slot & 1u) == 0) return;
    const ScopeChannel& L = g.osc_settings[slot];
    const double scale = L.display_scale != 0 ? L.display_scale : 1.0;
    const double value = (L.conv_gain * raw + L.conv_offset) / scale;
    for (int m = 0; m < kOscSlots; ++m) {
        ScopeMath& x = g.math[m];
        if (!x.on) continue;
        bool took = false;
        if (x.a == slot) {
            x.value[0] = value;
            x.n[0] = n;
            took = true;
        }
        if (x.b == slot) {
            x.value[1] = value;
            x.n[1] = n;
            took = true;
        }
        if (!took || x.n[0] != n || x.n[1] != n) continue;
        double r = 0;
        switch (x.op) {
            case MathOp::kSum: r = x.value[0] + x.value[1]; break;
            case MathOp::kDifference: r = x.value[0] - x.value[1]; break;
            case MathOp::kProduct: r = x.value[0] * x.value[1]; break;
            case MathOp::kScale: r = x.k * x.value[0] + x.c; break;
        }
        const double code = std::clamp(r / x.gain, -2147483647.0, 2147483647.0);
        out->slot[out->count] = m;
        out->raw[out->count] = static_cast<std::int32_t>(std::lround(code));
        ++out->count;
    }
}

void OscSetRoll(bool on) {
    TheScope().roll = on;
    if (TheScope().state != kOscStopped) osc_rearm(kOscAcquiring);
}

bool OscRolling() {
    const ScopeState& g = TheScope();
    return g.roll && g.span_setting / 40.0 >= kOscRollTimeBase * 0.999;
}

std::string OscFrameCsv() {
    const ScopeState& g = TheScope();
    std::vector<double> t[kOscSlots], v[kOscSlots];
    bool have[kOscSlots] = {};
    std::string out = "time (s)";
    for (int i = 0; i < kOscSlots; ++i) {
        have[i] = (g.hidden >> i & 1u) == 0 && OscFrameSamples(i, &t[i], &v[i]);
        if (!have[i]) continue;
        const ScopeState::KeptFrame& f = g.kept[i];
        char head[96];
        if (g.math[i].on)
            std::snprintf(head, sizeof head, ",trace %d %s (%s)", i + 1, OscMathText(i).c_str(),
                          OscSlotUnit(i).c_str());
        else
            std::snprintf(head, sizeof head, ",trace %d m%dc%d (%s)", i + 1, f.module, f.channel,
                          OscSlotUnit(i).c_str());
        out += head;
    }
    out += "\n";
    // Rows in time order over every slot's samples; a slot without a
    // sample at a row's time leaves its column blank.
    std::size_t at[kOscSlots] = {};
    char number[64];
    for (;;) {
        double next = std::numeric_limits<double>::infinity();
        for (int i = 0; i < kOscSlots; ++i)
            if (have[i] && at[i] < t[i].size()) next = std::min(next, t[i][at[i]]);
        if (!std::isfinite(next)) break;
        std::snprintf(number, sizeof number, "%.9g", next);
        out += number;
        for (int i = 0; i < kOscSlots; ++i) {
            if (!have[i]) continue;
            out += ',';
            const double period = g.kept[i].period;
            if (at[i] < t[i].size() && std::abs(t[i][at[i]] - next) < 1e-6 * period) {
                std::snprintf(number, sizeof number, "%.9g", v[i][at[i]]);
                out += number;
                ++at[i];
            }
        }
        out += '\n';
    }
    return out;
}

// ---- Controls -----------------------------------------------------------------------------

void osc_show_trigger_cursor() {
    ScopeState& g = TheScope();
    std::int32_t colour = kOscTransparent;
    double scale = 1;
    double offset = 0;
    const int tc = g.trigger_channel;
    if (IsSlot(tc) && g.osc_settings[tc].enabled) {
        const ScopeChannel& s = g.osc_settings[tc];
        colour = OscHalfColour(kOscSlotColour[tc]);
        scale = s.volts_per_div;
        offset = s.display_offset;
        g.trigger_raw = TruncInt32((g.trigger_level - s.conv_offset) / s.conv_gain);
    }
    double y = (g.trigger_level + offset) / scale;
    y = y == y ? std::clamp(y, -5.0, 5.0) : 0.0;
    OscView().ShowTriggerCursor(colour, 10.0, y);
}

void osc_show_channel(int slot) {
    if (!IsSlot(slot)) return;
    const ScopeChannel& s = TheScope().osc_settings[slot];
    // A slot that is still attached (its ring could not be allocated) keeps
    // its label; an empty one says so and its controls are dimmed.
    const bool held = (TheScope().attached >> slot & 1u) != 0;
    const std::string_view unit = held && s.unit >= 0 && s.unit < kUnitCount
                                      ? kUnitNames[s.unit]
                                      : std::string_view();
    char label[160];
    const ScopeMath& math = TheScope().math[slot];
    if (held && math.on) {
        char scale[64];
        ftostr_with_prefix(s.volts_per_div, "%.3g %s", scale, sizeof scale);
        std::snprintf(label, sizeof label, "Math %s: %s%s/div", OscMathText(slot).c_str(), scale,
                      math.unit.c_str());
    } else if (held) {
        // Three significant digits: the scale as set, including the 1.5,
        // 2.5 and 0.25 steps that Autoset picks.
        char scale[64];
        ftostr_with_prefix(s.volts_per_div / s.display_scale, "%.3g %s", scale, sizeof scale);
        std::snprintf(label, sizeof label, "mod %d ch %d: %s%.*s/div", s.module, s.channel, scale,
                      static_cast<int>(unit.size()), unit.data());
    } else {
        std::snprintf(label, sizeof label, "Trace %d: no channel", slot + 1);
    }
    ScopeView::SlotControls c;
    c.label = label;
    c.dimmed = !held;
    c.unit = held && math.on ? math.unit : std::string(unit);
    c.label_colour = s.enabled ? kOscSlotColour[slot] : 0;
    c.scale = s.volts_per_div;
    c.offset = s.display_offset;
    c.offset_increment = s.volts_per_div / 10;
    c.offset_digits = osc_digits_for(s.volts_per_div);
    OscView().ShowSlot(slot, c);
    TheScope().redraw_request = 1;
}

void osc_show_scan(double seconds_per_unit) {
    char text[64];
    ftostr_with_prefix(seconds_per_unit, "%4.1f %ss", text, sizeof text);
    OscView().ShowTimeBaseLabel(text);
}

void osc_start() {
    ScopeState& g = TheScope();
    const double v = g.span_setting / 2 / 20;
    OscView().SetTriggerControls(g.trigger_channel, g.trigger_edge);
    OscView().SetTriggerModeControl(g.trigger_mode);
    OscView().SetTimeBaseControl(v);
    osc_show_scan(v);
    for (int i = 0; i < kOscSlots; ++i) osc_show_channel(i);
    OscView().SetPositionRange(-10, 10);
    OscView().ShowMeasurements(g.measurements);
    OscView().ShowCursors(g.cursors, OscCursorReadout());
    osc_rearm(kOscAcquiring);
}

void osc_stop(int running) {
    TheScope().state = kOscStopped;
    OscSsStop();  // a complete record not yet saved is kept for saving
    OscView().HidePanel();
    OscView().SetScopeButtonDimmed(AttachedCount() == 0 || running == 0);
}

void OscTimerTick() {
    ScopeState& g = TheScope();
    if (g.rolling && g.state == kOscAcquiring && !g.ss.on_display) {
        // The latest half span, scrolled to the newest sample.
        const double latest = OscLatestTime();
        if (latest >= 0) {
            g.window_end = latest;
            g.window_start = latest - g.span / 2;
            g.window_centre = latest - g.span / 4;
            ++g.frames;
            OscView().ClearPlots();
            for (int i = 0; i < kOscSlots; ++i)
                if (g.osc_live[i].enabled) osc_draw_channel(i);
            OscView().ShowTriggerStatus("roll");
            KeepFrame();
            g.kept_centre = g.window_centre;
            OscMeasure();
            OscView().ShowCursors(g.cursors, OscCursorReadout());
            // The drawn window is not where the samples go on: they go
            // on at the head, and the window follows at the next tick.
            g.window_start = std::max(0.0, g.window_start);
        }
    } else {
        g.draw_due = 1;
    }
    if (TheScope().fft_running) osc_draw_fft();
    if (TheScope().ss.start_request) osc_ss_start();
    if (TheScope().ss.capturing) osc_ss_show_progress();
    if (TheScope().ss.on_display) osc_ss_draw();
    osc_show_progress();
}

double OscLatestTime() {
    double latest = -1;
    for (const ScopeChannel& L : TheScope().osc_live)
        if (L.enabled && L.ring != nullptr && L.first_time >= 0)
            latest = std::max(latest, L.first_time + osc_ring_time(L, L.tail, L.head));
    return latest;
}

void osc_show_progress() {
    ScopeState& g = TheScope();
    ScopeView& v = OscView();
    if (g.ss.on_display || g.ss.mode || g.state != kOscAcquiring || g.rolling) {
        v.ShowFrameProgress("");
        return;
    }
    const double latest = OscLatestTime();
    const double collected =
        g.window_start >= 0 && latest >= g.window_start ? latest - g.window_start : 0;
    // Waiting: past the earliest trigger by more than 100 ms without one.
    const bool waiting = IsSlot(g.trigger_channel) && g.autoset_look == 0 &&
                         g.trigger_time == 0 && g.window_start >= 0 &&
                         collected > g.span / 2 + 0.1;
    v.ShowTriggerStatus(waiting ? "waiting for trigger" : g.last_frame_auto ? "auto" : "");
    // A frame that takes half a second or more shows how far it is: the
    // samples needed are half a span before the trigger and half after.
    if (g.span < 0.5) {
        v.ShowFrameProgress("");
        return;
    }
    // Untriggered: a span in free run, at most the timeout more in auto
    // mode, and no bound in normal mode.
    const bool free_run = !IsSlot(g.trigger_channel) || g.autoset_look != 0;
    double needed = -1;
    if (g.trigger_time != 0)
        needed = g.trigger_time + g.span / 2 - std::max(g.window_start, 0.0);
    else if (free_run)
        needed = g.span;
    else if (g.auto_wait > 0)
        needed = g.auto_wait + g.span / 2;
    const std::string text =
        (g.autoset_look ? "Autoset: collecting " : "collecting ") +
        (needed > 0 ? SecondsText(std::min(collected, needed)) + " of " + SecondsText(needed)
                    : SecondsText(collected));
    v.ShowFrameProgress(text);
}

// ---- Time base steps and Autoset ------------------------------------------------------

double OscNearestTimeBase(double seconds_per_div) {
    if (!(seconds_per_div > 0)) return kOscTimeBaseSteps[0];
    double best = kOscTimeBaseSteps[0];
    double best_distance = std::numeric_limits<double>::infinity();
    for (double step : kOscTimeBaseSteps) {
        const double d = std::fabs(std::log(seconds_per_div / step));
        if (d < best_distance) {
            best_distance = d;
            best = step;
        }
    }
    return best;
}

double OscTimeBaseForRate(double rate) {
    if (!(rate > 0)) return std::end(kOscTimeBaseSteps)[-1];
    return OscNearestTimeBase(kOscStartSamples / rate / 20);
}

OscTraceStats OscAnalyseTrace(std::span<const double> values, double sample_period) {
    OscTraceStats st;
    if (values.empty()) return st;
    st.low = st.high = values[0];
    for (double v : values) {
        st.low = std::min(st.low, v);
        st.high = std::max(st.high, v);
    }
    st.mid = (st.low + st.high) / 2;
    // Rising crossings of the mid-level, each after the signal was below
    // mid minus a tenth of its swing, so that noise on a slow edge counts
    // once. The crossing is interpolated between its two samples.
    const double hysteresis = (st.high - st.low) / 10;
    if (!(hysteresis > 0)) return st;
    double first = 0, last = 0;
    double shortest = std::numeric_limits<double>::infinity(), longest = 0;
    int crossings = 0;
    bool armed = false;
    for (std::size_t i = 1; i < values.size(); ++i) {
        const double v = values[i];
        if (v < st.mid - hysteresis) armed = true;
        if (armed && v >= st.mid && values[i - 1] < st.mid) {
            const double frac = (v - st.mid) / (v - values[i - 1]);
            const double t = (static_cast<double>(i) - frac) * sample_period;
            if (crossings > 0) {
                shortest = std::min(shortest, t - last);
                longest = std::max(longest, t - last);
            } else {
                first = t;
            }
            last = t;
            ++crossings;
            armed = false;
        }
    }
    if (crossings < 2) return st;
    st.period = (last - first) / (crossings - 1);
    // Regular within a fifth of the period (a sine or square does it to a
    // sample); noise crosses at any interval.
    st.periodic = longest - shortest <= 0.2 * st.period;
    return st;
}

void OscAutosetScale(const OscTraceStats& stats, double* scale, double* offset) {
    double swing = stats.high - stats.low;
    if (!(swing > 0)) swing = std::max(std::fabs(stats.mid), 1e-3);  // a flat line
    // The smallest scale of the sequence that keeps the swing within six
    // divisions.
    static constexpr double kMantissas[] = {1, 1.5, 2, 2.5, 3, 4, 5, 6, 8, 10};
    const double wanted = swing / 6;
    const double decade = std::pow(10.0, std::floor(std::log10(wanted)));
    double chosen = 10 * decade;
    for (double m : kMantissas)
        if (m * decade >= wanted * (1 - 1e-9)) {
            chosen = m * decade;
            break;
        }
    chosen = std::max(chosen, 1e-4);  // the scale control's least value
    *scale = chosen;
    // Centred to the offset control's last decimal place, so that the
    // control shows the offset in force.
    const double step = std::pow(10.0, -osc_digits_for(chosen));
    *offset = -std::round(stats.mid / step) * step + 0.0;
}

double OscAutosetTimeBase(const OscTraceStats& stats, double sample_period, double current) {
    if (!(stats.period > 0 && stats.periodic)) {
        // Noise, a DC level or a signal slower than the look: the channel's
        // own thousand samples on the screen.
        return OscTimeBaseForRate(1 / sample_period);
    }
    // The step in force is kept while it shows two to five periods give or
    // take 5 %: a band wider than the one a new step is chosen from, so
    // that the period's wobble from look to look never flips the choice.
    const double shown = 20 * current / stats.period;
    if (shown >= 1.9 && shown <= 5.25) {
        for (double step : kOscTimeBaseSteps)
            if (std::fabs(step / current - 1) < 1e-9) return step;
    }
    // Else the step nearest 3.5 periods among those showing two to five
    // (within 1 %; the 1-2-5 steps always have one there).
    double best = 0, best_distance = std::numeric_limits<double>::infinity();
    for (double step : kOscTimeBaseSteps) {
        const double periods = 20 * step / stats.period;
        const double d = std::fabs(std::log(periods / 3.5)) +
                         (periods >= 2 * 0.99 && periods <= 5 * 1.01 ? 0 : 100);
        if (d < best_distance) {
            best_distance = d;
            best = step;
        }
    }
    return best;
}

namespace {

void AutosetPass() {
    ScopeState& g = TheScope();
    const int tc = g.trigger_channel;
    int reference = IsSlot(tc) && g.osc_live[tc].enabled ? tc : -1;
    OscTraceStats ref_stats;
    double ref_period = 0;
    std::vector<double> values;
    for (int i = 0; i < kOscSlots; ++i) {
        const ScopeChannel& L = g.osc_live[i];
        if (!L.enabled || L.ring == nullptr || L.first_time < 0) continue;
        if (reference < 0) reference = i;
        const std::int32_t mask = L.ring_size - 1;
        const std::int32_t count = ((L.head - L.tail) & mask) + 1;
        values.resize(static_cast<std::size_t>(count));
        for (std::int32_t k = 0; k < count; ++k)
            values[static_cast<std::size_t>(k)] =
                L.conv_gain * L.ring[(L.tail + k) & mask] + L.conv_offset;
        const OscTraceStats st = OscAnalyseTrace(values, L.period);
        double scale = 1, offset = 0;
        OscAutosetScale(st, &scale, &offset);
        g.osc_settings[i].volts_per_div = scale;
        g.osc_settings[i].display_offset = offset;
        osc_show_channel(i);
        if (i == reference) {
            ref_stats = st;
            ref_period = L.period;
        }
    }
    g.autoset_look = 0;
    if (reference < 0) return;
    const double v = OscAutosetTimeBase(ref_stats, ref_period, g.span_setting / 40);
    g.span_setting = 40 * v;
    OscView().SetTimeBaseControl(v);
    osc_show_scan(v);
    g.user_position = 0;
    OscView().SetPositionControl(0);
    if (IsSlot(tc) && tc == reference) {
        g.trigger_level = ref_stats.mid;
        OscView().SetTriggerLevelControl(g.trigger_level);
        osc_show_trigger_cursor();
    }
}

}  // namespace

double OscAutosetLookSpan() {
    double fastest = 0;
    for (const ScopeChannel& s : TheScope().osc_settings)
        if (s.enabled && s.period > 0) fastest = std::max(fastest, 1 / s.period);
    if (fastest * kOscAutosetLook <= kOscAutosetLookSamples) return kOscAutosetLook;
    return kOscAutosetLookSamples / fastest;
}

bool OscAutoset() {
    ScopeState& g = TheScope();
    if (g.attached == 0 || g.ss.on_display || g.ss.mode) return false;
    g.autoset_look = 1;
    g.autoset_span = OscAutosetLookSpan();
    RestartFrame();
    return true;
}

void OscSetTriggerMode(int mode) {
    TheScope().trigger_mode = mode == kOscTriggerAuto ? kOscTriggerAuto : kOscTriggerNormal;
    UpdateAutoWait();
}

double get_freq(int tag) {
    return TheConfig().table[(tag >> 5) & 7][tag & 31].rate;
}

double get_mean(int module, int channel) {
    if (module < 0 || module >= kModules || channel < 0 || channel >= kChannels) return 0;
    return TheStream().acc[module][channel].mean;
}

bool OscSetTriggerChannel(int trigger_channel) {
    // Free run, or a slot that holds a channel: an empty slot has nothing
    // to cross the level.
    if (trigger_channel != -1 &&
        !(IsSlot(trigger_channel) && (TheScope().attached >> trigger_channel & 1u) != 0))
        return false;
    TheScope().trigger_channel = trigger_channel;
    UpdateAutoWait();
    osc_show_trigger_cursor();
    return true;
}

void OscSetTriggerEdge(int edge) {
    TheScope().trigger_edge = edge;
}

void OscSetTriggerLevel(double level) {
    TheScope().trigger_level = level;
    osc_show_trigger_cursor();
}

void OscSetScan(double seconds_per_unit) {
    osc_show_scan(seconds_per_unit);
    TheScope().span_setting = 2 * seconds_per_unit * 20;
    if (TheScope().ss.on_display) osc_ss_set_scan();
    TheScope().redraw_request = 1;
    RestartFrame();
}

bool OscSetScale(int slot, double volts_per_div) {
    if (!IsSlot(slot)) return false;
    // Zero would divide every point and the cursor by zero; a negative
    // scale would turn the trace over and hang the decimal places.
    if (!(volts_per_div > 0) || !std::isfinite(volts_per_div)) return false;
    TheScope().osc_settings[slot].volts_per_div = volts_per_div;
    osc_show_channel(slot);
    return true;
}

void OscSetOffset(int slot, double display_offset) {
    if (!IsSlot(slot)) return;
    TheScope().osc_settings[slot].display_offset = display_offset;
    TheScope().redraw_request = 1;
}

void OscSetPosition(double control_value) {
    TheScope().user_position = -control_value;
    TheScope().redraw_request = 1;
    RestartFrame();
}

bool OscFindZeroValue(int slot, double* mean) {
    if (!IsSlot(slot)) return false;
    const ScopeChannel& L = TheScope().osc_live[slot];
    if (!L.enabled) return false;
    const double m = get_mean(L.module, L.channel);
    *mean = m * L.conv_gain + L.conv_offset;
    return true;
}

bool OscGraphDoubleClick(int mouse_y) {
    ScopeState& g = TheScope();
    const int tc = g.trigger_channel;
    if (!IsSlot(tc)) return false;
    const int d = mouse_y - g.graph_top;
    const int h = g.graph_height;
    if (d < 0 || d >= h) return false;
    const double y = (h / 2 - d) * static_cast<double>(g.graph_divisions) / h;
    // The cursor's own scale and offset, so that it lands on the click.
    double scale = 1;
    double offset = 0;
    if (g.osc_settings[tc].enabled) {
        scale = g.osc_settings[tc].volts_per_div;
        offset = g.osc_settings[tc].display_offset;
    }
    g.trigger_level = y * scale - offset;
    OscView().SetTriggerLevelControl(g.trigger_level);
    osc_show_trigger_cursor();
    return true;
}

}  // namespace ostrel
