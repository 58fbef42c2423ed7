// The spectrum view's core: frame lengths, axis, window, transform,
// normalisation, averaging, hiding and detaching, with a view that records
// what it is shown.
#include "scope/fft_view.h"

#include <gtest/gtest.h>

#include <cmath>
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

}  // namespace
}  // namespace ostrel::scope_test
