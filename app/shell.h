// The application shell: start-up, the message log on the main panel, and
// shutdown. main() is OstrelMain(); the steps are separate functions so that
// tests can run them one by one.
//
// User-interface thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/startup_logic.h"  // ServerCommandLine, InstanceCommandLines

namespace ostrel {

inline constexpr int kExitBadArgumentCount = -1;
inline constexpr int kExitBadArgument = -2;
inline constexpr int kExitNoRunTime = -3;
inline constexpr int kExitPanelLoad = -4;
// Another live program controls the crate of this unit.
inline constexpr int kExitCrateInUse = 3;
// The window closed without saving the settings (the user chose to quit
// after a save failed).
inline constexpr int kExitSettingsNotSaved = 4;

// Pixels every panel moves down and right per unit number.
inline constexpr int kUnitPanelOffset = 40;

// The whole program: start-up, the event loop until Quit, the panels
// discarded. Returns the process exit code (0, or -1 .. -4).
int OstrelMain(int argc, char** argv);

// `ostrel --review FILE`: a review window for the file and nothing else
// (no crate, no data server, no settings); returns when it closes.
int ReviewMain(int argc, char** argv, const std::string& path);
// The review's own oscilloscope and spectrum: their panels loaded from
// `resource_file` into g_app, the scope port and views installed, the
// session's run state set running (the file plays as a run), and the review
// windows told (SetReviewInstruments). False when a panel did not load.
bool InstallReviewInstruments(const std::string& resource_file);
void UninstallReviewInstruments();

// Every subsystem's callback registration; start-up calls it before the
// panels are loaded, so that every name the panels carry is known.
void RegisterAllCallbacks();
// CallQuit and CallForget.
void RegisterAppCallbacks();

// The panels in load order, each with the AppState member that holds its
// handle; ended by a zero resource id.
struct PanelSlot {
    int resource_id;
    int AppState::*handle;
};
extern const PanelSlot kPanelList[];

// Loads the thirteen panels from `resource_file` into g_app. False at the
// first panel that fails (the ones loaded before stay loaded).
bool LoadPanels(const std::string& resource_file);
// Moves every panel 40 x unit_number pixels down and right. Side by side
// (-m) the panels keep that offset even where the main window then runs past
// the screen's right and bottom edges; alone they stay on the screen.
void MovePanels(int unit_number, bool side_by_side);
// Discards the panels, main_panel last, and clears their handles.
void DiscardPanels();

// Memory budget of the single-shot capture from the physical memory size
// and the working-set limits: sets ss_max_bytes, ws_min and ws_max.
void ComputeMemoryBudget();

// The value grid of values_panel built from its prototype label: eight
// "Module %d" headers, 8 x 32 value labels (ids into value_label), 32
// channel numbers, and the prototype itself as the "Ch." corner. Value
// labels start blank.
void BuildValueGrid(int values_panel);

// Log lines go to the main panel's log box (a new last line); CheckErr
// makes it visible.
void InstallPanelLogSink();

// cj_temp of every module to 0.
void FerrunClearLite();

// Shutdown: stops the crate, saves the settings unless forgotten (a failed
// save is reported on standard error with the file name and the reason; the
// previous file stays whole), ends the data server, leaves the event loop.
void Quit();

// Main window close (event 11): Quit. Returns 0.
int CallQuit(int panel, int event, void* callback_data, int event_data1, int event_data2);
// Forget button commit: once only, deletes the settings file when it was
// read at start-up, and quits without saving. Returns 0.
int CallForget(int panel, int control, int event, void* callback_data, int event_data1,
               int event_data2);

// SIGTERM and SIGINT close the main window (CallQuit on the event loop), so
// a desktop session ending the program still saves the settings and ends
// the data server.
void InstallCloseOnSignal();

}  // namespace ostrel
