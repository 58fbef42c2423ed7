// Ilva: 16 bridge inputs with five gain ranges held in mV and a physical
// view in mV/V; the driver balances the bridges (autobalance, input
// readout) into balance records that become the channels' calibration.
#include "config/module_programming.h"
#include "driver/driver_state.h"
#include "driver/report.h"
#include "modules/kinds.h"
#include "table/channel_tree.h"
#include "table/module_dialogs.h"
#include "table/table_interaction.h"
#include "table/table_refresh.h"
#include "table/table_state.h"
#include "table/tree_items.h"

namespace ostrel {

namespace {

// Runs a 16-input bridge module whose calibration comes from balancing instead of stored
// calibration records. SetIlvaChTable builds the driver's items in ilva_items, passes ilva_balance
// along with them, and CopyIlvaBalance then moves the balance into the channel records.
// Autobalance and readout work on those same two arrays, so the table has to be programmed before
// either of them runs. Both finish by copying the balance again, which is what makes a new result
// reach the channels.
constexpr int kReadoutSamples = 128;      // readings averaged per channel
// Divides kReadoutSamples evenly, so the last update for a channel lands exactly on its final
// reading.
constexpr int kReadoutProgressStep = 16;  // readings between two progress updates

void Refresh(int m) {
    // Programmed before its cells: the balance becomes their calibration.
    PrepareIlva(m);
    SetIlvaChTable(m);
    RefreshModuleCells(m, 0, 16);
}

// Fills limits, units and the physical conversion but no calibration row, because CopyIlvaBalance
// writes those.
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
    rec.phys_coef[1] = 0.2;
    rec.phys_unit = 32;  // mV/V
}

void InitChannel(int module, int channel, int init, KindStep&) {
    ChannelRecord& rec = Channel(module, channel);
    if (init) InitIlva(rec);
    rec.reserved_448 = kEveryCallReserved;
    // Recomputed on every call because the range may have changed since the record was set up.
    // Range 0 gives -7 to 7 mV/V, from 35 x 0.2.
    rec.phys_low = -IlvaPhysLimit(rec.range);
    rec.phys_high = IlvaPhysLimit(rec.range);
}

void TreeClick(int item, int m, int, int x, int y) {
    if (item == kTreeItemIlvaPanel) OpenIlvaPanel(m, x, y);
    if (item == kTreeItemIlvaBalance) IlvaAutoBalance(m, x, y);
    if (item == kTreeItemIlvaReadout) IlvaReadout(m, x, y);
}

bool TreeMark(ChannelRecord& rec, int m, int item, bool s) {
    // The table is programmed only for a real range change. That call also refills the calibration
    // row of the new range, which may not have been written before.
    if (const int r = TickedRange(item, s, kIlvaConstants.range_count); r >= 0) {
        rec.range = r;
        SetIlvaChTable(m);
    }
    return true;
}

}  // namespace

int IlvaGainCode(int range) {
    // The result also indexes the five limits in IlvaPhysLimit, so it must stay within 0..4 for
    // any input, negative ones included.
    return range >= 0 && range <= 3 ? range : 4;
}

double IlvaPhysLimit(int range) {
    return kIlvaConstants.limit[IlvaGainCode(range)] * 0.2;
}

void PrepareIlva(int slot) {
    PrepareChannels(slot, 16, 10000.0, true, kChannels);
}

void SetIlvaChTable(int slot) {
    // All 16 items are built below, but the driver is told to use the first n. This matches the
    // channels only while those that are on form a run from channel 0.
    const int n = CountOnChannels(slot, kIlvaChannels);
    for (int k = 0; k < kIlvaChannels; ++k)
        TheProgramming().ilva_items[k] =
            static_cast<std::uint16_t>(IlvaGainCode(Channel(slot, k).range) * 16 + k);
    // An item holds the gain code above the low four bits and the channel in them: range 2 on
    // channel 5 gives 2 x 16 + 5 = 37.
    TVK_Ilva_SetTable(DriverHandle(), SlotByte(slot), TheProgramming().ilva_items,
                      static_cast<std::uint16_t>(n), TheProgramming().ilva_balance);
    CheckErr();
    CopyIlvaBalance(slot);
    ProgramRate(slot, n, 1.0, TVK_Ilva_SetAdcRate);
    for (int k = n; k < kIlvaChannels; ++k) BlankChannelCell(slot, k);
}

void CopyIlvaBalance(int slot) {
    for (int k = 0; k < kIlvaChannels; ++k) {
        ChannelRecord& rec = Channel(slot, k);
        if (!(rec.flags & kFlagOn)) continue;
        // Guards the row index only; loaded settings keep range below 16.
        if (rec.range < 0 || rec.range >= kMaxRanges) continue;
        // Only the row of the present range is written. Rows of other ranges keep what an earlier
        // copy left there.
        rec.cal[rec.range][0] = TheProgramming().ilva_balance[k].offset;
        rec.cal[rec.range][1] = TheProgramming().ilva_balance[k].gain;
    }
}

void OpenIlvaPanel(int module, int x, int y) {
    OpenCountRatePanel(ModulePanel::kIlva, module, x, y);
}

void IlvaAutoBalance(int module, int x, int y) {
    const int n = CountLeadingChannels(module, kIlvaChannels);
    ShowModulePanel(ModulePanel::kBalance, x, y);
    // One driver call with no measure of its progress: busy, painted before
    // the call blocks.
    Editing().ShowBalanceProgress(0, 0);
    std::uint16_t status = 0;  // not examined
    TVK_Ilva_AutoBalance(TheDriver().driver_handle, static_cast<std::uint8_t>(module),
                         TheProgramming().ilva_items, static_cast<std::uint16_t>(n),
                         TheProgramming().ilva_balance, &status);
    CopyIlvaBalance(module);
    Editing().HidePanel(ModulePanel::kBalance);
}

void IlvaReadout(int module, int x, int y) {
    const int n = CountLeadingChannels(module, kIlvaChannels);
    const int total = n * kReadoutSamples;
    ShowModulePanel(ModulePanel::kBalance, x, y);
    Editing().ShowBalanceProgress(0, total);
    // With no leading channel on, total is 0 and the loop is skipped, but the copy and the hiding
    // of the panel still happen.
    for (int i = 0; i < n; ++i) {
        std::int32_t sum = 0;
        for (int k = 0; k < kReadoutSamples; ++k) {
            // Reset for each reading, so a call that leaves it untouched adds 0 and not the
            // previous value.
            std::int16_t reading = 0;
            // The & 15 takes the channel back out of the item: 37 gives 5.
            TVK_Ilva_GetAdc(TheDriver().driver_handle, static_cast<std::uint8_t>(module),
                            static_cast<std::uint16_t>(TheProgramming().ilva_items[i] & 15), &reading);
            // The sum cannot overflow: 128 readings of at most 32768 in size stay below 4.2
            // million.
            sum += reading;
            if ((k + 1) % kReadoutProgressStep == 0)
                Editing().ShowBalanceProgress(i * kReadoutSamples + k + 1, total);
        }
        // Shifting by 7 divides by the 128 samples, so it must change together with
        // kReadoutSamples. It rounds down: a sum of 100 gives 0, a sum of -100 gives -1.
        const std::int32_t mean = sum >> 7;
        TVK_CalRecord& bal = TheProgramming().ilva_balance[i];
        // With gain 0.5 and mean 40 the offset becomes -20, so a raw 40 then reads -20 + 0.5 x 40
        // = 0. The gain itself is kept.
        bal.offset = -(bal.gain * static_cast<float>(mean));
    }
    CopyIlvaBalance(module);
    Editing().HidePanel(ModulePanel::kBalance);
}

namespace {

ScanPlace IlvaScanPlace(int m, int channel) {
    return FirstChannelsScanPlace(m, kIlvaChannels, channel);
}

}  // namespace

const KindOps kIlvaKind = {
    .code = TVK_KIND_ILVA,
    .name = "Ilva",
    .tree = SettingsTree::kIlva,
    .thermocouple_tree = SettingsTree::kNone,
    .has_rate_dialog = true,
    .rate_dialog = RateDialog::kIlva,
    .dialog_limits = {16, 250000.0},
    .prepare = PrepareIlva,
    .program = SetIlvaChTable,
    .mode32_changed = nullptr,
    .refresh = Refresh,
    .init_channel = InitChannel,
    .click = nullptr,
    .mark_tree = MarkRangeItem,
    .tree_click = TreeClick,
    .tree_mark = TreeMark,
    .scan_place = IlvaScanPlace,
};

}  // namespace ostrel
