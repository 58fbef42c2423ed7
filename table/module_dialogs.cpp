/*
 * Turns the values confirmed in a module panel into channel records, scope attachments, module
 * programming and redrawn cells. The module and channel come from g_table, so they must be current
 * before a confirm runs. The two rate confirms check the input, compare it with the state of the
 * module, pass the channels through UpdateChannel, and then run the table routine and redraw in an
 * order that differs between them. A false result means the input was refused or matched what was
 * already set.
 */
#include "table/module_dialogs.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "acq/run_control.h"
#include "config/channel_table.h"
#include "config/module_programming.h"
#include "config/scope_port.h"
#include "driver/driver_state.h"
#include "table/cell_refresh.h"
#include "table/channel_init.h"
#include "table/table_interaction.h"
#include "table/table_refresh.h"
#include "table/table_state.h"
#include "tvk/tvk.h"

namespace ostrel {

DialogState g_dialogs;

void ResetDialogState() {
    // Replaces the hooks too, so they have to be installed again after a reset.
    g_dialogs = DialogState{};
}

RateDialogLimits DialogLimits(RateDialog dialog) {
    switch (dialog) {
        case RateDialog::kAlvo:
            return {32, 400000.0};
        case RateDialog::kBemo:
            return {32, 500000.0};
        case RateDialog::kDunel:
            return {16, 1000000.0};
        case RateDialog::kEsko:
            return {8, 3000000.0};
        case RateDialog::kIlva:
            return {16, 250000.0};
    }
    // Reached only for a value outside the enumerators; it gives the kDunel limits.
    return {16, 1000000.0};
}

namespace {

bool HasFlag(const ChannelRecord& rec, std::uint16_t flag) {
    return (rec.flags & flag) != 0;
}

// Takes a channel that is on off the oscilloscope; the last one to leave
// stops the scope view (not the spectrum view).
void DetachFromScope(ChannelRecord& rec) {
    // scope_slot counts from 1 and 0 means not attached, hence slot - 1 for the scope. Returning
    // early on 0 keeps scope_channel_count from being lowered for a channel that was never
    // counted.
    const int slot = rec.scope_slot;
    if (slot == 0) return;
    Scope().Detach(slot - 1);
    rec.scope_slot = 0;
    g_table.scope_channel_count -= 1;
    if (g_table.scope_channel_count == 0) Scope().Stop(g_run.run_state.load());
}

// Rate r for channel k; below n the channel is switched on (re-attached
// first when on the scope), from n on it leaves the scope and goes off.
void UpdateChannel(int m, int k, int n, double r) {
    // The rate is written to channels that go off as well. Both branches read kFlagOn before
    // changing it, because attaching or detaching depends on whether the channel was on until now.
    ChannelRecord& rec = Channel(m, k);
    rec.rate = r;
    if (k < n) {
        if (HasFlag(rec, kFlagOn) && rec.scope_slot != 0) AttachScopeChannel(m, k);
        rec.flags |= kFlagOn;
    } else {
        if (HasFlag(rec, kFlagOn)) DetachFromScope(rec);
        rec.flags &= static_cast<std::uint16_t>(~kFlagOn);
    }
}

void RunTableRoutine(RateDialog dialog, int m) {
    switch (dialog) {
        case RateDialog::kAlvo:
            SetAlvoChTable(m);
            break;
        case RateDialog::kBemo:
            SetBemoChTable(m);
            break;
        case RateDialog::kDunel:
            // Hento shares the kDunel dialog, so the slot's kind decides which routine runs.
            if (ModuleKind(m) == TVK_KIND_HENTO)
                SetHentoChTable(m);
            else
                SetDunelChTable(m);
            break;
        case RateDialog::kEsko:
            SetEskoChTable(m);
            break;
        case RateDialog::kIlva:
            SetIlvaChTable(m);
            break;
    }
}

bool UsableRate(double r) {
    return std::isfinite(r) && r > 0.0;
}

}  // namespace

int CountLeadingChannels(int module, int k) {
    const ChannelRecord& first = Channel(module, 0);
    if (!HasFlag(first, kFlagOn) && !HasFlag(first, kFlagOutOn)) return 0;
    // When channel 0 carries both flags, kFlagOutOn wins. With channels 0, 1, 2 and 4 flagged the
    // result is 3, since counting stops at the gap.
    const std::uint16_t flag = HasFlag(first, kFlagOutOn) ? kFlagOutOn : kFlagOn;
    const int bound = std::min(k, kChannels);
    int n = 0;
    while (n < bound && HasFlag(Channel(module, n), flag)) ++n;
    return n;
}

// For r = 7000 and n = 3, 36000000 / 7000 / 3 is about 1714.3, so the divider is 1714; 36000000 /
// 1714 gives 21003, and a third of that is 7001. Truncating the divider can thus raise the rate. A
// very low r with n above 1 can give 0, which ConfirmClockRateDialog refuses.
double QuantiseClockRate(double r, int n) {
    n = std::max(n, 1);
    const double clock = static_cast<double>(kModuleClockHz);
    double d = clock / r / n;
    if (!(d >= 1.0)) d = 1.0;  // also catches NaN
    if (d > clock) d = clock;
    const auto divider = static_cast<std::int64_t>(d);
    return static_cast<double>(kModuleClockHz / divider / n);
}

double RateMaximum(RateDialog dialog, int n) {
    // For Alvo, 32 channels give 400000 / 32 = 12500 Hz each.
    return DialogLimits(dialog).limit / std::max(n, 1);
}

bool ConfirmRateDialog(RateDialog dialog, int n, double r) {
    const int m = g_table.current_module;
    const int k_count = DialogLimits(dialog).channels;
    if (!UsableRate(r) || n < 1) return false;
    n = std::min(n, k_count);
    // Compared after n is capped, so asking Esko for 12 channels while 8 already run at r counts
    // as no change. Only channel 0's rate is compared.
    if (CountLeadingChannels(m, k_count) == n && r == Channel(m, 0).rate) return false;

    for (int k = 0; k < k_count; ++k) UpdateChannel(m, k, n, r);
    RunTableRoutine(dialog, m);
    for (int k = 0; k < k_count; ++k) CellRefresh(m, k, 0);
    // Read back from the record after the table routine instead of using r, so the label shows a
    // rate the routine may have adjusted.
    ShowRateLabel(Channel(m, 0).rate);
    View().ShowScopeChannelCount(g_table.scope_channel_count);
    return true;
}

bool ConfirmClockRateDialog(RateDialog dialog, int n, double r, bool w) {
    const int m = g_table.current_module;
    if (!UsableRate(r) || n < 1) return false;
    n = std::min(n, w ? kChannels : 16);
    ChannelRecord& first = Channel(m, 0);
    const bool mode32 = HasFlag(first, kFlagMode32);
    if (CountLeadingChannels(m, kChannels) == n && r == first.rate && w == mode32) return false;

    if (w != mode32) {
        if (w)
            first.flags |= kFlagMode32;
        else
            first.flags &= static_cast<std::uint16_t>(~kFlagMode32);
        if (dialog == RateDialog::kBemo) CoeffExchange(m, w ? 1 : 0);
        const std::int32_t before = g_table.wide_module_count;
        g_table.wide_module_count += w ? 1 : -1;
        const std::int32_t after = g_table.wide_module_count;
        // Only the first module to go wide and the last to leave change the columns; going from 1
        // to 2 wide modules does not. This happens before the cells are redrawn below.
        if ((before == 0 && after == 1) || (before == 1 && after == 0)) UpdateChannelColumns();
    }

    // Runs over all 32 channels even when w is off: n is then at most 16, so channels 16 to 31 are
    // switched off here.
    for (int k = 0; k < kChannels; ++k) {
        UpdateChannel(m, k, n, r);
        CellRefresh(m, k, 0);
    }
    ShowRateLabel(r);
    View().ShowScopeChannelCount(g_table.scope_channel_count);
    RunTableRoutine(dialog, m);
    return true;
}

bool ConfirmCirra(int code, const bool power[4]) {
    const int m = g_table.current_module;
    // Checked before any record is touched, and it also keeps the index into kCirraRates within
    // 0..3.
    if (code < 0 || code > 3) return false;
    const int old_code = CirraRateCode(Channel(m, 0).rate);
    std::uint16_t old_mask = 0;
    std::uint16_t new_mask = 0;
    for (int s = 0; s < 4; ++s) {
        ChannelRecord& rec = Channel(m, s);
        // The old bit is collected before the flag is overwritten, so one pass yields both masks.
        // Power on sensors 0 and 2 gives mask 5.
        if (HasFlag(rec, kFlagSensorPower)) old_mask |= static_cast<std::uint16_t>(1u << s);
        if (power[s]) {
            rec.flags |= kFlagSensorPower;
            new_mask |= static_cast<std::uint16_t>(1u << s);
        } else {
            rec.flags &= static_cast<std::uint16_t>(~kFlagSensorPower);
        }
    }
    if (old_mask == new_mask && old_code == code) return false;

    const double r = kCirraRates[code];
    for (int s = 0; s < 4; ++s) {
        ChannelRecord& rec = Channel(m, s);
        rec.rate = r;
        CellRefresh(m, s, 0);
        if (rec.scope_slot != 0) AttachScopeChannel(m, s);
    }
    ShowRateLabel(r);
    const std::int32_t h = g_driver.driver_handle;
    const auto slot = static_cast<std::uint8_t>(m);
    TVK_Cirra_SetSensorPower(h, slot, new_mask);
    TVK_Cirra_SetInputRate(h, slot, static_cast<std::uint16_t>(code));
    return true;
}

bool ConfirmJorneCount(std::int32_t n) {
    if (n < 1) return false;
    const int m = g_table.current_module;
    const int c = g_table.current_channel;
    ChannelRecord& rec = Channel(m, c);
    rec.counter_divisor = n;
    SetJorneFrequencyScale(rec, n);
    CellRefresh(m, c, 0);
    // Without a real settings tree there is no item to label, but the divisor, scale and cell have
    // already been updated.
    if (g_table.current_tree != SettingsTree::kNone &&
        g_table.current_tree != SettingsTree::kRelayMarker)
        Editing().SetTreeItemLabel(g_table.current_tree, 19, std::to_string(n));
    return true;
}

// Only computes the plan; neither the list nor the channel records change. With w on, a 16-item
// list gets 17 to 32 and a 32-item list gets nothing. With w off, 20 leading channels and a limit
// of 400000, the count becomes 16 and the rate maximum 25000.
ChannelCountListPlan PlanChannelCountList(int module, bool w, int list_items, double limit) {
    ChannelCountListPlan plan;
    int n = CountLeadingChannels(module, kChannels);
    if (w) {
        for (int p = list_items; p <= 31; ++p) plan.insert_at_top.push_back(p + 1);
    } else {
        n = std::min(n, 16);
        plan.delete_top16 = list_items == 32;
    }
    plan.count = n;
    plan.rate_maximum = limit / std::max(n, 1);
    return plan;
}

void ShowValuesPanel(bool on) {
    // Stored before the hook runs, so a hook that reads g_dialogs sees the new state. With no hook
    // installed, only this value changes.
    g_dialogs.values_shown = on ? 1 : 0;
    if (g_dialogs.hooks.show_values_panel)
        g_dialogs.hooks.show_values_panel(on, on ? "Data Display off" : "Data Display on");
}

}  // namespace ostrel
