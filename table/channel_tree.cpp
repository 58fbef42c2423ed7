/*
 * Carries out clicks and ticks in the settings trees for the current channel. TreeClick opens or
 * hides pickers, panels and trees and leaves the remaining items to the kind. TreeMarkChange
 * writes the common items through CommonMark, lets the kind act through KindMark, re-attaches the
 * scope if needed, and redraws the cell last so that it shows the final record. The strip and
 * scope marks also keep the channel counts in the table state in step with the trace and slot held
 * by each record.
 */
#include "table/channel_tree.h"

#include <algorithm>
#include <cstdint>

#include "acq/run_control.h"
#include "config/channel_table.h"
#include "config/module_programming.h"
#include "table/kind_ops.h"
#include "config/scope_port.h"
#include "driver/driver_state.h"
#include "table/cell_refresh.h"
#include "table/module_dialogs.h"
#include "table/table_interaction.h"
#include "table/table_state.h"
#include "table/tree_items.h"

namespace ostrel {

namespace {

// A new module panel needs an entry here, or it stays open when another item is clicked.
constexpr ModulePanel kHiddenOnClick[] = {
    ModulePanel::kAlvo, ModulePanel::kBemo, ModulePanel::kCirra, ModulePanel::kRate16,
    ModulePanel::kEsko, ModulePanel::kIlva, ModulePanel::kJorne, ModulePanel::kOutput,
};

// Charts or releases the channel, then paints the current cell directly, because CellRefresh does
// not set bold. The early returns leave record, count and view as they were.
void StripChartMark(ChannelRecord& rec, bool ticked) {
    TableView& view = View();
    bool bold;
    if (ticked) {
        if (TheTable().strip_channel_count >= kStripTraces) return;
        const int trace = SetStrip1Trace();
        // The slot flags may disagree with the count (a settings file that
        // holds traces no channel uses): no free trace, nothing charted.
        if (trace == 0) return;
        ++TheTable().strip_channel_count;
        rec.trace = trace;
        // A white channel colour would not do for the trace, so 0xFFFFFF is charted as black; the
        // record keeps its white. The mask ignores bits above the low 24.
        const bool none = (rec.colour & 0xFFFFFF) == 0xFFFFFF;
        view.SetStripTraceColour(trace, none ? 0x000000 : rec.colour);
        bold = true;
    } else {
        if (rec.trace == 0) return;  // never charted: nothing to release
        // The trace number is needed for the release, so it is cleared only afterwards.
        ReleaseStripTrace(rec.trace);
        rec.trace = 0;
        bold = false;
        --TheTable().strip_channel_count;
    }
    // A count of zero is not passed on: unticking the last channel leaves the chart's trace count
    // at its previous value, while the indicator below does show 0.
    if (TheTable().strip_channel_count != 0) view.SetStripTraceCount(TheTable().strip_channel_count);
    const CellPoint cell = TheTable().current_cell;
    // Read after rec.trace has changed, since the colours depend on it. A recorded channel stays
    // red either way.
    const CellColours colours = ValueCellColours(rec);
    view.SetCellColours(cell.column, cell.row, colours.background, colours.text_colour);
    view.SetCellBold(cell.column, cell.row, bold);
    view.ShowStripChannelCount(TheTable().strip_channel_count);
}

// Gives the channel a scope slot or takes it back. A scope_slot of 0 means none, and
// scope_channel_count changes only when a slot was really obtained or released.
void ScopeMark(ChannelRecord& rec, int m, int c, bool ticked) {
    if (ticked) {
        // The second test keeps a channel that already holds a slot from taking another.
        if (TheTable().scope_channel_count < kScopeSlots && rec.scope_slot == 0) {
            rec.scope_slot = Scope().AllocateSlot();
            if (rec.scope_slot != 0) {
                AttachScopeChannel(m, c);
                ++TheTable().scope_channel_count;
                // Only the first channel attached during a run enables the buttons; later ones
                // find them enabled.
                if (TheTable().scope_channel_count == 1 && RunActive())
                    Editing().SetScopeButtonsDimmed(false);
            }
        }
    } else if (rec.scope_slot != 0) {  // a failed allocation holds no slot
        // Slots in the record count from 1 and Detach counts from 0: slot 3 is detached as 2. This
        // has to happen before the slot is cleared.
        Scope().Detach(rec.scope_slot - 1);
        rec.scope_slot = 0;
        --TheTable().scope_channel_count;
        if (TheTable().scope_channel_count == 0) {
            // Read once, so that the scope and the spectrum are stopped with the same run state.
            const int rs = TheRun().run_state.load();
            Scope().Stop(rs);
            Scope().StopSpectrum(rs);
        }
    }
    View().ShowScopeChannelCount(TheTable().scope_channel_count);
}

// Handles the items shared by the trees. Items without a case, such as ranges, change nothing here
// and are left to KindMark.
void CommonMark(ChannelRecord& rec, int m, int c, int item, bool s) {
    const SettingsTree tree = TheTable().current_tree;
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
            // Only a tick selects a conversion; an untick leaves it, so the channel is never
            // without one.
            if (s) {
                rec.conversion = kConversionPhysical;
                // The RMS item loses its check box for a thermocouple in the physical
                // representation. The flag itself is kept, which lets a later tick on calibrated
                // restore both box and mark from it.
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
            // The external start belongs to the module and lives in channel 0, whichever channel's
            // tree was ticked.
            ChannelRecord& ch0 = Channel(m, 0);
            ch0.flags = static_cast<std::uint16_t>(s ? (ch0.flags | kFlagExtStart)
                                                     : (ch0.flags & ~kFlagExtStart));
            break;
        }
        default:
            break;
    }
}

// The kind's part of a tick change; true when the module was reprogrammed
// by a tree whose scope attachment follows the programming.
bool KindMark(ChannelRecord& rec, int m, int item, bool s) {
    const KindOps* k = KindOfTree(TheTable().current_tree);
    return k != nullptr && k->tree_mark != nullptr && k->tree_mark(rec, m, item, s);
}

}  // namespace

// The order of the tests matters: colour, close and limits are dealt with before the run check and
// so work during a run, while the kind's own items come after it.
void TreeClick(int item, int x, int y) {
    const SettingsTree tree = TheTable().current_tree;
    if (tree == SettingsTree::kRelayMarker) return;
    View().HideColourPicker();
    for (ModulePanel p : kHiddenOnClick) Editing().HidePanel(p);
    const int m = TheTable().current_module;
    const int c = TheTable().current_channel;
    if (item == kTreeItemColour) {
        Editing().ShowColourPicker(x - 10, y - 10);
        return;
    }
    if (item == kTreeItemClose) {
        if (tree != SettingsTree::kNone) View().HideTree(tree);
        return;
    }
    // The limits touch no module: they are set during a run too.
    if (tree != SettingsTree::kNone && item > kTreeItemRate && item == View().TreeItemCount(tree) - 1) {
        // Reached for the last item of a tree, for example item 12 of 13, provided it lies beyond
        // kTreeItemRate. Without a hook the click is used up and does nothing.
        if (TheTable().open_limits != nullptr) TheTable().open_limits(m, c, x, y);
        return;
    }
    if (RunActive()) return;
    if (const KindOps* k = KindOfTree(tree); k != nullptr && k->tree_click != nullptr)
        k->tree_click(item, m, c, x, y);
}

void TreeMarkChange(int item, int state) {
    const SettingsTree tree = TheTable().current_tree;
    if (tree == SettingsTree::kRelayMarker || tree == SettingsTree::kNone) return;
    const int m = TheTable().current_module;
    const int c = TheTable().current_channel;
    // The current cell may lie outside the table, and both numbers index the channel records
    // below.
    if (m < 0 || m >= kModules || c < 0 || c >= kChannels) return;
    ChannelRecord& rec = Channel(m, c);
    const bool s = state != 0;
    // A tree opened before the run started still takes ticks: recording and
    // the external start keep what the run was started with.
    if (RunActive() && (item == kTreeItemRecord || item == kTreeItemExtStart)) {
        // The tick on screen has already changed, so it is set back from the stored value; the
        // external start is read from channel 0, where CommonMark writes it.
        const bool kept = item == kTreeItemRecord ? rec.record != 0
                                                  : (Channel(m, 0).flags & kFlagExtStart) != 0;
        Editing().SetTreeMarked(tree, item, kept);
        return;
    }
    CommonMark(rec, m, c, item, s);
    // KindMark stands first so that it always runs. With the operands swapped, a channel without a
    // scope slot would never have its kind's part done.
    if (KindMark(rec, m, item, s) && rec.scope_slot != 0) AttachScopeChannel(m, c);
    CellRefresh(m, c, 0);
}

void RedrawChannels(int module, int count) {
    for (int k = 0; k < count; ++k) CellRefresh(module, k, 0);
}

void ShowModulePanel(ModulePanel panel, int x, int y) {
    Editing().ShowPanelAt(panel, x - 10, y - 10);
}

namespace {

// Rate maximum of a panel: the module limit shared by the leading channels.
double RateMaximum(double limit, int channels) {
    // A limit of 1000000 shared by 4 channels gives 250000 each. A count of 0 is taken as 1, which
    // avoids a division by zero.
    return limit / std::max(channels, 1);
}

// The rate dialog's limits of the module's kind (written once, in its
// KindOps).
RateDialogLimits LimitsOf(int m) {
    const KindOps* k = KindOfModule(m);
    // A module without a known kind gets 16 channels and a limit of 1000000.
    return k != nullptr ? k->dialog_limits : RateDialogLimits{16, 1000000.0};
}

}  // namespace

void OpenCountRatePanel(ModulePanel panel, int m, int x, int y) {
    const RateDialogLimits lim = LimitsOf(m);
    const double limit = lim.limit;
    const int n = CountLeadingChannels(m, lim.channels);
    EditingView& ed = Editing();
    ed.SetPanelValue(panel, PanelControl::kChannelCount, n);
    ed.SetPanelMaximum(panel, PanelControl::kRate, RateMaximum(limit, n));
    ed.SetPanelValue(panel, PanelControl::kRate, Channel(m, 0).rate);
    ShowModulePanel(panel, x, y);
}

void OpenWidePanel(ModulePanel panel, int m, int x, int y) {
    const double limit = LimitsOf(m).limit;
    EditingView& ed = Editing();
    const int mode32 = (Channel(m, 0).flags & kFlagMode32) ? 1 : 0;
    ed.SetPanelValue(panel, PanelControl::kCommonGround, mode32);
    // The hook takes over both the count and the rate maximum, so it receives the undivided limit.
    // Without it, 32 leading channels and a limit of 1000000 give a maximum of 31250.
    if (TheEditing().hooks.update_channel_count_list) {
        TheEditing().hooks.update_channel_count_list(panel, m, mode32, limit);
    } else {
        const int n = CountLeadingChannels(m, mode32 ? 32 : 16);
        ed.SetPanelValue(panel, PanelControl::kChannelCount, n);
        ed.SetPanelMaximum(panel, PanelControl::kRate, RateMaximum(limit, n));
    }
    ed.SetPanelValue(panel, PanelControl::kRate, Channel(m, 0).rate);
    ShowModulePanel(panel, x, y);
}

}  // namespace ostrel
