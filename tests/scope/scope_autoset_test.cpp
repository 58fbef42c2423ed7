// Autoset from the traces' own samples: a 50 Hz +-5 V sine, a 1 kHz +-1 V
// sine riding on 2 V, 0.5 V rms noise and a 0.2 Hz sine too slow for the
// first frame must each come out readable: two to five periods on the
// screen (noise: some hundreds to thousands of samples), the trace filling
// about six of the ten divisions around the centre, the trigger level at
// the trigger trace's mid-level.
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

// Feeds slot 0 (and 1 when attached) until Autoset has made its passes,
// drawing each complete frame as the scope timer would.
void RunAutoset(double rate, const std::function<double(int, double)>& volts) {
    ASSERT_TRUE(OscAutoset());
    double n = 0;
    int frames = 0;
    while (g_scope.autoset_passes > 0 && frames < 10 && n < 1e7) {
        for (int s = 0; s < kOscSlots; ++s)
            if (g_scope.osc_live[s].enabled) osc_put_sample(s, Raw(volts(s, n / rate)), n);
        n += 1;
        if (g_scope.state == kOscFrameComplete) {
            osc_draw();
            ++frames;
        }
    }
    ASSERT_EQ(g_scope.autoset_passes, 0) << "after " << frames << " frames";
}

// The trace of `slot` fills between `lo` and `hi` of the ten divisions and
// its centre lies within a tenth of a division of the screen's.
void ExpectFills(int slot, double low, double high, double lo, double hi) {
    const ScopeChannel& s = g_scope.osc_settings[slot];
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
        {"0.2 Hz +-3 V, slower than the first frame", 1000, 0.2, 3, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetScopeState();
        g_scope.view = &view_;
        Attach(0, c.rate, 0, 0, 1 / kRaw);
        ASSERT_TRUE(OscSetTriggerChannel(0));
        OscSetTriggerLevel(-7);  // out of reach: only Autoset can find the signal
        osc_start();
        RunAutoset(c.rate, [&c](int, double t) {
            return c.centre + c.amplitude * std::sin(2 * std::numbers::pi * c.frequency * t);
        });
        const double v = g_scope.span_setting / 40;
        const double periods = 20 * v * c.frequency;
        EXPECT_GE(periods, 2);
        EXPECT_LE(periods, 5);
        EXPECT_EQ(view_.time_base_control, v);
        ExpectFills(0, c.centre - c.amplitude, c.centre + c.amplitude, 4, 6.5);
        EXPECT_NEAR(g_scope.trigger_level, c.centre, 0.01 * c.amplitude);
        EXPECT_EQ(view_.level_control, g_scope.trigger_level);
        EXPECT_EQ(view_.slots[0].scale, g_scope.osc_settings[0].volts_per_div);
        // The settings hold for the frames after: the level triggers them.
        EXPECT_EQ(g_scope.state, kOscAcquiring);
        EXPECT_EQ(g_scope.span, g_scope.span_setting);
    }
}

TEST_F(AutosetTest, NoiseGetsTheRatesTimeBaseAndAReadableScale) {
    std::mt19937 generator(7);
    std::normal_distribution<double> noise(0.0, 0.5);
    Attach(0, 10000, 0, 0, 1 / kRaw);
    osc_start();  // free run
    RunAutoset(10000, [&](int, double) { return noise(generator); });
    // Noise has no period: a screen of the channel's own thousand samples.
    const double samples_on_screen = 20 * g_scope.span_setting / 40 * 10000;
    EXPECT_GE(samples_on_screen, 500);
    EXPECT_LE(samples_on_screen, 2000);
    // +-3 sigma fills a few divisions and the peaks stay on the screen.
    const ScopeChannel& s = g_scope.osc_settings[0];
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
    const double periods = 20 * g_scope.span_setting / 40 * 400;
    EXPECT_GE(periods, 2);
    EXPECT_LE(periods, 5);
    EXPECT_NEAR(g_scope.trigger_level, -0.5, 0.01);
}

TEST_F(AutosetTest, NothingAttachedNothingToSet) {
    EXPECT_FALSE(OscAutoset());
    EXPECT_EQ(g_scope.autoset_passes, 0);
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
