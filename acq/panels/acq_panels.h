// The acquisition's side of the panels: the callbacks of the run controls,
// the record switch, the two timers and the strip-chart controls, bound by
// name (RegisterAcqCallbacks, before the panels load), and the panel
// handles they draw on (InstallAcqPanels, after the panels are loaded and
// the values grid is built).
//
// The callbacks are thin: they read the control, call run control or the
// live display (acq/run_control.h, acq/live_display.h) and put the result
// on the panel. UI thread only. No Qt here.
#pragma once

#include <string>
#include <string_view>

#include "acq/live_display.h"
#include "config/channel_table.h"

namespace ostrel {

// Registers CallGo, set_stop_time, write_file, CallMainTimer, CallDispTimer,
// CallTind, CallShift and CallRange with the panels' callback table. A name
// already registered is left as it is.
void RegisterAcqCallbacks();

// The main panel and the values panel with its label ids by module and
// channel (value_label[m][c], the grid built at start-up; null: no labels
// are written). Points run control at these panels and at the table view's
// counts. The array must outlive the panels.
void InstallAcqPanels(int main_panel, int values_panel, const int (*value_label)[kChannels]);

// The recording mode "on trigger" (trigger_callbacks.cpp): its panel, its
// callbacks (CallTriggerDialog on the main panel, trigger_set and
// trigger_close on its own; registered by RegisterAcqCallbacks), the
// record switch in that mode (TriggeredSwitch: false when the mode is off
// and the switch is the plain one) and the main timer's part
// (TriggeredTick: the recording switch as the trigger says, the status).
void InstallTriggerPanel(int main_panel, int trigger_panel);
void RegisterTriggerCallbacks();
int CallTriggerDialog(int panel, int control, int event, void* data, int data1, int data2);
int trigger_set(int panel, int control, int event, void* data, int data1, int data2);
int trigger_close(int panel, int control, int event, void* data, int data1, int data2);
bool TriggeredSwitch(bool on);
// Reads the mode's settings from `path` (TriggerSettingsFileName of the
// crate's settings file; a missing file leaves the defaults) and keeps
// them there from now on, whenever the trigger panel changes them.
void UseTriggerSettingsFile(const std::string& path);
void TriggeredTick();

// Forgets the panels (run control then sets no control).
void UninstallAcqPanels();

// The main panel's status line, always visible (the log box is covered by
// the live values during a run): shows the latest log line; a failure (a
// line that begins with "ERROR" or "WARNING", or `failure`) shows in red and
// stays, over later ordinary lines, until the next run starts.
void ShowStatusLine(std::string_view line, bool failure = false);

// Puts one display refresh on the panels: the text box's content (and the
// channel table's horizontal scroll offset copied to it), the values
// panel's labels when `values_shown`, and one strip-chart point per trace
// (the chart gets the frame's trace count first when it differs).
void ShowDisplayFrame(int main_panel, int values_panel, const int (*value_label)[kChannels],
                      const DisplayFrame& frame, bool values_shown);

// The live text's cell width for the main panel as it is now: the channel
// table's column width in characters of the log box's font (the table
// sizes its columns in whole characters of that font), kLiveCellChars at
// the designed size. The display timer fills DisplayInput::cell_chars
// with it.
int LiveCellChars(int main_panel);

// Main panel: the Go/Stop button, the stop time, the record switch.
int CallGo(int panel, int control, int event, void* data, int data1, int data2);
int set_stop_time(int panel, int control, int event, void* data, int data1, int data2);
int write_file(int panel, int control, int event, void* data, int data1, int data2);
// The main timer (drains the ring) and the display timer (live values).
int CallMainTimer(int panel, int control, int event, void* data, int data1, int data2);
int CallDispTimer(int panel, int control, int event, void* data, int data1, int data2);
// Strip chart: interval, the two shifts, the range.
int CallTind(int panel, int control, int event, void* data, int data1, int data2);
int CallShift(int panel, int control, int event, void* data, int data1, int data2);
int CallRange(int panel, int control, int event, void* data, int data1, int data2);

}  // namespace ostrel
