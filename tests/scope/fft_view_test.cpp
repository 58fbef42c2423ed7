// The spectrum view's core: frame lengths, axis, windows, transform,
// normalisation, units, averaging, peak hold, span, hiding and detaching,
// the CSV of what is shown and the plans kept between runs, with a view that
// records what it is shown. Expected levels come from the sine and the
// range: amplitude A on a span S reads 20 log10(2 A / S) dBFS,
// 20 log10(A / sqrt 2) dBV and A / sqrt 2 Vrms.
#include "scope/fft_view.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <cstdio>
#include <map>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "scope/scope.h"
#include "scope_fixture.h"

namespace ostrel::scope_test {
namespace {

class RecordingSpectrumView : public SpectrumView {
  public:
    struct Curve {
        std::vector<double> x, y;
        std::int32_t colour = 0;
    };
    void ShowSlotLabel(int slot, std::string_view text, std::int32_t colour) override {
        label[slot] = text;
        label_colour[slot] = colour;
    }
    void ShowHideToggle(int slot, bool value, bool dimmed) override {
        toggle[slot] = value;
        toggle_dimmed[slot] = dimmed;
    }
    void ShowRms(int slot, std::string_view text) override { rms[slot] = text; }
    void ShowPeak(int slot, std::string_view text) override { peak[slot] = text; }
    int PlotCurve(std::span<const double> x, std::span<const double> y,
                  std::int32_t colour) override {
        curves[++last_handle] = {{x.begin(), x.end()}, {y.begin(), y.end()}, colour};
        return last_handle;
    }
    void DeletePlot(int handle) override { curves.erase(handle); }
    void SetAxes(double x0, double x1, double y0, double y1) override {
        axes = {x0, x1, y0, y1};
        ++axes_set;
    }
    int PlotWidth() override { return plot_width; }
    void ShowSettings(const SpectrumSettings& s) override { settings = s; }
    void ReadCursor(double* x, double* y) override {
        *x = cursor_x;
        *y = cursor_y;
    }
    void SetCursor(double x, double y) override {
        cursor_x = x;
        cursor_y = y;
        ++cursor_moves;
    }
    void ShowReadout(std::string_view text) override { readout = text; }
    void SetPointsControl(int points) override { points_control = points; }
    void ShowPanel() override { shown = true; }
    void HidePanel() override { shown = false; }
    void SetFftButtonDimmed(bool d) override { button_dimmed = d ? 1 : 0; }

    std::string label[4], rms[4], peak[4];
    int cursor_moves = 0;
    std::int32_t label_colour[4] = {-1, -1, -1, -1};
    bool toggle[4] = {}, toggle_dimmed[4] = {};
    std::map<int, Curve> curves;
    int last_handle = 0;
    double cursor_x = 0, cursor_y = 0;
    std::string readout;
    int points_control = 0;
    std::vector<double> axes;
    int axes_set = 0;
    int plot_width = 0;  // 0: every bin drawn
    SpectrumSettings settings;
    bool shown = true;
    int button_dimmed = -1;
};

constexpr double kSpan = 20.0;  // the fixture's range span (+-10 V)

class SpectrumTest : public ScopeTest {
  protected:
    void SetUp() override {
        ScopeTest::SetUp();
        TheSpectrum().view = &fft_view_;
        osc_init_fft();
    }

    // A slot on a channel at `rate`, physical = raw / 1e6 (microvolt counts).
    void AttachMicro(int slot, double rate, int m = 2, int c = 15) {
        osc_init_chan(slot, 1, m, c, 16, rate, 1.0, kSpan, 0.0, 1e-6);
    }
    // Fills the slot's frame with value(j) in physical units (raw = 1e6 x).
    void FillFrame(int slot, const std::function<double(int)>& value) {
        const int n = TheSpectrum().fft[slot].points;
        for (int j = 0; j < n; ++j)
            osc_fft_put_sample(slot, static_cast<int>(std::lround(value(j) * 1e6)));
    }
    // The frame / average curve of the slot (null when not shown).
    const RecordingSpectrumView::Curve* FrameCurve(int slot) {
        auto it = fft_view_.curves.find(TheSpectrum().fft[slot].plot_frame);
        return it == fft_view_.curves.end() ? nullptr : &it->second;
    }
    const RecordingSpectrumView::Curve* AverageCurve(int slot) {
        auto it = fft_view_.curves.find(TheSpectrum().fft[slot].plot_average);
        return it == fft_view_.curves.end() ? nullptr : &it->second;
    }

    RecordingSpectrumView fft_view_;
};

// The level in dB of range of a sine of amplitude a on a bin: twice its
// amplitude against the span, 0 dB for a sine that fills the span.
double OnBinLevel(double a) {
    return 20 * std::log10(2 * a / kSpan);
}

// The window's corrections against their closed form: for the symmetric
// window of N points, w_i = sum_k (-1)^k a_k cos(2 pi k i / (N - 1)), the
// cosines cancel over the first N - 1 points, so sum(w) = (N - 1) a0 +
// w(N - 1) and sum(w^2) = (N - 1)(a0^2 + (a1^2 + a2^2 + a3^2) / 2) +
// w(N - 1)^2, with w(N - 1) = 0.00006. As N grows the amplitude
// correction tends to 2 / a0 = 5.5749 and the power correction to
// 1 / 0.25798 = 3.8762.
TEST(SpectrumRules, WindowCorrectionsBelongToTheWindowApplied) {
    const double a0 = 0.35875, a1 = 0.48829, a2 = 0.14128, a3 = 0.01168, end = 0.00006;
    struct Case {
        int points;
        double amplitude_near;  // rounded, for the reader
    } cases[] = {{64, 5.664}, {65536, 5.575}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.points);
        const double n = c.points;
        const double sum = (n - 1) * a0 + end;
        const double sum_sq = (n - 1) * (a0 * a0 + (a1 * a1 + a2 * a2 + a3 * a3) / 2) + end * end;
        const FftCorrection got = FftWindowCorrection(c.points);
        EXPECT_NEAR(got.amplitude, 2 * n / sum, 1e-9);
        EXPECT_NEAR(got.power, n / sum_sq, 1e-9);
        EXPECT_NEAR(got.amplitude, c.amplitude_near, 0.001);
    }
    EXPECT_NEAR(FftWindowCorrection(65536).amplitude, 2 / a0, 0.001);
    EXPECT_NEAR(FftWindowCorrection(65536).power, 3.8762, 0.001);
    EXPECT_EQ(FftWindowCorrection(1000).amplitude, 0.0);
}

TEST(SpectrumRules, FramePointsPerRate) {
    struct Case {
        int requested;
        double rate;
        int points;
    } cases[] = {
        {1024, 2000, 1024}, {1024, 10000, 1024}, {1024, 1999, 512}, {1024, 1000, 512},
        {1024, 250, 128},   {1024, 100, 64},     {65536, 100, 2048}, {64, 10, 64},
        {1024, 0, 64},  // no rate: the floor, not an endless loop
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.requested << " points at " << c.rate << " Hz");
        EXPECT_EQ(FftPointsForRate(c.requested, c.rate), c.points);
    }
}

TEST(SpectrumRules, PointsText) {
    struct Case {
        int points;
        const char* text;
    } cases[] = {{65536, "64K"}, {512, "512"}, {1024, "1K"}, {64, "64"}, {2048, "2K"}};
    for (const Case& c : cases) {
        char text[16];
        FftPointsText(c.points, text, sizeof text);
        EXPECT_STREQ(text, c.text) << c.points;
    }
}

TEST(SpectrumRules, WindowOverFiveValuesAndTable) {
    double v[5] = {1, 1, 1, 1, 1};
    EXPECT_EQ(BlkHarrisWinFree(v, 5), 5);
    EXPECT_NEAR(v[0], 0.00006, 1e-15);
    EXPECT_NEAR(v[4], 0.00006, 1e-15);
    EXPECT_NEAR(v[2], 1.0, 1e-15);
    EXPECT_NEAR(v[1], v[3], 1e-15);
    // The table a frame is multiplied by is the same window.
    for (int n : {64, 1024, 65536}) {
        std::vector<double> direct(static_cast<std::size_t>(n), 1.0);
        BlkHarrisWinFree(direct.data(), n);
        const double* table = FftWindowTable(n);
        ASSERT_NE(table, nullptr);
        for (int i = 0; i < n; i += n / 16) EXPECT_EQ(table[i], direct[i]) << n << " @" << i;
    }
    EXPECT_EQ(FftWindowTable(1000), nullptr);
    EXPECT_EQ(FftWindowTable(32), nullptr);
}

TEST_F(SpectrumTest, SetUpGivesLabelAxisAndToggle) {
    EXPECT_EQ(fft_view_.points_control, 1024);
    AttachMicro(1, 10000, 2, 15);
    const FftChannel& f = TheSpectrum().fft[1];
    EXPECT_EQ(f.points, 1024);
    EXPECT_EQ(fft_view_.label[1], "mod 2 ch 15; 1K pts");
    EXPECT_EQ(fft_view_.label_colour[1], kOscSlotColour[1]);
    EXPECT_FALSE(fft_view_.toggle_dimmed[1]);
    EXPECT_EQ(f.freq[0], 0.0);
    EXPECT_EQ(f.freq[1], 9.765625);
    EXPECT_EQ(f.freq[511], 4990.234375);

    // A slow channel: fewer points, its own rate on the axis.
    AttachMicro(2, 250, 0, 3);
    EXPECT_EQ(TheSpectrum().fft[2].points, 128);
    EXPECT_EQ(fft_view_.label[2], "mod 0 ch 3; 128 pts");
    EXPECT_DOUBLE_EQ(TheSpectrum().fft[2].freq[63], 63 * 250.0 / 128);
}

TEST_F(SpectrumTest, SamplesStopAtAFullFrameUntilItIsTransformed) {
    AttachMicro(0, 1000);  // 512 points
    for (int j = 0; j < 600; ++j) osc_fft_put_sample(0, j);
    EXPECT_EQ(TheSpectrum().fft[0].count, 512);
    EXPECT_DOUBLE_EQ(TheSpectrum().fft[0].frame[511], 511e-6);
    osc_fft_put_sample(3, 1);  // a slot not in use takes nothing
    EXPECT_EQ(TheSpectrum().fft[3].count, 0);
    osc_draw_fft();
    EXPECT_EQ(TheSpectrum().fft[0].count, 0);
    EXPECT_EQ(TheSpectrum().fft[0].sum_count, 1);
    // A frame not yet full is not transformed.
    osc_fft_put_sample(0, 5);
    osc_draw_fft();
    EXPECT_EQ(TheSpectrum().fft[0].sum_count, 1);
    EXPECT_EQ(TheSpectrum().fft[0].count, 1);
}

TEST_F(SpectrumTest, AllZeroFrameIsAtTheFloorWithZeroRms) {
    AttachMicro(0, 10000);
    FillFrame(0, [](int) { return 0.0; });
    osc_draw_fft();
    ASSERT_NE(FrameCurve(0), nullptr);
    ASSERT_NE(AverageCurve(0), nullptr);
    EXPECT_EQ(FrameCurve(0)->y.size(), 512u);
    for (double y : FrameCurve(0)->y) ASSERT_EQ(y, -140.0);
    for (double y : AverageCurve(0)->y) ASSERT_EQ(y, -140.0);
    EXPECT_EQ(fft_view_.rms[0], "0.000000");
    EXPECT_EQ(FrameCurve(0)->colour, OscHalfColour(kOscSlotColour[0]));
    EXPECT_EQ(AverageCurve(0)->colour, kOscSlotColour[0]);
}

TEST_F(SpectrumTest, SineOnABinReadsItsAmplitude) {
    // 1024 points at 10240 Hz: bins 10 Hz apart; 1000 Hz is bin 100.
    const double a = 5.0;
    for (int points : {1024, 65536}) {
        SCOPED_TRACE(points);
        OscFftSetPoints(points);
        AttachMicro(0, 10.0 * points);
        const int k0 = 100;
        FillFrame(0, [&](int j) { return a * std::sin(2 * std::numbers::pi * k0 * j / points); });
        osc_draw_fft();
        const std::vector<double>& y = FrameCurve(0)->y;
        ASSERT_EQ(static_cast<int>(y.size()), points / 2);
        int peak = 0;
        for (int k = 1; k < points / 2; ++k)
            if (y[k] > y[peak]) peak = k;
        EXPECT_EQ(peak, k0);
        // 5 V on a 20 V span: 20 log10(10 / 20) = -6.02 dB.
        EXPECT_NEAR(y[k0], OnBinLevel(a), 0.05);
        EXPECT_NEAR(y[k0], -6.02, 0.01);
        for (int k = 0; k < points / 2; ++k) {
            if (std::abs(k - k0) > 10) {
                ASSERT_LT(y[k], -100.0) << "bin " << k;
            }
        }
        // The RMS display: the sine's RMS, a / sqrt 2.
        const double rms = a / std::sqrt(2.0);
        EXPECT_NEAR(std::stod(fft_view_.rms[0]), rms, 0.005 * rms);
    }
}

TEST_F(SpectrumTest, RmsOfNoiseOverSeveralFramesIsItsRms) {
    // Gaussian noise of 0.5 V rms, as the crate's noise input gives: the
    // RMS display, averaged over frames, reads 0.5 within 2 %.
    const double sigma = 0.5;
    std::mt19937 gen(19);
    std::normal_distribution<double> noise(0.0, sigma);
    AttachMicro(0, 10240);
    double sum_sq = 0;
    const int frames = 16;
    for (int i = 0; i < frames; ++i) {
        FillFrame(0, [&](int) { return noise(gen); });
        osc_draw_fft();
        const double shown = std::stod(fft_view_.rms[0]);
        sum_sq += shown * shown;
    }
    EXPECT_NEAR(std::sqrt(sum_sq / frames), sigma, 0.02 * sigma);
}

TEST_F(SpectrumTest, SineBetweenBinsLosesTheWindowsScallopingLoss) {
    // Half-way between two bins a four-term Blackman-Harris window loses
    // 0.83 dB at most (its scalloping loss); the peak bin must read within
    // that of the on-bin level, and below it.
    const int n = 1024;
    const double a = 5.0;
    AttachMicro(0, 10240);
    FillFrame(0, [&](int j) { return a * std::sin(2 * std::numbers::pi * 100.5 * j / n); });
    osc_draw_fft();
    const std::vector<double>& y = FrameCurve(0)->y;
    const double peak = std::max(y[100], y[101]);
    const double on_bin = OnBinLevel(a);
    EXPECT_GE(peak, on_bin - 0.83 - 0.02);
    EXPECT_LT(peak, on_bin - 0.7);
}

TEST_F(SpectrumTest, AverageIsTheMeanOfMagnitudesNotOfDb) {
    const int n = 1024;
    AttachMicro(0, 10240);
    auto sine = [&](double a) {
        return [a, n](int j) { return a * std::sin(2 * std::numbers::pi * 100 * j / n); };
    };
    FillFrame(0, sine(1.0));
    osc_draw_fft();
    const double db1 = FrameCurve(0)->y[100];
    // After a reset, the average is the next frame.
    OscFftResetSum(0);
    FillFrame(0, sine(4.0));
    osc_draw_fft();
    const double db4 = FrameCurve(0)->y[100];
    EXPECT_EQ(AverageCurve(0)->y, FrameCurve(0)->y);
    EXPECT_EQ(TheSpectrum().fft[0].sum_count, 1);
    // Two frames: the dB of the mean of the linear magnitudes.
    FillFrame(0, sine(1.0));
    osc_draw_fft();
    const double m1 = std::pow(10, db1 / 20), m4 = std::pow(10, db4 / 20);
    EXPECT_NEAR(AverageCurve(0)->y[100], 20 * std::log10((m1 + m4) / 2), 1e-9);
    EXPECT_GT(std::abs(AverageCurve(0)->y[100] - (db1 + db4) / 2), 1.0);
    EXPECT_EQ(TheSpectrum().fft[0].sum_count, 2);
}

TEST_F(SpectrumTest, HiddenSlotKeepsAveragingAndReturns) {
    AttachMicro(0, 10240);
    auto sine = [](int j) { return std::sin(2 * std::numbers::pi * 100 * j / 1024.0); };
    FillFrame(0, sine);
    osc_draw_fft();
    ASSERT_NE(FrameCurve(0), nullptr);
    OscFftHide(0, 1);
    FillFrame(0, sine);
    osc_draw_fft();
    EXPECT_TRUE(fft_view_.curves.empty());
    EXPECT_EQ(TheSpectrum().fft[0].plot_frame, 0);
    EXPECT_EQ(TheSpectrum().fft[0].sum_count, 2);
    OscFftHide(0, 0);
    FillFrame(0, sine);
    osc_draw_fft();
    EXPECT_NE(FrameCurve(0), nullptr);
    EXPECT_NE(AverageCurve(0), nullptr);
    EXPECT_EQ(TheSpectrum().fft[0].sum_count, 3);
}

TEST_F(SpectrumTest, DetachClearsCurvesLabelRmsAndToggle) {
    AttachMicro(2, 10240);
    OscFftHide(2, 0);
    FillFrame(2, [](int j) { return j % 2 ? 1.0 : -1.0; });
    osc_draw_fft();
    ASSERT_EQ(fft_view_.curves.size(), 2u);
    ASSERT_NE(fft_view_.rms[2], " ");
    TheSpectrum().fft[2].hidden = 1;
    Detach(2);
    EXPECT_TRUE(fft_view_.curves.empty());
    EXPECT_EQ(TheSpectrum().fft[2].plot_frame, 0);
    EXPECT_EQ(TheSpectrum().fft[2].plot_average, 0);
    EXPECT_EQ(fft_view_.label[2], " ");
    EXPECT_EQ(fft_view_.rms[2], " ");
    EXPECT_FALSE(fft_view_.toggle[2]);
    EXPECT_TRUE(fft_view_.toggle_dimmed[2]);
    EXPECT_EQ(TheSpectrum().fft[2].hidden, 0);
    // A detached slot takes no samples.
    osc_fft_put_sample(2, 1);
    EXPECT_EQ(TheSpectrum().fft[2].count, 0);
}

TEST_F(SpectrumTest, PointsControlSetsEverySlotUpAgain) {
    AttachMicro(0, 10240);
    AttachMicro(1, 500, 1, 1);
    FillFrame(0, [](int) { return 1.0; });
    osc_draw_fft();
    OscFftSetPoints(1000);  // not a power of two: ignored
    EXPECT_EQ(TheSpectrum().requested_points, 1024);
    OscFftSetPoints(4096);
    EXPECT_EQ(TheSpectrum().fft[0].points, 4096);
    EXPECT_EQ(TheSpectrum().fft[1].points, 1024);
    EXPECT_EQ(TheSpectrum().fft[0].sum_count, 0);
    EXPECT_EQ(TheSpectrum().fft[0].count, 0);
    EXPECT_EQ(fft_view_.label[0], "mod 2 ch 15; 4K pts");
    EXPECT_EQ(fft_view_.label[1], "mod 1 ch 1; 1K pts");
    EXPECT_EQ(TheScope().fft_running, 1);
}

TEST_F(SpectrumTest, CursorReadoutAndStop) {
    AttachMicro(0, 10240);
    osc_start_fft();
    fft_view_.cursor_x = 1000.04;
    fft_view_.cursor_y = -7.53;
    osc_draw_fft();
    EXPECT_EQ(fft_view_.readout, "X =   1000.0 Hz         Y =   -7.5 dB");
    osc_stop_fft(1);
    EXPECT_EQ(TheScope().fft_running, 0);
    EXPECT_FALSE(fft_view_.shown);
    EXPECT_EQ(fft_view_.button_dimmed, 0);
    osc_stop_fft(0);
    EXPECT_EQ(fft_view_.button_dimmed, 1);
    Detach(0);
    osc_stop_fft(1);
    EXPECT_EQ(fft_view_.button_dimmed, 1);
}

// The peak readout: the average's highest peak beside DC, its frequency and
// level interpolated between bins, so that a sine off a bin reads close to
// its frequency and its on-bin level; nothing for a hidden slot.
TEST_F(SpectrumTest, PeakReadoutInterpolatesBetweenBins) {
    struct Case {
        double bin;      // the sine's frequency in bins (10 Hz each)
        double amplitude;
        double dc;       // a constant beside it, larger than the sine
    } cases[] = {{100, 1, 0}, {100.3, 1, 0}, {100.5, 5, 0}, {37.8, 0.1, 3}, {400.25, 2, -4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bin);
        ResetScopeState();
        TheScope().view = &view_;
        TheSpectrum().view = &fft_view_;
        osc_init_fft();
        AttachMicro(1, 10240);
        FillFrame(1, [&c](int j) {
            return c.dc + c.amplitude * std::sin(2 * std::numbers::pi * c.bin * j / 1024);
        });
        osc_draw_fft();
        double f = 0, level = 0;
        ASSERT_EQ(std::sscanf(fft_view_.peak[1].c_str(), "peak %lf Hz %lf dB", &f, &level), 2)
            << fft_view_.peak[1];
        // Within a twentieth of a bin; the level within 0.3 dB of the on-bin
        // level even half-way between bins (0.83 dB lower on the bins).
        EXPECT_NEAR(f, c.bin * 10, 0.5);
        EXPECT_NEAR(level, OnBinLevel(c.amplitude), 0.3);
    }
    ResetScopeState();
    TheScope().view = &view_;
    TheSpectrum().view = &fft_view_;
    osc_init_fft();
    AttachMicro(0, 10240);
    FillFrame(0, [](int j) { return std::sin(2 * std::numbers::pi * 100 * j / 1024); });
    osc_draw_fft();
    EXPECT_EQ(fft_view_.peak[0], "peak 1000.0 Hz -20.0 dB");
    OscFftHide(0, 1);
    FillFrame(0, [](int j) { return std::sin(2 * std::numbers::pi * 100 * j / 1024); });
    osc_draw_fft();
    EXPECT_EQ(fft_view_.peak[0], " ");
    // Nothing above the floor: no peak.
    FftPeak p;
    const std::vector<double> floor(512, kFftFloorDb);
    EXPECT_FALSE(FftFindPeak(floor, &p));
}

// The cursor stays on its curve: a new frame moves it to the curve's new
// level; a new frame length drops the old curves and says so in the readout
// at once, and the first frame of the new length puts the cursor back on
// its curve at the nearest bin.
TEST_F(SpectrumTest, CursorFollowsItsCurveAcrossFramesAndFrameLengths) {
    AttachMicro(0, 10240);
    osc_start_fft();
    auto sine = [](double a, double bins, int n) {
        return [=](int j) { return a * std::sin(2 * std::numbers::pi * bins * j / n); };
    };
    FillFrame(0, sine(1, 100, 1024));
    osc_draw_fft();
    // The user puts the cursor on the average at 1000 Hz.
    fft_view_.cursor_x = 1000;
    fft_view_.cursor_y = AverageCurve(0)->y[100];
    osc_draw_fft();
    EXPECT_EQ(fft_view_.readout, "X =   1000.0 Hz         Y =  -20.0 dB");
    // A louder frame: the average of 1 V and 3 V reads 2 V.
    FillFrame(0, sine(3, 100, 1024));
    osc_draw_fft();
    EXPECT_NEAR(fft_view_.cursor_y, OnBinLevel(2), 0.01);
    EXPECT_EQ(fft_view_.readout, "X =   1000.0 Hz         Y =  -14.0 dB");
    // Put on the latest frame (3 V), it follows the latest frame (1 V).
    fft_view_.cursor_y = FrameCurve(0)->y[100];
    osc_draw_fft();
    FillFrame(0, sine(1, 100, 1024));
    osc_draw_fft();
    EXPECT_NEAR(fft_view_.cursor_y, OnBinLevel(1), 0.01);

    OscFftSetPoints(2048);
    EXPECT_TRUE(fft_view_.curves.empty());
    EXPECT_EQ(fft_view_.readout, "X =   1000.0 Hz         Y =");
    EXPECT_EQ(fft_view_.peak[0], " ");
    // 2048 points, 5 Hz per bin: the cursor at 1003 Hz lands on bin 201.
    fft_view_.cursor_x = 1003;
    TheSpectrum().cursor_x = 1003;
    FillFrame(0, sine(0.5, 200, 2048));
    osc_draw_fft();
    EXPECT_EQ(fft_view_.cursor_x, 1005);
    EXPECT_DOUBLE_EQ(fft_view_.cursor_y, AverageCurve(0)->y[201]);
    EXPECT_NE(fft_view_.readout.find("X =   1005.0 Hz"), std::string::npos);
}


// ---- Windows -------------------------------------------------------------------

struct WindowCase {
    FftWindow window;
    std::vector<double> a;  // the cosine sum's coefficients a0, a1, ...
    double scalloping;      // the window's loss half-way between bins, dB
};
const std::vector<WindowCase>& Windows() {
    static const std::vector<WindowCase> cases = {
        {FftWindow::kBlackmanHarris, {0.35875, 0.48829, 0.14128, 0.01168}, 0.83},
        {FftWindow::kHann, {0.5, 0.5}, 1.42},
        {FftWindow::kFlatTop, {0.21557895, 0.41663158, 0.277263158, 0.083578947, 0.006947368},
         0.01},
        {FftWindow::kRectangular, {1.0}, 3.92},
    };
    return cases;
}

// The corrections of every window against the closed form of a symmetric
// cosine sum over N points (period N - 1): the cosines cancel over the
// first N - 1 points, so sum(w) = (N - 1) a0 + w0 and sum(w^2) = (N - 1)
// (a0^2 + (a1^2 + a2^2 + ...) / 2) + w0^2, w0 = a0 - a1 + a2 - ... the end
// value.
TEST(SpectrumWindows, CorrectionsBelongToEachWindow) {
    for (const WindowCase& c : Windows()) {
        for (int n : {64, 4096, 65536}) {
            SCOPED_TRACE(testing::Message() << FftWindowName(c.window) << " " << n);
            double w0 = 0, squares = c.a[0] * c.a[0];
            for (std::size_t k = 0; k < c.a.size(); ++k) {
                w0 += (k % 2 ? -1 : 1) * c.a[k];
                if (k > 0) squares += c.a[k] * c.a[k] / 2;
            }
            const double sum = (n - 1) * c.a[0] + w0;
            const double sum_sq = (n - 1) * squares + w0 * w0;
            const FftCorrection got = FftWindowCorrection(n, c.window);
            EXPECT_NEAR(got.amplitude, 2.0 * n / sum, 1e-9 * got.amplitude);
            EXPECT_NEAR(got.power, n / sum_sq, 1e-9 * got.power);
            const double* table = FftWindowTable(n, c.window);
            ASSERT_NE(table, nullptr);
            EXPECT_NEAR(table[0], w0, 1e-12);
            EXPECT_NEAR(table[n - 1], w0, 1e-12);
        }
    }
    EXPECT_EQ(FftWindowTable(1024, static_cast<FftWindow>(4)), nullptr);
    EXPECT_EQ(FftWindowCorrection(1024, static_cast<FftWindow>(-1)).amplitude, 0.0);
}

// A sine of 1 V on the 20 V span, on a bin and between bins, read on the
// graph's highest point in each window: on a bin -20 dB; between bins lower
// by no more than the window's scalloping loss (and, but for the flat-top,
// clearly lower, so that the window in force is the one chosen); the
// flat-top within 0.02 dB of -20 dB wherever the sine lies.
TEST_F(SpectrumTest, EachWindowReadsASineWithinItsScallopingLoss) {
    for (const WindowCase& c : Windows()) {
        OscFftSetWindow(static_cast<int>(c.window));
        for (int points : {1024, 65536}) {
            OscFftSetPoints(points);
            AttachMicro(0, 10.0 * points);
            for (double bin : {100.0, 100.25, 100.5}) {
                SCOPED_TRACE(testing::Message()
                             << FftWindowName(c.window) << " " << points << " at bin " << bin);
                OscFftResetSum(0);
                FillFrame(0, [&](int j) {
                    return std::sin(2 * std::numbers::pi * bin * j / points);
                });
                osc_draw_fft();
                ASSERT_NE(FrameCurve(0), nullptr);
                const std::vector<double>& y = FrameCurve(0)->y;
                const double top = *std::max_element(y.begin(), y.end());
                if (bin == 100.0) {
                    EXPECT_NEAR(top, -20.0, 0.005);
                } else {
                    EXPECT_LE(top, -20.0 + 0.005);
                    EXPECT_GE(top, -20.0 - c.scalloping - 0.02);
                    if (c.window != FftWindow::kFlatTop && bin == 100.5) {
                        EXPECT_LT(top, -20.0 - 0.8 * c.scalloping);
                    }
                }
                if (c.window == FftWindow::kFlatTop) {
                    EXPECT_NEAR(top, -20.0, 0.02);
                }
            }
        }
    }
}

TEST_F(SpectrumTest, ANewWindowRestartsTheFramesAndAverages) {
    AttachMicro(0, 10240);
    FillFrame(0, [](int) { return 1.0; });
    osc_draw_fft();
    osc_fft_put_sample(0, 5);
    ASSERT_EQ(TheSpectrum().fft[0].sum_count, 1);
    OscFftSetWindow(static_cast<int>(FftWindow::kHann));
    EXPECT_EQ(TheSpectrum().settings.window, FftWindow::kHann);
    EXPECT_EQ(TheSpectrum().fft[0].sum_count, 0);
    EXPECT_EQ(TheSpectrum().fft[0].count, 0);
    OscFftSetWindow(7);  // no such window
    EXPECT_EQ(TheSpectrum().settings.window, FftWindow::kHann);
}

// Every window's table is symmetric to the last bit (the frame's second
// half is windowed from its first half read backwards), and a frame is
// multiplied by exactly that table, both halves.
TEST_F(SpectrumTest, EachWindowsTableIsSymmetricAndIsWhatTheFrameIsMultipliedBy) {
    for (const WindowCase& c : Windows()) {
        SCOPED_TRACE(FftWindowName(c.window));
        for (int n : {64, 1024, 65536}) {
            const double* table = FftWindowTable(n, c.window);
            ASSERT_NE(table, nullptr);
            int asymmetric = 0;
            for (int i = 0; i < n; ++i) asymmetric += table[i] != table[n - 1 - i] ? 1 : 0;
            EXPECT_EQ(asymmetric, 0) << n;
        }
        OscFftSetWindow(static_cast<int>(c.window));
        AttachMicro(0, 10240);  // 1024 points
        const int n = TheSpectrum().fft[0].points;
        ASSERT_EQ(n, 1024);
        FillFrame(0, [](int j) { return 1.0 + 0.001 * j; });
        osc_draw_fft();
        const double* table = FftWindowTable(n, c.window);
        const double* frame = TheSpectrum().fft[0].frame;
        int differing = 0;
        for (int j = 0; j < n; ++j) {
            const double raw = std::lround((1.0 + 0.001 * j) * 1e6) * 1e-6;
            differing += frame[j] != raw * table[j] ? 1 : 0;
        }
        EXPECT_EQ(differing, 0);
    }
}

// ---- Units -----------------------------------------------------------------------

TEST(SpectrumUnits, LevelsOfASineFromItsAmplitude) {
    struct Case {
        double amplitude, span;
        double dbfs, dbv, vrms;
    } cases[] = {
        {1.0, 20.0, -20.0, -3.0103, 0.70711},   // 1 V on +-10 V
        {10.0, 20.0, 0.0, 16.9897, 7.07107},    // filling the range
        {0.5, 10.0, -20.0, -9.0309, 0.35355},   // 0.5 V on +-5 V
        {1e-9, 20.0, -140.0, -123.0103, 7.07e-10},  // under the floor: the floor
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.amplitude << " on " << c.span);
        const double m = 2 * c.amplitude / c.span;
        EXPECT_NEAR(FftLevel(FftUnit::kDbfs, m, c.span), c.dbfs, 1e-4);
        EXPECT_NEAR(FftLevel(FftUnit::kDbv, m, c.span), c.dbv, 1e-4);
        EXPECT_NEAR(FftLevel(FftUnit::kVrms, m, c.span), c.vrms, 1e-5 * c.vrms + 1e-12);
    }
    // The dB steps agree with log10 across the magnitudes a spectrum holds.
    for (double m = 1.1e-7; m < 1e3; m *= 1.37)
        ASSERT_NEAR(FftLevel(FftUnit::kDbfs, m, 20), 20 * std::log10(m), 1e-9) << m;
}

// The unit ring: the curves, the level axis and the readouts in the new
// unit at once, without a new frame.
TEST_F(SpectrumTest, UnitsShowCurvesAxisAndReadoutsAlike) {
    AttachMicro(0, 10240);
    osc_start_fft();
    FillFrame(0, [](int j) { return std::sin(2 * std::numbers::pi * 100 * j / 1024); });
    osc_draw_fft();
    fft_view_.cursor_x = 1000;
    fft_view_.cursor_y = AverageCurve(0)->y[100];
    osc_draw_fft();
    struct Case {
        FftUnit unit;
        double level;
        const char* peak;
        const char* readout;
        std::vector<double> y_axis;
    } cases[] = {
        {FftUnit::kDbv, -3.0103, "peak 1000.0 Hz -3.0 dBV",
         "X =   1000.0 Hz         Y =   -3.0 dBV", {-120, 20}},
        {FftUnit::kVrms, 0.70711, "peak 1000.0 Hz 0.7071 Vrms",
         "X =   1000.0 Hz         Y = 0.7071 Vrms", {0, 1.4}},
        {FftUnit::kDbfs, -20.0, "peak 1000.0 Hz -20.0 dB",
         "X =   1000.0 Hz         Y =  -20.0 dB", {-140, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(FftUnitName(c.unit));
        OscFftSetUnit(static_cast<int>(c.unit));
        ASSERT_NE(AverageCurve(0), nullptr);
        EXPECT_NEAR(AverageCurve(0)->y[100], c.level, 1e-4);
        EXPECT_NEAR(FrameCurve(0)->y[100], c.level, 1e-4);
        EXPECT_EQ(fft_view_.peak[0], c.peak);
        EXPECT_EQ(fft_view_.readout, c.readout);
        ASSERT_EQ(fft_view_.axes.size(), 4u);
        EXPECT_EQ(fft_view_.axes[0], 0);
        EXPECT_EQ(fft_view_.axes[1], 5120);  // half the rate
        EXPECT_EQ(fft_view_.axes[2], c.y_axis[0]);
        EXPECT_DOUBLE_EQ(fft_view_.axes[3], c.y_axis[1]);
    }
    OscFftSetUnit(3);  // no such unit
    EXPECT_EQ(TheSpectrum().settings.unit, FftUnit::kDbfs);
}

// ---- Peak hold -------------------------------------------------------------------

// Per bin the highest magnitude since peak hold went on or the slot was
// reset, drawn as a third curve beneath the others: frames of 3 V then 1 V
// leave the hold at 3 V (-10.5 dB), the average at 2 V and the latest at
// 1 V.
TEST_F(SpectrumTest, PeakHoldKeepsEachBinsHighestSinceOnOrReset) {
    AttachMicro(0, 10240);
    auto sine = [](double a, double bin) {
        return [=](int j) { return a * std::sin(2 * std::numbers::pi * bin * j / 1024); };
    };
    FillFrame(0, sine(2, 50));  // before peak hold: not held
    osc_draw_fft();
    OscFftSetPeakHold(true);
    OscFftResetSum(0);
    FillFrame(0, sine(3, 100));
    osc_draw_fft();
    FillFrame(0, sine(1, 100));
    osc_draw_fft();
    const FftChannel& f = TheSpectrum().fft[0];
    ASSERT_NE(f.plot_hold, 0);
    EXPECT_EQ(fft_view_.curves.size(), 3u);
    const auto& hold = fft_view_.curves.at(f.plot_hold);
    EXPECT_NEAR(hold.y[100], OnBinLevel(3), 0.01);
    EXPECT_NEAR(AverageCurve(0)->y[100], OnBinLevel(2), 0.01);
    EXPECT_NEAR(FrameCurve(0)->y[100], OnBinLevel(1), 0.01);
    EXPECT_LT(hold.y[50], -100);  // the 50-bin sine came before
    EXPECT_LT(f.plot_hold, f.plot_frame);  // drawn first, beneath
    EXPECT_NE(hold.colour, AverageCurve(0)->colour);
    EXPECT_NE(hold.colour, FrameCurve(0)->colour);
    // The cursor put on the hold curve reads it.
    fft_view_.cursor_x = 1000;
    fft_view_.cursor_y = hold.y[100];
    osc_draw_fft();
    EXPECT_NE(fft_view_.readout.find(" -10.5 dB"), std::string::npos) << fft_view_.readout;
    // Reset: the hold starts again with the next frame.
    OscFftResetSum(0);
    FillFrame(0, sine(1, 100));
    osc_draw_fft();
    EXPECT_NEAR(fft_view_.curves.at(f.plot_hold).y[100], OnBinLevel(1), 0.01);
    // Off: the hold curve goes and the cursor leaves it.
    OscFftSetPeakHold(false);
    EXPECT_EQ(f.plot_hold, 0);
    EXPECT_EQ(fft_view_.curves.size(), 2u);
    FillFrame(0, sine(1, 100));
    osc_draw_fft();
    EXPECT_EQ(fft_view_.curves.size(), 2u);
}

// ---- Span ------------------------------------------------------------------------

// More bins than pixel columns: each column shows its highest bin, so a
// one-bin spike anywhere survives; no more bins than columns: every bin.
TEST(SpectrumSpan, ReducedColumnsKeepEveryPeak) {
    const int bins = 32768, columns = 740;
    std::vector<double> freq(bins), level(bins), x(bins), y(bins);
    for (int k = 0; k < bins; ++k) {
        freq[k] = k * 1.5;
        level[k] = -100 - (k % 7);
    }
    for (int spike : {0, 1, 44, 12345, bins - 1}) {
        SCOPED_TRACE(spike);
        std::vector<double> l = level;
        l[spike] = -3;
        const int n = FftReducePeaks(freq.data(), l.data(), 0, bins, columns, x.data(), y.data());
        ASSERT_EQ(n, columns);
        int found = 0;
        for (int c = 0; c < n; ++c) {
            if (y[c] == -3) {
                ++found;
                EXPECT_EQ(x[c], freq[spike]);
            } else {
                ASSERT_EQ(y[c], -100.0);  // each column's highest of the rest
            }
        }
        EXPECT_EQ(found, 1);
    }
    // A span of 500 bins on 740 columns: all of them, in order.
    const int n = FftReducePeaks(freq.data(), level.data(), 1000, 1500, columns, x.data(), y.data());
    ASSERT_EQ(n, 500);
    EXPECT_EQ(x[0], freq[1000]);
    EXPECT_EQ(y[499], level[1499]);
}

// Each column's point is the first of its bins holding its highest level
// (levels that are not a number passed over, unless a column starts with
// one: then its first bin), for columns of a few bins to many, over levels
// of few distinct values (many equal highest) and with gaps of NaN; a
// column's bins are lo + c n / columns .. lo + (c + 1) n / columns - 1.
TEST(SpectrumSpan, ReducedColumnsTakeTheFirstOfTheirHighestBins) {
    struct Case {
        int lo, hi, columns, distinct;  // levels 0 .. distinct - 1
        int nan_every;                  // 0: none
    };
    const Case cases[] = {
        {0, 32768, 740, 5, 0},  {0, 32768, 740, 1000, 0}, {0, 32768, 740, 3, 97},
        {7, 1500, 740, 4, 0},   {3, 5000, 740, 2, 13},    {100, 7000, 1000, 6, 5},
        {0, 9000, 1000, 1, 0},  {11, 20011, 333, 50, 7},  {0, 65, 64, 3, 2},
        {0, 12000, 1000, 2, 9},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(::testing::Message() << t.lo << ".." << t.hi << " on " << t.columns);
        std::vector<double> freq(static_cast<std::size_t>(t.hi)), level(freq.size());
        std::uint32_t seed = 12345;
        for (int k = 0; k < t.hi; ++k) {
            seed = seed * 1664525u + 1013904223u;
            freq[k] = 0.5 * k;
            level[k] = -1.0 * static_cast<int>((seed >> 8) % static_cast<std::uint32_t>(t.distinct));
            if (t.nan_every > 0 && k % t.nan_every == 0) level[k] = std::nan("");
        }
        std::vector<double> x(freq.size()), y(freq.size());
        const int n =
            FftReducePeaks(freq.data(), level.data(), t.lo, t.hi, t.columns, x.data(), y.data());
        ASSERT_EQ(n, t.columns);
        const long long bins = t.hi - t.lo;
        for (int c = 0; c < n; ++c) {
            const int a = t.lo + static_cast<int>(c * bins / t.columns);
            const int b = t.lo + static_cast<int>((c + 1) * bins / t.columns);
            int at = a;
            for (int k = a + 1; k < b; ++k)
                if (level[k] > level[at]) at = k;
            ASSERT_EQ(x[c], freq[at]) << "column " << c;
            if (std::isnan(level[at]))
                ASSERT_TRUE(std::isnan(y[c])) << "column " << c;
            else
                ASSERT_EQ(y[c], level[at]) << "column " << c;
        }
    }
}

// A span of 900 .. 1100 Hz on a 64K frame at 65536 Hz (1 Hz per bin): the
// axis is the span, the curves hold the span's bins (from the bin at or
// below its start to the one at or above its stop), the peak is read within
// it; an empty span shows everything again.
TEST_F(SpectrumTest, SpanShowsItsBinsOnItsAxis) {
    fft_view_.plot_width = 740;
    OscFftSetPoints(65536);
    AttachMicro(0, 65536);
    FillFrame(0, [](int j) {
        return 5 * std::sin(2 * std::numbers::pi * 3000 * j / 65536) +
               std::sin(2 * std::numbers::pi * 1000 * j / 65536);
    });
    osc_draw_fft();
    EXPECT_EQ(AverageCurve(0)->x.size(), 740u);  // 32768 bins on 740 columns
    EXPECT_EQ(fft_view_.peak[0], "peak 3000.0 Hz -6.0 dB");
    OscFftSetSpan(900, 1100);
    EXPECT_EQ(fft_view_.axes, (std::vector<double>{900, 1100, -140, 0}));
    const auto* avg = AverageCurve(0);
    ASSERT_NE(avg, nullptr);
    ASSERT_EQ(avg->x.size(), 201u);
    EXPECT_EQ(avg->x.front(), 900);
    EXPECT_EQ(avg->x.back(), 1100);
    EXPECT_EQ(fft_view_.peak[0], "peak 1000.0 Hz -20.0 dB");
    EXPECT_EQ(TheSpectrum().settings.span_start, 900);
    for (auto span : {std::pair{500.0, 400.0}, std::pair{-1.0, 10.0}, std::pair{0.0, std::nan("")}}) {
        OscFftSetSpan(900, 1100);
        OscFftSetSpan(span.first, span.second);
        EXPECT_EQ(TheSpectrum().settings.span_stop, 0);
        EXPECT_EQ(fft_view_.axes, (std::vector<double>{0, 32768, -140, 0}));
        EXPECT_EQ(AverageCurve(0)->x.size(), 740u);
    }
}

// A span in the valley between two close tones holds only the skirts of
// their peaks, falling from the one below to the valley's foot and rising
// beyond it: the readout finds no peak of either in it, and returns (the
// search once turned for ever on the one bin left at the foot).
TEST_F(SpectrumTest, ASpanInTheValleyBetweenTwoPeaksShowsNeitherAndReturns) {
    OscFftSetPoints(4096);
    AttachMicro(0, 4096);
    FillFrame(0, [](int j) {
        return 2 * std::sin(2 * std::numbers::pi * 100 * j / 4096) +
               2 * std::sin(2 * std::numbers::pi * 106 * j / 4096);
    });
    osc_draw_fft();
    EXPECT_EQ(fft_view_.peak[0].rfind("peak 10", 0), 0u) << fft_view_.peak[0];
    for (auto span : {std::pair{101.0, 102.0}, std::pair{101.0, 103.0}, std::pair{102.5, 104.0}}) {
        SCOPED_TRACE(testing::Message() << span.first << " .. " << span.second << " Hz");
        OscFftSetSpan(span.first, span.second);
        const std::string& peak = fft_view_.peak[0];
        EXPECT_EQ(peak.find("peak 100.0 Hz"), std::string::npos) << peak;
        EXPECT_EQ(peak.find("peak 106.0 Hz"), std::string::npos) << peak;
    }
}

// ---- CSV ---------------------------------------------------------------------------

std::vector<std::vector<std::string>> CsvCells(const std::string& text) {
    std::vector<std::vector<std::string>> rows;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> cells;
        std::size_t start = 0;
        for (;;) {
            const std::size_t comma = line.find(',', start);
            cells.push_back(line.substr(start, comma - start));
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
        rows.push_back(cells);
    }
    return rows;
}

// What is shown, in the unit in force: a header naming trace, curve and
// unit, then a row per bin of the span.
TEST_F(SpectrumTest, CsvHoldsTheShownCurvesInTheUnit) {
    EXPECT_EQ(FormatSpectrumCsv(), "");  // nothing shown
    AttachMicro(0, 10240);
    AttachMicro(1, 10240, 2, 3);
    OscFftSetPeakHold(true);
    OscFftSetUnit(static_cast<int>(FftUnit::kVrms));
    OscFftSetSpan(990, 1010);
    FillFrame(0, [](int j) { return std::sin(2 * std::numbers::pi * 100 * j / 1024); });
    FillFrame(1, [](int j) { return 2 * std::sin(2 * std::numbers::pi * 100 * j / 1024); });
    osc_draw_fft();
    OscFftHide(1, 1);  // still shown until its next frame is drawn hidden
    FillFrame(1, [](int) { return 0.0; });
    osc_draw_fft();
    auto rows = CsvCells(FormatSpectrumCsv());
    ASSERT_EQ(rows.size(), 1u + 3u);  // bins 99 .. 101 (990 .. 1010 Hz)
    EXPECT_EQ(rows[0], (std::vector<std::string>{"frequency (Hz)", "trace 1 average (Vrms)",
                                                 "trace 1 latest (Vrms)",
                                                 "trace 1 peak hold (Vrms)"}));
    EXPECT_EQ(rows[2][0], "1000");
    for (int c = 1; c <= 3; ++c) EXPECT_NEAR(std::stod(rows[2][c]), 1 / std::sqrt(2.0), 1e-4);

    // Two slots at other rates: a frequency column each, empty past the
    // shorter one's bins.
    OscFftHide(1, 0);
    OscFftSetPeakHold(false);
    OscFftSetUnit(static_cast<int>(FftUnit::kDbfs));
    AttachMicro(1, 20480, 2, 3);
    OscFftSetSpan(990, 1030);
    FillFrame(0, [](int j) { return std::sin(2 * std::numbers::pi * 100 * j / 1024); });
    FillFrame(1, [](int j) { return 2 * std::sin(2 * std::numbers::pi * 50 * j / 1024); });
    osc_draw_fft();
    rows = CsvCells(FormatSpectrumCsv());
    ASSERT_EQ(rows[0], (std::vector<std::string>{"trace 1 frequency (Hz)", "trace 1 average (dBFS)",
                                                 "trace 1 latest (dBFS)", "trace 2 frequency (Hz)",
                                                 "trace 2 average (dBFS)",
                                                 "trace 2 latest (dBFS)"}));
    // Trace 1: 990 .. 1030 Hz in 5 bins of 10 Hz; trace 2: 980 .. 1040 Hz in
    // 4 of 20 Hz.
    ASSERT_EQ(rows.size(), 1u + 5u);
    EXPECT_EQ(rows[2][0], "1000");
    EXPECT_NEAR(std::stod(rows[2][1]), -20.0, 1e-3);
    EXPECT_EQ(rows[2][3], "1000");
    EXPECT_NEAR(std::stod(rows[2][4]), OnBinLevel(2), 1e-3);
    EXPECT_EQ(rows[4][3], "1040");
    EXPECT_EQ(rows[5][0], "1030");
    EXPECT_EQ(rows[5][3], "");
    EXPECT_EQ(rows[5][5], "");
}

TEST_F(SpectrumTest, CsvIsWrittenWholeOrNotAtAll) {
    namespace fs = std::filesystem;
    const fs::path dir =
        fs::temp_directory_path() / ("spectrum-csv-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string path = (dir / "spectrum.csv").string();
    EXPECT_NE(SaveSpectrumCsv(path), "");  // nothing shown
    EXPECT_FALSE(fs::exists(path));
    AttachMicro(0, 10240);
    FillFrame(0, [](int j) { return std::sin(2 * std::numbers::pi * 100 * j / 1024); });
    osc_draw_fft();
    ASSERT_EQ(SaveSpectrumCsv(path), "");
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), FormatSpectrumCsv());
    EXPECT_EQ(CsvCells(text.str()).size(), 513u);
    // A folder that is not there: the reason, and nothing written.
    const std::string missing = (dir / "no-such-folder" / "spectrum.csv").string();
    EXPECT_NE(SaveSpectrumCsv(missing), "");
    int entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++entries;
    EXPECT_EQ(entries, 1);
    fs::remove_all(dir);
}

// ---- Plans kept between runs ------------------------------------------------------------

class ScopedEnv {
  public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        const char* old = std::getenv(name);
        had_ = old != nullptr;
        if (had_) old_ = old;
        if (value != nullptr)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (had_)
            ::setenv(name_, old_.c_str(), 1);
        else
            ::unsetenv(name_);
    }

  private:
    const char* name_;
    bool had_ = false;
    std::string old_;
};

TEST(SpectrumPlans, WisdomFileInTheUsersCacheFolder) {
    struct Case {
        const char* xdg;
        const char* home;
        const char* path;
    } cases[] = {
        {"/c", "/h", "/c/ostrel/fftw-wisdom"},
        {nullptr, "/h", "/h/.cache/ostrel/fftw-wisdom"},
        {"relative", "/h", "/h/.cache/ostrel/fftw-wisdom"},  // not absolute: not taken
        {nullptr, nullptr, ""},
    };
    for (const Case& c : cases) {
        ScopedEnv xdg("XDG_CACHE_HOME", c.xdg);
        ScopedEnv home("HOME", c.home);
        EXPECT_EQ(FftWisdomPath(), c.path);
    }
}

// A run measures the plans of its frame lengths and writes the wisdom; the
// next run (plans forgotten, as at program start) has the measured plan at
// its set-up, from the file.
TEST_F(SpectrumTest, MeasuredPlansComeBackFromTheWisdomFile) {
    namespace fs = std::filesystem;
    const fs::path dir =
        fs::temp_directory_path() / ("spectrum-wisdom-" + std::to_string(::getpid()));
    ScopedEnv xdg("XDG_CACHE_HOME", dir.c_str());
    FftForgetPlans();
    OscFftSetPoints(4096);
    AttachMicro(0, 40960);
    FillFrame(0, [](int j) { return std::sin(2 * std::numbers::pi * 100 * j / 4096); });
    osc_draw_fft();  // with the quick plan or the measured one, whichever is there
    EXPECT_NEAR(FrameCurve(0)->y[100], -20.0, 0.01);
    FftWaitForPlans();
    EXPECT_TRUE(FftPlanMeasured(4096));
    EXPECT_FALSE(FftLastPlanTiming().from_wisdom);
    EXPECT_EQ(FftLastPlanTiming().points, 4096);
    const fs::path file = dir / "ostrel" / "fftw-wisdom";
    ASSERT_TRUE(fs::exists(file));
    std::ifstream in(file);
    std::string first;
    std::getline(in, first);
    EXPECT_NE(first.find("fftw"), std::string::npos) << first;

    FftForgetPlans();  // the next run
    EXPECT_FALSE(FftPlanMeasured(4096));
    Detach(0);
    AttachMicro(0, 40960);
    EXPECT_TRUE(FftPlanMeasured(4096));  // at once, no measuring
    EXPECT_TRUE(FftLastPlanTiming().from_wisdom);
    FillFrame(0, [](int j) { return std::sin(2 * std::numbers::pi * 100 * j / 4096); });
    osc_draw_fft();
    EXPECT_NEAR(FrameCurve(0)->y[100], -20.0, 0.01);
    fs::remove_all(dir);
}

}  // namespace
}  // namespace ostrel::scope_test
