// Channel initialisation per module kind: the built-in knowledge of each
// kind (raw code span, ranges and their limits) combined with the
// calibration the driver reports, written into the channel record. This is
// the first step of CellRefresh; it is not called on its own elsewhere.
#pragma once

#include <cstdint>

#include "config/channel_table.h"
#include "tvk/tvk.h"

namespace ostrel {

// --- Unit codes of calibration records ---------------------------------

struct UnitDecode {
    double scale;  // 1 / the prefix row's factor ("m" gives 1000)
    int unit;      // unit-name index: 16 V, 4 A, 18 Ohm, 0 none
};

// bits 5-7: prefix row of the SI prefix table; bits 0-4: 0 volt, 1 ampere,
// 2 ohm, anything else no unit.
UnitDecode DecodeUnitCode(std::uint8_t code);

// --- Module-kind constants ----------------------------------------------

struct KindConstants {
    double raw_min;
    double raw_max;
    int range_count;
    double limit[6];  // range r spans -limit[r] .. +limit[r] before scaling
};

inline constexpr KindConstants kAlvoConstants = {-8192, 8191, 4, {10, 2.5, 0.625, 0.15625}};
inline constexpr KindConstants kBemoConstants = {-32768, 32767, 3, {10, 4.5, 1.5}};
// Dunel raw limits are divided by 4 in 16-bit mode.
inline constexpr KindConstants kDunelConstants = {-131072, 131071, 2, {10, 5}};
inline constexpr KindConstants kEskoConstants = {-8192, 8191, 2, {5, 0.99}};
inline constexpr KindConstants kHentoConstants = {
    -131072, 131071, 6, {0.1, 0.05, 1.0, 0.5, 10.0, 5.0}};
// Ilva limits are held in mV (range_scale 1000 each), never multiplied.
inline constexpr KindConstants kIlvaConstants = {-32768, 32767, 5, {35, 25, 10, 5, 2.5}};
inline constexpr double kCirraRawMax = 16777215.0;
inline constexpr double kJorneRawLimit = 10.0;

// Jorne counters: each input is sampled as a logic level at 3 MHz in every
// view. In the physical view the stream decoding turns each run of
// kTransitionRun + 1 samples into one value, the number of level changes in
// it (two per pulse), so values arrive at about 250 per second (the `rate`
// of that view), and the physical value is the pulse frequency divided by
// the divisor N, in Hz: 0 .. 1500000 / N (a pulse needs two samples).
inline constexpr double kJorneSampleRate = 3000000.0;
inline constexpr double kJornePhysicalRate = 250.0;  // count values per second

// The physical conversion of a Jorne channel with divisor n (> 0) on top of
// its calibration row 0 (offset a, gain g): value = c0 + c1 (a + g x), with
// c1 = 1500000 / (kTransitionRun + 1) / (g n) and c0 = -a c1, so that a
// transition count x reads x 1500000 / ((kTransitionRun + 1) n) Hz.
// Also sets phys_high = 1500000 / n.
void SetJorneFrequencyScale(ChannelRecord& rec, std::int32_t n);

// Pair shifts of wide samples, held in the high 16 bits of sensor_type.
inline constexpr std::int32_t kCirraPairShift = 8 << 16;
inline constexpr std::int32_t kDunelPairShift = 2 << 16;

// Physical limits of an Ilva channel in mV/V: -/+ limit x 0.2, with the
// limit of the gain its range selects (a range beyond 3 measures in the
// 2.5 mV range).
double IlvaPhysLimit(int range);

// --- Lumbo sub-modules --------------------------------------------------

inline constexpr std::uint8_t kLumboIn0to20 = TVK_LUMBO_IN_0_20;
inline constexpr std::uint8_t kLumboInPm20 = TVK_LUMBO_IN_PM20;
inline constexpr std::uint8_t kLumboIn0to20B = TVK_LUMBO_IN_0_20_B;
inline constexpr std::uint8_t kLumboInPm10 = TVK_LUMBO_IN_PM10;
inline constexpr std::uint8_t kLumboInPm5 = TVK_LUMBO_IN_PM5;
inline constexpr std::uint8_t kLumboThermocouple = TVK_LUMBO_THERMOCOUPLE;
inline constexpr std::uint8_t kLumboTempSensor = TVK_LUMBO_TEMP_SENSOR;
inline constexpr std::uint8_t kLumboCounter = TVK_LUMBO_COUNTER;
inline constexpr std::uint8_t kLumboDiffCounter = TVK_LUMBO_DIFF_COUNTER;

struct LumboSubModule {
    std::uint8_t code;
    double raw_min;
    double raw_max;
    double low;  // range 0
    double high;
};

// The nine sub-modules the system knows, or null for any other code.
const LumboSubModule* FindLumboSubModule(std::uint8_t code);

// Temperature-sensor input: physical value = c0 + c1 x calibrated.
inline constexpr double kLumboTempC0 = -234.653055014812;
inline constexpr double kLumboTempC1 = 4.69305160380185;

// --- The per-kind step --------------------------------------------------

struct KindStep {
    int display_bound;  // channels below it may show a value
    bool relay_mark;    // the cell shows a relay ("DO: Off")
};

// With `init` nonzero, initialises channel (module, channel) for module
// kind `kind` from the calibration scratch and the module's Kemmo
// configuration (g_table); with or without it, refreshes the fields every
// call derives. Lumbo channels read their calibration from the driver here.
KindStep ChannelInitStep(int kind, int module, int channel, int init);

}  // namespace ostrel
