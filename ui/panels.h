// The application's panels: loading them from "Ostrel.uir" and the table of
// callbacks by name that the panels refer to.
//
// Subsystems register their callbacks here before the panels are loaded
// (start-up calls each subsystem's registration function first). A panel
// whose resource names a callback that nobody registered does not load.
//
// No Qt here. UI thread only.
#pragma once

#include <string>
#include <string_view>

#include "platform/uirt/uirt.h"
#include "ui/panel_ids.h"

namespace ostrel::ui {

// The file name of the resource file, which lives beside the executable.
inline constexpr const char* kResourceFileName = "Ostrel.uir";

// Object name of each panel in the resource file, by resource id (1..13);
// an empty text for any other id.
std::string_view PanelName(int resource_id);

// Registers a callback under the name the resource file uses. Returns false
// when the name is already taken (or the function is null).
bool RegisterCallback(std::string name, uirt::CtrlCallback callback);
bool RegisterCallback(std::string name, uirt::PanelCallback callback);

// The table that LoadPanel binds against.
const uirt::CallbackTable& Callbacks();

// Forgets every registered callback (tests).
void ClearCallbacks();

// Loads the panel with that resource id from the resource file, addressing
// its controls by the ids of panel_ids.h. Returns the panel handle (> 0) or
// a negative uirt::Status (uirt::LastError() says why).
int LoadPanel(std::string_view resource_file, int resource_id);

// Where the windows opened from the main window first open (later showings
// keep where the user left them). Large windows (scope, spectrum) open at
// the main window's left edge with their bottom on the screen's bottom, so
// that the run controls at the top of the main window's right column (Go,
// Time, Stop after) stay in view; `panel` is moved, not shown.
void PlaceAtScreenBottom(int panel, int main_panel);
// Moves `panel` so that its client area starts at the top left corner of
// the main panel's control `control` (the values window over the log box,
// under the channel table).
void PlaceOverControl(int panel, int main_panel, int control);

}  // namespace ostrel::ui
