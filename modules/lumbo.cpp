// Lumbo: a carrier of up to 16 sub-modules (Kemmo configuration, one code
// per channel): voltage and current inputs, thermocouples, a temperature
// sensor, counters. Each channel reads its own calibration from the driver
// during its initialisation; thermocouple channels open their own tree with
// the sensor list.
#include "config/module_programming.h"
#include "driver/driver_state.h"
#include "modules/kinds.h"
#include "table/table_interaction.h"
#include "table/table_refresh.h"
#include "table/table_state.h"
#include "table/tree_items.h"

namespace ostrel {

namespace {

constexpr double kLumboReserved = 0.3;
constexpr double kLumboRate = 250.0;

// Each row holds a code, the raw code span, then the physical span it maps to: the kLumboInPm20
// row pairs -8192 ... 8191 with -20 ... 20. A code without a row makes InitChannel leave the
// channel alone.
constexpr LumboSubModule kLumboSubModules[] = {
    {kLumboIn0to20, -8192, 8191, 0, 20},       {kLumboInPm20, -8192, 8191, -20, 20},
    {kLumboIn0to20B, -8192, 8191, 0, 20},      {kLumboInPm10, -8192, 8191, -10, 10},
    {kLumboInPm5, -8192, 8191, -5, 5},         {kLumboThermocouple, -8192, 8191, -10, 75},
    {kLumboTempSensor, -8192, 8191, 0, 190},   {kLumboCounter, 0, 9999, 0, 9999},
    {kLumboDiffCounter, -999, 999, -999, 999},
};

// Thermocouple sensor types of the tree's sensor items 19..32.
constexpr int kFirstSensorItem = 19;
constexpr int kLastSensorItem = 32;
// Indexed by item less 19, and the inverse of SensorItem, so the two must change together: item 27
// is index 8, type 201, and SensorItem(201) gives 27 again.
constexpr std::int32_t kSensorTypes[14] = {1, 2, 3, 4, 5, 6, 101, 102, 201, 202, 203, 204, 205, 0};

// Tree item of a thermocouple sensor type; -1 for a type outside the list.
int SensorItem(std::int32_t type) {
    // Type 0 has the lowest number but the last place in the list.
    if (type == 0) return 32;
    if (type >= 1 && type <= 6) return 19 + (type - 1);
    if (type == 101) return 25;
    if (type == 102) return 26;
    // Type 203 gives 27 + 2 = item 29.
    if (type >= 201 && type <= 205) return 27 + (type - 201);
    // No item equals -1, so MarkTree then clears the mark of every sensor item.
    return -1;
}

void Refresh(int m) {
    TVK_Kemmo_GetConfiguration(DriverHandle(), SlotByte(m), TheTable().kemmo_config[m]);
    RefreshModuleCells(m, 0, 16);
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
    TVK_Lumbo_ReadCC(TheDriver().driver_handle, static_cast<std::uint8_t>(module),
                     static_cast<std::uint16_t>(channel), &TheTable().cal_scratch[0]);
    const TVK_CalRecord& s = CalScratch(0);
    rec.cal[0][0] = s.offset;
    rec.cal[0][1] = s.gain;
    const UnitDecode d = DecodeUnitCode(s.unit_code);
    rec.range_scale[0] = d.scale;
    rec.unit = d.unit;
    switch (sub.code) {
        case kLumboInPm5:
            rec.phys_low = -5.0;
            rec.phys_high = 5.0;
            break;
        case kLumboTempSensor:
            rec.phys_low = -50.0;
            rec.phys_high = 200.0;
            rec.phys_coef_count = 2;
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

void LumboEveryCall(ChannelRecord& rec, const LumboSubModule& sub) {
    rec.rate = kLumboRate;
    rec.reserved_448 = kLumboReserved;
    switch (sub.code) {
        case kLumboThermocouple:
            rec.tc_mode = kTcModeThermocouple;
            rec.phys_unit = kUnitCelsius;
            rec.phys_low = -10.0;
            rec.phys_high = 75.0;
            if (TheTable().tc_range)
                TheTable().tc_range(rec.sensor_type & 0xFFFF, &rec.phys_low, &rec.phys_high);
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

void InitChannel(int module, int channel, int init, KindStep&) {
    const std::uint8_t code =
        channel < TVK_KEMMO_CONFIG_BYTES ? TheTable().kemmo_config[module][channel] : 0;
    const LumboSubModule* sub = FindLumboSubModule(code);
    if (!sub) return;
    if (init) InitLumbo(module, channel, *sub);
    LumboEveryCall(Channel(module, channel), *sub);
}

// The sensor list of the thermocouple tree shows the channel's type.
void MarkTree(SettingsTree tree, int m, int c) {
    if (tree != SettingsTree::kLumboThermocouple) return;
    const int ticked = SensorItem(Channel(m, c).sensor_type);
    // Visits the whole list, so the mark of the former type is removed in the same pass that sets
    // the new one.
    for (int item = kFirstSensorItem; item <= kLastSensorItem; ++item)
        Editing().SetTreeMarked(tree, item, item == ticked);
}

bool TreeMark(ChannelRecord& rec, int, int item, bool s) {
    if (TheTable().current_tree != SettingsTree::kLumboThermocouple) return false;
    // The limits follow the new type in the cell refresh that ends every
    // tick: -10 ... 75, then the type's span.
    if (s && item >= kTreeItemSensorFirst && item <= kLastSensorItem)
        rec.sensor_type = kSensorTypes[item - kTreeItemSensorFirst];
    return false;
}

}  // namespace

// The pointer leads into a constant static table, so it stays valid for the whole program; null
// means the code has no row.
const LumboSubModule* FindLumboSubModule(std::uint8_t code) {
    for (const auto& sub : kLumboSubModules)
        if (sub.code == code) return &sub;
    return nullptr;
}

namespace {

// The positions that hold a sub-module, in ascending order, whether their
// channels are on or not: the carrier scans every sub-module it holds.
ScanPlace LumboScanPlace(int m, int channel) {
    auto present = [m](int c) {
        return c < TVK_KEMMO_CONFIG_BYTES && TheTable().kemmo_config[m][c] != 0 &&
               FindLumboSubModule(TheTable().kemmo_config[m][c]) != nullptr;
    };
    if (channel < 0 || channel >= kChannels || !present(channel)) return {};
    ScanPlace p;
    for (int c = 0; c < kChannels; ++c) {
        if (!present(c)) continue;
        if (c < channel) ++p.position;
        ++p.positions;
    }
    return p;
}

}  // namespace

const KindOps kLumboKind = {
    .code = TVK_KIND_LUMBO,
    .name = "Lumbo",
    .tree = SettingsTree::kLumbo,
    .thermocouple_tree = SettingsTree::kLumboThermocouple,
    .has_rate_dialog = false,
    .rate_dialog = RateDialog::kAlvo,  // none
    .dialog_limits = {0, 0.0},
    .prepare = nullptr,
    .program = nullptr,
    .mode32_changed = nullptr,
    .refresh = Refresh,
    .init_channel = InitChannel,
    .click = nullptr,
    .mark_tree = MarkTree,
    .tree_click = nullptr,
    .tree_mark = TreeMark,
    .scan_place = LumboScanPlace,
};

}  // namespace ostrel
