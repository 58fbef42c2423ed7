// A TableView held in memory: the grid as plain CellView data plus the
// state of the other controls the table view touches. Used headless (tests,
// tools) and as the model a panel implementation can mirror.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "table/table_view.h"

namespace ostrel {

// The defaults match the cell of a channel that is neither recorded nor charted: white, black
// text, not bold.
struct CellView {
    std::string text;  // UTF-8
    std::int32_t background = 0xFFFFFF;
    std::int32_t text_colour = 0x000000;
    bool bold = false;
};

// Each setter stores its arguments in a public member and does nothing else, so a caller can run
// the table code and then inspect the result. The getters return whatever the caller has put into
// the matching member beforehand.
class GridTableView : public TableView {
  public:
    static constexpr int kRows = 9;  // rows 1..9
    static constexpr int kColumns = kLastColumn;

    // Cell (column, row), both from 1. Out-of-grid writes are dropped.
    CellView& Cell(int column, int row) { return cells_[Index(column, row)]; }
    // Returns a reference without a range check, so module and channel must map to a cell inside
    // the grid. The setters below do their own check before they call Cell.
    CellView& ChannelCell(int module, int channel) {
        return Cell(ChannelColumn(channel), ModuleRow(module));
    }

    void SetCellText(int column, int row, std::string_view text) override {
        // Counted before the grid check, so a write that is dropped still counts.
        ++cell_text_writes;
        if (InGrid(column, row)) Cell(column, row).text = std::string(text);
    }
    void SetCellColours(int column, int row, std::int32_t background,
                        std::int32_t text_colour) override {
        // Checked once for both colours: a cell gets the pair or neither.
        if (!InGrid(column, row)) return;
        Cell(column, row).background = background;
        Cell(column, row).text_colour = text_colour;
    }
    void SetCellBold(int column, int row, bool bold) override {
        if (InGrid(column, row)) Cell(column, row).bold = bold;
    }
    void SetModuleLabel(int module, std::string_view label) override {
        if (module >= 0 && module < 8) module_label[module] = std::string(label);
    }
    int TableHeight() override { return table_height; }
    void SetTableHeight(int pixels) override { table_height = pixels; }
    void SetTableScrollBar(bool horizontal) override { scroll_bar = horizontal; }
    void SetStripTraceCount(int traces) override { strip_trace_count = traces; }
    void SetStripTraceColour(int trace, std::int32_t colour) override {
        // Traces count from 1 and the array from 0: trace 3 is kept in element 2. Trace 0, which
        // means not charted, is ignored.
        if (trace >= 1 && trace <= 8) strip_trace_colour[trace - 1] = colour;
    }
    void ShowStripChannelCount(int count) override { strip_indicator = count; }
    void ShowScopeChannelCount(int count) override { scope_indicator = count; }
    void ShowDunelSwitch() override { dunel_switch_visible = true; }
    void SetLimitSwitches(bool upper_on, bool lower_on) override {
        upper_switch = upper_on;
        lower_switch = lower_on;
    }
    // Any id other than upper_switch_id reads as the lower switch; set that member to the control
    // number the caller will use.
    bool IsUpperLimitSwitch(int control) override { return control == upper_switch_id; }
    std::int32_t ColourPickerValue() override { return colour_picker_value; }
    void HideColourPicker() override { colour_picker_visible = false; }
    // Appended rather than overwritten, so the order of the calls and repeated hides can be
    // checked.
    void HideTree(SettingsTree tree) override { hidden_trees.push_back(tree); }
    void SetTreeActiveItem(SettingsTree tree, int item) override {
        // Only the latest call is kept, tree and item together.
        active_tree = tree;
        active_item = item;
    }
    void ClearValueLabel(int module, int channel) override {
        // The flag is only ever set here. To observe a second blanking, the caller must reset it
        // in between.
        if (module >= 0 && module < 8 && channel >= 0 && channel < 32)
            value_label_cleared[module][channel] = true;
    }

    // Control state, public for inspection.
    int table_height = 0;
    bool scroll_bar = false;
    int strip_trace_count = 0;
    std::array<std::int32_t, 8> strip_trace_colour{};
    int strip_indicator = 0;
    int scope_indicator = 0;
    bool dunel_switch_visible = false;
    bool upper_switch = false;
    bool lower_switch = false;
    // Input for IsUpperLimitSwitch, not a result; no setter writes it.
    int upper_switch_id = 1;
    // Input as well: ColourPickerValue returns it as the picked colour.
    std::int32_t colour_picker_value = 0;
    // HideColourPicker clears it, and no method here sets it, so a test sets it to true first.
    bool colour_picker_visible = false;
    std::vector<SettingsTree> hidden_trees;
    // kNone and item -1 mean that no item has been made active yet.
    SettingsTree active_tree = SettingsTree::kNone;
    int active_item = -1;
    bool value_label_cleared[8][32] = {};
    int cell_text_writes = 0;
    std::array<std::string, 8> module_label{};  // empty until set

  private:
    static bool InGrid(int column, int row) {
        return column >= 1 && column <= kColumns && row >= 1 && row <= kRows;
    }
    // Cells are stored row by row: column 1 of row 1 is element 0, and column 1 of row 2 is
    // element kColumns. Valid only for positions that InGrid accepts.
    static int Index(int column, int row) { return (row - 1) * kColumns + (column - 1); }
    std::array<CellView, kRows * kColumns> cells_{};
};

}  // namespace ostrel
