// The channel table view's layout and full refresh: the number of channel
// columns, the refresh that reads every module's calibration, initialises
// and draws every channel and programs every module, the clearing of the
// grid, and the colour picker's commit.
//
// User-interface thread only, and never during a run.
#pragma once

#include <cstdint>
#include <string>

namespace ostrel {

// Records the table control's designed height (start-up, once, before the
// first UpdateChannelColumns).
void RememberTableHeight();

// Visible channel count 32 when any module runs 32 channels (scroll bar,
// full height), else 16 (no scroll bar, 12 pixels less than at start-up).
void UpdateChannelColumns();

// The full refresh: counts from zero, per module its kind's refresh
// (KindOps::refresh: preparation, calibration reads, CellRefresh with init
// and table routine), then the
// strip-chart colours and scope attachments of the displayed channels, and
// the two count indicators.
void TableRefresh();

// The label of a module's row: its slot number and, for a slot the crate
// reports a known module in, the kind's name ("7 Folt"); the slot number
// alone for an empty slot.
std::string ModuleRowLabel(int module);

// CellRefresh with init for channels from .. to-1 of `module` (the kinds'
// refresh routines use it).
void RefreshModuleCells(int module, int from, int to);

// Every module row, columns 1..33: a blank on white with black text; hides
// the colour picker and the Alvo and Lumbo trees; forgets the previous tree.
void TableClear();

// Colour picker commit with the picked colour: hides the picker, recolours
// the current cell and trace when the current channel is charted, stores
// the colour in the channel, and makes item 0 of the current tree active.
// Does nothing but hide the picker when no channel cell is current.
void GetColorCommit(std::int32_t colour);

// The colour picker's callback: commit events only, always returns 0.
int CallGetColor(int panel, int control, int event, void* callback_data, int event_data1,
                 int event_data2);

}  // namespace ostrel
