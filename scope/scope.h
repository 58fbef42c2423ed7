// The oscilloscope: four slots that each show one channel of the running
// acquisition, a common time base, a trigger on one slot (rising or falling
// edge at a level, with the crossing interpolated between samples; in auto
// mode an untriggered frame after a timeout) or free run, a horizontal
// position, per-slot vertical scale and offset, and Autoset, which sets
// them from the samples of a frame.
//
// Samples arrive one by one from the stream decoding (osc_put_sample) into a
// private ring per slot. A frame is complete when every shown slot holds half
// a span of data after the trigger; the next scope-timer tick draws it
// (osc_draw) and re-arms, which empties the rings logically and captures the
// next frame.
//
// Slot records. osc_settings is what the controls and osc_init_chan edit;
// osc_live is the working copy that samples go into and that is drawn.
// osc_rearm copies osc_settings over osc_live. A slot's ring is owned by its
// osc_live record (after a re-arm the osc_settings record points at the same
// memory); it is reused from frame to frame while span and period stay, and
// released when the slot is disabled at a re-arm, when its size must change,
// or by ResetScopeState.
//
// Times are in seconds since the start of the run, as the sample totals of
// the stream decoding give them (sample n of a channel lies at n x period).
// The screen shows half the span in force (S / 2): x runs from -10 to +10
// and one x unit is S / 40; y is in divisions of each slot's scale (+-5).
//
// The core computes; what it shows goes through ScopeView (scope/panels
// implements it on the scope panel). No Qt here.
//
// Threading: user-interface thread only. The stream decoding (main-timer
// tick), the scope timer and the control callbacks never overlap, so nothing
// is locked. osc_put_sample allocates nothing and takes no lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include <vector>

#include "config/channel_table.h"
#include "scope/measurements.h"
#include "scope/single_shot.h"

namespace ostrel {

inline constexpr int kOscSlots = 4;
inline constexpr int kOscPoints = 1000;            // points per slot at most, per draw
inline constexpr std::int32_t kOscMinRing = 131072;  // samples; rings are never smaller
inline constexpr std::int32_t kOscMaxRing = 1 << 30;  // samples; a longer span fails to allocate

// Scope states.
inline constexpr std::int32_t kOscStopped = 0;
inline constexpr std::int32_t kOscAcquiring = 1;
inline constexpr std::int32_t kOscFrameComplete = 4;

// Fixed slot colours (0xRRGGBB): trace, label text, and halved for the
// trigger cursor and the spectrum's latest frame.
inline constexpr std::int32_t kOscSlotColour[kOscSlots] = {0x00C000, 0x00C0C0, 0xC0C000,
                                                           0xC000C0};
// Each 8-bit component halved.
constexpr std::int32_t OscHalfColour(std::int32_t colour) {
    return (colour >> 1) & 0x7F7F7F;
}

// The colour value that hides the trigger cursor (no slot to trigger on).
inline constexpr std::int32_t kOscTransparent = 0x1000000;

// Trigger modes, for a trigger on a slot (free run ignores them). Normal
// draws only triggered frames; auto draws an untriggered frame when no
// trigger comes within kOscAutoTimeout of the moment the frame could first
// have triggered, so a trace is always seen.
inline constexpr std::int32_t kOscTriggerNormal = 0;
inline constexpr std::int32_t kOscTriggerAuto = 1;
// The auto timeout for span S (twice the screen's S / 2, at least 100 ms).
constexpr double OscAutoTimeout(double span) {
    return span > 0.1 ? span : 0.1;
}

// The time-base steps the time-base control offers (seconds per division,
// 1-2-5 from 1 us to 1 s), in order.
inline constexpr double kOscTimeBaseSteps[] = {1e-6, 2e-6, 5e-6, 1e-5, 2e-5, 5e-5, 1e-4,
                                               2e-4, 5e-4, 1e-3, 2e-3, 5e-3, 1e-2, 2e-2,
                                               5e-2, 0.1,  0.2,  0.5,  1.0};
// Samples across the screen for a channel's starting time base.
inline constexpr double kOscStartSamples = 1000;
// The time-base step closest (on a log scale) to `seconds_per_div`.
double OscNearestTimeBase(double seconds_per_div);
// The step that puts about kOscStartSamples samples of a channel at `rate`
// Hz across the screen's 20 divisions (the slowest step for a rate that is
// not positive).
double OscTimeBaseForRate(double rate);

// One slot. The ring holds the samples tail .. head inclusive, indices taken
// modulo ring_size (masking with ring_size - 1); sample i after tail lies at
// first_time + i x period. Physical value = conv_gain x raw + conv_offset.
struct ScopeChannel {
    std::uint32_t enabled : 1 = 0;   // slot in use
    std::uint32_t complete : 1 = 0;  // half a span after the trigger recorded; takes no more
    std::int32_t ring_size = 0;      // samples, a power of two
    std::int32_t tail = 0;           // index of the oldest sample
    std::int32_t head = 0;           // index of the newest sample
    std::int32_t module = 0;         // 0..7
    std::int32_t channel = 0;        // 0..31
    std::int32_t unit = 0;           // index into kUnitNames
    double first_time = -1;          // time of the sample at tail; -1 while the ring is empty
    double period = 0;               // seconds (1 / rate)
    double volts_per_div = 1;        // physical units per vertical division; never 0
    double display_scale = 1;        // divides volts_per_div in the label; 0 is stored as 1
    double span = 0;                 // full-scale span of the channel's range (spectrum)
    double conv_offset = 0;
    double conv_gain = 0;
    double display_offset = 0;       // user vertical offset, physical units
    std::int32_t* ring = nullptr;    // ring_size raw values
};

// A measurement the user asked for: of a slot, what, the latest frame's
// value (when the frame gave it) and its statistics since the last reset.
struct ScopeMeasurement {
    int slot = 0;
    Measure what = Measure::kMean;
    bool valid = false;
    double value = 0;
    MeasureStats stats;
    std::string unit;  // of the value, as shown ("V", "Hz", "s", "%")
};
inline constexpr int kOscMaxMeasurements = 12;
inline constexpr std::size_t kOscKeptSamples = std::size_t{1} << 22;

// A math trace: a slot that shows A + B, A − B, A × B or k·A + c of two
// channel slots of one rate (k·A + c of one), sample by sample (sample n
// of A with sample n of B). Its values are kept in the slot's ring as
// fixed-point codes (value = raw × gain), so that it is drawn, triggered
// on, measured and transformed like a channel's trace; gain is a 2^-30th
// of a bound of its values (from its operands' ranges).
enum class MathOp : int { kSum = 0, kDifference, kProduct, kScale };
struct ScopeMath {
    bool on = false;
    MathOp op = MathOp::kDifference;
    int a = 0, b = 1;  // operand slots
    double k = 1, c = 0;
    double gain = 0;
    std::string unit;  // "V", "V·A", ...
    // The operands' latest samples: value and number.
    double value[2] = {0, 0};
    double n[2] = {-1, -1};
};

// The math samples one operand sample completes (a slot can be the operand
// of several math traces).
struct MathOut {
    int count = 0;
    std::int32_t slot[kOscSlots] = {};
    std::int32_t raw[kOscSlots] = {};
};

// The graph's four measuring cursors, in graph units (x in divisions of
// the time base, -10 … 10; y in divisions of the trace scale, -5 … 5):
// two time cursors and two level cursors, each placed or not.
struct ScopeCursors {
    bool time_on[2] = {false, false};
    double time[2] = {0, 0};
    bool level_on[2] = {false, false};
    double level[2] = {0, 0};
};

// What the scope shows, on the scope panel and the main panel's Scope
// button. Every call is a plain hand-over; the core never reads controls.
class ScopeView {
  public:
    virtual ~ScopeView() = default;

    // A slot's controls: the label's text and text colour (0: black), the
    // scale control's value, and the offset control's value with its
    // increment and decimal places.
    // `dimmed`: the slot holds no channel, its scale, offset and zero
    // controls are dimmed; `unit` is the channel's unit (the offset
    // control's suffix).
    struct SlotControls {
        std::string label;
        std::int32_t label_colour = 0;
        double scale = 0;
        double offset = 0;
        double offset_increment = 0;
        int offset_digits = 1;
        bool dimmed = false;
        std::string unit;
    };
    virtual void ShowSlot(int slot, const SlotControls& controls) = 0;
    // Graph cursor 1 at (x, y) in `colour` (kOscTransparent hides it).
    virtual void ShowTriggerCursor(std::int32_t colour, double x, double y) = 0;
    virtual void ShowTriggered(bool triggered) = 0;
    // The short text beside the trigger indicator: "auto" (the last frame
    // was drawn untriggered), "waiting for trigger", or empty.
    virtual void ShowTriggerStatus(std::string_view text) = 0;
    // How far a slow frame has filled ("collecting 3.2 s of 40.0 s"), or
    // empty.
    virtual void ShowFrameProgress(std::string_view text) = 0;
    virtual void ShowTimeBaseLabel(std::string_view text) = 0;
    virtual void ShowPositionLabel(std::string_view text) = 0;
    // The position control's value (the negated applied position).
    virtual void SetPositionControl(double value) = 0;
    virtual void SetPositionRange(double min, double max) = 0;
    // Selectors and the time-base control, as osc_start sets them.
    virtual void SetTriggerControls(int trigger_channel, int trigger_edge) = 0;
    virtual void SetTriggerModeControl(int mode) = 0;
    virtual void SetTimeBaseControl(double seconds_per_unit) = 0;
    // The trigger-level control's value (a double click on the graph).
    virtual void SetTriggerLevelControl(double level) = 0;
    // Deletes every plot of the scope graph.
    virtual void ClearPlots() = 0;
    // One trace: x and y of the same length, a thin solid line in `colour`.
    virtual void PlotTrace(std::span<const double> x, std::span<const double> y,
                           std::int32_t colour) = 0;
    virtual void ShowPanel() = 0;
    virtual void HidePanel() = 0;
    virtual void SetScopeButtonDimmed(bool dimmed) = 0;
    // The measurements after each drawn frame (and after a change of the
    // list), in the order they were added.
    virtual void ShowMeasurements(const std::vector<ScopeMeasurement>& list) { (void)list; }
    // The measuring cursors and their readout (Δt, 1/Δt, ΔV and each
    // trace's value at the time cursors).
    virtual void ShowCursors(const ScopeCursors& cursors, std::string_view readout) {
        (void)cursors;
        (void)readout;
    }
};

// Scope settings kept across program runs (scope/scope_settings.h) and not
// restored yet: a slot's channel with its scale and offset, and the
// settings of the frame. `restore_frame` is cleared once they are applied.
struct ScopeSavedSlot {
    bool held = false;  // a channel was saved for the slot and is not restored yet
    int module = 0;
    int channel = 0;
    double scale = 1;
    double offset = 0;
};
struct ScopeSavedSettings {
    bool restore_frame = false;
    bool restore_trigger = false;  // the trigger slot, once its channel is back
    double time_base = 2e-5;  // seconds per division
    int trigger_channel = -1;
    int trigger_edge = 1;
    int trigger_mode = kOscTriggerAuto;
    double trigger_level = 0;
    double position = 0;  // the position control's value
    int fft_points = 1024;
    ScopeSavedSlot traces[kOscSlots];  // per slot
};

// Ring memory, replaceable for tests (a failing allocator). Must return
// room for `count` int32 values or null; release takes what allocate gave.
struct OscRingAllocator {
    std::int32_t* (*allocate)(std::size_t count);
    void (*release)(std::int32_t* ring);
};
// The default: new (nothrow) / delete[]; the memory is not cleared.
std::int32_t* OscNewRing(std::size_t count);
void OscDeleteRing(std::int32_t* ring);

// The oscilloscope's state, one per session (initial values as at program
// start). Read by the spectrum view and the single-shot capture.
struct ScopeState {
    ScopeChannel osc_settings[kOscSlots];
    ScopeChannel osc_live[kOscSlots];

    std::int32_t state = kOscStopped;  // 0 stopped, 1 acquiring, 4 frame complete
    std::int32_t trigger_channel = -1;  // slot 0..3, -1 free run
    std::int32_t trigger_edge = 1;      // nonzero rising, 0 falling
    std::int32_t trigger_mode = kOscTriggerAuto;
    std::int32_t auto_frame = 0;        // the frame under way was triggered by the timeout
    std::int32_t last_frame_auto = 0;   // so was the frame drawn last
    double auto_wait = 0;               // seconds after window_start that force a trigger
    double trigger_level = 0;           // physical units of the trigger slot
    std::int32_t trigger_raw = 0;       // the level as a raw value (osc_show_trigger_cursor)
    double trigger_time = 0;            // accepted trigger, seconds; 0 = not triggered
    double span_setting = 0.0008;       // seconds: 40 x the time-base value
    // 1 while Autoset's look frame is under way: a free-run frame of
    // autoset_span seconds whatever the time base, which is analysed when
    // it is complete and not drawn; 0 otherwise.
    std::int32_t autoset_look = 0;
    double autoset_span = 0;
    double span = 0;                    // S: the span setting as of the last re-arm
    double user_position = 0;           // x units, -10..10, as the user set it
    double position = 0;                // x units: the applied position
    double time_offset = 0;             // X = position x S / 40, seconds
    double window_start = -1;           // -1 until the frame's start is known
    double window_end = 0;
    double window_centre = 0;
    std::uint64_t frames = 0;         // frames drawn since program start
    std::int32_t redraw_request = 0;  // set by every change of what is shown
    std::int32_t draw_due = 0;        // set by each scope-timer tick, cleared by the stream
    // Slots attached by osc_init_chan (bit per slot), whatever their ring
    // allocation did: the scope's own count of attached channels.
    std::uint32_t attached = 0;

    // Scope graph geometry, read once at start-up (pixels, panel
    // coordinates): plot-area top and height, vertical divisions.
    int graph_top = 0;
    int graph_height = 0;
    int graph_divisions = 10;

    // The points of the last draw, per slot.
    double x[kOscSlots][kOscPoints] = {};
    double y[kOscSlots][kOscPoints] = {};
    int points[kOscSlots] = {};

    // The spectrum view takes samples and is drawn at each scope tick.
    std::int32_t fft_running = 0;
    SingleShotFlags ss;

    ScopeSavedSettings saved;   // from the last run, until restored
    // Slots whose trace is not drawn (bit per slot); they are measured.
    std::uint32_t hidden = 0;
    ScopeMath math[kOscSlots];
    std::uint32_t math_operands = 0;  // slots some math trace takes (bit per slot)
    // Roll mode (asked for; in force at time bases of kOscRollTimeBase and
    // slower): the trace scrolls, drawn at every scope tick from the
    // latest samples, without trigger or frame.
    bool roll = false;
    bool rolling = false;  // in force since the last re-arm
    std::vector<ScopeMeasurement> measurements;
    ScopeCursors cursors;
    std::vector<double> frame_values;  // a slot's samples of the frame, reused
    // The drawn frame's samples of each slot, kept for the measurements,
    // the cursors and saving while the next frame collects: the raw codes
    // in the window [window_start, window_end), every `stride`-th of them
    // when a slot has more than kOscKeptSamples there.
    struct KeptFrame {
        bool valid = false;
        double first_time = 0;  // of raw[0]
        double period = 0;      // between kept samples
        double centre = 0;      // the screen's centre (x = 0)
        double gain = 0, offset = 0, display_scale = 1;
        int module = 0, channel = 0;
        std::vector<std::int32_t> raw;
    } kept[kOscSlots];
    double kept_centre = 0;  // the kept frame's screen centre
    ScopeView* view = nullptr;  // not owned; null shows nothing
    OscRingAllocator ring_allocator{&OscNewRing, &OscDeleteRing};
};
// The oscilloscope of the bound session (scope/scope_session.h).
namespace bound {
extern ScopeState* scope;
}
inline ScopeState& TheScope() {
    return *bound::scope;
}

// Back to program start: every ring released, every field at its initial
// value, no view, the default allocator; the spectrum view's state too
// (ResetSpectrumState).
void ResetScopeState();

// The installed view, or one that ignores every call.
ScopeView& OscView();

// ---- Entry points ----------------------------------------------------------------

// The first slot (0..3) whose osc_settings entry is not enabled, as slot + 1
// (1..4); 0 when all four are in use. A slot disabled by a failed ring
// allocation stays with its channel (it is still attached) and is skipped.
int osc_alloc_channel();

// Attaches (enable 1) or detaches (enable 0) slot 0..3; other slots are
// ignored. rate in Hz; display_scale 0 is stored as 1; span, conv_offset and
// conv_gain of the channel's current range. The slot keeps its scale and
// offset across detach and attach. The spectrum slot is set up again
// (osc_fft_setup) unless module, channel, period and span are unchanged. A
// detached slot stops taking samples at once; its ring goes at the next
// re-arm.
void osc_init_chan(int slot, int enable, int module, int channel, int unit, double rate,
                   double display_scale, double span, double conv_offset, double conv_gain);

// One sample of the channel on `slot` (negative or above 3: ignored), raw
// value `raw`, `n` the channel's sample total before it (its time is
// n x period). Constant work: priming, the crossing test on the trigger
// slot, a masked ring step, one store, trigger acceptance, completion.
void osc_put_sample(std::int32_t slot, std::int32_t raw, double n);

// Draws the complete frame (every enabled live slot) and re-arms.
void osc_draw();

// The scope panel opened: sets its controls from the state and re-arms.
void osc_start();

// Stops the scope: state 0, single-shot capture and display off, the
// single-shot buffer released, the scope panel hidden; the Scope button is
// dimmed when no slot is attached or `running` is 0, else made available.
void osc_stop(int running);

// One scope-timer tick during a run: the draw-due flag, the spectrum, the
// single-shot start and display.
void OscTimerTick();

// The rate of channel tag & 31 of module (tag >> 5) & 7, from its record.
double get_freq(int tag);

// The channel's mean as the live display last computed it (0 for a channel
// outside the table).
double get_mean(int module, int channel);

// ---- Math traces and roll mode ---------------------------------------------------
// Makes `slot` (free of a channel) the math trace `op` of slots a and b
// (b unused for kScale), which must hold channels of one rate (and, for a
// sum or difference, of one unit). False with *why when it cannot be.
bool OscSetMath(int slot, MathOp op, int a, int b, double k, double c, std::string* why);
// The slot shows no math trace any more.
void OscClearMath(int slot);
// A sample of `slot` as an operand: the math samples it completes.
void OscTakeOperand(int slot, std::int32_t raw, double n, MathOut* out);
// "A − B" … as the slot label shows the math trace.
std::string OscMathText(int slot);

inline constexpr double kOscRollTimeBase = 0.1;  // seconds per division
void OscSetRoll(bool on);
// Roll mode asked for and the time base slow enough.
bool OscRolling();

// ---- Measurements, cursors, hidden traces, saving the frame ----------------------
// Adds a measurement of `slot` (false: a slot out of range, already
// measured so, or the list full); removes one (false when it was not
// there); resets every measurement's statistics.
bool OscAddMeasurement(int slot, Measure what);
bool OscRemoveMeasurement(int slot, Measure what);
void OscResetMeasurements();
// The slot's trace drawn or not (its measurements go on).
void OscSetHidden(int slot, bool hidden);
// Places (on) or takes away a time cursor (0, 1: A, B) at x, or a level
// cursor at y, in graph units; the readout follows.
void OscSetTimeCursor(int cursor, bool on, double x);
void OscSetLevelCursor(int cursor, bool on, double y);
// The cursor readout of the frame drawn last: "A … B … Δt … 1/Δt …", ΔV
// (in each shown trace's scale) and each trace's value at A and B (its
// sample nearest to the cursor's time).
std::string OscCursorReadout();
// The samples of the last drawn frame of `slot` (values in the trace's
// unit: what its label shows) and their times in seconds from the screen's
// centre (the trigger, at position 0); false when the slot has no frame
// drawn.
bool OscFrameSamples(int slot, std::vector<double>* times, std::vector<double>* values);
// The unit a slot's values are in ("V", "mA", ...), empty when none.
std::string OscSlotUnit(int slot);
// The frame drawn last as CSV: "time (s)" and one column per drawn slot
// ("trace 1 m0c0 (V)"), a row per sample time of any slot (blank where a
// slot has no sample at that time).
std::string OscFrameCsv();

// ---- Control changes (the panel callbacks read the control and call these) ---

// Auto (kOscTriggerAuto) or normal (kOscTriggerNormal); anything else is
// taken as normal.
void OscSetTriggerMode(int mode);
// Autoset: the frame under way is dropped and a look frame of
// OscAutosetLookSpan() seconds is taken in free run, whatever the time
// base; when it is complete (one scope tick later it is analysed, not
// drawn), its samples set the time base (two to five periods of the
// trigger trace, or of the first trace in free run; see
// OscAutosetTimeBase), each trace's scale and offset (about six of the ten
// divisions) and the trigger level (the trigger trace's mid-level). The
// answer depends on the signal alone, so Autoset pressed again on the same
// signal keeps it. False (nothing happens) when no slot is attached or a
// single-shot record is shown or captured.
bool OscAutoset();

// The look frame's span: kOscAutosetLook seconds, shorter when the fastest
// attached slot would need more than kOscAutosetLookSamples samples for it.
inline constexpr double kOscAutosetLook = 1.0;
inline constexpr double kOscAutosetLookSamples = 1 << 21;
double OscAutosetLookSpan();

// What Autoset reads from one trace's samples (physical units).
struct OscTraceStats {
    double low = 0, high = 0;  // extremes
    double mid = 0;            // (low + high) / 2
    // Seconds per period from the rising crossings of the mid-level (with
    // hysteresis); 0 when fewer than two were found.
    double period = 0;
    // The crossings come at regular intervals (a periodic signal, not noise).
    bool periodic = false;
};
OscTraceStats OscAnalyseTrace(std::span<const double> values, double sample_period);
// The scale (1, 1.5, 2, 2.5, 3, 4, 5, 6 or 8 times a power of ten) that
// puts `stats`' swing on four to six divisions, and the offset that
// centres it, rounded to the offset control's decimal places.
void OscAutosetScale(const OscTraceStats& stats, double* scale, double* offset);
// The time-base step for a trace. A periodic one: `current` when it shows
// 1.9 to 5.25 periods (so that a second Autoset keeps what the first chose,
// however the measured period wobbles), else the step nearest 3.5 periods
// among those showing two to five. Noise, and a trace without two crossings
// in the look (a DC level or a signal slower than the look): the time base
// its channel starts with (about kOscStartSamples samples at
// `sample_period`).
double OscAutosetTimeBase(const OscTraceStats& stats, double sample_period, double current);

// Free run (-1) or a slot with a channel attached, then the trigger cursor;
// false (nothing changes) for a slot that holds no channel.
bool OscSetTriggerChannel(int trigger_channel);
void OscSetTriggerEdge(int edge);
void OscSetTriggerLevel(double level);           // then the trigger cursor
// Time-base value v (seconds per x unit): label, span setting 40 x v,
// single-shot position range while a record is shown, redraw request.
void OscSetScan(double seconds_per_unit);
// A slot's scale (physical units per division). A value that is not
// positive and finite is refused: false, nothing changes (the caller shows
// the kept value again).
bool OscSetScale(int slot, double volts_per_div);
void OscSetOffset(int slot, double display_offset);
// The position control's value (the negated position).
void OscSetPosition(double control_value);
// The physical mean of the live slot's channel (its mean taken as a raw
// count through the slot's conversion), or false when the live slot is not
// enabled (or slot is not 0..3).
bool OscFindZeroValue(int slot, double* mean);
// A left double click at panel height `mouse_y` on the graph: when the
// trigger channel is a slot and the click lies inside the plot area, the
// trigger level that puts the cursor at that height; it is set, shown on
// the trigger-level control and the cursor drawn. False when nothing
// happened.
bool OscGraphDoubleClick(int mouse_y);

// ---- Internal operations, public for the spectrum and single-shot views and
// ---- for tests -----------------------------------------------------------------

// Settles the rings, copies osc_settings over osc_live, applies the
// position rules, takes over the span setting, resets the trigger, and
// sets the scope state to `state`.
void osc_rearm(std::int32_t state);
// Gives s a ring for `span_setting`: at least trunc(span / period) + 1
// samples, a power of two, never below kOscMinRing. On failure logs
// "Cannot allocate buffer (%d Ksamples) for oscilloscope module %d channel
// %d" (and prints it on standard error) and clears s.enabled.
void osc_alloc_ring(ScopeChannel& s, double span_setting);
void osc_prime_sample(ScopeChannel& L, std::int32_t raw, double n);
void osc_ring_advance(ScopeChannel& L);
inline double osc_ring_time(const ScopeChannel& L, std::int32_t a, std::int32_t b) {
    return L.period * static_cast<double>((b - a) & (L.ring_size - 1));
}
void osc_set_trigger_time(double t);
void osc_check_frame();
// Reduces the live slot's window to points (TheScope().x/y/points[slot]) and
// plots them in the slot colour.
void osc_draw_channel(int slot);
void osc_show_channel(int slot);
void osc_show_trigger_cursor();
void osc_show_scan(double seconds_per_unit);

// The newest sample time over the live slots, -1 before any sample.
double OscLatestTime();
// The trigger status and frame progress texts of the frame under way.
void osc_show_progress();

// The group size of a slot's trace: samples per point.
std::int32_t OscGroupSize(double span, double period);

}  // namespace ostrel
