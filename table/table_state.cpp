/*
 * Keeps the bound session's table state reachable and connects it to its neighbours. Callers draw
 * through View(), which falls back to a view that does nothing, and read slot kinds through
 * ModuleKind(). Programming and run control reach the table only through captureless functions
 * that look the state up when called, so they follow a changed view or binding.
 */
#include "table/table_state.h"

#include "table/kind_ops.h"

#include <cstring>

#include "acq/run_control.h"
#include "config/cell_format.h"
#include "config/module_programming.h"

namespace ostrel {


namespace {

// Setters drop their arguments and queries answer 0 or false, so callers need no null test;
// TreeItemCount keeps the base class's 0.
class NullTableView final : public TableView {
  public:
    void SetCellText(int, int, std::string_view) override {}
    void SetModuleLabel(int, std::string_view) override {}
    void SetCellColours(int, int, std::int32_t, std::int32_t) override {}
    void SetCellBold(int, int, bool) override {}
    int TableHeight() override { return 0; }
    void SetTableHeight(int) override {}
    void SetTableScrollBar(bool) override {}
    void SetStripTraceCount(int) override {}
    void SetStripTraceColour(int, std::int32_t) override {}
    void ShowStripChannelCount(int) override {}
    void ShowScopeChannelCount(int) override {}
    void ShowDunelSwitch() override {}
    void SetLimitSwitches(bool, bool) override {}
    bool IsUpperLimitSwitch(int) override { return false; }
    std::int32_t ColourPickerValue() override { return 0; }
    void HideColourPicker() override {}
    void HideTree(SettingsTree) override {}
    void SetTreeActiveItem(SettingsTree, int) override {}
    void ClearValueLabel(int, int) override {}
};

}  // namespace

// Needs a bound session. Clearing the view makes later drawing vanish until InstallTableView runs
// again.
void ResetTableState() {
    TableState& t = TheTable();
    t.visible_channel_count = 16;
    t.wide_module_count = 0;
    t.strip_channel_count = 0;
    t.scope_channel_count = 0;
    TheProgramming().output_module_slot.store(-1);  // the next refresh finds it
    t.current_module = 0;
    t.current_channel = 0;
    t.current_cell = CellPoint{};
    t.current_tree = SettingsTree::kNone;
    t.previous_tree = SettingsTree::kNone;
    t.limit_view = kLimitUpper;
    t.startup_table_height = 0;
    std::memset(t.cal_scratch, 0, sizeof t.cal_scratch);
    std::memset(t.bemo_extended, 0, sizeof t.bemo_extended);
    std::memset(t.kemmo_config, 0, sizeof t.kemmo_config);
    t.configuration = nullptr;
    t.tc_range = nullptr;
    t.view = nullptr;
    t.open_limits = nullptr;
}

void InstallTableView(TableView* view) {
    TheTable().view = view;
    // Channel 3 of module 2, for example, blanks column 5, row 7.
    TheProgramming().hooks.blank_cell = [](int module, int channel) {
        View().SetCellText(ChannelColumn(channel), ModuleRow(module), " ");
    };
}

namespace {
NullTableView g_null_table_view;  // shows nothing, holds nothing
}  // namespace

TableView& View() {
    return TheTable().view ? *TheTable().view : g_null_table_view;
}

// Without a configuration, or for a module outside the table such as -1, the slot reads as empty
// and nothing is indexed.
int ModuleKind(int module) {
    if (!TheTable().configuration || module < 0 || module >= kModules) return TVK_KIND_EMPTY;
    return TheTable().configuration->module_kind[module];
}

void LinkTableCounts() {
    TheTableLink().visible_channel_count = [] { return TheTable().visible_channel_count; };
    TheTableLink().strip_channel_count = [] { return TheTable().strip_channel_count; };
    TheTableLink().scope_channel_count = [] { return TheTable().scope_channel_count; };
    TheTableLink().scan_place = [](int module, int channel) {
        // A slot without a kind, or a kind without this routine, yields a default ScanPlace.
        const KindOps* k = KindOfModule(module);
        return k && k->scan_place ? k->scan_place(module, channel) : ScanPlace{};
    };
}

}  // namespace ostrel
