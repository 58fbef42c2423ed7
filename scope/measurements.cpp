/*
 * Turns one frame of samples into levels, amplitudes and edge timings, keeps running statistics of
 * such results and formats them as text. MeasureFrame goes over the samples several times:
 * extremes and sums first, then the two levels through Level, then one walk that finds crossings
 * and edges with CrossingTime. The later passes need the results of the earlier ones, so a flat
 * frame or a zero amplitude ends the work early, with only the earlier measurements marked valid.
 * Only a MeasureStats object carries values from one frame to the next.
 */
#include "scope/measurements.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace ostrel {

std::string_view MeasureName(Measure m) {
    // The enum value is the index, so the names must stand in the order of Measure. A list that is
    // too short still compiles and leaves empty names at its end.
    static constexpr std::string_view kNames[kMeasureCount] = {
        "Mean",      "Min",    "Max",  "Peak-to-peak", "RMS",  "AC RMS",
        "Frequency", "Period", "Duty", "Rise 10-90 %", "Fall 90-10 %", "Amplitude"};
    const int i = static_cast<int>(m);
    // The scope panel casts a control's integer to Measure, so a value outside the list can arrive
    // here.
    return i >= 0 && i < kMeasureCount ? kNames[i] : std::string_view("?");
}

std::string MeasureUnit(Measure m, std::string_view unit) {
    switch (m) {
        case Measure::kFrequency: return "Hz";
        case Measure::kPeriod:
        case Measure::kRise:
        case Measure::kFall: return "s";
        case Measure::kDuty: return "%";
        default: return std::string(unit);
    }
}

namespace {

constexpr int kBins = 100;

// The mean of the samples in the most populated of the histogram's bins
// (kBins over [min, max]) that lie in [lo, hi), when that bin holds at
// least kLevelShare of the samples there; else `fallback`.
double Level(std::span<const double> v, double lo, double hi, double min, double max,
             double fallback) {
    // The sum beside each count lets the result be the mean of the real samples, not the centre of
    // a bin.
    std::vector<std::uint32_t> count(kBins, 0);
    std::vector<double> sum(kBins, 0.0);
    // Needs max > min, which MeasureFrame ensures. From 0 to 5 a bin is 0.05 wide, so 4.98 falls
    // into bin 99.
    const double w = (max - min) / kBins;
    std::uint64_t in = 0;
    for (double x : v) {
        // The half-open range would leave out the maximum itself, so the second test admits it to
        // the upper half. Without that, a clean square wave would have no samples there. A NaN
        // fails both tests and is skipped.
        if (!(x >= lo && x < hi) && !(hi == max && x == max)) continue;
        int b = static_cast<int>((x - min) / w);
        // The maximum divides to 100, one past the last bin, and is counted in bin 99.
        b = std::clamp(b, 0, kBins - 1);
        ++count[static_cast<std::size_t>(b)];
        sum[static_cast<std::size_t>(b)] += x;
        ++in;
    }
    if (in == 0) return fallback;
    // Of equally full bins the lowest wins, as max_element returns the first.
    const auto best = std::max_element(count.begin(), count.end()) - count.begin();
    const std::uint32_t n = count[static_cast<std::size_t>(best)];
    // With 1000 samples in the range, the fullest bin needs 300 of them; 250 give the fallback.
    if (static_cast<double>(n) < kLevelShare * static_cast<double>(in)) return fallback;
    return sum[static_cast<std::size_t>(best)] / n;
}

// Interpolated time of the crossing of `level` between samples i-1 and i.
double CrossingTime(std::span<const double> v, std::size_t i, double level, double dt) {
    const double a = v[i - 1], b = v[i];
    // Equal samples would divide by zero. For samples 1 and 3 around level 2, frac is 0.5; with i
    // = 5 and dt = 1 ms the crossing lies at 4.5 ms.
    const double frac = b != a ? (level - a) / (b - a) : 0.0;
    return (static_cast<double>(i - 1) + frac) * dt;
}

}  // namespace

TraceMeasures MeasureFrame(std::span<const double> v, double dt) {
    TraceMeasures m;
    if (v.empty()) return m;
    // A result that is not finite is stored but not marked valid, so callers must ask ok() before
    // they use get().
    auto set = [&](Measure k, double x) {
        m.value[static_cast<int>(k)] = x;
        m.valid[static_cast<int>(k)] = std::isfinite(x);
    };
    double min = v[0], max = v[0], sum = 0, sq = 0;
    for (double x : v) {
        min = std::min(min, x);
        max = std::max(max, x);
        sum += x;
        sq += x * x;
    }
    const double n = static_cast<double>(v.size());
    const double mean = sum / n;
    set(Measure::kMean, mean);
    set(Measure::kMin, min);
    set(Measure::kMax, max);
    set(Measure::kPeakToPeak, max - min);
    set(Measure::kRms, std::sqrt(sq / n));
    // A second pass around the mean keeps the digits that sq / n - mean * mean would lose for a
    // small ripple on a large offset.
    double ac = 0;
    for (double x : v) ac += (x - mean) * (x - mean);
    set(Measure::kAcRms, std::sqrt(ac / n));
    // Written as a negation so that NaN extremes, left by a NaN first sample, end here too. Going
    // on with equal extremes would make the bin width in Level zero.
    if (!(max > min)) {
        m.base = m.top = min;
        return m;  // flat: no levels, no timings
    }
    const double mid = (min + max) / 2;
    // For a wave from 0 to 5 with overshoot to 5.5, mid is 2.75. The samples at 5 fill one bin of
    // the upper half, so top becomes 5 and not 5.5.
    m.base = Level(v, min, mid, min, max, min);
    m.top = Level(v, mid, max, min, max, max);
    const double amplitude = m.top - m.base;
    set(Measure::kAmplitude, amplitude);
    // The levels and the amplitude stay valid without a usable dt; only the timings are left out.
    if (!(amplitude > 0) || !(dt > 0)) return m;

    // With base 0 and top 5 the levels are 0.5, 2.5 and 4.5, and the hysteresis is 0.5.
    const double l10 = m.base + 0.1 * amplitude;
    const double l50 = m.base + 0.5 * amplitude;
    const double l90 = m.base + 0.9 * amplitude;
    const double hysteresis = 0.1 * amplitude;
    // 50 % crossings, with hysteresis.
    std::vector<double> rising, falling;
    // Armed from the first sample, so that an edge right at the start of the frame counts.
    bool low = v[0] < l50 - hysteresis, high = v[0] > l50 + hysteresis;
    // Edges 10 % to 90 % and back.
    double t10 = NAN, t90 = NAN;
    double rise_sum = 0, fall_sum = 0;
    int rises = 0, falls = 0;
    for (std::size_t i = 1; i < v.size(); ++i) {
        const double a = v[i - 1], b = v[i];
        // In the example a rising crossing needs a sample below 2.0 since the last one, and a
        // falling one a sample above 3.0. Noise between the two cannot count twice.
        if (b < l50 - hysteresis) low = true;
        if (b > l50 + hysteresis) high = true;
        if (low && a < l50 && b >= l50) {
            rising.push_back(CrossingTime(v, i, l50, dt));
            low = false;
        }
        if (high && a > l50 && b <= l50) {
            falling.push_back(CrossingTime(v, i, l50, dt));
            high = false;
        }
        // Rising edge: the last up-crossing of 10 % before the 90 % one.
        if (a < l10 && b >= l10) t10 = CrossingTime(v, i, l10, dt);
        // Comes after the 10 % test because a fast edge can pass both levels between the same two
        // samples. A step from base to top then gives a rise of 0.8 dt.
        if (a < l90 && b >= l90 && std::isfinite(t10)) {
            rise_sum += CrossingTime(v, i, l90, dt) - t10;
            ++rises;
            t10 = NAN;
        }
        if (a > l90 && b <= l90) t90 = CrossingTime(v, i, l90, dt);
        if (a > l10 && b <= l10 && std::isfinite(t90)) {
            fall_sum += CrossingTime(v, i, l10, dt) - t90;
            ++falls;
            t90 = NAN;
        }
        // A swing back before the far level starts the edge again.
        if (b < l10) t90 = NAN;
        // These resets follow the edge tests: the sample that completes a rise is often above 90 %
        // itself and would otherwise erase t10 before its use.
        if (b > l90) t10 = NAN;
    }
    if (rises > 0) set(Measure::kRise, rise_sum / rises);
    if (falls > 0) set(Measure::kFall, fall_sum / falls);
    if (rising.size() >= 2) {
        const double first = rising.front(), last = rising.back();
        // Crossings at 1, 3 and 5 ms enclose two periods: 4 ms / 2 gives 2 ms and 500 Hz.
        const double period = (last - first) / static_cast<double>(rising.size() - 1);
        set(Measure::kPeriod, period);
        set(Measure::kFrequency, 1.0 / period);
        // Time above 50 % over the whole periods: each rising crossing to
        // the falling one after it, within [first, last].
        double above = 0;
        std::size_t f = 0;
        // Both lists are in time order, so f only moves forward. With falls at 0.5, 2 and 4 ms the
        // first is skipped, and 1 + 1 ms of 4 ms give 50 %.
        for (std::size_t r = 0; r + 1 < rising.size(); ++r) {
            while (f < falling.size() && falling[f] <= rising[r]) ++f;
            if (f < falling.size() && falling[f] < rising[r + 1]) above += falling[f] - rising[r];
        }
        set(Measure::kDuty, 100.0 * above / (last - first));
    }
    return m;
}

void MeasureStats::Add(double x) {
    // A value that is not finite changes nothing, so current keeps the last usable one.
    if (!std::isfinite(x)) return;
    current = x;
    // The first value sets both extremes; the initial zeros would otherwise stay as the minimum of
    // positive readings.
    if (count == 0) {
        min = max = x;
    } else {
        min = std::min(min, x);
        max = std::max(max, x);
    }
    ++count;
    sum_ += x;
    mean = sum_ / static_cast<double>(count);
}

std::string MeasureText(double value, std::string_view unit) {
    if (!std::isfinite(value)) return "-";
    if (unit == "%") {
        char t[32];
        std::snprintf(t, sizeof t, "%.1f %%", value);
        return t;
    }
    // Must run from large to small, since the search below takes the first prefix that fits.
    static constexpr struct {
        double scale;
        const char* prefix;
    } kPrefixes[] = {{1e9, "G"}, {1e6, "M"}, {1e3, "k"}, {1, ""},
                     {1e-3, "m"}, {1e-6, "\xC2\xB5"}, {1e-9, "n"}, {1e-12, "p"}};
    const double a = std::abs(value);
    double scale = 1;
    const char* prefix = "";
    // Prefixes go on units of their own (V, A, Hz, s), not on compound or
    // prefixed ones ("mV", "°C", "V·A"), whose numbers are shown as they are.
    const bool prefixable = unit == "V" || unit == "A" || unit == "Hz" || unit == "s" ||
                            unit == "Ohm" || unit == "W";
    if (prefixable && a > 0) {
        for (const auto& p : kPrefixes) {
            // The factor moves values that would round to 1000 up to the next prefix: 999.6 Hz is
            // shown as 1.000 kHz.
            if (a >= p.scale * 0.9995) {
                scale = p.scale;
                prefix = p.prefix;
                break;
            }
            // Keeps the smallest prefix when none fits: 2e-13 V becomes 0.200 pV.
            scale = p.scale;
            prefix = p.prefix;
        }
    }
    const double x = value / scale;
    const double ax = std::abs(x);
    // The limits lie half a last digit below each power of ten, so 9.9996 is shown as 10.00 and
    // not as 10.000.
    const int decimals = ax >= 999.95 ? 0 : ax >= 99.995 ? 1 : ax >= 9.9995 ? 2 : 3;
    char t[64];
    // A string_view need not end in a zero byte, so the unit's length goes along. snprintf cuts
    // the text at 63 characters.
    std::snprintf(t, sizeof t, "%.*f %s%.*s", decimals, x, prefix, static_cast<int>(unit.size()),
                  unit.data());
    return t;
}

}  // namespace ostrel
