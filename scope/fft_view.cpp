#include "scope/fft_view.h"

#include <fftw3.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <limits>

#include "scope/scope.h"

namespace ostrel {


namespace {

class NullSpectrumView final : public SpectrumView {
  public:
    void ShowSlotLabel(int, std::string_view, std::int32_t) override {}
    void ShowHideToggle(int, bool, bool) override {}
    void ShowRms(int, std::string_view) override {}
    void ShowPeak(int, std::string_view) override {}
    int PlotCurve(std::span<const double>, std::span<const double>, std::int32_t) override {
        return 0;
    }
    void DeletePlot(int) override {}
    void ReadCursor(double* x, double* y) override { *x = *y = 0; }
    void SetCursor(double, double) override {}
    void ShowReadout(std::string_view) override {}
    void SetPointsControl(int) override {}
    void ShowPanel() override {}
    void HidePanel() override {}
    void SetFftButtonDimmed(bool) override {}
};
NullSpectrumView g_null_view;

constexpr int kHalf = kFftMaxPoints / 2;
constexpr int kSlotDoubles = kFftMaxPoints + kFftMaxPoints + kHalf + kHalf + kHalf;
constexpr int kLengths = 11;  // 64 .. 65536

// What the spectra of every session share: the transform's scratch arrays
// (filled and used within one frame's transform), and per length the
// window, its corrections and the FFTW plan, made once when first needed
// and the same for every session.

// The transform's work arrays: the windowed frame in, the bins 0..N/2 out.
alignas(64) double g_work[kFftMaxPoints];
alignas(64) fftw_complex g_bins[kHalf + 1];

// The window of length N lies at N - 64 (64 + 128 + ... + N/2 = N - 64).
alignas(64) double g_windows[2 * kFftMaxPoints - kFftMinPoints];
bool g_window_ready[kLengths];
FftCorrection g_corrections[kLengths];
fftw_plan g_plans[kLengths];

bool IsSlot(int slot) {
    return slot >= 0 && slot < 4;
}

// 0..10 for a power of two 64..65536, else -1.
int LengthIndex(int points) {
    if (points < kFftMinPoints || points > kFftMaxPoints || !std::has_single_bit(
                                                                 static_cast<unsigned>(points)))
        return -1;
    return std::countr_zero(static_cast<unsigned>(points)) - 6;
}

double BlackmanHarris(int i, double a) {
    return (-0.01168 * std::cos(6 * a * i)) +
           ((0.14128 * std::cos(4 * a * i)) + ((-0.48829 * std::cos(2 * a * i)) + 0.35875));
}

// The plan and window of a length: made once, at the set-up that first uses
// it. The plan works on the static arrays, so it serves every slot.
void PrepareLength(int points) {
    const int k = LengthIndex(points);
    if (k < 0) return;
    if (!g_window_ready[k]) {
        double* w = g_windows + (points - kFftMinPoints);
        const double a = 3.141592653589793 / (points - 1);
        double sum = 0, sum_sq = 0;
        for (int i = 0; i < points; ++i) {
            w[i] = BlackmanHarris(i, a);
            sum += w[i];
            sum_sq += w[i] * w[i];
        }
        g_corrections[k] = {2.0 * points / sum, points / sum_sq};
        g_window_ready[k] = true;
    }
    if (g_plans[k] == nullptr)
        g_plans[k] = fftw_plan_dft_r2c_1d(points, g_work, g_bins, FFTW_ESTIMATE);
}

double Db(double m) {
    return m > kFftMinMagnitude ? 20.0 * std::log10(m) : kFftFloorDb;
}

}  // namespace

void ResetSpectrumState() {
    TheSpectrum() = SpectrumState{};
}

SpectrumView& FftView() {
    return TheSpectrum().view != nullptr ? *TheSpectrum().view : g_null_view;
}

int FftPointsForRate(int requested, double rate) {
    int n = requested;
    double r = rate;
    // A rate that is not positive would never reach 2000: the floor.
    while (r < 2000 && n >= kFftMinPoints) {
        n /= 2;
        r *= 2;
    }
    return n < kFftMinPoints ? kFftMinPoints : n;
}

void FftPointsText(int points, char* text, int size) {
    if (points >= 1024)
        std::snprintf(text, static_cast<std::size_t>(size), "%dK", points / 1024);
    else
        std::snprintf(text, static_cast<std::size_t>(size), "%d", points);
}

FftCorrection FftWindowCorrection(int points) {
    const int k = LengthIndex(points);
    if (k < 0) return {};
    PrepareLength(points);
    return g_corrections[k];
}

const double* FftWindowTable(int points) {
    if (LengthIndex(points) < 0) return nullptr;
    PrepareLength(points);
    return g_windows + (points - kFftMinPoints);
}

int BlkHarrisWinFree(double* values, int count) {
    const double a = 3.141592653589793 / (count - 1);
    for (int i = 0; i < count; ++i) values[i] *= BlackmanHarris(i, a);
    return count;
}

void osc_init_fft() {
    std::vector<double>& pool = TheSpectrum().pool;
    pool.assign(4 * static_cast<std::size_t>(kSlotDoubles), 0.0);
    for (int i = 0; i < 4; ++i) {
        FftChannel& f = TheSpectrum().fft[i];
        double* p = pool.data() + static_cast<std::ptrdiff_t>(i) * kSlotDoubles;
        f.frame = p;
        f.imag = p + kFftMaxPoints;
        f.sum = p + 2 * kFftMaxPoints;
        f.freq = p + 2 * kFftMaxPoints + kHalf;
        f.latest = p + 2 * kFftMaxPoints + 2 * kHalf;
    }
    FftView().SetPointsControl(TheSpectrum().requested_points);
}

void osc_fft_setup(int slot, double rate) {
    if (!IsSlot(slot)) return;
    const ScopeChannel& s = TheScope().osc_settings[slot];
    FftChannel& f = TheSpectrum().fft[slot];
    SpectrumView& v = FftView();
    if (s.enabled) {
        const int n = FftPointsForRate(TheSpectrum().requested_points, rate);
        f.points = n;
        PrepareLength(n);
        if (f.freq != nullptr)
            for (int k = 0; k < n / 2; ++k) f.freq[k] = k * rate / n;
        f.sum_count = 0;
        f.count = 0;
        char points[16];
        FftPointsText(n, points, sizeof points);
        char label[96];
        std::snprintf(label, sizeof label, "mod %d ch %d; %s pts", s.module, s.channel, points);
        v.ShowSlotLabel(slot, label, kOscSlotColour[slot]);
        v.ShowHideToggle(slot, f.hidden != 0, false);
    } else {
        if (f.plot_frame != 0) v.DeletePlot(f.plot_frame);
        if (f.plot_average != 0) v.DeletePlot(f.plot_average);
        f.plot_frame = 0;
        f.plot_average = 0;
        v.ShowSlotLabel(slot, " ", 0);
        f.hidden = 0;
        v.ShowHideToggle(slot, false, true);
        v.ShowRms(slot, " ");
        v.ShowPeak(slot, " ");
    }
}

void osc_fft_put_sample(int slot, int raw) {
    if (!IsSlot(slot)) return;
    const ScopeChannel& s = TheScope().osc_settings[slot];
    FftChannel& f = TheSpectrum().fft[slot];
    if (!s.enabled || f.count >= f.points || f.frame == nullptr) return;
    f.frame[f.count++] = s.conv_gain * raw + s.conv_offset;
}

void osc_fft_draw_channel(int slot) {
    FftChannel& f = TheSpectrum().fft[slot];
    const ScopeChannel& s = TheScope().osc_settings[slot];
    const int n_points = f.points;
    const int k_index = LengthIndex(n_points);
    if (k_index < 0 || f.frame == nullptr) return;
    PrepareLength(n_points);  // a no-op unless the set-up was skipped
    const int half = n_points / 2;
    const std::int32_t n = f.sum_count;

    // Window (from the table), RMS and the copy into the work array in one pass.
    const double* w = g_windows + (n_points - kFftMinPoints);
    double* const frame = f.frame;
    double sq = 0;
    for (int j = 0; j < n_points; ++j) {
        const double x = frame[j] * w[j];
        g_work[j] = x;
        sq += x * x;
    }
    const FftCorrection& correction = g_corrections[k_index];
    const double rms = std::sqrt(sq * correction.power / n_points);

    fftw_execute(g_plans[k_index]);

    // Magnitudes normalised to the span, the average's sum, the frame in dB.
    const double scale = correction.amplitude / half / s.span;
    double* const imag = f.imag;
    double* const sum = f.sum;
    for (int k = 0; k < half; ++k) {
        const double re = g_bins[k][0];
        const double im = g_bins[k][1];
        imag[k] = im;
        const double m = std::sqrt(re * re + im * im) * scale;
        sum[k] = n == 0 ? m : sum[k] + m;
        frame[k] = Db(m);
        f.latest[k] = frame[k];
    }
    const std::int32_t frames = n + 1;
    f.sum_count = frames;

    SpectrumView& v = FftView();
    const std::span<const double> x(f.freq, static_cast<std::size_t>(half));
    if (f.plot_frame != 0) v.DeletePlot(f.plot_frame);
    f.plot_frame = 0;
    if (f.hidden == 0)
        f.plot_frame = v.PlotCurve(x, std::span<const double>(frame, static_cast<std::size_t>(half)),
                                   OscHalfColour(kOscSlotColour[slot]));

    const double inv = 1.0 / frames;
    for (int k = 0; k < half; ++k) frame[k] = Db(sum[k] * inv);
    if (f.plot_average != 0) v.DeletePlot(f.plot_average);
    f.plot_average = 0;
    if (f.hidden == 0)
        f.plot_average = v.PlotCurve(
            x, std::span<const double>(frame, static_cast<std::size_t>(half)), kOscSlotColour[slot]);

    char text[64];
    std::snprintf(text, sizeof text, "%f", rms);
    v.ShowRms(slot, text);
    FftPeak peak;
    if (f.hidden == 0 && FftFindPeak(std::span<const double>(frame, static_cast<std::size_t>(half)),
                                     &peak)) {
        const double df = f.freq[1] - f.freq[0];
        std::snprintf(text, sizeof text, "peak %.1f Hz %.1f dB", peak.bin * df, peak.level);
        v.ShowPeak(slot, text);
    } else {
        v.ShowPeak(slot, " ");
    }
    f.count = 0;
}

bool FftFindPeak(std::span<const double> db, FftPeak* peak) {
    const std::size_t n = db.size();
    std::size_t best = 0;
    for (std::size_t k = 1; k + 1 < n; ++k)
        if (db[k] > kFftFloorDb && db[k] >= db[k - 1] && db[k] >= db[k + 1] &&
            (best == 0 || db[k] > db[best]))
            best = k;
    if (best == 0) return false;
    const double a = db[best - 1], b = db[best], c = db[best + 1];
    const double curvature = a - 2 * b + c;
    const double p = curvature < 0 ? 0.5 * (a - c) / curvature : 0.0;
    peak->bin = static_cast<double>(best) + p;
    peak->level = b - 0.25 * (a - c) * p;
    return true;
}

namespace {

// The level of a slot's average or latest frame at bin k.
double CurveLevel(const FftChannel& f, bool average, int k) {
    return average ? Db(f.sum[k] / f.sum_count) : f.latest[k];
}

// The slot's curves are shown with data of its current frame length.
bool HasCurves(int slot) {
    const FftChannel& f = TheSpectrum().fft[slot];
    return TheScope().osc_settings[slot].enabled && f.hidden == 0 && f.sum_count > 0 &&
           f.freq != nullptr && f.points >= kFftMinPoints;
}

int NearestBin(const FftChannel& f, double x) {
    const double df = f.freq[1] - f.freq[0];
    const double k = df > 0 ? std::round(x / df) : 0;
    return static_cast<int>(std::clamp(k, 0.0, f.points / 2 - 1.0));
}

}  // namespace

void osc_fft_show_cursor(bool curves_gone) {
    SpectrumState& st = TheSpectrum();
    SpectrumView& v = FftView();
    double x = 0, y = 0;
    v.ReadCursor(&x, &y);
    if (!(st.cursor_placed && x == st.cursor_x && y == st.cursor_y)) {
        // Placed by the user: the curve nearest the cursor at its bin.
        st.cursor_slot = -1;
        double nearest = std::numeric_limits<double>::infinity();
        for (int i = 0; i < 4; ++i) {
            if (!HasCurves(i)) continue;
            const FftChannel& f = st.fft[i];
            const int k = NearestBin(f, x);
            for (bool average : {true, false}) {  // a tie: the average, drawn on top
                const double d = std::fabs(CurveLevel(f, average, k) - y);
                if (d < nearest) {
                    nearest = d;
                    st.cursor_slot = i;
                    st.cursor_on_average = average;
                }
            }
        }
    }
    char text[96];
    if (st.cursor_slot >= 0 && HasCurves(st.cursor_slot)) {
        const FftChannel& f = st.fft[st.cursor_slot];
        const int k = NearestBin(f, x);
        const double nx = f.freq[k];
        const double ny = CurveLevel(f, st.cursor_on_average, k);
        if (nx != x || ny != y) v.SetCursor(nx, ny);
        x = nx;
        y = ny;
    } else if (curves_gone) {
        std::snprintf(text, sizeof text, "X = %8.1f Hz         Y =", x);
        v.ShowReadout(text);
        st.cursor_placed = true;
        st.cursor_x = x;
        st.cursor_y = y;
        return;
    }
    st.cursor_placed = true;
    st.cursor_x = x;
    st.cursor_y = y;
    std::snprintf(text, sizeof text, "X = %8.1f Hz         Y = %6.1f dB", x, y);
    v.ShowReadout(text);
}

void osc_draw_fft() {
    for (int i = 0; i < 4; ++i) {
        const FftChannel& f = TheSpectrum().fft[i];
        if (TheScope().osc_settings[i].enabled && f.count >= f.points) osc_fft_draw_channel(i);
    }
    osc_fft_show_cursor();
}

void osc_start_fft() {
    for (int i = 0; i < 4; ++i) osc_fft_setup(i, 1.0 / TheScope().osc_settings[i].period);
    TheScope().fft_running = 1;
}

void osc_stop_fft(int running) {
    TheScope().fft_running = 0;
    FftView().HidePanel();
    FftView().SetFftButtonDimmed(TheScope().attached == 0 || running == 0);
}

void OscFftResetSum(int slot) {
    if (IsSlot(slot)) TheSpectrum().fft[slot].sum_count = 0;
}

void OscFftHide(int slot, int hidden) {
    if (IsSlot(slot)) TheSpectrum().fft[slot].hidden = hidden;
}

void OscFftSetPoints(int points) {
    if (LengthIndex(points) < 0 || points == TheSpectrum().requested_points) return;
    TheSpectrum().requested_points = points;
    osc_start_fft();
    // The curves of the old length go with their peaks; the cursor comes
    // back onto its curve with the first frame of the new length.
    SpectrumView& v = FftView();
    for (int i = 0; i < 4; ++i) {
        FftChannel& f = TheSpectrum().fft[i];
        if (f.plot_frame != 0) v.DeletePlot(f.plot_frame);
        if (f.plot_average != 0) v.DeletePlot(f.plot_average);
        f.plot_frame = 0;
        f.plot_average = 0;
        v.ShowPeak(i, " ");
    }
    osc_fft_show_cursor(true);
}

}  // namespace ostrel
