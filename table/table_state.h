// The channel table view's state (one per session): the display globals other
// parts read, the calibration scratch and Kemmo configuration that the
// refresh fills for the per-kind channel initialisation, and the hooks that
// connect the view to the panels, the crate configuration and the
// thermocouple ranges.
//
// Threading: user-interface thread.
#pragma once

#include <atomic>
#include <cstdint>

#include "config/cell_format.h"
#include "config/channel_table.h"
#include "table/table_view.h"
#include "tvk/tvk.h"

namespace ostrel {

inline constexpr int kCalScratchRecords = kChannels;

// The range of thermocouple type `type` in degrees Celsius; leaves both
// outputs unchanged for type 0 or an unknown type.
using TcRangeFn = void (*)(int type, double* low, double* high);

struct CellPoint {
    int column = 0;
    int row = 0;
};

struct TableState {
    // --- display globals ---
    // Channel columns in use: 32 while any module runs 32 channels, else 16.
    // Every loop over the displayed channels runs to this bound.
    std::int32_t visible_channel_count = 16;
    std::int32_t wide_module_count = 0;    // modules with mode32 in channel 0
    std::int32_t strip_channel_count = 0;  // channels on with a trace (at most 8)
    std::int32_t scope_channel_count = 0;  // channels on scope slots (0..4)
    // The analog output module, -1 when there is none. Set at the first
    // refresh that meets an output module; the output thread reads it.
    std::int32_t current_module = 0;  // of the cell clicked last
    std::int32_t current_channel = 0;
    CellPoint current_cell;
    SettingsTree current_tree = SettingsTree::kNone;
    SettingsTree previous_tree = SettingsTree::kNone;
    // kLimitUpper or kLimitLower; not saved.
    std::int32_t limit_view = kLimitUpper;
    // Height of the table control as designed, recorded before the first
    // refresh (RememberTableHeight).
    int startup_table_height = 0;

    // --- filled by the refresh, read by the per-kind initialisation ---
    TVK_CalRecord cal_scratch[kCalScratchRecords] = {};
    // The Bemo extended read (three blocks of 48 records), kept from one
    // read to the next.
    TVK_CalRecord bemo_extended[144] = {};
    // Sub-module code per channel of each Lumbo module, refilled by every
    // refresh of that module.
    std::uint8_t kemmo_config[kModules][TVK_KEMMO_CONFIG_BYTES] = {};

    // --- hooks ---
    // The crate configuration (module kind per slot); null reads as a crate
    // of empty slots. Points at the driver layer's record.
    const TVK_Configuration* configuration = nullptr;
    // Thermocouple range per type; null leaves the limits as they are.
    // Wired to the conversion code's TC_range.
    TcRangeFn tc_range = nullptr;
    // The panels; null draws nothing.
    TableView* view = nullptr;
    // A click on the tree's "Limits…" item (its last) for the channel, at
    // (x, y) on the panel; null: the item does nothing.
    void (*open_limits)(int module, int channel, int x, int y) = nullptr;
};

// The table view's state of the bound session (table/table_session.h).
namespace bound {
extern TableState* table;
}
inline TableState& TheTable() {
    return *bound::table;
}

// Back to the start-up values; hooks and view cleared.
void ResetTableState();

// Sets the view and routes module programming's cell blanking to it.
void InstallTableView(TableView* view);

// The installed view, or one that ignores every call.
TableView& View();

// Module kind (TVK_KIND_*) of a slot as the crate reports it.
int ModuleKind(int module);

// Points run control's view of the table counts (TheTableLink()) at this
// state's visible, strip-chart and scope channel counts.
void LinkTableCounts();

}  // namespace ostrel
