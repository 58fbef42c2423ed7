/*
 * Turns a click on the channel table into a selection and an action on that channel. TableClick
 * maps the cell to a module and channel, keeps both in g_table, then opens the output panel, flips
 * a relay, or picks a tree with TreeForKind and lets FillTree load it from the channel's record.
 * current_tree must be set before the fill, because ShowRateLabel writes to that tree and takes
 * none as an argument. Drawing goes through Editing() and View(), which fall back to views that do
 * nothing, so callers need no null checks.
 */
#include "table/table_interaction.h"

#include <cstdio>

#include "acq/output_port.h"
#include "acq/run_control.h"
#include "config/cell_format.h"
#include "config/channel_table.h"
#include "driver/driver_state.h"
#include "tvk/tvk.h"
#include "table/tree_items.h"

namespace ostrel {

EditingState g_editing{};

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

constexpr int kRelayOn = 0xFF0000;
// These bounds and the numbers in SensorItem describe one span and have to move together: 6 + 2 +
// 5 types plus type 0 fill the 14 items 19 to 32.
constexpr int kFirstSensorItem = 19;  // Lumbo thermocouple sensor list
constexpr int kLastSensorItem = 32;
constexpr int kRelayOff = 0x0000FF;

// Tree item of a Lumbo thermocouple sensor type; -1 for a type outside the
// list.
int SensorItem(std::int32_t type) {
    // Type 0 has the lowest number but the last place in the list.
    if (type == 0) return 32;
    if (type >= 1 && type <= 6) return 19 + (type - 1);
    if (type == 101) return 25;
    if (type == 102) return 26;
    // Type 203 gives 27 + 2 = item 29.
    if (type >= 201 && type <= 205) return 27 + (type - 201);
    return -1;
}

// Trees that tick a range item directly from the record's range. Hento is absent because its range
// packs two settings, which FillTree takes apart.
bool HasRangeList(SettingsTree t) {
    return t == SettingsTree::kAlvo || t == SettingsTree::kBemo || t == SettingsTree::kDunel ||
           t == SettingsTree::kEsko || t == SettingsTree::kIlva;
}

// The relay states of a whole module are one bit mask, kept in the passive field of channel 1
// whichever channel is clicked. With mask 0x05, a click on channel 1 gives 0x07; the cell turns on
// and the full mask is sent, so the other relays keep their state.
void ToggleRelay(int m, int c) {
    ChannelRecord& relays = Channel(m, 1);
    relays.passive ^= (1 << c);
    const bool on = (relays.passive >> c) & 1;
    const int column = ChannelColumn(c);
    const int row = ModuleRow(m);
    if (on) {
        View().SetCellText(column, row, "DO: On");
        View().SetCellColours(column, row, kRelayOn, 0x000000);
    } else {
        View().SetCellText(column, row, "DO: Off");
        View().SetCellColours(column, row, kRelayOff, 0xFFFFFF);
    }
    // The relay call's status is not examined: the cell shows the new state.
    TVK_Garro_SetRelay(g_driver.driver_handle, static_cast<std::uint8_t>(m),
                       static_cast<std::uint8_t>(relays.passive & 0xFF));
}

// Loads the tree from the record, shows it, then hides the tree shown before. The caller must
// already have made `tree` the current tree, or the rate label lands on another one.
void FillTree(SettingsTree tree, int m, int c, int x, int y) {
    EditingView& ed = Editing();
    const ChannelRecord& rec = Channel(m, c);
    const ChannelRecord& ch0 = Channel(m, 0);
    const bool running = RunActive();
    
    // With all strip traces taken, a channel without a trace loses its check box and cannot be
    // added. A charted channel keeps its box so that it can still be taken off. The scope item
    // follows the same rule with 4 slots.
    ed.SetTreeCheckBox(tree, kTreeItemStrip,
                       !(g_table.strip_channel_count >= kStripTraces && rec.trace == 0));
    ed.SetTreeCheckBox(tree, kTreeItemScope,
                       !(g_table.scope_channel_count >= 4 && rec.scope_slot == 0));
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
    // Recording and external start lose their check boxes while a run is active, though their
    // marks are still set from the records.
    ed.SetTreeCheckBox(tree, kTreeItemRecord, !running);
    ed.SetTreeCheckBox(tree, kTreeItemExtStart, !running);
    ed.SetTreeMarked(tree, kTreeItemRecord, rec.record != 0);
    ed.SetTreeMarked(tree, kTreeItemPerSecond, (rec.flags & kFlagPerSecond) != 0);
    ed.SetTreeMarked(tree, kTreeItemExtStart, (ch0.flags & kFlagExtStart) != 0);
    ed.SetTreeMarked(tree, kTreeItemRemoveMean, (rec.flags & kFlagRemoveMean) != 0);
    ShowRateLabel(rec.rate);
    // The views and the sensor list show the clicked channel, not what the
    // channel shown before left ticked.
    ed.SetTreeMarked(tree, kTreeItemPhysical, rec.conversion == kConversionPhysical);
    ed.SetTreeMarked(tree, kTreeItemCalibrated, rec.conversion == kConversionCalibrated);
    if (HasRangeList(tree)) ed.SetTreeMarked(tree, kTreeItemRangeFirst + rec.range, true);
    if (tree == SettingsTree::kHento) {
        // The half-range bit is module-wide (bit 0 of channel 0's range);
        // the gain pair is the channel's own.
        ed.SetTreeMarked(tree, kTreeItemHentoHalfRange, (ch0.range & 1) != 0);
        // Bit 0 is the half-range bit, so the gain index starts at bit 1: range 5 gives 5 >> 1 =
        // 2, the third gain item. The loop also clears the other two, which an earlier channel may
        // have left ticked.
        const int gain_item = kTreeItemHentoGainFirst + (rec.range >> 1);
        for (int item = kTreeItemHentoGainFirst; item < kTreeItemHentoGainFirst + 3; ++item)
            ed.SetTreeMarked(tree, item, item == gain_item);
    }
    if (tree == SettingsTree::kLumboThermocouple) {
        const int ticked = SensorItem(rec.sensor_type);
        for (int item = kFirstSensorItem; item <= kLastSensorItem; ++item)
            ed.SetTreeMarked(tree, item, item == ticked);
    }
    ed.ShowTree(tree);
    // Physical values need a conversion: the thermocouple tree always offers it, other channels
    // need temperature-sensor mode or at least one coefficient.
    const bool physical_usable = tree == SettingsTree::kLumboThermocouple ||
                                 rec.tc_mode == kTcModeTempSensor || rec.phys_coef_count != 0;
    ed.SetTreeItemDimmed(tree, kTreeItemPhysical, !physical_usable);
    // When the same tree is reused for another channel it must not be hidden, since it has just
    // been shown.
    if (g_table.previous_tree != SettingsTree::kNone &&
        g_table.previous_tree != SettingsTree::kRelayMarker && g_table.previous_tree != tree)
        View().HideTree(g_table.previous_tree);
}

}  // namespace

void ResetEditingState() {
    g_editing.view = nullptr;
    g_editing.hooks = EditingHooks{};
}

EditingView& Editing() {
    return g_editing.view != nullptr ? *g_editing.view : g_null_editing_view;
}

bool RunActive() {
    return g_run.run_state.load() != kRunIdle;
}

SettingsTree TreeForKind(int kind, std::int32_t tc_mode) {
    switch (kind) {
        case TVK_KIND_ALVO:
            return SettingsTree::kAlvo;
        case TVK_KIND_BEMO:
            return SettingsTree::kBemo;
        case TVK_KIND_CIRRA:
            return SettingsTree::kCirra;
        case TVK_KIND_DUNEL:
            return SettingsTree::kDunel;
        case TVK_KIND_ESKO:
            return SettingsTree::kEsko;
        case TVK_KIND_HENTO:
            return SettingsTree::kHento;
        case TVK_KIND_ILVA:
            return SettingsTree::kIlva;
        case TVK_KIND_JORNE:
            return SettingsTree::kJorne;
        case TVK_KIND_LUMBO:
            return tc_mode == kTcModeThermocouple ? SettingsTree::kLumboThermocouple
                                                  : SettingsTree::kLumbo;
        case TVK_KIND_GARRO:
            return SettingsTree::kRelayMarker;
        default:
            return SettingsTree::kNone;
    }
}

void TableClick(CellPoint cell, int x, int y) {
    // Rows run against the module numbers and channels start at column 2: row 8, column 5 is
    // module 1, channel 3. The no-cell value {0, 0} gives channel -2 and is turned away by the
    // range check.
    const int m = 9 - cell.row;
    const int c = cell.column - 2;
    // A click beside the channel cells keeps the last channel selected, so
    // that the tree, the colour picker and the dialogs never index the table
    // with a module or channel outside it.
    if (c < 0 || c >= kChannels || m < 0 || m >= kModules) return;
    g_table.current_cell = cell;
    g_table.current_module = m;
    g_table.current_channel = c;

    // From channel 3 on, the tree or panel opens 150 pixels further left; for all channels it
    // opens 20 pixels above the click.
    const int px = c > 2 ? x - 150 : x;
    const int py = y - 20;
    const ChannelRecord& rec = Channel(m, c);

    // Tested before kFlagOn, so an output channel opens its panel whether or not it is also on,
    // and the current tree stays as it was.
    if (rec.flags & kFlagOutOn) {
        Output().OpenPanel(m, c, px, py);
        return;
    }
    if (!(rec.flags & kFlagOn)) return;

    const int kind = ModuleKind(m);
    // Saved before current_tree changes, so that FillTree knows which tree to hide.
    g_table.previous_tree = g_table.current_tree;
    if (const SettingsTree t = TreeForKind(kind, rec.tc_mode); t != SettingsTree::kNone)
        g_table.current_tree = t;
    if (kind == TVK_KIND_JORNE) {
        char label[16];
        std::snprintf(label, sizeof label, "%d", rec.counter_divisor);
        Editing().SetTreeItemLabel(SettingsTree::kJorne, kTreeItemJorneCount, label);
    }
    if (kind == TVK_KIND_GARRO) {
        ToggleRelay(m, c);
        return;
    }
    // A kind without a tree whose channel is clicked while the relay marker
    // is current has no tree to fill; only Garro modules toggle relays.
    if (g_table.current_tree == SettingsTree::kRelayMarker) return;
    FillTree(g_table.current_tree, m, c, px, py);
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
    Editing().SetTreeItemLabel(g_table.current_tree, kTreeItemRate, RateLabel(rate));
}

}  // namespace ostrel
