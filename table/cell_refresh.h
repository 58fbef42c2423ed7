// Drawing one cell of the channel table: what a channel's cell shows (one
// end of its range in its representation, or the fixed output and relay
// texts) and in which colours, and the pair of upper/lower limit switches.
#pragma once

#include <cstdint>
#include <string>

#include "config/channel_table.h"
#include "table/channel_init.h"

namespace ostrel {

enum class CellKind {
    kValue,      // range end with prefix and unit, colours of ValueCellColours
    kDac,        // output channel: "DAC", colours unchanged
    kRelayOff,   // relay drawn by the full refresh: "DO: Off", blue, white text
    kUntouched,  // the cell keeps what it shows
};

struct CellDraw {
    CellKind kind;
    std::string text;  // UTF-8; empty for kUntouched
    std::int32_t background;
    std::int32_t text_colour;
};

struct CellColours {
    std::int32_t background;
    std::int32_t text_colour;
};

// The colours of a channel's value cell, the same in every redraw (a full
// refresh, the redraw after a tick, a new colour): a recorded channel
// (`record` non-zero) is red with white text, charted or not; a charted one
// (`trace` non-zero) has its colour with the complement as text; any other
// is white with black text. A charted cell is also bold (drawn by the strip
// chart's own mark).
CellColours ValueCellColours(const ChannelRecord& rec);

// The value text of a cell: "%s %s%s%s" of FormatCellValue(v), the prefix,
// the unit name and "/s" when `per_second` is set. key = limit_view OR
// `conversion` selects v, the prefix factor and the unit:
//   upper/lower | raw         raw_max / raw_min, no prefix, no unit
//   upper/lower | calibrated  range_high / range_low[range], prefix of
//                             1/range_scale[range], unit
//   upper/lower | physical    phys_high / phys_low, no prefix, phys_unit
//   other keys show the value 6666666.6 (" *****").
std::string CellValueText(const ChannelRecord& rec, std::int32_t limit_view);

// What CellRefresh draws for a channel, given the per-kind step's display
// bound and relay mark. Pure.
CellDraw ComputeCell(const ChannelRecord& rec, int channel, std::int32_t limit_view,
                     const KindStep& step);

// Draws the cell of (module, channel); with `init` nonzero it first
// initialises the channel for its module kind. Every cell that shows no
// value also blanks the channel's label on the values panel. Module or
// channel outside the table: nothing.
void CellRefresh(int module, int channel, int init);

// The limit switches behave as radio buttons: the one pressed turns on.
struct LimitSwitchChange {
    std::int32_t limit_view;
    bool upper_on;
    bool lower_on;
    bool changed;  // cells need redrawing
};
LimitSwitchChange SelectLimitView(std::int32_t current, bool upper_switch);

// Commit of either limit switch: sets the switches and limit_view, and
// redraws every displayed cell (CellRefresh without init) when it changed.
void CfgTypeCommit(bool upper_switch);

// The switches' callback: commit events only, always returns 0.
int set_cfg_type(int panel, int control, int event, void* callback_data, int event_data1,
                 int event_data2);

}  // namespace ostrel
