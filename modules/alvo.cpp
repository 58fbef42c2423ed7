// Alvo: 16 analog inputs (32 single-ended in `mode32`), four gain ranges,
// scan items built by the driver, rate on the 36 MHz module clock.
#include "config/module_programming.h"
#include "driver/driver_state.h"
#include "modules/kinds.h"
#include "table/channel_tree.h"
#include "table/table_interaction.h"
#include "table/table_refresh.h"
#include "table/table_state.h"
#include "table/tree_items.h"

namespace ostrel {

namespace {

// Wide items go in pairs over one first value: items 4 and 5 give {2, 2} and {2, 3}. Otherwise
// item k gives {k, 0}.
InputMode AlvoInput(int k, bool wide) {
    return wide ? InputMode{k / 2, k % 2 == 0 ? 2 : 3} : InputMode{k, 0};
}

// Calibration is read once per range for the whole module, into scratch entries 0 to 3, before the
// cells are refreshed; the scan table is programmed last.
void Refresh(int m) {
    PrepareAlvo(m);
    for (int r = 0; r < 4; ++r)
        TVK_Alvo_ReadCC(DriverHandle(), SlotByte(m), r, &TheTable().cal_scratch[r]);
    RefreshModuleCells(m, 0, 32);
    SetAlvoChTable(m);
}

void InitChannel(int module, int channel, int init, KindStep&) {
    ChannelRecord& rec = Channel(module, channel);
    // Limits and calibration rows are loaded only on an initialising call; reserved_448 is written
    // on every call.
    if (init) {
        SetKindLimits(rec, kAlvoConstants);
        LoadRows(rec, 4);
    }
    rec.reserved_448 = kEveryCallReserved;
}

void TreeClick(int item, int m, int, int x, int y) {
    if (item == kTreeItemAlvoPanel) OpenAlvoPanel(m, x, y);
}

bool TreeMark(ChannelRecord& rec, int m, int item, bool s) {
    // A negative result means no range was ticked and leaves rec.range alone; the table is
    // programmed again either way.
    if (const int r = TickedRange(item, s, kAlvoConstants.range_count); r >= 0) rec.range = r;
    SetAlvoChTable(m);
    return true;
}

}  // namespace

int AlvoGainCode(int range) {
    // Any range outside 0 to 3 gets code 3, so -1 and 4 both do.
    return range >= 0 && range <= 3 ? range : 3;
}

void PrepareAlvo(int slot) {
    PrepareChannels(slot, 16, 20000.0, true, 16);
}

void SetAlvoChTable(int slot) {
    // The mode is looked up at each call, so the table has 32 items or 16 according to the current
    // setting.
    const bool wide = IsWideModule(slot);
    ProgramItemTable(slot, wide ? 32 : 16, wide, TVK_Alvo_BuildTableItem, TVK_Alvo_SetTable,
                     TVK_Alvo_SetAdcRate, AlvoInput, AlvoGainCode);
}

void OpenAlvoPanel(int module, int x, int y) {
    OpenWidePanel(ModulePanel::kAlvo, module, x, y);
}

namespace {

ScanPlace AlvoScanPlace(int m, int channel) {
    return FirstChannelsScanPlace(m, IsWideModule(m) ? 32 : 16, channel);
}

}  // namespace

// mode32_changed stays null because the calibration is read per range, with no separate set for
// each mode to copy.
const KindOps kAlvoKind = {
    .code = TVK_KIND_ALVO,
    .name = "Alvo",
    .tree = SettingsTree::kAlvo,
    .thermocouple_tree = SettingsTree::kNone,
    .has_rate_dialog = true,
    .rate_dialog = RateDialog::kAlvo,
    .dialog_limits = {32, 400000.0},
    .prepare = PrepareAlvo,
    .program = SetAlvoChTable,
    .mode32_changed = nullptr,
    .refresh = Refresh,
    .init_channel = InitChannel,
    .click = nullptr,
    .mark_tree = MarkRangeItem,
    .tree_click = TreeClick,
    .tree_mark = TreeMark,
    .scan_place = AlvoScanPlace,
};

}  // namespace ostrel
