// Conversions of doubles that come from tables, files and arithmetic on
// them, defined for every value: truncated toward zero, saturating at the
// ends of the integer type, NaN giving 0.
#pragma once

#include <cstdint>
#include <limits>

namespace ostrel {

inline std::int64_t TruncInt64(double x) {
    if (!(x == x)) return 0;
    if (x >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
    if (x <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(x);
}

inline std::int32_t TruncInt32(double x) {
    if (!(x == x)) return 0;
    if (x >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
    if (x <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(x);
}

}  // namespace ostrel
