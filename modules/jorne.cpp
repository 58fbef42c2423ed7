// Jorne: two counter inputs sampled as logic levels at 3 MHz; in the
// physical view they read the pulse frequency divided by the channel's
// divisor. No calibration read, no table routine.
#include <cstdio>
#include <string>

#include "acq/stream.h"
#include "config/module_programming.h"
#include "modules/kinds.h"
#include "table/cell_refresh.h"
#include "table/channel_tree.h"
#include "table/table_interaction.h"
#include "table/table_refresh.h"
#include "table/table_state.h"
#include "table/tree_items.h"

namespace ostrel {

namespace {

// Sets up two logic-level inputs and scales them to a frequency in the physical view. Refresh
// prepares both channels and refreshes their cells, with no calibration read and no table to
// program. The divisor in each record drives the scale: the tree item opens a panel showing it,
// and ConfirmJorneCount stores the new value and has SetJorneFrequencyScale recompute the
// conversion.
void Refresh(int m) {
    PrepareJorne(m);
    RefreshModuleCells(m, 0, 2);
}

void InitJorne(ChannelRecord& rec) {
    // A zero divisor would end up as a division by zero in the scale below, so it is replaced by
    // 1000. Any other value is kept.
    if (rec.counter_divisor == 0) rec.counter_divisor = 1000;
    rec.rate = rec.conversion == kConversionPhysical ? kJornePhysicalRate : kJorneSampleRate;
    rec.raw_min = -kJorneRawLimit;
    rec.raw_max = kJorneRawLimit;
    rec.range_low[0] = -kJorneRawLimit;
    rec.range_high[0] = kJorneRawLimit;
    rec.range_count = 1;
    rec.cal_width = 2;
    // This fixed row stands in for a calibration read: a raw 0 becomes -4 and a raw 1 becomes -4 +
    // 8 = 4.
    rec.cal[0][0] = -4.0;
    rec.cal[0][1] = 8.0;
    rec.range_scale[0] = 1.0;
    rec.unit = 16;  // V
    rec.phys_coef_count = 2;
    rec.phys_low = 0.0;
    // Must come after the calibration row is set, because the scale divides by its gain and
    // cancels its offset.
    SetJorneFrequencyScale(rec, rec.counter_divisor);
}

void InitChannel(int module, int channel, int init, KindStep&) {
    ChannelRecord& rec = Channel(module, channel);
    if (init) InitJorne(rec);
    rec.reserved_448 = kEveryCallReserved;
    rec.phys_unit = 10;  // Hz
}

// The tree's count item shows the clicked channel's divisor.
bool Click(int m, int c) {
    // Sixteen characters hold any 32-bit value: at most 11 with the sign, plus the terminator.
    char label[16];
    std::snprintf(label, sizeof label, "%d", Channel(m, c).counter_divisor);
    Editing().SetTreeItemLabel(SettingsTree::kJorne, kTreeItemJorneCount, label);
    return false;
}

void TreeClick(int item, int m, int c, int x, int y) {
    if (item == kTreeItemJorneCount) OpenJornePanel(m, c, x, y);
}

bool TreeMark(ChannelRecord& rec, int, int, bool) {
    // Whatever item was marked, the rate follows the view the record is in at the time of the
    // call, as in InitJorne.
    rec.rate = rec.conversion == kConversionPhysical ? 250.0 : 3000000.0;
    ShowRateLabel(rec.rate);
    return false;
}

}  // namespace

void SetJorneFrequencyScale(ChannelRecord& rec, std::int32_t n) {
    // Hz per level change counted in one value: half the changes per second.
    const double hz_per_change = kJorneSampleRate / 2.0 / (kTransitionRun + 1);
    rec.phys_high = kJorneSampleRate / 2.0 / n;
    rec.phys_coef[1] = hz_per_change / (rec.cal[0][1] * n);
    // Cancels the calibration offset. With offset -4 and gain 8, c0 is 4 x c1, so a count x gives
    // c1 x (4 - 4 + 8x) and a count of 0 reads 0 Hz.
    rec.phys_coef[0] = -rec.cal[0][0] * rec.phys_coef[1];
}

void PrepareJorne(int slot) {
    PrepareChannels(slot, 2, 3000000.0, true, 2);
}

void OpenJornePanel(int module, int channel, int x, int y) {
    // The control gets the stored divisor before the panel is shown, so the panel opens with the
    // channel's present value.
    Editing().SetPanelValue(ModulePanel::kJorne, PanelControl::kJorneDivisor,
                            Channel(module, channel).counter_divisor);
    ShowModulePanel(ModulePanel::kJorne, x, y);
}

bool ConfirmJorneCount(std::int32_t n) {
    // Refused before anything is stored, since n is a divisor in the scale. The record, cell and
    // label stay as they were.
    if (n < 1) return false;
    const int m = TheTable().current_module;
    const int c = TheTable().current_channel;
    ChannelRecord& rec = Channel(m, c);
    rec.counter_divisor = n;
    // The scale must be updated before the cell is refreshed, so the two agree on the new divisor.
    SetJorneFrequencyScale(rec, n);
    CellRefresh(m, c, 0);
    // These two tree values are skipped, so the label is written only when another settings tree
    // is current.
    if (TheTable().current_tree != SettingsTree::kNone &&
        TheTable().current_tree != SettingsTree::kRelayMarker)
        Editing().SetTreeItemLabel(TheTable().current_tree, 19, std::to_string(n));
    return true;
}

namespace {

// Both channels, always scanned.
ScanPlace JorneScanPlace(int, int channel) {
    // An empty place answers any channel beyond the two. The on flags are not consulted, so
    // channel 1 gets place 1 of 2 whatever the state of channel 0.
    if (channel < 0 || channel >= 2) return {};
    return {channel, 2};
}

}  // namespace

const KindOps kJorneKind = {
    .code = TVK_KIND_JORNE,
    .name = "Jorne",
    .tree = SettingsTree::kJorne,
    .thermocouple_tree = SettingsTree::kNone,
    .has_rate_dialog = false,
    .rate_dialog = RateDialog::kAlvo,  // none: its own dialog (ConfirmJorneCount)
    .dialog_limits = {0, 0.0},
    .prepare = PrepareJorne,
    .program = nullptr,
    .mode32_changed = nullptr,
    .refresh = Refresh,
    .init_channel = InitChannel,
    .click = Click,
    .mark_tree = nullptr,
    .tree_click = TreeClick,
    .tree_mark = TreeMark,
    .scan_place = JorneScanPlace,
};

}  // namespace ostrel
