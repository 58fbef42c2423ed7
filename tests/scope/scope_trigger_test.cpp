// Pins sample intake and the trigger: priming (a silent slot keeps the
// scope priming), the crossing test at a raw level (the previous sample must
// lie strictly on the far side), the interpolated crossing time against the
// analytic crossing of a sampled sine, free-run timing and frame completion,
// a detach during a frame completing it, and the auto mode's timeout.
#include <cmath>
#include <numbers>

#include "tests/scope/scope_fixture.h"

namespace ostrel::scope_test {
namespace {

using TriggerTest = ScopeTest;

// 65536 Hz and a time base of 2^-10 s per x unit: every time below is exact
// in binary. S = 40 / 1024 s, S / 2 = 1280 samples.
constexpr double kRate = 65536;
constexpr double kPeriod = 1.0 / kRate;
constexpr double kV = 1.0 / 1024;
constexpr int kHalfSpan = 1280;

TEST_F(TriggerTest, ASilentSlotKeepsTheScopePriming) {
    Attach(0, kRate);
    Attach(1, kRate);
    TimeBase(kV);
    osc_start();
    Feed(0, 0, 4 * kHalfSpan, [](double) { return 1; });
    EXPECT_EQ(TheScope().window_start, -1);
    EXPECT_EQ(TheScope().state, kOscAcquiring);
    EXPECT_EQ(TheScope().trigger_time, 0);
    // Every sample of slot 0 went into its ring all the same.
    EXPECT_EQ(TheScope().osc_live[0].first_time, 0);
    EXPECT_EQ(TheScope().osc_live[0].head, 4 * kHalfSpan - 1);
    // The first sample of slot 1 ends priming: the window starts at the
    // later of the two first samples.
    osc_put_sample(1, 0, 100);
    EXPECT_EQ(TheScope().window_start, 100 * kPeriod);
}

TEST_F(TriggerTest, CrossingAtRawLevel100) {
    struct Case {
        int edge;
        std::int32_t prev, cur;
        bool triggers;
        double frac;
    } cases[] = {
        {1, 99, 100, true, 0},     {1, 100, 101, false, 0}, {1, 50, 150, true, 0.5},
        {1, 101, 99, false, 0},    {1, -5000, 100, true, 0}, {0, 101, 100, true, 0},
        {0, 100, 99, false, 0},    {0, 150, 50, true, 0.5}, {0, 99, 101, false, 0},
        {1, 99, 2147483647, true, (2147483647.0 - 100) / (2147483647.0 - 99)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.edge) + ": " + std::to_string(c.prev) + " -> " +
                     std::to_string(c.cur));
        ResetScopeState();
        TheScope().view = &view_;
        Attach(0, kRate);
        TimeBase(kV);
        OscSetTriggerChannel(0);
        OscSetTriggerEdge(c.edge);
        OscSetTriggerLevel(100);
        osc_start();
        ASSERT_EQ(TheScope().trigger_raw, 100);
        // Half a span and more of the previous value, then the new one.
        Feed(0, 0, 2 * kHalfSpan, [&](double) { return c.prev; });
        ASSERT_EQ(TheScope().trigger_time, 0);
        osc_put_sample(0, c.cur, 2 * kHalfSpan);
        if (c.triggers) {
            EXPECT_DOUBLE_EQ(TheScope().trigger_time, (2 * kHalfSpan - c.frac) * kPeriod);
            EXPECT_TRUE(view_.triggered);
        } else {
            EXPECT_EQ(TheScope().trigger_time, 0);
            EXPECT_FALSE(view_.triggered);
        }
    }
}

TEST_F(TriggerTest, NoTriggerBeforeHalfASpanOfData) {
    Attach(0, kRate);
    TimeBase(kV);
    OscSetTriggerChannel(0);
    OscSetTriggerLevel(100);
    osc_start();
    // A crossing every 100 samples from the start of the window.
    auto saw = [](double n) { return static_cast<std::int32_t>(std::fmod(n, 100.0) * 2); };
    Feed(0, 0, kHalfSpan + 1, saw);
    // Rising through 100 at every n % 100 = 50 (98 -> 100, frac 0); those
    // before S / 2 = 1280 samples are refused, the first accepted is 1350.
    EXPECT_EQ(TheScope().trigger_time, 0);
    Feed(0, kHalfSpan + 1, 200, saw);
    EXPECT_EQ(TheScope().trigger_time, 1350 * kPeriod);
}

TEST_F(TriggerTest, FreeRunTriggersAfterHalfASpanAndCompletesHalfASpanLater) {
    Attach(0, kRate);
    Attach(2, kRate / 2, 1, 1);
    TimeBase(kV);
    osc_start();
    // Slot 2 (half the rate) starts 20 periods of slot 0 later: the window
    // starts with it.
    osc_put_sample(0, 0, 0);
    osc_put_sample(2, 0, 10);  // t = 10 / 32768 s
    const double ws = 20 * kPeriod;
    EXPECT_EQ(TheScope().window_start, ws);
    // Both slots in time order, slot 0 first at equal times.
    int n0 = 1;
    auto step = [&] {
        osc_put_sample(0, 0, n0);
        if (n0 % 2 == 0 && n0 / 2 > 10) osc_put_sample(2, 0, n0 / 2);
        ++n0;
    };
    while (n0 < 20 + kHalfSpan) step();
    EXPECT_EQ(TheScope().trigger_time, 0);
    step();  // the first sample with S / 2 of data since the window start
    EXPECT_EQ(TheScope().trigger_time, ws + kHalfSpan * kPeriod);
    const double trigger = TheScope().trigger_time;
    // Complete when both slots hold S / 2 after the trigger.
    while (n0 < 20 + 2 * kHalfSpan) step();
    EXPECT_FALSE(TheScope().osc_live[0].complete);
    osc_put_sample(0, 0, n0);
    EXPECT_TRUE(TheScope().osc_live[0].complete);
    EXPECT_EQ(TheScope().state, kOscAcquiring);
    osc_put_sample(2, 0, n0 / 2);
    EXPECT_EQ(TheScope().state, kOscFrameComplete);
    EXPECT_EQ(TheScope().window_start, trigger - 10 * kV);
    EXPECT_EQ(TheScope().window_end, trigger + 10 * kV);
    EXPECT_EQ(TheScope().window_centre, trigger);
    // Complete slots take nothing more.
    const std::int32_t head = TheScope().osc_live[0].head;
    osc_put_sample(0, 0, n0 + 1);
    EXPECT_EQ(TheScope().osc_live[0].head, head);
}

// The accepted trigger time of a sampled sine equals its analytic crossing
// within 1 % of a sample period: the interpolation, not only the detection.
TEST_F(TriggerTest, InterpolatedTriggerTimeMatchesTheAnalyticCrossing) {
    constexpr double kRate100k = 100000;
    struct Case {
        double freq, phase, level;  // level as a fraction of the amplitude
        int edge;
        double n0;    // sample total of the first sample the scope sees
        double amp;   // raw counts
    } cases[] = {
        {1234.5, 0.3, 0.0, 1, 0, 20000},       {1234.5, 0.3, 0.0, 0, 0, 20000},
        {987.0, 2.0, 0.5, 1, 12345, 20000},    {987.0, 2.0, -0.3, 0, 12345, 20000},
        {3001.0, -1.1, 0.25, 1, 777777, 20000}, {50.0, 0.7, 0.6, 0, 3, 20000},
        // A slow sine whose steps are too few counts for 1 % at 16 bits.
        {50.0, 0.7, 0.0, 1, 3, 1e6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.freq) + " Hz, level " + std::to_string(c.level) +
                     (c.edge ? " rising" : " falling"));
        ResetScopeState();
        TheScope().view = &view_;
        Attach(0, kRate100k);
        TimeBase(5e-5);  // S = 2 ms, S / 2 = 100 samples
        OscSetTriggerChannel(0);
        OscSetTriggerEdge(c.edge);
        const double amp = c.amp;
        const double level = std::round(c.level * amp);
        OscSetTriggerLevel(level);
        osc_start();
        const double w = 2 * std::numbers::pi * c.freq;
        auto sample = [&](double n) {
            return static_cast<std::int32_t>(std::lround(amp * std::sin(w * n / kRate100k + c.phase)));
        };
        int fed = 0;
        double n = c.n0;
        while (TheScope().trigger_time == 0 && fed < 100000) {
            osc_put_sample(0, sample(n), n);
            n += 1;
            ++fed;
        }
        ASSERT_NE(TheScope().trigger_time, 0);
        // The first analytic crossing at least half a span after the first
        // sample: sin(w t + phase) = level / A on the chosen slope.
        const double t_min = c.n0 / kRate100k + 0.001;
        const double a = std::asin(level / amp);
        const double base = c.edge ? a : std::numbers::pi - a;
        const double k = std::ceil((w * t_min + c.phase - base) / (2 * std::numbers::pi));
        const double crossing = (base + 2 * std::numbers::pi * k - c.phase) / w;
        EXPECT_NEAR(TheScope().trigger_time, crossing, 0.01 / kRate100k);
    }
}

TEST_F(TriggerTest, DetachingTheLastIncompleteSlotCompletesTheFrame) {
    Attach(0, kRate);
    Attach(1, kRate / 4, 0, 1);
    TimeBase(kV);
    osc_start();
    osc_put_sample(1, 0, 0);
    int n1 = 1;
    for (int n = 0; n < 3 * kHalfSpan; ++n) {
        osc_put_sample(0, 0, n);
        if (n % 4 == 3 && n < 2 * kHalfSpan - 100) osc_put_sample(1, 0, n1++);  // slot 1 falls silent
    }
    ASSERT_NE(TheScope().trigger_time, 0);
    ASSERT_TRUE(TheScope().osc_live[0].complete);
    ASSERT_FALSE(TheScope().osc_live[1].complete);
    ASSERT_EQ(TheScope().state, kOscAcquiring);
    Detach(1);
    EXPECT_EQ(TheScope().state, kOscFrameComplete);
    osc_draw();
    ASSERT_EQ(view_.plots.size(), 1u);
    EXPECT_EQ(view_.plots[0].colour, kOscSlotColour[0]);
}

// A slot with nothing attached cannot be chosen as the trigger; one whose
// channel went after it was chosen never triggers.
TEST_F(TriggerTest, ATriggerSlotWithNothingAttachedNeverTriggers) {
    Attach(0, kRate);
    TimeBase(kV);
    const int before = TheScope().trigger_channel;
    EXPECT_FALSE(OscSetTriggerChannel(2));
    EXPECT_EQ(TheScope().trigger_channel, before);
    TheScope().trigger_channel = 2;
    osc_start();
    Feed(0, 0, 10 * kHalfSpan, [](double n) { return static_cast<std::int32_t>(n) % 7 * 100; });
    EXPECT_EQ(TheScope().trigger_time, 0);
    EXPECT_EQ(TheScope().state, kOscAcquiring);
}

// Auto mode triggers as normal mode does, but a frame that finds no
// crossing takes its trigger at the timeout (twice the screen's time span,
// at least 100 ms, after the earliest trigger) and is drawn as "auto";
// normal mode keeps waiting and says so.
TEST_F(TriggerTest, AutoModeDrawsAnUntriggeredFrameAfterTheTimeout) {
    struct Case {
        const char* name;
        int mode;
        double v;          // seconds per division
        int step_at;       // the sample where the signal steps over the level; -1 none
        double expected;   // trigger time in samples; -1 none
        const char* status;  // after the frame (or the wait)
    } cases[] = {
        // S / 2 = 1280 samples, then the 100 ms floor: 1280 + 6553.6.
        {"auto, flat", kOscTriggerAuto, kV, -1, 7834, "auto"},
        {"auto, a crossing in time", kOscTriggerAuto, kV, 3000, 2999.5, ""},
        {"normal, flat", kOscTriggerNormal, kV, -1, -1, "waiting for trigger"},
        // S = 0.4 s: the timeout is the span, 0.2 s + 0.4 s.
        {"auto, slow time base", kOscTriggerAuto, 0.01, -1, 39322, "auto"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetScopeState();
        TheScope().view = &view_;
        Attach(0, kRate);
        TimeBase(c.v);
        ASSERT_TRUE(OscSetTriggerChannel(0));
        OscSetTriggerLevel(100);
        OscSetTriggerMode(c.mode);
        osc_start();
        const int step_at = c.step_at;
        auto signal = [step_at](double n) {
            return step_at >= 0 && n >= step_at ? 200 : 0;
        };
        double n = 0;
        while (TheScope().trigger_time == 0 && n < 100000) {
            osc_put_sample(0, signal(n), n);
            n += 1;
        }
        if (c.expected < 0) {
            EXPECT_EQ(TheScope().trigger_time, 0);
            EXPECT_FALSE(view_.triggered);
            OscTimerTick();
            EXPECT_EQ(view_.trigger_status, c.status);
            continue;
        }
        EXPECT_NEAR(TheScope().trigger_time, c.expected * kPeriod, 1e-12);
        EXPECT_TRUE(view_.triggered);
        while (TheScope().state == kOscAcquiring && n < 200000) {
            osc_put_sample(0, signal(n), n);
            n += 1;
        }
        ASSERT_EQ(TheScope().state, kOscFrameComplete);
        osc_draw();
        EXPECT_EQ(view_.trigger_status, c.status);
        ASSERT_EQ(view_.plots.size(), 1u);
        EXPECT_FALSE(view_.plots[0].x.empty());
        // The next frame is armed afresh: not yet auto-triggered.
        EXPECT_EQ(TheScope().auto_frame, 0);
    }
}

// Free run is not affected by the mode: it triggers half a span in.
TEST_F(TriggerTest, FreeRunIgnoresTheTriggerMode) {
    for (int mode : {kOscTriggerAuto, kOscTriggerNormal}) {
        SCOPED_TRACE(mode);
        ResetScopeState();
        TheScope().view = &view_;
        Attach(0, kRate);
        TimeBase(kV);
        OscSetTriggerMode(mode);
        osc_start();
        Feed(0, 0, kHalfSpan + 1, [](double) { return 0; });
        EXPECT_EQ(TheScope().trigger_time, kHalfSpan * kPeriod);
        EXPECT_EQ(TheScope().auto_frame, 0);
    }
}

}  // namespace
}  // namespace ostrel::scope_test
