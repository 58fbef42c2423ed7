// The oscilloscope's automatic measurements: computed from a frame's
// samples of a trace (not from the points drawn), in the trace's unit, and
// their statistics over the frames since the last reset.
//
// Levels. base and top are the trace's two most frequent levels, found in
// a histogram of its samples (100 bins from the minimum to the maximum; the
// lower and the upper half each give the mean of its most populated bin),
// so that a square wave's overshoot or noise does not move them; where no
// level stands out (a sine, a ramp: the most populated bin of a half holds
// less than kLevelShare of that half's samples) they are the minimum and
// the maximum. amplitude = top − base; the reference
// levels for the timings lie at base + 10 %, 50 % and 90 % of it.
//
// Crossings. A rising crossing of the 50 % level is counted once the trace
// was below it by a tenth of the amplitude (hysteresis, so that noise on a
// slow edge counts once), falling ones alike; each crossing's time is
// interpolated linearly between its two samples. period is the mean
// interval between the first and the last rising crossing (at least two);
// frequency = 1 / period; duty is the time above the 50 % level over the
// whole periods between the first and last rising crossings. rise (fall)
// is the mean over the frame's edges of the time from the 10 % to the 90 %
// (90 % to 10 %) level, each interpolated.
//
// A measurement the frame cannot give (no whole period for a frequency, no
// edge for a rise time, a flat trace) is not valid and is left out of the
// statistics.
//
// No Qt. UI thread (the scope's draw).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace ostrel {

enum class Measure : int {
    kMean = 0,
    kMin,
    kMax,
    kPeakToPeak,
    kRms,
    kAcRms,
    kFrequency,
    kPeriod,
    kDuty,
    kRise,
    kFall,
    kAmplitude,
};
inline constexpr int kMeasureCount = 12;

// "Mean", "Min", ... as the measurement list shows them.
std::string_view MeasureName(Measure m);
// The unit of a measurement of a trace in `unit`: the trace's for levels,
// "s" for times, "Hz", "%".
std::string MeasureUnit(Measure m, std::string_view unit);

inline constexpr double kLevelShare = 0.3;

// Everything one frame of one trace gives.
struct TraceMeasures {
    std::array<double, kMeasureCount> value{};
    std::array<bool, kMeasureCount> valid{};
    double base = 0, top = 0;  // the levels found
    double get(Measure m) const { return value[static_cast<int>(m)]; }
    bool ok(Measure m) const { return valid[static_cast<int>(m)]; }
};

// The measurements of `v` (the frame's samples, equally spaced by `dt`
// seconds, in the trace's unit).
TraceMeasures MeasureFrame(std::span<const double> v, double dt);

// A measurement's statistics over frames: the current (latest valid)
// value, the mean, least and greatest of the valid values, and how many.
struct MeasureStats {
    double current = 0, mean = 0, min = 0, max = 0;
    std::uint64_t count = 0;
    void Add(double x);
    void Reset() { *this = MeasureStats{}; }

  private:
    double sum_ = 0;
};

// A value with an SI prefix and its unit, e.g. "10.00 V", "50.00 Hz",
// "1.234 ms", "50.0 %": four significant digits.
std::string MeasureText(double value, std::string_view unit);

}  // namespace ostrel
