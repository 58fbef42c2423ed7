// The settings trees of the channels: what a click on an item or a change
// of an item's tick does to the current channel (g_table.current_module,
// current_channel), and the routines that fill and open the module panels,
// the Ilva autobalance and the Ilva input readout.
//
// Threading: user-interface thread only. IlvaReadout blocks for
// 128 driver reads per channel.
#pragma once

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

// Module panels: filled from the records of module `module` and shown with
// their top-left corner at (x, y).
void OpenJornePanel(int module, int channel, int x, int y);
void OpenCirraPanel(int module, int x, int y);
void OpenRate16Panel(int module, int x, int y);  // Dunel and Hento
void OpenEskoPanel(int module, int x, int y);
void OpenBemoPanel(int module, int x, int y);
void OpenAlvoPanel(int module, int x, int y);
void OpenIlvaPanel(int module, int x, int y);

// Balances the bridges of the leading channels that are on with the
// driver's autobalance (balance panel shown, busy and painted, while the
// call blocks) and copies the results into the calibration of the channels.
void IlvaAutoBalance(int module, int x, int y);

// Reads each leading channel that is on 128 times and sets the offset of
// its balance record to -(gain x mean), so the present input reads zero;
// then copies the balance into the channels' calibration. The balance panel
// shows the readings done of all and is painted every 16 readings.
void IlvaReadout(int module, int x, int y);

}  // namespace ostrel
