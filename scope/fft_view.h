// The spectrum view: per scope slot, the amplitude spectrum of the slot's
// channel. A frame of N samples in physical units is windowed (four-term
// Blackman-Harris), transformed with a real FFT, normalised to the
// channel's range span and shown in dB against frequency: the latest frame
// in the slot's half colour and the running average of the linear
// magnitudes of every frame since the last reset in the full colour. The
// RMS of the windowed frame is shown as a number, and the average's highest
// peak ("peak 1000.0 Hz -20.0 dB", frequency and level interpolated from
// the neighbouring bins); graph cursor 1 is read out as frequency and level
// and stays on the curve it was put on as new frames replace it.
//
// Samples come from the stream decoding (osc_fft_put_sample, through the
// scope port) while the view runs (TheScope().fft_running), independently of
// the scope's frames; the transforms run on the scope-timer tick
// (osc_draw_fft), at most one frame per slot per tick. Once a slot's frame
// is full, its samples are dropped until the tick has transformed it.
//
// Memory: every buffer is static. The frame, imaginary-part, sum and axis
// buffers of the four slots are one pool assigned once at start-up
// (osc_init_fft); the transform's work arrays, the window tables (one per
// frame length, computed when a set-up first uses the length) and the FFTW
// plans (one per frame length in use, made at set-up) live beside them.
// Nothing is allocated per frame.
//
// The core computes; what it shows goes through SpectrumView (the panel
// implements it). No Qt here. Threading: user-interface thread only.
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
// The corrections of the window applied to an N-point frame, computed
// from its table so that they belong to that window:
//   amplitude = 2 N / sum(w): a bin magnitude times amplitude / (N / 2) is
//               the peak amplitude of a sine centred on the bin (2 / a0 of
//               the four-term Blackman-Harris window, a0 = 0.35875, as N
//               grows);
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
FftCorrection FftWindowCorrection(int points);

// One spectrum slot (0..3, the scope slot of the same number).
struct FftChannel {
    std::int32_t count = 0;         // samples in the current frame, 0..points
    std::int32_t points = 0;        // N, a power of two 64..65536
    std::int32_t sum_count = 0;     // frames in the average; 0: the next frame restarts it
    std::int32_t plot_frame = 0;    // plot handle of the latest-frame curve, 0 when none
    std::int32_t plot_average = 0;  // plot handle of the average curve, 0 when none
    std::int32_t hidden = 0;        // nonzero: the curves are not drawn
    // From the static pool (osc_init_fft); null before it.
    double* frame = nullptr;  // [65536] physical samples; after a transform the dB values
    double* imag = nullptr;   // [65536] imaginary components of the latest transform, per bin
    double* sum = nullptr;    // [32768] per bin, sum of the linear magnitudes since reset
    double* freq = nullptr;   // [32768] frequency of each bin, Hz
    double* latest = nullptr; // [32768] the latest frame in dB, per bin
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
    // Graph cursor 1 of the spectrum graph.
    virtual void ReadCursor(double* x, double* y) = 0;
    virtual void SetCursor(double x, double y) = 0;
    virtual void ShowReadout(std::string_view text) = 0;
    virtual void SetPointsControl(int points) = 0;
    virtual void ShowPanel() = 0;
    virtual void HidePanel() = 0;
    virtual void SetFftButtonDimmed(bool dimmed) = 0;
};

struct SpectrumState {
    FftChannel fft[4];
    std::int32_t requested_points = kFftDefaultPoints;  // the points control
    // The curve graph cursor 1 was last found on (slot, and average or
    // latest frame), -1 for none, and where the core last put the cursor:
    // a cursor found elsewhere was moved by the user.
    int cursor_slot = -1;
    bool cursor_on_average = false;
    bool cursor_placed = false;
    double cursor_x = 0, cursor_y = 0;
    SpectrumView* view = nullptr;                        // not owned; null shows nothing
    // The slots' pool, which osc_init_fft makes and fft[i] points into:
    // frame, imag, sum, freq and latest of slot 0, then slot 1, ...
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
// points 1024, no view. The plans and window tables are kept.
void ResetSpectrumState();

// The installed view, or one that ignores every call.
SpectrumView& FftView();

// ---- Entry points ----------------------------------------------------------------

// Start-up: assigns the static pool to the four slots and sets the points
// control to the requested points.
void osc_init_fft();

// Slot 0..3's channel, period or span changed (osc_init_chan), or the view
// opens: the slot's frame length, frequency axis, counters, label and hide
// toggle for a channel sampled at `rate` Hz (> 0); a disabled slot loses its
// curves, label, RMS and toggle. Makes the FFTW plan and the window table
// for the frame length if this is its first use.
void osc_fft_setup(int slot, double rate);

// A sample of the channel on slot 0..3 while the view runs (from the stream
// decoding, before the same sample goes to the scope); dropped when the
// slot is not enabled or its frame is full.
void osc_fft_put_sample(int slot, int raw);

// One scope-timer tick while the view runs: transforms and draws each
// enabled slot whose frame is full, then the cursor readout.
void osc_draw_fft();
// The cursor readout: the cursor is kept on its curve (moved to the curve's
// value at the nearest bin of its slot's axis) and read out; with no curve
// under it, "X = ... Hz" alone when `curves_gone`, else as it stands.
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

// The slot's average restarts with its next frame.
void OscFftResetSum(int slot);
// The slot's hide toggle; its curves go or return with its next frame.
void OscFftHide(int slot, int hidden);
// The points control: when `points` differs from the requested points, it
// becomes the requested points, every slot is set up again, the curves of
// the old length and their peaks go, and the cursor readout is shown again
// at once. Only powers of two 64..65536 are taken; anything else is
// ignored.
void OscFftSetPoints(int points);

// ---- Pure helpers (for tests) ------------------------------------------------------

// The frame length for `requested` points at `rate` Hz (> 0): halved once
// per doubling that brings the rate to 2000 Hz or more, never below 64.
int FftPointsForRate(int requested, double rate);
// "1K" .. "64K" from 1024 up, else the number.
void FftPointsText(int points, char* text, int size);
// The window table for a power-of-two length 64..65536 (computed on first
// use; null for any other length).
const double* FftWindowTable(int points);

}  // namespace ostrel
