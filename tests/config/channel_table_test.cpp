// Pins the channel record layout (it is the settings file format), the
// defaults of FerrunClear and the strip-chart trace allocation.
#include "config/channel_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>

namespace ostrel {
namespace {

// Copies the bytes out with memcpy, because reading the record through a T pointer would break the
// aliasing rules. T must be trivially copyable, and offset plus sizeof(T) must stay within the
// record, since nothing here checks the bound.
template <typename T>
T ReadAt(const ChannelRecord& rec, std::size_t offset) {
    T v;
    std::memcpy(&v, reinterpret_cast<const char*>(&rec) + offset, sizeof v);
    return v;
}

// Each case writes a value through the field's name and reads it back from
// the documented byte offset, so a moved or resized field fails here even
// if someone also edits the static_asserts.
TEST(ChannelRecordLayout, NamedFieldsSitAtDocumentedOffsets) {
    auto rec = std::make_unique<ChannelRecord>();
    // Starting from zero matters: each case writes a nonzero value, so a match can only come from
    // its own write. The record is not cleared between cases, which works because no two cases
    // share an offset.
    std::memset(rec.get(), 0, sizeof *rec);
    struct Case {
        const char* name;
        std::size_t offset;
        std::function<void(ChannelRecord&)> set;
        std::function<bool(const ChannelRecord&)> check;
    };
    // These helpers build the read-back check for one offset and value. A case therefore gives its
    // offset twice, and only the one passed here is tested; the offset member just labels a
    // failure. Keep the two equal when a field moves.
    auto i32 = [](std::size_t off, std::int32_t v) {
        return [off, v](const ChannelRecord& r) { return ReadAt<std::int32_t>(r, off) == v; };
    };
    // Exact comparison of doubles is right here, as the bytes are copied and never computed with.
    auto f64 = [](std::size_t off, double v) {
        return [off, v](const ChannelRecord& r) { return ReadAt<double>(r, off) == v; };
    };
    // Testing the first and last elements of an array pins its length too: range_low[15] sits at
    // 40 + 15 * 8 = 160, so range_high has to start at 168. In cal a row is 16 doubles, or 128
    // bytes, which puts cal[3][1] at 520 + 384 + 8 = 912.
    const Case cases[] = {
        {"flags", 0, [](auto& r) { r.flags = 0x0321; },
         [](const auto& r) { return ReadAt<std::uint16_t>(r, 0) == 0x0321; }},
        {"colour", 4, [](auto& r) { r.colour = 0x123456; }, i32(4, 0x123456)},
        {"record", 8, [](auto& r) { r.record = 7; }, i32(8, 7)},
        {"range", 12, [](auto& r) { r.range = 3; }, i32(12, 3)},
        {"conversion", 16, [](auto& r) { r.conversion = 2; }, i32(16, 2)},
        {"raw_min", 24, [](auto& r) { r.raw_min = -131072; }, f64(24, -131072)},
        {"raw_max", 32, [](auto& r) { r.raw_max = 131071; }, f64(32, 131071)},
        {"range_low[0]", 40, [](auto& r) { r.range_low[0] = -10; }, f64(40, -10)},
        {"range_low[15]", 160, [](auto& r) { r.range_low[15] = -0.5; }, f64(160, -0.5)},
        {"range_high[0]", 168, [](auto& r) { r.range_high[0] = 10; }, f64(168, 10)},
        {"phys_low", 296, [](auto& r) { r.phys_low = -50; }, f64(296, -50)},
        {"phys_high", 304, [](auto& r) { r.phys_high = 200; }, f64(304, 200)},
        {"phys_coef[1]", 320, [](auto& r) { r.phys_coef[1] = 25; }, f64(320, 25)},
        {"rate", 440, [](auto& r) { r.rate = 1000; }, f64(440, 1000)},
        {"passive", 456, [](auto& r) { r.passive = 0x55; }, i32(456, 0x55)},
        {"counter_kind", 508, [](auto& r) { r.counter_kind = 2; }, i32(508, 2)},
        {"counter_divisor", 512, [](auto& r) { r.counter_divisor = 1000; }, i32(512, 1000)},
        {"cal[0][0]", 520, [](auto& r) { r.cal[0][0] = 0.25; }, f64(520, 0.25)},
        {"cal[3][1]", 520 + 3 * 128 + 8, [](auto& r) { r.cal[3][1] = 1e-4; },
         f64(520 + 3 * 128 + 8, 1e-4)},
        {"range_count", 2832, [](auto& r) { r.range_count = 8; }, i32(2832, 8)},
        {"cal_width", 2836, [](auto& r) { r.cal_width = 2; }, i32(2836, 2)},
        {"phys_coef_count", 2844, [](auto& r) { r.phys_coef_count = 2; }, i32(2844, 2)},
        {"trace", 2848, [](auto& r) { r.trace = 5; }, i32(2848, 5)},
        {"mark_a", 2852, [](auto& r) { r.mark_a = 1; }, i32(2852, 1)},
        {"scope_slot", 2856, [](auto& r) { r.scope_slot = 4; }, i32(2856, 4)},
        {"mark_b", 2860, [](auto& r) { r.mark_b = 1; }, i32(2860, 1)},
        {"tc_mode", 2864, [](auto& r) { r.tc_mode = 1; }, i32(2864, 1)},
        {"sensor_type", 2868, [](auto& r) { r.sensor_type = (8 << 16) | 201; },
         i32(2868, (8 << 16) | 201)},
        {"unit", 2872, [](auto& r) { r.unit = 16; }, i32(2872, 16)},
        {"phys_unit", 2876, [](auto& r) { r.phys_unit = 23; }, i32(2876, 23)},
        {"range_scale[0]", 2880, [](auto& r) { r.range_scale[0] = 1000; }, f64(2880, 1000)},
        {"range_scale[15]", 3000, [](auto& r) { r.range_scale[15] = 1e6; }, f64(3000, 1e6)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.set(*rec);
        EXPECT_TRUE(c.check(*rec)) << "offset " << c.offset;
    }
}

// A record takes 3008 bytes and a module 32 of them, 96256 bytes. Channel(7, 31) thus starts at
// 673792 + 93248 = 767040, which also shows that Channel refers into the same object that
// TheConfig returns.
TEST(ChannelTableLayout, ModuleAndChannelAddressing) {
    const auto* base = reinterpret_cast<const char*>(&TheConfig());
    for (int m : {0, 3, 7})
        for (int k : {0, 17, 31})
            EXPECT_EQ(reinterpret_cast<const char*>(&Channel(m, k)) - base,
                      m * 96256 + k * 3008);
    // The slot flags follow the table without a gap: 8 * 96256 = 770048 = 0xBC000.
    EXPECT_EQ(reinterpret_cast<const char*>(&TheConfig().strip_slots) - base, 0xBC000);
}

TEST(ChannelFlags, BitsAndSignedOutputMode) {
    EXPECT_EQ(kFlagOn, 1);
    EXPECT_EQ(kFlagMode32, 2);
    EXPECT_EQ(kFlagRms, 4);
    EXPECT_EQ(kFlagPerSecond, 8);
    EXPECT_EQ(kFlagExtStart, 16);
    EXPECT_EQ(kFlagOutOn, 32);
    EXPECT_EQ(kFlagRemoveMean, 256);
    EXPECT_EQ(kFlagSensorPower, 512);
    // Negative modes have to come back negative, so OutMode must restore the sign of the few bits
    // it extracts.
    for (int mode : {-2, -1, 0, 1}) {
        std::uint16_t f = WithOutMode(kFlagOn | kFlagRemoveMean, mode);
        EXPECT_EQ(OutMode(f), mode);
        // Storing -1 or -2 must not spill sign bits into neighbouring flags; outside the mask the
        // value stays 1 + 256 = 257.
        EXPECT_EQ(f & ~kFlagOutModeMask, kFlagOn | kFlagRemoveMean);
    }
}

// Records store a unit as its index into this list, so reordering the names would change the
// meaning of saved settings.
TEST(UnitNames, ThirtyThreeNamesWithCelsiusAt23) {
    EXPECT_EQ(kUnitNames.size(), 33u);
    EXPECT_EQ(kUnitNames[0], "");
    EXPECT_EQ(kUnitNames[16], "V");
    EXPECT_EQ(kUnitNames[18], "Ohm");
    EXPECT_EQ(kUnitNames[kUnitCelsius], "C\u00b0");
    EXPECT_EQ(kUnitNames[32], "mV/V");
}

TEST(FerrunClear, EveryRecordGetsTheDefaultColumn) {
    auto state = std::make_unique<ConfigState>();
    // The nonzero fill exposes any byte FerrunClear forgets, which would pass unnoticed in memory
    // that was already zero.
    std::memset(state.get(), 0xA5, sizeof *state);
    FerrunClear(*state);
    for (int s = 0; s < kStripTraces; ++s) EXPECT_EQ(state->strip_slots[s], 0);
    for (int m = 0; m < kModules; ++m) {
        for (int k = 0; k < kChannels; ++k) {
            const ChannelRecord& r = state->table[m][k];
            SCOPED_TRACE(testing::Message() << "module " << m << " channel " << k);
            EXPECT_EQ(r.flags, 0);
            EXPECT_EQ(r.colour, 0xFFFFFF);
            EXPECT_EQ(r.record, 0);
            EXPECT_EQ(r.range, 0);
            EXPECT_EQ(r.conversion, 1);
            EXPECT_EQ(r.raw_min, -1.0);
            EXPECT_EQ(r.raw_max, 1.0);
            for (int i = 0; i < kMaxRanges; ++i) {
                EXPECT_EQ(r.range_low[i], -1.0);
                EXPECT_EQ(r.range_high[i], 1.0);
                EXPECT_EQ(r.range_scale[i], 1.0);
                EXPECT_EQ(r.phys_coef[i], 0.0);
                for (int j = 0; j < 16; ++j) EXPECT_EQ(r.cal[i][j], 0.0);
            }
            EXPECT_EQ(r.phys_low, -1.0);
            EXPECT_EQ(r.phys_high, 1.0);
            EXPECT_EQ(r.rate, 0.0);
            EXPECT_EQ(r.reserved_448, 1.0);
            EXPECT_EQ(r.reserved_460, -1);
            EXPECT_EQ(r.reserved_480, -1);
            EXPECT_EQ(r.reserved_484, -1);
            EXPECT_EQ(r.reserved_488, 1.0);
            EXPECT_EQ(r.reserved_496, 1.0);
            EXPECT_EQ(r.reserved_504, -1);
            EXPECT_EQ(r.reserved_2568, -1);
            EXPECT_EQ(r.range_count, 4);
            EXPECT_EQ(r.cal_width, 2);
            EXPECT_EQ(r.phys_coef_count, 0);
            EXPECT_EQ(r.trace, 0);
            EXPECT_EQ(r.scope_slot, 0);
            EXPECT_EQ(r.unit, 0);
            EXPECT_EQ(r.phys_unit, 0);
            // Stops at the first bad record, so that one wrong default does not repeat its
            // failures for up to 256 records.
            if (HasFailure()) return;
        }
    }
    // Bytes without a listed value are zero: compare with a record built by
    // hand from the default column.
    ChannelRecord expected;
    // memcmp below also compares reserved fields and any padding, so this record must be zeroed
    // before the defaults go in.
    std::memset(&expected, 0, sizeof expected);
    SetChannelDefaults(expected);
    EXPECT_EQ(std::memcmp(&expected, &state->table[5][9], sizeof expected), 0);
    EXPECT_EQ(ReadAt<std::int32_t>(state->table[5][9], 20), 0);
    // 2576 + 31 * 8 = 2824 is the last double before range_count at 2832.
    EXPECT_EQ(ReadAt<double>(state->table[5][9], 2576 + 31 * 8), 0.0);
}

// Trace numbers count from 1 and 0 means none was free, so trace n belongs to strip_slots[n - 1].
// Each call takes the lowest free slot and changes the state, which makes the order of these lines
// part of the test.
TEST(StripTraces, FirstFreeSlotIsTakenAndReleasedSlotsReturn) {
    auto state = std::make_unique<ConfigState>();
    FerrunClear(*state);
    EXPECT_EQ(SetStrip1Trace(*state), 1);
    EXPECT_EQ(SetStrip1Trace(*state), 2);
    EXPECT_EQ(SetStrip1Trace(*state), 3);
    ReleaseStripTrace(2, *state);  // traces 1 and 3 held
    EXPECT_EQ(SetStrip1Trace(*state), 2);
    ReleaseStripTrace(2, *state);
    EXPECT_EQ(SetStrip1Trace(*state), 2);
    // Traces 1 to 3 are held at this point, so the next five calls use up the rest.
    for (int expected = 4; expected <= 8; ++expected) EXPECT_EQ(SetStrip1Trace(*state), expected);
    EXPECT_EQ(SetStrip1Trace(*state), 0) << "a ninth trace does not exist";
    // Neither 0 nor 9 names a trace, and as slots they would be -1 and 8, outside the array. Both
    // releases must leave all eight flags set.
    ReleaseStripTrace(0, *state);
    ReleaseStripTrace(9, *state);
    for (int s = 0; s < kStripTraces; ++s) EXPECT_EQ(state->strip_slots[s], 1);
}

}  // namespace
}  // namespace ostrel
