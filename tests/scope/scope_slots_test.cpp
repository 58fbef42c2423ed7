// Pins the scope's slots and controls: slot allocation and reuse, attach and
// detach (slots outside 0..3 ignored, display scale 0 stored as 1, scale and
// offset kept across detach), the channel label and controls, ring sizes,
// rings released and reused at re-arm, a failed ring allocation (message,
// slot disabled, the others go on), the trigger cursor, the scale control's
// refusal of values that are not positive, the position kept under a change
// of time base, find zero, the double click on the graph, osc_start and
// osc_stop (the Scope button), and get_freq / get_mean.
#include <cmath>
#include <limits>

#include <functional>

#include "tests/scope/scope_fixture.h"

namespace ostrel::scope_test {
namespace {

using SlotsTest = ScopeTest;

TEST_F(SlotsTest, AllocationTakesTheLowestFreeSlot) {
    EXPECT_EQ(osc_alloc_channel(), 1);
    for (int s = 0; s < 4; ++s) Attach(s, 1000);
    EXPECT_EQ(osc_alloc_channel(), 0);
    Detach(2);
    EXPECT_EQ(osc_alloc_channel(), 3);
    Detach(0);
    EXPECT_EQ(osc_alloc_channel(), 1);
}

TEST_F(SlotsTest, SlotsOutsideZeroToThreeChangeNothing) {
    Attach(1, 1000, 2, 5);
    const ScopeState before = TheScope();
    const int calls = view_.slot_calls;
    for (int slot : {-1, 4, 99}) {
        SCOPED_TRACE(slot);
        osc_init_chan(slot, 1, 3, 3, 16, 500, 1, 20, 0, 1);
        EXPECT_EQ(std::memcmp(&before.osc_settings, &TheScope().osc_settings,
                              sizeof before.osc_settings),
                  0);
        EXPECT_EQ(TheScope().attached, before.attached);
        EXPECT_EQ(view_.slot_calls, calls);
    }
}

TEST_F(SlotsTest, AttachStoresTheChannelAndKeepsScaleAndOffsetAcrossDetach) {
    osc_init_chan(2, 1, 4, 7, 16, 2000, 0.0, 20.0, -10.0, 0.0003);
    const ScopeChannel& s = TheScope().osc_settings[2];
    EXPECT_TRUE(s.enabled);
    EXPECT_EQ(s.module, 4);
    EXPECT_EQ(s.channel, 7);
    EXPECT_DOUBLE_EQ(s.period, 1.0 / 2000);
    EXPECT_EQ(s.display_scale, 1.0);  // 0 stored as 1
    EXPECT_EQ(s.volts_per_div, 1.0);  // found 0: 1
    EXPECT_EQ(s.first_time, -1);
    EXPECT_EQ(s.ring, nullptr);

    ASSERT_TRUE(OscSetScale(2, 2.5));
    OscSetOffset(2, 0.3);
    Detach(2);
    EXPECT_FALSE(TheScope().osc_settings[2].enabled);
    EXPECT_EQ(TheScope().osc_settings[2].volts_per_div, 2.5);
    EXPECT_EQ(TheScope().osc_settings[2].display_offset, 0.3);
    osc_init_chan(2, 1, 4, 7, 16, 2000, 1000.0, 20.0, -10.0, 0.0003);
    EXPECT_EQ(TheScope().osc_settings[2].volts_per_div, 2.5);
    EXPECT_EQ(TheScope().osc_settings[2].display_offset, 0.3);
    EXPECT_EQ(TheScope().osc_settings[2].display_scale, 1000.0);
}

TEST_F(SlotsTest, ChannelLabelAndControls) {
    struct Case {
        double vpd, display_scale;
        int unit;
        bool enabled;
        const char* label;
        int digits;
        const char* offset_unit;
    } cases[] = {
        {0.05, 1, 16, true, "mod 3 ch 9: 50 mV/div", 3, "V"},
        {2.0, 1, 16, true, "mod 3 ch 9: 2 V/div", 1, "V"},
        // The steps of Autoset read as set, to three significant digits.
        {0.25, 1, 16, true, "mod 3 ch 9: 0.25 V/div", 2, "V"},
        {0.15, 1, 16, true, "mod 3 ch 9: 0.15 V/div", 2, "V"},
        {1.5, 1, 16, true, "mod 3 ch 9: 1.5 V/div", 1, "V"},
        {2.5e-3, 1, 16, true, "mod 3 ch 9: 2.5 mV/div", 4, "V"},
        {0.1234, 1, 16, true, "mod 3 ch 9: 0.123 V/div", 2, "V"},
        {12.345, 1, 16, true, "mod 3 ch 9: 12.3 V/div", 1, "V"},
        {0.002, 1000, 31, true, "mod 3 ch 9: 2 \u00b5mkm/m/div", 4, "mkm/m"},
        // An empty slot: no channel named, its controls dimmed.
        {0.5, 1, 23, false, "Trace 2: no channel", 2, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        osc_init_chan(1, c.enabled ? 1 : 0, 3, 9, c.unit, 1000, c.display_scale, 20, 0, 1);
        TheScope().redraw_request = 0;
        ASSERT_TRUE(OscSetScale(1, c.vpd));
        const ScopeView::SlotControls& v = view_.slots[1];
        EXPECT_EQ(v.label, c.label);
        EXPECT_EQ(v.label_colour, c.enabled ? 0x00C0C0 : 0);
        EXPECT_EQ(v.scale, c.vpd);
        EXPECT_DOUBLE_EQ(v.offset_increment, c.vpd / 10);
        EXPECT_EQ(v.offset_digits, c.digits);
        EXPECT_EQ(v.unit, c.offset_unit);
        EXPECT_EQ(v.dimmed, !c.enabled);
        EXPECT_EQ(TheScope().redraw_request, 1);
    }
}

TEST_F(SlotsTest, ScaleControlRefusesValuesThatAreNotPositive) {
    Attach(0, 1000);
    ASSERT_TRUE(OscSetScale(0, 0.2));
    const double inf = std::numeric_limits<double>::infinity();
    for (double bad : {0.0, -0.0, -1.0, -1e-9, std::nan(""), inf, -inf}) {
        SCOPED_TRACE(bad);
        const int calls = view_.slot_calls;
        EXPECT_FALSE(OscSetScale(0, bad));
        EXPECT_EQ(TheScope().osc_settings[0].volts_per_div, 0.2);
        EXPECT_EQ(view_.slot_calls, calls);
    }
    EXPECT_FALSE(OscSetScale(4, 1.0));
    EXPECT_FALSE(OscSetScale(-1, 1.0));
}

TEST_F(SlotsTest, RingSizeFollowsSpanAndPeriod) {
    struct Case {
        double v, rate;
        std::int32_t ring, group;
    } cases[] = {
        {2e-5, 100000, 131072, 1},    // 0.0008 s at 100 kHz: the floor; every sample a point
        {0.125, 65536, 524288, 327},  // 5 s: 327681 samples -> 2^19
        {1.0, 1000, 131072, 40},      // 40 s at 1 kHz: 40001 -> the floor
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.v);
        ResetScopeState();
        TheScope().view = &view_;
        Attach(0, c.rate);
        TimeBase(c.v);
        osc_rearm(1);
        EXPECT_EQ(TheScope().osc_live[0].ring_size, c.ring);
        EXPECT_NE(TheScope().osc_live[0].ring, nullptr);
        EXPECT_EQ(OscGroupSize(TheScope().span, TheScope().osc_live[0].period), c.group);
    }
}

// Counts the rings the scope holds.
int g_rings_held = 0;
std::int32_t* CountingAllocate(std::size_t n) {
    ++g_rings_held;
    return new std::int32_t[n];
}
void CountingRelease(std::int32_t* r) {
    --g_rings_held;
    delete[] r;
}

TEST_F(SlotsTest, RingsAreReusedWhileSpanAndPeriodStayAndReleasedOtherwise) {
    g_rings_held = 0;
    TheScope().ring_allocator = {&CountingAllocate, &CountingRelease};
    Attach(0, 1000);
    Attach(1, 1000);
    osc_rearm(1);
    EXPECT_EQ(g_rings_held, 2);
    std::int32_t* ring0 = TheScope().osc_live[0].ring;
    osc_rearm(1);
    EXPECT_EQ(TheScope().osc_live[0].ring, ring0);  // reused
    EXPECT_EQ(g_rings_held, 2);

    // A detached slot stops taking samples at once; its ring goes at the
    // next re-arm.
    Detach(1);
    EXPECT_FALSE(TheScope().osc_live[1].enabled);
    EXPECT_NE(TheScope().osc_live[1].ring, nullptr);
    osc_rearm(1);
    EXPECT_EQ(TheScope().osc_live[1].ring, nullptr);
    EXPECT_EQ(g_rings_held, 1);

    // A new rate or a new time base: a new ring.
    Attach(0, 2000);
    osc_rearm(1);
    EXPECT_EQ(g_rings_held, 1);
    TimeBase(0.5);
    osc_rearm(1);
    EXPECT_EQ(g_rings_held, 1);
    ResetScopeState();
    EXPECT_EQ(g_rings_held, 0);
}

std::int32_t* FailLargeRings(std::size_t n) {
    return n > 131072 ? nullptr : new std::int32_t[n];
}
void ReleaseRing(std::int32_t* r) {
    delete[] r;
}

TEST_F(SlotsTest, FailedRingAllocationDisablesOnlyThatSlot) {
    TheScope().ring_allocator = {&FailLargeRings, &ReleaseRing};
    Attach(0, 1000, 0, 3);
    Attach(1, 1e6, 2, 7);  // 0.2 s at 1 MHz needs 262144 samples
    TimeBase(0.005);
    osc_start();
    ASSERT_EQ(LoggedLines().size(), 1u);
    EXPECT_EQ(LoggedLines()[0],
              "Cannot allocate buffer (256 Ksamples) for oscilloscope module 2 channel 7");
    EXPECT_FALSE(TheScope().osc_settings[1].enabled);
    EXPECT_FALSE(TheScope().osc_live[1].enabled);
    EXPECT_TRUE(TheScope().osc_live[0].enabled);
    EXPECT_EQ(TheScope().attached, 3u);  // the channel stays attached; the count is the caller's

    // Slot 0 alone completes and draws frames (free run).
    Feed(0, 0, 300, [](double) { return 7; });
    EXPECT_EQ(TheScope().state, kOscFrameComplete);
    osc_draw();
    ASSERT_EQ(view_.plots.size(), 1u);
    EXPECT_EQ(view_.plots[0].colour, 0x00C000);
    // Samples offered to the failed slot are ignored.
    osc_put_sample(1, 5, 0);
    EXPECT_EQ(TheScope().osc_live[1].first_time, -1);
    // Its channel still holds it: the next channel gets slot 3, not slot 2.
    EXPECT_EQ(osc_alloc_channel(), 3);
}

TEST_F(SlotsTest, TriggerCursorTakesTheTriggerSlotsHalfColourScaleAndOffset) {
    // physical = 0.001 raw - 2
    Attach(2, 1000, 0, 0, 0.001, -2.0);
    ASSERT_TRUE(OscSetScale(2, 0.5));
    OscSetOffset(2, 0.25);
    OscSetTriggerLevel(1.0);
    OscSetTriggerChannel(2);
    EXPECT_EQ(view_.cursor_colour, 0x606000);
    EXPECT_EQ(view_.cursor_x, 10.0);
    EXPECT_DOUBLE_EQ(view_.cursor_y, (1.0 + 0.25) / 0.5);
    EXPECT_EQ(TheScope().trigger_raw, 3000);
    OscSetTriggerLevel(-1.0003);  // raw 999.7 truncates toward zero
    EXPECT_EQ(TheScope().trigger_raw, 999);
    OscSetTriggerLevel(100.0);
    EXPECT_EQ(view_.cursor_y, 5.0);  // clamped
    OscSetTriggerLevel(-100.0);
    EXPECT_EQ(view_.cursor_y, -5.0);

    OscSetTriggerChannel(-1);  // free run: no cursor, scale 1, offset 0
    EXPECT_EQ(view_.cursor_colour, kOscTransparent);
    EXPECT_EQ(view_.cursor_y, -5.0);
    EXPECT_FALSE(OscSetTriggerChannel(3));  // a slot with nothing attached is refused
    EXPECT_EQ(TheScope().trigger_channel, -1);
    EXPECT_EQ(view_.cursor_colour, kOscTransparent);
    const std::int32_t halves[4] = {0x006000, 0x006060, 0x606000, 0x600060};
    for (int s = 0; s < 4; ++s) EXPECT_EQ(OscHalfColour(kOscSlotColour[s]), halves[s]);
}

TEST_F(SlotsTest, PositionKeepsItsTimeOffsetWhenTheTimeBaseChanges) {
    struct Case {
        double from_v, to_v, position, expected;
    } cases[] = {
        {1e-3, 2e-3, 5, 2.5},
        {1e-3, 0.25e-3, 5, 10},  // 20, clamped
        {1e-3, 0.25e-3, -5, -10},
        {1e-3, 1e-3, 5, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.to_v);
        ResetScopeState();
        TheScope().view = &view_;
        TimeBase(c.from_v);
        OscSetPosition(-c.position);  // the control shows the negated position
        osc_rearm(1);
        EXPECT_EQ(TheScope().position, c.position);
        EXPECT_DOUBLE_EQ(TheScope().time_offset, c.position * 40 * c.from_v / 40);
        view_.position_control_calls = 0;
        TimeBase(c.to_v);
        osc_rearm(1);
        EXPECT_DOUBLE_EQ(TheScope().position, c.expected);
        EXPECT_DOUBLE_EQ(TheScope().user_position, c.expected);
        EXPECT_DOUBLE_EQ(TheScope().time_offset, c.expected * c.to_v);
        if (c.from_v != c.to_v) {
            EXPECT_DOUBLE_EQ(view_.position_control, -c.expected);
        } else {
            EXPECT_EQ(view_.position_control_calls, 0);
        }
    }
    // The label shows the time offset with the control's sign.
    for (double control : {2.5, -2.5, 0.0}) {
        ResetScopeState();
        TheScope().view = &view_;
        TimeBase(1e-3);
        OscSetPosition(control);
        osc_rearm(1);
        EXPECT_EQ(view_.position_label, control > 0   ? " 2.500 ms"
                                        : control < 0 ? "-2.500 ms"
                                                      : " 0.000 s");
    }
}

TEST_F(SlotsTest, FindZeroGivesThePhysicalMeanOfTheLiveSlot) {
    Attach(1, 1000, 5, 6, 0.01, -5.0);
    EXPECT_FALSE(OscFindZeroValue(1, nullptr));  // not live before a re-arm
    osc_rearm(1);
    TheStream().acc[5][6].mean = 1000.0;
    double x = 0;
    ASSERT_TRUE(OscFindZeroValue(1, &x));
    EXPECT_DOUBLE_EQ(x, 5.0);
    EXPECT_FALSE(OscFindZeroValue(0, &x));
    EXPECT_FALSE(OscFindZeroValue(4, &x));
}

TEST_F(SlotsTest, DoubleClickOnTheGraphSetsTheLevelWhereTheCursorLands) {
    TheScope().graph_top = 10;
    TheScope().graph_height = 500;
    TheScope().graph_divisions = 10;
    Attach(0, 1000);
    OscSetTriggerChannel(0);
    struct Case {
        double scale, offset;
        int y;
        double level, cursor;
    } cases[] = {
        {1, 0, 260, 0, 0},         // the centre
        {1, 0.5, 260, -0.5, 0},    // with an offset the cursor still lands on the click
        {2, 0.5, 10, 9.5, 5},      // top edge: 5 divisions
        {0.1, 0, 509, -0.498, -4.98},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.y);
        ASSERT_TRUE(OscSetScale(0, c.scale));
        OscSetOffset(0, c.offset);
        ASSERT_TRUE(OscGraphDoubleClick(c.y));
        EXPECT_NEAR(TheScope().trigger_level, c.level, 1e-12);
        EXPECT_NEAR(view_.level_control, c.level, 1e-12);
        EXPECT_NEAR(view_.cursor_y, c.cursor, 1e-12);
    }
    EXPECT_FALSE(OscGraphDoubleClick(9));    // above the plot area
    EXPECT_FALSE(OscGraphDoubleClick(510));  // below
    OscSetTriggerChannel(-1);
    EXPECT_FALSE(OscGraphDoubleClick(260));  // free run: nothing to set
}

TEST_F(SlotsTest, StartSetsTheControlsAndArms) {
    Attach(0, 1000, 1, 2);
    OscSetTriggerChannel(0);
    OscSetTriggerEdge(0);
    osc_start();
    EXPECT_EQ(view_.trigger_control, 0);
    EXPECT_EQ(view_.edge_control, 0);
    EXPECT_EQ(view_.mode_control, kOscTriggerAuto);  // a new scope triggers in auto mode
    // The first channel's time base: 1000 samples at 1 kHz on 20 divisions.
    EXPECT_EQ(view_.time_base_control, 0.05);
    EXPECT_EQ(view_.time_base_label, "50.0 ms");
    EXPECT_EQ(view_.position_min, -10);
    EXPECT_EQ(view_.position_max, 10);
    EXPECT_EQ(view_.slots[0].label, "mod 1 ch 2: 1 V/div");
    EXPECT_EQ(view_.slots[3].label_colour, 0);
    EXPECT_EQ(TheScope().state, kOscAcquiring);
    EXPECT_EQ(TheScope().span, 2.0);
    EXPECT_EQ(TheScope().window_start, -1);
    EXPECT_FALSE(view_.triggered);
}

TEST_F(SlotsTest, StopDimsTheScopeButtonWithoutChannelsOrRun) {
    struct Case {
        bool attached;
        int running;
        int dimmed;
    } cases[] = {{true, 1, 0}, {true, 0, 1}, {false, 1, 1}, {false, 0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attached * 10 + c.running);
        ResetScopeState();
        TheScope().view = &view_;
        if (c.attached) Attach(3, 1000);
        osc_start();
        TheScope().ss.capturing = 1;
        TheScope().ss.on_display = 1;
        view_.shown = true;
        osc_stop(c.running);
        EXPECT_EQ(TheScope().state, kOscStopped);
        EXPECT_EQ(TheScope().ss.capturing, 0);
        EXPECT_EQ(TheScope().ss.on_display, 0);
        EXPECT_FALSE(view_.shown);
        EXPECT_EQ(view_.button_dimmed, c.dimmed);
    }
}

TEST_F(SlotsTest, TimerTickSetsTheDrawDueFlag) {
    OscTimerTick();
    EXPECT_EQ(TheScope().draw_due, 1);
}

TEST_F(SlotsTest, FreqAndMeanLookUps) {
    static ConfigState saved;
    saved = TheConfig();
    TheConfig().table[5][17].rate = 1234.5;
    EXPECT_EQ(get_freq(5 * 32 + 17), 1234.5);
    EXPECT_EQ(get_freq(0x100 | (5 * 32 + 17)), 1234.5);  // high bits are not the tag
    TheStream().acc[7][31].mean = -3.25;
    EXPECT_EQ(get_mean(7, 31), -3.25);
    EXPECT_EQ(get_mean(8, 0), 0);
    EXPECT_EQ(get_mean(0, -1), 0);
    TheConfig() = saved;
}

// The first channel on the scope sets a time base with about 1000 of its
// samples across the 20 divisions, rounded to a step of the control; a
// second channel leaves it.
TEST_F(SlotsTest, TheFirstChannelSetsATimeBaseForItsRate) {
    struct Case {
        double rate, expected;
    } cases[] = {
        {10000, 5e-3}, {1000, 0.05},  {1e6, 5e-5},
        {65536, 1e-3},  // 7.6e-4: nearer 1 ms than 0.5 ms on a log scale
        {20, 1.0},      // 2.5 s would be wanted: the slowest step
        {3e7, 2e-6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        ResetScopeState();
        TheScope().view = &view_;
        Attach(1, c.rate);
        EXPECT_EQ(view_.time_base_control, c.expected);
        EXPECT_DOUBLE_EQ(TheScope().span_setting, 40 * c.expected);
        bool offered = false;
        for (double step : kOscTimeBaseSteps) offered |= step == c.expected;
        EXPECT_TRUE(offered);
        Attach(2, c.rate * 100);
        EXPECT_DOUBLE_EQ(TheScope().span_setting, 40 * c.expected);
    }
}

// A new time base or position drops the frame under way at once: the next
// frame starts with it, without waiting for the old one to complete.
TEST_F(SlotsTest, TimeBaseAndPositionTakeEffectAtOnce) {
    struct Case {
        const char* name;
        std::function<void()> change;
        double span, position;
    } cases[] = {
        {"time base", [] { TimeBase(0.5); }, 20.0, 0},
        {"position", [] { OscSetPosition(-3); }, 0.4, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetScopeState();
        TheScope().view = &view_;
        Attach(0, 1000);
        TimeBase(0.01);  // S = 0.4 s: 400 samples
        osc_start();
        Feed(0, 0, 300, [](double) { return 5; });
        ASSERT_GE(TheScope().window_start, 0);
        ASSERT_DOUBLE_EQ(TheScope().trigger_time, 0.2);  // triggered, half a span to go
        ASSERT_EQ(TheScope().state, kOscAcquiring);
        c.change();
        EXPECT_EQ(TheScope().state, kOscAcquiring);
        EXPECT_DOUBLE_EQ(TheScope().span, c.span);
        EXPECT_EQ(TheScope().position, c.position);
        EXPECT_EQ(TheScope().trigger_time, 0);
        EXPECT_EQ(TheScope().window_start, -1);
        EXPECT_EQ(TheScope().osc_live[0].first_time, -1);
        // The new frame fills from the next sample on.
        Feed(0, 300, 1, [](double) { return 5; });
        EXPECT_DOUBLE_EQ(TheScope().window_start, 0.3);
    }
    // A stopped scope stays stopped; the change waits for the start.
    ResetScopeState();
    Attach(0, 1000);
    TimeBase(0.5);
    EXPECT_EQ(TheScope().state, kOscStopped);
    EXPECT_EQ(TheScope().span, 0);
}

// A slow frame says how far it has filled; a fast one says nothing.
TEST_F(SlotsTest, ASlowFrameShowsItsProgress) {
    struct Case {
        double v;
        int trigger, mode;
        int samples;
        const char* text;
    } cases[] = {
        // Free run needs a span: half before the trigger, half after.
        {0.05, -1, kOscTriggerAuto, 300, "collecting 0.3 s of 2.0 s"},
        {0.5, -1, kOscTriggerAuto, 3200, "collecting 3.2 s of 20.0 s"},
        // Auto without a trigger: at most half a span, the timeout (a span)
        // and half a span.
        {0.05, 0, kOscTriggerAuto, 300, "collecting 0.3 s of 4.0 s"},
        // Normal mode: no bound until the trigger comes.
        {0.05, 0, kOscTriggerNormal, 300, "collecting 0.3 s"},
        {1e-3, -1, kOscTriggerAuto, 30, ""},  // 40 ms frames
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ResetScopeState();
        TheScope().view = &view_;
        Attach(0, 1000);
        TimeBase(c.v);
        OscSetTriggerChannel(c.trigger);
        OscSetTriggerLevel(100);  // never crossed
        OscSetTriggerMode(c.mode);
        osc_start();
        Feed(0, 0, c.samples + 1, [](double) { return 0; });
        OscTimerTick();
        EXPECT_EQ(view_.frame_progress, c.text);
    }
}

}  // namespace
}  // namespace ostrel::scope_test
