#include "table/table_interaction.h"

#include "acq/output_port.h"
#include "acq/run_control.h"
#include "config/cell_format.h"
#include "config/channel_table.h"
#include "driver/driver_state.h"
#include "table/kind_ops.h"
#include "table/tree_items.h"

namespace ostrel {


namespace {

// TreeHasCheckBox answers false here, so FillTree skips the strip and scope ticks when no view is
// installed.
class NullEditingView final : public EditingView {
  public:
    void SetTreeCheckBox(SettingsTree, int, bool) override {}
    bool TreeHasCheckBox(SettingsTree, int) override { return false; }
    void SetTreeMarked(SettingsTree, int, bool) override {}
    void SetTreeItemDimmed(SettingsTree, int, bool) override {}
    void SetTreeItemLabel(SettingsTree, int, std::string_view) override {}
    void MoveTree(SettingsTree, int, int) override {}
    void ShowTree(SettingsTree) override {}
    void ShowColourPicker(int, int) override {}
    void SetPanelValue(ModulePanel, PanelControl, double) override {}
    void SetPanelMaximum(ModulePanel, PanelControl, double) override {}
    void ShowPanelAt(ModulePanel, int, int) override {}
    void HidePanel(ModulePanel) override {}
    void ShowBalanceProgress(int, int) override {}
    void SetScopeButtonsDimmed(bool) override {}
};

NullEditingView g_null_editing_view;

void FillTree(SettingsTree tree, int m, int c, int x, int y) {
    EditingView& ed = Editing();
    const ChannelRecord& rec = Channel(m, c);
    const ChannelRecord& ch0 = Channel(m, 0);
    const bool running = RunActive();
    
    ed.SetTreeCheckBox(tree, kTreeItemStrip,
                       !(TheTable().strip_channel_count >= kStripTraces && rec.trace == 0));
    ed.SetTreeCheckBox(tree, kTreeItemScope,
                       !(TheTable().scope_channel_count >= 4 && rec.scope_slot == 0));
    ed.MoveTree(tree, x, y);
    View().SetTreeActiveItem(tree, kTreeItemFirst);
    if (ed.TreeHasCheckBox(tree, kTreeItemStrip))
        ed.SetTreeMarked(tree, kTreeItemStrip, rec.trace != 0);
    if (ed.TreeHasCheckBox(tree, kTreeItemScope))
        ed.SetTreeMarked(tree, kTreeItemScope, rec.scope_slot != 0);
    ed.SetTreeCheckBox(
        tree, kTreeItemRms,
        !(rec.tc_mode == kTcModeThermocouple && rec.conversion == kConversionPhysical));
    ed.SetTreeMarked(tree, kTreeItemRms, (rec.flags & kFlagRms) != 0);
    // Recording and the external start are set before a run: during one
    // their ticks show what the run does, dimmed.
    ed.SetTreeCheckBox(tree, kTreeItemRecord, true);
    ed.SetTreeCheckBox(tree, kTreeItemExtStart, true);
    ed.SetTreeItemDimmed(tree, kTreeItemRecord, running);
    ed.SetTreeItemDimmed(tree, kTreeItemExtStart, running);
    ed.SetTreeMarked(tree, kTreeItemRecord, rec.record != 0);
    ed.SetTreeMarked(tree, kTreeItemPerSecond, (rec.flags & kFlagPerSecond) != 0);
    ed.SetTreeMarked(tree, kTreeItemExtStart, (ch0.flags & kFlagExtStart) != 0);
    ed.SetTreeMarked(tree, kTreeItemRemoveMean, (rec.flags & kFlagRemoveMean) != 0);
    ShowRateLabel(rec.rate);
    // The views and the sensor list show the clicked channel, not what the
    // channel shown before left ticked.
    ed.SetTreeMarked(tree, kTreeItemPhysical, rec.conversion == kConversionPhysical);
    ed.SetTreeMarked(tree, kTreeItemCalibrated, rec.conversion == kConversionCalibrated);
    // The kind's own items: range list, sensor list, module-wide bits.
    if (const KindOps* k = KindOfTree(tree); k != nullptr && k->mark_tree != nullptr)
        k->mark_tree(tree, m, c);
    ed.ShowTree(tree);
    const KindOps* kind = KindOfTree(tree);
    const bool thermocouple_tree = kind != nullptr && kind->thermocouple_tree == tree;
    const bool physical_usable = thermocouple_tree ||
                                 rec.tc_mode == kTcModeTempSensor || rec.phys_coef_count != 0;
    ed.SetTreeItemDimmed(tree, kTreeItemPhysical, !physical_usable);
    if (TheTable().previous_tree != SettingsTree::kNone &&
        TheTable().previous_tree != SettingsTree::kRelayMarker && TheTable().previous_tree != tree)
        View().HideTree(TheTable().previous_tree);
}

}  // namespace

void ResetEditingState() {
    TheEditing().view = nullptr;
    TheEditing().hooks = EditingHooks{};
}

EditingView& Editing() {
    return TheEditing().view != nullptr ? *TheEditing().view : g_null_editing_view;
}

bool RunActive() {
    return TheRun().run_state.load() != kRunIdle;
}

SettingsTree TreeForKind(int kind, std::int32_t tc_mode) {
    const KindOps* k = FindKind(kind);
    if (k == nullptr) return SettingsTree::kNone;
    if (tc_mode == kTcModeThermocouple && k->thermocouple_tree != SettingsTree::kNone)
        return k->thermocouple_tree;
    return k->tree;
}

void MarkRangeItem(SettingsTree tree, int module, int channel) {
    Editing().SetTreeMarked(tree, kTreeItemRangeFirst + Channel(module, channel).range, true);
}

void TableClick(CellPoint cell, int x, int y) {
    const int m = 9 - cell.row;
    const int c = cell.column - 2;
    // A click beside the channel cells keeps the last channel selected, so
    // that the tree, the colour picker and the dialogs never index the table
    // with a module or channel outside it.
    if (c < 0 || c >= kChannels || m < 0 || m >= kModules) return;
    TheTable().current_cell = cell;
    TheTable().current_module = m;
    TheTable().current_channel = c;

    const int px = c > 2 ? x - 150 : x;
    const int py = y - 20;
    const ChannelRecord& rec = Channel(m, c);

    if (rec.flags & kFlagOutOn) {
        Output().OpenPanel(m, c, px, py);
        return;
    }
    if (!(rec.flags & kFlagOn)) return;

    const int kind = ModuleKind(m);
    TheTable().previous_tree = TheTable().current_tree;
    if (const SettingsTree t = TreeForKind(kind, rec.tc_mode); t != SettingsTree::kNone)
        TheTable().current_tree = t;
    // The kind's own part of the click (a label to set, a relay to toggle).
    if (const KindOps* k = FindKind(kind); k != nullptr && k->click != nullptr && k->click(m, c))
        return;
    // A kind without a tree whose channel is clicked while the relay marker
    // is current has no tree to fill; only Garro modules toggle relays.
    if (TheTable().current_tree == SettingsTree::kRelayMarker) return;
    FillTree(TheTable().current_tree, m, c, px, py);
}

std::string FormatRateValue(double v) {
    // Locale-free " %6.<p>f": the label reads the same in every session.
    int precision = 3;
    // The narrowest range is tested first, and each wider one gives up a decimal to keep six
    // characters: 12.5 becomes 12.50, and -5 fails the first test and becomes -5.00. NaN fails
    // every comparison and ends as asterisks.
    if (v >= -1 && v < 10)
        precision = 3;
    else if (v >= -10 && v < 100)
        precision = 2;
    else if (v >= -100 && v < 1000)
        precision = 1;
    else if (v >= -10000 && v < 100000)
        precision = 0;
    else
        return " ******";
    std::string out = " ";
    out += FormatFixed(v, 6, precision);
    return out;
}

// Scales first, then formats: 25000 is divided by 1000 and shown as 25.00 kHz. Rates below 1000
// stay in Hz, however small. From 1e11 Hz the scaled value reaches 100000 and the number turns
// into asterisks.
std::string RateLabel(double rate) {
    double divisor = 1;
    if (rate >= 1000000)
        divisor = 1000000;
    else if (rate >= 1000)
        divisor = 1000;
    const std::string number = FormatRateValue(rate / divisor);
    const std::string prefix(PrefixFor(divisor));
    return "Rate:" + number + " " + prefix + "Hz";
}

void ShowRateLabel(double rate) {
    Editing().SetTreeItemLabel(TheTable().current_tree, kTreeItemRate, RateLabel(rate));
}

}  // namespace ostrel
