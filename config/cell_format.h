// Number and prefix formatting of the channel table's cells, also used by
// the live display (numbers) and the rate label (prefixes), and the
// locale-free printf stand-ins that every number written into a text uses.
// Pure functions; the output does not depend on the process locale.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace ostrel {

struct SiPrefix {
    double factor;
    std::string_view prefix;  // UTF-8
};

// Rows 0..7 of the SI prefix table, then the terminating row (factor 0,
// empty prefix). The unit code of a calibration record names a row by
// index (bits 5-7).
inline constexpr int kSiPrefixRows = 8;
inline constexpr SiPrefix kSiPrefixes[kSiPrefixRows + 1] = {
    {1e-12, "p"}, {1e-9, "n"}, {1e-6, "\u00b5"}, {1e-3, "m"}, {1.0, ""},
    {1e3, "k"},   {1e6, "M"},  {1e9, "G"},       {0.0, ""},
};

// The text of a value in at most 7 characters, always with a leading blank:
//   -10 <= v < 100     " %5.2f"
//   -100 <= v < 1000   " %5.1f"
//   -1000 <= v < 10000 " %5.0f"
//   otherwise (NaN included) " *****"
// A value that rounds up at a boundary keeps the narrower band's format
// (99.999 gives " 100.00").
std::string FormatCellValue(double v);
// The same into a caller's buffer of `size` bytes (8 are always enough),
// zero-terminated and truncated to fit.
void FormatCellValue(char* buffer, std::size_t size, double v);

// printf's "%<width>.<precision>f": fixed notation, right-aligned with
// blanks to `width` characters, rounded as printf rounds. The decimal point
// is '.' whatever the process locale (the C library's printf would write the
// locale's, a ',' in many desktop sessions). Precision 0 to 60.
std::string FormatFixed(double v, int width, int precision);
// printf's "%g": six significant digits, exponent form for very large or
// small magnitudes, trailing zeros dropped; '.' whatever the locale.
std::string FormatGeneral(double v);

// The prefix of the first table row whose factor F satisfies
// 0.9 F < f < 1.1 F, or the terminator's empty prefix when none does.
std::string_view PrefixFor(double f);

// Which end of the ranges the cells show (the table view's limit_view).
// The values keep the codes the view has always used.
enum LimitView : std::int32_t {
    kLimitUpper = 16,
    kLimitLower = 32,
};

// Colours, 0xRRGGBB.
inline constexpr std::int32_t kWhite = 0xFFFFFF;
inline constexpr std::int32_t kBlack = 0x000000;
inline constexpr std::int32_t kRed = 0xFF0000;
inline constexpr std::int32_t kBlue = 0x0000FF;

// The text colour drawn over a background: bitwise NOT, 24 bits.
constexpr std::int32_t ComplementColour(std::int32_t colour) {
    return ~colour & 0xFFFFFF;
}

// The strip-chart colour of a channel colour: white (no colour chosen)
// draws black.
constexpr std::int32_t StripTraceColour(std::int32_t colour) {
    return (colour & 0xFFFFFF) == 0xFFFFFF ? kBlack : (colour & 0xFFFFFF);
}

}  // namespace ostrel
