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
#include <string_view>

#include "config/channel_table.h"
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
    void ClearValueLabel(int module, int channel) override;

  private:
    int main_;
    int values_;
    const int (*value_label_)[kChannels];
};

}  // namespace ostrel
