// Channel limits: where a value lies against a low and a high limit (either
// may be absent; on a limit is within), and the watch that reports leaving
// the band and coming back once each, not at every refresh a value stays out.
#include "acq/channel_limits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "acq/live_display.h"

namespace ostrel {
namespace {

constexpr double kNone = std::numeric_limits<double>::quiet_NaN();

TEST(ChannelLimits, WhereAValueLies) {
    struct Case {
        double low, high, value;
        LimitSide side;
    } cases[] = {
        {1.0, 2.0, 1.5, LimitSide::kWithin}, {1.0, 2.0, 0.99, LimitSide::kLow},
        {1.0, 2.0, 2.01, LimitSide::kHigh},  {1.0, 2.0, 1.0, LimitSide::kWithin},
        {1.0, 2.0, 2.0, LimitSide::kWithin}, {kNone, 2.0, -1e9, LimitSide::kWithin},
        {kNone, 2.0, 3.0, LimitSide::kHigh}, {1.0, kNone, 1e9, LimitSide::kWithin},
        {1.0, kNone, -3.0, LimitSide::kLow}, {kNone, kNone, 1e300, LimitSide::kWithin},
        {1.0, 2.0, kNone, LimitSide::kWithin},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.low << " .. " << c.high << ": " << c.value);
        EXPECT_EQ(ClassifyLimit({c.low, c.high}, c.value), c.side);
    }
    EXPECT_FALSE(ChannelLimit{}.Any());
    EXPECT_TRUE((ChannelLimit{kNone, 1.0}.Any()));
}

TEST(ChannelLimits, TheWatchReportsEachCrossingOnceAndTheWayBack) {
    ChannelLimits limits;
    limits[0][1] = {1.0, 1.2};
    limits[2][3] = {kNone, 0.5};
    auto frame = std::make_unique<DisplayFrame>();
    *frame = DisplayFrame{};
    LimitWatch watch;
    auto step = [&](double a, double b, bool b_set = true) {
        frame->value_set[0][1] = true;
        frame->value[0][1] = a;
        frame->value_set[2][3] = b_set;
        frame->value[2][3] = b;
        frame->value_set[0][2] = true;  // a channel without limits
        frame->value[0][2] = 1e9;
        return watch.Check(limits, *frame);
    };
    EXPECT_TRUE(step(1.1, 0.1).empty());
    auto c = step(1.3, 0.1);
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0].module, 0);
    EXPECT_EQ(c[0].channel, 1);
    EXPECT_EQ(c[0].side, LimitSide::kHigh);
    EXPECT_EQ(c[0].was, LimitSide::kWithin);
    EXPECT_EQ(LimitChangeText(c[0], "V"), "m0c1 1.3 V above its high limit 1.2 V");
    EXPECT_TRUE(step(1.4, 0.1).empty());  // still out: nothing new
    EXPECT_EQ(watch.Side(0, 1), LimitSide::kHigh);
    // Straight from above to below, and the other channel out at once.
    c = step(0.9, 0.7);
    ASSERT_EQ(c.size(), 2u);
    EXPECT_EQ(c[0].side, LimitSide::kLow);
    EXPECT_EQ(c[0].was, LimitSide::kHigh);
    EXPECT_EQ(LimitChangeText(c[0], "V"), "m0c1 0.9 V below its low limit 1 V");
    EXPECT_EQ(c[1].module, 2);
    EXPECT_EQ(c[1].channel, 3);
    EXPECT_EQ(LimitChangeText(c[1], "mA"), "m2c3 0.7 mA above its high limit 0.5 mA");
    // A refresh without a value of the second says nothing of it.
    c = step(1.15, 0.1, false);
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(LimitChangeText(c[0], "V"), "m0c1 back within its limits (1.15 V)");
    EXPECT_EQ(watch.Side(2, 3), LimitSide::kHigh);
    watch.Reset();
    EXPECT_EQ(watch.Side(2, 3), LimitSide::kWithin);
}

}  // namespace
}  // namespace ostrel
