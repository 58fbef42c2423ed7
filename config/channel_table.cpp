/*
 * Resets channel records to their defaults and hands out the eight strip-chart traces. The slot
 * bytes and the records' trace fields describe the same thing, but taking or releasing a slot
 * changes only the byte, so the caller keeps the record in step.
 */
#include "config/channel_table.h"

#include <cstring>

namespace ostrel {


// Records store positions in this list, so the order is fixed; kUnitOhm (18) and kUnitCelsius (23)
// also depend on it.
const std::array<std::string_view, kUnitCount> kUnitNames = {
    "",   "m",   "kg", "s",  "A",  "K",  "mol", "cd",  "rad",   "sr",  "Hz",
    "N",  "Pa",  "J",  "W",  "C",  "V",  "F",   "Ohm", "S",     "Wb",  "T",
    "H",  "C°",  "lm", "lx", "Bg", "Gy", "Sv",  "kat", "MPa",   "mkm/m", "mV/V",
};

void SetChannelDefaults(ChannelRecord& rec) {
    std::memset(&rec, 0, sizeof rec);
    rec.colour = 0xFFFFFF;
    // The gains in cal stay zero from the memset, so calibrated values come out as 0 until cal is
    // filled.
    rec.conversion = kConversionCalibrated;
    rec.raw_min = -1.0;
    rec.raw_max = 1.0;
    for (int r = 0; r < kMaxRanges; ++r) {
        rec.range_low[r] = -1.0;
        rec.range_high[r] = 1.0;
        rec.range_scale[r] = 1.0;
    }
    rec.phys_low = -1.0;
    rec.phys_high = 1.0;
    rec.reserved_448 = 1.0;
    rec.reserved_460 = -1;
    rec.reserved_480 = -1;
    rec.reserved_484 = -1;
    rec.reserved_488 = 1.0;
    rec.reserved_496 = 1.0;
    rec.reserved_504 = -1;
    rec.reserved_2568 = -1;
    rec.range_count = 4;
    rec.cal_width = 2;
}

void FerrunClear(ConfigState& state) {
    std::memset(state.strip_slots, 0, sizeof state.strip_slots);
    for (auto& block : state.table)
        for (auto& rec : block) SetChannelDefaults(rec);
}

int SetStrip1Trace(ConfigState& state) {
    for (int k = 0; k < kStripTraces; ++k) {
        // The lowest free slot wins: with traces 1 and 3 held, byte 1 is taken and 2 returned.
        if (state.strip_slots[k] == 0) {
            state.strip_slots[k] = 1;
            return k + 1;
        }
    }
    return 0;
}

void ReleaseStripTrace(int trace, ConfigState& state) {
    // Trace 0 means not charted and would otherwise index byte -1.
    if (trace >= 1 && trace <= kStripTraces) state.strip_slots[trace - 1] = 0;
}

}  // namespace ostrel
