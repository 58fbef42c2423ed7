/*
 * Redraws the whole table from the channel records and rebuilds the counts that go with it.
 * TableRefresh first counts wide modules and charted channels, then sets the column layout, then
 * redraws module by module. That order matters, because the layout depends on the wide count and
 * the module pass covers the visible channels the layout has set. A picked colour takes a shorter
 * path that touches just the current cell and its trace.
 */
#include "table/table_refresh.h"

#include "config/module_programming.h"
#include "table/kind_ops.h"
#include "driver/driver_state.h"
#include "config/cell_format.h"
#include "table/cell_refresh.h"
#include "table/table_state.h"

namespace ostrel {

namespace {

// Taken off the start-up height in the 16-column layout, which has no scroll bar: 400 becomes 388.
constexpr int kNarrowHeightLoss = 12;  // pixels

void RefreshModule(int m) {
    const KindOps* k = KindOfModule(m);
    if (k != nullptr && k->refresh != nullptr) k->refresh(m);
}

// Strip-chart colours and scope attachments of module m's displayed
// channels; a charted cell is bold in its colours (red when recorded).
void RefreshTracesAndScope(int m) {
    // Runs after the kind's own refresh, so the bold and the chart colours are applied last.
    TableView& view = View();
    for (int c = 0; c < TheTable().visible_channel_count; ++c) {
        const ChannelRecord& rec = Channel(m, c);
        if (rec.trace != 0) {
            const int col = ChannelColumn(c);
            const int row = ModuleRow(m);
            view.SetStripTraceColour(rec.trace, StripTraceColour(rec.colour));
            view.SetCellBold(col, row, true);
            const CellColours colours = ValueCellColours(rec);
            view.SetCellColours(col, row, colours.background, colours.text_colour);
        }
        if (rec.scope_slot != 0) {
            AttachScopeChannel(m, c);
            // Counts up from the 0 set by TableRefresh and sees displayed channels only: a slot on
            // channel 20 is not counted in the 16-column layout.
            ++TheTable().scope_channel_count;
        }
    }
}

bool ChannelCellIsCurrent() {
    return TheTable().current_module >= 0 && TheTable().current_module < kModules &&
           TheTable().current_channel >= 0 && TheTable().current_channel < kChannels;
}

bool IsTree(SettingsTree t) {
    return t != SettingsTree::kNone && t != SettingsTree::kRelayMarker;
}

}  // namespace

void RefreshModuleCells(int module, int from, int to) {
    // The end is exclusive: 0 and 16 refresh channels 0 to 15, and equal bounds refresh none.
    for (int c = from; c < to; ++c) CellRefresh(module, c, 1);
}

void RememberTableHeight() {
    // Must run before the first layout. Read after a narrow one, the height would already be 12
    // pixels short, and the next narrow layout would take off 12 more.
    TheTable().startup_table_height = View().TableHeight();
}

void UpdateChannelColumns() {
    TableView& view = View();
    // One wide module is enough to give the whole table 32 columns.
    if (TheTable().wide_module_count != 0) {
        TheTable().visible_channel_count = 32;
        view.SetTableScrollBar(true);
        view.SetTableHeight(TheTable().startup_table_height);
    } else {
        TheTable().visible_channel_count = 16;
        view.SetTableScrollBar(false);
        view.SetTableHeight(TheTable().startup_table_height - kNarrowHeightLoss);
    }
}

std::string ModuleRowLabel(int module) {
    std::string label = std::to_string(module);
    // Module 3 of a kind named Abc reads "3 Abc"; without a kind or name the label is just "3".
    if (const KindOps* k = KindOfModule(module); k != nullptr && k->name != nullptr)
        label += std::string(" ") + k->name;
    return label;
}

void TableRefresh() {
    for (int m = 0; m < kModules; ++m) View().SetModuleLabel(m, ModuleRowLabel(m));
    TheTable().wide_module_count = 0;
    TheTable().strip_channel_count = 0;
    TheTable().scope_channel_count = 0;
    for (int m = 0; m < kModules; ++m) {
        // The mode flag of channel 0 stands for the whole module.
        if (Channel(m, 0).flags & kFlagMode32) ++TheTable().wide_module_count;
        for (int c = 0; c < kChannels; ++c) {
            const ChannelRecord& rec = Channel(m, c);
            if ((rec.flags & kFlagOn) && rec.trace != 0) ++TheTable().strip_channel_count;
        }
    }
    // With no charted channel the chart keeps its trace count; 0 is not passed on.
    if (TheTable().strip_channel_count != 0) View().SetStripTraceCount(TheTable().strip_channel_count);
    UpdateChannelColumns();

    for (int m = 0; m < kModules; ++m) {
        RefreshModule(m);
        RefreshTracesAndScope(m);
    }
    View().ShowStripChannelCount(TheTable().strip_channel_count);
    View().ShowScopeChannelCount(TheTable().scope_channel_count);
}

void TableClear() {
    TableView& view = View();
    for (int row = kFirstModuleRow; row <= kLastModuleRow; ++row) {
        for (int col = 1; col <= kLastColumn; ++col) {
            view.SetCellText(col, row, " ");
            view.SetCellColours(col, row, kWhite, kBlack);
        }
    }
    view.HideColourPicker();
    view.HideTree(SettingsTree::kAlvo);
    view.HideTree(SettingsTree::kLumbo);
    TheTable().previous_tree = SettingsTree::kNone;
}

void GetColorCommit(std::int32_t colour) {
    TableView& view = View();
    view.HideColourPicker();
    // A click outside the channel cells leaves the current module and
    // channel outside the table; there is no channel to colour then.
    if (!ChannelCellIsCurrent()) return;
    ChannelRecord& rec = Channel(TheTable().current_module, TheTable().current_channel);
    // Stored even when the channel is not charted, so the colour is there once it gets a trace.
    rec.colour = colour;
    if (rec.trace != 0) {
        const CellColours colours = ValueCellColours(rec);
        view.SetCellColours(TheTable().current_cell.column, TheTable().current_cell.row,
                            colours.background, colours.text_colour);
        view.SetStripTraceColour(rec.trace, StripTraceColour(colour));
    }
    if (IsTree(TheTable().current_tree)) view.SetTreeActiveItem(TheTable().current_tree, 0);
}

int CallGetColor(int /*panel*/, int /*control*/, int event, void* /*callback_data*/,
                 int /*event_data1*/, int /*event_data2*/) {
    // Other picker events leave the picker open and the record unchanged.
    if (event != kEventCommit) return 0;
    GetColorCommit(View().ColourPickerValue());
    return 0;
}

}  // namespace ostrel
