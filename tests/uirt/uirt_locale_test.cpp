// Pins that the run time keeps a '.' as decimal point in a session whose
// locale writes a comma: once the application object exists, the C
// library's formatting and the number controls still write 1.5, not 1,5.
// The session locale is named through LC_ALL before the run time starts,
// so this program starts the run time itself, in its only test.
#include <QDoubleSpinBox>
#include <QLocale>

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>

#include "platform/uirt/uirt.h"
#include "tests/support/comma_locale.h"
#include "tests/support/offscreen.h"

namespace {

using ostrel::test_support::CommaLocale;

TEST(RunTimeLocale, NumbersKeepAPointInACommaSession) {
    ASSERT_FALSE(uirt::IsInitialised()) << "this test must start the run time";
    CommaLocale comma;
    ASSERT_TRUE(comma.ok()) << comma.why();
    setenv("LC_ALL", CommaLocale::kName, 1);
    ostrel::test_support::InitOffscreenRunTime();
    unsetenv("LC_ALL");
    // The session's other categories stay the session's; numbers do not.
    char text[16];
    std::snprintf(text, sizeof text, "%.1f", 1.5);
    EXPECT_STREQ(text, "1.5");
    EXPECT_EQ(QLocale().toString(2.5).toStdString(), "2.5");
    QDoubleSpinBox box;
    box.setDecimals(2);
    box.setRange(0, 100000);
    box.setValue(12.5);
    EXPECT_EQ(box.text().toStdString(), "12.50");
}

}  // namespace
