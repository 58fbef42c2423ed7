// Dunel: 16 wide inputs sharing one range (channel 0's), 18-bit samples or
// 16-bit ones (TheProgramming().dunel_16bit), a channel's value arriving as a
// pair of samples in 18-bit mode.
#include "config/module_programming.h"
#include "driver/driver_state.h"
#include "driver/report.h"
#include "modules/kinds.h"
#include "table/channel_tree.h"
#include "table/table_interaction.h"
#include "table/table_refresh.h"
#include "table/table_state.h"
#include "table/tree_items.h"

namespace ostrel {

namespace {

// Keeps a module of 16 inputs on one shared range and sends its settings to the driver. Refresh
// prepares the channel records, reads two calibration records into the shared cal_scratch,
// refreshes the cells and programs the table last, so the driver gets the state the earlier steps
// left. A range ticked in the tree is stored in channel 0 and goes through SetDunelChTable again,
// which spreads it to the channels that are on.
void Refresh(int m) {
    View().ShowDunelSwitch();
    PrepareDunel(m);
    for (int i = 0; i < 2; ++i)
        TVK_Dunel_ReadCC(DriverHandle(), SlotByte(m), i, &TheTable().cal_scratch[i]);
    RefreshModuleCells(m, 0, 16);
    SetDunelChTable(m);
}

void InitDunel(int module, int channel) {
    ChannelRecord& rec = Channel(module, channel);
    const bool bits16 = TheProgramming().dunel_16bit != 0;
    const double d = bits16 ? 4.0 : 1.0;
    // In 16-bit mode the divisor of 4 brings the raw minimum from -131072 to -32768. LoadRows gets
    // the same divisor, so limits and calibration rows stay on one scale.
    SetKindLimits(rec, kDunelConstants, d);
    LoadRows(rec, 2, d);
    const std::int32_t shift = bits16 ? 0 : kDunelPairShift;
    rec.sensor_type = shift;
    // The partner record 16 places up carries the same shift, so channel 3 also sets record 19.
    // The bound keeps the partner inside the channel table.
    if (channel + 16 < kChannels) Channel(module, channel + 16).sensor_type = shift;
}

void InitChannel(int module, int channel, int init, KindStep&) {
    if (init) InitDunel(module, channel);
    Channel(module, channel).reserved_448 = kEveryCallReserved;
}

void TreeClick(int item, int m, int, int x, int y) {
    if (item == kTreeItemDunelPanel) OpenRate16Panel(m, x, y);
}

bool TreeMark(ChannelRecord&, int m, int item, bool s) {
    // The range is module-wide: it lives in channel 0.
    if (const int r = TickedRange(item, s, kDunelConstants.range_count); r >= 0)
        Channel(m, 0).range = r;
    // Runs even when no range was stored. It has to precede the redraw because it changes the
    // range of the other channels.
    SetDunelChTable(m);
    RedrawChannels(m, 16);
    return true;
}

}  // namespace

void PrepareDunel(int slot) {
    PrepareChannels(slot, 32, 12500.0, true, kChannels);
}

void SetDunelChTable(int slot) {
    // Channel 0 supplies the range even when it is off itself. The driver takes 16 bits, and the
    // channels get the same masked value back.
    const std::int32_t range = Channel(slot, 0).range & 0xFFFF;
    int n = 0;
    std::uint16_t mask = 0;
    for (int k = 0; k < 16; ++k) {
        ChannelRecord& rec = Channel(slot, k);
        if (!(rec.flags & kFlagOn)) continue;
        ++n;
        mask |= static_cast<std::uint16_t>(1u << k);
        rec.range = range;
    }
    // The sample width picks the table call and the rate call together, so both must follow this
    // one flag.
    const bool bits16 = TheProgramming().dunel_16bit != 0;
    (bits16 ? TVK_Dunel_SetTable_16 : TVK_Dunel_SetTable)(DriverHandle(), SlotByte(slot), mask,
                                                          static_cast<std::uint16_t>(range));
    CheckErr();
    ProgramRate(slot, n, 2.0, bits16 ? TVK_Dunel_SetInputRate_16 : TVK_Dunel_SetInputRate);
    // Blanking by count fits channels that are on as a leading run: with 0 to 3 on, the mask is
    // 0x000F, n is 4 and cells 4 to 15 are blanked.
    for (int k = n; k < 16; ++k) BlankChannelCell(slot, k);
}

void OpenRate16Panel(int module, int x, int y) {
    OpenCountRatePanel(ModulePanel::kRate16, module, x, y);
}

namespace {

ScanPlace DunelScanPlace(int m, int channel) {
    return MaskScanPlace(m, 16, channel);
}

}  // namespace

const KindOps kDunelKind = {
    .code = TVK_KIND_DUNEL,
    .name = "Dunel",
    .tree = SettingsTree::kDunel,
    .thermocouple_tree = SettingsTree::kNone,
    .has_rate_dialog = true,
    .rate_dialog = RateDialog::kDunel,
    .dialog_limits = {16, 1000000.0},
    .prepare = PrepareDunel,
    .program = SetDunelChTable,
    .mode32_changed = nullptr,
    .refresh = Refresh,
    .init_channel = InitChannel,
    .click = nullptr,
    .mark_tree = MarkRangeItem,
    .tree_click = TreeClick,
    .tree_mark = TreeMark,
    .scan_place = DunelScanPlace,
};

}  // namespace ostrel
