// Garro: 8 relay outputs. Its cells show the relays ("DO: On" / "DO: Off")
// and a click toggles one; channel 1's `passive` holds the relay mask and
// channel 0 is marked passive so that the module never takes part in runs.
#include "config/cell_format.h"
#include "config/module_programming.h"
#include "driver/driver_state.h"
#include "modules/kinds.h"
#include "table/table_refresh.h"
#include "table/table_state.h"

namespace ostrel {

namespace {

void Refresh(int m) {
    PrepareGarro(m);
    RefreshModuleCells(m, 0, 8);
}

void InitChannel(int module, int, int init, KindStep& step) {
    if (!init) return;
    step.relay_mark = true;
    Channel(module, 0).passive = 1;  // never takes part in runs
    Channel(module, 1).passive = 0;  // relay mask: all shown off
}

// A click toggles the relay of the channel; no tree opens.
bool Click(int m, int c) {
    ChannelRecord& relays = Channel(m, 1);
    relays.passive ^= (1 << c);
    const bool on = (relays.passive >> c) & 1;
    const int column = ChannelColumn(c);
    const int row = ModuleRow(m);
    if (on) {
        View().SetCellText(column, row, "DO: On");
        View().SetCellColours(column, row, kRelayOnBackground, kRelayOnText);
    } else {
        View().SetCellText(column, row, "DO: Off");
        View().SetCellColours(column, row, kRelayOffBackground, kRelayOffText);
    }
    // The relay call's status is not examined: the cell shows the new state.
    TVK_Garro_SetRelay(TheDriver().driver_handle, static_cast<std::uint8_t>(m),
                       static_cast<std::uint8_t>(relays.passive & 0xFF));
    return true;
}

}  // namespace

void PrepareGarro(int slot) {
    PrepareChannels(slot, 8, 0.0, false, kChannels);
}

const KindOps kGarroKind = {
    .code = TVK_KIND_GARRO,
    .name = "Garro",
    .tree = SettingsTree::kRelayMarker,
    .thermocouple_tree = SettingsTree::kNone,
    .has_rate_dialog = false,
    .rate_dialog = RateDialog::kAlvo,  // none
    .dialog_limits = {0, 0.0},
    .prepare = PrepareGarro,
    .program = nullptr,
    .mode32_changed = nullptr,
    .refresh = Refresh,
    .init_channel = InitChannel,
    .click = Click,
    .mark_tree = nullptr,
    .tree_click = nullptr,
    .tree_mark = nullptr,
};

}  // namespace ostrel
