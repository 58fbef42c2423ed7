// The callbacks that edit channels, bound by name from the resource file:
// CallTable (left click on the channel table) and CallTree (every per-kind
// settings tree: left click and mark-state change).
//
// User-interface thread only.
#pragma once

namespace ostrel {

// Registers CallTable and CallTree under their names. Start-up calls it
// before loading the panels.
void RegisterEditingCallbacks();

// Left click: finds the cell under (data2 = x, data1 = y) and hands it to
// TableClick. Other events are ignored. Returns 0.
int CallTable(int panel, int control, int event, void* callback_data, int event_data1,
              int event_data2);

// Left click (data1 = y, data2 = x): TreeClick on the item under the mouse.
// Mark-state change (data1 = new state, data2 = item): TreeMarkChange.
// Events of a tree other than the current one are ignored. Returns 0.
int CallTree(int panel, int control, int event, void* callback_data, int event_data1,
             int event_data2);

}  // namespace ostrel
