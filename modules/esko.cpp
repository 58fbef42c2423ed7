// Esko: 8 analog inputs, two gain ranges, a calibration pair per channel,
// scan items built by the driver.
#include "config/module_programming.h"
#include "driver/driver_state.h"
#include "modules/kinds.h"
#include "table/cell_refresh.h"
#include "table/channel_tree.h"
#include "table/table_interaction.h"
#include "table/table_state.h"
#include "table/tree_items.h"

namespace ostrel {

namespace {

// Runs an 8-input module in which each channel has its own range and its own pair of calibration
// records. Refresh prepares the records, then reads and refreshes one channel at a time, and
// programs the item table after the last one. Range changes from the tree go into the clicked
// channel's record and then through SetEskoChTable, which hands the driver's routines and the two
// small mapping functions EskoInput and EskoGainCode to ProgramItemTable.
InputMode EskoInput(int k, bool) {
    return InputMode{k, 0};
}

void Refresh(int m) {
    PrepareEsko(m);
    for (int c = 0; c < 8; ++c) {
        for (int k = 0; k < 2; ++k)
            TVK_Esko_ReadCC(DriverHandle(), SlotByte(m), c, k, &TheTable().cal_scratch[k]);
        // Both calibration records of this channel must be in cal_scratch by now, and the cell
        // must be refreshed before the next channel overwrites them.
        CellRefresh(m, c, 1);
    }
    SetEskoChTable(m);
}

void InitChannel(int module, int channel, int init, KindStep&) {
    ChannelRecord& rec = Channel(module, channel);
    if (init) {
        SetKindLimits(rec, kEskoConstants);
        LoadRows(rec, 2);
    }
    // Set on every call, while the limits and calibration rows are touched only when init is
    // nonzero.
    rec.reserved_448 = kEveryCallReserved;
}

void TreeClick(int item, int m, int, int x, int y) {
    if (item == kTreeItemEskoPanel) OpenEskoPanel(m, x, y);
}

bool TreeMark(ChannelRecord& rec, int m, int item, bool s) {
    // A negative result means there is no range to store, so the record keeps its old one. The
    // table is programmed in either case.
    if (const int r = TickedRange(item, s, kEskoConstants.range_count); r >= 0) rec.range = r;
    SetEskoChTable(m);
    return true;
}

}  // namespace

int EskoGainCode(int range) {
    // Everything except range 0 maps to 1, so a stray range such as -1 or 5 still gives a code for
    // one of the two gains.
    return range == 0 ? 0 : 1;
}

void PrepareEsko(int slot) {
    PrepareChannels(slot, 8, 100000.0, true, kChannels);
}

void SetEskoChTable(int slot) {
    ProgramItemTable(slot, 8, false, TVK_Esko_BuildTableItem, TVK_Esko_SetTable,
                     TVK_Esko_SetAdcRate, EskoInput, EskoGainCode);
}

void OpenEskoPanel(int module, int x, int y) {
    OpenCountRatePanel(ModulePanel::kEsko, module, x, y);
}

namespace {

ScanPlace EskoScanPlace(int m, int channel) {
    return FirstChannelsScanPlace(m, 8, channel);
}

}  // namespace

const KindOps kEskoKind = {
    .code = TVK_KIND_ESKO,
    .name = "Esko",
    .tree = SettingsTree::kEsko,
    .thermocouple_tree = SettingsTree::kNone,
    .has_rate_dialog = true,
    .rate_dialog = RateDialog::kEsko,
    .dialog_limits = {8, 3000000.0},
    .prepare = PrepareEsko,
    .program = SetEskoChTable,
    .mode32_changed = nullptr,
    .refresh = Refresh,
    .init_channel = InitChannel,
    .click = nullptr,
    .mark_tree = MarkRangeItem,
    .tree_click = TreeClick,
    .tree_mark = TreeMark,
    .scan_place = EskoScanPlace,
};

}  // namespace ostrel
