// Pins one display refresh: the text table (header, modules 7 to 0, " _____"
// for a channel that is off, " xxxx-" for one without new samples, columns
// aligned, cells padded to the width asked for), the value of each display mode (mean, RMS, running count
// wrapping at 10000, difference count brought back by 1000, change per
// second starting at 0), what is emptied and what runs on, which channel is
// a thermocouple module's junction, that it is taken before the module's
// other channels, and the reference it gives in every view, the
// values-panel formats,
// and the strip-chart points (shifts subtracted, traces up to the highest
// held, a freed trace as a gap).
#include "acq/live_display.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/comma_locale.h"

namespace ostrel {
namespace {

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

class LiveDisplayTest : public ::testing::Test {
  protected:
    void SetUp() override {
        cfg_ = std::make_unique<ConfigState>();
        FerrunClear(*cfg_);
        st_ = std::make_unique<StreamState>();
        frame_ = std::make_unique<DisplayFrame>();
        conv_ = ConversionState{};
        ds_ = LiveDisplayState{};
    }
    ChannelRecord& Ch(int m, int k) { return cfg_->table[m][k]; }
    ChannelAccumulators& Acc(int m, int k) { return st_->acc[m][k]; }
    // A channel that is on and shows raw * gain + offset.
    ChannelRecord& Linear(int m, int k, double gain = 1.0, double offset = 0.0) {
        ChannelRecord& r = Ch(m, k);
        r.flags |= kFlagOn;
        r.conversion = 1;
        r.cal[0][0] = offset;
        r.cal[0][1] = gain;
        return r;
    }
    void Feed(int m, int k, std::initializer_list<double> values) {
        for (double v : values) {
            Acc(m, k).sum += v;
            Acc(m, k).count += 1;
        }
    }
    std::vector<std::string> Refresh(DisplayInput in = {}) {
        DisplayRefresh(*st_, *cfg_, conv_, ds_, in, *frame_);
        return Lines(frame_->text);
    }
    // The cell of channel k on the line of module m, `width` characters.
    std::string Cell(const std::vector<std::string>& lines, int m, int k, int width = 6) {
        return lines.at(1 + (7 - m)).substr(kLiveLabelChars + width * k, width);
    }

    std::unique_ptr<ConfigState> cfg_;
    std::unique_ptr<StreamState> st_;
    std::unique_ptr<DisplayFrame> frame_;
    ConversionState conv_{};
    LiveDisplayState ds_{};
};

// Only inputs get a value: the records of a two-word module that are words
// of another channel (a Cirra's channels 4..7) and the channels of a module
// that sits out runs (a Garro's relays) are shown as off, never waiting.
TEST_F(LiveDisplayTest, WhatIsNoInputIsShownAsOff) {
    for (int k = 0; k < 8; ++k) {
        Linear(1, k).sensor_type = 8 << 16;  // Cirra: logical 0..3, words 0..7
        Feed(1, k, {2.0});
    }
    for (int k = 0; k < 8; ++k) Linear(4, k);  // Garro relays
    Ch(4, 0).passive = 1;
    const auto lines = Refresh({16, 0, true});
    for (int k = 0; k < 4; ++k) EXPECT_EQ(Cell(lines, 1, k), "  2.00") << k;
    for (int k = 4; k < 8; ++k) {
        EXPECT_EQ(Cell(lines, 1, k), " _____") << k;
        EXPECT_FALSE(frame_->value_set[1][k]);
        EXPECT_FALSE(frame_->label_set[1][k]);
    }
    for (int k = 0; k < 8; ++k) EXPECT_EQ(Cell(lines, 4, k), " _____") << k;
}

// The frame-ready point: each consumer gets every refresh's frame, in the
// order they were added, with the values the refresh took from the
// accumulators it empties.
TEST_F(LiveDisplayTest, EveryFrameReachesTheFrameReadyConsumers) {
    Linear(3, 2, 2.0);
    std::vector<std::string> seen;
    ds_.frame_ready.push_back([&](const DisplayFrame& f) {
        seen.push_back("a " + std::to_string(f.value_set[3][2] ? f.value[3][2] : -1.0));
    });
    ds_.frame_ready.push_back([&](const DisplayFrame& f) {
        seen.push_back("b " + std::to_string(f.value_set[3][2] ? f.value[3][2] : -1.0));
    });
    Feed(3, 2, {1.0, 2.0});
    Refresh();
    EXPECT_EQ(Acc(3, 2).count, 0);  // emptied: the frame is the only place left
    Refresh();                      // no sample: no value
    EXPECT_EQ(seen, (std::vector<std::string>{"a 3.000000", "b 3.000000", "a -1.000000",
                                              "b -1.000000"}));
}

TEST_F(LiveDisplayTest, TableLayoutOffAndNoSampleCells) {
    Linear(7, 0);
    Feed(7, 0, {1.25});
    Linear(0, 15);  // on, no sample
    for (int visible : {16, 32}) {
        SCOPED_TRACE(visible);
        Feed(7, 0, {1.25});
        const auto lines = Refresh({visible, 0, false});
        ASSERT_EQ(lines.size(), 9u);
        std::string header(kLiveLabelChars - 1, ' ');
        for (int j = 0; j < visible; ++j) {
            char h[16];
            std::snprintf(h, sizeof h, "%5d ", j);
            header += h;
        }
        EXPECT_EQ(lines[0], header);
        for (int m = 7; m >= 0; --m) {
            const std::string& line = lines[1 + (7 - m)];
            EXPECT_EQ(line.substr(0, kLiveLabelChars),
                      std::string(1, static_cast<char>('0' + m)) +
                          std::string(kLiveLabelChars - 1, ' '));
            EXPECT_EQ(line.size(), kLiveLabelChars + 6u * visible) << line;
        }
        EXPECT_EQ(Cell(lines, 7, 0), "  1.25");
        EXPECT_EQ(Cell(lines, 7, 1), " _____");
        EXPECT_EQ(Cell(lines, 0, 15), " xxxx-");
        EXPECT_EQ(Cell(lines, 3, 9), " _____");
    }
}

// The cells, the header's included, are padded in front to the cell width
// the input asks for (within 6 .. 40), so that they stand under columns of
// the channel table widened to as many characters: 6 is the designed text.
// A value wider than its cell is written whole.
TEST_F(LiveDisplayTest, CellsArePaddedToTheAskedWidth) {
    struct Case {
        int asked;  // DisplayInput::cell_chars
        int width;  // what the cells get
        std::string value;
        std::string off;
        std::string waiting;
        std::string raw_wide;  // " %05d" of 1234567, wider than 6
    };
    const Case cases[] = {
        {6, 6, "  1.25", " _____", " xxxx-", " 1234567"},
        {10, 10, "      1.25", "     _____", "     xxxx-", "   1234567"},
        {7, 7, "   1.25", "  _____", "  xxxx-", " 1234567"},
        {0, 6, "  1.25", " _____", " xxxx-", " 1234567"},
        {99, 40, std::string(34, ' ') + "  1.25", std::string(34, ' ') + " _____",
         std::string(34, ' ') + " xxxx-", std::string(32, ' ') + " 1234567"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asked);
        Linear(7, 0);
        Feed(7, 0, {1.25});
        Linear(0, 15);  // on, no sample
        Ch(2, 15).flags = kFlagOn;
        Ch(2, 15).conversion = 0;  // raw
        Feed(2, 15, {1234567.0});
        DisplayInput in;
        in.cell_chars = c.asked;
        const auto lines = Refresh(in);
        ASSERT_EQ(lines.size(), 9u);
        const std::size_t w = static_cast<std::size_t>(c.width);
        std::string header(kLiveLabelChars - 1, ' ');
        for (int j = 0; j < 16; ++j) {
            const std::string number = std::to_string(j) + " ";
            header += std::string(w - number.size(), ' ') + number;
        }
        EXPECT_EQ(lines[0], header);
        for (int m = 7; m >= 0; --m) {
            const std::string& line = lines[1 + (7 - m)];
            EXPECT_EQ(line.substr(0, kLiveLabelChars),
                      std::to_string(m) + std::string(kLiveLabelChars - 1, ' '));
            // Every cell w wide; module 2's last one is written whole.
            const std::size_t wide = m == 2 ? std::max(w, c.raw_wide.size()) : w;
            EXPECT_EQ(line.size(), kLiveLabelChars + 15 * w + wide) << line;
        }
        EXPECT_EQ(Cell(lines, 7, 0, c.width), c.value);
        EXPECT_EQ(Cell(lines, 7, 1, c.width), c.off);
        EXPECT_EQ(Cell(lines, 3, 9, c.width), c.off);
        EXPECT_EQ(Cell(lines, 0, 15, c.width), c.waiting);
        EXPECT_EQ(lines[1 + (7 - 2)].substr(kLiveLabelChars + 15 * w), c.raw_wide);
    }
}

TEST_F(LiveDisplayTest, MeanIsConvertedAndTheAccumulatorsEmptied) {
    Linear(2, 3, 0.5, -1.0);
    Feed(2, 3, {10, 20, 30});  // mean 20 -> 9.0
    Ch(2, 4).flags = kFlagOn;
    Ch(2, 4).conversion = 0;
    Feed(2, 4, {123.9, 123.9});
    auto lines = Refresh();
    EXPECT_EQ(Cell(lines, 2, 3), "  9.00");
    EXPECT_EQ(Cell(lines, 2, 4), " 00123");  // raw: " %05d" of the value truncated
    EXPECT_EQ(Acc(2, 3).mean, 20.0);
    EXPECT_EQ(Acc(2, 3).sum, 0.0);
    EXPECT_EQ(Acc(2, 3).count, 0);
    lines = Refresh();
    EXPECT_EQ(Cell(lines, 2, 3), " xxxx-");  // nothing new since
    EXPECT_EQ(Acc(2, 3).mean, 20.0);         // left as it was
}

TEST_F(LiveDisplayTest, RmsShowsTheRootMeanSquareOfConvertedSamples) {
    ChannelRecord& r = Linear(1, 0);
    r.flags |= kFlagRms;
    // Converted samples 3, -3, 3, -3 (the decoding adds their squares).
    Acc(1, 0).sum = 0;
    Acc(1, 0).sum_sq = 4 * 9.0;
    Acc(1, 0).count = 4;
    const auto lines = Refresh();
    EXPECT_EQ(Cell(lines, 1, 0), "  3.00");
    EXPECT_EQ(Acc(1, 0).sum_sq, 0.0);
    EXPECT_EQ(Acc(1, 0).count, 0);
}

TEST_F(LiveDisplayTest, RunningCountWrapsAt10000AndRunsOn) {
    ChannelRecord& r = Ch(7, 9);
    r.flags = kFlagOn;
    r.conversion = 0;
    r.counter_kind = 1;
    struct Step {
        double add;
        const char* cell;
    };
    Acc(7, 9).sum = 9990;
    for (const Step& s : {Step{5, " 09995"}, Step{10, " 00005"}, Step{3, " 00008"}}) {
        Acc(7, 9).sum += s.add;
        Acc(7, 9).count = 1;
        const auto lines = Refresh();
        EXPECT_EQ(Cell(lines, 7, 9), s.cell) << s.add;
        EXPECT_EQ(Acc(7, 9).count, 0);
    }
    EXPECT_EQ(Acc(7, 9).sum, 8.0);
}

TEST_F(LiveDisplayTest, DifferenceCount) {
    struct Case {
        double sum_j, sum_next;
        const char* cell;
        bool restarted;
    };
    const Case cases[] = {
        {100, 50, " 00050", false},  {50, 100, " -0050", false},
        {1500, 300, " 00200", true},  // 1200 - 1000
        {300, 1500, " -0200", true},  // -1200 + 1000
        {999, 0, " 00999", false},   {0, 999, " -0999", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cell);
        ChannelRecord& r = Ch(7, 10);
        r.flags = kFlagOn;
        r.conversion = 0;
        r.counter_kind = 2;
        Acc(7, 10).sum = c.sum_j;
        Acc(7, 10).count = 1;
        Acc(7, 11).sum = c.sum_next;
        const auto lines = Refresh();
        EXPECT_EQ(Cell(lines, 7, 10), c.cell);
        EXPECT_EQ(Acc(7, 10).sum, c.restarted ? 0.0 : c.sum_j);
        EXPECT_EQ(Acc(7, 11).sum, c.restarted ? 0.0 : c.sum_next);
    }
}

TEST_F(LiveDisplayTest, DifferenceCountOnTheLastChannelCountsAgainstZero) {
    ChannelRecord& r = Ch(6, 31);
    r.flags = kFlagOn;
    r.conversion = 0;
    r.counter_kind = 2;
    Acc(6, 31).sum = 1234;
    Acc(6, 31).count = 1;
    Acc(7, 0).sum = 77;  // the next module's first channel is not its partner
    const auto lines = Refresh({32, 0, false});
    EXPECT_EQ(Cell(lines, 6, 31), " 00234");
    EXPECT_EQ(Acc(6, 31).sum, 0.0);
    EXPECT_EQ(Acc(7, 0).sum, 77.0);
}

TEST_F(LiveDisplayTest, ChangePerSecondStartsAtZero) {
    ChannelRecord& r = Linear(4, 2);
    r.flags |= kFlagPerSecond;
    r.rate = 100.0;
    Acc(4, 2).previous = kNoPrevious;
    Feed(4, 2, {5, 5, 5, 5});  // 4 samples: 0.04 s
    EXPECT_EQ(Cell(Refresh(), 4, 2), "  0.00");
    Feed(4, 2, {6, 6, 6, 6});  // +1 in 0.04 s
    EXPECT_EQ(Cell(Refresh(), 4, 2), " 25.00");
    EXPECT_EQ(Acc(4, 2).previous, 6.0);
}

TEST_F(LiveDisplayTest, JunctionIsTakenBeforeEveryChannelOfItsModule) {
    // Thermocouple module 5: channel 14 reads the junction (its polynomial
    // gives 20 °C), type-0 thermocouples read linear value + reference. The
    // junction of this refresh serves the channels before it as well as
    // those after it, so even the first refresh of a run is right.
    ChannelRecord& cj = Linear(5, 14);
    cj.tc_mode = kTcModeTempSensor;
    cj.conversion = 2;
    cj.phys_coef_count = 2;
    cj.phys_coef[0] = 0.0;
    cj.phys_coef[1] = 2.0;
    Feed(5, 14, {10});
    for (int k : {1, 16}) {
        ChannelRecord& tc = Linear(5, k);
        tc.conversion = 2;
        tc.tc_mode = kTcModeThermocouple;
        tc.sensor_type = 0;
        Feed(5, k, {1.5});
    }
    conv_.cj_temp[5] = 5.0;  // the previous reading
    const auto lines = Refresh({32, 0, false});
    EXPECT_EQ(Cell(lines, 5, 1), " 21.50");
    EXPECT_EQ(Cell(lines, 5, 14), " 20.00");
    EXPECT_EQ(Cell(lines, 5, 16), " 21.50");
    EXPECT_EQ(conv_.cj_temp[5], 20.0);
    EXPECT_EQ(conv_.cj_channel[5], 14);
    // A refresh in which the sensor got no sample keeps its last reading.
    Feed(5, 1, {2.5});
    EXPECT_EQ(Cell(Refresh({32, 0, false}), 5, 1), " 22.50");
}

// Which channel is a module's junction: its temperature sensor (channel 14
// first when it is one), never a channel of another kind; none gives 0 °C,
// said once in the run and beside each thermocouple's value. A temperature
// sensor is converted by its own polynomial wherever it sits.
TEST_F(LiveDisplayTest, TheJunctionIsTheModulesTemperatureSensor) {
    // Sensors whose polynomial gives 4 °C per count; a type-0 thermocouple
    // on channel 0 shows its linear value (1.5) plus the junction.
    struct Sensor {
        int channel;
        double counts;
        bool on;
    };
    struct Case {
        const char* name;
        std::vector<Sensor> sensors;
        bool counter_on_14;
        int junction;    // the channel taken, -1 none
        double cj;       // °C
    };
    const Case cases[] = {
        {"sensor on 14", {{14, 10, true}}, false, 14, 40.0},
        {"sensors on 3 and 14: 14 first", {{3, 20, true}, {14, 10, true}}, false, 14, 40.0},
        {"sensor on 13, a counter on 14", {{13, 5, true}}, true, 13, 20.0},
        {"sensors on 9 and 13: the lowest", {{13, 5, true}, {9, 2, true}}, false, 9, 8.0},
        {"sensor on 14 is off: the one on 6", {{14, 10, false}, {6, 3, true}}, false, 6, 12.0},
        {"no sensor, a counter on 14", {}, true, -1, 0.0},
        {"only a sensor that is off", {{14, 10, false}}, false, -1, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        ChannelRecord& tc = Linear(2, 0);
        tc.conversion = 2;
        tc.tc_mode = kTcModeThermocouple;
        tc.sensor_type = 0;
        Feed(2, 0, {1.5});
        for (const Sensor& s : c.sensors) {
            ChannelRecord& r = Linear(2, s.channel);
            if (!s.on) r.flags &= static_cast<std::uint16_t>(~kFlagOn);
            r.tc_mode = kTcModeTempSensor;
            r.conversion = 2;
            r.phys_coef_count = 2;
            r.phys_coef[1] = 4.0;
            Feed(2, s.channel, {s.counts});
        }
        if (c.counter_on_14) {
            ChannelRecord& counter = Linear(2, 14);
            counter.counter_kind = kCounterWrap;
            Feed(2, 14, {537.0});
        }
        conv_.cj_temp[2] = 99.0;  // an earlier reading never outlives its sensor
        const auto lines = Refresh({16, 0, true});
        EXPECT_EQ(conv_.cj_channel[2], c.junction);
        EXPECT_DOUBLE_EQ(conv_.cj_temp[2], c.cj);
        EXPECT_NEAR(std::stod(frame_->label[2][0]), 1.5 + c.cj, c.junction < 0 ? 5e-4 : 1e-9);
        const std::string label = frame_->label[2][0];
        if (c.junction < 0) {
            EXPECT_EQ(label, "   1.500 @0\u00b0C");  // as wide as "%13.6f"
        } else {
            EXPECT_EQ(label.find('@'), std::string::npos) << label;
        }
        EXPECT_EQ(conv_.cj_missing_told[2], c.junction < 0);
        // Every sensor that is on shows its own temperature, never ohms plus
        // a junction.
        for (const Sensor& s : c.sensors) {
            if (s.on) {
                EXPECT_NEAR(std::stod(frame_->label[2][s.channel]), 4.0 * s.counts, 1e-9)
                    << "sensor on " << s.channel;
            }
        }
    }
    // A thermocouple that is not in the physical view (raw or calibrated)
    // needs no junction: nothing is said, and its label is the usual one.
    for (std::int32_t view : {kConversionRaw, kConversionCalibrated}) {
        SCOPED_TRACE(view);
        SetUp();
        ChannelRecord& r = Linear(2, 0);
        r.tc_mode = kTcModeThermocouple;
        r.conversion = view;
        Feed(2, 0, {1.5});
        Refresh({16, 0, true});
        EXPECT_FALSE(conv_.cj_missing_told[2]);
        EXPECT_EQ(std::string(frame_->label[2][0]), "     1.500000");
    }
}

// The junction sensor gives the module's reference through its whole chain
// (calibration row, then polynomial) whatever view it is shown in; a sensor
// without a polynomial gives no temperature and is no junction.
// Expectations from the type K reference table (ITS-90, mV, cold junction
// at 0 °C): E(25) = 1.000, E(220) = 8.940, E(230) = 9.343, E(250) = 10.153
// (linear interpolation between 10 °C entries is good to 0.01 °C here).
TEST_F(LiveDisplayTest, JunctionSensorGivesTheReferenceWhateverItsView) {
    // Sensor resistance at 25 °C by its own relation T = c0 + c1 R.
    constexpr double kC0 = -234.653055014812, kC1 = 4.69305160380185;
    const double r25 = (25.0 - kC0) / kC1;  // 55.327 ohm
    constexpr double kOhmPerCount = 0.01;
    constexpr double kEmf = 10.153 - 1.000;  // K at 250 °C, junction at 25 °C
    constexpr double kMvPerCount = 0.001;
    // Reference 0 °C: E = 9.153 lies at 220 + 10 (9.153 - 8.940) / 0.403.
    const double t_at_0 = 220.0 + 10.0 * (kEmf - 8.940) / (9.343 - 8.940);

    struct Case {
        const char* name;
        int conversion;
        bool polynomial;
        bool rms;
        double cj;      // the module's reference after the refresh
        double shown;   // channel 14's own value
        double tc;      // the type K channel, converted with that reference
    };
    const Case cases[] = {
        {"raw view", 0, true, false, 25.0, r25 / kOhmPerCount, 250.0},
        {"calibrated view", 1, true, false, 25.0, r25, 250.0},
        {"physical view", 2, true, false, 25.0, 25.0, 250.0},
        {"raw view, RMS", 0, true, true, 25.0, r25 / kOhmPerCount, 250.0},
        {"calibrated view, RMS", 1, true, true, 25.0, r25, 250.0},
        // Its samples converted as they came: shown as they are, not
        // converted once more.
        {"physical view, RMS", 2, true, true, 25.0, 25.0, 250.0},
        {"no polynomial, raw view", 0, false, false, 0.0, r25 / kOhmPerCount, t_at_0},
        {"no polynomial, calibrated view", 1, false, false, 0.0, r25, t_at_0},
        {"no polynomial, physical view", 2, false, false, 0.0, 0.0, t_at_0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        ChannelRecord& tc = Linear(7, 0, kMvPerCount);
        tc.tc_mode = kTcModeThermocouple;
        tc.conversion = 2;
        tc.sensor_type = 3;  // K
        ChannelRecord& cj = Linear(7, 14, kOhmPerCount);
        cj.tc_mode = kTcModeTempSensor;
        cj.conversion = c.conversion;
        if (c.polynomial) {
            cj.phys_coef_count = 2;
            cj.phys_coef[0] = kC0;
            cj.phys_coef[1] = kC1;
        }
        if (c.rms) cj.flags |= kFlagRms;
        Feed(7, 0, {kEmf / kMvPerCount, kEmf / kMvPerCount});
        // An RMS channel sums the values the decoding converted per
        // sample: raw counts in view 0, calibrated ohms in view 1, degrees
        // in view 2.
        const double sample = !c.rms || c.conversion == 0 ? r25 / kOhmPerCount
                              : c.conversion == 1         ? r25
                                                          : 25.0;
        Feed(7, 14, {sample, sample});
        if (c.rms) Acc(7, 14).sum_sq = 2 * sample * sample;
        Refresh({16, 0, true});
        EXPECT_NEAR(conv_.cj_temp[7], c.cj, 1e-9);
        EXPECT_NEAR(std::stod(frame_->label[7][14]), c.shown, 1e-6);
        EXPECT_NEAR(std::stod(frame_->label[7][0]), c.tc, 0.05);
    }
}

TEST_F(LiveDisplayTest, ValuesPanelFormatsWithAPointInAnyLocale) {
    test_support::CommaLocale comma;  // the session's decimal comma never shows
    ASSERT_TRUE(comma.ok()) << comma.why();
    struct Case {
        double v;
        const char* text;
    };
    const Case cases[] = {
        {12.5, "    12.500000"},          {1e14, "1e+14"},   {1e13, "10000000000000.000000"},
        {-1e12, "-1000000000000.000000"}, {-2e12, "-2e+12"}, {0.0, "     0.000000"},
    };
    Linear(3, 5);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        char buffer[kValueLabelChars];
        FormatValueLabel(buffer, sizeof buffer, c.v);
        EXPECT_STREQ(buffer, c.text);
        Feed(3, 5, {c.v});
        Refresh({16, 0, true});
        EXPECT_TRUE(frame_->label_set[3][5]);
        EXPECT_STREQ(frame_->label[3][5], c.text);
        EXPECT_FALSE(frame_->label_set[3][6]);  // off: the label is left alone
    }
    Feed(3, 5, {1.0});
    Refresh({16, 0, false});
    EXPECT_FALSE(frame_->label_set[3][5]);  // panel not shown
}

TEST_F(LiveDisplayTest, StripChartPoints) {
    ChannelRecord& a = Linear(0, 0);
    a.trace = 1;
    a.colour = 0x00FF00;
    ChannelRecord& b = Linear(2, 7);
    b.trace = 3;  // trace 2 was freed
    cfg_->strip_slots[0] = 1;
    cfg_->strip_slots[2] = 1;
    ds_.strip_shift_coarse = 10;
    ds_.strip_shift_fine = 2;
    Feed(0, 0, {40});
    Feed(2, 7, {-3});
    ds_.strip_values[1] = 555;  // a freed trace's last value is not drawn
    Refresh({16, 2, false});
    ASSERT_EQ(frame_->strip_traces, 3);
    EXPECT_EQ(frame_->strip_points[0], 28.0);
    EXPECT_TRUE(std::isnan(frame_->strip_points[1]));
    EXPECT_EQ(frame_->strip_points[2], -15.0);
    EXPECT_EQ(frame_->strip_colour[0], 0x00FF00);
    EXPECT_EQ(frame_->strip_colour[2], 0x000000);  // white (no colour) draws black
    EXPECT_EQ(ds_.strip_values[0], 28.0);

    // No sample for trace 3 this time: it keeps its last point.
    Feed(0, 0, {20});
    Refresh({16, 2, false});
    EXPECT_EQ(frame_->strip_points[0], 8.0);
    EXPECT_EQ(frame_->strip_points[2], -15.0);

    Refresh({16, 0, false});  // no charted channel is on
    EXPECT_EQ(frame_->strip_traces, 0);
}

TEST(HighestHeldTrace, Slots) {
    auto cfg = std::make_unique<ConfigState>();
    FerrunClear(*cfg);
    EXPECT_EQ(HighestHeldTrace(*cfg), 0);
    cfg->strip_slots[4] = 1;
    EXPECT_EQ(HighestHeldTrace(*cfg), 5);
    cfg->strip_slots[7] = 1;
    EXPECT_EQ(HighestHeldTrace(*cfg), 8);
}

}  // namespace
}  // namespace ostrel
