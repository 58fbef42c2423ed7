// The channel table view on the main window: TableView implemented on the
// controls of main_panel (channel table, strip chart, count indicators,
// limit switches, Dunel switch, colour picker, settings trees) and on the
// value labels of values_panel.
//
// Column 1 of the channel table is the panel's header column, which carries
// the module slot numbers by design; writes to it are dropped so the slot
// numbers stay readable.
//
// User-interface thread only.
#pragma once

#include <cstdint>
#include <map>
#include <string_view>

#include "config/channel_table.h"
#include "table/editing_view.h"
#include "table/table_view.h"

namespace ostrel {

// The main-panel control of a settings tree; 0 for kNone and kRelayMarker.
int TreeControl(SettingsTree tree);

class PanelTableView final : public TableView {
  public:
    // `value_label` holds the control ids of the value labels on
    // `values_panel` by [module][channel] (0 = no label); it is read at each
    // call, so the grid may be built after construction. Null: no labels.
    PanelTableView(int main_panel, int values_panel, const int (*value_label)[kChannels] = nullptr);

    void SetCellText(int column, int row, std::string_view text) override;
    void SetCellColours(int column, int row, std::int32_t background,
                        std::int32_t text_colour) override;
    void SetCellBold(int column, int row, bool bold) override;
    void SetModuleLabel(int module, std::string_view label) override;
    int TableHeight() override;
    void SetTableHeight(int pixels) override;
    void SetTableScrollBar(bool horizontal) override;
    void SetStripTraceCount(int traces) override;
    void SetStripTraceColour(int trace, std::int32_t colour) override;
    void ShowStripChannelCount(int count) override;
    void ShowScopeChannelCount(int count) override;
    void ShowDunelSwitch() override;
    void SetLimitSwitches(bool upper_on, bool lower_on) override;
    bool IsUpperLimitSwitch(int control) override;
    std::int32_t ColourPickerValue() override;
    void HideColourPicker() override;
    void HideTree(SettingsTree tree) override;
    void SetTreeActiveItem(SettingsTree tree, int item) override;
    int TreeItemCount(SettingsTree tree) override;
    void ClearValueLabel(int module, int channel) override;

  private:
    int main_;
    int values_;
    const int (*value_label_)[kChannels];
};

}  // namespace ostrel

namespace ostrel {

// Handles of the panels that editing a channel opens (0: not loaded, its
// calls do nothing).
struct EditingPanels {
    int main_panel = 0;
    int alvo_panel = 0;
    int bemo_panel = 0;
    int cirra_panel = 0;
    int rate16_panel = 0;
    int esko_panel = 0;
    int ilva_panel = 0;
    int jorne_panel = 0;
    int balance_panel = 0;
    int output_panel = 0;
};

// EditingView on the settings trees, colour picker and Scope/FFT buttons of
// main_panel and on the module panels. Module panels are placed relative to
// main_panel's client area (the run time keeps them on the screen). Trees
// and the colour picker are placed as near the asked position as keeps them
// inside main_panel; a tree taller than the panel is shortened to it and
// scrolls.
class PanelEditingView final : public EditingView {
  public:
    explicit PanelEditingView(const EditingPanels& panels);

    void SetTreeCheckBox(SettingsTree tree, int item, bool check_box) override;
    bool TreeHasCheckBox(SettingsTree tree, int item) override;
    void SetTreeMarked(SettingsTree tree, int item, bool marked) override;
    void SetTreeItemDimmed(SettingsTree tree, int item, bool dimmed) override;
    void SetTreeItemLabel(SettingsTree tree, int item, std::string_view label) override;
    void MoveTree(SettingsTree tree, int x, int y) override;
    void ShowTree(SettingsTree tree) override;
    void ShowColourPicker(int x, int y) override;
    void SetPanelValue(ModulePanel panel, PanelControl control, double value) override;
    void SetPanelMaximum(ModulePanel panel, PanelControl control, double maximum) override;
    void ShowPanelAt(ModulePanel panel, int x, int y) override;
    void HidePanel(ModulePanel panel) override;
    void ShowBalanceProgress(int done, int total) override;
    void SetScopeButtonsDimmed(bool dimmed) override;

    int PanelHandle(ModulePanel panel) const;

  private:
    // Moves a pop-up control of main_panel to (x, y), or as near as keeps it
    // inside the panel, at its designed height or the panel's, the smaller.
    void FitInMainPanel(int control, int designed_height, int x, int y);

    EditingPanels panels_;
    std::map<int, int> tree_heights_;  // tree control -> its designed height
};

}  // namespace ostrel
