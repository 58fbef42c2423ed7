// Pins the cell number format (bands, widths, the rounding overflow at a
// band's top, the " *****" of everything else), its agreement with the C
// library's printf, the SI prefix lookup and the colour helpers.
#include "config/cell_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/comma_locale.h"

namespace ostrel {
namespace {

TEST(FormatCellValue, DocumentedExamples) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::pair<double, const char*> cases[] = {
        {99.99, " 99.99"},   {100.0, " 100.0"},     {-10.0, " -10.00"},  {-10.5, " -10.5"},
        {9999.0, "  9999"},  {10000.0, " *****"},   {-1000.5, " *****"}, {99.999, " 100.00"},
        {nan, " *****"},     {inf, " *****"},       {-inf, " *****"},    {0.0, "  0.00"},
        {10.0, " 10.00"},    {-9.999, " -10.00"},   {156.25, " 156.2"},  {999.96, " 1000.0"},
        {-100.0, " -100.0"}, {1000.0, "  1000"},    {-1000.0, " -1000"}, {8191.0, "  8191"},
        {-8192.0, " *****"}, {6666666.6, " *****"}, {1e-9, "  0.00"},    {-100.04, "  -100"},
    };
    for (const auto& [v, text] : cases) {
        SCOPED_TRACE(v);
        EXPECT_EQ(FormatCellValue(v), text);
    }
}

// The bands use printf's "%5.2f", "%5.1f" and "%5.0f"; our locale-free
// formatting must agree with it digit for digit, rounding included.
TEST(FormatCellValue, AgreesWithPrintfInEveryBand) {
    char expected[64];
    for (int i = -200000; i <= 2000000; i += 7) {
        const double v = i / 199.0;  // spans -1005 .. 10050 with awkward fractions
        const char* fmt = nullptr;
        if (v >= -10 && v < 100)
            fmt = " %5.2f";
        else if (v >= -100 && v < 1000)
            fmt = " %5.1f";
        else if (v >= -1000 && v < 10000)
            fmt = " %5.0f";
        if (fmt)
            std::snprintf(expected, sizeof expected, fmt, v);
        else
            std::snprintf(expected, sizeof expected, " *****");
        ASSERT_EQ(FormatCellValue(v), expected) << v;
    }
    // Exact ties round as printf does (to even on the binary value).
    for (double v : {0.125, 0.375, 2.5, 3.5, 100.25, 100.35, 1000.5, 1001.5}) {
        SCOPED_TRACE(v);
        const char* fmt = v < 100 ? " %5.2f" : (v < 1000 ? " %5.1f" : " %5.0f");
        std::snprintf(expected, sizeof expected, fmt, v);
        EXPECT_EQ(FormatCellValue(v), expected);
    }
}

TEST(FormatCellValue, BufferFormFitsEightBytesAndTruncatesSmallerBuffers) {
    char buffer[8];
    FormatCellValue(buffer, sizeof buffer, 99.999);
    EXPECT_STREQ(buffer, " 100.00");
    FormatCellValue(buffer, sizeof buffer, -99.95);
    EXPECT_STREQ(buffer, " -100.0");
    char small[4] = {'x', 'x', 'x', 'x'};
    FormatCellValue(small, sizeof small, 99.99);
    EXPECT_STREQ(small, " 99");
}

// Every number written into a text goes through these; they must read as
// the C library's printf does in the "C" locale, and keep reading so while
// the process runs with a decimal comma (as Qt sets it from the session).
TEST(LocaleFreeFormat, AgreesWithPrintfInCAndIgnoresACommaLocale) {
    struct Case {
        double v;
        int width, precision;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const Case fixed[] = {
        {12.5, 13, 6},    {-1e12, 13, 6},      {0.0, 13, 6},   {1e13, 13, 6},  {5.0, 6, 3},
        {-0.9995, 6, 3},  {99.995, 6, 2},      {999.95, 6, 1}, {-10000, 6, 0}, {2.5, 0, 0},
        {3.5, 1, 0},      {1e300, 4, 2},       {-0.0, 6, 1},   {nan, 6, 3},    {-inf, 8, 2},
        {1.0 / 3, 0, 17}, {123456.789, 3, 60},
    };
    const double general[] = {2.5,   1e14, -2e12, 0.1,  123456.5, 1234567.0, 1e-5,    0.0001, -0.0,
                              1e300, nan,  inf,   -inf, 5e-324,   0.5,       1.0 / 3, 100000, 1e6};
    // Expected texts from printf, in the "C" locale the tests start in.
    std::vector<std::string> want_fixed, want_general;
    char buf[512];
    for (const Case& c : fixed) {
        std::snprintf(buf, sizeof buf, "%*.*f", c.width, c.precision, c.v);
        want_fixed.emplace_back(buf);
    }
    for (double v : general) {
        std::snprintf(buf, sizeof buf, "%g", v);
        want_general.emplace_back(buf);
    }
    test_support::CommaLocale comma;
    ASSERT_TRUE(comma.ok()) << comma.why();
    std::snprintf(buf, sizeof buf, "%.1f", 1.5);
    ASSERT_STREQ(buf, "1,5");  // the C library now writes a comma
    for (std::size_t i = 0; i < std::size(fixed); ++i) {
        SCOPED_TRACE(want_fixed[i]);
        EXPECT_EQ(FormatFixed(fixed[i].v, fixed[i].width, fixed[i].precision), want_fixed[i]);
    }
    for (std::size_t i = 0; i < std::size(general); ++i) {
        SCOPED_TRACE(want_general[i]);
        EXPECT_EQ(FormatGeneral(general[i]), want_general[i]);
    }
    EXPECT_EQ(FormatCellValue(-1.25), " -1.25");
}

TEST(PrefixFor, MatchesWithinTenPercent) {
    const std::pair<double, const char*> cases[] = {
        {0.001, "m"},  {1000.0, "k"},         {1.0, ""},        {2.0, ""},
        {1e-12, "p"},  {1e-9, "n"},           {1e-6, "\u00b5"}, {1e6, "M"},
        {1e9, "G"},    {1.0 / 1000.0, "m"},   {0.00109, "m"},   {0.00115, ""},
        {0.00085, ""}, {0.00091, "m"},        {1e12, ""},       {0.0, ""},
        {-0.001, ""},  {1.0 / 1e6, "\u00b5"}, {1e300, ""},      {1.0 / 0.0, ""},
    };
    for (const auto& [f, prefix] : cases) {
        SCOPED_TRACE(f);
        EXPECT_EQ(PrefixFor(f), prefix);
    }
    EXPECT_EQ(PrefixFor(std::nan("")), "");
}

TEST(SiPrefixTable, RowTwoIsMicroInUtf8AndTheTableEndsWithTheTerminator) {
    EXPECT_EQ(kSiPrefixes[2].prefix, "\xC2\xB5");
    EXPECT_EQ(kSiPrefixes[4].factor, 1.0);
    EXPECT_EQ(kSiPrefixes[kSiPrefixRows].factor, 0.0);
    EXPECT_EQ(kSiPrefixes[kSiPrefixRows].prefix, "");
}

TEST(Colours, ComplementAndStripTraceColour) {
    EXPECT_EQ(ComplementColour(0xFFFFFF), 0x000000);
    EXPECT_EQ(ComplementColour(0x123456), 0xEDCBA9);
    EXPECT_EQ(ComplementColour(0x7F123456), 0xEDCBA9);  // high byte ignored
    EXPECT_EQ(StripTraceColour(0xFFFFFF), 0);           // white draws black
    EXPECT_EQ(StripTraceColour(0x01FFFFFF), 0);
    EXPECT_EQ(StripTraceColour(0xFF0000), 0xFF0000);
    EXPECT_EQ(StripTraceColour(0), 0);
}

}  // namespace
}  // namespace ostrel
