// The spectrum view: per scope slot, the amplitude spectrum of the slot's
// channel. A frame of N samples in physical units is windowed (the window
// chosen: four-term Blackman-Harris, Hann, flat-top or rectangular),
// transformed with a real FFT and shown against frequency in the unit
// chosen: dB of the channel's range span (dBFS), dB of 1 unit RMS (dBV) or
// the RMS in the channel's unit (Vrms, linear). Per slot the latest frame
// in the slot's half colour, the running average of the linear magnitudes
// of every frame since the last reset in the full colour and, while peak
// hold is on, the highest magnitude of each bin since it was switched on or
// reset in a light shade. The graph shows the frequency span chosen (all of
// it by default); a span with more bins than the graph has pixel columns is
// drawn as each column's highest bin, so that no peak is lost. The RMS of
// the windowed frame is shown as a number, and the average's highest peak
// ("peak 1000.0 Hz -20.0 dB", frequency and level interpolated from the
// neighbouring bins); graph cursor 1 is read out as frequency and level and
// stays on the curve it was put on as new frames replace it.
//
// Samples come from the stream decoding (osc_fft_put_sample, through the
// scope port) while the view runs (TheScope().fft_running), independently of
// the scope's frames; the transforms run on the scope-timer tick
// (osc_draw_fft), at most one frame per slot per tick. Once a slot's frame
// is full, its samples are dropped until the tick has transformed it.
//
// Plans. A frame length's FFTW plan is made at the set-up that first uses
// it. A quick plan (FFTW_ESTIMATE) serves at once; a planning thread makes
// the measured plan (FFTW_MEASURE), which takes over once it is there. The
// planner's wisdom is kept between runs in the user's cache folder
// ($XDG_CACHE_HOME/ostrel/fftw-wisdom, else ~/.cache/ostrel/fftw-wisdom):
// read before the first plan, so that a length measured in an earlier run
// gets its measured plan at once, and written (a new file renamed over the
// old one) on the tick after a new measured plan.
//
// Memory: every buffer is static. The frame, average, latest, peak-hold and
// axis buffers of the four slots are one pool assigned once at start-up
// (osc_init_fft); the transform's work arrays, the window tables (one per
// window and frame length, computed when first used) and the plans live
// beside them. Nothing is allocated per frame.
//
// The core computes; what it shows goes through SpectrumView (the panel
// implements it). No Qt here. Threading: user-interface thread only, but
// for the planning thread, which touches nothing but the FFTW planner.
#pragma once

#include <cstdint>
#include <vector>
#include <span>
#include <string_view>

namespace ostrel {

inline constexpr int kFftMinPoints = 64;
inline constexpr int kFftMaxPoints = 65536;
inline constexpr int kFftDefaultPoints = 1024;
// Magnitudes at or below this are shown at the floor instead of a logarithm.
inline constexpr double kFftMinMagnitude = 1e-7;
inline constexpr double kFftFloorDb = -140.0;
// The windows a frame can be given (the window ring's values). All are
// symmetric over the frame (w_i for i = 0 .. N - 1 with the cosines' period
// N - 1), sums of cosines w_i = sum_k (-1)^k a_k cos(2 pi k i / (N - 1)):
//   Blackman-Harris  a = 0.35875, 0.48829, 0.14128, 0.01168 (four terms);
//   Hann             a = 0.5, 0.5;
//   flat-top         a = 0.21557895, 0.41663158, 0.277263158, 0.083578947,
//                    0.006947368 (five terms, flat within 0.01 dB across a
//                    bin, for reading levels);
//   rectangular      a = 1.
// Between two bins a sine reads lower by the window's scalloping loss, at
// most 0.83 dB (Blackman-Harris), 1.42 dB (Hann), 0.01 dB (flat-top) and
// 3.92 dB (rectangular).
enum class FftWindow : std::int32_t { kBlackmanHarris = 0, kHann = 1, kFlatTop = 2, kRectangular = 3 };
inline constexpr int kFftWindowCount = 4;
// "Blackman-Harris", "Hann", "flat-top", "rectangular".
const char* FftWindowName(FftWindow window);
// The window's value at i of a frame of `count` points, computed directly.
double FftWindowValue(FftWindow window, int i, int count);

// The units a level is shown in (the unit ring's values), from the peak
// amplitude A that a bin stands for (a sine of amplitude A centred on it)
// in the channel's unit, on a channel of range span S:
//   dBFS   20 log10(2 A / S): 0 dB for a sine that fills the range;
//   dBV    20 log10(A / sqrt 2): dB of 1 unit RMS (1 V RMS on a voltage);
//   Vrms   A / sqrt 2, linear, in the channel's unit.
// A sine of 1 V on a +-10 V range reads -20 dBFS, -3.01 dBV, 0.7071 Vrms.
enum class FftUnit : std::int32_t { kDbfs = 0, kDbv = 1, kVrms = 2 };
inline constexpr int kFftUnitCount = 3;
// "dBFS", "dBV", "Vrms".
const char* FftUnitName(FftUnit unit);
// The level in `unit` of a bin of normalised magnitude m = 2 A / S on a
// channel of span S; in dB units a magnitude at or below kFftMinMagnitude
// reads the floor (kFftFloorDb in dBFS, kFftFloorDb + 20 log10(S / 2 sqrt 2)
// in dBV).
double FftLevel(FftUnit unit, double m, double span);

// The spectrum's settings kept between runs (with the scope's settings).
struct SpectrumSettings {
    FftWindow window = FftWindow::kBlackmanHarris;
    FftUnit unit = FftUnit::kDbfs;
    bool peak_hold = false;
    // The graph's frequency span in Hz; stop <= start: all of it.
    double span_start = 0;
    double span_stop = 0;
};

// The corrections of the window applied to an N-point frame, computed
// from its table so that they belong to that window:
//   amplitude = 2 N / sum(w): a bin magnitude times amplitude / (N / 2) is
//               the peak amplitude of a sine centred on the bin (2 / a0 of
//               the window's cosine sum as N grows);
//   power     = N / sum(w^2): sum((x w)^2) times power / N is the mean
//               square of x, for a sine and for noise alike.
// A sine of amplitude A on a bin then reads 20 log10(2 A / span) dB, 0 dB
// when it fills the span, and the RMS display reads A / sqrt 2.
struct FftCorrection {
    double amplitude = 0;
    double power = 0;
};
// For a power of two N in 64..65536 (zeros for another N). Makes the
// window table of N if it is not made yet.
FftCorrection FftWindowCorrection(int points, FftWindow window = FftWindow::kBlackmanHarris);

// One spectrum slot (0..3, the scope slot of the same number).
struct FftChannel {
    std::int32_t count = 0;         // samples in the current frame, 0..points
    std::int32_t points = 0;        // N, a power of two 64..65536
    std::int32_t sum_count = 0;     // frames in the average; 0: the next frame restarts it
    std::int32_t hold_count = 0;    // frames in the peak hold; 0: the next frame restarts it
    std::int32_t plot_frame = 0;    // plot handle of the latest-frame curve, 0 when none
    std::int32_t plot_average = 0;  // plot handle of the average curve, 0 when none
    std::int32_t plot_hold = 0;     // plot handle of the peak-hold curve, 0 when none
    std::int32_t hidden = 0;        // nonzero: the curves are not drawn
    // From the static pool (osc_init_fft); null before it. Magnitudes are
    // normalised to the channel's span (m = 2 A / S, see FftLevel).
    double* frame = nullptr;   // [65536] physical samples of the frame being filled
    double* sum = nullptr;     // [32768] per bin, sum of the magnitudes since reset
    double* latest = nullptr;  // [32768] per bin, the latest frame's magnitude
    double* hold = nullptr;    // [32768] per bin, the highest magnitude since reset
    double* freq = nullptr;    // [32768] frequency of each bin, Hz
};

// The peak of a spectrum in dB: the highest local maximum above the floor
// among bins 1 .. count - 2 (the DC bin and its leakage are no peak), its
// bin refined by the parabola through it and its two neighbours (on the dB
// values): bin = k + p, level = y[k] - (y[k-1] - y[k+1]) p / 4. False when
// there is none.
struct FftPeak {
    double bin = 0;
    double level = 0;
};
bool FftFindPeak(std::span<const double> db, FftPeak* peak);

// What the spectrum view shows on its panel and the main panel's FFT
// button. Plain hand-overs; the core reads no control except the cursor.
class SpectrumView {
  public:
    virtual ~SpectrumView() = default;
    // The slot label's text and text colour (0xRRGGBB).
    virtual void ShowSlotLabel(int slot, std::string_view text, std::int32_t colour) = 0;
    virtual void ShowHideToggle(int slot, bool value, bool dimmed) = 0;
    virtual void ShowRms(int slot, std::string_view text) = 0;
    virtual void ShowPeak(int slot, std::string_view text) = 0;
    // Plots a thin solid line through (x, y) on the spectrum graph; returns
    // its handle (> 0). DeletePlot removes one.
    virtual int PlotCurve(std::span<const double> x, std::span<const double> y,
                          std::int32_t colour) = 0;
    virtual void DeletePlot(int handle) = 0;
    // The graph's axes: frequency (x) and level (y).
    virtual void SetAxes(double x_min, double x_max, double y_min, double y_max) = 0;
    // The width of the graph's plot area in pixels (0: unknown, every bin
    // is drawn).
    virtual int PlotWidth() = 0;
    // Graph cursor 1 of the spectrum graph.
    virtual void ReadCursor(double* x, double* y) = 0;
    virtual void SetCursor(double x, double y) = 0;
    virtual void ShowReadout(std::string_view text) = 0;
    virtual void SetPointsControl(int points) = 0;
    // The window, unit, peak-hold and span controls.
    virtual void ShowSettings(const SpectrumSettings& settings) = 0;
    virtual void ShowPanel() = 0;
    virtual void HidePanel() = 0;
    virtual void SetFftButtonDimmed(bool dimmed) = 0;
};

struct SpectrumState {
    FftChannel fft[4];
    std::int32_t requested_points = kFftDefaultPoints;  // the points control
    SpectrumSettings settings;                           // window, unit, peak hold, span
    // The curve graph cursor 1 was last found on (slot, and which curve),
    // -1 for none, and where the core last put the cursor: a cursor found
    // elsewhere was moved by the user.
    int cursor_slot = -1;
    int cursor_curve = 0;  // 0 average, 1 latest frame, 2 peak hold
    bool cursor_placed = false;
    double cursor_x = 0, cursor_y = 0;
    // The level axis's top in Vrms, autoscaled (0: not yet), and the axes
    // last handed to the view (x min, x max, y min, y max; all 0: none).
    double vrms_top = 0;
    double axes[4] = {};
    SpectrumView* view = nullptr;                        // not owned; null shows nothing
    // The slots' pool, which osc_init_fft makes and fft[i] points into:
    // frame, sum, latest, hold and freq of slot 0, then slot 1, ...
    std::vector<double> pool;
};
// The spectrum view of the bound session (scope/scope_session.h).
namespace bound {
extern SpectrumState* spectrum;
}
inline SpectrumState& TheSpectrum() {
    return *bound::spectrum;
}

// Back to program start: slots cleared (the pool unassigned), requested
// points 1024, default settings, no view. The plans and window tables are
// kept.
void ResetSpectrumState();

// The installed view, or one that ignores every call.
SpectrumView& FftView();

// ---- Entry points ----------------------------------------------------------------

// Start-up: assigns the static pool to the four slots and sets the points
// and settings controls to the settings in force.
void osc_init_fft();

// Slot 0..3's channel, period or span changed (osc_init_chan), or the view
// opens: the slot's frame length, frequency axis, counters, label and hide
// toggle for a channel sampled at `rate` Hz (> 0); a disabled slot loses its
// curves, label, RMS and toggle. Asks for the FFTW plan and makes the
// window table for the frame length if this is its first use.
void osc_fft_setup(int slot, double rate);

// A sample of the channel on slot 0..3 while the view runs (from the stream
// decoding, before the same sample goes to the scope); dropped when the
// slot is not enabled or its frame is full.
void osc_fft_put_sample(int slot, int raw);

// One scope-timer tick while the view runs: transforms and draws each
// enabled slot whose frame is full, then the cursor readout; writes the
// planner's wisdom when a new measured plan has come.
void osc_draw_fft();
// The cursor readout: the cursor is kept on its curve (moved to the curve's
// value at the nearest bin of its slot's axis) and read out in the unit in
// force; with no curve under it, "X = ... Hz" alone when `curves_gone`,
// else as it stands.
void osc_fft_show_cursor(bool curves_gone = false);

// The view opens: every slot set up again for its rate (1 / period), then
// the running flag set.
void osc_start_fft();

// Stops the view: not running, its panel hidden, its FFT button dimmed when
// no channel is attached or `running` is 0.
void osc_stop_fft(int running);

// Applies the symmetric four-term Blackman-Harris window to `count` values
// in place (computed directly, not from a table); returns count.
int BlkHarrisWinFree(double* values, int count);

// Transforms, normalises, averages and plots slot 0..3's full frame.
void osc_fft_draw_channel(int slot);

// ---- Control changes (the panel callbacks read the control and call these) ---

// The slot's average and peak hold restart with its next frame.
void OscFftResetSum(int slot);
// The slot's hide toggle; its curves go or return with its next frame.
void OscFftHide(int slot, int hidden);
// The points control: when `points` differs from the requested points, it
// becomes the requested points, every slot is set up again, the curves of
// the old length and their peaks go, and the cursor readout is shown again
// at once. Only powers of two 64..65536 are taken; anything else is
// ignored.
void OscFftSetPoints(int points);
// The window ring: a new window restarts every slot's frame, average and
// peak hold (the curves of the old window stay until the next frame).
// Another value is ignored.
void OscFftSetWindow(int window);
// The unit ring: the curves, the level axis, the peak and the cursor
// readouts are shown again in the new unit at once. Another value is
// ignored.
void OscFftSetUnit(int unit);
// The peak-hold switch: on, every slot's hold starts with its next frame;
// off, the hold curves go.
void OscFftSetPeakHold(bool on);
// The span: the graph's frequency axis from `start` to `stop` Hz, the
// curves drawn again at once; stop <= start (or a value that is not a
// number) shows all of it.
void OscFftSetSpan(double start, double stop);
// Settings read from a file (all at once, before the view runs): taken
// where they make sense, shown on the controls.
void OscFftApplySettings(const SpectrumSettings& settings);

// ---- Saving what is shown ------------------------------------------------------

// The shown data as CSV: per shown slot (enabled, not hidden, with frames)
// its bins within the span, a column per curve (average, latest and, with
// peak hold on, peak hold) in the unit in force. Header row: "frequency
// (Hz)" then "trace <slot + 1> <curve> (<unit>)"; when the shown slots'
// bins differ (other rates or frame lengths) each slot gets a frequency
// column of its own ("trace <n> frequency (Hz)") and a shorter slot's cells
// are empty past its last bin. Empty when nothing is shown.
std::string FormatSpectrumCsv();
// Writes FormatSpectrumCsv() to `path` whole or not at all (a new file
// renamed over the old one). The reason when it failed (nothing shown
// included), else empty.
std::string SaveSpectrumCsv(const std::string& path);

// ---- Planning ------------------------------------------------------------------

// The wisdom file: "$XDG_CACHE_HOME/ostrel/fftw-wisdom", else
// "$HOME/.cache/ostrel/fftw-wisdom"; empty when neither is set.
std::string FftWisdomPath();
// Waits until every plan asked for is measured, then writes the wisdom as a
// tick does (tests, benchmarks).
void FftWaitForPlans();
// Whether the plan a frame of `points` uses now is the measured one.
bool FftPlanMeasured(int points);
// What making plans took: the last measured plan's seconds, and whether the
// wisdom held it (then no measuring was done).
struct FftPlanTiming {
    int points = 0;
    double seconds = 0;
    bool from_wisdom = false;
};
FftPlanTiming FftLastPlanTiming();
// Drops every plan and the planner's wisdom, as at program start (tests
// and benchmarks of the first plan; the UI thread, no frame in flight).
void FftForgetPlans();

// ---- Pure helpers (for tests) ------------------------------------------------------

// The frame length for `requested` points at `rate` Hz (> 0): halved once
// per doubling that brings the rate to 2000 Hz or more, never below 64.
int FftPointsForRate(int requested, double rate);
// "1K" .. "64K" from 1024 up, else the number.
void FftPointsText(int points, char* text, int size);
// The window table for a power-of-two length 64..65536 (computed on first
// use; null for any other length).
const double* FftWindowTable(int points, FftWindow window = FftWindow::kBlackmanHarris);
// The points drawn for the bins lo .. hi - 1 of `level` (frequencies
// `freq`) on a graph `columns` pixels wide: every bin when there are no
// more bins than columns (or columns is 0), else per column, the bins
// shared out evenly, the bin of the highest level. Returns the number of
// points written to x and y (room for min(hi - lo, columns) each).
int FftReducePeaks(const double* freq, const double* level, int lo, int hi, int columns,
                   double* x, double* y);

}  // namespace ostrel
