/*
 * Fills a channel record with what its module kind implies: raw code span, ranges, calibration,
 * display scale, unit and physical conversion. ChannelInitStep picks the kind; with `init` set it
 * runs that kind's initialiser, and on each call it refreshes the fields that depend on settings a
 * user may change later. Most initialisers read g_table.cal_scratch, which must already hold the
 * module's calibration records, while Lumbo channels fetch their own record into it. Limits are
 * set first and scaled afterwards, because LoadRows multiplies them in place.
 */
#include "table/channel_init.h"

#include "acq/stream.h"
#include "config/module_programming.h"
#include "driver/driver_state.h"
#include "config/cell_format.h"
#include "table/table_state.h"

namespace ostrel {

namespace {

constexpr double kEveryCallReserved = 0.1;
constexpr double kLumboReserved = 0.3;
constexpr double kLumboRate = 250.0;

// Columns are code, raw_min, raw_max, low and high. InitLumbo copies low and high as they stand,
// without the prefix scale that LoadRows applies to other kinds.
constexpr LumboSubModule kLumboSubModules[] = {
    {kLumboIn0to20, -8192, 8191, 0, 20},       {kLumboInPm20, -8192, 8191, -20, 20},
    {kLumboIn0to20B, -8192, 8191, 0, 20},      {kLumboInPm10, -8192, 8191, -10, 10},
    {kLumboInPm5, -8192, 8191, -5, 5},         {kLumboThermocouple, -8192, 8191, -10, 75},
    {kLumboTempSensor, -8192, 8191, 0, 190},   {kLumboCounter, 0, 9999, 0, 9999},
    {kLumboDiffCounter, -999, 999, -999, 999},
};

// The meaning of the index depends on the kind: the range for kinds loaded by LoadRows, the
// channel for Cirra, and record 0 alone for Folt and Lumbo.
const TVK_CalRecord& Scratch(int i) {
    return g_table.cal_scratch[i];
}

// Raw limits, symmetric ranges, range_count and cal_width of a kind.
void SetKindLimits(ChannelRecord& rec, const KindConstants& k, double raw_divisor = 1.0) {
    // The divisor is 4 only for Dunel in 16-bit mode, where -131072 becomes -32768.
    rec.raw_min = k.raw_min / raw_divisor;
    rec.raw_max = k.raw_max / raw_divisor;
    for (int r = 0; r < k.range_count; ++r) {
        rec.range_low[r] = -k.limit[r];
        rec.range_high[r] = k.limit[r];
    }
    rec.range_count = k.range_count;
    rec.cal_width = 2;
}

// Rows 0..n-1 from scratch records 0..n-1: calibration, display scale, and
// limits multiplied by the scale; `unit` from the last row.
void LoadRows(ChannelRecord& rec, int n, double gain_factor = 1.0) {
    int unit = rec.unit;
    for (int r = 0; r < n; ++r) {
        const TVK_CalRecord& s = Scratch(r);
        rec.cal[r][0] = s.offset;
        rec.cal[r][1] = static_cast<double>(s.gain) * gain_factor;
        const UnitDecode d = DecodeUnitCode(s.unit_code);
        rec.range_scale[r] = d.scale;
        // Scales in place, so SetKindLimits must restore the plain limits before each call or the
        // factors pile up. With prefix "m" the scale is 1000, and a Hento limit of 0.1 becomes
        // 100.
        rec.range_low[r] *= d.scale;
        rec.range_high[r] *= d.scale;
        unit = d.unit;
    }
    rec.unit = unit;
}

// A Cirra channel has a single range, so the scratch holds one record per channel and `channel`
// must be a valid index into it.
void InitCirra(int module, int channel) {
    ChannelRecord& rec = Channel(module, channel);
    const TVK_CalRecord& s = Scratch(channel);
    rec.raw_min = 0;
    rec.raw_max = kCirraRawMax;
    rec.range_count = 1;
    rec.cal_width = 2;
    rec.cal[0][0] = s.offset;
    rec.cal[0][1] = s.gain;
    rec.range_low[0] = s.offset;
    rec.range_high[0] = kCirraRawMax * static_cast<double>(s.gain);
    const UnitDecode d = DecodeUnitCode(s.unit_code);
    rec.range_scale[0] = d.scale;
    rec.unit = d.unit;
    rec.sensor_type = kCirraPairShift;
    // The channel four places on gets the same pair shift, so initialising channel 3 also marks
    // channel 7. The bound keeps the write inside the module's channels.
    if (channel + 4 < kChannels) Channel(module, channel + 4).sensor_type = kCirraPairShift;
}

// In 16-bit mode the raw limits shrink by 4 and the gain grows by 4, so full scale stays the same:
// -131072 x g equals -32768 x 4g.
void InitDunel(int module, int channel) {
    ChannelRecord& rec = Channel(module, channel);
    const bool bits16 = g_programming.dunel_16bit != 0;
    const double d = bits16 ? 4.0 : 1.0;
    SetKindLimits(rec, kDunelConstants, d);
    LoadRows(rec, 2, d);
    // In 16-bit mode the shift is zero, which also clears any pair shift left in both channels by
    // an earlier wide setting.
    const std::int32_t shift = bits16 ? 0 : kDunelPairShift;
    rec.sensor_type = shift;
    if (channel + 16 < kChannels) Channel(module, channel + 16).sensor_type = shift;
}

// Reads nothing from the scratch and leaves the calibration rows as they are. LoadRows must not be
// used here, as it would multiply limits that are already in mV.
void InitIlva(ChannelRecord& rec) {
    rec.raw_min = kIlvaConstants.raw_min;
    rec.raw_max = kIlvaConstants.raw_max;
    for (int r = 0; r < kIlvaConstants.range_count; ++r) {
        rec.range_low[r] = -kIlvaConstants.limit[r];
        rec.range_high[r] = kIlvaConstants.limit[r];
        rec.range_scale[r] = 1000.0;
    }
    rec.range_count = kIlvaConstants.range_count;
    rec.cal_width = 2;
    rec.unit = 16;  // V
    rec.phys_coef_count = 2;
    rec.phys_coef[0] = 0.0;
    // The same factor as in IlvaPhysLimit: 10 mV reads 2 mV/V. Change both together, or the limits
    // no longer fit the values.
    rec.phys_coef[1] = 0.2;
    rec.phys_unit = 32;  // mV/V
}

void InitJorne(ChannelRecord& rec) {
    // SetJorneFrequencyScale divides by the divisor, so zero has to be replaced before the call
    // below.
    if (rec.counter_divisor == 0) rec.counter_divisor = 1000;
    rec.rate = rec.conversion == kConversionPhysical ? kJornePhysicalRate : kJorneSampleRate;
    rec.raw_min = -kJorneRawLimit;
    rec.raw_max = kJorneRawLimit;
    rec.range_low[0] = -kJorneRawLimit;
    rec.range_high[0] = kJorneRawLimit;
    rec.range_count = 1;
    rec.cal_width = 2;
    // The calibrated value is -4 + 8x, which puts logic level 0 at -4 V and level 1 at 4 V. Row 0
    // must be set before SetJorneFrequencyScale, which derives the physical coefficients from it.
    rec.cal[0][0] = -4.0;
    rec.cal[0][1] = 8.0;
    rec.range_scale[0] = 1.0;
    rec.unit = 16;  // V
    rec.phys_coef_count = 2;
    rec.phys_low = 0.0;
    SetJorneFrequencyScale(rec, rec.counter_divisor);
}

void InitFolt(ChannelRecord& rec) {
    const TVK_CalRecord& s = Scratch(0);
    // An offset strictly between 0 and 65536 marks the output as on. With any other offset, NaN
    // included, the flag is cleared and the calibration row keeps its earlier values.
    if (s.offset > 0.0f && s.offset < 65536.0f) {
        rec.flags |= kFlagOutOn;
        rec.cal[0][0] = s.offset;
        rec.cal[0][1] = s.gain;
    } else {
        rec.flags &= ~kFlagOutOn;
    }
}

void InitLumbo(int module, int channel, const LumboSubModule& sub) {
    ChannelRecord& rec = Channel(module, channel);
    rec.flags |= kFlagOn;
    rec.raw_min = sub.raw_min;
    rec.raw_max = sub.raw_max;
    rec.range_low[0] = sub.low;
    rec.range_high[0] = sub.high;
    rec.range_count = 1;
    rec.cal_width = 2;
    // Overwrites scratch record 0, so nothing read from that record before this call can be relied
    // on afterwards.
    TVK_Lumbo_ReadCC(g_driver.driver_handle, static_cast<std::uint8_t>(module),
                     static_cast<std::uint16_t>(channel), &g_table.cal_scratch[0]);
    const TVK_CalRecord& s = Scratch(0);
    rec.cal[0][0] = s.offset;
    rec.cal[0][1] = s.gain;
    const UnitDecode d = DecodeUnitCode(s.unit_code);
    rec.range_scale[0] = d.scale;
    rec.unit = d.unit;
    // Sub-modules that reach the default keep the physical limits and counter kind the record
    // already has.
    switch (sub.code) {
        case kLumboInPm5:
            rec.phys_low = -5.0;
            rec.phys_high = 5.0;
            break;
        case kLumboTempSensor:
            rec.phys_low = -50.0;
            rec.phys_high = 200.0;
            rec.phys_coef_count = 2;
            // With these coefficients a calibrated value of 50 gives about 0 degrees and 92.6
            // about 200, the upper limit set above.
            rec.phys_coef[0] = kLumboTempC0;
            rec.phys_coef[1] = kLumboTempC1;
            break;
        case kLumboCounter:
            rec.counter_kind = kCounterWrap;
            break;
        case kLumboDiffCounter:
            rec.counter_kind = kCounterDifference;
            break;
        default:
            break;
    }
}

// Runs with or without `init`, because the thermocouple type can be changed in the settings tree
// and its limits must follow at the next refresh.
void LumboEveryCall(ChannelRecord& rec, const LumboSubModule& sub) {
    rec.rate = kLumboRate;
    rec.reserved_448 = kLumboReserved;
    switch (sub.code) {
        case kLumboThermocouple:
            rec.tc_mode = kTcModeThermocouple;
            rec.phys_unit = kUnitCelsius;
            rec.phys_low = -10.0;
            rec.phys_high = 75.0;
            // Without the hook the limits stay at -10 and 75. The mask passes only the sensor
            // type, since the high 16 bits of sensor_type are where pair shifts are kept.
            if (g_table.tc_range)
                g_table.tc_range(rec.sensor_type & 0xFFFF, &rec.phys_low, &rec.phys_high);
            break;
        case kLumboTempSensor:
            rec.tc_mode = kTcModeTempSensor;
            rec.phys_unit = kUnitCelsius;
            break;
        default:
            rec.tc_mode = kTcModeNone;
            break;
    }
}

}  // namespace

void SetJorneFrequencyScale(ChannelRecord& rec, std::int32_t n) {
    // Hz per level change counted in one value: half the changes per second.
    const double hz_per_change = kJorneSampleRate / 2.0 / (kTransitionRun + 1);
    // n must not be zero. A divisor of 1000 gives an upper limit of 1500 Hz.
    rec.phys_high = kJorneSampleRate / 2.0 / n;
    // The physical conversion works on the calibrated value, so gain and offset are cancelled
    // here. With offset -4 and gain 8, c0 is 4 c1 and the result is 8 c1 x, so a count of zero
    // reads 0 Hz.
    rec.phys_coef[1] = hz_per_change / (rec.cal[0][1] * n);
    rec.phys_coef[0] = -rec.cal[0][0] * rec.phys_coef[1];
}

UnitDecode DecodeUnitCode(std::uint8_t code) {
    // The row runs from 0 to 7, so kSiPrefixes needs eight entries. Code 34, for example, is row 1
    // and base 2, ohms with the prefix of row 1.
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

double IlvaPhysLimit(int range) {
    // The limit is looked up through the gain code rather than by the range itself; the 35 mV
    // entry gives 7 mV/V.
    return kIlvaConstants.limit[IlvaGainCode(range)] * 0.2;
}

const LumboSubModule* FindLumboSubModule(std::uint8_t code) {
    for (const auto& sub : kLumboSubModules)
        if (sub.code == code) return &sub;
    return nullptr;
}

KindStep ChannelInitStep(int kind, int module, int channel, int init) {
    // Cells show values up to the visible channel count unless a kind lowers the bound, as Cirra
    // does.
    KindStep step{g_table.visible_channel_count, false};
    ChannelRecord& rec = Channel(module, channel);
    switch (kind) {
        case TVK_KIND_ALVO:
            if (init) {
                SetKindLimits(rec, kAlvoConstants);
                LoadRows(rec, 4);
            }
            rec.reserved_448 = kEveryCallReserved;
            break;
        case TVK_KIND_BEMO:
            if (init) {
                SetKindLimits(rec, kBemoConstants);
                LoadRows(rec, 3);
            }
            rec.reserved_448 = kEveryCallReserved;
            break;
        case TVK_KIND_CIRRA:
            if (init) InitCirra(module, channel);
            rec.reserved_448 = kEveryCallReserved;
            step.display_bound = 4;
            break;
        case TVK_KIND_DUNEL:
            if (init) InitDunel(module, channel);
            rec.reserved_448 = kEveryCallReserved;
            break;
        case TVK_KIND_ESKO:
            if (init) {
                SetKindLimits(rec, kEskoConstants);
                LoadRows(rec, 2);
            }
            rec.reserved_448 = kEveryCallReserved;
            break;
        case TVK_KIND_HENTO:
            if (init) {
                SetKindLimits(rec, kHentoConstants);
                LoadRows(rec, 6);
            }
            rec.reserved_448 = kEveryCallReserved;
            break;
        case TVK_KIND_ILVA:
            if (init) InitIlva(rec);
            rec.reserved_448 = kEveryCallReserved;
            // Derived on each call, because the range can change in the settings tree and the
            // following refresh runs without `init`.
            rec.phys_low = -IlvaPhysLimit(rec.range);
            rec.phys_high = IlvaPhysLimit(rec.range);
            break;
        case TVK_KIND_JORNE:
            if (init) InitJorne(rec);
            rec.reserved_448 = kEveryCallReserved;
            rec.phys_unit = 10;  // Hz
            break;
        case TVK_KIND_FOLT:
            if (init) InitFolt(rec);
            break;
        case TVK_KIND_GARRO:
            if (init) {
                // The mark is set only with `init`, so later refreshes without it do not ask for
                // the "DO: Off" cell. The two writes below go to channels 0 and 1 of the module,
                // whichever channel is being initialised.
                step.relay_mark = true;
                Channel(module, 0).passive = 1;  // never takes part in runs
                Channel(module, 1).passive = 0;  // relay mask: all shown off
            }
            break;
        case TVK_KIND_LUMBO: {
            // Channels past the end of the configuration bytes are looked up with code 0 instead
            // of reading beyond the array.
            const std::uint8_t code =
                channel < TVK_KEMMO_CONFIG_BYTES ? g_table.kemmo_config[module][channel] : 0;
            const LumboSubModule* sub = FindLumboSubModule(code);
            // A code that is not in the table leaves the record unchanged, with the default
            // display bound.
            if (!sub) break;
            if (init) InitLumbo(module, channel, *sub);
            LumboEveryCall(rec, *sub);
            break;
        }
        default:
            break;
    }
    return step;
}

}  // namespace ostrel
