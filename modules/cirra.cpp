// Cirra: 4 wide (24-bit) inputs at one of four rates, each with a
// switchable sensor supply; the driver fixes the scan items, a channel's
// value arrives as a pair of samples.
#include <cmath>

#include "config/module_programming.h"
#include "config/scope_port.h"
#include "driver/driver_state.h"
#include "driver/report.h"
#include "modules/kinds.h"
#include "table/cell_refresh.h"
#include "table/channel_tree.h"
#include "table/table_interaction.h"
#include "table/table_state.h"
#include "table/tree_items.h"

namespace ostrel {

namespace {

// Here the scratch index is the channel, not a range: each input has one record, read just before
// its cell is refreshed.
void Refresh(int m) {
    PrepareCirra(m);
    for (int c = 0; c < 4; ++c) {
        TVK_Cirra_ReadCC(DriverHandle(), SlotByte(m), c, &TheTable().cal_scratch[c]);
        CellRefresh(m, c, 1);
    }
    SetCirraChTable(m);
}

void InitCirra(int module, int channel) {
    ChannelRecord& rec = Channel(module, channel);
    const TVK_CalRecord& s = CalScratch(channel);
    rec.raw_min = 0;
    rec.raw_max = kCirraRawMax;
    // With a single range, only index 0 of the range arrays is filled.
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
    // The record four places on gets the same shift, so input 1 also marks channel 5; the test
    // keeps the index inside the module.
    if (channel + 4 < kChannels) Channel(module, channel + 4).sensor_type = kCirraPairShift;
}

void InitChannel(int module, int channel, int init, KindStep& step) {
    if (init) InitCirra(module, channel);
    Channel(module, channel).reserved_448 = kEveryCallReserved;
    // Set on every call, not just an initialising one.
    step.display_bound = 4;
}

void TreeClick(int item, int m, int, int x, int y) {
    if (item == kTreeItemCirraPanel) OpenCirraPanel(m, x, y);
}

// There is no range to tick, so the record and the tick are ignored and the module is just
// programmed again.
bool TreeMark(ChannelRecord&, int m, int, bool) {
    SetCirraChTable(m);
    return true;
}

bool HasFlag(const ChannelRecord& rec, std::uint16_t flag) {
    return (rec.flags & flag) != 0;
}

}  // namespace

// Finds the index of the rate in kCirraRates, allowing a difference of 0.5 because rates are
// stored as doubles. A rate that matches none gives 0, the rate PrepareCirra starts with.
int CirraRateCode(double rate) {
    for (int i = 0; i < 4; ++i)
        if (std::fabs(kCirraRates[i] - rate) <= 0.5) return i;
    return 0;
}

void PrepareCirra(int slot) {
    PrepareChannels(slot, 8, kCirraRates[0], true, kChannels);
}

void SetCirraChTable(int slot) {
    // The module has one rate, taken from channel 0; ConfirmCirra keeps the four records equal.
    const int code = CirraRateCode(Channel(slot, 0).rate);
    std::uint16_t mask = 0;
    // Bit k stands for input k: supplies on for inputs 0 and 2 give a mask of 5.
    for (int k = 0; k < 4; ++k)
        if (Channel(slot, k).flags & kFlagSensorPower) mask |= static_cast<std::uint16_t>(1u << k);
    // The scan items of this module are fixed by the driver; it is handed
    // eight neutral ones.
    const std::uint16_t items[8] = {};
    TVK_Alvo_SetTable(DriverHandle(), SlotByte(slot), items, 8);
    CheckErr();
    TVK_Cirra_SetSensorPower(DriverHandle(), SlotByte(slot), mask);
    CheckErr();
    TVK_Cirra_SetInputRate(DriverHandle(), SlotByte(slot), static_cast<std::uint16_t>(code));
    CheckErr();
}

void OpenCirraPanel(int module, int x, int y) {
    EditingView& ed = Editing();
    ed.SetPanelValue(ModulePanel::kCirra, PanelControl::kCirraRate,
                     CirraRateCode(Channel(module, 0).rate));
    for (int k = 0; k < 4; ++k) {
        // Relies on the four power controls having consecutive values in PanelControl.
        const auto control =
            static_cast<PanelControl>(static_cast<int>(PanelControl::kCirraPower0) + k);
        ed.SetPanelValue(ModulePanel::kCirra, control,
                         (Channel(module, k).flags & kFlagSensorPower) ? 1 : 0);
    }
    ShowModulePanel(ModulePanel::kCirra, x, y);
}

// Applies the panel's rate code and supply switches to the current module. Returns true only when
// something changed; a code outside 0 to 3 is refused before any record is touched, since it later
// indexes kCirraRates.
bool ConfirmCirra(int code, const bool power[4]) {
    const int m = TheTable().current_module;
    if (code < 0 || code > 3) return false;
    const int old_code = CirraRateCode(Channel(m, 0).rate);
    // The old mask is collected in the same pass that overwrites the flags, so each flag must be
    // read before it is set. Switching on input 3 beside input 0 turns mask 1 into 9.
    std::uint16_t old_mask = 0;
    std::uint16_t new_mask = 0;
    for (int s = 0; s < 4; ++s) {
        ChannelRecord& rec = Channel(m, s);
        if (HasFlag(rec, kFlagSensorPower)) old_mask |= static_cast<std::uint16_t>(1u << s);
        if (power[s]) {
            rec.flags |= kFlagSensorPower;
            new_mask |= static_cast<std::uint16_t>(1u << s);
        } else {
            rec.flags &= static_cast<std::uint16_t>(~kFlagSensorPower);
        }
    }
    // When both masks and codes agree, the loop has rewritten the flags with their old values, so
    // leaving here changes nothing.
    if (old_mask == new_mask && old_code == code) return false;

    const double r = kCirraRates[code];
    for (int s = 0; s < 4; ++s) {
        ChannelRecord& rec = Channel(m, s);
        rec.rate = r;
        CellRefresh(m, s, 0);
        // Attached again only if the channel already has a scope slot, and after the record holds
        // its new rate.
        if (rec.scope_slot != 0) AttachScopeChannel(m, s);
    }
    ShowRateLabel(r);
    const std::int32_t h = TheDriver().driver_handle;
    const auto slot = static_cast<std::uint8_t>(m);
    // Only the supplies and the rate are sent; the scan items do not depend on either, so the
    // table is left alone.
    TVK_Cirra_SetSensorPower(h, slot, new_mask);
    TVK_Cirra_SetInputRate(h, slot, static_cast<std::uint16_t>(code));
    return true;
}

namespace {

// The four inputs, always all scanned (each a two-word sample).
ScanPlace CirraScanPlace(int, int channel) {
    // Channels from 4 up have no place in the scan and get an empty ScanPlace; input 2 gets {2,
    // 4}, whichever inputs are on.
    if (channel < 0 || channel >= 4) return {};
    return {channel, 4};
}

}  // namespace

// mark_tree is null because an input has a single range. With has_rate_dialog false, the zero
// dialog_limits are mere fillers.
const KindOps kCirraKind = {
    .code = TVK_KIND_CIRRA,
    .name = "Cirra",
    .tree = SettingsTree::kCirra,
    .thermocouple_tree = SettingsTree::kNone,
    .has_rate_dialog = false,
    .rate_dialog = RateDialog::kAlvo,  // none: its own dialog (ConfirmCirra)
    .dialog_limits = {0, 0.0},
    .prepare = PrepareCirra,
    .program = SetCirraChTable,
    .mode32_changed = nullptr,
    .refresh = Refresh,
    .init_channel = InitChannel,
    .click = nullptr,
    .mark_tree = nullptr,
    .tree_click = TreeClick,
    .tree_mark = TreeMark,
    .scan_place = CirraScanPlace,
};

}  // namespace ostrel
