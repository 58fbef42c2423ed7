// The scope's measurements against signals whose values are known from
// first principles: a sine's peak-to-peak, RMS and frequency, a square's
// levels, mean and duty whatever its overshoot, the 10-90 % time of a
// linear edge, and what a flat trace cannot give; the statistics over
// frames and the texts with their prefixes.
#include "scope/measurements.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace ostrel {
namespace {

std::vector<double> Sine(double amplitude, double f, double rate, double seconds, double phase = 0) {
    std::vector<double> v(static_cast<std::size_t>(std::lround(seconds * rate)));
    for (std::size_t i = 0; i < v.size(); ++i)
        v[i] = amplitude * std::sin(2 * std::numbers::pi * f * static_cast<double>(i) / rate + phase);
    return v;
}

// A square between lo and hi, high for `duty` of each period, starting low.
std::vector<double> Square(double lo, double hi, double f, double duty, double rate, double seconds) {
    std::vector<double> v(static_cast<std::size_t>(std::lround(seconds * rate)));
    for (std::size_t i = 0; i < v.size(); ++i) {
        const double phase = std::fmod(static_cast<double>(i) / rate * f + 0.5, 1.0);
        v[i] = phase < duty ? hi : lo;
    }
    return v;
}

TEST(Measurements, ASinesPeakToPeakRmsAndFrequency) {
    // 50 Hz, 5 V, at 10 kHz over 0.1 s: five whole periods.
    const TraceMeasures m = MeasureFrame(Sine(5.0, 50, 10000, 0.1, 0.3), 1e-4);
    // The samples next to the peaks: within 2 mV of them at 200 per period.
    EXPECT_NEAR(m.get(Measure::kPeakToPeak), 10.0, 2e-3);
    EXPECT_NEAR(m.get(Measure::kRms), 5 / std::numbers::sqrt2, 1e-6);
    EXPECT_NEAR(m.get(Measure::kAcRms), 5 / std::numbers::sqrt2, 1e-6);
    EXPECT_NEAR(m.get(Measure::kMean), 0.0, 1e-9);
    EXPECT_NEAR(m.get(Measure::kFrequency), 50.0, 1e-6);
    EXPECT_NEAR(m.get(Measure::kPeriod), 0.02, 1e-10);
    EXPECT_NEAR(m.get(Measure::kDuty), 50.0, 0.01);
    // No level stands out in a sine: its levels are its extremes.
    EXPECT_NEAR(m.get(Measure::kAmplitude), 10.0, 2e-3);
    // 10 % to 90 % of a sine's swing: (asin(0.8) * 2) / (2 pi f).
    EXPECT_NEAR(m.get(Measure::kRise), 2 * std::asin(0.8) / (2 * std::numbers::pi * 50), 2e-5);
    EXPECT_NEAR(m.get(Measure::kFall), m.get(Measure::kRise), 2e-5);
    for (int k = 0; k < kMeasureCount; ++k) EXPECT_TRUE(m.valid[k]) << MeasureName(Measure(k));
}

TEST(Measurements, ASquaresLevelsMeanAndDutyWhateverItsOvershoot) {
    const struct {
        const char* name;
        double duty;
        double overshoot;  // added to the first sample after each edge
    } cases[] = {
        {"50 %", 0.5, 0.0},
        {"25 %", 0.25, 0.0},
        {"50 % with overshoot", 0.5, 0.2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The square of Alvo channel 2: -1.5 V to 2.5 V at 2 Hz, 2 s at 1 kHz.
        const std::vector<double> clean = Square(-1.5, 2.5, 2, c.duty, 1000, 2.0);
        std::vector<double> v = clean;
        for (std::size_t i = 1; i < v.size(); ++i)
            if (clean[i] != clean[i - 1]) v[i] += clean[i] > clean[i - 1] ? c.overshoot : -c.overshoot;
        const TraceMeasures m = MeasureFrame(v, 1e-3);
        EXPECT_NEAR(m.top, 2.5, 1e-9);
        EXPECT_NEAR(m.base, -1.5, 1e-9);
        EXPECT_NEAR(m.get(Measure::kAmplitude), 4.0, 1e-9);
        EXPECT_NEAR(m.get(Measure::kPeakToPeak), 4.0 + 2 * c.overshoot, 1e-9);
        EXPECT_NEAR(m.get(Measure::kMean), -1.5 + 4.0 * c.duty, 0.005);
        EXPECT_NEAR(m.get(Measure::kDuty), 100 * c.duty, 0.1);
        EXPECT_NEAR(m.get(Measure::kFrequency), 2.0, 1e-6);
    }
}

TEST(Measurements, TheRiseTimeOfALinearEdgeIsFourFifthsOfIt) {
    // 0 V, a linear edge to 1 V over 1 ms, 1 V, and back over 2 ms; at 100 kHz.
    std::vector<double> v;
    auto hold = [&](double x, int n) { v.insert(v.end(), static_cast<std::size_t>(n), x); };
    auto ramp = [&](double a, double b, int n) {
        for (int i = 0; i < n; ++i) v.push_back(a + (b - a) * i / n);
    };
    for (int k = 0; k < 3; ++k) {
        hold(0.0, 300);
        ramp(0.0, 1.0, 100);
        hold(1.0, 300);
        ramp(1.0, 0.0, 200);
    }
    hold(0.0, 300);
    const TraceMeasures m = MeasureFrame(v, 1e-5);
    // The top level's bin (1 % of the swing) takes in the edge's last
    // samples, which moves the levels by a few millionths of the swing.
    EXPECT_NEAR(m.get(Measure::kRise), 0.8e-3, 1e-7);
    EXPECT_NEAR(m.get(Measure::kFall), 1.6e-3, 2e-7);
    EXPECT_NEAR(m.get(Measure::kPeriod), 9e-3, 1e-8);
}

TEST(Measurements, AFlatOrShortTraceGivesOnlyWhatItCan) {
    const TraceMeasures flat = MeasureFrame(std::vector<double>(100, 1.25), 1e-3);
    EXPECT_TRUE(flat.ok(Measure::kMean));
    EXPECT_DOUBLE_EQ(flat.get(Measure::kMean), 1.25);
    EXPECT_DOUBLE_EQ(flat.get(Measure::kPeakToPeak), 0.0);
    for (Measure k : {Measure::kFrequency, Measure::kPeriod, Measure::kDuty, Measure::kRise,
                      Measure::kAmplitude})
        EXPECT_FALSE(flat.ok(k)) << MeasureName(k);
    // Less than a period: levels, no frequency.
    const TraceMeasures part = MeasureFrame(Sine(1.0, 50, 10000, 0.015), 1e-4);
    EXPECT_TRUE(part.ok(Measure::kPeakToPeak));
    EXPECT_FALSE(part.ok(Measure::kFrequency));
    EXPECT_FALSE(MeasureFrame({}, 1e-3).ok(Measure::kMean));
}

TEST(Measurements, StatisticsOverFramesAndTheirReset) {
    MeasureStats s;
    for (double x : {10.0, 12.0, std::nan(""), 8.0}) s.Add(x);
    EXPECT_EQ(s.count, 3u);
    EXPECT_DOUBLE_EQ(s.current, 8.0);
    EXPECT_DOUBLE_EQ(s.mean, 10.0);
    EXPECT_DOUBLE_EQ(s.min, 8.0);
    EXPECT_DOUBLE_EQ(s.max, 12.0);
    s.Reset();
    EXPECT_EQ(s.count, 0u);
    s.Add(-1.0);
    EXPECT_DOUBLE_EQ(s.mean, -1.0);
}

TEST(Measurements, TextsCarryAPrefixAndFourDigits) {
    const struct {
        double value;
        const char* unit;
        const char* text;
    } cases[] = {
        {10.0, "V", "10.00 V"},       {3.53553, "V", "3.536 V"},     {50.0, "Hz", "50.00 Hz"},
        {0.0012345, "s", "1.234 ms"}, {2.5e-6, "s", "2.500 \xC2\xB5s"}, {1234.5, "Hz", "1.234 kHz"},
        {50.04, "%", "50.0 %"},       {-0.5, "V", "-500.0 mV"},     {3.606, "V\xC2\xB7" "A", "3.606 V\xC2\xB7" "A"},
        {12.5, "mV", "12.50 mV"},     {std::nan(""), "V", "-"},
    };
    for (const auto& c : cases) EXPECT_EQ(MeasureText(c.value, c.unit), c.text) << c.value;
    EXPECT_EQ(MeasureUnit(Measure::kRise, "V"), "s");
    EXPECT_EQ(MeasureUnit(Measure::kRms, "mA"), "mA");
}

}  // namespace
}  // namespace ostrel
