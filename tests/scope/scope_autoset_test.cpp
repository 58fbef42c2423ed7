// Autoset from the traces' own samples: a 50 Hz +-5 V sine, a 1 kHz +-1 V
// sine riding on 2 V and 0.5 V rms noise must each come out readable: two
// to five periods on the screen (noise: some hundreds to thousands of
// samples), the trace filling about six of the ten divisions around the
// centre, the trigger level at the trigger trace's mid-level. Whatever the
// time base in force, Autoset decides from one look of a second, and
// pressed again on the same signal it gives the same answer.
#include <cmath>
#include <functional>
#include <numbers>
#include <random>

#include "tests/scope/scope_fixture.h"

namespace ostrel::scope_test {
namespace {

using AutosetTest = ScopeTest;

constexpr double kRaw = 1e4;  // raw counts per volt (gain 1e-4 V)

std::int32_t Raw(double volts) {
    return static_cast<std::int32_t>(std::lround(volts * kRaw));
}

// Feeds slot 0 (and 1 when attached) from sample total `*n` on until
// Autoset has decided, drawing each complete frame as the scope timer
// would; returns the seconds of signal it took.
double RunAutoset(double rate, const std::function<double(int, double)>& volts,
                  double* n_total = nullptr) {
    EXPECT_TRUE(OscAutoset());
    double local = 0;
    double& n = n_total != nullptr ? *n_total : local;
    const double n0 = n;
    while (TheScope().autoset_look != 0 && n - n0 < 1e7) {
        for (int s = 0; s < kOscSlots; ++s)
            if (TheScope().osc_live[s].enabled) osc_put_sample(s, Raw(volts(s, n / rate)), n);
        n += 1;
        if (TheScope().state == kOscFrameComplete) osc_draw();
    }
    EXPECT_EQ(TheScope().autoset_look, 0);
    return (n - n0) / rate;
}

// The trace of `slot` fills between `lo` and `hi` of the ten divisions and
// its centre lies within a tenth of a division of the screen's.
void ExpectFills(int slot, double low, double high, double lo, double hi) {
    const ScopeChannel& s = TheScope().osc_settings[slot];
    const double divisions = (high - low) / s.volts_per_div;
    EXPECT_GE(divisions, lo) << s.volts_per_div << " per division";
    EXPECT_LE(divisions, hi) << s.volts_per_div << " per division";
    EXPECT_LE(std::fabs(((high + low) / 2 + s.display_offset) / s.volts_per_div), 0.1);
    EXPECT_LE(((high + s.display_offset) / s.volts_per_div), 5.0);
    EXPECT_GE(((low + s.display_offset) / s.volts_per_div), -5.0);
}

TEST_F(AutosetTest, SinesAreShownWithTwoToFivePeriodsOnSixDivisions) {
    struct Case {
        const char* name;
        double rate, frequency, amplitude, centre;
    } cases[] = {
        {"50 Hz +-5 V", 10000, 50, 5, 0},
        {"1 kHz +-1 V on 2 V", 10000, 1000, 1, 2},
        {"5 Hz +-3 V on -1 V", 1000, 5, 3, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetScopeState();
        TheScope().view = &view_;
        Attach(0, c.rate, 0, 0, 1 / kRaw);
        ASSERT_TRUE(OscSetTriggerChannel(0));
        OscSetTriggerLevel(-7);  // out of reach: only Autoset can find the signal
        osc_start();
        RunAutoset(c.rate, [&c](int, double t) {
            return c.centre + c.amplitude * std::sin(2 * std::numbers::pi * c.frequency * t);
        });
        const double v = TheScope().span_setting / 40;
        const double periods = 20 * v * c.frequency;
        EXPECT_GE(periods, 2);
        EXPECT_LE(periods, 5);
        EXPECT_EQ(view_.time_base_control, v);
        ExpectFills(0, c.centre - c.amplitude, c.centre + c.amplitude, 4, 6.5);
        EXPECT_NEAR(TheScope().trigger_level, c.centre, 0.01 * c.amplitude);
        EXPECT_EQ(view_.level_control, TheScope().trigger_level);
        EXPECT_EQ(view_.slots[0].scale, TheScope().osc_settings[0].volts_per_div);
        // The settings hold for the frames after: the level triggers them.
        EXPECT_EQ(TheScope().state, kOscAcquiring);
        EXPECT_EQ(TheScope().span, TheScope().span_setting);
    }
}

TEST_F(AutosetTest, NoiseGetsTheRatesTimeBaseAndAReadableScale) {
    std::mt19937 generator(7);
    std::normal_distribution<double> noise(0.0, 0.5);
    Attach(0, 10000, 0, 0, 1 / kRaw);
    osc_start();  // free run
    RunAutoset(10000, [&](int, double) { return noise(generator); });
    // Noise has no period: a screen of the channel's own thousand samples.
    const double samples_on_screen = 20 * TheScope().span_setting / 40 * 10000;
    EXPECT_GE(samples_on_screen, 500);
    EXPECT_LE(samples_on_screen, 2000);
    // +-3 sigma fills a few divisions and the peaks stay on the screen.
    const ScopeChannel& s = TheScope().osc_settings[0];
    EXPECT_GE(3.0 / s.volts_per_div, 2.5);
    EXPECT_LE(3.0 / s.volts_per_div, 6.5);
    EXPECT_LE(std::fabs(s.display_offset), s.volts_per_div);
}

TEST_F(AutosetTest, EachTraceGetsItsOwnScale) {
    Attach(0, 10000, 0, 0, 1 / kRaw);
    Attach(1, 10000, 0, 1, 1 / kRaw);
    ASSERT_TRUE(OscSetTriggerChannel(1));
    osc_start();
    RunAutoset(10000, [](int slot, double t) {
        return slot == 0 ? 5 * std::sin(2 * std::numbers::pi * 50 * t)
                         : 0.2 * std::sin(2 * std::numbers::pi * 400 * t) - 0.5;
    });
    ExpectFills(0, -5, 5, 4, 6.5);
    ExpectFills(1, -0.7, -0.3, 4, 6.5);
    // The time base follows the trigger trace, 400 Hz.
    const double periods = 20 * TheScope().span_setting / 40 * 400;
    EXPECT_GE(periods, 2);
    EXPECT_LE(periods, 5);
    EXPECT_NEAR(TheScope().trigger_level, -0.5, 0.01);
}

// From the fastest to the slowest time base, a periodic, a DC and a slow
// trigger trace: Autoset has decided after one look of a second of signal
// (the look itself is not drawn), and the first frame after it comes at
// the new time base. A trace without a period in the look gets the time
// base its channel starts with, centred.
TEST_F(AutosetTest, DecidesWithinALookFromAnyTimeBase) {
    struct Signal {
        const char* name;
        double (*volts)(double t);
        double expected_time_base;  // 0: two to five periods of 50 Hz
    } signals[] = {
        {"50 Hz +-2 V", [](double t) { return 2 * std::sin(2 * std::numbers::pi * 50 * t); }, 0},
        {"DC 1.3 V", [](double) { return 1.3; }, OscTimeBaseForRate(2000)},
        {"0.05 Hz +-4 V", [](double t) { return 4 * std::sin(2 * std::numbers::pi * 0.05 * t); },
         OscTimeBaseForRate(2000)},
    };
    for (double start : {1e-6, 2e-3, 0.2, 1.0}) {
        for (const Signal& sig : signals) {
            SCOPED_TRACE(std::string(sig.name) + " from " + std::to_string(start) + " s/div");
            ResetScopeState();
            TheScope().view = &view_;
            Attach(0, 2000, 0, 0, 1 / kRaw);
            ASSERT_TRUE(OscSetTriggerChannel(0));
            TimeBase(start);
            osc_start();
            const int clears = view_.clears;
            const double seconds =
                RunAutoset(2000, [&sig](int, double t) { return sig.volts(t + 3); });
            EXPECT_LE(seconds, kOscAutosetLook + 0.01);
            EXPECT_EQ(view_.clears, clears);  // the look frame is not drawn
            const double v = TheScope().span_setting / 40;
            if (sig.expected_time_base == 0) {
                EXPECT_GE(20 * v * 50, 2);
                EXPECT_LE(20 * v * 50, 5);
            } else {
                EXPECT_EQ(v, sig.expected_time_base);
            }
            EXPECT_EQ(view_.time_base_control, v);
            EXPECT_EQ(TheScope().span, TheScope().span_setting);  // the next frame has it
            EXPECT_EQ(TheScope().position, 0);
            const ScopeChannel& s = TheScope().osc_settings[0];
            if (sig.volts == signals[1].volts) {
                EXPECT_NEAR((1.3 + s.display_offset) / s.volts_per_div, 0, 0.1);
            }
        }
    }
}

// Pressed again and again on the same signal, Autoset keeps its answer:
// the 50 Hz sine shows 2 periods at 2 ms/div and 5 at 5 ms/div, both on the
// band's edges, and small noise moves the measured period across them.
TEST_F(AutosetTest, PressedAgainOnTheSameSignalItKeepsItsAnswer) {
    // 24.75 Hz lies as near 3.5 periods at 5 ms/div (2.475) as at 10 ms/div (4.95).
    for (double frequency : {50.0, 24.75, 125.0, 70.7, 20.0, 333.0}) {
        SCOPED_TRACE(frequency);
        ResetScopeState();
        TheScope().view = &view_;
        std::mt19937 generator(11);
        std::normal_distribution<double> noise(0.0, 0.05);
        Attach(0, 10000, 0, 0, 1 / kRaw);
        ASSERT_TRUE(OscSetTriggerChannel(0));
        osc_start();
        auto volts = [&](int, double t) {
            return 3 * std::sin(2 * std::numbers::pi * frequency * t) + noise(generator);
        };
        double n = 0;
        RunAutoset(10000, volts, &n);
        const double first = TheScope().span_setting;
        const double scale = TheScope().osc_settings[0].volts_per_div;
        EXPECT_GE(20 * first / 40 * frequency, 2);
        EXPECT_LE(20 * first / 40 * frequency, 5);
        for (int press = 2; press <= 4; ++press) {
            SCOPED_TRACE(press);
            RunAutoset(10000, volts, &n);
            EXPECT_EQ(TheScope().span_setting, first);
            EXPECT_EQ(TheScope().osc_settings[0].volts_per_div, scale);
        }
    }
}

// The rule alone: a step in force that shows two to five periods (give or
// take 5 %) stays; else the step nearest 3.5 periods in the band.
TEST_F(AutosetTest, TimeBaseRuleKeepsAStepInTheBand) {
    OscTraceStats st;
    st.periodic = true;
    struct Case {
        double period, current, expected;
    } cases[] = {
        {0.02, 2e-3, 2e-3},     // 2 periods: kept
        {0.0201, 2e-3, 2e-3},   // 1.99: kept
        {0.0199, 5e-3, 5e-3},   // 5.03: kept
        {0.0201, 1e-3, 5e-3},   // 1 period: the step nearest 3.5 periods
        {0.0199, 1e-3, 5e-3},   // whichever side of 20 ms the measurement falls
        {0.0201, 1.0, 5e-3},
        {0.0199, 1e-6, 5e-3},
        {1e-3, 2e-3, 2e-4},     // 40 periods: 4 periods at 0.2 ms/div
        {0.5, 1e-3, 0.1},       // 2 Hz: 4 periods at 0.1 s/div
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.period) + " s from " + std::to_string(c.current));
        st.period = c.period;
        EXPECT_DOUBLE_EQ(OscAutosetTimeBase(st, 1e-4, c.current), c.expected);
    }
    // No period (noise, DC, slower than the look): the channel's own time
    // base, whatever the current one.
    st = OscTraceStats{};
    EXPECT_EQ(OscAutosetTimeBase(st, 1e-4, 1.0), OscTimeBaseForRate(10000));
    st.period = 0.003;
    st.periodic = false;
    EXPECT_EQ(OscAutosetTimeBase(st, 1e-4, 1e-6), OscTimeBaseForRate(10000));
}

// The look holds a second of the fastest slot, at most 2 M samples.
TEST_F(AutosetTest, LookSpanBoundsTheSamplesHeld) {
    Attach(0, 10000);
    EXPECT_EQ(OscAutosetLookSpan(), 1.0);
    Attach(1, 3e6, 0, 1);
    EXPECT_DOUBLE_EQ(OscAutosetLookSpan(), kOscAutosetLookSamples / 3e6);
    ASSERT_TRUE(OscAutoset());
    osc_start();
    EXPECT_DOUBLE_EQ(TheScope().span, kOscAutosetLookSamples / 3e6);
    EXPECT_LE(TheScope().osc_live[1].ring_size, 1 << 22);
}

TEST_F(AutosetTest, NothingAttachedNothingToSet) {
    EXPECT_FALSE(OscAutoset());
    EXPECT_EQ(TheScope().autoset_look, 0);
}

// The analysis alone: the period of a sine to a fraction of a percent, noise
// told from it.
TEST_F(AutosetTest, AnalysisFindsThePeriodAndTellsNoiseFromASine) {
    std::vector<double> sine(4000), noisy(4000);
    std::mt19937 generator(3);
    std::normal_distribution<double> noise(0.0, 0.5);
    for (std::size_t i = 0; i < sine.size(); ++i) {
        sine[i] = 5 * std::sin(2 * std::numbers::pi * 50 * static_cast<double>(i) / 10000);
        noisy[i] = noise(generator);
    }
    const OscTraceStats a = OscAnalyseTrace(sine, 1e-4);
    EXPECT_NEAR(a.period, 0.02, 0.02 * 0.002);
    EXPECT_TRUE(a.periodic);
    EXPECT_NEAR(a.mid, 0, 1e-3);
    const OscTraceStats b = OscAnalyseTrace(noisy, 1e-4);
    EXPECT_FALSE(b.periodic);
    const OscTraceStats flat = OscAnalyseTrace(std::vector<double>(100, 1.5), 1e-4);
    EXPECT_EQ(flat.period, 0);
    double scale = 0, offset = 0;
    OscAutosetScale(flat, &scale, &offset);
    EXPECT_GT(scale, 0);
    EXPECT_NEAR((1.5 + offset) / scale, 0, 0.1);  // a flat line on the centre
}

}  // namespace
}  // namespace ostrel::scope_test
