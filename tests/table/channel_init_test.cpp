// Pins the per-kind channel initialisation: unit-code decoding, the raw
// spans, ranges, calibration rows and display scales each kind writes from
// the calibration scratch, the Lumbo sub-modules, the fields refreshed on
// every call with or without init, and the Jorne physical view reading the
// pulse frequency over N.
#include "table/channel_init.h"
#include "modules/kinds.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "acq/live_display.h"
#include "acq/stream.h"
#include "table_fixture.h"
#include "tests/support/noting_sink.h"

namespace ostrel {
namespace {

using tvk_standin::Rec;

// The top three bits select a prefix row and the low five a unit row. 4 << 5 is 128: prefix row 4,
// scale 1, with unit row 0, which decodes to unit 16.
constexpr std::uint8_t kVolt = 4 << 5;       // no prefix, volt
constexpr std::uint8_t kMilliVolt = 3 << 5;  // "m", volt

TEST(DecodeUnitCode, PrefixRowAndUnit) {
    struct Case {
        std::uint8_t code;
        double scale;
        int unit;
    };
    // Each step of the prefix row divides the scale by 1000, from 1e12 at row 0 to 1e-9 at row 7.
    // For example (2 << 5) | 1 is 65: row 2 gives 1e6 and unit row 1 gives unit 4. The rows tried
    // above 2 (3, 17 and 31) decode to unit 0.
    const Case cases[] = {
        {kVolt, 1.0, 16},        {kMilliVolt, 1000.0, 16}, {(4 << 5) | 1, 1.0, 4},
        {(4 << 5) | 2, 1.0, 18}, {(4 << 5) | 3, 1.0, 0},   {(4 << 5) | 31, 1.0, 0},
        {(2 << 5) | 1, 1e6, 4},  {(5 << 5) | 2, 1e-3, 18}, {(7 << 5), 1e-9, 16},
        {0, 1e12, 16},           {(6 << 5) | 17, 1e-6, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.code));
        const UnitDecode d = DecodeUnitCode(c.code);
        EXPECT_DOUBLE_EQ(d.scale, c.scale);
        EXPECT_EQ(d.unit, c.unit);
    }
}

class ChannelInitTest : public TableFixture {
  public:
    // Fills the scratch from index 0 upward. Entries past the end of the list keep what they held
    // before, so a test has to list a record for each range its kind will load.
    static void Scratch(std::initializer_list<TVK_CalRecord> recs) {
        int i = 0;
        for (const auto& r : recs) TheTable().cal_scratch[i++] = r;
    }
};

TEST_F(ChannelInitTest, AnalogKindsLoadRangesAndCalibrationFromTheScratch) {
    struct Case {
        const char* name;
        int kind;
        double raw_min, raw_max;
        std::vector<double> high;  // range_high after scaling
        // One entry per range. Its length decides how many scratch records are written, and a
        // value of 1000 selects the millivolt code for that record.
        std::vector<double> scale;
    };
    // The limits are volts times the display scale, so Alvo's range 3 of 0.15625 V in mV is
    // expected as 156.25, while its range 0 in plain volts stays 10. The raw spans are signed
    // 14-bit (-8192 to 8191), 16-bit and 18-bit (-131072 to 131071).
    const Case cases[] = {
        {"Alvo, range 3 in mV",
         TVK_KIND_ALVO,
         -8192,
         8191,
         {10, 2.5, 0.625, 156.25},
         {1, 1, 1, 1000}},
        {"Bemo", TVK_KIND_BEMO, -32768, 32767, {10, 4.5, 1.5}, {1, 1, 1}},
        {"Esko", TVK_KIND_ESKO, -8192, 8191, {5, 0.99}, {1, 1}},
        {"Hento, ranges 0..3 in mV",
         TVK_KIND_HENTO,
         -131072,
         131071,
         {100, 50, 1000, 500, 10, 5},
         {1000, 1000, 1000, 1000, 1, 1}},
        {"Dunel", TVK_KIND_DUNEL, -131072, 131071, {10, 5}, {1, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Called by hand because the framework runs it once per test, not once per turn of this
        // loop.
        SetUp();
        // Each range gets a different row, such as offset -1 and gain 1e-4 for range 0 and offset
        // 0.5 and gain 4e-4 for range 3, so a row loaded into the wrong range fails the
        // comparison.
        for (std::size_t r = 0; r < c.scale.size(); ++r)
            TheTable().cal_scratch[r] =
                Rec(0.5f * r - 1.0f, 1e-4f * (r + 1), c.scale[r] == 1000 ? kMilliVolt : kVolt);
        ChannelRecord& rec = Channel(3, 1);
        rec.range_low[7] = -42;  // beyond the kind's ranges: untouched
        const KindStep step = ChannelInitStep(c.kind, 3, 1, 1);
        EXPECT_EQ(step.display_bound, 16);
        EXPECT_FALSE(step.relay_mark);
        EXPECT_EQ(rec.raw_min, c.raw_min);
        EXPECT_EQ(rec.raw_max, c.raw_max);
        EXPECT_EQ(rec.range_count, int(c.high.size()));
        EXPECT_EQ(rec.cal_width, 2);
        for (std::size_t r = 0; r < c.high.size(); ++r) {
            SCOPED_TRACE(r);
            EXPECT_DOUBLE_EQ(rec.range_high[r], c.high[r]);
            EXPECT_DOUBLE_EQ(rec.range_low[r], -c.high[r]);
            EXPECT_EQ(rec.range_scale[r], c.scale[r]);
            EXPECT_EQ(rec.cal[r][0], 0.5f * r - 1.0f);
            // The expected value repeats the float arithmetic that filled the scratch. A double
            // 1e-4 would differ in the last digits and the exact comparison would fail.
            EXPECT_EQ(rec.cal[r][1], 1e-4f * (r + 1));
        }
        EXPECT_EQ(rec.range_low[7], -42);
        // Volt and millivolt codes both decode to unit 16, so kinds that mix the two still end
        // with one unit; only range_scale tells the ranges apart.
        EXPECT_EQ(rec.unit, 16);
        EXPECT_EQ(rec.reserved_448, 0.1);
        EXPECT_FALSE(rec.flags & kFlagOn);  // init never switches analog channels on
    }
}

TEST_F(ChannelInitTest, UnitComesFromTheLastRangesCode) {
    // Ranges 0 to 2 carry unit row 1 (unit 4) and range 3 carries row 2 (unit 18). The record has
    // a single unit field for all ranges, so 18 shows that the last one wins.
    Scratch({Rec(0, 1, (4 << 5) | 1), Rec(0, 1, (4 << 5) | 1), Rec(0, 1, (4 << 5) | 1),
             Rec(0, 1, (4 << 5) | 2)});
    ChannelInitStep(TVK_KIND_ALVO, 0, 0, 1);
    EXPECT_EQ(Channel(0, 0).unit, 18);
}

TEST_F(ChannelInitTest, DunelSampleWidth) {
    // Filled once, before the loop. The second pass still expects gains from these records, so the
    // test relies on FerrunClear leaving cal_scratch alone.
    Scratch({Rec(0.25f, 2e-5f, kVolt), Rec(0.5f, 1e-5f, kVolt)});
    for (int bits16 : {0, 1}) {
        SCOPED_TRACE(bits16);
        FerrunClear();
        TheProgramming().dunel_16bit = bits16;
        Channel(0, 19).sensor_type = 5;  // low bits get replaced too
        ChannelInitStep(TVK_KIND_DUNEL, 0, 3, 1);
        const ChannelRecord& rec = Channel(0, 3);
        // The 16-bit span is a quarter of the 18-bit one, so each raw step is worth four times as
        // much: a gain of 2e-5 becomes 8e-5. Dividing 131071 by 4 also gives the fractional
        // raw_max of 32767.75.
        const double d = bits16 ? 4 : 1;
        EXPECT_EQ(rec.raw_min, bits16 ? -32768.0 : -131072.0);
        EXPECT_EQ(rec.raw_max, bits16 ? 32767.75 : 131071.0);
        EXPECT_DOUBLE_EQ(rec.cal[0][1], 2e-5f * d);
        EXPECT_DOUBLE_EQ(rec.cal[1][1], 1e-5f * d);
        EXPECT_EQ(rec.cal[0][0], 0.25);  // offsets are not scaled
        EXPECT_EQ(rec.sensor_type, bits16 ? 0 : 0x20000);
        // Channel 19 is 3 + 16: initialising channel 3 writes the same word into the record 16
        // places higher, so both must change together when the sample width changes.
        EXPECT_EQ(Channel(0, 19).sensor_type, bits16 ? 0 : 0x20000);
    }
}

TEST_F(ChannelInitTest, CirraUsesItsOwnRecordAndMarksThePairShift) {
    // Only record 2 differs from the others, so the values below can come from no other record. It
    // matches the channel number being initialised.
    Scratch({Rec(1, 1, kVolt), Rec(1, 1, kVolt), Rec(-2.5f, 3e-7f, kMilliVolt), Rec(1, 1, kVolt)});
    Channel(5, 2).sensor_type = 3;
    const KindStep step = ChannelInitStep(TVK_KIND_CIRRA, 5, 2, 1);
    EXPECT_EQ(step.display_bound, 4);
    const ChannelRecord& rec = Channel(5, 2);
    EXPECT_EQ(rec.raw_min, 0);
    EXPECT_EQ(rec.raw_max, 16777215);
    EXPECT_EQ(rec.range_count, 1);
    EXPECT_EQ(rec.cal[0][0], -2.5);
    EXPECT_EQ(rec.cal[0][1], double(3e-7f));
    EXPECT_EQ(rec.range_low[0], -2.5);  // not multiplied by the scale
    // The upper limit is the 24-bit maximum times the gain, about 5.03. The offset of -2.5 is not
    // added in.
    EXPECT_DOUBLE_EQ(rec.range_high[0], 16777215 * double(3e-7f));
    EXPECT_EQ(rec.range_scale[0], 1000);
    EXPECT_EQ(rec.unit, 16);
    EXPECT_EQ(rec.sensor_type, 0x80000);
    // The pair is channel 2 and channel 2 + 4. Channel 3, checked next, lies between them and must
    // keep its zero.
    EXPECT_EQ(Channel(5, 6).sensor_type, 0x80000);
    EXPECT_EQ(Channel(5, 3).sensor_type, 0);
    // Without init the bound is still 4 and nothing is reloaded.
    TheTable().cal_scratch[2] = Rec(9, 9, kVolt);
    EXPECT_EQ(ChannelInitStep(TVK_KIND_CIRRA, 5, 2, 0).display_bound, 4);
    EXPECT_EQ(rec.cal[0][0], -2.5);
}

TEST_F(ChannelInitTest, IlvaFixedRangesAndPhysicalLimitsFollowTheRange) {
    Channel(1, 4).cal[0][0] = 0.125;  // balance row: not touched by init
    Channel(1, 4).range = 0;
    ChannelInitStep(TVK_KIND_ILVA, 1, 4, 1);
    ChannelRecord& rec = Channel(1, 4);
    EXPECT_EQ(rec.raw_min, -32768);
    EXPECT_EQ(rec.raw_max, 32767);
    EXPECT_EQ(rec.range_count, 5);
    const double b[5] = {35, 25, 10, 5, 2.5};
    for (int r = 0; r < 5; ++r) {
        EXPECT_EQ(rec.range_high[r], b[r]);
        EXPECT_EQ(rec.range_low[r], -b[r]);
        EXPECT_EQ(rec.range_scale[r], 1000);
    }
    EXPECT_EQ(rec.unit, 16);
    EXPECT_EQ(rec.phys_unit, 32);
    EXPECT_EQ(rec.phys_coef_count, 2);
    // The physical limits are the current range's limits times this coefficient: 35 * 0.2 = 7 for
    // range 0, and 10 * 0.2 = 2 after the change to range 2 below.
    EXPECT_EQ(rec.phys_coef[1], 0.2);
    EXPECT_EQ(rec.phys_high, 7.0);
    EXPECT_EQ(rec.phys_low, -7.0);
    EXPECT_EQ(rec.cal[0][0], 0.125);

    // A range change followed by a refresh without init.
    auto before = std::make_unique<ChannelRecord>(rec);
    // Writing the range alone changes no limits; the call that follows recomputes them. The byte
    // comparisons then show that calibration and range tables were not rewritten along the way.
    rec.range = 2;
    ChannelInitStep(TVK_KIND_ILVA, 1, 4, 0);
    EXPECT_EQ(rec.phys_high, 2.0);
    EXPECT_EQ(rec.phys_low, -2.0);
    EXPECT_EQ(std::memcmp(rec.cal, before->cal, sizeof rec.cal), 0);
    EXPECT_EQ(std::memcmp(rec.range_high, before->range_high, sizeof rec.range_high), 0);

    // A range beyond the table measures with gain code 4: the 2.5 mV range.
    for (int range : {7, 15, -1}) {
        // All three indexes fall outside the five ranges, below as well as above, and must give
        // the last range's limits: 2.5 * 0.2 = 0.5.
        rec.range = range;
        ChannelInitStep(TVK_KIND_ILVA, 1, 4, 0);
        EXPECT_EQ(rec.phys_high, 0.5) << range;
        EXPECT_EQ(rec.phys_low, -0.5) << range;
    }
}

TEST_F(ChannelInitTest, JorneCounter) {
    struct Case {
        int divisor;
        int conversion;
        int divisor_after;
        double rate;
        double phys_high;
    };
    // A divisor of 0 is replaced by 1000, and a nonzero one is kept. Conversion 2 gives the rate
    // 250, the others tried give the full 3 MHz. The upper limit is 1.5 MHz over the divisor, so
    // 1500 for 1000 and 6000 for 250.
    const Case cases[] = {
        {0, 1, 1000, 3000000, 1500},
        {0, 2, 1000, 250, 1500},
        {250, 0, 250, 3000000, 6000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.divisor * 10 + c.conversion);
        FerrunClear();
        ChannelRecord& rec = Channel(2, 1);
        rec.counter_divisor = c.divisor;
        rec.conversion = c.conversion;
        ChannelInitStep(TVK_KIND_JORNE, 2, 1, 1);
        EXPECT_EQ(rec.counter_divisor, c.divisor_after);
        EXPECT_EQ(rec.rate, c.rate);
        EXPECT_EQ(rec.phys_high, c.phys_high);
        EXPECT_EQ(rec.phys_low, 0);
        // A count of x level changes in a value of 12001 samples at 3 MHz
        // reads x / 2 pulses per 12001 / 3e6 s, divided by N, in Hz; no
        // change reads 0 Hz.
        const double hz_per_change = 3e6 / 2 / 12001 / c.divisor_after;
        EXPECT_EQ(rec.phys_coef_count, 2);
        // A count x calibrates to y = 8x - 4, and the physical value is coef[0] + coef[1] * y.
        // With coef[0] = 4 * coef[1] the constant cancels and 8 * coef[1] * x remains, so zero
        // changes read exactly 0. At N = 1000 one change is worth about 0.125 Hz.
        EXPECT_DOUBLE_EQ(rec.phys_coef[1] * 8, hz_per_change);
        EXPECT_DOUBLE_EQ(rec.phys_coef[0], 4 * rec.phys_coef[1]);
        EXPECT_EQ(rec.cal[0][0], -4);
        EXPECT_EQ(rec.cal[0][1], 8);
        EXPECT_EQ(rec.raw_min, -10);
        EXPECT_EQ(rec.range_high[0], 10);
        EXPECT_EQ(rec.range_count, 1);
        EXPECT_EQ(rec.unit, 16);
        EXPECT_EQ(rec.phys_unit, 10);
    }
    // Without init the rate is not recomputed, but the unit is refreshed.
    ChannelRecord& rec = Channel(2, 1);
    // The last case left the rate at 3 MHz. Conversion 2 would give 250 if the rate were
    // recomputed, so the unchanged 3000000 below proves that it is not.
    rec.conversion = 2;
    rec.phys_unit = 0;
    ChannelInitStep(TVK_KIND_JORNE, 2, 1, 0);
    EXPECT_EQ(rec.rate, 3000000);
    EXPECT_EQ(rec.phys_unit, 10);
}

// A Jorne channel set up for the physical view, fed logic levels sampled at
// 3 MHz from a pulse train, reads the pulse frequency divided by N in Hz
// through the stream decoding (transition counts) and the display refresh.
TEST_F(ChannelInitTest, JornePhysicalViewReadsThePulseFrequencyOverN) {
    struct Case {
        double frequency;  // Hz
        double duty;
        int divisor;
    };
    const Case cases[] = {
        {1000.0, 0.5, 1},    {25000.0, 0.3, 1},  {1000.0, 0.5, 1000},
        {25000.0, 0.3, 1000}, {12345.6, 0.1, 7}, {1500000.0, 0.5, 1},  // a change every sample
    };
    constexpr double kSampleRate = 3e6;
    constexpr int kValues = 125;  // 0.5 s of values
    constexpr std::uint32_t kRingWords = 1u << 16;
    std::vector<std::uint16_t> ring(kRingWords);
    auto st = std::make_unique<StreamState>();
    auto rs = std::make_unique<RecordingState>();
    auto frame = std::make_unique<DisplayFrame>();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.frequency << " Hz, N " << c.divisor);
        FerrunClear();
        ChannelRecord& rec = Channel(6, 1);
        rec.flags |= kFlagOn;
        rec.conversion = 2;
        rec.counter_divisor = c.divisor;
        ChannelInitStep(TVK_KIND_JORNE, 6, 1, 1);
        EXPECT_EQ(rec.rate, 250.0);

        RingView view{ring.data(), kRingWords, 0, 0};
        // The stream, recording and frame objects are shared by all cases, so each case restarts
        // the stream here; the exact value count checked below depends on starting from zero.
        StreamStartRun(*st, TheConfig(), 16, view);
        // The slot sits above the low five bits and the channel within them: 6 << 5 | 1 is 193.
        // Each sample takes two ring words, this tag and then the level.
        const std::uint16_t tag = static_cast<std::uint16_t>(6 << 5 | 1);
        const std::int64_t samples = std::int64_t{kValues} * (kTransitionRun + 1);
        for (std::int64_t i = 0; i < samples; ++i) {
            const double phase = static_cast<double>(i) * c.frequency / kSampleRate;
            const bool high = phase - std::floor(phase) < c.duty;
            ring[view.write_index] = tag;
            ring[view.write_index + 1] = high ? 1 : 0;
            view.write_index = (view.write_index + 2) % kRingWords;
            view.words_written += 2;
            // Decoding after each half ring, 32768 words or 16384 samples, keeps the writer from
            // overtaking data not yet read. The call after the loop picks up the remaining part of
            // a half.
            if (view.words_written % (kRingWords / 2) == 0)
                test_support::Decode(*st, *rs, TheConfig(), view);
        }
        test_support::Decode(*st, *rs, TheConfig(), view);
        EXPECT_EQ(st->lost_samples, 0u);
        EXPECT_EQ(st->acc[6][1].count, kValues);

        ConversionState conv{};
        LiveDisplayState ds{};
        DisplayRefresh(*st, TheConfig(), conv, ds, {16, 0, true}, *frame);
        // The count of a whole run of samples is off by at most two level
        // changes: 3e6 / samples Hz.
        const double tolerance = kSampleRate / static_cast<double>(samples) / c.divisor;
        // The value is parsed back from the label text, so the rounding of the display has to fit
        // in the tolerance too. That is about 2 Hz at N = 1 and 0.002 Hz at N = 1000.
        EXPECT_NEAR(std::stod(frame->label[6][1]), c.frequency / c.divisor, tolerance);
        // The 1.5 MHz case with N = 1 lands exactly on the limit, hence less-or-equal.
        EXPECT_LE(c.frequency / c.divisor, rec.phys_high);
    }
}

TEST_F(ChannelInitTest, OutputChannelUsableOnlyForAnOffsetStrictlyInsideTheCodeRange) {
    // Usable means greater than 0 and less than 65536; both ends are tried, as well as values just
    // inside and beyond them.
    const std::pair<float, bool> cases[] = {
        {32768.0f, true}, {1.0f, true},   {65535.0f, true},  {65536.0f, false},
        {0.0f, false},    {-5.0f, false}, {70000.0f, false},
    };
    for (const auto& [offset, usable] : cases) {
        SCOPED_TRACE(offset);
        FerrunClear();
        ChannelRecord& rec = Channel(4, 2);
        rec.flags = usable ? 0 : kFlagOutOn;  // starts in the opposite state
        // A marker value: a record with an unusable offset must leave the earlier calibration in
        // place, not just clear the output flag.
        rec.cal[0][0] = 11;
        TheTable().cal_scratch[0] = Rec(offset, -3.0f, 0);
        ChannelInitStep(TVK_KIND_FOLT, 4, 2, 1);
        EXPECT_EQ((rec.flags & kFlagOutOn) != 0, usable);
        EXPECT_EQ(rec.cal[0][0], usable ? double(offset) : 11.0);
        if (usable) {
            EXPECT_EQ(rec.cal[0][1], -3.0);
        }
    }
}

TEST_F(ChannelInitTest, RelayModuleSitsOutRunsWithAllRelaysShownOff) {
    Channel(6, 1).passive = 0x55;
    KindStep step = ChannelInitStep(TVK_KIND_GARRO, 6, 3, 1);
    EXPECT_TRUE(step.relay_mark);
    // The call names channel 3, yet the result goes into the passive fields of channels 0 and 1,
    // which serve the whole module. The 0x55 set beforehand shows whether channel 1 was really
    // written.
    EXPECT_EQ(Channel(6, 0).passive, 1);
    EXPECT_EQ(Channel(6, 1).passive, 0);
    Channel(6, 1).passive = 0x55;
    step = ChannelInitStep(TVK_KIND_GARRO, 6, 3, 0);
    EXPECT_FALSE(step.relay_mark);
    EXPECT_EQ(Channel(6, 1).passive, 0x55);
}

TEST_F(ChannelInitTest, LumboSubModules) {
    struct Case {
        std::uint8_t code;
        double raw_min, raw_max, low, high;
        int tc_mode;
        std::function<void(const ChannelRecord&)> check;
    };
    const Case cases[] = {
        {TVK_LUMBO_IN_0_20, -8192, 8191, 0, 20, 0, nullptr},
        {TVK_LUMBO_IN_PM20, -8192, 8191, -20, 20, 0, nullptr},
        {TVK_LUMBO_IN_0_20_B, -8192, 8191, 0, 20, 0, nullptr},
        {TVK_LUMBO_IN_PM10, -8192, 8191, -10, 10, 0, nullptr},
        {TVK_LUMBO_IN_PM5, -8192, 8191, -5, 5, 0,
         [](const ChannelRecord& r) {
             EXPECT_EQ(r.phys_low, -5);
             EXPECT_EQ(r.phys_high, 5);
         }},
        {TVK_LUMBO_THERMOCOUPLE, -8192, 8191, -10, 75, 1,
         [](const ChannelRecord& r) {
             EXPECT_EQ(r.phys_unit, 23);
             EXPECT_EQ(r.phys_low, -10);  // no thermocouple ranges wired in
             EXPECT_EQ(r.phys_high, 75);
         }},
        {TVK_LUMBO_TEMP_SENSOR, -8192, 8191, 0, 190, 2,
         [](const ChannelRecord& r) {
             EXPECT_EQ(r.phys_unit, 23);
             // These limits are set on their own, not derived from the range: the coefficients
             // would turn the range ends 0 and 190 into about -234.7 and 657.
             EXPECT_EQ(r.phys_low, -50);
             EXPECT_EQ(r.phys_high, 200);
             EXPECT_EQ(r.phys_coef_count, 2);
             EXPECT_EQ(r.phys_coef[0], -234.653055014812);
             EXPECT_EQ(r.phys_coef[1], 4.69305160380185);
         }},
        {TVK_LUMBO_COUNTER, 0, 9999, 0, 9999, 0,
         [](const ChannelRecord& r) { EXPECT_EQ(r.counter_kind, 1); }},
        {TVK_LUMBO_DIFF_COUNTER, -999, 999, -999, 999, 0,
         [](const ChannelRecord& r) { EXPECT_EQ(r.counter_kind, 2); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.code));
        SetUp();
        tvk_standin::script.cal = [](std::string_view, int slot, const std::vector<double>& a) {
            return Rec(float(slot), float(a[0]) * 1e-3f, kMilliVolt);
        };
        TheTable().kemmo_config[3][5] = c.code;
        ChannelRecord& rec = Channel(3, 5);
        // None of the cases expects 9, so the sub-modules with mode 0 also prove that the field is
        // written.
        rec.tc_mode = 9;
        ChannelInitStep(TVK_KIND_LUMBO, 3, 5, 1);
        // Unlike the analog kinds, a Lumbo channel with a known code is switched on by its init.
        EXPECT_TRUE(rec.flags & kFlagOn);
        EXPECT_EQ(rec.raw_min, c.raw_min);
        EXPECT_EQ(rec.raw_max, c.raw_max);
        EXPECT_EQ(rec.range_low[0], c.low);  // not multiplied by the scale
        EXPECT_EQ(rec.range_high[0], c.high);
        EXPECT_EQ(rec.range_count, 1);
        EXPECT_EQ(rec.cal[0][0], 3.0);
        EXPECT_EQ(rec.cal[0][1], double(5.0f * 1e-3f));
        EXPECT_EQ(rec.range_scale[0], 1000);
        EXPECT_EQ(rec.unit, 16);
        EXPECT_EQ(rec.rate, 250);
        EXPECT_EQ(rec.reserved_448, 0.3);
        EXPECT_EQ(rec.tc_mode, c.tc_mode);
        if (c.check) c.check(rec);
        const auto reads = tvk_standin::Named("Lumbo_ReadCC");
        // One init makes exactly one driver read. The count holds for every case only if SetUp
        // also empties the call log.
        ASSERT_EQ(reads.size(), 1u);
        EXPECT_EQ(reads[0].slot, 3);
        EXPECT_EQ(reads[0].args[0], 5);
    }
}

void FakeTcRange(int type, double* low, double* high) {
    // For other types both outputs stay as the caller set them, so a caller that skipped the reset
    // to -10 and 75 would show the previous type's limits.
    if (type == 2) {
        *low = -270;
        *high = 1372;
    }
}

TEST_F(ChannelInitTest, ThermocoupleLimitsComeFromTheThermocoupleRangeOnEveryCall) {
    TheTable().tc_range = FakeTcRange;
    TheTable().kemmo_config[0][1] = TVK_LUMBO_THERMOCOUPLE;
    ChannelRecord& rec = Channel(0, 1);
    rec.sensor_type = 2;
    ChannelInitStep(TVK_KIND_LUMBO, 0, 1, 1);
    EXPECT_EQ(rec.phys_low, -270);
    EXPECT_EQ(rec.phys_high, 1372);
    // Another type: reset to -10..75 first, which the range leaves alone.
    rec.sensor_type = 0;
    ChannelInitStep(TVK_KIND_LUMBO, 0, 1, 0);
    EXPECT_EQ(rec.phys_low, -10);
    EXPECT_EQ(rec.phys_high, 75);
    EXPECT_EQ(rec.tc_mode, 1);
    EXPECT_EQ(tvk_standin::Named("Lumbo_ReadCC").size(), 1u);  // only with init
}

TEST_F(ChannelInitTest, AnUnknownLumboCodeLeavesTheRecordUntouched) {
    for (std::uint8_t code :
         {std::uint8_t{0x00}, std::uint8_t{0x06}, std::uint8_t{0x12}, std::uint8_t{0xFF}}) {
        SCOPED_TRACE(int(code));
        TheTable().kemmo_config[2][7] = code;
        ChannelRecord& rec = Channel(2, 7);
        // Nonzero values, so that a reset of the rate or the thermocouple mode would show up in
        // the byte comparison.
        rec.rate = 5;
        rec.tc_mode = 1;
        auto before = std::make_unique<ChannelRecord>(rec);
        for (int init : {1, 0}) {
            ChannelInitStep(TVK_KIND_LUMBO, 2, 7, init);
            EXPECT_EQ(std::memcmp(&rec, before.get(), sizeof rec), 0);
        }
    }
    // An unknown code must stop the step before the driver is reached, even when init is set.
    EXPECT_TRUE(tvk_standin::Named("Lumbo_ReadCC").empty());
}

TEST_F(ChannelInitTest, WithoutInitCalibrationIsLeftAlone) {
    const int kinds[] = {TVK_KIND_ALVO,  TVK_KIND_BEMO, TVK_KIND_DUNEL, TVK_KIND_ESKO,
                         TVK_KIND_HENTO, TVK_KIND_FOLT, TVK_KIND_GARRO};
    for (int kind : kinds) {
        SCOPED_TRACE(kind);
        FerrunClear();
        // Values that would be plain to see in the record if a kind loaded the scratch without
        // init.
        TheTable().cal_scratch[0] = Rec(100, 100, kMilliVolt);
        ChannelRecord& rec = Channel(1, 1);
        rec.reserved_448 = 7;
        auto before = std::make_unique<ChannelRecord>(rec);
        ChannelInitStep(kind, 1, 1, 0);
        const bool every_call = kind != TVK_KIND_FOLT && kind != TVK_KIND_GARRO;
        EXPECT_EQ(rec.reserved_448, every_call ? 0.1 : 7.0);
        // This is the one field the five analog kinds may rewrite on every call. It is put back
        // after its own check so that the comparison of the whole record covers everything else.
        rec.reserved_448 = before->reserved_448;
        EXPECT_EQ(std::memcmp(&rec, before.get(), sizeof rec), 0);
    }
}

}  // namespace
}  // namespace ostrel
