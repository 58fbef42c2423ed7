// The settings trees of the channels: what a click on an item or a change
// of an item's tick does to the current channel (TheTable().current_module,
// current_channel). The common items are handled here; the kind's own items
// (ranges, panels, the Ilva balance) by its KindOps (modules/<kind>.cpp),
// which is the kind whose tree is current.
//
// Threading: user-interface thread only.
#pragma once

#include "table/editing_view.h"
#include "table/tree_items.h"

namespace ostrel {

// A left click on item `item` (-1: none) of the current settings tree at
// main-panel pixel (x, y). Hides the colour picker and every module panel
// except the balance panel, then acts by item; the panel items act only
// while no run is active. Nothing while the relay marker is current.
void TreeClick(int item, int x, int y);

// Item `item` of the current settings tree got tick state `state` (nonzero:
// ticked). Writes the current channel's record, reprograms the module
// where its kind needs it, re-attaches the scope, and redraws the cell.
// Nothing while the relay marker (or no tree) is current.
void TreeMarkChange(int item, int state);

// --- Building blocks of the kinds' tree operations (modules/) -----------

// CellRefresh without init of channels 0..count-1 of `module`.
void RedrawChannels(int module, int count);

// The range that a tick on one of a tree's `range_count` range items
// selects (items kTreeItemRangeFirst and on, range 0 first), or -1 for any
// other item and for an untick.
inline int TickedRange(int item, bool ticked, int range_count) {
    if (!ticked || item < kTreeItemRangeFirst || item >= kTreeItemRangeFirst + range_count)
        return -1;
    return item - kTreeItemRangeFirst;
}

// Shows module panel `panel` with its top-left corner near (x, y).
void ShowModulePanel(ModulePanel panel, int x, int y);

// A rate panel of a kind with a channel count: count of the leading
// channels (at most the kind's dialog_limits.channels), rate maximum the
// kind's dialog_limits.limit / count, channel 0's rate; then shown.
void OpenCountRatePanel(ModulePanel panel, int module, int x, int y);

// The Alvo and Bemo panels: common-ground switch from mode32, the count
// list through the hook (or the leading count and rate maximum without
// it, from the kind's dialog_limits.limit), channel 0's rate; then shown.
void OpenWidePanel(ModulePanel panel, int module, int x, int y);

}  // namespace ostrel
