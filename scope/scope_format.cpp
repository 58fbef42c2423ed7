/*
 * Turns numbers into panel text by taking the first row of the prefix table that fits, and derives
 * decimal places by counting multiplications by ten.
 */
#include "scope/scope_format.h"

#include <cmath>
#include <cstdio>

#include "config/cell_format.h"

namespace ostrel {

void ftostr_with_prefix(double value, const char* format, char* buffer, std::size_t size) {
    if (size == 0) return;
    if (std::fabs(value) < 1e-13) {
        std::snprintf(buffer, size, format, 0.0, "");
        return;
    }
    for (int row = 0; row < kSiPrefixRows; ++row) {
        const double q = value / kSiPrefixes[row].factor;
        const double a = std::fabs(q);
        if (a >= 0.1 && a < 99.999) {
            // The prefixes are literals of the table, zero-terminated.
            std::snprintf(buffer, size, format, q, kSiPrefixes[row].prefix.data());
            return;
        }
    }
    std::snprintf(buffer, size, "?");
}

std::string ftostr_with_prefix(double value, const char* format) {
    char buffer[64];
    ftostr_with_prefix(value, format, buffer, sizeof buffer);
    return buffer;
}

int osc_digits_for(double v) {
    // Zero or a negative v stays below 1 however often it is multiplied, so the loop could not
    // reach its exit.
    if (!(v > 0) || !std::isfinite(v)) return 1;
    int p = 1;
    // 0.05 becomes 0.5, then 5: two rounds, p = 3.
    while (v < 1) {
        v *= 10;
        p += 1;
    }
    return p;
}

}  // namespace ostrel
