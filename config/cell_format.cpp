/*
 * Turns numbers into text with std::to_chars, which ignores the locale, and matches factors to SI
 * prefixes. FormatFixed and the cell formatter both pad and append through AppendFixed, and the
 * buffer overload of FormatCellValue copies the string overload's result. No state is kept between
 * calls.
 */
#include "config/cell_format.h"

#include <charconv>
#include <cstring>

namespace ostrel {

namespace {

void AppendFixed(std::string& out, double v, int width, int precision) {
    // A sign, 309 digits, the point and 60 decimals make 371 characters, so the documented
    // precisions fit.
    char digits[400];  // DBL_MAX in fixed notation needs 309 digits before the point
    const auto res = std::to_chars(digits, digits + sizeof digits, v, std::chars_format::fixed,
                                   precision < 0 ? 0 : precision);
    // On failure the length becomes 0 and only blanks are appended.
    const std::size_t len = res.ec == std::errc{} ? static_cast<std::size_t>(res.ptr - digits) : 0;
    if (width > 0 && len < static_cast<std::size_t>(width))
        out.append(static_cast<std::size_t>(width) - len, ' ');
    out.append(digits, len);
}

}  // namespace

std::string FormatFixed(double v, int width, int precision) {
    std::string out;
    AppendFixed(out, v, width, precision);
    return out;
}

std::string FormatGeneral(double v) {
    char digits[32];
    const auto res =
        std::to_chars(digits, digits + sizeof digits, v, std::chars_format::general, 6);
    return std::string(digits, res.ec == std::errc{} ? res.ptr : digits);
}

std::string FormatCellValue(double v) {
    std::string out = " ";
    // -10 gives "-10.00", six characters that overrun the width of 5; with the leading blank that
    // is the full seven.
    if (v >= -10.0 && v < 100.0)
        AppendFixed(out, v, 5, 2);
    else if (v >= -100.0 && v < 1000.0)
        AppendFixed(out, v, 5, 1);
    else if (v >= -1000.0 && v < 10000.0)
        AppendFixed(out, v, 5, 0);
    else
        out += "*****";
    return out;
}

void FormatCellValue(char* buffer, std::size_t size, double v) {
    if (size == 0) return;
    const std::string text = FormatCellValue(v);
    // One byte stays free for the terminator: size 4 keeps three characters.
    const std::size_t n = text.size() < size ? text.size() : size - 1;
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
}

std::string_view PrefixFor(double f) {
    for (int row = 0; row < kSiPrefixRows; ++row) {
        const double F = kSiPrefixes[row].factor;
        // 1000 lies between 900 and 1100 and gives "k"; 500, zero, negatives and NaN match no row.
        if (0.9 * F < f && f < 1.1 * F) return kSiPrefixes[row].prefix;
    }
    return kSiPrefixes[kSiPrefixRows].prefix;
}

}  // namespace ostrel
