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

// --- Building blocks of the kinds' channel initialisation (modules/) ---

struct KindConstants {
    double raw_min;
    double raw_max;
    int range_count;
    double limit[6];  // range r spans -limit[r] .. +limit[r] before scaling
};

// Raw limits, symmetric ranges (-limit[r] .. +limit[r]), range_count and
// cal_width 2 of a kind; raw limits divided by `raw_divisor`.
void SetKindLimits(ChannelRecord& rec, const KindConstants& k, double raw_divisor = 1.0);

// Rows 0..n-1 from scratch records 0..n-1: calibration (gain x
// gain_factor), display scale, and limits multiplied by the scale; `unit`
// from the last row.
void LoadRows(ChannelRecord& rec, int n, double gain_factor = 1.0);

// Calibration scratch record i (TheTable().cal_scratch), filled by the refresh.
const TVK_CalRecord& CalScratch(int i);

// reserved_448 of every analog input channel, written at every call.
inline constexpr double kEveryCallReserved = 0.1;

// --- The per-kind step --------------------------------------------------

struct KindStep {
    int display_bound;  // channels below it may show a value
    bool relay_mark;    // the cell shows a relay ("DO: Off")
};

// With `init` nonzero, initialises channel (module, channel) for module
// kind `kind` from the calibration scratch and the module's Kemmo
// configuration (TheTable()); with or without it, refreshes the fields every
// call derives. The work is the kind's (KindOps::init_channel, in
// modules/<kind>.cpp); an unknown kind only gets the default step.
KindStep ChannelInitStep(int kind, int module, int channel, int init);

}  // namespace ostrel
