/*
 * Fills a channel record from a kind's constants and the calibration scratch, and dispatches the
 * per-kind step. SetKindLimits has to come before LoadRows, which scales the limits in place: a
 * repeated LoadRows without fresh limits would scale them twice.
 */
#include "table/channel_init.h"

#include "config/cell_format.h"
#include "table/kind_ops.h"
#include "table/table_state.h"

namespace ostrel {

const TVK_CalRecord& CalScratch(int i) {
    return TheTable().cal_scratch[i];
}

void SetKindLimits(ChannelRecord& rec, const KindConstants& k, double raw_divisor) {
    rec.raw_min = k.raw_min / raw_divisor;
    rec.raw_max = k.raw_max / raw_divisor;
    for (int r = 0; r < k.range_count; ++r) {
        rec.range_low[r] = -k.limit[r];
        rec.range_high[r] = k.limit[r];
    }
    rec.range_count = k.range_count;
    rec.cal_width = 2;
}

void LoadRows(ChannelRecord& rec, int n, double gain_factor) {
    int unit = rec.unit;
    for (int r = 0; r < n; ++r) {
        const TVK_CalRecord& s = CalScratch(r);
        rec.cal[r][0] = s.offset;
        rec.cal[r][1] = static_cast<double>(s.gain) * gain_factor;
        const UnitDecode d = DecodeUnitCode(s.unit_code);
        rec.range_scale[r] = d.scale;
        rec.range_low[r] *= d.scale;
        rec.range_high[r] *= d.scale;
        // Each row overwrites the unit, so the last one decides; with n 0 the record keeps its
        // unit.
        unit = d.unit;
    }
    rec.unit = unit;
}

UnitDecode DecodeUnitCode(std::uint8_t code) {
    // Code 0x41 splits into prefix row 2 and base 1, an ampere unit (index 4).
    const int row = code >> 5;
    const int base = code & 31;
    int unit = 0;
    if (base == 0)
        unit = 16;  // V
    else if (base == 1)
        unit = 4;  // A
    else if (base == 2)
        unit = 18;  // Ohm
    return {1.0 / kSiPrefixes[row].factor, unit};
}

KindStep ChannelInitStep(int kind, int module, int channel, int init) {
    // These defaults stand when the kind is unknown or has no init_channel.
    KindStep step{TheTable().visible_channel_count, false};
    const KindOps* k = FindKind(kind);
    if (k != nullptr && k->init_channel != nullptr) k->init_channel(module, channel, init, step);
    return step;
}

}  // namespace ostrel
