/*
 * Carries out the table core's drawing and editing requests as run-time calls on the controls of
 * the main, values and module panels. PanelTableView draws the table, strip chart and indicators,
 * while PanelEditingView fills and places the pop-up trees and the module panels. Both turn a
 * settings tree into a control id through TreeControl, and an id of 0 turns the call into a no-op.
 * Module-panel writes need both a panel handle and a control id before they go ahead. Tree heights
 * are remembered at the first move, so a tree must still have its designed height then.
 */
#include "table/panels/panel_table_view.h"

#include <algorithm>
#include <string>

#include "platform/uirt/uirt.h"
#include "ui/panel_ids.h"

namespace ostrel {

namespace {

// Cells the view may colour: module rows and channel columns. Row 1 and
// column 1 are the table's headers.
bool DataCell(int column, int row) {
    // TableClear also asks for column 1, and this test drops those writes, so the module labels
    // survive a clear.
    return column >= 2 && column <= kLastColumn && row >= kFirstModuleRow && row <= kLastModuleRow;
}

}  // namespace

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
        // Listed by name instead of under a default label, so a compiler that checks switches can
        // point out a new tree that has no control here.
        case SettingsTree::kNone:
        case SettingsTree::kRelayMarker:
            break;
    }
    // Callers test for 0 before they touch a control, so a new caller must do the same.
    return 0;
}

// Only the pointer to the label grid is kept, so the grid must outlive the view.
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
    // Only the low 24 bits reach the control: -1 is drawn as 0xFFFFFF and 0x01FF0000 as 0xFF0000.
    uirt::SetCellBackground(main_, ui::MAIN_TABLE, {column, row}, background & 0xFFFFFF);
    uirt::SetCellTextColor(main_, ui::MAIN_TABLE, {column, row}, text_colour & 0xFFFFFF);
}

void PanelTableView::SetCellBold(int column, int row, bool bold) {
    if (!DataCell(column, row)) return;
    uirt::SetCellBold(main_, ui::MAIN_TABLE, {column, row}, bold);
}

void PanelTableView::SetModuleLabel(int module, std::string_view label) {
    // Has its own range check because DataCell refuses column 1, the column written here.
    if (module < 0 || module >= kModules) return;
    uirt::SetCellText(main_, ui::MAIN_TABLE, {1, ModuleRow(module)}, label);
}

// Heights as designed: the room a larger window gave the table comes on
// top, so that switching between 16 and 32 columns keeps it.
int PanelTableView::TableHeight() {
    // A table now 460 pixels high of which 60 are growth reports 400. SetTableHeight adds the
    // growth back, so passing this result to it leaves the table as it is.
    return uirt::CtrlGeometry(main_, ui::MAIN_TABLE).height -
           uirt::CtrlGrowth(main_, ui::MAIN_TABLE).height;
}

void PanelTableView::SetTableHeight(int pixels) {
    // Read for the width alone, which is handed back unchanged because the resize call takes both
    // dimensions.
    const uirt::Rect g = uirt::CtrlGeometry(main_, ui::MAIN_TABLE);
    uirt::ResizeCtrl(main_, ui::MAIN_TABLE, g.width,
                     pixels + uirt::CtrlGrowth(main_, ui::MAIN_TABLE).height);
}

// Scrolled (32 channel columns), the columns keep their designed width
// until all 32 fit, so that a wider window shows more of them; otherwise
// the 16 columns widen to fill it. Either way in whole characters of the
// live text's font, so that its cells stay under their columns.
void PanelTableView::SetTableScrollBar(bool horizontal) {
    uirt::SetHorizontalScrollBar(main_, ui::MAIN_TABLE, horizontal);
    uirt::SetFittedColumns(main_, ui::MAIN_TABLE, horizontal ? 32 : 16);
}

void PanelTableView::SetStripTraceCount(int traces) {
    uirt::SetTraceCount(main_, ui::MAIN_STRIP, traces);
}

// Callers pass the trace of a channel record and skip 0 first, since 0 there means the channel is
// not charted.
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

// Both switches are written on each call, so the caller must know the state of both even when one
// has changed.
void PanelTableView::SetLimitSwitches(bool upper_on, bool lower_on) {
    uirt::SetValue(main_, ui::MAIN_UPPER_LIMIT, upper_on ? 1 : 0);
    uirt::SetValue(main_, ui::MAIN_LOWER_LIMIT, lower_on ? 1 : 0);
}

// Any control other than the upper switch gives false, not just the lower one.
bool PanelTableView::IsUpperLimitSwitch(int control) {
    return control == ui::MAIN_UPPER_LIMIT;
}

// The value is returned unmasked; the cut to 24 bits happens when a cell or trace is coloured.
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

int PanelTableView::TreeItemCount(SettingsTree tree) {
    const int id = TreeControl(tree);
    // A tree without a control counts as empty, so a loop over its items does nothing.
    return id != 0 ? uirt::TreeItemCount(main_, id) : 0;
}

void PanelTableView::ClearValueLabel(int module, int channel) {
    // Tested left to right before the grid is indexed, so a view built without labels returns at
    // the null test.
    if (value_label_ == nullptr || module < 0 || module >= kModules || channel < 0 ||
        channel >= kChannels)
        return;
    const int id = value_label_[module][channel];
    if (id > 0) uirt::SetValue(values_, id, "");
}

}  // namespace ostrel

namespace ostrel {

namespace {

// The control of a role on a module panel; 0 when the panel has none.
int PanelControlId(ModulePanel panel, PanelControl control) {
    using P = ModulePanel;
    using C = PanelControl;
    switch (panel) {
        case P::kAlvo:
            // A role this panel lacks falls through to 0, which SetPanelValue and SetPanelMaximum
            // take as nothing to do.
            return control == C::kChannelCount   ? ui::ALVO_NCHAN
                   : control == C::kRate         ? ui::ALVO_RATE
                   : control == C::kCommonGround ? ui::ALVO_COMMONGND
                                                 : 0;
        case P::kBemo:
            return control == C::kChannelCount   ? ui::BEMO_NCHAN
                   : control == C::kRate         ? ui::BEMO_RATE
                   : control == C::kCommonGround ? ui::BEMO_COMMONGND
                                                 : 0;
        case P::kCirra:
            if (control == C::kCirraRate) return ui::CIRRA_RATE;
            // The four power roles must stay consecutive in PanelControl and in the order of
            // CIRRA_POWER, because the distance from kCirraPower0 is the index: kCirraPower2 gives
            // entry 2.
            if (control >= C::kCirraPower0 && control <= C::kCirraPower3)
                return ui::CIRRA_POWER[static_cast<int>(control) -
                                       static_cast<int>(C::kCirraPower0)];
            return 0;
        case P::kRate16:
            return control == C::kChannelCount ? ui::RATE16_NCHAN
                   : control == C::kRate       ? ui::RATE16_RATE
                                               : 0;
        case P::kEsko:
            return control == C::kChannelCount ? ui::ESKO_NCHAN
                   : control == C::kRate       ? ui::ESKO_RATE
                                               : 0;
        case P::kIlva:
            return control == C::kChannelCount ? ui::ILVA_NCHAN
                   : control == C::kRate       ? ui::ILVA_RATE
                                               : 0;
        case P::kJorne:
            return control == C::kJorneDivisor ? ui::JORNE_COUNT : 0;
        // No role maps to a control on these two; ShowBalanceProgress addresses the progress bar
        // by its own id.
        case P::kBalance:
        case P::kOutput:
            break;
    }
    return 0;
}

}  // namespace

// The handles are copied, so load the panels first: a handle filled into the caller's struct later
// is not seen here.
PanelEditingView::PanelEditingView(const EditingPanels& panels) : panels_(panels) {}

int PanelEditingView::PanelHandle(ModulePanel panel) const {
    switch (panel) {
        case ModulePanel::kAlvo:
            return panels_.alvo_panel;
        case ModulePanel::kBemo:
            return panels_.bemo_panel;
        case ModulePanel::kCirra:
            return panels_.cirra_panel;
        case ModulePanel::kRate16:
            return panels_.rate16_panel;
        case ModulePanel::kEsko:
            return panels_.esko_panel;
        case ModulePanel::kIlva:
            return panels_.ilva_panel;
        case ModulePanel::kJorne:
            return panels_.jorne_panel;
        case ModulePanel::kBalance:
            return panels_.balance_panel;
        case ModulePanel::kOutput:
            return panels_.output_panel;
    }
    return 0;
}

void PanelEditingView::SetTreeCheckBox(SettingsTree tree, int item, bool check_box) {
    if (const int id = TreeControl(tree); id != 0)
        uirt::SetMarkType(panels_.main_panel, id, item,
                          check_box ? uirt::MarkType::kCheckBox : uirt::MarkType::kNone);
}

// Reads the mark type back from the control, which lets FillTree tick an item only where
// SetTreeCheckBox left it a box. The id test comes first, so the control is not queried for a tree
// that has none.
bool PanelEditingView::TreeHasCheckBox(SettingsTree tree, int item) {
    const int id = TreeControl(tree);
    return id != 0 && uirt::GetMarkType(panels_.main_panel, id, item) == uirt::MarkType::kCheckBox;
}

void PanelEditingView::SetTreeMarked(SettingsTree tree, int item, bool marked) {
    if (const int id = TreeControl(tree); id != 0)
        uirt::SetMarked(panels_.main_panel, id, item, marked);
}

void PanelEditingView::SetTreeItemDimmed(SettingsTree tree, int item, bool dimmed) {
    if (const int id = TreeControl(tree); id != 0)
        uirt::SetItemDimmed(panels_.main_panel, id, item, dimmed);
}

void PanelEditingView::SetTreeItemLabel(SettingsTree tree, int item, std::string_view label) {
    if (const int id = TreeControl(tree); id != 0)
        uirt::SetTreeItemLabel(panels_.main_panel, id, item, label);
}

void PanelEditingView::FitInMainPanel(int control, int designed_height, int x, int y) {
    const uirt::Rect panel = uirt::PanelGeometry(panels_.main_panel);
    const uirt::Rect now = uirt::CtrlGeometry(panels_.main_panel, control);
    // Never taller than the panel: a shorter tree scrolls.
    const int height = std::min(designed_height, panel.height);
    // The height comes from the designed one, not the present one: a 700-pixel tree cut to 500 in
    // a 500-pixel panel returns to 700 once the panel has room.
    if (height != now.height) uirt::ResizeCtrl(panels_.main_panel, control, now.width, height);
    // The bounds start at 0, 0 because controls are placed in the panel's own coordinates, so the
    // panel's screen position plays no part. The new height is used, as the old one could give a
    // wrong position.
    const uirt::Rect r =
        uirt::PlaceInside({x, y, now.width, height}, {0, 0, panel.width, panel.height});
    uirt::MoveCtrl(panels_.main_panel, control, {r.left, r.top});
}

void PanelEditingView::MoveTree(SettingsTree tree, int x, int y) {
    const int id = TreeControl(tree);
    if (id == 0) return;
    // Inserts a placeholder of 0 on the first move only; later moves find the stored height and
    // leave it alone.
    auto [it, first] = tree_heights_.try_emplace(id, 0);
    // Must be measured before FitInMainPanel can shorten the tree, or the shortened height would
    // be remembered as the designed one.
    if (first) it->second = uirt::CtrlGeometry(panels_.main_panel, id).height;
    FitInMainPanel(id, it->second, x, y);
}

void PanelEditingView::ShowTree(SettingsTree tree) {
    if (const int id = TreeControl(tree); id != 0) uirt::SetVisible(panels_.main_panel, id, true);
}

void PanelEditingView::ShowColourPicker(int x, int y) {
    FitInMainPanel(ui::MAIN_COLOR, uirt::CtrlGeometry(panels_.main_panel, ui::MAIN_COLOR).height, x,
                   y);
    // Shown last, so the picker does not appear at its old position first.
    uirt::SetVisible(panels_.main_panel, ui::MAIN_COLOR, true);
}

void PanelEditingView::SetPanelValue(ModulePanel panel, PanelControl control, double value) {
    const int handle = PanelHandle(panel);
    const int id = PanelControlId(panel, control);
    // Handles of 0 or below count as not loaded, so callers need not know which panels exist.
    if (handle > 0 && id != 0) uirt::SetValue(handle, id, value);
}

void PanelEditingView::SetPanelMaximum(ModulePanel panel, PanelControl control, double maximum) {
    const int handle = PanelHandle(panel);
    const int id = PanelControlId(panel, control);
    if (handle <= 0 || id == 0) return;
    // Setting the range replaces both ends, so the present minimum is read and passed back.
    const uirt::Range r = uirt::NumericRange(handle, id);
    uirt::SetNumericRange(handle, id, r.min, maximum);
}

void PanelEditingView::ShowPanelAt(ModulePanel panel, int x, int y) {
    const int handle = PanelHandle(panel);
    if (handle <= 0) return;
    const uirt::Rect main = uirt::PanelGeometry(panels_.main_panel);
    // Panels are placed in screen coordinates, so the main panel's origin is added: with it at
    // (200, 150), a request for (30, 40) goes to (230, 190). The move comes before the show, so
    // the panel opens in place.
    uirt::MovePanel(handle, {main.left + x, main.top + y});
    uirt::ShowPanel(handle);
}

void PanelEditingView::HidePanel(ModulePanel panel) {
    if (const int handle = PanelHandle(panel); handle > 0) uirt::HidePanel(handle);
}

void PanelEditingView::ShowBalanceProgress(int done, int total) {
    const int p = panels_.balance_panel;
    if (p <= 0) return;
    // The range is set before the value, so the value is judged against the new total: (3, 8)
    // gives a range of 0 to 8 and a value of 3. A total of 0 or less gives an empty range and a
    // value of 0, whatever done is.
    uirt::SetNumericRange(p, ui::BALANCE_PROGRESS, 0, total > 0 ? total : 0);
    uirt::SetValue(p, ui::BALANCE_PROGRESS, total > 0 ? done : 0);
    // Draws at once, so progress shows even while the caller keeps this thread from handling
    // events.
    uirt::DrawPanelNow(p);
}

void PanelEditingView::SetScopeButtonsDimmed(bool dimmed) {
    uirt::SetDimmed(panels_.main_panel, ui::MAIN_SCOPE, dimmed);
    uirt::SetDimmed(panels_.main_panel, ui::MAIN_FFT, dimmed);
}

}  // namespace ostrel
