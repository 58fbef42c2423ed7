/*
 * Carries out the table logic's requests on the controls of a main panel and on a grid of value
 * labels in a second panel. Cell writes first pass a range check and are dropped when they fall
 * outside it. Tree requests look up their control through TreeControl and do nothing when it
 * returns 0. The other methods act on fixed controls of the main panel. The object holds two panel
 * handles and a pointer to the label grid, so what is displayed lives in the controls themselves.
 */
#include "table/panel_table_view.h"

#include <string>

#include "platform/uirt/uirt.h"
#include "ui/panel_ids.h"

namespace ostrel {

namespace {

// Cells the view may colour: module rows and channel columns. Row 1 and
// column 1 are the table's headers.
bool DataCell(int column, int row) {
    // Both upper bounds are inclusive, so kLastColumn passes and kLastColumn + 1 does not. The
    // same test guards text and bold writes as well as colours.
    return column >= 2 && column <= kLastColumn && row >= kFirstModuleRow && row <= kLastModuleRow;
}

}  // namespace

// There is no default case, so a compiler that warns about unhandled enumerators can point out a
// new tree kind. Until it gets a case, its tree requests are silently skipped through the final 0.
int TreeControl(SettingsTree tree) {
    switch (tree) {
        case SettingsTree::kAlvo:
            return ui::MAIN_TREE_ALVO;
        case SettingsTree::kBemo:
            return ui::MAIN_TREE_BEMO;
        case SettingsTree::kCirra:
            return ui::MAIN_TREE_CIRRA;
        case SettingsTree::kDunel:
            return ui::MAIN_TREE_DUNEL;
        case SettingsTree::kEsko:
            return ui::MAIN_TREE_ESKO;
        case SettingsTree::kHento:
            return ui::MAIN_TREE_HENTO;
        case SettingsTree::kIlva:
            return ui::MAIN_TREE_ILVA;
        case SettingsTree::kJorne:
            return ui::MAIN_TREE_JORNE;
        case SettingsTree::kLumbo:
            return ui::MAIN_TREE_LUMBO;
        case SettingsTree::kLumboThermocouple:
            return ui::MAIN_TREE_LUMBO_TC;
        case SettingsTree::kNone:
        case SettingsTree::kRelayMarker:
            break;
    }
    return 0;
}

// Keeps the pointer to the grid and not a copy, so the array must outlive the view.
PanelTableView::PanelTableView(int main_panel, int values_panel,
                               const int (*value_label)[kChannels])
    : main_(main_panel), values_(values_panel), value_label_(value_label) {}

void PanelTableView::SetCellText(int column, int row, std::string_view text) {
    if (!DataCell(column, row)) return;
    uirt::SetCellText(main_, ui::MAIN_TABLE, {column, row}, text);
}

void PanelTableView::SetCellColours(int column, int row, std::int32_t background,
                                    std::int32_t text_colour) {
    if (!DataCell(column, row)) return;
    // The mask keeps the low 24 bits: -1 becomes 0xFFFFFF and 0x01FF0000 becomes 0xFF0000.
    uirt::SetCellBackground(main_, ui::MAIN_TABLE, {column, row}, background & 0xFFFFFF);
    uirt::SetCellTextColor(main_, ui::MAIN_TABLE, {column, row}, text_colour & 0xFFFFFF);
}

void PanelTableView::SetCellBold(int column, int row, bool bold) {
    if (!DataCell(column, row)) return;
    uirt::SetCellBold(main_, ui::MAIN_TABLE, {column, row}, bold);
}

int PanelTableView::TableHeight() {
    return uirt::CtrlGeometry(main_, ui::MAIN_TABLE).height;
}

void PanelTableView::SetTableHeight(int pixels) {
    // ResizeCtrl takes both dimensions, so the present width is read and passed back to change the
    // height alone.
    const uirt::Rect g = uirt::CtrlGeometry(main_, ui::MAIN_TABLE);
    uirt::ResizeCtrl(main_, ui::MAIN_TABLE, g.width, pixels);
}

void PanelTableView::SetTableScrollBar(bool horizontal) {
    uirt::SetHorizontalScrollBar(main_, ui::MAIN_TABLE, horizontal);
}

void PanelTableView::SetStripTraceCount(int traces) {
    uirt::SetTraceCount(main_, ui::MAIN_STRIP, traces);
}

void PanelTableView::SetStripTraceColour(int trace, std::int32_t colour) {
    uirt::SetTraceColor(main_, ui::MAIN_STRIP, trace, colour & 0xFFFFFF);
}

void PanelTableView::ShowStripChannelCount(int count) {
    uirt::SetValue(main_, ui::MAIN_STRIP_COUNT, std::to_string(count));
}

void PanelTableView::ShowScopeChannelCount(int count) {
    uirt::SetValue(main_, ui::MAIN_SCOPE_COUNT, std::to_string(count));
}

void PanelTableView::ShowDunelSwitch() {
    uirt::SetVisible(main_, ui::MAIN_DUNEL_16BIT, true);
}

void PanelTableView::SetLimitSwitches(bool upper_on, bool lower_on) {
    uirt::SetValue(main_, ui::MAIN_UPPER_LIMIT, upper_on ? 1 : 0);
    uirt::SetValue(main_, ui::MAIN_LOWER_LIMIT, lower_on ? 1 : 0);
}

bool PanelTableView::IsUpperLimitSwitch(int control) {
    return control == ui::MAIN_UPPER_LIMIT;
}

// Hands the value on as read; the 24-bit mask is applied later, when a colour is written to a cell
// or trace.
std::int32_t PanelTableView::ColourPickerValue() {
    return uirt::GetInt(main_, ui::MAIN_COLOR);
}

void PanelTableView::HideColourPicker() {
    uirt::SetVisible(main_, ui::MAIN_COLOR, false);
}

void PanelTableView::HideTree(SettingsTree tree) {
    if (const int id = TreeControl(tree); id != 0) uirt::SetVisible(main_, id, false);
}

void PanelTableView::SetTreeActiveItem(SettingsTree tree, int item) {
    if (const int id = TreeControl(tree); id != 0) uirt::SetActiveItem(main_, id, item);
}

void PanelTableView::ClearValueLabel(int module, int channel) {
    // The null and range tests must come before the lookup, which would otherwise read outside the
    // grid.
    if (value_label_ == nullptr || module < 0 || module >= kModules || channel < 0 ||
        channel >= kChannels)
        return;
    const int id = value_label_[module][channel];
    if (id > 0) uirt::SetValue(values_, id, "");
}

}  // namespace ostrel
