// Editing starts at the channel table: a left click selects a channel and,
// by its kind, opens the output panel, toggles a relay, or opens the
// channel's settings tree filled from its record. Also the rate label of the
// settings trees.
//
// Threading: user-interface thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "table/editing_view.h"
#include "table/table_state.h"

namespace ostrel {

// Where the table core reaches its panel layer beyond the EditingView.
// Empty: the default noted with the entry. (The output panel and the
// oscilloscope are reached through their ports, OutputPort and ScopePort.)
struct EditingHooks {
    // Sets the channel-count list of the Alvo or Bemo panel for the mode,
    // its count control and the rate maximum (limit / count). Empty: the
    // count control gets the leading channel count and the maximum is set
    // from it.
    std::function<void(ModulePanel panel, int module, int mode32, double limit)>
        update_channel_count_list;
};

struct EditingState {
    EditingView* view = nullptr;  // null: an EditingView that ignores every call
    EditingHooks hooks;
};

// The editing state of the bound session (table/table_session.h).
namespace bound {
extern EditingState* editing;
}
inline EditingState& TheEditing() {
    return *bound::editing;
}

// Empty hooks, no view.
void ResetEditingState();

// The installed editing view, or one that ignores every call.
EditingView& Editing();

// The settings tree of a module kind (TVK_KIND_*) from its KindOps: its
// thermocouple tree for a channel with tc_mode thermocouple when it has one
// (Lumbo), else its tree (Garro: the relay marker); unknown kinds kNone.
SettingsTree TreeForKind(int kind, std::int32_t tc_mode);

// Ticks item kTreeItemRangeFirst + the channel's range of `tree` (the
// range list of the kinds that have one).
void MarkRangeItem(SettingsTree tree, int module, int channel);

// A click at main-panel pixel (x, y) that fell on table cell `cell`
// ({0, 0} when no cell). Selects the channel and acts on it. A cell outside
// the channel cells selects nothing: the current cell, module and channel
// stay those of the last channel clicked.
void TableClick(CellPoint cell, int x, int y);

// " %6.3f" for -1 <= v < 10, " %6.2f" below 100, " %6.1f" below 1000,
// " %6.0f" below 100000 (each from -10^(k)) and " ******" beyond, always
// with a '.' whatever the process locale.
std::string FormatRateValue(double v);

// "Rate:%s %sHz" with the rate in Hz, kHz or MHz; the text alone.
std::string RateLabel(double rate);

// Writes RateLabel(rate) into item 16 of the current settings tree.
void ShowRateLabel(double rate);

// Whether a run is active (run state other than idle).
bool RunActive();

}  // namespace ostrel
