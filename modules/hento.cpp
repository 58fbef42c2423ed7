// Hento: 16 wide inputs with a gain per channel (bits 1-2 of its range) and
// a module-wide half-range bit (bit 0 of channel 0's range); shares the
// rate16 dialog with Dunel.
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

// Runs a 16-input module whose range number packs two settings: bit 0 is common to the module and
// the bits above it are the channel's own gain. Refresh prepares the records, reads one
// calibration record for each of the six combinations, refreshes the cells and then programs the
// table. The tree handlers edit the packed number, and SetHentoChTable unpacks it for the driver
// and copies channel 0's bit 0 into the other channels that are on.
void Refresh(int m) {
    PrepareHento(m);
    for (int j = 0; j < 6; ++j)
        TVK_Hento_ReadCC(DriverHandle(), SlotByte(m), j & 1, j >> 1, &TheTable().cal_scratch[j]);
    RefreshModuleCells(m, 0, 16);
    SetHentoChTable(m);
}

void InitChannel(int module, int channel, int init, KindStep&) {
    ChannelRecord& rec = Channel(module, channel);
    if (init) {
        SetKindLimits(rec, kHentoConstants);
        LoadRows(rec, 6);
    }
    rec.reserved_448 = kEveryCallReserved;
}

void MarkTree(SettingsTree tree, int m, int c) {
    // The half-range bit is module-wide (bit 0 of channel 0's range); the
    // gain pair is the channel's own.
    EditingView& ed = Editing();
    ed.SetTreeMarked(tree, kTreeItemHentoHalfRange, (Channel(m, 0).range & 1) != 0);
    // Range 5 gives 5 >> 1 = 2, the third gain item. A range of 6 or 7 gives 3, which matches none
    // of the three items and leaves them all unticked.
    const int gain_item = kTreeItemHentoGainFirst + (Channel(m, c).range >> 1);
    for (int item = kTreeItemHentoGainFirst; item < kTreeItemHentoGainFirst + 3; ++item)
        ed.SetTreeMarked(tree, item, item == gain_item);
}

void TreeClick(int item, int m, int, int x, int y) {
    if (item == kTreeItemHentoPanel) OpenRate16Panel(m, x, y);
}

bool TreeMark(ChannelRecord& rec, int m, int item, bool s) {
    ChannelRecord& ch0 = Channel(m, 0);
    if (item == kTreeItemHentoHalfRange) {
        // The & 6 keeps channel 0's own gain: unticking at range 5 leaves 4. Only channel 0
        // changes here, and SetHentoChTable passes the bit on.
        ch0.range = (ch0.range & 6) | (s ? 1 : 0);
    } else if (s) {
        // The third gain item with the half-range bit set gives 4 | 1 = 5. Items outside the three
        // gains fall below 0 or above 5 and are dropped by the next check.
        const int v = 2 * (item - kTreeItemHentoGainFirst) | (ch0.range & 1);
        if (v >= 0 && v < 6) rec.range = v;
    }
    SetHentoChTable(m);
    RedrawChannels(m, 16);
    return true;
}

}  // namespace

int HentoGainCode(int range) {
    // A negative range also ends up in 0..3 here because of the & 3.
    const int gain = (range >> 1) & 3;
    return gain <= 2 ? gain : 2;
}

void PrepareHento(int slot) {
    PrepareChannels(slot, 32, 12500.0, true, kChannels);
}

void SetHentoChTable(int slot) {
    // Taken before the loop, since the loop clears bit 0 of channel 0 as well.
    const std::int32_t module_bit = Channel(slot, 0).range & 1;
    int n = 0;
    std::uint16_t mask = 0;
    std::uint16_t gains[16] = {};  // channels that are off get gain 0
    for (int k = 0; k < 16; ++k) {
        ChannelRecord& rec = Channel(slot, k);
        if (!(rec.flags & kFlagOn)) continue;
        ++n;
        mask |= static_cast<std::uint16_t>(1u << k);
        // Clearing first lets the later OR lower the bit as well as raise it: range 5 becomes 4,
        // yields gain 2, and returns to 5 or stays 4.
        rec.range &= ~1;
        gains[k] = static_cast<std::uint16_t>(HentoGainCode(rec.range));
        rec.range |= module_bit;
    }
    TVK_Hento_SetTable(DriverHandle(), SlotByte(slot), mask,
                       static_cast<std::uint16_t>(module_bit));
    CheckErr();
    TVK_Hento_SetChannelGains(DriverHandle(), SlotByte(slot), gains);
    CheckErr();
    // The factor 2 makes the module rate twice the channel total: three channels at 12500 Hz ask
    // for 75000 Hz.
    ProgramRate(slot, n, 2.0, TVK_Hento_SetInputRate);
    for (int k = n; k < 16; ++k) BlankChannelCell(slot, k);
}

namespace {

ScanPlace HentoScanPlace(int m, int channel) {
    return MaskScanPlace(m, 16, channel);
}

}  // namespace

const KindOps kHentoKind = {
    .code = TVK_KIND_HENTO,
    .name = "Hento",
    .tree = SettingsTree::kHento,
    .thermocouple_tree = SettingsTree::kNone,
    .has_rate_dialog = true,
    .rate_dialog = RateDialog::kDunel,  // the rate16 dialog
    .dialog_limits = {16, 1000000.0},
    .prepare = PrepareHento,
    .program = SetHentoChTable,
    .mode32_changed = nullptr,
    .refresh = Refresh,
    .init_channel = InitChannel,
    .click = nullptr,
    .mark_tree = MarkTree,
    .tree_click = TreeClick,
    .tree_mark = TreeMark,
    .scan_place = HentoScanPlace,
};

}  // namespace ostrel
