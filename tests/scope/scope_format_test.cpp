// Pins the scope's number formatting: values with an SI prefix (the prefix
// rows in order, the 0.1 .. 99.999 band, the zero and "?" cases) and the
// decimal places of the offset controls.
#include "scope/scope_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace ostrel {
namespace {

TEST(ScopeFormat, ValuesWithAnSiPrefix) {
    struct Case {
        double value;
        const char* format;
        const char* text;
    } cases[] = {
        {0, "%4.1f %sS", " 0.0 S"},
        {9e-14, "%4.1f %sS", " 0.0 S"},
        {-9e-14, "%4.1f %s", " 0.0 "},
        {2e-5, "%4.1f %sS", "20.0 \u00b5S"},
        {0.05, "%4.1f %s", "50.0 m"},
        {0.5, "%4.1f %s", " 0.5 "},
        {150, "%4.1f %s", " 0.1 k"},
        {-0.0025, "%6.3f %sS", "-2.500 mS"},
        {2e11, "%4.1f %s", "?"},
        {3e-13, "%4.1f %s", " 0.3 p"},
        {99.999, "%4.1f %s", "?"},  // not below 99.999, and below 0.1 k
        {99.99, "%4.1f %s", "100.0 "},
        {-7e9, "%4.1f %s", "-7.0 G"},
        {std::nan(""), "%4.1f %s", "?"},
        {std::numeric_limits<double>::infinity(), "%4.1f %s", "?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(ftostr_with_prefix(c.value, c.format), c.text);
    }
    char small[4];
    ftostr_with_prefix(0.05, "%4.1f %s", small, sizeof small);
    EXPECT_STREQ(small, "50.");  // cut to the buffer, terminated
}

TEST(ScopeFormat, DigitsForAnOffsetControl) {
    struct Case {
        double v;
        int digits;
    } cases[] = {
        {0, 1},       {2.5, 1},  {1, 1},      {0.5, 2},  {0.1, 2},
        {0.05, 3},    {0.002, 4}, {1e-6, 7},  {1e9, 1},  {-1, 1},
        {std::nan(""), 1}, {std::numeric_limits<double>::infinity(), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.v);
        EXPECT_EQ(osc_digits_for(c.v), c.digits);
    }
}

}  // namespace
}  // namespace ostrel
