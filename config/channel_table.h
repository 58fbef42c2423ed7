// The channel table: every module and channel setting of the crate, held as
// eight module blocks of 32 fixed-layout records. The layout is also the
// settings file format, so every offset below is a contract.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace ostrel {

static_assert(std::endian::native == std::endian::little,
              "the channel table is a little-endian byte image");

inline constexpr int kModules = 8;
inline constexpr int kChannels = 32;
inline constexpr int kMaxRanges = 16;
inline constexpr int kMaxPhysCoefs = 16;
inline constexpr int kUnitCount = 33;  // unit-name indices 0..32
inline constexpr int kStripTraces = 8;
inline constexpr int kScopeSlots = 4;

// Bits of ChannelRecord::flags.
enum ChannelFlag : std::uint16_t {
    kFlagOn = 1u << 0,           // in the scan list; in channel 0: module already configured
    kFlagMode32 = 1u << 1,       // channel 0 only: module runs 32 channels
    kFlagRms = 1u << 2,          // live display shows RMS of converted values
    kFlagPerSecond = 1u << 3,    // live display shows change of the mean per second
    kFlagExtStart = 1u << 4,     // channel 0 only: module waits for an external start
    kFlagOutOn = 1u << 5,        // output channel usable; channel 0: module takes part in runs
    kFlagOutModeMask = 3u << 6,  // output waveform mode, signed 2-bit value
    kFlagRemoveMean = 1u << 8,   // subtract the previous one-second mean from raw samples
    kFlagSensorPower = 1u << 9,  // Cirra: sensor supply on (channels 0..3)
};
inline constexpr int kFlagOutModeShift = 6;

// Output waveform mode stored in bits 6-7, sign-extended from 2 bits (-2..1).
constexpr int OutMode(std::uint16_t flags) {
    int v = (flags & kFlagOutModeMask) >> kFlagOutModeShift;
    return v >= 2 ? v - 4 : v;
}
constexpr std::uint16_t WithOutMode(std::uint16_t flags, int mode) {
    return static_cast<std::uint16_t>((flags & ~kFlagOutModeMask) |
                                      ((static_cast<unsigned>(mode) & 3u) << kFlagOutModeShift));
}

// One channel's settings, 3008 bytes. Reserved fields are kept (and saved)
// with their documented defaults; nothing reads them.
// Codes held in int32 fields of ChannelRecord. Plain enums, so that a field
// compares with and takes them as they are.

// ChannelRecord::conversion: which value of the channel is shown.
enum Conversion : std::int32_t {
    kConversionRaw = 0,
    kConversionCalibrated = 1,  // value = raw * gain + offset of the range's row
    kConversionPhysical = 2,    // the calibrated value through the physical conversion
};

// ChannelRecord::counter_kind: how a Lumbo counter channel's value is shown.
enum CounterKind : std::int32_t {
    kCounterMean = 0,        // mean of the readings
    kCounterWrap = 1,        // count wrapping at 10000
    kCounterDifference = 2,  // difference between refreshes
};

// ChannelRecord::tc_mode: the Lumbo sub-module's conversion. On channel 0,
// kTcModeThermocouple also marks channel 14 as the cold-junction sensor.
enum TcMode : std::int32_t {
    kTcModeNone = 0,
    kTcModeThermocouple = 1,  // thermocouple linearisation with cold-junction compensation
    kTcModeTempSensor = 2,    // temperature sensor: a plain physical polynomial
};

struct ChannelRecord {
    std::uint16_t flags;          // ChannelFlag bits
    std::uint16_t reserved_2;
    std::int32_t colour;          // 0xRRGGBB; 0xFFFFFF = none (trace drawn black)
    std::int32_t record;          // nonzero: samples go to the recording file
    std::int32_t range;           // gain index, < range_count
    std::int32_t conversion;      // Conversion
    std::int32_t reserved_20;
    double raw_min;               // lowest raw code
    double raw_max;               // highest raw code
    double range_low[kMaxRanges];   // per range, calibrated units x range_scale
    double range_high[kMaxRanges];
    double phys_low;
    double phys_high;
    double phys_coef[kMaxPhysCoefs];  // physical = sum c_i * y^i, y calibrated
    double rate;                  // Hz; for an output channel the sine frequency
    double reserved_448;
    std::int32_t passive;         // ch 0: module sits out runs; Garro ch 1: relay mask
    std::int32_t reserved_460;
    double reserved_464;
    double reserved_472;
    std::int32_t reserved_480;
    std::int32_t reserved_484;
    double reserved_488;
    double reserved_496;
    std::int32_t reserved_504;
    std::int32_t counter_kind;    // CounterKind (Lumbo counters)
    std::int32_t counter_divisor; // Jorne: N entered by the user (0 means 1000)
    std::int32_t reserved_516;
    double cal[kMaxRanges][16];   // per range: [0] offset, [1] gain; value = raw * gain + offset
    std::int32_t reserved_2568;
    std::int32_t reserved_2572;
    double reserved_2576[32];
    std::int32_t range_count;     // valid rows of cal and per-range arrays, <= 16
    std::int32_t cal_width;       // coefficients per cal row (2)
    std::int32_t reserved_2840;
    std::int32_t phys_coef_count; // 0..16; 0 = no physical conversion
    std::int32_t trace;           // strip-chart trace 1..8, 0 = not charted
    std::int32_t mark_a;          // settings-tree check state, not read
    std::int32_t scope_slot;      // 1..4, 0 = not on the scope
    std::int32_t mark_b;          // settings-tree check state, not read
    std::int32_t tc_mode;         // TcMode
    std::int32_t sensor_type;     // low 16: thermocouple type; high 16: pair shift (Cirra, Dunel)
    std::int32_t unit;            // unit-name index of the calibrated value
    std::int32_t phys_unit;       // unit-name index of the physical value
    double range_scale[kMaxRanges];  // display scale per range (1 / prefix factor)
};

static_assert(sizeof(ChannelRecord) == 3008);
static_assert(offsetof(ChannelRecord, flags) == 0);
static_assert(offsetof(ChannelRecord, reserved_2) == 2);
static_assert(offsetof(ChannelRecord, colour) == 4);
static_assert(offsetof(ChannelRecord, record) == 8);
static_assert(offsetof(ChannelRecord, range) == 12);
static_assert(offsetof(ChannelRecord, conversion) == 16);
static_assert(offsetof(ChannelRecord, reserved_20) == 20);
static_assert(offsetof(ChannelRecord, raw_min) == 24);
static_assert(offsetof(ChannelRecord, raw_max) == 32);
static_assert(offsetof(ChannelRecord, range_low) == 40);
static_assert(offsetof(ChannelRecord, range_high) == 168);
static_assert(offsetof(ChannelRecord, phys_low) == 296);
static_assert(offsetof(ChannelRecord, phys_high) == 304);
static_assert(offsetof(ChannelRecord, phys_coef) == 312);
static_assert(offsetof(ChannelRecord, rate) == 440);
static_assert(offsetof(ChannelRecord, reserved_448) == 448);
static_assert(offsetof(ChannelRecord, passive) == 456);
static_assert(offsetof(ChannelRecord, reserved_460) == 460);
static_assert(offsetof(ChannelRecord, reserved_464) == 464);
static_assert(offsetof(ChannelRecord, reserved_472) == 472);
static_assert(offsetof(ChannelRecord, reserved_480) == 480);
static_assert(offsetof(ChannelRecord, reserved_484) == 484);
static_assert(offsetof(ChannelRecord, reserved_488) == 488);
static_assert(offsetof(ChannelRecord, reserved_496) == 496);
static_assert(offsetof(ChannelRecord, reserved_504) == 504);
static_assert(offsetof(ChannelRecord, counter_kind) == 508);
static_assert(offsetof(ChannelRecord, counter_divisor) == 512);
static_assert(offsetof(ChannelRecord, reserved_516) == 516);
static_assert(offsetof(ChannelRecord, cal) == 520);
static_assert(offsetof(ChannelRecord, reserved_2568) == 2568);
static_assert(offsetof(ChannelRecord, reserved_2572) == 2572);
static_assert(offsetof(ChannelRecord, reserved_2576) == 2576);
static_assert(offsetof(ChannelRecord, range_count) == 2832);
static_assert(offsetof(ChannelRecord, cal_width) == 2836);
static_assert(offsetof(ChannelRecord, reserved_2840) == 2840);
static_assert(offsetof(ChannelRecord, phys_coef_count) == 2844);
static_assert(offsetof(ChannelRecord, trace) == 2848);
static_assert(offsetof(ChannelRecord, mark_a) == 2852);
static_assert(offsetof(ChannelRecord, scope_slot) == 2856);
static_assert(offsetof(ChannelRecord, mark_b) == 2860);
static_assert(offsetof(ChannelRecord, tc_mode) == 2864);
static_assert(offsetof(ChannelRecord, sensor_type) == 2868);
static_assert(offsetof(ChannelRecord, unit) == 2872);
static_assert(offsetof(ChannelRecord, phys_unit) == 2876);
static_assert(offsetof(ChannelRecord, range_scale) == 2880);

using ModuleBlock = ChannelRecord[kChannels];
inline constexpr std::size_t kModuleBlockBytes = sizeof(ModuleBlock);
inline constexpr std::size_t kTableBytes = kModules * kModuleBlockBytes;
static_assert(kModuleBlockBytes == 96256);
static_assert(kTableBytes == 0xBC000);

// The configuration state of the process: the channel table and the
// strip-chart slot flags (byte k is 1 while trace k+1 is held by a channel).
struct ConfigState {
    ChannelRecord table[kModules][kChannels];
    std::uint8_t strip_slots[kStripTraces];
};
static_assert(offsetof(ConfigState, strip_slots) == kTableBytes);

// The channel table of the bound session (config/config_session.h); a new
// session's starts all zero.
namespace bound {
extern ConfigState* config;
}
inline ConfigState& TheConfig() {
    return *bound::config;
}

inline ChannelRecord& Channel(int module, int channel) {
    return TheConfig().table[module][channel];
}

// Unit names indexed by ChannelRecord::unit and phys_unit (UTF-8).
extern const std::array<std::string_view, kUnitCount> kUnitNames;
inline constexpr int kUnitOhm = 18;
inline constexpr int kUnitCelsius = 23;

// Fills a record with the documented defaults (reserved bytes included).
void SetChannelDefaults(ChannelRecord& rec);

// Resets the whole table to defaults and frees every strip-chart slot.
void FerrunClear(ConfigState& state = TheConfig());

// Takes the first free strip-chart slot and returns its trace number (1..8),
// or 0 when all eight are held. Callers never ask for a ninth.
int SetStrip1Trace(ConfigState& state = TheConfig());

// Frees the slot of trace number 1..8; other values are ignored.
void ReleaseStripTrace(int trace, ConfigState& state = TheConfig());

}  // namespace ostrel
