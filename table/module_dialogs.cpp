/*
 * Turns the values confirmed in a rate panel into changes of the channel records, the module's
 * scan programming and the table display. Both confirms first refuse unusable input, then compare
 * the request with what the module already runs, and only then write. They share UpdateChannel for
 * the records and RunTableRoutine for the programming but order the steps differently: the
 * clock-rate confirm redraws the cells before it programs the module, the other one after.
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
#include "table/kind_ops.h"
#include "table/table_interaction.h"
#include "table/table_refresh.h"
#include "table/table_state.h"
#include "tvk/tvk.h"

namespace ostrel {


// The hooks are cleared too, so afterwards ShowValuesPanel only records its flag until hooks are
// installed again.
void ResetDialogState() {
    TheDialogs() = DialogState{};
}

RateDialogLimits DialogLimits(RateDialog dialog) {
    for (int code = 0; code < kKindCodes; ++code) {
        // Codes are searched upwards, so of two kinds sharing a dialog the one with the lower code
        // supplies the limits.
        const KindOps* k = FindKind(code);
        if (k != nullptr && k->has_rate_dialog && k->rate_dialog == dialog) return k->dialog_limits;
    }
    return {16, 1000000.0};
}

namespace {

bool HasFlag(const ChannelRecord& rec, std::uint16_t flag) {
    return (rec.flags & flag) != 0;
}

// Takes a channel that is on off the oscilloscope; the last one to leave
// stops the scope view (not the spectrum view).
void DetachFromScope(ChannelRecord& rec) {
    // scope_slot is one-based, with 0 for a channel not on the scope: a value of 3 detaches index
    // 2.
    const int slot = rec.scope_slot;
    if (slot == 0) return;
    Scope().Detach(slot - 1);
    rec.scope_slot = 0;
    TheTable().scope_channel_count -= 1;
    if (TheTable().scope_channel_count == 0) Scope().Stop(TheRun().run_state.load());
}

// Rate r for channel k; below n the channel is switched on (re-attached
// first when on the scope), from n on it leaves the scope and goes off.
void UpdateChannel(int m, int k, int n, double r) {
    ChannelRecord& rec = Channel(m, k);
    // The rate is stored for channels that go off as well, and before AttachScopeChannel runs, so
    // the record already holds the new rate by then.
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
    const KindOps* k = KindOfDialog(dialog, m);
    if (k != nullptr && k->program != nullptr) k->program(m);
}

bool UsableRate(double r) {
    return std::isfinite(r) && r > 0.0;
}

}  // namespace

int CountLeadingChannels(int module, int k) {
    const ChannelRecord& first = Channel(module, 0);
    if (!HasFlag(first, kFlagOn) && !HasFlag(first, kFlagOutOn)) return 0;
    const std::uint16_t flag = HasFlag(first, kFlagOutOn) ? kFlagOutOn : kFlagOn;
    // The bound keeps the index within the module's records when k is too large. With channels 0,
    // 1, 2 and 5 on, the count is 3.
    const int bound = std::min(k, kChannels);
    int n = 0;
    while (n < bound && HasFlag(Channel(module, n), flag)) ++n;
    return n;
}

double QuantiseClockRate(double r, int n) {
    n = std::max(n, 1);
    const double clock = static_cast<double>(kModuleClockHz);
    // For r = 7000 and n = 4 the quotient is 1285.7, so the divider is 1285; 36000000 / 1285 gives
    // 28015, and a quarter of that, truncated, is 7003.
    double d = clock / r / n;
    if (!(d >= 1.0)) d = 1.0;  // also catches NaN
    // A rate of 0 makes the quotient infinite, which has no integer value to convert to; the bound
    // also keeps the clock divided by the divider at 1 or more.
    if (d > clock) d = clock;
    const auto divider = static_cast<std::int64_t>(d);
    return static_cast<double>(kModuleClockHz / divider / n);
}

double RateMaximum(RateDialog dialog, int n) {
    return DialogLimits(dialog).limit / std::max(n, 1);
}

bool ConfirmRateDialog(RateDialog dialog, int n, double r) {
    const int m = TheTable().current_module;
    const int k_count = DialogLimits(dialog).channels;
    if (!UsableRate(r) || n < 1) return false;
    n = std::min(n, k_count);
    // The rates are compared exactly. RateConfirm writes the stored rate back into its control, so
    // confirming an untouched panel again matches here.
    if (CountLeadingChannels(m, k_count) == n && r == Channel(m, 0).rate) return false;

    for (int k = 0; k < k_count; ++k) UpdateChannel(m, k, n, r);
    // The routine runs once all records are updated, so it sees the whole channel set, and before
    // the redraw and the label, which then use the rate it left in channel 0.
    RunTableRoutine(dialog, m);
    for (int k = 0; k < k_count; ++k) CellRefresh(m, k, 0);
    ShowRateLabel(Channel(m, 0).rate);
    View().ShowScopeChannelCount(TheTable().scope_channel_count);
    return true;
}

bool ConfirmClockRateDialog(RateDialog dialog, int n, double r, bool w) {
    const int m = TheTable().current_module;
    if (!UsableRate(r) || n < 1) return false;
    // The limit follows the requested switch state, not the module's present one: 32 channels
    // asked for with w off become 16.
    n = std::min(n, w ? kChannels : 16);
    ChannelRecord& first = Channel(m, 0);
    const bool mode32 = HasFlag(first, kFlagMode32);
    if (CountLeadingChannels(m, kChannels) == n && r == first.rate && w == mode32) return false;

    if (w != mode32) {
        if (w)
            first.flags |= kFlagMode32;
        else
            first.flags &= static_cast<std::uint16_t>(~kFlagMode32);
        // The flag is already written here, while the channel records still hold their old rates
        // and on states.
        if (const KindOps* k = KindOfDialog(dialog, m); k != nullptr && k->mode32_changed)
            k->mode32_changed(m, w ? 1 : 0);
        const std::int32_t before = TheTable().wide_module_count;
        TheTable().wide_module_count += w ? 1 : -1;
        const std::int32_t after = TheTable().wide_module_count;
        // Only the first wide module to appear or the last to go changes the columns; a step from
        // 1 to 2 leaves them alone.
        if ((before == 0 && after == 1) || (before == 1 && after == 0)) UpdateChannelColumns();
    }

    for (int k = 0; k < kChannels; ++k) {
        UpdateChannel(m, k, n, r);
        CellRefresh(m, k, 0);
    }
    ShowRateLabel(r);
    View().ShowScopeChannelCount(TheTable().scope_channel_count);
    RunTableRoutine(dialog, m);
    return true;
}

ChannelCountListPlan PlanChannelCountList(int module, bool w, int list_items, double limit) {
    ChannelCountListPlan plan;
    int n = CountLeadingChannels(module, kChannels);
    if (w) {
        // A list of 16 items yields 17 to 32; one that already holds 32 yields nothing, so
        // repeating the call adds no duplicates.
        for (int p = list_items; p <= 31; ++p) plan.insert_at_top.push_back(p + 1);
    } else {
        n = std::min(n, 16);
        plan.delete_top16 = list_items == 32;
    }
    plan.count = n;
    // With a limit of 400000, 32 channels give 12500 and a count of 0 gives the full 400000.
    plan.rate_maximum = limit / std::max(n, 1);
    return plan;
}

void ShowValuesPanel(bool on) {
    TheDialogs().values_shown = on ? 1 : 0;
    if (TheDialogs().hooks.show_values_panel)
        TheDialogs().hooks.show_values_panel(on, on ? "Data Display off" : "Data Display on");
}

}  // namespace ostrel
