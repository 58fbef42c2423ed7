// Pins the drawing of a frame: every point carries the sample of its own
// time through the slot's conversion, scale and offsets, across a ring that
// has wrapped and for the applied position; the point count at a fast time
// base; the peak-preserving reduction of a group of samples (a one-sample
// spike inside a 1000-sample group always appears, whichever group and
// place it falls in; a signal swinging within each group draws its
// envelope, minimum and maximum alternately); and osc_draw's order (plots
// cleared, one trace per enabled slot in its colour, then re-armed).
#include <algorithm>
#include <cmath>
#include <numbers>

#include "tests/scope/scope_fixture.h"

namespace ostrel::scope_test {
namespace {

using DrawTest = ScopeTest;

TEST_F(DrawTest, PointsCarryTheirSamplesAcrossARingWrap) {
    // 32768 Hz, 2^-10 s per x unit: S = 1280 samples, one sample per point,
    // x = (n - trigger) / 32. The ramp raw = n crosses 200000 long after the
    // 131072-sample ring has wrapped.
    constexpr double kRate = 32768;
    struct Case {
        double position;
        double gain, offset, vpd, display_offset;
    } cases[] = {{0, 1, 0, 1, 0}, {5, 0.5, -3, 2, 1}, {-10, -0.001, 7, 0.25, -0.5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        ResetScopeState();
        TheScope().view = &view_;
        Attach(0, kRate, 0, 0, c.gain, c.offset);
        ASSERT_TRUE(OscSetScale(0, c.vpd));
        OscSetOffset(0, c.display_offset);
        TimeBase(1.0 / 1024);
        OscSetPosition(-c.position);
        OscSetTriggerChannel(0);
        // Normal mode: the level comes long after an auto frame's timeout.
        OscSetTriggerMode(kOscTriggerNormal);
        // The level in physical units that is raw 200000.
        OscSetTriggerLevel(c.gain * 200000 + c.offset);
        ASSERT_EQ(TheScope().trigger_raw, 200000);
        osc_start();
        int n = 0;
        while (TheScope().state == kOscAcquiring && n < 400000) {
            osc_put_sample(0, n, n);
            ++n;
        }
        ASSERT_EQ(TheScope().state, kOscFrameComplete);
        EXPECT_EQ(TheScope().trigger_time, 200000 / kRate);
        EXPECT_EQ(n, 200641);
        osc_draw();
        ASSERT_EQ(view_.plots.size(), 1u);
        const Plot& p = view_.plots[0];
        ASSERT_GE(p.x.size(), 640u);
        ASSERT_LE(p.x.size(), 642u);
        EXPECT_EQ(p.x.front(), -10.0);
        EXPECT_GE(p.x.back(), 10.0);
        bool trigger_seen = false;
        for (std::size_t i = 0; i < p.x.size(); ++i) {
            const double sample = 200000 + (p.x[i] - c.position * -1) * 32;
            SCOPED_TRACE(i);
            ASSERT_EQ(sample, std::round(sample));
            EXPECT_DOUBLE_EQ(p.y[i],
                             (c.gain * sample + c.offset + c.display_offset) / c.vpd);
            if (sample == 200000) {
                trigger_seen = true;
                EXPECT_EQ(p.x[i], -c.position);  // the trigger sits at -position
            }
        }
        EXPECT_TRUE(trigger_seen);
    }
}

TEST_F(DrawTest, FastTimeBaseDrawsEverySampleOfTheWindow) {
    // 0.0008 s at 100 kHz: ring 131072, group 1, about 40 points on screen.
    Attach(0, 100000);
    TimeBase(2e-5);
    osc_start();
    EXPECT_EQ(TheScope().osc_live[0].ring_size, 131072);
    Feed(0, 0, 200, [](double n) { return static_cast<std::int32_t>(n); });
    ASSERT_EQ(TheScope().state, kOscFrameComplete);
    osc_draw();
    ASSERT_EQ(view_.plots.size(), 1u);
    const Plot& p = view_.plots[0];
    const auto on_screen = std::count_if(p.x.begin(), p.x.end(),
                                         [](double x) { return x >= -10 && x <= 10; });
    EXPECT_GE(on_screen, 40);
    EXPECT_LE(on_screen, 41);
    for (std::size_t i = 1; i < p.y.size(); ++i) EXPECT_EQ(p.y[i], p.y[i - 1] + 1);
}

// 65536 Hz and S = 10^6 samples: groups of 1000 samples. A free-run frame
// triggers at sample 500000 and shows samples 250000 .. 750000.
constexpr double kSlowRate = 65536;
constexpr double kSlowV = 1e6 / (40 * kSlowRate);  // exact: 3125 / 8192 s
constexpr int kWindowFirst = 250000;

// Feeds one free-run frame of `f` to slot 0 and draws it.
const Plot& DrawSlowFrame(RecordingView& view, const std::function<std::int32_t(double)>& f) {
    ResetScopeState();
    TheScope().view = &view;
    osc_init_chan(0, 1, 0, 0, 16, kSlowRate, 1, 20, 0, 1);
    OscSetScan(kSlowV);
    osc_start();
    EXPECT_EQ(OscGroupSize(TheScope().span, TheScope().osc_live[0].period), 1000);
    double n = 0;
    while (TheScope().state == kOscAcquiring && n < 2e6) {
        osc_put_sample(0, f(n), n);
        n += 1;
    }
    EXPECT_EQ(TheScope().state, kOscFrameComplete);
    osc_draw();
    EXPECT_EQ(view.plots.size(), 1u);
    return view.plots.at(0);
}

TEST_F(DrawTest, ASingleSampleSpikeInAThousandSampleGroupIsDrawn) {
    // A slow sine of 1000 counts, and one sample 5000 counts off it.
    std::vector<std::int32_t> slow(1000001);
    for (std::size_t n = 0; n < slow.size(); ++n)
        slow[n] = static_cast<std::int32_t>(std::lround(1000 * std::sin(n * 2e-5)));
    auto background = [&](double n) { return slow[static_cast<std::size_t>(n)]; };
    for (int group : {0, 1, 2, 101, 250, 499}) {
        for (int place : {0, 1, 500, 998, 999}) {
            for (int sign : {1, -1}) {
                const double at = kWindowFirst + 1000.0 * group + place;
                SCOPED_TRACE("group " + std::to_string(group) + " place " +
                             std::to_string(place) + (sign > 0 ? " up" : " down"));
                const std::int32_t spike = background(at) + sign * 5000;
                const Plot& p = DrawSlowFrame(view_, [&](double n) {
                    return n == at ? spike : background(n);
                });
                ASSERT_GE(p.y.size(), 500u);
                EXPECT_NE(std::find(p.y.begin(), p.y.end(), static_cast<double>(spike)),
                          p.y.end());
                // The spike's point sits at its group's start.
                const auto i = static_cast<std::size_t>(group);
                EXPECT_EQ(p.y[i], spike);
                EXPECT_DOUBLE_EQ(p.x[i], -10 + 20.0 * group / 500);
            }
        }
    }
}

TEST_F(DrawTest, ASignalSwingingWithinEachGroupDrawsItsEnvelope) {
    // Ten samples per cycle: each 1000-sample group holds the whole swing,
    // whose sampled extremes are +-3000 sin 72 degrees.
    const double extreme = std::round(3000 * std::sin(0.4 * std::numbers::pi));
    const Plot& p = DrawSlowFrame(view_, [](double n) {
        return static_cast<std::int32_t>(std::lround(3000 * std::sin(n * std::numbers::pi / 5)));
    });
    ASSERT_GE(p.y.size(), 500u);
    for (std::size_t i = 0; i < p.y.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(std::fabs(p.y[i]), extreme);
        if (i > 0) {
            EXPECT_EQ(p.y[i], -p.y[i - 1]);  // minimum and maximum alternately
        }
    }
}

TEST_F(DrawTest, DrawClearsPlotsDrawsEachEnabledSlotAndReArms) {
    Attach(1, 1000, 0, 1);
    Attach(3, 1000, 0, 3);
    TimeBase(1e-3);  // S = 40 ms = 40 samples
    osc_start();
    for (int n = 0; n < 60; ++n) {
        osc_put_sample(3, 30, n);
        osc_put_sample(1, -20, n);
    }
    ASSERT_EQ(TheScope().state, kOscFrameComplete);
    view_.clears = 0;
    view_.plots.push_back({});  // something left from the frame before
    osc_draw();
    EXPECT_EQ(view_.clears, 1);
    ASSERT_EQ(view_.plots.size(), 2u);
    EXPECT_EQ(view_.plots[0].colour, 0x00C0C0);
    EXPECT_EQ(view_.plots[1].colour, 0xC000C0);
    EXPECT_EQ(view_.plots[0].y.front(), -20);
    EXPECT_EQ(view_.plots[1].y.front(), 30);
    EXPECT_EQ(TheScope().points[1], static_cast<int>(view_.plots[0].x.size()));
    EXPECT_EQ(TheScope().state, kOscAcquiring);
    EXPECT_EQ(TheScope().window_start, -1);
    EXPECT_EQ(TheScope().trigger_time, 0);
    EXPECT_FALSE(view_.triggered);
}

}  // namespace
}  // namespace ostrel::scope_test
