#include "config/cell_format.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace ostrel {

namespace {

// printf's "%5.<precision>f": fixed notation, right-aligned in 5 columns,
// always with a '.' whatever the locale.
void AppendFixed(std::string& out, double v, int precision) {
    char digits[64];
    const auto res =
        std::to_chars(digits, digits + sizeof digits, v, std::chars_format::fixed, precision);
    const std::size_t len = static_cast<std::size_t>(res.ptr - digits);
    if (len < 5) out.append(5 - len, ' ');
    out.append(digits, len);
}

}  // namespace

std::string FormatCellValue(double v) {
    std::string out = " ";
    if (v >= -10.0 && v < 100.0)
        AppendFixed(out, v, 2);
    else if (v >= -100.0 && v < 1000.0)
        AppendFixed(out, v, 1);
    else if (v >= -1000.0 && v < 10000.0)
        AppendFixed(out, v, 0);
    else
        out += "*****";
    return out;
}

void FormatCellValue(char* buffer, std::size_t size, double v) {
    if (size == 0) return;
    const std::string text = FormatCellValue(v);
    const std::size_t n = text.size() < size ? text.size() : size - 1;
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
}

std::string_view PrefixFor(double f) {
    for (int row = 0; row < kSiPrefixRows; ++row) {
        const double F = kSiPrefixes[row].factor;
        if (0.9 * F < f && f < 1.1 * F) return kSiPrefixes[row].prefix;
    }
    return kSiPrefixes[kSiPrefixRows].prefix;
}

namespace {

// sRGB channel (0..255) to linear light.
double Linear(int channel) {
    const double c = channel / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double Luminance(std::int32_t colour) {
    return 0.2126 * Linear((colour >> 16) & 0xFF) + 0.7152 * Linear((colour >> 8) & 0xFF) +
           0.0722 * Linear(colour & 0xFF);
}

}  // namespace

double ContrastRatio(std::int32_t a, std::int32_t b) {
    const double la = Luminance(a);
    const double lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

}  // namespace ostrel
