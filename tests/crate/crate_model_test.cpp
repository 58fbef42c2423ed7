// Pins the simulated crate's model on simulated time: rate quantisation per
// module clock, DC inputs reading back through the calibration records in
// every range of every kind, exact sample counts, tag layout and two-word
// samples, the output module's block index and loopback, Ilva balancing,
// counters, the external start, overrun of a small ring, and that refused
// requests change nothing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>

#include "platform/ferrun_ds/calibration.h"
#include "platform/ferrun_ds/crate.h"
#include "platform/ferrun_ds/thermocouple.h"
#include "platform/tvk/protocol.h"
#include "tests/crate/sim.h"

namespace ostrel::ferrun::testing {
namespace {

using ::testing::HasSubstr;
using tvk::MakeItem;

constexpr std::int64_t kMs = Sim::kMs;
constexpr std::int64_t kSecond = Sim::kSecond;

// Wraps module objects, separated by commas, into a crate description. Text in extra lands in
// front of the modules key and therefore has to end with a comma, as in the small-ring test.
std::string Crate1(const std::string& modules, const std::string& extra = "") {
    return R"({"serial": "TEST-1", )" + extra + R"("modules": [)" + modules + "]}";
}

// ASSERT_TRUE needs a function returning void, so this helper makes it usable inside lambdas that
// return a value. A failure ends only this helper: it is recorded, but the calling test goes on.
void Ok(const Status& st) {
    ASSERT_TRUE(st.ok()) << st.text;
}

// --- Rates -------------------------------------------------------------------

TEST(RateQuantisation, FollowsEachModuleClock) {
    struct Case {
        const char* what;
        ClockSpec clock;
        double requested;
        std::uint32_t divisor;
        double achieved;
    };
    // The achieved rate is the module's base clock over a whole divisor. 36 MHz / 321424 is
    // 112.002 and gives 112; 36 MHz / 320000 is exactly 112.5 and goes up to 113. A request of 5
    // MHz would need 7.2 but stops at the smallest Alvo divisor, 90. The Folt clock rounds up
    // instead of to the nearest: 10 MHz / 999000 is 10.01 and becomes 11.
    const Case cases[] = {
        {"Alvo 16 x 20089 Hz", kAlvoClock, 321424.0, 112, 36e6 / 112},
        {"Alvo rounds to the nearest divisor", kAlvoClock, 36e6 / 112.6, 113, 36e6 / 113},
        {"Alvo above its top rate", kAlvoClock, 5e6, 90, 400000.0},
        {"Bemo half-way rounds up the divisor", kBemoClock, 320000.0, 113, 36e6 / 113},
        {"Esko exact", kEskoClock, 800000.0, 30, 800000.0},
        {"Ilva", kIlvaClock, 160000.0, 63, 1e7 / 63},
        {"Dunel 16 x 12500 x 2", kWideClock, 400000.0, 40, 400000.0},
        {"Folt exact", kFoltClock, 1e6, 10, 1e6},
        {"Folt never above the request", kFoltClock, 999000.0, 11, 1e7 / 11},
        {"zero achieves zero", kAlvoClock, 0.0, 0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Values no case expects, so a call that leaves its outputs unwritten fails, also in the
        // case where both results are zero.
        std::uint32_t divisor = 99;
        double achieved = -1;
        Ok(QuantiseRate(c.clock, c.requested, &divisor, &achieved));
        EXPECT_EQ(divisor, c.divisor);
        EXPECT_DOUBLE_EQ(achieved, c.achieved);
    }
    // Negative, not-a-number and infinite requests are refused, and the divisor keeps the 7 it
    // held before.
    for (double bad : {-1.0, std::nan(""), HUGE_VAL}) {
        std::uint32_t divisor = 7;
        double achieved = 5;
        const Status st = QuantiseRate(kAlvoClock, bad, &divisor, &achieved);
        EXPECT_EQ(st.code, tvk::kErrArgument);
        EXPECT_THAT(st.text, HasSubstr("not a valid rate"));
        EXPECT_EQ(divisor, 7u);
    }
}

TEST(RateQuantisation, OutputSearchDownwardsAlwaysEnds) {
    // The output generator lowers its request until the achieved rate is at
    // most its target; that needs achieved <= requested for every request.
    for (double r = 1e6; r > 0; r -= 997.0) {
        std::uint32_t divisor;
        double achieved;
        Ok(QuantiseRate(kFoltClock, r, &divisor, &achieved));
        ASSERT_LE(achieved, r) << r;
    }
}

// --- DC inputs through the calibration records -------------------------------

struct DcCase {
    const char* what;
    std::string module;                   // slot 0 description
    std::function<void(Crate&)> program;  // activates and programs slot 0
    std::function<TVK_CalRecord(Crate&)> record;
    // Number of low bits carried by the second word of a pair: 2 for 18-bit Dunel samples, 8 for
    // 24-bit Cirra samples, 0 where one word holds the whole code.
    int shift = 0;             // pair shift of slot 0
    int channel = 0;           // logical channel read
    // 4 for the Dunel in 16-bit mode: its record describes 18-bit steps, and one 16-bit step is as
    // large as four of them.
    double gain_factor = 1.0;  // the reader's scaling of the record's gain
    // In the unit of the record, which need not be that of the description: 0.1 V on Alvo range 3
    // is expected as 100 mV, and 0.0125 A on a Lumbo input as 12.5 mA.
    double expected = 0.0;     // record units
    double span = 0.0;         // width of the range, record units
};

std::string Dc(const char* kind, int channel, double value, const std::string& more = "") {
    return std::string(R"({"slot": 0, "kind": ")") + kind + R"(", "channels": [{"channel": )" +
           std::to_string(channel) + R"(, "source": "dc", "value": )" + std::to_string(value) +
           more + "}]}";
}

// Returns a program for slot 0 that runs later against a crate. Captures are by value, so the item
// list outlives the temporary it was built from. The rate is that of the whole scan, not of one
// channel: 4 items at 4000 Hz sample each channel at 1000 Hz.
std::function<void(Crate&)> Table(int kind, std::vector<std::uint16_t> items, double rate) {
    return [=](Crate& c) {
        Ok(c.SetActive(0, 1));
        Ok(c.SetTable(kind, 0, items.data(), static_cast<int>(items.size()), 0));
        double achieved = 0;
        Ok(c.SetRate(kind, 0, rate, &achieved, 0));
    };
}

// The meaning of a and b depends on the kind. Alvo and Dunel take the range in a, Cirra and Lumbo
// the channel. Esko takes the channel in a and the set in b. Hento splits its range, low bit in a
// and the rest in b, so range 5 is read as (1, 2).
std::function<TVK_CalRecord(Crate&)> Record(int kind, int a, int b = 0, int c = 0) {
    return [=](Crate& crate) {
        TVK_CalRecord rec{};
        Ok(crate.ReadCC(kind, 0, a, b, c, &rec));
        return rec;
    };
}

// The 144 records form three groups of 48, one per input mode, each with three rows of 16
// channels. The rows do not follow the gain code: row 0 belongs to code 1 and row 1 to code 0.
// Logical channel 17 in 32-channel mode with gain code 1 is 2 * 48 + 0 * 16 + 1 = 97.
std::function<TVK_CalRecord(Crate&)> BemoRecord(int index) {
    return [=](Crate& crate) {
        TVK_CalRecord recs[144];
        Ok(crate.BemoOstrelReadCC(0, recs));
        return recs[index];
    };
}

// In 32-channel mode two neighbouring logical channels share an input number and differ in the
// mode, 2 for even and 3 for odd. Channel 3 is input 1 in mode 3.
std::vector<std::uint16_t> Alvo32(int n, int gain) {
    std::vector<std::uint16_t> items;
    for (int k = 0; k < n; ++k) items.push_back(MakeItem(k / 2, 2 + (k & 1), gain));
    return items;
}

// The Bemo splits the other way round from the Alvo: logical channels 0 to 15 are inputs 0 to 15
// in mode 2, and from 16 on the input number starts again at 0 in mode 3. Channel 17 is input 1 in
// mode 3, so a list needs 18 items to reach it.
std::vector<std::uint16_t> Bemo32(int n, int gain) {
    std::vector<std::uint16_t> items;
    for (int k = 0; k < n; ++k)
        items.push_back(MakeItem(k < 16 ? k : k - 16, k < 16 ? 2 : 3, gain));
    return items;
}

// Mode 0 is differential, where logical channel and input number agree.
std::vector<std::uint16_t> Diff(int n, int gain) {
    std::vector<std::uint16_t> items;
    for (int k = 0; k < n; ++k) items.push_back(MakeItem(k, 0, gain));
    return items;
}

// Channels are chosen by a bit mask instead of an item list. The programmed rate is twice the sum
// over the channels: 16000 Hz with mask 0xF gives 16000 / 2 / 4 = 2000 samples per second on each.
std::function<void(Crate&)> Dunel(unsigned mask, int range, bool sixteen) {
    return [=](Crate& c) {
        Ok(c.SetActive(0, 1));
        Ok(c.DunelSetTable(0, mask, range, sixteen, 0));
        double achieved;
        Ok(c.SetRate(TVK_KIND_DUNEL, 0, 16000, &achieved, 0));
    };
}

// The six ranges are coded in two places: the low bit goes into the table call and the rest is the
// gain. Range 3 becomes bit 1 and gain 1, range 4 bit 0 and gain 2. Only channel 0 is in the mask,
// so the zeros in the other fifteen gains have no effect.
std::function<void(Crate&)> Hento(int range) {
    return [=](Crate& c) {
        Ok(c.SetActive(0, 1));
        Ok(c.HentoSetTable(0, 1, range & 1, 0));
        std::uint16_t gains[16] = {static_cast<std::uint16_t>(range >> 1)};
        Ok(c.HentoSetGains(0, gains, 0));
        double achieved;
        Ok(c.SetRate(TVK_KIND_HENTO, 0, 4000, &achieved, 0));
    };
}

// Enough for kinds that deliver samples without a table or a rate call, such as Cirra, Jorne and
// Lumbo.
std::function<void(Crate&)> Active() {
    return [](Crate& c) { Ok(c.SetActive(0, 1)); };
}

// Ilva records are handed out by the table call itself, so reading one programs the table a second
// time. The item is the same as in Ilva(), gain * 16 plus channel 0, which leaves the setup as it
// was.
std::function<TVK_CalRecord(Crate&)> IlvaRecord(int gain) {
    return [=](Crate& c) {
        const std::uint16_t item = static_cast<std::uint16_t>(gain * 16);
        TVK_CalRecord rec{};
        Ok(c.IlvaSetTable(0, &item, 1, &rec, 0));
        return rec;
    };
}

std::function<void(Crate&)> Ilva(int gain) {
    return [=](Crate& c) {
        Ok(c.SetActive(0, 1));
        const std::uint16_t item = static_cast<std::uint16_t>(gain * 16);
        TVK_CalRecord rec;
        Ok(c.IlvaSetTable(0, &item, 1, &rec, 0));
        double achieved;
        Ok(c.SetRate(TVK_KIND_ILVA, 0, 1000, &achieved, 0));
    };
}

// The source text is pasted in as raw JSON fields. The junction temperature of 20 has to agree
// with the one the test uses for its expected thermocouple voltage and sensor resistance.
std::string Lumbo(int channel, const char* sub, const std::string& source) {
    return R"({"slot": 0, "kind": "Lumbo", "junction_temperature": 20, "channels": [{"channel": )" +
           std::to_string(channel) + R"(, "submodule": ")" + sub + R"(", )" + source + "}]}";
}

TEST(CrateModel, DcInputReadsBackThroughTheRecordInEveryRange) {
    // A thermocouple delivers the voltage between its hot end and the junction, so the expected
    // value is taken for 300 degrees against the 20 set in the module description.
    const double tc = ThermocoupleVoltage(TcType::kK, 300.0, 20.0);
    // The initialisers follow DcCase in order: name, module, program, record, shift, channel, gain
    // factor, expected value, span. Bridge inputs are given in mV/V and multiplied by 5 V of
    // excitation, so 5 mV/V is expected as 25 mV. Channels above 0 come with enough items or mask
    // bits to reach them, and with a rate raised to match.
    const std::vector<DcCase> cases = {
        {"Alvo range 0", Dc("Alvo", 0, 7.3), Table(TVK_KIND_ALVO, Diff(1, 0), 1000),
         Record(TVK_KIND_ALVO, 0), 0, 0, 1, 7.3, 20},
        {"Alvo range 1", Dc("Alvo", 0, 1.9), Table(TVK_KIND_ALVO, Diff(1, 1), 1000),
         Record(TVK_KIND_ALVO, 1), 0, 0, 1, 1.9, 5},
        {"Alvo range 2", Dc("Alvo", 0, -0.41), Table(TVK_KIND_ALVO, Diff(1, 2), 1000),
         Record(TVK_KIND_ALVO, 2), 0, 0, 1, -0.41, 1.25},
        {"Alvo range 3 (mV)", Dc("Alvo", 0, 0.1), Table(TVK_KIND_ALVO, Diff(1, 3), 1000),
         Record(TVK_KIND_ALVO, 3), 0, 0, 1, 100.0, 312.5},
        {"Alvo 32-channel mode, channel 3", Dc("Alvo", 3, -6.2),
         Table(TVK_KIND_ALVO, Alvo32(4, 0), 4000), Record(TVK_KIND_ALVO, 0), 0, 3, 1, -6.2, 20},
        {"Bemo +-10 V (gain code 1)", Dc("Bemo", 0, -8.8), Table(TVK_KIND_BEMO, Diff(1, 1), 1000),
         BemoRecord(0 * 48 + 0 * 16 + 0), 0, 0, 1, -8.8, 20},
        {"Bemo +-4.5 V (gain code 0)", Dc("Bemo", 0, 3.3), Table(TVK_KIND_BEMO, Diff(1, 0), 1000),
         BemoRecord(0 * 48 + 1 * 16 + 0), 0, 0, 1, 3.3, 9},
        {"Bemo +-1.5 V (gain code 2)", Dc("Bemo", 5, -1.2), Table(TVK_KIND_BEMO, Diff(6, 2), 6000),
         BemoRecord(0 * 48 + 2 * 16 + 5), 0, 5, 1, -1.2, 3},
        {"Bemo 32-channel mode, channel 17", Dc("Bemo", 17, 4.4),
         Table(TVK_KIND_BEMO, Bemo32(18, 1), 18000), BemoRecord(2 * 48 + 0 * 16 + 1), 0, 17, 1, 4.4,
         20},
        {"Bemo 32-channel mode, channel 2", Dc("Bemo", 2, -2.0),
         Table(TVK_KIND_BEMO, Bemo32(18, 0), 18000), BemoRecord(1 * 48 + 1 * 16 + 2), 0, 2, 1, -2.0,
         9},
        {"Esko set 0", Dc("Esko", 5, 2.2), Table(TVK_KIND_ESKO, Diff(6, 0), 6000),
         Record(TVK_KIND_ESKO, 5, 0), 0, 5, 1, 2.2, 10},
        {"Esko set 1", Dc("Esko", 0, -0.5), Table(TVK_KIND_ESKO, Diff(1, 1), 1000),
         Record(TVK_KIND_ESKO, 0, 1), 0, 0, 1, -0.5, 1.98},
        {"Dunel 18-bit range 0", Dc("Dunel", 3, 6.66), Dunel(0xF, 0, false),
         Record(TVK_KIND_DUNEL, 0), 2, 3, 1, 6.66, 20},
        {"Dunel 18-bit range 1", Dc("Dunel", 0, -3.21), Dunel(0x1, 1, false),
         Record(TVK_KIND_DUNEL, 1), 2, 0, 1, -3.21, 10},
        {"Dunel 16-bit range 0", Dc("Dunel", 3, 6.66), Dunel(0xF, 0, true),
         Record(TVK_KIND_DUNEL, 0), 0, 3, 4, 6.66, 20},
        {"Dunel 16-bit range 1", Dc("Dunel", 0, -3.21), Dunel(0x1, 1, true),
         Record(TVK_KIND_DUNEL, 1), 0, 0, 4, -3.21, 10},
        {"Hento range 0 (mV)", Dc("Hento", 0, 0.045), Hento(0), Record(TVK_KIND_HENTO, 0, 0), 0, 0,
         1, 45.0, 200},
        {"Hento range 1 (mV)", Dc("Hento", 0, -0.03), Hento(1), Record(TVK_KIND_HENTO, 1, 0), 0, 0,
         1, -30.0, 100},
        {"Hento range 2", Dc("Hento", 0, 0.77), Hento(2), Record(TVK_KIND_HENTO, 0, 1), 0, 0, 1,
         0.77, 2},
        {"Hento range 3", Dc("Hento", 0, -0.33), Hento(3), Record(TVK_KIND_HENTO, 1, 1), 0, 0, 1,
         -0.33, 1},
        {"Hento range 4", Dc("Hento", 0, 8.8), Hento(4), Record(TVK_KIND_HENTO, 0, 2), 0, 0, 1, 8.8,
         20},
        {"Hento range 5", Dc("Hento", 0, -4.4), Hento(5), Record(TVK_KIND_HENTO, 1, 2), 0, 0, 1,
         -4.4, 10},
        {"Cirra 24-bit", Dc("Cirra", 2, 17.5), Active(), Record(TVK_KIND_CIRRA, 2), 8, 2, 1, 17.5,
         24},
        {"Ilva gain 0 (mV)",
         R"({"slot": 0, "kind": "Ilva", "channels": [{"channel": 0, "source": "bridge", "mv_per_v": 5}]})",
         Ilva(0), IlvaRecord(0), 0, 0, 1, 25.0, 70},
        {"Ilva gain 1",
         R"({"slot": 0, "kind": "Ilva", "channels": [{"channel": 0, "source": "bridge", "mv_per_v": -3}]})",
         Ilva(1), IlvaRecord(1), 0, 0, 1, -15.0, 50},
        {"Ilva gain 2",
         R"({"slot": 0, "kind": "Ilva", "channels": [{"channel": 0, "source": "bridge", "mv_per_v": 1.5}]})",
         Ilva(2), IlvaRecord(2), 0, 0, 1, 7.5, 20},
        {"Ilva gain 3",
         R"({"slot": 0, "kind": "Ilva", "channels": [{"channel": 0, "source": "bridge", "mv_per_v": -0.6}]})",
         Ilva(3), IlvaRecord(3), 0, 0, 1, -3.0, 10},
        {"Ilva gain 4",
         R"({"slot": 0, "kind": "Ilva", "channels": [{"channel": 0, "source": "bridge", "mv_per_v": 0.3}]})",
         Ilva(4), IlvaRecord(4), 0, 0, 1, 1.5, 5},
        {"Lumbo 0..20 mA", Lumbo(0, "in_0_20", R"("source": "dc", "value": 0.0125)"), Active(),
         Record(TVK_KIND_LUMBO, 0), 0, 0, 1, 12.5, 20},
        {"Lumbo +-20 mA", Lumbo(1, "in_pm20", R"("source": "dc", "value": -0.0075)"), Active(),
         Record(TVK_KIND_LUMBO, 1), 0, 1, 1, -7.5, 40},
        {"Lumbo 0..20 V", Lumbo(2, "in_0_20_b", R"("source": "dc", "value": 13.3)"), Active(),
         Record(TVK_KIND_LUMBO, 2), 0, 2, 1, 13.3, 20},
        {"Lumbo +-10 V", Lumbo(3, "in_pm10", R"("source": "dc", "value": -9.1)"), Active(),
         Record(TVK_KIND_LUMBO, 3), 0, 3, 1, -9.1, 20},
        {"Lumbo +-5 V", Lumbo(4, "in_pm5", R"("source": "dc", "value": 4.2)"), Active(),
         Record(TVK_KIND_LUMBO, 4), 0, 4, 1, 4.2, 10},
        {"Lumbo thermocouple (mV)",
         Lumbo(5, "thermocouple", R"("source": "thermocouple", "type": "K", "temperature": 300)"),
         Active(), Record(TVK_KIND_LUMBO, 5), 0, 5, 1, tc, 85},
        {"Lumbo temperature sensor (ohm)", Lumbo(14, "temp_sensor", R"("source": "junction")"),
         Active(), Record(TVK_KIND_LUMBO, 14), 0, 14, 1, SensorOhms(20.0), 190},
    };
    for (const DcCase& c : cases) {
        SCOPED_TRACE(c.what);
        Sim sim(Crate1(c.module));
        ASSERT_EQ(sim.parse_error(), "");
        // The shift has to be in place before the first samples are collected, because the reader
        // uses it to join the two words of a pair.
        sim.set_shift(0, c.shift);
        c.program(sim.crate());
        // Fetched after programming and before the start, since reading an Ilva record also writes
        // its table.
        const TVK_CalRecord rec = c.record(sim.crate());
        Ok(sim.crate().Start(0));
        sim.RunTo(100 * kMs);
        const ChannelStats& s = sim.stats(0, c.channel);
        ASSERT_GT(s.count, 0u);
        TVK_CalRecord scaled = rec;
        // Works on a copy, and only the gain is scaled; the offset stays as delivered.
        scaled.gain = static_cast<float>(rec.gain * c.gain_factor);
        const double value = Convert(scaled, s.mean());
        // The tolerance is a thousandth of the range width: 0.02 V on a +-10 V range, 0.005 V on a
        // 5 V one.
        EXPECT_NEAR(value, c.expected, 0.001 * c.span);
    }
}

TEST(CrateModel, RecordsDeviateFromNominalSoTheyMatter) {
    // A reader that assumed nominal scaling would be off; the record is not.
    Sim sim(Crate1(Dc("Alvo", 0, 9.0)));
    const TVK_CalRecord rec = Record(TVK_KIND_ALVO, 0)(sim.crate());
    // The unary plus hands the matcher a temporary value instead of a reference to the record's
    // field.
    EXPECT_NE(+rec.gain, static_cast<float>(20.0 / 16384));
    // The simulated error of the gain is real but bounded, at most 0.16 percent of the nominal
    // step of 20 V / 16384.
    EXPECT_NEAR(+rec.gain, 20.0 / 16384, 20.0 / 16384 * 0.0016);
    EXPECT_EQ(rec.unit_code, kUnitVolt);
    EXPECT_EQ(Record(TVK_KIND_ALVO, 3)(sim.crate()).unit_code, 0x60);  // mV: prefix row 3
}

// --- Counts, tags and pairs --------------------------------------------------

TEST(CrateModel, OneSecondGivesRateTimesTimeSamplesPerChannel) {
    struct Case {
        const char* what;
        std::string module;
        std::function<void(Crate&)> program;
        int shift;
        int channels;
        double per_channel;  // achieved rate of one channel
        int first = 0;       // first logical channel
    };
    // The expected rates come from the divisors: 321424 Hz becomes 36 MHz / 112, and a sixteenth
    // of that is 20089.29 Hz per channel. A pair counts as one sample, so the Cirra is listed with
    // its plain sample rate. The Lumbo case reads only channel 3, hence the last field.
    const Case cases[] = {
        {"Alvo 16 channels", R"({"slot": 0, "kind": "Alvo"})",
         Table(TVK_KIND_ALVO, Diff(16, 0), 321424.0), 0, 16, 36e6 / 112 / 16},
        {"Bemo 5 channels", R"({"slot": 0, "kind": "Bemo"})",
         Table(TVK_KIND_BEMO, Diff(5, 1), 5000.0), 0, 5, 1000.0},
        {"Dunel 18-bit, 4 channels at 1 kHz", R"({"slot": 0, "kind": "Dunel"})",
         Dunel(0xF, 0, false), 2, 4, 2000.0},
        {"Dunel 16-bit, 4 channels", R"({"slot": 0, "kind": "Dunel"})", Dunel(0xF, 0, true), 0, 4,
         2000.0},
        {"Cirra at 48 kHz", R"({"slot": 0, "kind": "Cirra"})",
         [](Crate& c) {
             Ok(c.SetActive(0, 1));
             Ok(c.CirraSetRate(0, 1, 0));
         },
         8, 4, 48000.0},
        {"Cirra at 35156.25 Hz", R"({"slot": 0, "kind": "Cirra"})", Active(), 8, 4, 35156.25},
        {"Jorne", R"({"slot": 0, "kind": "Jorne"})", Active(), 0, 2, 3e6},
        {"Lumbo", Lumbo(3, "in_pm10", R"("source": "dc", "value": 1)"), Active(), 0, 1, 250.0, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Sim sim(Crate1(c.module), 1u << 22);
        sim.set_shift(0, c.shift);
        c.program(sim.crate());
        Ok(sim.crate().Start(0));
        sim.RunTo(kSecond);
        std::uint64_t total = 0;
        const int logical = c.channels;
        for (int ch = 0; ch < logical; ++ch) {
            const int channel = c.first + ch;
            const double got = static_cast<double>(sim.stats(0, channel).count);
            // One sample of slack, because the second can end in the middle of a scan, when the
            // first channels are already one ahead of the others.
            EXPECT_NEAR(got, c.per_channel, 1.0) << "channel " << channel;
            total += sim.stats(0, channel).count;
        }
        // The total over the channels has no such slack: 321428.57 for the Alvo has to give
        // exactly 321428. The small addend keeps a product that lands just under a whole number
        // from losing a sample to floor.
        EXPECT_EQ(total, static_cast<std::uint64_t>(std::floor(c.per_channel * logical + 1e-6)));
    }
}

TEST(CrateModel, TagsFollowTheScanListAndPairsSplitAtTheirShift) {
    Sim sim(
        Crate1(
            R"({"slot": 3, "kind": "Alvo"}, {"slot": 5, "kind": "Dunel", "channels": [{"channel": 1, "source": "dc", "value": -9.95}]},
                      {"slot": 6, "kind": "Cirra", "channels": [{"channel": 0, "source": "dc", "value": 23.9}]})"),
        1u << 20);
    Crate& c = sim.crate();
    const std::uint16_t items[3] = {MakeItem(0, 0, 0), MakeItem(1, 0, 1), MakeItem(2, 0, 2)};
    Ok(c.SetActive(3, 1));
    Ok(c.SetTable(TVK_KIND_ALVO, 3, items, 3, 0));
    double achieved;
    Ok(c.SetRate(TVK_KIND_ALVO, 3, 3000, &achieved, 0));
    EXPECT_DOUBLE_EQ(achieved, 36e6 / 12000);
    Ok(c.SetActive(5, 1));
    // Mask 0x2 selects channel 1 alone, so the tags have to show the channel's own number and not
    // its position in the scan.
    Ok(c.DunelSetTable(5, 0x2, 0, false, 0));
    Ok(c.SetRate(TVK_KIND_DUNEL, 5, 2000, &achieved, 0));
    Ok(c.SetActive(6, 1));
    Ok(c.Start(0));
    // Advances the crate directly instead of through the simulator, because this test decodes the
    // raw ring itself.
    c.Advance(20 * kMs);

    const auto& h = sim.head();
    // ring_offset counts bytes from the start of the head, hence the detour over a byte pointer.
    const auto* ring = reinterpret_cast<const std::uint16_t*>(
        reinterpret_cast<const std::uint8_t*>(&h) + h.ring_offset);
    std::map<int, std::vector<int>> tags_by_slot;
    int dunel_pairs = 0, cirra_pairs = 0;
    // Samples are two words, a tag followed by the code, so tags sit at even indices. The loop
    // reads from index 0 and relies on the ring not having wrapped; the counts checked below add
    // up to 11448 words. Pairs advance the index by another two.
    for (std::uint32_t i = 0; i < h.write_index; i += 2) {
        // Bits 5 to 7 of a tag are the slot and bits 0 to 4 the channel: slot 5 with channel 2 is
        // 0xA2.
        const int slot = (ring[i] >> 5) & 7, ch = ring[i] & 31;
        EXPECT_EQ(ring[i] >> 8, 0) << "tag high byte at " << i;
        tags_by_slot[slot].push_back(ch);
        if (slot == 5) {
            // Channel 1 of the Dunel travels as channels 2 (high word) and 3 (low word).
            ASSERT_EQ(ch, 2);
            // The second half has to follow directly, although samples of three modules are
            // interleaved in the ring. Joining a pair depends on that.
            ASSERT_EQ(ring[i + 2] & 0xFF, (5 << 5) | 3);
            EXPECT_LT(ring[i + 3], 4);
            // The high word holds the upper 16 of 18 bits and the low word the last two. With
            // nominal scaling, -9.95 V is 0.05 / 20 of 262144 steps, about code 655.
            const std::uint32_t code = (std::uint32_t{ring[i + 1]} << 2) + ring[i + 3];
            EXPECT_LT(code, 1000u);  // -9.95 V near the bottom of +-10 V
            ++dunel_pairs;
            i += 2;
        } else if (slot == 6) {
            ASSERT_EQ(ch % 2, 0);
            ASSERT_EQ(ring[i + 2] & 31, ch + 1);
            EXPECT_LT(ring[i + 3], 256);
            if (ch == 0) {
                // Here the low word carries eight bits. 23.9 V of 24 V is nominally about code
                // 16707000 of 16777216.
                const std::uint32_t code = (std::uint32_t{ring[i + 1]} << 8) + ring[i + 3];
                EXPECT_GT(code, 16'600'000u);  // 23.9 V near the top of 0..24 V
            }
            ++cirra_pairs;
            i += 2;
        }
    }
    const std::vector<int>& alvo = tags_by_slot[3];
    ASSERT_EQ(alvo.size(), 60u);  // 3000 Hz for 20 ms
    // The three items are scanned in list order and repeat without a gap, so the tags read 0, 1,
    // 2, 0, 1, 2.
    for (std::size_t k = 0; k < alvo.size(); ++k) EXPECT_EQ(alvo[k], static_cast<int>(k % 3));
    EXPECT_EQ(dunel_pairs, 20);       // 2000 / 2 per second
    EXPECT_EQ(cirra_pairs, 4 * 703);  // 35156.25 Hz x 4 channels for 20 ms
}

// --- Output module -------------------------------------------------------------

TEST(CrateModel, OutputBlockIndexAdvancesAtTheDacRateAndLoopsBack) {
    Sim sim(Crate1(R"({"slot": 2, "kind": "Folt"},
                      {"slot": 0, "kind": "Alvo", "channels": [{"channel": 0, "source": "loopback", "slot": 2, "output": 3}]})"));
    Crate& c = sim.crate();
    TVK_CalRecord out{};
    // For an output the record works the other way round from an input: the code is volts * gain +
    // offset. An offset above 32000 puts 0 V near the middle of the 16-bit codes.
    Ok(c.ReadCC(TVK_KIND_FOLT, 2, 3, 0, 0, &out));
    EXPECT_GT(+out.offset, 32000.0f);
    double dac = 0;
    Ok(c.FoltSetDacRate(2, 400000, &dac, 0));
    EXPECT_DOUBLE_EQ(dac, 400000.0);
    // Half 0 holds +5 V on output 3, half 1 -2.5 V.
    std::uint16_t* buf = sim.output();
    // The buffer is two halves played in turn. Within each half a frame is eight words, one per
    // output, so output 3 is every eighth word starting at 3.
    const std::uint32_t half = Crate::kOutputWords / 2;
    for (std::uint32_t f = 0; f < half / 8; ++f) {
        buf[f * 8 + 3] = static_cast<std::uint16_t>(std::lround(5.0 * out.gain + out.offset));
        buf[half + f * 8 + 3] =
            static_cast<std::uint16_t>(std::lround(-2.5 * out.gain + out.offset));
    }
    // The buffer is filled first, then prestaged, and the module is started last. Once the output
    // plays, prestaging is refused, as the end of this test shows.
    Ok(c.OutputPrestage(2));
    EXPECT_EQ(sim.block_index(), 0u);
    Ok(c.SetActive(2, 1));
    Ok(c.SetActive(0, 1));
    Table(TVK_KIND_ALVO, Diff(1, 0), 10000)(c);
    Ok(c.Start(0));

    // 16384 frames per half at 50000 frames per second: a half lasts 327.68 ms.
    const double half_seconds = (Crate::kOutputWords / 16) / (dac / 8);
    // Still 27 ms before the end of half 0, so the mean contains nothing but the +5 V level.
    sim.RunTo(300 * kMs);
    EXPECT_EQ(sim.block_index(), 0u);
    const double first = Convert(Record(TVK_KIND_ALVO, 0)(c), sim.stats(0, 0).mean());
    EXPECT_NEAR(first, 5.0, 0.02);

    sim.ClearStats();
    sim.RunTo(340 * kMs);
    EXPECT_EQ(sim.block_index(), 1u);
    // Drops what was collected around the change at 327.68 ms. The window from 340 to 640 ms then
    // lies wholly inside half 1, which ends at 655.36 ms.
    sim.ClearStats();
    sim.RunTo(640 * kMs);
    EXPECT_NEAR(Convert(Record(TVK_KIND_ALVO, 0)(c), sim.stats(0, 0).mean()), -2.5, 0.02);
    sim.RunTo(3 * kSecond);
    // The index counts the halves played and does not flip between 0 and 1: 3 s / 327.68 ms is
    // 9.16, so it reads 9.
    EXPECT_EQ(sim.block_index(), static_cast<std::uint32_t>(3.0 / half_seconds));
    // Prestaging again while the output plays is refused.
    EXPECT_EQ(c.OutputPrestage(2).code, tvk::kErrState);
}

// --- Ilva ----------------------------------------------------------------------

TEST(CrateModel, IlvaAutoBalanceZeroesTheInputOrReportsTheChannel) {
    Sim sim(Crate1(R"({"slot": 1, "kind": "Ilva", "channels": [
        {"channel": 0, "source": "bridge", "mv_per_v": 0.4},
        {"channel": 1, "source": "bridge", "mv_per_v": 3.0}]})"));
    Crate& c = sim.crate();
    const std::uint16_t items[2] = {2 * 16 + 0, 3 * 16 + 1};  // +-10 mV and +-5 mV
    TVK_CalRecord recs[2];
    Ok(c.IlvaSetTable(1, items, 2, recs, 0));
    // This one raw code is converted twice, through the record from before the balance and through
    // the one after it. Only the record changes, which shows that balancing works by moving the
    // offset.
    std::uint16_t adc = 0;
    Ok(c.IlvaGetAdc(1, 0, &adc, 0));
    EXPECT_NEAR(Convert(recs[0], adc), 2.0, 0.01);  // 0.4 mV/V x 5 V

    // Starts with all bits set, so the call has to clear those of the channels it could balance.
    // The comparison below covers the whole word.
    std::uint16_t status = 0xFFFF;
    TVK_CalRecord balanced[2];
    Ok(c.IlvaAutoBalance(1, items, 2, balanced, &status, 0));
    EXPECT_EQ(status, 1u << 1);  // 15 mV is beyond +-5 mV
    EXPECT_NEAR(Convert(balanced[0], adc), 0.0, 0.01);
    // A channel that cannot be balanced keeps the offset it had.
    EXPECT_EQ(+balanced[1].offset, +recs[1].offset);

    // The balance stays with the channel: the table hands it out again, and
    // the acquired samples read zero through it.
    TVK_CalRecord again[2];
    Ok(c.IlvaSetTable(1, items, 2, again, 0));
    EXPECT_EQ(+again[0].offset, +balanced[0].offset);
    Ok(c.SetActive(1, 1));
    double achieved;
    Ok(c.SetRate(TVK_KIND_ILVA, 1, 2000, &achieved, 0));
    Ok(c.Start(0));
    sim.RunTo(50 * kMs);
    EXPECT_NEAR(Convert(again[0], sim.stats(1, 0).mean()), 0.0, 0.01);
}

// --- Counters, relays, sensors ---------------------------------------------------

TEST(CrateModel, CountersCountTheirPulseTrains) {
    Sim sim(Crate1(R"({"slot": 4, "kind": "Lumbo", "channels": [
        {"channel": 0, "submodule": "counter", "source": "pulse", "frequency": 37},
        {"channel": 1, "submodule": "diff_counter", "source": "pulse", "frequency": 1000},
        {"channel": 2, "submodule": "diff_counter", "source": "pulse", "frequency": 500}]},
        {"slot": 5, "kind": "Jorne", "channels": [{"channel": 0, "source": "pulse", "frequency": 1000}]})"),
            1u << 22);
    Crate& c = sim.crate();
    Ok(c.SetActive(4, 1));
    Ok(c.SetActive(5, 1));
    Ok(c.Start(0));
    sim.RunTo(2 * kSecond);
    TVK_CalRecord cnt, diff;
    Ok(c.ReadCC(TVK_KIND_LUMBO, 4, 0, 0, 0, &cnt));
    Ok(c.ReadCC(TVK_KIND_LUMBO, 4, 1, 0, 0, &diff));
    const auto& counter = sim.stats(4, 0).values;
    // The Lumbo delivers 250 samples per second on each channel, so two seconds give 500.
    ASSERT_EQ(counter.size(), 500u);
    // Each sample carries the pulses since the one before: they sum to the count.
    double total = 0.0;
    for (double v : counter) total += Convert(cnt, v);
    // 37 Hz for 2 s is 74 pulses; one may fall on either side of the end.
    EXPECT_NEAR(total, 74.0, 1.0);
    // 1000 Hz spread over 250 samples per second is 4 pulses in each sample, and 500 Hz is 2. The
    // mean is enough here, no sum is needed.
    EXPECT_NEAR(Convert(diff, sim.stats(4, 1).mean()), 4.0, 0.02);
    EXPECT_NEAR(Convert(diff, sim.stats(4, 2).mean()), 2.0, 0.02);
    // The Jorne input is sampled as a logic level at 3 MHz: 2000 changes per second.
    const auto& level = sim.stats(5, 0).values;
    int changes = 0;
    for (std::size_t i = 1; i < level.size(); ++i) changes += level[i] != level[i - 1];
    // The statistics keep a limited number of values, so the expected number of changes is
    // computed from the time those cover and not from the full two seconds. Each pulse has two
    // edges, hence 2000 changes for 1000 Hz.
    EXPECT_EQ(level.size(), ChannelStats::kKeep);
    EXPECT_NEAR(changes, 2000.0 * level.size() / 3e6, 1.0);
}

TEST(CrateModel, RelaysAndSensorPowerShowOnTheInputs) {
    Sim sim(Crate1(R"({"slot": 7, "kind": "Garro"},
        {"slot": 0, "kind": "Alvo", "channels": [{"channel": 0, "source": "relay", "slot": 7, "relay": 2, "high": 5}]},
        {"slot": 1, "kind": "Cirra", "channels": [{"channel": 0, "source": "dc", "value": 2.0, "sensor": true}]})"));
    Crate& c = sim.crate();
    Ok(c.SetActive(0, 1));
    Ok(c.SetActive(1, 1));
    sim.set_shift(1, 8);
    Table(TVK_KIND_ALVO, Diff(1, 0), 1000)(c);
    Ok(c.Start(0));
    sim.RunTo(50 * kMs);
    const TVK_CalRecord alvo = Record(TVK_KIND_ALVO, 0)(c);
    TVK_CalRecord cirra;
    Ok(c.ReadCC(TVK_KIND_CIRRA, 1, 0, 0, 0, &cirra));
    EXPECT_NEAR(Convert(alvo, sim.stats(0, 0).mean()), 0.0, 0.01);
    EXPECT_NEAR(Convert(cirra, sim.stats(1, 0).mean()), 0.0, 0.02);  // unpowered sensor

    // The mask has one bit per relay, so 0x04 closes relay 2, the one wired to the Alvo input.
    Ok(c.GarroSetRelay(7, 0x04));
    Ok(c.CirraSetPower(1, 0x1, sim.now()));
    sim.RunTo(60 * kMs);
    // The means still contain the zeros from before the switch and would come out too low, so they
    // are dropped once the change has had 10 ms to pass.
    sim.ClearStats();
    sim.RunTo(100 * kMs);
    EXPECT_NEAR(Convert(alvo, sim.stats(0, 0).mean()), 5.0, 0.01);
    // A powered sensor input shows its signal on top of the bias voltage, while the same input
    // without power read 0 V above.
    EXPECT_NEAR(Convert(cirra, sim.stats(1, 0).mean()), kSensorBiasVolts + 2.0, 0.01);
}

// A noise source adds gaussian noise of exactly the described rms around the
// input, and nothing to its mean: over 200000 samples of a 24-bit Cirra
// input, within four standard errors.
TEST(CrateModel, NoiseHasTheDescribedRmsAndNoMean) {
    Sim sim(Crate1(R"({"slot": 1, "kind": "Cirra", "channels": [
        {"channel": 2, "source": "noise", "offset": 10.0, "rms": 1.5}]})"));
    Crate& c = sim.crate();
    Ok(c.SetActive(1, 1));
    Ok(c.CirraSetRate(1, 3, 0));  // 96 kHz
    sim.set_shift(1, 8);
    Ok(c.Start(0));
    // 96000 samples per second for 2.2 s is 211200, enough to fill the statistics completely.
    sim.RunTo(2200 * kMs);
    TVK_CalRecord rec;
    Ok(c.ReadCC(TVK_KIND_CIRRA, 1, 2, 0, 0, &rec));
    const auto& codes = sim.stats(1, 2).values;
    ASSERT_EQ(codes.size(), ChannelStats::kKeep);
    double sum = 0.0, sum_sq = 0.0;
    for (std::uint32_t code : codes) {
        // The offset from the description is subtracted, not the measured mean, so an error in the
        // mean cannot hide in the rms.
        const double v = Convert(rec, code) - 10.0;
        sum += v;
        sum_sq += v * v;
    }
    const double n = static_cast<double>(codes.size());
    // With 200000 samples the standard error of the mean is 1.5 / 447, about 0.0034, which makes
    // the limit about 0.013. For the rms below it is smaller by the square root of two, with a
    // limit of about 0.0095.
    EXPECT_NEAR(sum / n, 0.0, 4 * 1.5 / std::sqrt(n));
    EXPECT_NEAR(std::sqrt(sum_sq / n), 1.5, 4 * 1.5 / std::sqrt(2 * n));
}

// --- Start modes, overrun ---------------------------------------------------------

TEST(CrateModel, ExternalStartHoldsModulesUntilTheSignal) {
    Sim sim(Crate1(R"({"slot": 0, "kind": "Alvo"}, {"slot": 1, "kind": "Jorne"})"));
    Crate& c = sim.crate();
    Table(TVK_KIND_ALVO, Diff(2, 0), 2000)(c);
    Ok(c.SetActive(1, 1));
    // Start mode 1 makes the module in slot 0 wait for the signal; slot 1 keeps the mode it has
    // and runs from Start.
    Ok(c.SetStartMode(0, 1));
    Ok(c.Start(0));
    sim.RunTo(100 * kMs);
    EXPECT_EQ(sim.stats(0, 0).count, 0u);
    EXPECT_EQ(sim.stats(1, 0).count, 300000u);  // the Jorne started at once
    // Returns how many modules the signal released.
    EXPECT_EQ(c.FireExternal(100 * kMs), 1);
    sim.RunTo(350 * kMs);
    // Counted from the signal at 100 ms and not from Start: 250 ms at 2000 Hz over two channels is
    // 250 samples each.
    EXPECT_EQ(sim.stats(0, 0).count, 250u);
    EXPECT_EQ(c.FireExternal(400 * kMs), 0);  // nothing is waiting any more
    Ok(c.Stop());
    EXPECT_EQ(c.FireExternal(500 * kMs), 0);
}

TEST(CrateModel, WordsWrittenRunsAheadOfASmallRing) {
    Sim sim(Crate1(R"({"slot": 0, "kind": "Jorne"})", R"("ring_words": 1024, )"));
    Crate& c = sim.crate();
    Ok(c.SetActive(0, 1));
    Ok(c.Start(0));
    // Nothing reads the ring in this test, so the writer passes over its own data several times.
    c.Advance(kMs);
    const auto& h = sim.head();
    EXPECT_EQ(h.ring_length, 1024u);
    EXPECT_EQ(h.words_written, 12000u);  // 6 M samples per second, two words each
    // The index wraps within the ring, 12000 % 1024 = 736, while words_written keeps the full
    // count. By comparing that count with its own position a reader can tell that it has been
    // overrun.
    EXPECT_EQ(h.write_index, 12000u % 1024u);
}

// --- Refused requests ------------------------------------------------------------

TEST(CrateModel, RefusedRequestsChangeNothing) {
    Sim sim(Crate1(
        R"({"slot": 0, "kind": "Alvo"}, {"slot": 1, "kind": "Dunel"}, {"slot": 2, "kind": "Folt"})"));
    Crate& c = sim.crate();
    // A valid setup that each refused call below has to leave alone. It uses gain 1, while the
    // refused items use gain 0.
    Table(TVK_KIND_ALVO, Diff(2, 1), 2000)(c);
    const std::uint16_t good = MakeItem(0, 0, 0);
    const std::uint16_t unfilled = 0;
    const std::uint16_t mixed[2] = {MakeItem(0, 0, 0), MakeItem(0, 2, 0)};
    std::vector<std::uint16_t> many(33, good);
    double achieved = 123;
    TVK_CalRecord rec{};
    struct Bad {
        const char* what;
        // Each call captures by reference and acts on the same crate, so a change made by one
        // refused request would carry over into the run at the end.
        std::function<Status()> call;
        std::int32_t code;
        const char* text;
    };
    // The expected text names the offending value or slot, so a request refused for a different
    // reason does not pass.
    const Bad bad[] = {
        {"slot out of range", [&] { return c.SetTable(TVK_KIND_ALVO, 9, &good, 1, 0); },
         tvk::kErrSlot, "slot 9 is out of range"},
        {"wrong kind", [&] { return c.SetTable(TVK_KIND_ALVO, 1, &good, 1, 0); }, tvk::kErrSlot,
         "slot 1 holds no Alvo module"},
        {"empty slot", [&] { return c.SetTable(TVK_KIND_ALVO, 5, &good, 1, 0); }, tvk::kErrSlot,
         "slot 5 holds no Alvo module (it is empty)"},
        {"more items than channels",
         [&] { return c.SetTable(TVK_KIND_ALVO, 0, many.data(), 33, 0); }, tvk::kErrArgument,
         "33 items are more than the 32 channels"},
        {"unfilled item", [&] { return c.SetTable(TVK_KIND_ALVO, 0, &unfilled, 1, 0); },
         tvk::kErrArgument, "not an item"},
        {"mixed modes", [&] { return c.SetTable(TVK_KIND_ALVO, 0, mixed, 2, 0); },
         tvk::kErrArgument, "mixes differential and single-ended"},
        {"negative rate", [&] { return c.SetRate(TVK_KIND_ALVO, 0, -5, &achieved, 0); },
         tvk::kErrArgument, "not a valid rate"},
        {"rate of a relay module", [&] { return c.SetRate(TVK_KIND_GARRO, 0, 5, &achieved, 0); },
         tvk::kErrArgument, "Garro modules have no rate"},
        {"range out of range", [&] { return c.ReadCC(TVK_KIND_ALVO, 0, 4, 0, 0, &rec); },
         tvk::kErrArgument, "Alvo range 4"},
        {"Dunel range", [&] { return c.DunelSetTable(1, 1, 2, false, 0); }, tvk::kErrArgument,
         "Dunel range 2"},
        {"start mode", [&] { return c.SetStartMode(0, 2); }, tvk::kErrArgument, "start mode 2"},
        {"prepare parameter",
         [&] {
             TVK_Configuration cfg;
             return c.Prepare(99, &cfg);
         },
         tvk::kErrArgument, "prepare parameter 99"},
        {"activate an empty slot", [&] { return c.SetActive(6, 1); }, tvk::kErrSlot,
         "slot 6 is empty"},
        {"relay mask of a non-relay module", [&] { return c.GarroSetRelay(2, 1); }, tvk::kErrSlot,
         "slot 2 holds no Garro module"},
        {"update without output", [&] { return c.OutputUpdate(); }, tvk::kErrState,
         "no output module"},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.what);
        const Status st = b.call();
        EXPECT_EQ(st.code, b.code);
        EXPECT_THAT(st.text, HasSubstr(b.text));
    }
    Ok(c.Start(0));
    // A second start while running is refused as well, and the counts below show that the run goes
    // on undisturbed.
    EXPECT_EQ(c.Start(0).code, tvk::kErrState);
    sim.RunTo(kSecond);
    // Still two channels at 1000 Hz each in range 1, and nothing else.
    EXPECT_EQ(sim.stats(0, 0).count, 1000u);
    EXPECT_EQ(sim.stats(0, 1).count, 1000u);
    // 2 channels x 1000 samples x 2 words. Any sample from another module would raise the number.
    EXPECT_EQ(sim.words_read(), 4000u);
}

TEST(CrateModel, ZeroRateAndEmptyTablesAreNormal) {
    Sim sim(Crate1(
        R"({"slot": 0, "kind": "Alvo"}, {"slot": 1, "kind": "Hento"}, {"slot": 2, "kind": "Cirra"})"));
    Crate& c = sim.crate();
    double achieved = 5;
    Ok(c.SetActive(0, 1));
    // A count of zero is accepted together with a null item pointer, and the rate of 0 then gives
    // an achieved rate of 0.
    Ok(c.SetTable(TVK_KIND_ALVO, 0, nullptr, 0, 0));
    Ok(c.SetRate(TVK_KIND_ALVO, 0, 0.0, &achieved, 0));
    EXPECT_EQ(achieved, 0.0);
    // Gains of channels outside the mask are not looked at; the Cirra takes
    // (and ignores) an Alvo-style table of up to 8 items.
    Ok(c.HentoSetTable(1, 0x3, 0, 0));
    // Mask 0x3 covers channels 0 and 1, so only the gains 2 and 1 matter and the two odd values
    // behind them must not cause a refusal.
    const std::uint16_t gains[16] = {2, 1, 0xBEEF, 0xFFFF};
    Ok(c.HentoSetGains(1, gains, 0));
    const std::uint16_t junk[8] = {0xFFFF, 1, 2, 3, 4, 5, 6, 7};
    Ok(c.SetTable(TVK_KIND_ALVO, 2, junk, 8, 0));
    Ok(c.Start(0));
    sim.RunTo(100 * kMs);
    // The Alvo is the only active module, and with no items and no rate it delivers nothing,
    // although the crate is running.
    EXPECT_EQ(sim.words_read(), 0u);
}

// --- Configuration ----------------------------------------------------------------

TEST(CrateModel, ConfigurationNamesKindsAndSegmentFields) {
    Sim sim(DefaultDescription());
    const TVK_Configuration cfg = sim.crate().Configuration();
    EXPECT_STREQ(cfg.serial, "FR17-4410");
    const std::uint16_t kinds[8] = {TVK_KIND_ALVO,  TVK_KIND_CIRRA, TVK_KIND_DUNEL, TVK_KIND_FOLT,
                                    TVK_KIND_GARRO, TVK_KIND_ILVA,  TVK_KIND_JORNE, TVK_KIND_LUMBO};
    for (int s = 0; s < 8; ++s) EXPECT_EQ(+cfg.module_kind[s], kinds[s]) << s;
    const auto* base = reinterpret_cast<const std::uint8_t*>(&sim.head());
    // The configuration holds byte offsets from the start of the segment, not the values
    // themselves. Reading through the offset and comparing with the head shows that both describe
    // the same field.
    EXPECT_EQ(*reinterpret_cast<const std::uint32_t*>(base + cfg.ring_length),
              sim.head().ring_length);
    EXPECT_EQ(*reinterpret_cast<const std::uint32_t*>(base + cfg.output_length),
              Crate::kOutputWords);
    EXPECT_EQ(+cfg.words_written % 8, 0u);
    // The default crate's ring holds more than a second at its highest rates.
    EXPECT_GE(sim.head().ring_length, 2 * (400e3 + 8 * 96e3 + 2e6 + 250e3 + 6e6 + 16 * 250));
    std::uint8_t codes[TVK_KEMMO_CONFIG_BYTES];
    // One code per channel of the Lumbo in slot 7: channel 0 is a thermocouple, channel 14 the
    // temperature sensor that can serve as its junction reference, and channel 15 is empty.
    Ok(sim.crate().KemmoConfiguration(7, codes));
    EXPECT_EQ(codes[0], TVK_LUMBO_THERMOCOUPLE);
    EXPECT_EQ(codes[14], TVK_LUMBO_TEMP_SENSOR);
    EXPECT_EQ(codes[15], TVK_LUMBO_NONE);
    EXPECT_EQ(codes[23], 0);
}

}  // namespace
}  // namespace ostrel::ferrun::testing
