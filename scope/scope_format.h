// The scope panel's number formatting: values with an SI prefix (channel
// labels, time-base and position labels) and the decimal places of the
// offset controls. Pure functions; the output does not depend on the
// process locale's digit grouping.
#pragma once

#include <cstddef>
#include <string>

namespace ostrel {

// Formats `value` with the first SI prefix (p, n, µ, m, none, k, M, G) for
// which q = value / factor has 0.1 <= |q| < 99.999: `format` applied to
// (q, prefix). |value| < 1e-13 gives format applied to (0.0, ""); a value no
// prefix fits (2e11, NaN) gives "?". `format` takes one double and then one
// string, e.g. "%4.1f %sS"; it is always one of the program's own texts.
// The buffer receives at most `size` bytes, zero-terminated.
void ftostr_with_prefix(double value, const char* format, char* buffer, std::size_t size);
std::string ftostr_with_prefix(double value, const char* format);

// Decimal places for an offset control whose scale is v: 1 for v >= 1 (and
// for 0), 2 for 0.1 <= v < 1, 3 for 0.01 <= v < 0.1, and so on. A negative
// or non-finite v gives 1 (the scale control never holds one).
int osc_digits_for(double v);

}  // namespace ostrel
