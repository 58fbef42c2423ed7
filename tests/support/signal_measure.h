// Measures a recorded signal the way a lab engineer checks it: the mean of a
// DC channel, and a sine's frequency (from its rising zero crossings) and
// amplitude (from the RMS over the whole periods between the first and last
// crossing).
#pragma once

#include <cmath>
#include <cstddef>
#include <vector>

namespace ostrel::test_support {

inline double Mean(const std::vector<double>& v) {
    double sum = 0;
    for (double x : v) sum += x;
    return v.empty() ? NAN : sum / static_cast<double>(v.size());
}

struct SineMeasure {
    std::size_t crossings = 0;  // rising zero crossings found
    double frequency = NAN;     // Hz
    double amplitude = NAN;     // peak, same unit as the values
};

// `values` and `times` (seconds) are the samples of one channel in order.
inline SineMeasure MeasureSine(const std::vector<double>& values,
                               const std::vector<double>& times) {
    SineMeasure m;
    double t_first = 0, t_last = 0;
    std::size_t first = 0, last = 0;
    for (std::size_t i = 1; i < values.size() && i < times.size(); ++i) {
        if (values[i - 1] < 0 && values[i] >= 0) {
            const double f = -values[i - 1] / (values[i] - values[i - 1]);
            const double t = times[i - 1] + f * (times[i] - times[i - 1]);
            if (m.crossings++ == 0) {
                t_first = t;
                first = i;
            }
            t_last = t;
            last = i;
        }
    }
    if (m.crossings < 2) return m;
    m.frequency = static_cast<double>(m.crossings - 1) / (t_last - t_first);
    double sq = 0;
    for (std::size_t i = first; i < last; ++i) sq += values[i] * values[i];
    m.amplitude = std::sqrt(2.0 * sq / static_cast<double>(last - first));
    return m;
}

}  // namespace ostrel::test_support
