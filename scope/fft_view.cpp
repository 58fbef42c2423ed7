#include "scope/fft_view.h"

#include <fftw3.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <charconv>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <limits>
#include <mutex>
#include <string>
#include <thread>

#include "config/channel_table.h"
#include "config/settings_file.h"
#include "driver/report.h"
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
    void SetAxes(double, double, double, double) override {}
    int PlotWidth() override { return 0; }
    void ReadCursor(double* x, double* y) override { *x = *y = 0; }
    void SetCursor(double, double) override {}
    void ShowReadout(std::string_view) override {}
    void SetPointsControl(int) override {}
    void ShowSettings(const SpectrumSettings&) override {}
    void ShowPanel() override {}
    void HidePanel() override {}
    void SetFftButtonDimmed(bool) override {}
};
NullSpectrumView g_null_view;

constexpr int kHalf = kFftMaxPoints / 2;
// frame, sum, latest, hold, freq.
constexpr int kSlotDoubles = kFftMaxPoints + 4 * kHalf;
constexpr int kLengths = 11;  // 64 .. 65536
constexpr std::size_t kLineBytes = 64;
constexpr std::size_t kLineDoubles = kLineBytes / sizeof(double);
constexpr double kPi = 3.141592653589793;
constexpr double kSqrt2 = 1.4142135623730951;

// What the spectra of every session share: the transform's scratch arrays
// (filled and used within one frame's transform), the points of a curve
// being drawn, and per window and length the table and its corrections,
// and per length the plans, made once when first needed and the same for
// every session.

// The transform's work arrays: the windowed frame in, the bins 0..N/2 out.
alignas(64) double g_work[kFftMaxPoints];
alignas(64) fftw_complex g_bins[kHalf + 1];
// A curve's points as drawn.
alignas(64) double g_plot_x[kHalf];
alignas(64) double g_plot_y[kHalf];

// The table of window W and length N lies at [W][N - 64] (64 + 128 + ...
// + N/2 = N - 64).
alignas(64) double g_windows[kFftWindowCount][2 * kFftMaxPoints - kFftMinPoints];
bool g_window_ready[kFftWindowCount][kLengths];
FftCorrection g_corrections[kFftWindowCount][kLengths];

bool IsSlot(int slot) {
    return slot >= 0 && slot < 4;
}

bool IsWindow(int w) {
    return w >= 0 && w < kFftWindowCount;
}

// 0..10 for a power of two 64..65536, else -1.
int LengthIndex(int points) {
    if (points < kFftMinPoints || points > kFftMaxPoints ||
        !std::has_single_bit(static_cast<unsigned>(points)))
        return -1;
    return std::countr_zero(static_cast<unsigned>(points)) - 6;
}

double BlackmanHarris(int i, double a) {
    return (-0.01168 * std::cos(6 * a * i)) +
           ((0.14128 * std::cos(4 * a * i)) + ((-0.48829 * std::cos(2 * a * i)) + 0.35875));
}

void PrepareWindow(FftWindow window, int points) {
    const int k = LengthIndex(points);
    const int w_index = static_cast<int>(window);
    if (k < 0 || !IsWindow(w_index) || g_window_ready[w_index][k]) return;
    double* w = g_windows[w_index] + (points - kFftMinPoints);
    // The windows are symmetric, w[i] = w[N - 1 - i]: the second half is
    // the first one mirrored, to the last bit, so that the frame's second
    // half can be windowed from the first half of the table.
    for (int i = 0; i < points / 2; ++i) w[i] = w[points - 1 - i] = FftWindowValue(window, i, points);
    double sum = 0, sum_sq = 0;
    for (int i = 0; i < points; ++i) {
        sum += w[i];
        sum_sq += w[i] * w[i];
    }
    g_corrections[w_index][k] = {2.0 * points / sum, points / sum_sq};
    g_window_ready[w_index][k] = true;
}

// ---- Plans -------------------------------------------------------------------------

// Every call of the FFTW planner (plans made or destroyed, wisdom read or
// written) holds `planner`: the planner is not thread-safe, the execution
// of a made plan is. The UI thread makes the quick plan and reads the
// wisdom file; the planning thread makes the measured plans, one length
// after another, and hands over the wisdom text for the UI thread to write.
struct LengthPlans {
    fftw_plan quick = nullptr;                // FFTW_ESTIMATE, on g_work / g_bins
    std::atomic<fftw_plan> measured{nullptr};  // FFTW_MEASURE, executed on g_work / g_bins
    bool asked = false;
};

class Planner {
  public:
    ~Planner() { Stop(); }

    LengthPlans plans[kLengths];

    // The plan for length index k to execute now (null: none asked for).
    fftw_plan Current(int k) {
        fftw_plan p = plans[k].measured.load(std::memory_order_acquire);
        return p != nullptr ? p : plans[k].quick;
    }

    // The set-up of length `points` (UI thread): the measured plan when the
    // wisdom holds it, else the quick plan at once and the measured one
    // asked of the planning thread.
    void Ask(int points) {
        const int k = LengthIndex(points);
        if (k < 0 || plans[k].asked) return;
        plans[k].asked = true;
        const auto t0 = std::chrono::steady_clock::now();
        std::unique_lock<std::mutex> lock(planner_);
        if (!wisdom_read_) {
            wisdom_read_ = true;
            const std::string path = FftWisdomPath();
            if (!path.empty() && std::filesystem::exists(path))
                fftw_import_wisdom_from_filename(path.c_str());
        }
        fftw_plan p = fftw_plan_dft_r2c_1d(points, g_work, g_bins, FFTW_MEASURE | FFTW_WISDOM_ONLY);
        if (p != nullptr) {
            plans[k].measured.store(p, std::memory_order_release);
            std::lock_guard<std::mutex> q(queue_mutex_);
            timing_ = {points, Seconds(t0), true};
            return;
        }
        plans[k].quick = fftw_plan_dft_r2c_1d(points, g_work, g_bins, FFTW_ESTIMATE);
        lock.unlock();
        std::lock_guard<std::mutex> q(queue_mutex_);
        queue_.push_back(points);
        ++pending_;
        if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
        wake_.notify_one();
    }

    // The wisdom text made since the last call, empty when none.
    std::string TakeWisdom() {
        std::lock_guard<std::mutex> q(queue_mutex_);
        std::string text;
        text.swap(wisdom_);
        return text;
    }

    void Wait() {
        std::unique_lock<std::mutex> q(queue_mutex_);
        done_.wait(q, [this] { return pending_ == 0; });
    }

    FftPlanTiming Timing() {
        std::lock_guard<std::mutex> q(queue_mutex_);
        return timing_;
    }

    void Forget() {
        Wait();
        std::lock_guard<std::mutex> lock(planner_);
        for (LengthPlans& p : plans) {
            if (p.quick != nullptr) fftw_destroy_plan(p.quick);
            if (fftw_plan m = p.measured.exchange(nullptr); m != nullptr) fftw_destroy_plan(m);
            p.quick = nullptr;
            p.asked = false;
        }
        fftw_forget_wisdom();
        wisdom_read_ = false;
        std::lock_guard<std::mutex> q(queue_mutex_);
        wisdom_.clear();
        timing_ = {};
    }

  private:
    static double Seconds(std::chrono::steady_clock::time_point t0) {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }

    void Run() {
        for (;;) {
            int points = 0;
            {
                std::unique_lock<std::mutex> q(queue_mutex_);
                wake_.wait(q, [this] { return stop_ || !queue_.empty(); });
                if (stop_) return;
                points = queue_.front();
                queue_.pop_front();
            }
            const auto t0 = std::chrono::steady_clock::now();
            std::string text;
            {
                std::lock_guard<std::mutex> lock(planner_);
                // Arrays of its own, aligned as g_work and g_bins: measuring
                // overwrites them, and the plan is executed on the static
                // arrays (fftw_execute_dft_r2c).
                double* in = fftw_alloc_real(static_cast<std::size_t>(points));
                fftw_complex* out = fftw_alloc_complex(static_cast<std::size_t>(points / 2 + 1));
                fftw_plan p = fftw_plan_dft_r2c_1d(points, in, out, FFTW_MEASURE);
                fftw_free(out);
                fftw_free(in);
                plans[LengthIndex(points)].measured.store(p, std::memory_order_release);
                if (char* w = fftw_export_wisdom_to_string(); w != nullptr) {
                    text = w;
                    std::free(w);
                }
            }
            std::lock_guard<std::mutex> q(queue_mutex_);
            timing_ = {points, Seconds(t0), false};
            if (!text.empty()) wisdom_ = std::move(text);
            --pending_;
            done_.notify_all();
        }
    }

    void Stop() {
        {
            std::lock_guard<std::mutex> q(queue_mutex_);
            stop_ = true;
            pending_ -= static_cast<int>(queue_.size());
            queue_.clear();
        }
        wake_.notify_all();
        if (thread_.joinable()) thread_.join();
    }

    std::mutex planner_;
    bool wisdom_read_ = false;  // under planner_
    std::mutex queue_mutex_;    // the rest
    std::condition_variable wake_, done_;
    std::deque<int> queue_;
    int pending_ = 0;
    bool stop_ = false;
    std::string wisdom_;
    FftPlanTiming timing_;
    std::thread thread_;
};
Planner g_planner;

// Writes the wisdom handed over by the planning thread, if any (UI thread).
void WriteNewWisdom() {
    const std::string text = g_planner.TakeWisdom();
    if (text.empty()) return;
    const std::string path = FftWisdomPath();
    if (path.empty()) return;
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    const std::string error =
        ReplaceFileWith(path, std::as_bytes(std::span<const char>(text.data(), text.size())));
    if (!error.empty()) LogMessage("Spectrum: the FFT plans cannot be kept (%s).", error.c_str());
}

// The window of the settings in force and the plan of a length: made at
// the set-up that first uses them. The plan works on the static arrays, so
// it serves every slot.
void PrepareLength(int points) {
    PrepareWindow(TheSpectrum().settings.window, points);
    g_planner.Ask(points);
}

// ---- Levels --------------------------------------------------------------------------

// ---- Vectorised steps ------------------------------------------------------------
// The loops over a frame's samples and bins, written so that the compiler
// vectorises them (no branches, no calls), each built for the processor
// at hand (AVX-512 or AVX2 where it has them, else the baseline). The dB of a magnitude
// is computed in the same loop for one value as for a curve, so that a
// readout and the curve it reads agree to the last bit (no contraction of
// products into fused multiply-adds either, see scope/CMakeLists.txt).
// The clones are picked by resolvers that the loader runs before any other
// code; built for ThreadSanitizer they would call its runtime before it is
// set up, so that build keeps the default version alone.
#if defined(__SANITIZE_THREAD__)
#define OSTREL_SIMD_CLONES
#else
#define OSTREL_SIMD_CLONES \
    __attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")))
#endif

// out[j] = 20 log10(in[j] gain) + offset, or kFftFloorDb + offset at or below
// kFftMinMagnitude: log2 from the exponent and the mantissa (taken to
// [sqrt 1/2, sqrt 2)) by the series of atanh, ln m = 2 (s + s^3 / 3 + ...),
// s = (m - 1) / (m + 1), |s| < 0.172, to s^11: within 3e-11 of ln m
// (2e-10 dB).
OSTREL_SIMD_CLONES
void DbOf(const double* __restrict in, double* __restrict out, int n, double gain, double offset) {
    constexpr double kDbPerOctave = 6.020599913279624;  // 20 log10 2
    constexpr double kLog2e = 1.4426950408889634;
#pragma omp simd
    for (int j = 0; j < n; ++j) {
        const double v = in[j] * gain;
        const std::int64_t b = std::bit_cast<std::int64_t>(v);
        const std::int64_t mantissa = b & 0x000FFFFFFFFFFFFF;
        // 1 when 1.mantissa >= sqrt 2 (then m = 1.mantissa / 2), else 0.
        const std::int64_t high = ((0x6A09E667F3BCC - mantissa) >> 63) & 1;
        const double m = std::bit_cast<double>(mantissa | (0x3FF0000000000000 - (high << 52)));
        const std::int64_t biased = ((b >> 52) & 0x7FF) + high;
        const double e = std::bit_cast<double>(biased | 0x4330000000000000) -
                         (4503599627370496.0 + 1023.0);
        const double t = (m - 1) / (m + 1);
        const double t2 = t * t;
        double p = 1.0 / 11;
        p = p * t2 + 1.0 / 9;
        p = p * t2 + 1.0 / 7;
        p = p * t2 + 1.0 / 5;
        p = p * t2 + 1.0 / 3;
        p = p * t2 + 1.0;
        const double db = kDbPerOctave * (e + 2 * t * p * kLog2e) + offset;
        out[j] = v > kFftMinMagnitude ? db : kFftFloorDb + offset;
    }
}

// The frame windowed in place, its sum of squares returned.
OSTREL_SIMD_CLONES
double WindowFrame(double* __restrict frame, const double* __restrict w, int n) {
    // 32 partial sums (n is a multiple of 64), so that four vectors of
    // eight add up side by side rather than each waiting for the one
    // before, added pairwise at the end.
    // The frame's second half takes the table's first half backwards (the
    // window is symmetric), so that only half the table is read.
    constexpr int kSums = 32;
    double sq[kSums] = {};
    const int half = n / 2;
    double* __restrict back = frame + half;
    const double* __restrict mirror = w + half - 1;
    for (int j = 0; j + kSums <= half; j += kSums) {
        for (int l = 0; l < kSums; ++l) {
            const double x = frame[j + l] * w[j + l];
            const double y = back[j + l] * mirror[-(j + l)];
            frame[j + l] = x;
            back[j + l] = y;
            sq[l] += x * x + y * y;
        }
    }
    for (int width = kSums / 2; width > 0; width /= 2)
        for (int l = 0; l < width; ++l) sq[l] += sq[l + width];
    return sq[0];
}

// The bins' magnitudes (interleaved re, im), scaled, into `latest`; the
// average's sum and the peak hold from them, restarted or carried on; one
// pass over the bins.
OSTREL_SIMD_CLONES
void Magnitudes(const double* __restrict bins, int half, double scale, bool restart_sum,
                bool hold, bool restart_hold, double* __restrict latest, double* __restrict sum,
                double* __restrict peak) {
    if (!hold) {
#pragma omp simd
        for (int k = 0; k < half; ++k) {
            const double re = bins[2 * k], im = bins[2 * k + 1];
            const double m = std::sqrt(re * re + im * im) * scale;
            latest[k] = m;
            sum[k] = restart_sum ? m : sum[k] + m;
        }
        return;
    }
#pragma omp simd
    for (int k = 0; k < half; ++k) {
        const double re = bins[2 * k], im = bins[2 * k + 1];
        const double m = std::sqrt(re * re + im * im) * scale;
        latest[k] = m;
        sum[k] = restart_sum ? m : sum[k] + m;
        peak[k] = restart_hold || m > peak[k] ? m : peak[k];
    }
}

// Eight doubles, and the lanes' result of comparing two of them (GCC's
// vector extension: the compiler makes of them what the processor has).
using Lanes8 = double __attribute__((vector_size(64)));
using LaneMask8 = long long __attribute__((vector_size(64)));

// The first bin of a .. b - 1 (b > a) holding the highest value, and the
// value (a value that is not a number is passed over, unless it is the
// first: then a). Eight lanes, each with its highest value and the first
// bin holding it (a higher value replaces it, an equal one does not), the
// last eight bins taken as one more step when the steps do not reach b
// (bins seen twice change nothing: a lane keeps the first bin of its
// highest value, and of the lanes holding the highest value the lowest
// bin wins). The lanes' highest values are not waited on from step to
// step but for the comparison (max), so that the steps overlap.
[[gnu::always_inline]] inline int HighestIn(const double* __restrict v, int a, int b,
                                            double* value) {
    double best = v[a];
    if (b - a < 8) {
        int best_at = a;
        for (int k = a + 1; k < b; ++k)
            if (v[k] > best) best = v[k], best_at = k;
        *value = best;
        return best_at;
    }
    if (!(best == best)) {
        *value = best;
        return a;
    }
    constexpr Lanes8 kZero = {};
    Lanes8 top = kZero + best;
    Lanes8 at = kZero + a;
    const Lanes8 lane = {0, 1, 2, 3, 4, 5, 6, 7};
    auto step = [&](int k, Lanes8 index) {
        Lanes8 x;
        std::memcpy(&x, v + k, sizeof x);
        const LaneMask8 higher = x > top;
        at = higher ? index : at;
        top = higher ? x : top;
    };
    Lanes8 index = lane + a;  // of the bins of the step
    int k = a;
    for (; k + 8 <= b; k += 8, index += 8) step(k, index);
    if (k < b) step(b - 8, lane + (b - 8));
    // The highest of the lanes in every lane, then the lowest bin of the
    // lanes holding it, each in three steps of halves.
    Lanes8 o = __builtin_shufflevector(top, top, 4, 5, 6, 7, 0, 1, 2, 3);
    Lanes8 h = top > o ? top : o;
    o = __builtin_shufflevector(h, h, 2, 3, 0, 1, 6, 7, 4, 5);
    h = h > o ? h : o;
    o = __builtin_shufflevector(h, h, 1, 0, 3, 2, 5, 4, 7, 6);
    h = h > o ? h : o;
    Lanes8 i = top == h ? at : kZero + b;
    o = __builtin_shufflevector(i, i, 4, 5, 6, 7, 0, 1, 2, 3);
    i = i < o ? i : o;
    o = __builtin_shufflevector(i, i, 2, 3, 0, 1, 6, 7, 4, 5);
    i = i < o ? i : o;
    o = __builtin_shufflevector(i, i, 1, 0, 3, 2, 5, 4, 7, 6);
    i = i < o ? i : o;
    *value = h[0];
    return static_cast<int>(i[0]);
}

// The bins lo .. hi - 1 shared out evenly over `columns` pixel columns
// (fewer than the bins): column c from lo + c n / columns, taken one
// column after another without a division each.
class ColumnBounds {
  public:
    ColumnBounds(int lo, int hi, int columns)
        : a_(lo), columns_(columns), whole_((hi - lo) / columns), part_((hi - lo) % columns) {}
    // The current column's first bin and the next column's.
    int Start() const { return a_; }
    int Next() const { return a_ + whole_ + (rem_ + part_ >= columns_ ? 1 : 0); }
    void Advance() {
        const int b = Next();
        rem_ += part_;
        if (rem_ >= columns_) rem_ -= columns_;
        a_ = b;
    }

  private:
    int a_;
    int columns_, whole_, part_;
    int rem_ = 0;  // c n mod columns
};

OSTREL_SIMD_CLONES
int HighestBin(const double* __restrict v, int lo, int hi) {
    double value = 0;
    return HighestIn(v, lo, hi, &value);
}

// Per pixel column of the bins lo .. hi - 1 (more of them than columns),
// the bins shared out evenly (column c from lo + c n / columns), the
// frequency and value of the column's highest bin.
// The column's bin goes to bins[c] as well.
OSTREL_SIMD_CLONES
void ReduceColumns(const double* __restrict freq, const double* __restrict level, int lo, int hi,
                   int columns, double* __restrict x, double* __restrict y, int* __restrict bins) {
    ColumnBounds column(lo, hi, columns);
    for (int c = 0; c < columns; ++c, column.Advance()) {
        bins[c] = HighestIn(level, column.Start(), column.Next(), &y[c]);
        x[c] = freq[bins[c]];
    }
}

// The columns the average of a slot was last drawn in (its sums' highest
// bin per column), which the peak readout that follows starts from.
struct AverageColumns {
    int slot = -1;
    int lo = 0, hi = 0;  // the bins reduced
    int count = 0;       // columns
    int bins[kHalf];
};
AverageColumns g_average_columns;

// The unit's text after a level on a channel of unit `unit` ("dB", "dBV",
// "Vrms" on a voltage).
std::string UnitText(FftUnit unit, int channel_unit) {
    const std::string_view name = channel_unit >= 0 && channel_unit < kUnitCount
                                      ? kUnitNames[static_cast<std::size_t>(channel_unit)]
                                      : std::string_view();
    switch (unit) {
        case FftUnit::kDbfs: return "dB";
        case FftUnit::kDbv: return "dB" + std::string(name);
        case FftUnit::kVrms: return std::string(name) + "rms";
    }
    return "";
}

std::string UnitHeader(FftUnit unit, int channel_unit) {
    return unit == FftUnit::kDbfs ? "dBFS" : UnitText(unit, channel_unit);
}

// A level as the readouts show it.
void FormatLevel(char* text, std::size_t size, FftUnit unit, double level, int channel_unit) {
    const std::string u = UnitText(unit, channel_unit);
    if (unit == FftUnit::kVrms) {
        std::snprintf(text, size, "%.4g %s", level, u.c_str());
        return;
    }
    // As "%.1f %s" (the same rounding), without the cost of printf on
    // every frame.
    char* end = text + size - 1;
    char* p = std::to_chars(text, end, level, std::chars_format::fixed, 1).ptr;
    if (p < end) *p++ = ' ';
    for (std::size_t i = 0; i < u.size() && p < end; ++i) *p++ = u[i];
    *p = '\0';
}

// The span's bins of slot f: lo .. hi - 1, with a bin beyond each edge of a
// span so that the curves reach the graph's edges.
void SpanBins(const FftChannel& f, int* lo, int* hi) {
    const SpectrumSettings& st = TheSpectrum().settings;
    const int half = f.points / 2;
    *lo = 0;
    *hi = half;
    const double df = f.freq[1] - f.freq[0];
    if (!(st.span_stop > st.span_start) || !(df > 0)) return;
    *lo = static_cast<int>(std::clamp(std::floor(st.span_start / df), 0.0, half - 1.0));
    *hi = static_cast<int>(std::clamp(std::ceil(st.span_stop / df) + 1, *lo + 1.0, 1.0 * half));
}

// out[j] = the level in `unit` of magnitude in[j] x gain on a channel of
// span `span`, for a curve and a readout alike.
void LevelsOf(FftUnit unit, const double* in, double* out, int n, double gain, double span) {
    const double rms_of_full = span / (2 * kSqrt2);
    switch (unit) {
        case FftUnit::kDbfs: DbOf(in, out, n, gain, 0.0); break;
        case FftUnit::kDbv: DbOf(in, out, n, gain, 20 * std::log10(rms_of_full)); break;
        case FftUnit::kVrms:
            for (int j = 0; j < n; ++j) out[j] = in[j] * gain * rms_of_full;
            break;
    }
}

// A curve's magnitudes (0 average: the sum, 1 latest, 2 peak hold) and the
// gain that makes the sum the average.
const double* CurveMagnitudes(const FftChannel& f, int curve, double* gain) {
    *gain = curve == 0 ? 1.0 / f.sum_count : 1.0;
    return curve == 0 ? f.sum : curve == 1 ? f.latest : f.hold;
}

// The level of a slot's curve at bin k.
double CurveLevel(const FftChannel& f, int curve, int k, double span) {
    double gain = 1;
    const double* m = CurveMagnitudes(f, curve, &gain);
    double level = 0;
    LevelsOf(TheSpectrum().settings.unit, m + k, &level, 1, gain, span);
    return level;
}

bool HoldShown(const FftChannel& f) {
    return TheSpectrum().settings.peak_hold && f.hold_count > 0;
}

void DeleteCurves(FftChannel& f) {
    SpectrumView& v = FftView();
    for (std::int32_t* h : {&f.plot_hold, &f.plot_frame, &f.plot_average}) {
        if (*h != 0) v.DeletePlot(*h);
        *h = 0;
    }
}

// The highest shown level of every slot's curves (the Vrms axis's scale).
double HighestShownLevel() {
    double top = 0;
    for (int i = 0; i < 4; ++i) {
        const FftChannel& f = TheSpectrum().fft[i];
        if (!TheScope().osc_settings[i].enabled || f.hidden != 0 || f.sum_count == 0 ||
            f.freq == nullptr)
            continue;
        int lo = 0, hi = 0;
        SpanBins(f, &lo, &hi);
        const double span = TheScope().osc_settings[i].span;
        for (int k = lo; k < hi; ++k) {
            double m = std::max(f.sum[k] / f.sum_count, f.latest[k]);
            if (HoldShown(f)) m = std::max(m, f.hold[k]);
            top = std::max(top, FftLevel(FftUnit::kVrms, m, span));
        }
    }
    return top;
}

// The top of a linear axis of kLevelDivisions divisions at or above v, each
// division 1, 2, 2.5 or 5 times a power of ten, so that the labels read
// well.
constexpr int kLevelDivisions = 7;  // the graph's yDivisions
double NiceCeiling(double v) {
    if (!(v > 1e-12)) v = 1e-12;
    double step = std::pow(10.0, std::floor(std::log10(v / kLevelDivisions)));
    for (int guard = 0; guard < 4; ++guard, step *= 10)
        for (double m : {1.0, 2.0, 2.5, 5.0})
            if (kLevelDivisions * m * step >= v * (1 - 1e-12)) return kLevelDivisions * m * step;
    return v;
}

// The graph's axes for the settings in force: the span (else 0 .. the
// highest Nyquist frequency of the slots in use) and the unit's level
// range; handed to the view when they changed.
void ApplyAxes() {
    SpectrumState& st = TheSpectrum();
    double x_min = 0, x_max = 0, widest = 0;
    for (int i = 0; i < 4; ++i) {
        const ScopeChannel& s = TheScope().osc_settings[i];
        if (!s.enabled || s.period <= 0) continue;
        x_max = std::max(x_max, 0.5 / s.period);
        widest = std::max(widest, s.span);
    }
    if (st.settings.span_stop > st.settings.span_start) {
        x_min = st.settings.span_start;
        x_max = st.settings.span_stop;
    }
    if (!(x_max > x_min)) return;
    double y_min = kFftFloorDb, y_max = 0;
    if (st.settings.unit == FftUnit::kDbv) {
        const double full = widest > 0 ? 20 * std::log10(widest / (2 * kSqrt2)) : 0;
        y_max = 20 * std::ceil(full / 20 - 1e-9);
        y_min = y_max + kFftFloorDb;
    } else if (st.settings.unit == FftUnit::kVrms) {
        // Autoscaled to the highest level shown; 0 .. full scale (the RMS
        // of a sine that fills the range) before anything is.
        const double highest = HighestShownLevel();
        st.vrms_top = highest > 0   ? NiceCeiling(highest)
                      : widest > 0 ? NiceCeiling(widest / (2 * kSqrt2))
                                   : 1;
        y_min = 0;
        y_max = st.vrms_top;
    }
    const double axes[4] = {x_min, x_max, y_min, y_max};
    if (std::equal(axes, axes + 4, st.axes)) return;
    std::copy(axes, axes + 4, st.axes);
    FftView().SetAxes(x_min, x_max, y_min, y_max);
}

// FftReducePeaks, the bins of the columns to `bins`.
int ReducePeaks(const double* freq, const double* level, int lo, int hi, int columns, double* x,
                double* y, int* bins);

// Plots the slot's curves from its magnitudes, in the unit and span in
// force: the peak hold (when on), the latest frame, the average on top.
// The highest magnitude of a pixel column is its highest level (the levels
// grow with the magnitude), so the columns are reduced first and only the
// points drawn are turned into levels.
void DrawCurves(int slot) {
    FftChannel& f = TheSpectrum().fft[slot];
    SpectrumView& v = FftView();
    DeleteCurves(f);
    if (f.hidden != 0 || f.sum_count == 0) return;
    const ScopeChannel& s = TheScope().osc_settings[slot];
    const FftUnit unit = TheSpectrum().settings.unit;
    int lo = 0, hi = 0;
    SpanBins(f, &lo, &hi);
    const int columns = v.PlotWidth();
    const std::int32_t colour = kOscSlotColour[slot];
    auto plot = [&](int curve, std::int32_t c) {
        double gain = 1;
        const double* m = CurveMagnitudes(f, curve, &gain);
        const double* x = f.freq + lo;
        const double* y = m + lo;
        int n = hi - lo;
        if (columns > 0 && n > columns) {
            n = ReducePeaks(f.freq, m, lo, hi, columns, g_plot_x, g_plot_y,
                            g_average_columns.bins);
            x = g_plot_x;
            y = g_plot_y;
            if (curve == 0) {
                g_average_columns.slot = slot;
                g_average_columns.lo = lo;
                g_average_columns.hi = hi;
                g_average_columns.count = n;
            }
        }
        LevelsOf(unit, y, g_plot_y, n, gain, s.span);
        return v.PlotCurve(std::span<const double>(x, static_cast<std::size_t>(n)),
                           std::span<const double>(g_plot_y, static_cast<std::size_t>(n)), c);
    };
    g_average_columns.slot = -1;
    if (HoldShown(f)) f.plot_hold = plot(2, ((colour >> 1) & 0x7F7F7F) + 0x808080);
    f.plot_frame = plot(1, OscHalfColour(colour));
    f.plot_average = plot(0, colour);
}

// The peak readout of a slot: the average's highest peak within the span,
// the highest local maximum above the floor, found on the sums (the same
// bins as on their dB values) and refined on the dB values.
void ShowPeakReadout(int slot) {
    FftChannel& f = TheSpectrum().fft[slot];
    SpectrumView& v = FftView();
    if (f.hidden != 0 || f.sum_count == 0) {
        v.ShowPeak(slot, " ");
        return;
    }
    const ScopeChannel& s = TheScope().osc_settings[slot];
    int lo = 0, hi = 0;
    SpanBins(f, &lo, &hi);
    lo = std::max(lo, 1);
    hi = std::min(hi, f.points / 2 - 1);
    const double* sum = f.sum;
    int best = 0;
    if (g_average_columns.slot == slot) {
        // The highest bin of the range is the highest of its columns' (a
        // column reaching past the range: the highest of its part within).
        const AverageColumns& ac = g_average_columns;
        double top = 0;  // sum[best]
        ColumnBounds column(ac.lo, ac.hi, ac.count);
        for (int c = 0; c < ac.count; ++c, column.Advance()) {
            const int a = column.Start(), b = column.Next();
            int k = ac.bins[c];
            if (a < lo || b > hi) {
                if (std::max(a, lo) >= std::min(b, hi)) continue;
                k = HighestBin(sum, std::max(a, lo), std::min(b, hi));
            }
            const double v = sum[k];
            if (best == 0 || v > top) best = k, top = v;
        }
        if (best != 0 && !(sum[best] >= sum[best - 1] && sum[best] >= sum[best + 1])) best = 0;
        g_average_columns.slot = -1;
    }
    while (best == 0 && lo < hi) {
        const int k = HighestBin(sum, lo, hi);
        if (sum[k] >= sum[k - 1] && sum[k] >= sum[k + 1]) {
            best = k;
            break;
        }
        // The highest lies on a slope that rises beyond the range's edge
        // (the leakage of DC, or a peak outside the span): the range goes
        // on from the slope's foot.
        // Each turn narrows the range by a bin at least, so that a range
        // of one bin or a level that is not a number cannot hold it.
        if (k == lo) {
            ++lo;
            while (lo < hi && sum[lo] >= sum[lo + 1]) ++lo;
        } else {
            --hi;
            while (hi > lo && sum[hi - 1] >= sum[hi - 2]) --hi;
        }
    }
    const double inv = 1.0 / f.sum_count;
    if (best == 0 || !(sum[best] * inv > kFftMinMagnitude)) {
        v.ShowPeak(slot, " ");
        return;
    }
    double db[3];
    DbOf(sum + best - 1, db, 3, inv, 0.0);
    FftPeak peak;
    if (!FftFindPeak(db, &peak)) {
        v.ShowPeak(slot, " ");
        return;
    }
    const double df = f.freq[1] - f.freq[0];
    const FftUnit unit = TheSpectrum().settings.unit;
    double level = peak.level;
    if (unit != FftUnit::kDbfs) {
        const double m = std::pow(10.0, peak.level / 20);
        LevelsOf(unit, &m, &level, 1, 1.0, s.span);
    }
    char text[96] = "peak ";
    char* p = std::to_chars(text + 5, text + 40, (best - 1 + peak.bin) * df,
                            std::chars_format::fixed, 1).ptr;
    std::memcpy(p, " Hz ", 4);
    p += 4;
    FormatLevel(p, sizeof text - static_cast<std::size_t>(p - text), unit, level, s.unit);
    v.ShowPeak(slot, text);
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

// ---- Windows and units ---------------------------------------------------------

const char* FftWindowName(FftWindow window) {
    switch (window) {
        case FftWindow::kBlackmanHarris: return "Blackman-Harris";
        case FftWindow::kHann: return "Hann";
        case FftWindow::kFlatTop: return "flat-top";
        case FftWindow::kRectangular: return "rectangular";
    }
    return "";
}

double FftWindowValue(FftWindow window, int i, int count) {
    if (count < 2) return 1.0;
    const double a = 2 * kPi / (count - 1);
    switch (window) {
        case FftWindow::kBlackmanHarris: return BlackmanHarris(i, a / 2);
        case FftWindow::kHann: return 0.5 - 0.5 * std::cos(a * i);
        case FftWindow::kFlatTop:
            return 0.21557895 - 0.41663158 * std::cos(a * i) + 0.277263158 * std::cos(2 * a * i) -
                   0.083578947 * std::cos(3 * a * i) + 0.006947368 * std::cos(4 * a * i);
        case FftWindow::kRectangular: return 1.0;
    }
    return 1.0;
}

const char* FftUnitName(FftUnit unit) {
    switch (unit) {
        case FftUnit::kDbfs: return "dBFS";
        case FftUnit::kDbv: return "dBV";
        case FftUnit::kVrms: return "Vrms";
    }
    return "";
}

double FftLevel(FftUnit unit, double m, double span) {
    // 2 A / S = m: A / sqrt 2 = m S / (2 sqrt 2).
    const double rms_of_full = span / (2 * kSqrt2);
    double level = 0;
    switch (unit) {
        case FftUnit::kDbfs: DbOf(&m, &level, 1, 1.0, 0.0); break;
        case FftUnit::kDbv: DbOf(&m, &level, 1, 1.0, 20 * std::log10(rms_of_full)); break;
        case FftUnit::kVrms: level = m * rms_of_full; break;
    }
    return level;
}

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

FftCorrection FftWindowCorrection(int points, FftWindow window) {
    const int k = LengthIndex(points);
    if (k < 0 || !IsWindow(static_cast<int>(window))) return {};
    PrepareWindow(window, points);
    return g_corrections[static_cast<int>(window)][k];
}

const double* FftWindowTable(int points, FftWindow window) {
    if (LengthIndex(points) < 0 || !IsWindow(static_cast<int>(window))) return nullptr;
    PrepareWindow(window, points);
    return g_windows[static_cast<int>(window)] + (points - kFftMinPoints);
}

int BlkHarrisWinFree(double* values, int count) {
    // Symmetric to the last bit, as the spectrum's table.
    const double a = kPi / (count - 1);
    for (int i = 0; i < count - 1 - i; ++i) {
        const double w = BlackmanHarris(i, a);
        values[i] *= w;
        values[count - 1 - i] *= w;
    }
    if (count % 2 == 1) values[count / 2] *= BlackmanHarris(count / 2, a);
    return count;
}

int FftReducePeaks(const double* freq, const double* level, int lo, int hi, int columns,
                   double* x, double* y) {
    return ReducePeaks(freq, level, lo, hi, columns, x, y, g_average_columns.bins);
}

namespace {

int ReducePeaks(const double* freq, const double* level, int lo, int hi, int columns, double* x,
                double* y, int* bins) {
    const int n = hi - lo;
    if (n <= 0) return 0;
    if (columns <= 0 || n <= columns) {
        std::copy(freq + lo, freq + hi, x);
        std::copy(level + lo, level + hi, y);
        return n;
    }
    ReduceColumns(freq, level, lo, hi, columns, x, y, bins);
    return columns;
}

}  // namespace

// ---- Planning ------------------------------------------------------------------------

std::string FftWisdomPath() {
    const char* cache = std::getenv("XDG_CACHE_HOME");
    if (cache != nullptr && cache[0] == '/') return std::string(cache) + "/ostrel/fftw-wisdom";
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] != '\0') return std::string(home) + "/.cache/ostrel/fftw-wisdom";
    return "";
}

void FftWaitForPlans() {
    g_planner.Wait();
    WriteNewWisdom();
}

bool FftPlanMeasured(int points) {
    const int k = LengthIndex(points);
    return k >= 0 && g_planner.plans[k].measured.load(std::memory_order_acquire) != nullptr;
}

FftPlanTiming FftLastPlanTiming() {
    return g_planner.Timing();
}

void FftForgetPlans() {
    g_planner.Forget();
}

// ---- Entry points ----------------------------------------------------------------------

void osc_init_fft() {
    std::vector<double>& pool = TheSpectrum().pool;
    // Each slot's arrays start on a cache line (the pool's own start is
    // only as aligned as the allocator makes it).
    pool.assign(4 * static_cast<std::size_t>(kSlotDoubles) + kLineDoubles, 0.0);
    const std::size_t skew = reinterpret_cast<std::uintptr_t>(pool.data()) % kLineBytes;
    double* base = pool.data() + (skew == 0 ? 0 : (kLineBytes - skew) / sizeof(double));
    for (int i = 0; i < 4; ++i) {
        FftChannel& f = TheSpectrum().fft[i];
        double* p = base + static_cast<std::ptrdiff_t>(i) * kSlotDoubles;
        f.frame = p;
        f.sum = p + kFftMaxPoints;
        f.latest = p + kFftMaxPoints + kHalf;
        f.hold = p + kFftMaxPoints + 2 * kHalf;
        f.freq = p + kFftMaxPoints + 3 * kHalf;
    }
    FftView().SetPointsControl(TheSpectrum().requested_points);
    FftView().ShowSettings(TheSpectrum().settings);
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
        f.hold_count = 0;
        f.count = 0;
        char points[16];
        FftPointsText(n, points, sizeof points);
        char label[96];
        const std::string math = OscMathText(slot);
        if (!math.empty())
            std::snprintf(label, sizeof label, "%s; %s pts", math.c_str(), points);
        else
            std::snprintf(label, sizeof label, "mod %d ch %d; %s pts", s.module, s.channel, points);
        v.ShowSlotLabel(slot, label, kOscSlotColour[slot]);
        v.ShowHideToggle(slot, f.hidden != 0, false);
    } else {
        DeleteCurves(f);
        v.ShowSlotLabel(slot, " ", 0);
        f.hidden = 0;
        v.ShowHideToggle(slot, false, true);
        v.ShowRms(slot, " ");
        v.ShowPeak(slot, " ");
    }
    ApplyAxes();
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
    const FftWindow window = TheSpectrum().settings.window;

    // Window (from the table) and RMS in one pass, in place: the frame is
    // transformed where it is when it is aligned as the plan's array (it
    // is; else it is copied into the work array first).
    const double* w = g_windows[static_cast<int>(window)] + (n_points - kFftMinPoints);
    const double sq = WindowFrame(f.frame, w, n_points);
    const FftCorrection& correction = g_corrections[static_cast<int>(window)][k_index];
    const double rms = std::sqrt(sq * correction.power / n_points);

    double* in = f.frame;
    if (fftw_alignment_of(in) != fftw_alignment_of(g_work)) {
        std::copy(in, in + n_points, g_work);
        in = g_work;
    }
    fftw_execute_dft_r2c(g_planner.Current(k_index), in, g_bins);

    // Magnitudes normalised to the span, the average's sum, the peak hold.
    const bool hold = TheSpectrum().settings.peak_hold;
    Magnitudes(&g_bins[0][0], half, correction.amplitude / half / s.span, f.sum_count == 0, hold,
               f.hold_count == 0, f.latest, f.sum, f.hold);
    ++f.sum_count;
    if (hold) ++f.hold_count;

    DrawCurves(slot);
    char text[64];
    const auto end = std::to_chars(text, text + sizeof text - 1, rms, std::chars_format::fixed, 6);
    FftView().ShowRms(slot, std::string_view(text, static_cast<std::size_t>(end.ptr - text)));
    ShowPeakReadout(slot);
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
            const double span = TheScope().osc_settings[i].span;
            // A tie: the average, drawn on top, then the latest frame.
            for (int curve : {0, 1, 2}) {
                if (curve == 2 && !HoldShown(f)) continue;
                const double d = std::fabs(CurveLevel(f, curve, k, span) - y);
                if (d < nearest) {
                    nearest = d;
                    st.cursor_slot = i;
                    st.cursor_curve = curve;
                }
            }
        }
    }
    char text[96];
    int channel_unit = -1;
    if (st.cursor_slot >= 0 && HasCurves(st.cursor_slot) &&
        (st.cursor_curve != 2 || HoldShown(st.fft[st.cursor_slot]))) {
        const FftChannel& f = st.fft[st.cursor_slot];
        const int k = NearestBin(f, x);
        const double nx = f.freq[k];
        const double ny = CurveLevel(f, st.cursor_curve, k, TheScope().osc_settings[st.cursor_slot].span);
        if (nx != x || ny != y) v.SetCursor(nx, ny);
        x = nx;
        y = ny;
        channel_unit = TheScope().osc_settings[st.cursor_slot].unit;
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
    const FftUnit unit = st.settings.unit;
    const std::string u = UnitText(unit, channel_unit >= 0 ? channel_unit : 16);
    if (unit == FftUnit::kVrms)
        std::snprintf(text, sizeof text, "X = %8.1f Hz         Y = %.4g %s", x, y, u.c_str());
    else
        std::snprintf(text, sizeof text, "X = %8.1f Hz         Y = %6.1f %s", x, y, u.c_str());
    v.ShowReadout(text);
}

void osc_draw_fft() {
    bool drawn = false;
    for (int i = 0; i < 4; ++i) {
        const FftChannel& f = TheSpectrum().fft[i];
        if (TheScope().osc_settings[i].enabled && f.count >= f.points) {
            osc_fft_draw_channel(i);
            drawn = true;
        }
    }
    if (drawn && TheSpectrum().settings.unit == FftUnit::kVrms) ApplyAxes();
    osc_fft_show_cursor();
    WriteNewWisdom();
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
    if (!IsSlot(slot)) return;
    TheSpectrum().fft[slot].sum_count = 0;
    TheSpectrum().fft[slot].hold_count = 0;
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
        DeleteCurves(TheSpectrum().fft[i]);
        v.ShowPeak(i, " ");
    }
    osc_fft_show_cursor(true);
}

void OscFftSetWindow(int window) {
    if (!IsWindow(window) || window == static_cast<int>(TheSpectrum().settings.window)) return;
    TheSpectrum().settings.window = static_cast<FftWindow>(window);
    for (int i = 0; i < 4; ++i) {
        FftChannel& f = TheSpectrum().fft[i];
        if (f.points >= kFftMinPoints) PrepareWindow(TheSpectrum().settings.window, f.points);
        f.count = 0;
        f.sum_count = 0;
        f.hold_count = 0;
    }
}

namespace {

// Every slot's curves and peak readout again, the axes and the cursor.
void RedrawAll() {
    for (int i = 0; i < 4; ++i) {
        if (!HasCurves(i)) continue;
        DrawCurves(i);
        ShowPeakReadout(i);
    }
    ApplyAxes();
    osc_fft_show_cursor();
}

}  // namespace

void OscFftSetUnit(int unit) {
    if (unit < 0 || unit >= kFftUnitCount) return;
    TheSpectrum().settings.unit = static_cast<FftUnit>(unit);
    RedrawAll();
}

void OscFftSetPeakHold(bool on) {
    SpectrumState& st = TheSpectrum();
    if (on == st.settings.peak_hold) return;
    st.settings.peak_hold = on;
    for (FftChannel& f : st.fft) {
        f.hold_count = 0;
        if (!on && f.plot_hold != 0) {
            FftView().DeletePlot(f.plot_hold);
            f.plot_hold = 0;
        }
    }
    if (!on && st.cursor_curve == 2) st.cursor_slot = -1;
    if (!on) osc_fft_show_cursor();
}

void OscFftSetSpan(double start, double stop) {
    SpectrumSettings& s = TheSpectrum().settings;
    if (std::isfinite(start) && std::isfinite(stop) && start >= 0 && stop > start) {
        s.span_start = start;
        s.span_stop = stop;
    } else {
        s.span_start = s.span_stop = 0;
    }
    RedrawAll();
}

void OscFftApplySettings(const SpectrumSettings& settings) {
    SpectrumSettings& s = TheSpectrum().settings;
    if (IsWindow(static_cast<int>(settings.window))) s.window = settings.window;
    const int unit = static_cast<int>(settings.unit);
    if (unit >= 0 && unit < kFftUnitCount) s.unit = settings.unit;
    s.peak_hold = settings.peak_hold;
    if (std::isfinite(settings.span_start) && std::isfinite(settings.span_stop) &&
        settings.span_start >= 0 && settings.span_stop > settings.span_start) {
        s.span_start = settings.span_start;
        s.span_stop = settings.span_stop;
    } else {
        s.span_start = s.span_stop = 0;
    }
    FftView().ShowSettings(s);
}

// ---- Saving ---------------------------------------------------------------------------

std::string FormatSpectrumCsv() {
    struct Shown {
        int slot, lo, hi;
    };
    std::vector<Shown> shown;
    for (int i = 0; i < 4; ++i) {
        if (!HasCurves(i)) continue;
        Shown s{i, 0, 0};
        SpanBins(TheSpectrum().fft[i], &s.lo, &s.hi);
        shown.push_back(s);
    }
    if (shown.empty()) return "";
    const FftUnit unit = TheSpectrum().settings.unit;
    // One frequency column when every shown slot has the same bins.
    bool shared = true;
    const FftChannel& first = TheSpectrum().fft[shown[0].slot];
    for (const Shown& s : shown) {
        const FftChannel& f = TheSpectrum().fft[s.slot];
        shared = shared && f.points == first.points && f.freq[1] == first.freq[1] &&
                 s.lo == shown[0].lo && s.hi == shown[0].hi;
    }
    std::string out;
    const char* names[3] = {"average", "latest", "peak hold"};
    if (shared) out += "frequency (Hz)";
    int rows = 0;
    for (const Shown& s : shown) {
        const FftChannel& f = TheSpectrum().fft[s.slot];
        const std::string u = UnitHeader(unit, TheScope().osc_settings[s.slot].unit);
        char cell[96];
        if (!shared) {
            std::snprintf(cell, sizeof cell, "%strace %d frequency (Hz)", out.empty() ? "" : ",",
                          s.slot + 1);
            out += cell;
        }
        for (int curve = 0; curve < 3; ++curve) {
            if (curve == 2 && !HoldShown(f)) continue;
            std::snprintf(cell, sizeof cell, "%strace %d %s (%s)", out.empty() ? "" : ",",
                          s.slot + 1, names[curve], u.c_str());
            out += cell;
        }
        rows = std::max(rows, s.hi - s.lo);
    }
    out += "\n";
    for (int r = 0; r < rows; ++r) {
        bool first_cell = true;
        auto put = [&](const char* text) {
            if (!first_cell) out += ',';
            out += text;
            first_cell = false;
        };
        char cell[40];
        if (shared) {
            std::snprintf(cell, sizeof cell, "%.10g", first.freq[shown[0].lo + r]);
            put(cell);
        }
        for (const Shown& s : shown) {
            const FftChannel& f = TheSpectrum().fft[s.slot];
            const double span = TheScope().osc_settings[s.slot].span;
            const int k = s.lo + r;
            const bool in = k < s.hi;
            if (!shared) {
                std::snprintf(cell, sizeof cell, "%.10g", in ? f.freq[k] : 0.0);
                put(in ? cell : "");
            }
            for (int curve = 0; curve < 3; ++curve) {
                if (curve == 2 && !HoldShown(f)) continue;
                std::snprintf(cell, sizeof cell, "%.10g", in ? CurveLevel(f, curve, k, span) : 0.0);
                put(in ? cell : "");
            }
        }
        out += '\n';
    }
    return out;
}

std::string SaveSpectrumCsv(const std::string& path) {
    const std::string text = FormatSpectrumCsv();
    if (text.empty()) return "no spectrum is shown";
    return ReplaceFileWith(path, std::as_bytes(std::span<const char>(text.data(), text.size())));
}

}  // namespace ostrel
