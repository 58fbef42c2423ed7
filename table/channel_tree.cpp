/*
 * Applies what the user does in a channel's settings tree to the channel selected in g_table. A
 * mark change runs through TreeMarkChange: CommonMark writes the flags and chart assignments,
 * KindMark stores the range and reprograms the module, an attached scope channel is attached again
 * where needed, and the cell is redrawn. A click runs through TreeClick, which closes open panels
 * and then opens the one asked for; apart from the colour and close items, clicks do nothing
 * during a run. The two Ilva balancing actions talk to the driver directly and share
 * g_programming.ilva_balance, which CopyIlvaBalance takes over at the end.
 */
#include "table/channel_tree.h"

#include <algorithm>
#include <cstdint>

#include "acq/run_control.h"
#include "config/channel_table.h"
#include "config/module_programming.h"
#include "config/scope_port.h"
#include "driver/driver_state.h"
#include "table/cell_refresh.h"
#include "table/module_dialogs.h"
#include "table/table_interaction.h"
#include "table/table_state.h"
#include "tvk/tvk.h"
#include "table/tree_items.h"

namespace ostrel {

namespace {


// Must stay 128 as long as IlvaReadout forms the mean with a shift by 7.
constexpr int kReadoutSamples = 128;      // readings averaged per Ilva channel
constexpr int kReadoutProgressStep = 16;  // readings between two progress updates

// Lumbo thermocouple sensor types of items 19..32.
constexpr std::int32_t kSensorTypes[14] = {1, 2, 3, 4, 5, 6, 101, 102, 201, 202, 203, 204, 205, 0};

constexpr ModulePanel kHiddenOnClick[] = {
    ModulePanel::kAlvo, ModulePanel::kBemo, ModulePanel::kCirra, ModulePanel::kRate16,
    ModulePanel::kEsko, ModulePanel::kIlva, ModulePanel::kJorne, ModulePanel::kOutput,
};

// The record must belong to the current cell, since the colours and the bold face go to
// g_table.current_cell. The count changes only when a trace is really taken or released, so
// refused ticks leave it alone.
void StripChartMark(ChannelRecord& rec, bool ticked) {
    TableView& view = View();
    std::int32_t cell_colour;
    bool bold;
    if (ticked) {
        if (g_table.strip_channel_count >= kStripTraces) return;
        const int trace = SetStrip1Trace();
        // The slot flags may disagree with the count (a settings file that
        // holds traces no channel uses): no free trace, nothing charted.
        if (trace == 0) return;
        ++g_table.strip_channel_count;
        rec.trace = trace;
        // White stands for no colour chosen. The trace is then drawn in black, while the cell
        // keeps white as its background.
        const bool none = (rec.colour & 0xFFFFFF) == 0xFFFFFF;
        view.SetStripTraceColour(trace, none ? 0x000000 : rec.colour);
        cell_colour = rec.colour;
        bold = true;
    } else {
        if (rec.trace == 0) return;  // never charted: nothing to release
        // The trace number has to be released before it is cleared, as the record is the only
        // place here that holds it.
        ReleaseStripTrace(rec.trace);
        rec.trace = 0;
        cell_colour = 0xFFFFFF;
        bold = false;
        --g_table.strip_channel_count;
    }
    // A count of zero is not passed on to the chart, which keeps its last trace count; the label
    // below does show zero.
    if (g_table.strip_channel_count != 0) view.SetStripTraceCount(g_table.strip_channel_count);
    const CellPoint cell = g_table.current_cell;
    // The text gets the complement of the background, so 0xFF0000 is written on in 0x00FFFF. The
    // mask drops the bits above the 24 colour bits.
    view.SetCellColours(cell.column, cell.row, cell_colour, ~cell_colour & 0xFFFFFF);
    view.SetCellBold(cell.column, cell.row, bold);
    view.ShowStripChannelCount(g_table.strip_channel_count);
}

// scope_slot is one-based and 0 means no slot, hence the minus one for Detach. A channel that
// already holds a slot is not given a second one when ticked again.
void ScopeMark(ChannelRecord& rec, int m, int c, bool ticked) {
    if (ticked) {
        if (g_table.scope_channel_count < kScopeSlots && rec.scope_slot == 0) {
            rec.scope_slot = Scope().AllocateSlot();
            if (rec.scope_slot != 0) {
                AttachScopeChannel(m, c);
                ++g_table.scope_channel_count;
                // The first scope channel added during a run makes the scope buttons usable.
                if (g_table.scope_channel_count == 1 && RunActive())
                    Editing().SetScopeButtonsDimmed(false);
            }
        }
    } else if (rec.scope_slot != 0) {  // a failed allocation holds no slot
        Scope().Detach(rec.scope_slot - 1);
        rec.scope_slot = 0;
        --g_table.scope_channel_count;
        if (g_table.scope_channel_count == 0) {
            // With the last channel gone, scope and spectrum are both stopped. The run state is
            // read once so that both calls see the same value.
            const int rs = g_run.run_state.load();
            Scope().Stop(rs);
            Scope().StopSpectrum(rs);
        }
    }
    View().ShowScopeChannelCount(g_table.scope_channel_count);
}

void CommonMark(ChannelRecord& rec, int m, int c, int item, bool s) {
    const SettingsTree tree = g_table.current_tree;
    // Sets or clears one bit of the flags according to the tick; the cast is needed because the
    // bit operations yield an int.
    auto set_flag = [&](std::uint16_t bit) {
        rec.flags = static_cast<std::uint16_t>(s ? (rec.flags | bit) : (rec.flags & ~bit));
    };
    switch (item) {
        case kTreeItemStrip:
            StripChartMark(rec, s);
            break;
        case kTreeItemMarkA:
            rec.mark_a = s;
            break;
        case kTreeItemScope:
            ScopeMark(rec, m, c, s);
            break;
        case kTreeItemMarkB:
            rec.mark_b = s;
            break;
        case kTreeItemRecord:
            rec.record = s;
            break;
        case kTreeItemPhysical:
            // Physical and calibrated act as a pair of choices: only a tick changes the
            // conversion, and removing a tick leaves it as it was.
            if (s) {
                rec.conversion = kConversionPhysical;
                // Takes away only the check box. kFlagRms stays in the record, and the calibrated
                // case restores the mark from it.
                if (rec.tc_mode == kTcModeThermocouple)
                    Editing().SetTreeCheckBox(tree, kTreeItemRms, false);
            }
            break;
        case kTreeItemCalibrated:
            if (s) {
                rec.conversion = kConversionCalibrated;
                Editing().SetTreeCheckBox(tree, kTreeItemRms, true);
                Editing().SetTreeMarked(tree, kTreeItemRms, (rec.flags & kFlagRms) != 0);
            }
            break;
        case kTreeItemRms:
            set_flag(kFlagRms);
            break;
        case kTreeItemPerSecond:
            set_flag(kFlagPerSecond);
            break;
        case kTreeItemRemoveMean:
            set_flag(kFlagRemoveMean);
            break;
        case kTreeItemExtStart: {
            // External start applies to the whole module, so the flag is kept in channel 0
            // whichever channel's tree is open.
            ChannelRecord& ch0 = Channel(m, 0);
            ch0.flags = static_cast<std::uint16_t>(s ? (ch0.flags | kFlagExtStart)
                                                     : (ch0.flags & ~kFlagExtStart));
            break;
        }
        default:
            break;
    }
}

// Redraws the first sixteen cells, because a Dunel or Hento setting made on one channel can affect
// its neighbours. Passing no `init` keeps their calibration.
void RefreshSixteen(int m) {
    for (int k = 0; k < 16; ++k) CellRefresh(m, k, 0);
}

// Tree-specific handling; true when the module was reprogrammed by a tree
// whose scope attachment follows the programming.
bool KindMark(ChannelRecord& rec, int m, int item, bool s) {
    // Range items count only when ticked, so the tick removed from the old range does not
    // overwrite the new one. The upper bound on `item` in each case keeps the range within that
    // kind's limits.
    const bool range_item = s && item >= kTreeItemRangeFirst;
    const int r = item - kTreeItemRangeFirst;
    switch (g_table.current_tree) {
        case SettingsTree::kAlvo:
            // The module is reprogrammed after any mark, not only a range item, so flags just
            // changed by CommonMark are included.
            if (range_item && item <= 22) rec.range = r;
            SetAlvoChTable(m);
            return true;
        case SettingsTree::kBemo:
            if (range_item && item <= 21) rec.range = r;
            SetBemoChTable(m);
            return true;
        case SettingsTree::kCirra:
            SetCirraChTable(m);
            return true;
        case SettingsTree::kDunel:
            // Dunel has one range for the module, held in channel 0, so all sixteen cells are
            // refreshed.
            if (range_item && item <= 20) Channel(m, 0).range = r;
            SetDunelChTable(m);
            RefreshSixteen(m);
            return true;
        case SettingsTree::kEsko:
            if (range_item && item <= 20) rec.range = r;
            SetEskoChTable(m);
            return true;
        case SettingsTree::kHento: {
            ChannelRecord& ch0 = Channel(m, 0);
            if (item == kTreeItemHentoHalfRange) {
                // Bit 0 of a Hento range means half range and the bits above it hold the gain. The
                // mask 6 keeps the gain while the half-range bit is replaced.
                ch0.range = (ch0.range & 6) | (s ? 1 : 0);
            } else if (s) {
                // The second gain item with half range on gives 2 x 1 | 1 = 3, the 0.5 limit in
                // kHentoConstants. Other ticked items also get here; their v falls outside 0 to 5
                // and is dropped.
                const int v = 2 * (item - kTreeItemHentoGainFirst) | (ch0.range & 1);
                if (v >= 0 && v < 6) rec.range = v;
            }
            SetHentoChTable(m);
            RefreshSixteen(m);
            return true;
        }
        case SettingsTree::kIlva:
            // Only a new range reprograms an Ilva module, yet the case returns true for any mark,
            // so an attached scope channel is attached again each time.
            if (range_item && item <= 23) {
                rec.range = r;
                SetIlvaChTable(m);
            }
            return true;
        case SettingsTree::kJorne:
            // CommonMark has already stored the new conversion, so the rate follows the view just
            // chosen. The two values must agree with kJornePhysicalRate and kJorneSampleRate,
            // which InitJorne uses.
            rec.rate = rec.conversion == kConversionPhysical ? 250.0 : 3000000.0;
            ShowRateLabel(rec.rate);
            return false;
        case SettingsTree::kLumboThermocouple:
            // The limits follow the new type in the cell refresh that ends
            // every tick: -10 ... 75, then the type's span.
            if (range_item && item <= 32) rec.sensor_type = kSensorTypes[r];
            return false;
        default:
            return false;
    }
}

void ShowPanel(ModulePanel panel, int x, int y) {
    // The panel starts 10 units before the given point in both directions, so that the point lies
    // within its corner.
    Editing().ShowPanelAt(panel, x - 10, y - 10);
}

// Rate maximum of a panel: the module limit shared by the leading channels.
double RateMaximum(double limit, int channels) {
    // No active channel counts as one, which avoids a division by zero. A limit of 1000000 over 16
    // channels allows 62500 each.
    return limit / std::max(channels, 1);
}

void OpenCountRatePanel(ModulePanel panel, int m, int limit_channels, double limit, int x, int y) {
    const int n = CountLeadingChannels(m, limit_channels);
    EditingView& ed = Editing();
    ed.SetPanelValue(panel, PanelControl::kChannelCount, n);
    // The maximum is set before the rate because a panel can serve several modules and may still
    // hold the limit of the last one.
    ed.SetPanelMaximum(panel, PanelControl::kRate, RateMaximum(limit, n));
    ed.SetPanelValue(panel, PanelControl::kRate, Channel(m, 0).rate);
    ShowPanel(panel, x, y);
}

void OpenWidePanel(ModulePanel panel, int m, double limit, int x, int y) {
    EditingView& ed = Editing();
    const int mode32 = (Channel(m, 0).flags & kFlagMode32) ? 1 : 0;
    ed.SetPanelValue(panel, PanelControl::kCommonGround, mode32);
    // When the hook is installed, it takes over both the channel count and the rate maximum.
    // Otherwise they are worked out here, with up to 32 leading channels in 32-channel mode and 16
    // without it.
    if (g_editing.hooks.update_channel_count_list) {
        g_editing.hooks.update_channel_count_list(panel, m, mode32, limit);
    } else {
        const int n = CountLeadingChannels(m, mode32 ? 32 : 16);
        ed.SetPanelValue(panel, PanelControl::kChannelCount, n);
        ed.SetPanelMaximum(panel, PanelControl::kRate, RateMaximum(limit, n));
    }
    ed.SetPanelValue(panel, PanelControl::kRate, Channel(m, 0).rate);
    ShowPanel(panel, x, y);
}

}  // namespace

void TreeClick(int item, int x, int y) {
    const SettingsTree tree = g_table.current_tree;
    // The relay marker has no settings, so the click ends here, before any picker or panel is
    // hidden.
    if (tree == SettingsTree::kRelayMarker) return;
    View().HideColourPicker();
    for (ModulePanel p : kHiddenOnClick) Editing().HidePanel(p);
    const int m = g_table.current_module;
    const int c = g_table.current_channel;
    if (item == kTreeItemColour) {
        Editing().ShowColourPicker(x - 10, y - 10);
        return;
    }
    if (item == kTreeItemClose) {
        if (tree != SettingsTree::kNone) View().HideTree(tree);
        return;
    }
    // Choosing a colour and closing the tree are handled above and work during a run. What follows
    // opens module settings or calls the driver, and has to wait until the run ends.
    if (RunActive()) return;
    switch (tree) {
        case SettingsTree::kCirra:
            if (item == kTreeItemCirraPanel) OpenCirraPanel(m, x, y);
            break;
        case SettingsTree::kJorne:
            if (item == kTreeItemJorneCount) OpenJornePanel(m, c, x, y);
            break;
        case SettingsTree::kDunel:
            if (item == kTreeItemDunelPanel) OpenRate16Panel(m, x, y);
            break;
        case SettingsTree::kEsko:
            if (item == kTreeItemEskoPanel) OpenEskoPanel(m, x, y);
            break;
        case SettingsTree::kBemo:
            if (item == kTreeItemBemoPanel) OpenBemoPanel(m, x, y);
            break;
        case SettingsTree::kAlvo:
            if (item == kTreeItemAlvoPanel) OpenAlvoPanel(m, x, y);
            break;
        case SettingsTree::kHento:
            if (item == kTreeItemHentoPanel) OpenRate16Panel(m, x, y);
            break;
        case SettingsTree::kIlva:
            if (item == kTreeItemIlvaPanel) OpenIlvaPanel(m, x, y);
            if (item == kTreeItemIlvaBalance) IlvaAutoBalance(m, x, y);
            if (item == kTreeItemIlvaReadout) IlvaReadout(m, x, y);
            break;
        default:
            break;
    }
}

void TreeMarkChange(int item, int state) {
    const SettingsTree tree = g_table.current_tree;
    if (tree == SettingsTree::kRelayMarker || tree == SettingsTree::kNone) return;
    const int m = g_table.current_module;
    const int c = g_table.current_channel;
    // Checked before the record is fetched, since Channel is called with these indices and a
    // selection outside the table has no record.
    if (m < 0 || m >= kModules || c < 0 || c >= kChannels) return;
    ChannelRecord& rec = Channel(m, c);
    const bool s = state != 0;
    // Must come before KindMark, which programs the module from the flags and conversion stored
    // here.
    CommonMark(rec, m, c, item, s);
    // KindMark has to stay on the left of the &&: it does the programming, and would be skipped
    // for channels without a scope slot if the operands were swapped.
    if (KindMark(rec, m, item, s) && rec.scope_slot != 0) AttachScopeChannel(m, c);
    CellRefresh(m, c, 0);
}

void OpenJornePanel(int module, int channel, int x, int y) {
    // The divisor belongs to the single channel, unlike the rates in the other panels, which come
    // from channel 0.
    Editing().SetPanelValue(ModulePanel::kJorne, PanelControl::kJorneDivisor,
                            Channel(module, channel).counter_divisor);
    ShowPanel(ModulePanel::kJorne, x, y);
}

void OpenCirraPanel(int module, int x, int y) {
    EditingView& ed = Editing();
    ed.SetPanelValue(ModulePanel::kCirra, PanelControl::kCirraRate,
                     CirraRateCode(Channel(module, 0).rate));
    for (int k = 0; k < 4; ++k) {
        // Relies on the four power controls having consecutive values from kCirraPower0 on.
        const auto control =
            static_cast<PanelControl>(static_cast<int>(PanelControl::kCirraPower0) + k);
        ed.SetPanelValue(ModulePanel::kCirra, control,
                         (Channel(module, k).flags & kFlagSensorPower) ? 1 : 0);
    }
    ShowPanel(ModulePanel::kCirra, x, y);
}

// Serves both the Dunel and the Hento tree, which share this panel and its total rate of 1000000.
void OpenRate16Panel(int module, int x, int y) {
    OpenCountRatePanel(ModulePanel::kRate16, module, 16, 1000000.0, x, y);
}

void OpenEskoPanel(int module, int x, int y) {
    OpenCountRatePanel(ModulePanel::kEsko, module, 8, 3000000.0, x, y);
}

void OpenIlvaPanel(int module, int x, int y) {
    OpenCountRatePanel(ModulePanel::kIlva, module, 16, 250000.0, x, y);
}

void OpenBemoPanel(int module, int x, int y) {
    // The total is shared by the active channels: 500000 over 32 channels leaves 15625 each.
    OpenWidePanel(ModulePanel::kBemo, module, 500000.0, x, y);
}

void OpenAlvoPanel(int module, int x, int y) {
    OpenWidePanel(ModulePanel::kAlvo, module, 400000.0, x, y);
}

void IlvaAutoBalance(int module, int x, int y) {
    const int n = CountLeadingChannels(module, kIlvaChannels);
    ShowPanel(ModulePanel::kBalance, x, y);
    // One driver call with no measure of its progress: busy, painted before
    // the call blocks.
    Editing().ShowBalanceProgress(0, 0);
    std::uint16_t status = 0;  // not examined
    TVK_Ilva_AutoBalance(g_driver.driver_handle, static_cast<std::uint8_t>(module),
                         g_programming.ilva_items, static_cast<std::uint16_t>(n),
                         g_programming.ilva_balance, &status);
    // Must follow the driver call, which gets ilva_balance as its result buffer, so the module
    // takes over the new values.
    CopyIlvaBalance(module);
    Editing().HidePanel(ModulePanel::kBalance);
}

// Balances in software: it averages 128 readings per active channel and sets the offset so that
// the present input reads zero. With no active channel the loop is skipped and the balance stays
// as it was.
void IlvaReadout(int module, int x, int y) {
    const int n = CountLeadingChannels(module, kIlvaChannels);
    const int total = n * kReadoutSamples;
    ShowPanel(ModulePanel::kBalance, x, y);
    Editing().ShowBalanceProgress(0, total);
    for (int i = 0; i < n; ++i) {
        // 128 readings of at most 32768 in size add up to no more than 4194304, well within 32
        // bits.
        std::int32_t sum = 0;
        for (int k = 0; k < kReadoutSamples; ++k) {
            // Reset for each reading, so a call that writes nothing adds zero instead of the
            // previous value.
            std::int16_t reading = 0;
            TVK_Ilva_GetAdc(g_driver.driver_handle, static_cast<std::uint8_t>(module),
                            static_cast<std::uint16_t>(g_programming.ilva_items[i] & 15), &reading);
            sum += reading;
            // Gives eight updates per channel; k + 1 counts the readings done, so the last update
            // reaches the total exactly.
            if ((k + 1) % kReadoutProgressStep == 0)
                Editing().ShowBalanceProgress(i * kReadoutSamples + k + 1, total);
        }
        // The shift divides by 128 and rounds down, also for negative sums: -200 gives -2, where a
        // division would give -1.
        const std::int32_t mean = sum >> 7;
        TVK_CalRecord& bal = g_programming.ilva_balance[i];
        // Makes offset + gain x mean equal zero. With a gain of 0.5 and a mean of 12 the offset
        // becomes -6; the gain itself is not changed.
        bal.offset = -(bal.gain * static_cast<float>(mean));
    }
    CopyIlvaBalance(module);
    Editing().HidePanel(ModulePanel::kBalance);
}

}  // namespace ostrel
