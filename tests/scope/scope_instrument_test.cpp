// The scope as an instrument, through its real frames: measurements from
// each drawn frame's samples with their statistics, a hidden trace that is
// measured but not drawn, a math trace fed through the oscilloscope's
// intake, roll mode, the cursors' readout and the frame as CSV. Expected
// values come from the signals fed.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <sstream>

#include "scope/scope_session.h"
#include "tests/scope/scope_fixture.h"

namespace ostrel::scope_test {
namespace {

constexpr double kRate = 10000.0;
constexpr double kGain = 1e-4;  // raw 10000 is 1 V

std::int32_t SineRaw(double n, double volts, double f) {
    return static_cast<std::int32_t>(
        std::lround(volts / kGain * std::sin(2 * std::numbers::pi * f * n / kRate)));
}

class InstrumentTest : public ScopeTest {
  protected:
    // Free run, 5 ms/div (a 100 ms screen: five periods of 50 Hz).
    void Start() {
        TimeBase(0.005);
        OscSetTriggerChannel(-1);
        osc_start();
    }
    // Feeds every attached slot its signal until the frame completes, then
    // draws it. `n` goes on from frame to frame.
    void Frame(const std::function<std::int32_t(int slot, double n)>& f) {
        while (TheScope().state == kOscAcquiring && n_ < 1e7) {
            for (int s = 0; s < kOscSlots; ++s)
                if (TheScope().osc_live[s].enabled) osc_put_sample(s, f(s, n_), n_);
            n_ += 1;
        }
        ASSERT_EQ(TheScope().state, kOscFrameComplete);
        osc_draw();
    }
    const ScopeMeasurement& Got(int slot, Measure what) {
        for (const ScopeMeasurement& e : view_.measurements)
            if (e.slot == slot && e.what == what) return e;
        static ScopeMeasurement none;
        ADD_FAILURE() << "no measurement of slot " << slot << " " << MeasureName(what);
        return none;
    }
    double n_ = 0;
};

TEST_F(InstrumentTest, EachFramesSamplesAreMeasuredWithStatisticsOverFrames) {
    Attach(0, kRate, 0, 0, kGain);
    for (Measure m : {Measure::kPeakToPeak, Measure::kRms, Measure::kFrequency, Measure::kMean})
        ASSERT_TRUE(OscAddMeasurement(0, m));
    EXPECT_FALSE(OscAddMeasurement(0, Measure::kRms));  // already
    EXPECT_FALSE(OscAddMeasurement(4, Measure::kRms));  // no such slot
    Start();
    auto sine = [](int, double n) { return SineRaw(n, 5.0, 50); };
    Frame(sine);
    EXPECT_NEAR(Got(0, Measure::kPeakToPeak).value, 10.0, 2e-3);
    EXPECT_EQ(Got(0, Measure::kPeakToPeak).unit, "V");
    EXPECT_NEAR(Got(0, Measure::kRms).value, 5 / std::numbers::sqrt2, 2e-3);
    EXPECT_NEAR(Got(0, Measure::kFrequency).value, 50.0, 0.01);
    EXPECT_EQ(Got(0, Measure::kFrequency).unit, "Hz");
    EXPECT_EQ(Got(0, Measure::kRms).stats.count, 1u);
    Frame(sine);
    Frame(sine);
    EXPECT_EQ(Got(0, Measure::kRms).stats.count, 3u);
    EXPECT_NEAR(Got(0, Measure::kRms).stats.mean, 5 / std::numbers::sqrt2, 2e-3);
    EXPECT_LE(Got(0, Measure::kFrequency).stats.min, Got(0, Measure::kFrequency).stats.max);
    OscResetMeasurements();
    EXPECT_EQ(Got(0, Measure::kRms).stats.count, 0u);
    EXPECT_TRUE(OscRemoveMeasurement(0, Measure::kMean));
    EXPECT_FALSE(OscRemoveMeasurement(0, Measure::kMean));
    EXPECT_EQ(view_.measurements.size(), 3u);
    for (int k = 0; k < kMeasureCount; ++k) OscAddMeasurement(1, static_cast<Measure>(k));
    EXPECT_EQ(static_cast<int>(TheScope().measurements.size()), kOscMaxMeasurements);
}

TEST_F(InstrumentTest, AHiddenTraceIsMeasuredButNotDrawn) {
    Attach(0, kRate, 0, 0, kGain);
    Attach(1, kRate, 0, 1, kGain);
    ASSERT_TRUE(OscAddMeasurement(1, Measure::kPeakToPeak));
    OscSetHidden(1, true);
    Start();
    Frame([](int s, double n) { return SineRaw(n, s == 0 ? 5.0 : 2.0, 50); });
    ASSERT_EQ(view_.plots.size(), 1u);
    EXPECT_EQ(view_.plots[0].colour, kOscSlotColour[0]);
    EXPECT_NEAR(Got(1, Measure::kPeakToPeak).value, 4.0, 2e-3);
    OscSetHidden(1, false);
    Frame([](int s, double n) { return SineRaw(n, s == 0 ? 5.0 : 2.0, 50); });
    EXPECT_EQ(view_.plots.size(), 2u);
}

// Through the oscilloscope's intake, as the crate's samples come: trace 3
// shows trace 1 minus trace 2, sample by sample.
TEST_F(InstrumentTest, AMathTraceOfTwoChannelsIsDrawnAndMeasuredLikeOne) {
    Attach(0, kRate, 0, 0, kGain);
    Attach(1, kRate, 0, 15, kGain);
    std::string why;
    ASSERT_TRUE(OscSetMath(2, MathOp::kDifference, 0, 1, 1, 0, &why)) << why;
    EXPECT_EQ(OscSlotUnit(2), "V");
    EXPECT_EQ(view_.slots[2].label.rfind("Math T1 \u2212 T2", 0), 0u) << view_.slots[2].label;
    ASSERT_TRUE(OscAddMeasurement(2, Measure::kRms));
    ASSERT_TRUE(OscAddMeasurement(0, Measure::kRms));
    Start();
    ConfigState cfg{};
    cfg.table[0][0].scope_slot = 1;
    cfg.table[0][0].rate = kRate;
    cfg.table[0][15].scope_slot = 2;
    cfg.table[0][15].rate = kRate;
    OscEngine engine;
    ScopeIntake<OscEngine> intake(engine);
    SinkTake take[kStreamTags];
    intake.BeginPass(cfg, take);
    EXPECT_EQ(take[0], SinkTake::kSamples);
    // 50 Hz, 5 V and 1 kHz, 1 V: the difference's RMS is sqrt(5^2 / 2 + 1 / 2).
    double n = 0;
    while (TheScope().state == kOscAcquiring && n < 1e6) {
        intake.Sample(0, SineRaw(n, 5.0, 50), n);
        intake.Sample(15, SineRaw(n, 1.0, 1000), n);
        n += 1;
    }
    ASSERT_EQ(TheScope().state, kOscFrameComplete);
    osc_draw();
    EXPECT_EQ(view_.plots.size(), 3u);
    EXPECT_NEAR(Got(0, Measure::kRms).value, 3.5355, 2e-3);
    EXPECT_NEAR(Got(2, Measure::kRms).value, std::sqrt(12.5 + 0.5), 2e-3);

    // What cannot be a math trace, and what ends one.
    const struct {
        int slot;
        MathOp op;
        int a, b;
    } refused[] = {
        {0, MathOp::kSum, 1, 3},      // a slot that shows a channel
        {3, MathOp::kSum, 0, 2},      // an operand that is a math trace
        {3, MathOp::kProduct, 0, 3},  // of itself
        {3, MathOp::kSum, 0, 3},
    };
    for (const auto& r : refused) {
        why.clear();
        EXPECT_FALSE(OscSetMath(r.slot, r.op, r.a, r.b, 1, 0, &why)) << r.slot;
        EXPECT_FALSE(why.empty());
    }
    Attach(3, kRate / 2, 1, 0, kGain);
    EXPECT_FALSE(OscSetMath(2, MathOp::kSum, 0, 3, 1, 0, &why));  // not of one rate
    EXPECT_TRUE(TheScope().math[2].on);                           // the old one stays
    Detach(1);
    EXPECT_FALSE(TheScope().math[2].on);  // its operand left
    EXPECT_EQ(TheScope().attached >> 2 & 1u, 0u);
}

TEST_F(InstrumentTest, AProductHasTheUnitOfBothAndScalingKeepsAsUnit) {
    osc_init_chan(0, 1, 0, 0, 16, kRate, 1.0, 20.0, 0.0, kGain);  // V
    osc_init_chan(1, 1, 0, 1, 4, kRate, 1.0, 0.04, 0.0, 1e-6);    // A
    std::string why;
    ASSERT_TRUE(OscSetMath(2, MathOp::kProduct, 0, 1, 1, 0, &why)) << why;
    EXPECT_EQ(OscSlotUnit(2), "V\u00b7A");
    EXPECT_FALSE(OscSetMath(3, MathOp::kSum, 0, 1, 1, 0, &why));  // V + A
    EXPECT_NE(why.find("one unit"), std::string::npos) << why;
    ASSERT_TRUE(OscSetMath(3, MathOp::kScale, 1, 0, 1000, 4, &why)) << why;
    EXPECT_EQ(OscSlotUnit(3), "A");
    MathOut out;
    OscTakeOperand(1, 20000, 7, &out);  // 0.02 A: k·A + c = 24, and half a product
    ASSERT_EQ(out.count, 1);
    EXPECT_EQ(out.slot[0], 3);
    EXPECT_NEAR(out.raw[0] * TheScope().math[3].gain, 24.0, 1e-6);
    MathOut both;
    OscTakeOperand(0, 25000, 7, &both);  // 2.5 V with the same sample: the product
    ASSERT_EQ(both.count, 1);
    EXPECT_EQ(both.slot[0], 2);
    EXPECT_NEAR(both.raw[0] * TheScope().math[2].gain, 0.05, 1e-6);
}

TEST_F(InstrumentTest, RollModeScrollsWithTheSamplesWithoutAFrame) {
    Attach(0, 1000.0, 0, 0, kGain);
    TimeBase(0.1);  // 100 ms/div: a 2 s screen
    OscSetRoll(true);
    osc_start();
    EXPECT_TRUE(TheScope().rolling);
    Feed(0, 0, 500, [](double n) { return static_cast<std::int32_t>(n); });
    OscTimerTick();
    EXPECT_EQ(TheScope().state, kOscAcquiring);  // no frame to wait for
    ASSERT_EQ(view_.plots.size(), 1u);
    EXPECT_EQ(view_.trigger_status, "roll");
    // The newest sample at the right edge.
    EXPECT_NEAR(view_.plots[0].x.back(), 10.0, 0.05);
    Feed(0, 500, 3000, [](double n) { return static_cast<std::int32_t>(n); });
    OscTimerTick();
    // The screen holds the last 2 s: samples 1500 … 3499.
    EXPECT_NEAR(TheScope().window_end, 3.499, 1e-9);
    EXPECT_NEAR(TheScope().window_start, 1.499, 1e-9);
    // Faster than 100 ms/div, the scope waits for frames as before.
    TimeBase(0.05);
    osc_rearm(kOscAcquiring);
    EXPECT_FALSE(TheScope().rolling);
}

TEST_F(InstrumentTest, TheCursorsReadTimesLevelsAndEachTracesValues) {
    Attach(0, kRate, 0, 0, kGain);
    ASSERT_TRUE(OscSetScale(0, 2.0));  // 2 V per division
    Start();
    Frame([](int, double n) { return static_cast<std::int32_t>(n) % 20000; });
    // 5 ms per division: A at -5, B at +5 divisions is 50 ms.
    OscSetTimeCursor(0, true, -5);
    OscSetTimeCursor(1, true, 5);
    OscSetLevelCursor(0, true, -1);
    OscSetLevelCursor(1, true, 1.5);
    const std::string r = view_.cursor_readout;
    EXPECT_NE(r.find("A -25.00 ms"), std::string::npos) << r;
    EXPECT_NE(r.find("B 25.00 ms"), std::string::npos) << r;
    EXPECT_NE(r.find("\u0394t 50.00 ms"), std::string::npos) << r;
    EXPECT_NE(r.find("1/\u0394t 20.00 Hz"), std::string::npos) << r;
    EXPECT_NE(r.find("\u0394V1 5.000 V"), std::string::npos) << r;  // 2.5 divisions
    // Trace 1 at A: its sample nearest to A's time, the ramp's n % 20000
    // codes of 0.1 mV.
    const std::size_t at = r.find("A:1 ");
    ASSERT_NE(at, std::string::npos) << r;
    const double n_a = std::round((TheScope().kept_centre - 0.025) * kRate);
    const double want = std::fmod(n_a, 20000.0) * kGain;
    EXPECT_EQ(r.substr(at + 4, MeasureText(want, "V").size()), MeasureText(want, "V")) << r;
    EXPECT_TRUE(view_.cursors.time_on[1]);
    OscSetTimeCursor(1, false, 0);
    EXPECT_EQ(view_.cursor_readout.find("\u0394t"), std::string::npos);
}

TEST_F(InstrumentTest, TheFrameAsCsvHoldsEveryTracesSamplesInItsUnit) {
    Attach(0, kRate, 0, 0, kGain);
    Attach(1, kRate / 2, 2, 3, kGain);
    Start();
    Frame([](int s, double n) { return static_cast<std::int32_t>(s == 0 ? n : -n); });
    const std::string csv = OscFrameCsv();
    std::istringstream in(csv);
    std::string head;
    std::getline(in, head);
    EXPECT_EQ(head, "time (s),trace 1 m0c0 (V),trace 2 m2c3 (V)");
    std::vector<double> t0, v0;
    ASSERT_TRUE(OscFrameSamples(0, &t0, &v0));
    int rows = 0, half_blank = 0;
    for (std::string line; std::getline(in, line); ++rows)
        if (line.back() == ',') ++half_blank;  // trace 2 at half the rate has no sample there
    EXPECT_EQ(rows, static_cast<int>(t0.size()));
    EXPECT_NEAR(half_blank, rows / 2, 2);
    // A sample of trace 1 as written: its time and value.
    std::istringstream again(csv);
    std::getline(again, head);
    std::string first;
    std::getline(again, first);
    double t = 0, v = 0;
    ASSERT_EQ(std::sscanf(first.c_str(), "%lf,%lf", &t, &v), 2);
    EXPECT_DOUBLE_EQ(t, t0[0]);
    EXPECT_DOUBLE_EQ(v, v0[0]);
}

}  // namespace
}  // namespace ostrel::scope_test
